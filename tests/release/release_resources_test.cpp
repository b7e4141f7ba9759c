// What Explorer and the Windows loader read from the three built programs:
// the version resource, and the application manifest both as stored text
// and as the activation context that the system makes of it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "release_programs.h"
#include "test_support.h"
#include "version.h"

namespace {

const LPCWSTR kManifestType = MAKEINTRESOURCEW(24);  // RT_MANIFEST, wide

using orvex_release::kPrograms;
using orvex_release::Program;
using orvex_test::BinPath;

const std::wstring kVersionText = orvex_test::Widen(ORVEX_VERSION_TEXT);

// The supportedOS entries every program declares, oldest first.
const struct {
    const char* name;
    GUID id;
} kSupportedOs[] = {
    {"Windows 7", {0x35138b9a, 0x5d96, 0x4fbd, {0x8e, 0x2d, 0xa2, 0x44, 0x02, 0x25, 0xf9, 0x3a}}},
    {"Windows 8", {0x4a2f28e3, 0x53b9, 0x4441, {0xba, 0x9c, 0xd6, 0x9d, 0x4a, 0x4a, 0x6e, 0x38}}},
    {"Windows 8.1", {0x1f676c76, 0x80e1, 0x4239, {0x95, 0xbb, 0x83, 0xd0, 0xf6, 0xd0, 0xda, 0x78}}},
    {"Windows 10 and 11",
     {0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}}},
};

std::vector<BYTE> VersionInfo(const std::wstring& path) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<BYTE> data(size);
    if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, data.data())) data.clear();
    return data;
}

// One value of the string table of the first translation; "<missing>" when
// there is none.
std::wstring VersionString(std::vector<BYTE>& info, const wchar_t* name) {
    struct Translation {
        WORD language;
        WORD codePage;
    }* translation = nullptr;
    UINT size = 0;
    if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translation), &size) ||
        size < sizeof *translation) {
        return L"<missing>";
    }
    wchar_t query[128];
    swprintf(query, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language,
             translation->codePage, name);
    wchar_t* value = nullptr;
    if (!VerQueryValueW(info.data(), query, reinterpret_cast<void**>(&value), &size) ||
        value == nullptr) {
        return L"<missing>";
    }
    return std::wstring(value);
}

// A program file mapped as data: its resources without running anything.
class ResourceFile {
  public:
    explicit ResourceFile(const std::wstring& path)
        : module_(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}
    ~ResourceFile() {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    ResourceFile(const ResourceFile&) = delete;
    ResourceFile& operator=(const ResourceFile&) = delete;
    HMODULE get() const { return module_; }

  private:
    HMODULE module_;
};

BOOL CALLBACK CollectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) {
    auto* names = reinterpret_cast<std::vector<std::wstring>*>(param);
    names->push_back(IS_INTRESOURCE(name)
                         ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name))
                         : std::wstring(name));
    return TRUE;
}

// The names of every manifest resource ("#1" for the id 1).
std::vector<std::wstring> ManifestNames(HMODULE module) {
    std::vector<std::wstring> names;
    EnumResourceNamesW(module, kManifestType, CollectName, reinterpret_cast<LONG_PTR>(&names));
    return names;
}

