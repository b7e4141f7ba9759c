#include "document_flow.h"

#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <exception>
#include <memory>
#include <vector>

#include "download_claim.h"
#include "file_replacement.h"
#include "file_system.h"
#include "kalt_log.h"
#include "module_file_name.h"
#include "open_file_dlg.h"
#include "path_functions.h"
#include "registry_key.h"

using kaltClasses::Win32::CException;
using kaltClasses::Win32::CRegistryKey;

namespace {

const wchar_t kSettingsKeyBase[] = L"Software\\Orvex LLC\\Orvex\\";
const wchar_t kDefaultTitle[] = L"OrvexRdCli";
const wchar_t kLogTypeValue[] = L"LogType";
const wchar_t kDocumentActionValue[] = L"DocumentAction";
const DWORD kDefaultLogType = 1;
const DWORD kDefaultDocumentAction = kAlwaysAsk;

const wchar_t kNoDocument[] = L"Error - No document specified in the arguments!";
const wchar_t kStartedWith[] = L"OrvexRdCli.exe started with the following document path:\n";
const wchar_t kFileMissingTitle[] = L"FILE MISSING";
const wchar_t kFileMissingText[] = L"Downloaded file not found:\n   ";
const wchar_t kDefaultSavePath[] = L"Default path to save file is:\n   ";
const wchar_t kKeptDownload[] =
    L"Error - The document could not be saved; the downloaded file is kept at:\n   ";
const wchar_t kVanishedDownload[] =
    L"Error - The document could not be saved; the downloaded file is no longer at:\n   ";
const wchar_t kClaimedByAnother[] =
    L"Error - Another receiver already handles this downloaded file; this one leaves it alone:\n"
    L"   ";
const wchar_t kExecuting[] = L"Executing document in Windows Shell:\n   ";
const wchar_t kShellErrorTitle[] = L"Error";
const wchar_t kShellErrorStart[] =
    L"   Error while attempting to execute the following command:\n   ";
const wchar_t kShellErrorEnd[] =
    L"\n\n   Please check that you have the appropriate software and file associations\n"
    L"   installed on your local computer.";
const wchar_t kRegistryError[] = L"Error - Registry: ";
const wchar_t kChoiceNotStored[] = L"Error - The choice for future documents was not stored: ";
const wchar_t kNoSettingsKey[] = L"the settings key is not open";
const wchar_t kUnexpected[] = L"Error - The receiver stopped after an unexpected failure: ";
// How long a second receiver of one download waits for the first one to
// show a window (it may be copying a large file between its dialogs).
const DWORD kHolderWindowWaitMs = 10000;

// "<context> <description>" on one line: the system text without its line end.
std::wstring DescribeRegistryFailure(const CException& e) {
    std::wstring description = e.GetDescription();
    while (!description.empty() && (description.back() == L'\n' || description.back() == L'\r' ||
                                    description.back() == L' ')) {
        description.pop_back();
    }
    return e.GetContext() + L" " + description;
}

// The settings key and its two values. Registry failures never end the run:
// the key is opened for reading when full access is refused, the defaults
// hold when it cannot be opened at all, and every failure is logged as an
// error.
class ReceiverSettings {
  public:
    ReceiverSettings(const std::wstring& title, kaltLog& log) : log_(log) {
        try {
            root_.reset(new CRegistryKey(HKEY_LOCAL_MACHINE));
        } catch (const CException& e) {
            LogFailure(e);
            LevelKnown();
            return;
        }
        const std::wstring path = SettingsKeyPath(title);
        for (REGSAM access : {static_cast<REGSAM>(KEY_ALL_ACCESS), static_cast<REGSAM>(KEY_READ)}) {
            try {
                key_.reset(new CRegistryKey(
                    root_->CreateOrOpenKey(path.c_str(), nullptr, L"", 0, access, nullptr)));
                break;
            } catch (const CException& e) {
                LogFailure(e);
            }
        }
        logType_ = ReadOrCreate(kLogTypeValue, kDefaultLogType);
        log_.SetLevel(static_cast<int>(logType_));
        LevelKnown();
        documentAction_ = ReadOrCreate(kDocumentActionValue, kDefaultDocumentAction);
    }

    int LogType() const { return static_cast<int>(logType_); }
    DWORD DocumentAction() const { return documentAction_; }

