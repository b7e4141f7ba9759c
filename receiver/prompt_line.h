// The first line of the "Open Document?" prompt: the saved document's name
// and " has been downloaded...", as the user must see them. Plain functions
// of the text and of a measure, so that tests can give them any font.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The characters of `name` as the prompt shows them, one entry for each
// (a surrogate pair is one). Bidirectional formatting characters (U+061C,
// U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) are shown as their
// marks ("<U+202E>"), so that they can neither reorder what follows them nor
// pass unseen; every other character is itself.
std::vector<std::wstring> ShownCharacters(const std::wstring& name);
std::wstring ShownName(const std::wstring& name);

// Width of a text in pixels, as the control would draw it on one line.
using TextWidth = std::function<int(const std::wstring& text)>;

// ShownName(name) + suffix when it fits `available` pixels; otherwise the
// name loses characters from its middle, replaced by "\u2026", until the
// line fits. The end of the name, where its type is, and the whole suffix
// stay. When not even the mark and the suffix fit, that is the line.
std::wstring FitDocumentLine(const std::wstring& name, const std::wstring& suffix, int available,
                             const TextWidth& widthOf);