std::string ManifestText(HMODULE module) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), kManifestType);
    if (found == nullptr) return std::string();
    HGLOBAL loaded = LoadResource(module, found);
    const char* bytes =
        loaded != nullptr ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    return bytes != nullptr ? std::string(bytes, SizeofResource(module, found)) : std::string();
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string GuidText(const GUID& g) {
    char text[40];
    snprintf(text, sizeof text, "{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
             static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
             g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

// The activation context that Windows makes from a program's manifest when
// it starts the program.
class ProgramContext {
  public:
    explicit ProgramContext(const std::wstring& exe) {
        ACTCTXW request = {};
        request.cbSize = sizeof request;
        request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
        request.lpSource = exe.c_str();
        request.lpResourceName = MAKEINTRESOURCEW(1);
        context_ = CreateActCtxW(&request);
    }
    ~ProgramContext() {
        if (context_ != INVALID_HANDLE_VALUE) ReleaseActCtx(context_);
    }
    ProgramContext(const ProgramContext&) = delete;
    ProgramContext& operator=(const ProgramContext&) = delete;
    bool valid() const { return context_ != INVALID_HANDLE_VALUE; }

    std::vector<BYTE> Query(ULONG infoClass) const {
        SIZE_T needed = 0;
        QueryActCtxW(0, context_, nullptr, infoClass, nullptr, 0, &needed);
        std::vector<BYTE> data(needed);
        if (needed == 0 ||
            !QueryActCtxW(0, context_, nullptr, infoClass, data.data(), needed, &needed)) {
            data.clear();
        }
        return data;
    }

    // The supportedOS ids. Newer Windows versions add a 64-bit field to each
    // element, so the layout is told from the size of the answer.
    std::vector<std::string> SupportedOs() const {
        std::vector<std::string> ids;
        std::vector<BYTE> data = Query(CompatibilityInformationInActivationContext);
        if (data.size() < sizeof(DWORD)) return ids;
        DWORD count = *reinterpret_cast<const DWORD*>(data.data());
        size_t offset = sizeof(DWORD);
        size_t stride = sizeof(GUID) + sizeof(DWORD);
        if (count > 0 && data.size() >= 8 + count * 32) {
            offset = 8;
            stride = 32;
        }
        if (data.size() < offset + count * stride) return ids;
        for (DWORD i = 0; i < count; ++i) {
            const BYTE* element = data.data() + offset + i * stride;
            DWORD type = *reinterpret_cast<const DWORD*>(element + sizeof(GUID));
            if (type == ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS)
                ids.push_back(GuidText(*reinterpret_cast<const GUID*>(element)));
        }
        return ids;
    }

    // A windowsSettings value; "<none>" when the manifest has none.
    std::wstring Setting(const wchar_t* name) const {
        wchar_t value[64] = {};
        SIZE_T written = 0;
        if (!QueryActCtxSettingsW(0, context_, nullptr, name, value, 64, &written))
            return L"<none>";
        return value;
    }

    // Where comctl32.dll comes from while this context is active.
    std::wstring CommonControlsPath() const {
        ULONG_PTR cookie = 0;
        if (!ActivateActCtx(context_, &cookie)) return L"<not activated>";
        HMODULE comctl = LoadLibraryW(L"comctl32.dll");
        wchar_t path[MAX_PATH] = {};
        if (comctl != nullptr) GetModuleFileNameW(comctl, path, MAX_PATH);
        if (comctl != nullptr) FreeLibrary(comctl);
        DeactivateActCtx(0, cookie);
        std::wstring folded = path;
        for (wchar_t& c : folded) c = towlower(c);
        return folded;
    }

  private:
    HANDLE context_ = INVALID_HANDLE_VALUE;
};

std::vector<std::string> ExpectedSupportedOs() {
    std::vector<std::string> ids;
    for (const auto& os : kSupportedOs) ids.push_back(GuidText(os.id));
    return ids;
}

TEST(ReleaseVersion, EveryProgramCarriesTheVersionOfTheBrowserReply) {
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(orvex_test::Narrow(program.file));
        std::vector<BYTE> info = VersionInfo(BinPath(program.file));
        ASSERT_FALSE(info.empty()) << "no version resource";

        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT size = 0;
        ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
        ASSERT_GE(size, sizeof *fixed);
        EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
        const DWORD ms = MAKELONG(ORVEX_VERSION_MINOR, ORVEX_VERSION_MAJOR);
        const DWORD ls = MAKELONG(ORVEX_VERSION_BUILD, ORVEX_VERSION_PATCH);
        EXPECT_EQ(fixed->dwFileVersionMS, ms);
        EXPECT_EQ(fixed->dwFileVersionLS, ls);
        EXPECT_EQ(fixed->dwProductVersionMS, ms);
        EXPECT_EQ(fixed->dwProductVersionLS, ls);
        EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
        EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
        EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u);

        const struct {
            const wchar_t* name;
            std::wstring expected;
        } strings[] = {
            {L"CompanyName", L"Orvex LLC"},
            {L"ProductName", L"Orvex Server"},
            {L"FileVersion", kVersionText},
            {L"ProductVersion", kVersionText},
            {L"FileDescription", program.description},
            {L"InternalName", program.internalName},
            {L"OriginalFilename", program.file},
            {L"LegalCopyright", L"Copyright (C) Orvex LLC. All rights reserved."},
        };
        for (const auto& s : strings) {
            EXPECT_EQ(VersionString(info, s.name), s.expected) << orvex_test::Narrow(s.name);
        }
    }
}

