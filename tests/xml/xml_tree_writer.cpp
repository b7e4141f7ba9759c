// Writes generated element trees with the XML library, for a parser on the
// host side to read back:
//   xml_tree_writer.exe <folder> <count>
// gives tree<N>.xml and tree<N>.expect for N = 0 .. count - 1. Each line of
// an .expect file is an XPath expression, a tab, and the UTF-8 bytes (in
// hex) that the expression must give: names, attribute values and texts as
// they were stored, with U+FFFD where a character cannot be carried, and the
// number of children and attributes of each element. Tree 0 holds every
// kind of character at once; the others are drawn from a fixed seed.
#include <windows.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "XmlNode.h"
#include "test_support.h"

namespace {

// A stored string and what a parser must give back for it: a piece, or a
// whole value made of pieces. No piece starts with a low surrogate or ends
// with a high one, so pieces never pair up across their borders.
struct Piece {
    std::wstring stored;
    std::wstring expected;
    void add(const Piece& p) {
        stored += p.stored;
        expected += p.expected;
    }
};

const std::vector<std::vector<Piece>>& PieceClasses() {
    static const std::vector<std::vector<Piece>> classes = {
        {{L"a", L"a"}, {L"Z", L"Z"}, {L"7", L"7"}, {L" ", L" "}, {L"  x", L"  x"}},
        {{L"&", L"&"}, {L"<", L"<"}, {L">", L">"}, {L"\"", L"\""}, {L"'", L"'"}},
        {{L"\t", L"\t"}, {L"\n", L"\n"}, {L"\r", L"\r"}, {L"\r\n", L"\r\n"}},
        {{L"\x0001", L"\xFFFD"},
         {L"\x0008", L"\xFFFD"},
         {L"\x000B", L"\xFFFD"},
         {L"\x000C", L"\xFFFD"},
         {L"\x000E", L"\xFFFD"},
         {L"\x001B", L"\xFFFD"},
         {L"\x001F", L"\xFFFD"}},
        {{L"\xFFFE", L"\xFFFD"}, {L"\xFFFF", L"\xFFFD"}},
        {{L"\xD83D"
          L"q",
          L"\xFFFD"
          L"q"},
         {L"q\xDE00", L"q\xFFFD"},
         {L"\xDBFF\xD800q", L"\xFFFD\xFFFDq"}},
        {{L"\xD83D\xDE00", L"\xD83D\xDE00"}, {L"\xDBFF\xDFFF", L"\xDBFF\xDFFF"}},
        {{L"\x00e9", L"\x00e9"},
         {L"\x4e2d", L"\x4e2d"},
         {L"\x007F", L"\x007F"},
         {L"\x0085", L"\x0085"},
         {L"\x2028", L"\x2028"},
         {L"\xE000", L"\xE000"},
         {L"\xFFFC", L"\xFFFC"},
         {L"\xFFFD", L"\xFFFD"}},
    };
    return classes;
}

// Every piece of every class, and a high surrogate with nothing after it.
Piece EveryKind() {
    Piece s;
    for (const auto& kind : PieceClasses()) {
        for (const Piece& p : kind) s.add(p);
    }
    s.add({L"\xD800", L"\xFFFD"});
    return s;
}

class Generator {
  public:
    explicit Generator(unsigned seed) : rng_(seed) {}

    int below(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

    Piece value() {
        Piece s;
        const auto& classes = PieceClasses();
        int pieces = below(7);
        for (int i = 0; i < pieces; ++i) {
            const auto& kind = classes[below(static_cast<int>(classes.size()))];
            s.add(kind[below(static_cast<int>(kind.size()))]);
        }
        if (below(8) == 0) s.add({L"\xDBFF", L"\xFFFD"});
        return s;
    }

    // A name XML accepts, ASCII and beyond, a surrogate pair included.
    std::wstring name() {
        static const wchar_t* const first[] = {L"a",      L"B",      L"_",
                                               L"\x00e9", L"\x4e2d", L"\xD800\xDC00"};
        static const wchar_t* const more[] = {L"a", L"z", L"Q", L"0",      L"9",
                                              L"-", L".", L"_", L"\x00e9", L"\xD800\xDC00"};
        std::wstring n = first[below(6)];
        for (int i = below(5); i > 0; --i) n += more[below(10)];
        return n;
    }

  private:
    std::mt19937 rng_;
};

std::string Hex(const std::wstring& text) {
    std::string out;
    char byte[3];
    for (unsigned char c : orvex_test::Narrow(text, CP_UTF8)) {
        std::snprintf(byte, sizeof byte, "%02x", c);
        out += byte;
    }
    return out;
}

class Expectations {
  public:
    void add(const std::string& xpath, const std::wstring& result) {
        text_ += xpath + "\t" + Hex(result) + "\n";
    }
    void count(const std::string& xpath, int n) { add(xpath, std::to_wstring(n)); }
    const std::string& text() const { return text_; }

  private:
    std::string text_;
};

// Adds attributes and content to element (at path) and what they must read
// back as. Attribute names get their position appended, so none repeats.
void Fill(Generator& g, XmlNodeRef element, const std::string& path, int depth,
          Expectations& expect) {
    int attributes = g.below(4);
    for (int i = 1; i <= attributes; ++i) {
        std::wstring name = g.name() + std::to_wstring(i);
        Piece value = g.value();
        element.appendAttribute(name.c_str(), value.stored.c_str());
        std::string at = path + "/@*[" + std::to_string(i) + "]";
        expect.add("name(" + at + ")", name);
        expect.add("string(" + at + ")", value.expected);
    }
    expect.count("count(" + path + "/@*)", attributes);

    int children = depth < 3 ? g.below(4) : 0;
    if (children == 0 && g.below(4) != 0) {
        Piece text = g.value();
        element.appendText(text.stored.c_str());
        expect.add("string(" + path + ")", text.expected);
    }
    for (int i = 1; i <= children; ++i) {
        std::wstring name = g.name();
        std::string at = path + "/*[" + std::to_string(i) + "]";
        expect.add("name(" + at + ")", name);
        Fill(g, element.appendChild(name.c_str()), at, depth + 1, expect);
    }
    expect.count("count(" + path + "/*)", children);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: xml_tree_writer <folder> <count>\n");
        return 2;
    }
    std::wstring folder = std::wstring(argv[1]) + L"\\";
    int count = _wtoi(argv[2]);
    Generator g(20240917);
    for (int n = 0; n < count; ++n) {
        Expectations expect;
        XmlNodeRef top;
        if (n == 0) {
            Piece all = EveryKind();
            top = XmlNodeRef::newTopNode(L"all");
            top.appendAttribute(L"v", all.stored.c_str());
            top.appendChild(L"t").appendText(all.stored.c_str());
            expect.add("string(/all/@v)", all.expected);
            expect.add("string(/all/t)", all.expected);
        } else {
            std::wstring name = g.name();
            top = XmlNodeRef::newTopNode(name.c_str());
            expect.add("name(/*)", name);
            Fill(g, top, "/*", 0, expect);
        }
        std::wstring base = folder + L"tree" + std::to_wstring(n);
        if (top.saveFile((base + L".xml").c_str()) != XML_OK ||
            !orvex_test::WriteFileBytes(base + L".expect", expect.text())) {
            std::fprintf(stderr, "tree %d not written\n", n);
            return 1;
        }
    }
    return 0;
}