    void StoreDocumentAction(DWORD action) {
        if (!key_) {
            log_.WriteError(std::wstring(kChoiceNotStored) + kNoSettingsKey);
            return;
        }
        try {
            key_->SetValue(kDocumentActionValue, action, REG_DWORD);
        } catch (const CException& e) {
            log_.WriteError(kChoiceNotStored + DescribeRegistryFailure(e));
        }
    }

  private:
    // The stored value, or the default. A missing value is written with its
    // default; a value of another type is left as it is.
    DWORD ReadOrCreate(const wchar_t* name, DWORD fallback) {
        if (!key_) return fallback;
        try {
            if (key_->ValueExists(name)) {
                DWORD value = fallback;
                return key_->QueryValue(name, value) ? value : fallback;
            }
            key_->SetValue(name, fallback, REG_DWORD);
        } catch (const CException& e) {
            LogFailure(e);
        }
        return fallback;
    }

    void LevelKnown() {
        levelKnown_ = true;
        for (const std::wstring& line : pending_) log_.WriteError(line);
        pending_.clear();
    }

    // Failures met before "LogType" is known wait for the level it sets, so
    // that a log turned off stays empty.
    void LogFailure(const CException& e) {
        std::wstring line = kRegistryError + DescribeRegistryFailure(e);
        if (levelKnown_) {
            log_.WriteError(line);
        } else {
            pending_.push_back(line);
        }
    }

    kaltLog& log_;
    // Released in reverse order of creation: the settings key, then the root.
    std::unique_ptr<CRegistryKey> root_;
    std::unique_ptr<CRegistryKey> key_;
    DWORD logType_ = kDefaultLogType;
    DWORD documentAction_ = kDefaultDocumentAction;
    bool levelKnown_ = false;
    std::vector<std::wstring> pending_;
};

// The documents folder with a trailing backslash; empty when unavailable.
std::wstring DocumentsFolder() {
    wchar_t folder[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathW(nullptr, folder, CSIDL_PERSONAL, FALSE)) return std::wstring();
    return std::wstring(folder) + L"\\";
}

// The extension that decides what opening a file does: Windows ignores
// trailing dots and spaces of a file name.
std::wstring EffectiveExtension(const std::wstring& fileName) {
    std::wstring name = FileNameOf(fileName);
    while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.pop_back();
    return ExtensionOf(name);
}

int RunDocumentFlow(const wchar_t* commandLine, kaltLog& log, const std::wstring& title) {
    ReceiverSettings settings(title, log);

    CkaltDelimitedRecord record = DocumentArguments(commandLine);
    if (record.GetFieldCount() < 1) {
        log.WriteError(kNoDocument);
        return kExitNoDocument;
    }

    const std::wstring given = record.GetField(1);
    if (log.GetLevel() > 1) log.WriteInfo(kStartedWith + given);
    // A folder is no document: moved, it would take everything in it along.
    if (KindOfPath(given) != PathKind::RegularFile) {
        MessageBoxW(nullptr, (kFileMissingText + given).c_str(), kFileMissingTitle, MB_OK);
        return kExitNoDocument;
    }
    // Save As may change the current folder; from here on the download is
    // named by its full path, so that moving or deleting it never reaches
    // another file of the same relative name.
    const std::wstring path = FullPathOf(given);

    // A document handed over twice: the second receiver must neither save
    // the file away from the first nor, on Cancel, delete it under it; the
    // user is shown the first one's dialog instead.
    const DownloadClaim claim(path);
    if (claim.HeldByAnother()) {
        log.WriteError(kClaimedByAnother + path);
        claim.BringHolderToFront(kHolderWindowWaitMs);
        return kExitDone;
    }

    const DownloadName download = ParseDownloadName(path);
    const ActionChoice choice = ActionForWord(download.word, settings.DocumentAction());
    std::wstring name = download.name;

    std::wstring directory = DocumentsFolder();
    if (!directory.empty()) {
        if (log.GetLevel() > 1) log.WriteInfo(kDefaultSavePath + directory + name);
    } else {
        directory = DirectoryOf(path);
    }

    // From here on `name` is the name the saved file has on disk: what the
    // type decision, the prompt, the log and the shell all go by.
    std::wstring downloadAt = path;
    switch (SaveDownloadedDocument(name, log, path, directory, &downloadAt)) {
        case SaveOutcome::Saved:
            break;
        case SaveOutcome::Cancelled:
            claim.DiscardClaimedFile();
            return kExitDone;
        case SaveOutcome::Failed:
            // Something else may have taken the download away meanwhile.
            log.WriteError(
                (PathFileExistsW(downloadAt.c_str()) ? kKeptDownload : kVanishedDownload) +
                downloadAt);
            return kExitDone;
    }

    const DocumentPlan plan =
        PlanAfterSave(choice.action, choice.override, IsDangerousDocument(name));
    bool openNow = plan.step == NextStep::Open;
    if (plan.step == NextStep::Ask) {
        COpenFileDlg prompt;
        prompt.SetChoice(kAlwaysAsk);
        prompt.SetDocumentName(name);
        prompt.SetHideChoices(plan.hideChoices);
        if (prompt.DoModal() == IDOK) {
            openNow = true;
            if (plan.storeChoice) settings.StoreDocumentAction(prompt.GetChoice());
        }
    }
    if (!openNow) return kExitDone;

    OpenSavedDocument(directory + name, log);
    return kExitDone;
}

}  // namespace

