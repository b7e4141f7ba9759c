// The three programs of the release, as their version resources and
// manifests describe them.
#pragma once

namespace orvex_release {

struct Program {
    const wchar_t* file;
    const wchar_t* internalName;
    const wchar_t* description;
    bool dialogs;  // shows dialogs: common controls 6 and DPI awareness
};

const Program kPrograms[] = {
    {L"Webstarter.exe", L"Webstarter", L"Orvex portal launcher", false},
    {L"orvex.exe", L"orvex", L"Orvex connection program", false},
    {L"OrvexRdCli.exe", L"OrvexRdCli", L"Orvex downloaded-document receiver", true},
};

}  // namespace orvex_release