TEST(ReleaseManifest, EveryProgramHoldsExactlyOneManifestWithId1) {
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(orvex_test::Narrow(program.file));
        ResourceFile file(BinPath(program.file));
        ASSERT_NE(file.get(), nullptr) << "LoadLibraryEx failed: " << GetLastError();
        EXPECT_EQ(ManifestNames(file.get()), std::vector<std::wstring>{L"#1"});
    }
}

TEST(ReleaseManifest, TheStoredTextRunsAsInvokerOnWindows7To11) {
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(orvex_test::Narrow(program.file));
        ResourceFile file(BinPath(program.file));
        const std::string text = ManifestText(file.get());
        ASSERT_FALSE(text.empty());
        EXPECT_TRUE(
            Contains(text, "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"))
            << text;
        for (const auto& os : kSupportedOs) {
            EXPECT_TRUE(Contains(text, "<supportedOS Id=\"" + GuidText(os.id) + "\"/>")) << os.name;
        }
        EXPECT_TRUE(Contains(text, "version=\"" ORVEX_VERSION_TEXT "\""));
        EXPECT_EQ(Contains(text, "name=\"Microsoft.Windows.Common-Controls\"") &&
                      Contains(text, "version=\"6.0.0.0\""),
                  program.dialogs);
        EXPECT_EQ(Contains(text, ">true</dpiAware>"), program.dialogs);
    }
}

// What the loader makes of the manifest, through the same activation
// context calls it uses when it starts the program.
TEST(ReleaseManifest, TheSystemReadsRunLevelAndSupportedWindows) {
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(orvex_test::Narrow(program.file));
        ProgramContext context(BinPath(program.file));
        ASSERT_TRUE(context.valid()) << "CreateActCtx failed: " << GetLastError();

        std::vector<BYTE> level = context.Query(RunlevelInformationInActivationContext);
        ASSERT_GE(level.size(), sizeof(ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION));
        const auto* runLevel =
            reinterpret_cast<const ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION*>(level.data());
        EXPECT_EQ(runLevel->RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
        EXPECT_EQ(runLevel->UiAccess, 0u);

        EXPECT_EQ(context.SupportedOs(), ExpectedSupportedOs());
    }
}

TEST(ReleaseManifest, OnlyTheReceiverGetsCommonControls6AndDpiAwareness) {
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(orvex_test::Narrow(program.file));
        ProgramContext context(BinPath(program.file));
        ASSERT_TRUE(context.valid()) << "CreateActCtx failed: " << GetLastError();
        const std::wstring comctl = context.CommonControlsPath();
        const bool version6 =
            comctl.find(L"microsoft.windows.common-controls_6595b64144ccf1df_6.0.") !=
            std::wstring::npos;
        EXPECT_EQ(version6, program.dialogs) << orvex_test::Narrow(comctl);
        EXPECT_EQ(context.Setting(L"dpiAware"), program.dialogs ? L"true" : L"<none>");
    }
}

}  // namespace