INT_PTR ShellOpen(const std::wstring& document) {
    return reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, nullptr, document.c_str(), nullptr, L"", SW_SHOWNORMAL));
}

void OpenSavedDocument(const std::wstring& document, const kaltLog& log, ShellOpenFunction open) {
    if (log.GetLevel() > 1) log.WriteInfo(kExecuting + document);
    // Only a result above 32 is a success; 32 itself is a sharing violation.
    const INT_PTR result = open(document);
    if (result > 32) return;

    const std::wstring message =
        kShellErrorStart + document + L"\n   " + ShellExecuteReason(result) + kShellErrorEnd;
    log.WriteError(message);
    MessageBoxW(nullptr, message.c_str(), kShellErrorTitle, MB_OK);
}

CkaltDelimitedRecord DocumentArguments(const wchar_t* commandLine) {
    CkaltDelimitedRecord record;
    record.SetDelimiters(L" \t");
    record.SetText(commandLine != nullptr ? commandLine : L"");
    for (int i = record.GetFieldCount(); i >= 1; --i) {
        if (record.GetField(i).empty()) record.RemoveField(i);
    }
    return record;
}

std::wstring SettingsKeyPath(const std::wstring& programTitle) {
    return kSettingsKeyBase + programTitle;
}

std::wstring FoldAsciiLower(const std::wstring& text) {
    std::wstring folded = text;
    for (wchar_t& c : folded) {
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return folded;
}

DownloadName ParseDownloadName(const std::wstring& path) {
    const std::wstring stem = StemOf(path);
    return DownloadName{FoldAsciiLower(ExtensionOf(stem)), StemOf(stem)};
}

ActionChoice ActionForWord(const std::wstring& foldedWord, DWORD storedAction) {
    if (foldedWord == L"orvexdefault") return {storedAction, false};
    if (foldedWord == L"orvexoptopen") return {kAlwaysAsk, true};
    if (foldedWord == L"orvexsave") return {kNeverAsk, true};
    if (foldedWord == L"orvexopen") return {kAlwaysOpen, true};
    return {storedAction, true};
}

const wchar_t* ShellExecuteReason(INT_PTR result) {
    switch (result) {
        case SE_ERR_FNF:
            return L"The specified file was not found.";
        case SE_ERR_PNF:
            return L"The specified path was not found.";
        case SE_ERR_ACCESSDENIED:
            return L"Access to the specified file is denied.";
        case SE_ERR_OOM:
            return L"There is not enough memory to perform the specified action.";
        case 32:
            return L"Sharing violation";
        default:
            return L"Unknown Error";
    }
}

// File types that run code, install software or change the system when
// the shell opens them: those that the download policies of Chromium and
// Firefox on Windows warn about or never open unasked, together with the
// Windows attachment manager's high-risk list and the types that Outlook
// and Outlook on the web block, less the document types among them
// (pages, mail, pictures, disk images, databases, drawings, settings
// text). Also: themes and theme packs, remote desktop connections, web
// queries, help projects, provisioning and update packages and sandbox
// configurations, which run or load code when opened. In lower case: the
// extension is folded before the lookup.
// clang-format off
const wchar_t* const kDangerousExtensions[] = {
    L"accda", L"accde", L"accdr", L"ad", L"ade", L"adp", L"air", L"app", L"appcontent-ms",
    L"appinstaller", L"application", L"appref-ms", L"appx", L"appxbundle", L"asp", L"aspx",
    L"bas", L"bat",
    L"cab", L"cdxml", L"cer", L"chm", L"class", L"cmd", L"cnt", L"com", L"cpi", L"cpl", L"crt",
    L"crx", L"csh",
    L"der", L"deskthemepack", L"diagcab", L"diagcfg", L"diagpkg", L"dll", L"drv",
    L"efi", L"exe",
    L"fon", L"fxp",
    L"gadget", L"grp",
    L"hlp", L"hpj", L"hta", L"htc", L"htt",
    L"inf", L"ins", L"inx", L"iqy", L"isp", L"isu", L"its",
    L"jar", L"jnlp", L"job", L"js", L"jse",
    L"ksh",
    L"library-ms", L"lnk", L"local",
    L"mad", L"maf", L"mag", L"mam", L"manifest", L"maq", L"mar", L"mas", L"mat", L"mau",
    L"mav", L"maw", L"mcf", L"mda", L"mde", L"mdt", L"mdw", L"mdz", L"mmc", L"mof", L"msc",
    L"msh", L"msh1", L"msh1xml", L"msh2", L"msh2xml", L"mshxml", L"msi", L"msix",
    L"msixbundle", L"msp", L"mst", L"msu",
    L"ocx", L"ops", L"osd", L"oxt",
    L"paf", L"partial", L"pcd", L"pif", L"pl", L"plg", L"ppam", L"ppkg", L"prf", L"prg",
    L"printerexport", L"ps1", L"ps1xml", L"ps2", L"ps2xml", L"psc1", L"psc2", L"psd1",
    L"psdm1", L"psm1", L"pssc", L"py", L"pyc", L"pyd", L"pyo", L"pyw", L"pyz", L"pyzw",
    L"rb", L"rdp", L"reg", L"rgs",
    L"scf", L"scr", L"sct", L"search-ms", L"searchconnector-ms", L"settingcontent-ms", L"shb",
    L"shs", L"spl", L"swf", L"sys",
    L"theme", L"themepack",
    L"u3p", L"udl", L"url",
    L"vb", L"vbe", L"vbp", L"vbs", L"vbscript", L"vsmacros", L"vss", L"vst", L"vsto", L"vsw",
    L"webpnp", L"website", L"ws", L"wsb", L"wsc", L"wsf", L"wsh",
    L"xbap", L"xla", L"xlam", L"xll", L"xnk", L"xrm-ms",
};
// clang-format on
const size_t kDangerousExtensionCount =
    sizeof kDangerousExtensions / sizeof kDangerousExtensions[0];

bool IsDangerousExtension(const std::wstring& extension) {
    const std::wstring folded = FoldAsciiLower(extension);
    if (folded.empty()) return false;
    for (size_t i = 0; i < kDangerousExtensionCount; ++i) {
        if (folded == kDangerousExtensions[i]) return true;
    }
    return false;
}

bool IsDangerousDocument(const std::wstring& fileName) {
    const std::wstring extension = EffectiveExtension(fileName);
    if (extension.empty()) return false;
    if (IsDangerousExtension(extension)) return true;
    return AssocIsDangerous((L"." + extension).c_str()) != FALSE;
}

DocumentPlan PlanAfterSave(DWORD action, bool override, bool dangerous) {
    switch (action) {
        case kAlwaysAsk:
            return {NextStep::Ask, override, !override};
        case kAlwaysOpen:
            if (dangerous) return {NextStep::Ask, true, false};
            return {NextStep::Open, false, false};
        default:
            return {NextStep::Leave, false, false};
    }
}

int RunReceiver(const wchar_t* commandLine) {
    // A program path that did not fit is refused: the log then goes to the
    // log's default file and the settings key uses the program's usual title.
    std::unique_ptr<kaltLog> log;
    try {
        CModuleFileName module;
        std::wstring title = module.GetTitle();
        if (title.empty()) title = kDefaultTitle;
        log.reset(new kaltLog(module.IsValid() ? module.GetLogFileName() : std::wstring()));
        return RunDocumentFlow(commandLine, *log, title);
    } catch (const std::exception& e) {
        // Building the entry may fail too when memory is gone; nothing leaves
        // the entry point.
        try {
            if (log) {
                std::wstring what;
                for (const char* p = e.what(); *p != '\0'; ++p)
                    what.push_back(static_cast<unsigned char>(*p));
                log->WriteError(kUnexpected + what);
            }
        } catch (...) {
        }
    } catch (...) {
        try {
            if (log) log->WriteError(std::wstring(kUnexpected) + L"unknown");
        } catch (...) {
        }
    }
    return kExitInternalError;
}
