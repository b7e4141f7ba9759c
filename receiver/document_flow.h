// The receiver's run from command line to exit: settings, the downloaded
// document's name and action word, Save As, and opening, asking or leaving
// the saved document. The decisions are plain functions for the tests.
#pragma once

#include <windows.h>

#include <string>

#include "delimited_record.h"
#include "kalt_log.h"

// Exit codes of the receiver.
const int kExitDone = 0;
const int kExitNoDocument = -1;
// An unexpected failure (for example memory exhausted) that ended the run.
const int kExitInternalError = 1;

// "Software\Orvex LLC\Orvex\" + title under HKEY_LOCAL_MACHINE.
std::wstring SettingsKeyPath(const std::wstring& programTitle);

// A to Z folded to a to z; every other character unchanged.
std::wstring FoldAsciiLower(const std::wstring& text);

// The command line as the receiver reads it: fields at spaces and tabs, in
// double or single quotes where they hold blanks, without the fields that
// are empty once unquoted. Field 1 is the document.
CkaltDelimitedRecord DocumentArguments(const wchar_t* commandLine);

// What a download's file name carries: name "." word "." last extension.
struct DownloadName {
    std::wstring word;  // the action word, folded to lower case
    std::wstring name;  // the file name proposed for saving
};
DownloadName ParseDownloadName(const std::wstring& path);

// The action of this run and whether the sender overrode the stored one.
struct ActionChoice {
    DWORD action;
    bool override;
};
ActionChoice ActionForWord(const std::wstring& foldedWord, DWORD storedAction);

// The reason shown when ShellExecuteW returned `result` (32 or less).
const wchar_t* ShellExecuteReason(INT_PTR result);

// The program, script and shortcut types that run code when opened and so
// are never opened unasked: extensions without the dot, in lower case and
// in alphabetical order. The deployment guide publishes this list.
extern const wchar_t* const kDangerousExtensions[];
extern const size_t kDangerousExtensionCount;

// True for the types above (the file's extension, without the dot, in any
// case).
bool IsDangerousExtension(const std::wstring& extension);
// True when opening the saved file `fileName` could run a program: the
// built-in list, or the system's own judgement (AssocIsDangerous).
bool IsDangerousDocument(const std::wstring& fileName);

// What follows a successful save.
enum class NextStep { Leave, Ask, Open };
struct DocumentPlan {
    NextStep step;
    bool hideChoices;  // the prompt hides "For future downloaded documents:"
    bool storeChoice;  // a "Yes" stores the prompt's choice in "DocumentAction"
    bool operator==(const DocumentPlan& o) const {
        return step == o.step && hideChoices == o.hideChoices && storeChoice == o.storeChoice;
    }
};
// A dangerous document is never opened unasked: "always open" becomes the
// prompt for this run, without the choices and without storing anything.
DocumentPlan PlanAfterSave(DWORD action, bool override, bool dangerous);

// ShellExecuteW on `document` with its type's default action; its result.
INT_PTR ShellOpen(const std::wstring& document);
using ShellOpenFunction = INT_PTR (*)(const std::wstring& document);

// Opens the saved document through `open` and logs the step; a result of 32
// or less is logged as an error and shown in an "Error" box with its reason.
void OpenSavedDocument(const std::wstring& document, const kaltLog& log,
                       ShellOpenFunction open = ShellOpen);

// The whole run; `commandLine` is the text after the program name. Returns
// the exit code and never raises.
int RunReceiver(const wchar_t* commandLine);
