#include "host_config.h"

#include <windows.h>

#include <string>

#include "debug_output.h"
#include "unique_resource.h"
#include "identity.h"
#include "switches.h"
#include "vkeys.h"

namespace orvex {

const char kDefaultOnlineServiceHost[] = "online.orvexcloud.com";
const char kDefaultProxyHost[] = "proxy.orvexcloud.com";
const char kHostTransport[] = "TCP";
const char kHostPort[] = "443";
const char kAppServerKey[] = "SOFTWARE\\Orvex\\Orvex Server\\AppServer";
const char kHostConfigValue[] = "HostConfig";

namespace {

constexpr DWORD kHostConfigPathBytes = 260;
constexpr int kReplaceAttempts = 5;
constexpr DWORD kReplaceRetryMs = 100;

void AppendLeaf(XmlNodeRef& parent, const wchar_t* name, const UTL_String& value) {
    parent.appendChild(name).appendText(value.getWide());
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsFolder(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Nothing above these can be made: a drive ("C:", "\\?\C:"), or the server
// or share of a network path.
bool IsVolumeRoot(const std::wstring& folder) {
    if (!folder.empty() && folder.back() == L':') return true;
    if (folder.size() < 2 || !IsSeparator(folder[0]) || !IsSeparator(folder[1])) return false;
    int separators = 0;
    for (size_t i = 2; i < folder.size(); ++i) separators += IsSeparator(folder[i]) ? 1 : 0;
    return separators <= 1;
}

}  // namespace

bool MakeFolders(const std::wstring& path, std::wstring* failed, DWORD* error) {
    std::wstring folder = path;
    while (!folder.empty() && IsSeparator(folder.back())) folder.pop_back();
    if (folder.empty() || IsFolder(folder)) return true;
    if (IsVolumeRoot(folder)) {
        *failed = folder;
        *error = GetLastError();
        return false;
    }
    size_t above = folder.find_last_of(L"\\/");
    if (above != std::wstring::npos && above > 0 &&
        !MakeFolders(folder.substr(0, above), failed, error)) {
        return false;
    }
    if (CreateDirectoryW(folder.c_str(), nullptr)) return true;
    DWORD made = GetLastError();
    // Someone else may have made it meanwhile; a file of that name is no
    // folder.
    if (made == ERROR_ALREADY_EXISTS && IsFolder(folder)) return true;
    *failed = folder;
    *error = made;
    return false;
}

XmlNodeRef BuildHostDocument(const HostConfigValues& v) {
    XmlNodeRef config = XmlNodeRef::newTopNode(L"config");
    config.appendAttribute(L"version", L"1.0");
    XmlNodeRef host = config.appendChild(L"host");
    AppendLeaf(host, L"hostaddress", v.hostAddress);
    AppendLeaf(host, L"hardwareid", v.hardwareId);
    AppendLeaf(host, L"displayname", v.displayName);
    AppendLeaf(host, L"key", v.key);
    AppendLeaf(host, L"os", v.os);
    XmlNodeRef servers = config.appendChild(L"cloudservers");
    servers.appendAttribute(L"selected", v.cloudServerName.getWide());
    XmlNodeRef server = servers.appendChild(L"cloudserver");
    server.appendAttribute(L"id", v.cloudServerName.getWide());
    AppendLeaf(server, L"smiaddress", v.cloudServerAddress);
    AppendLeaf(server, L"smitransport", v.transport);
    AppendLeaf(server, L"smiport", v.port);
    AppendLeaf(server, L"hostid", v.hostId);
    AppendLeaf(server, L"uuid", v.uuid);
    return config;
}

bool WriteHostConfig(const HostConfigValues& values) {
    // Without a path the temporary file would land in whatever folder we were
    // started in (a browser's, for instance).
    if (values.path.getLength() == 0) {
        win32::DebugOutput("writeHostConfig", "No host file path; nothing is written");
        return false;
    }
    UTL_String target(values.path.getWide());
    UTL_String temporary = target + UTL_String(L".tmp");
    std::wstring targetPath(target.getWide());
    size_t folderEnd = targetPath.find_last_of(L"\\/");
    if (folderEnd != std::wstring::npos) {
        std::wstring failed;
        DWORD error = 0;
        if (!MakeFolders(targetPath.substr(0, folderEnd), &failed, &error)) {
            win32::DebugOutput("writeHostConfig", "Failed to create the folder: GLE=%lu - %s",
                               error, UTL_String(failed.c_str()).getNarrow());
            return false;
        }
    }
    {
        XmlNodeRef document = BuildHostDocument(values);
        XmlStatusCode saved = document.saveFile(temporary.getWide());
        if (saved != XML_OK) {
            DWORD error = GetLastError();
            win32::DebugOutput("writeHostConfig", "Failed to %s the temporary file: GLE=%lu - %s",
                               saved == XML_ERR_OPEN_FOR_WRITE ? "create" : "write", error,
                               temporary.getNarrow());
            DeleteFileW(temporary.getWide());
            return false;
        }
    }
    // One rename: readers see the old file or the new one, never none. A
    // scanner or reader holding the target refuses the rename for a moment.
    DWORD error = 0;
    for (int attempt = 1; attempt <= kReplaceAttempts; ++attempt) {
        if (MoveFileExW(temporary.getWide(), target.getWide(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        error = GetLastError();
        if (attempt < kReplaceAttempts) Sleep(kReplaceRetryMs);
    }
    win32::DebugOutput("writeHostConfig", "Failed to replace the host file: GLE=%lu - %s", error,
                       target.getNarrow());
    DeleteFileW(temporary.getWide());
    return false;
}

UTL_String ReadHostConfigPath() {
    win32::UniqueRegKey key;
    LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAppServerKey, 0, KEY_READ, key.out());
    if (opened != ERROR_SUCCESS) {
        win32::DebugOutput("readHostConfigPath", "Failed to open registry key: GLE=%ld - %s",
                           opened, kAppServerKey);
        return UTL_String();
    }
    // One byte more than offered, so that 260 bytes without a terminator
    // still end in one.
    char path[kHostConfigPathBytes + 1] = {};
    DWORD size = kHostConfigPathBytes;
    LONG result = RegQueryValueExA(key.get(), kHostConfigValue, nullptr, nullptr,
                                   reinterpret_cast<BYTE*>(path), &size);
    key.reset();
    if (result != ERROR_SUCCESS) {
        win32::DebugOutput("readHostConfigPath", "Failed to query registry value: GLE=%ld - %s\\%s",
                           result, kAppServerKey, kHostConfigValue);
        return UTL_String();
    }
    return UTL_String(path);
}

void WriteHostRecord(const UTL_String& commandLine) {
    HostConfigValues v;
    v.hardwareId = GetHardwareId();
    v.os = GetOsDisplayName();
    v.cloudServerName = UTL_String(kDefaultOnlineServiceHost);
    v.cloudServerAddress = UTL_String(kDefaultProxyHost);
    v.transport = UTL_String(kHostTransport);
    v.port = UTL_String(kHostPort);
    v.hostId = SwitchValue(commandLine, kHostIdSwitch);
    v.uuid = SwitchValue(commandLine, kUuidSwitch);
    v.path = ReadHostConfigPath();
    v.displayName = GetHostDisplayName();
    if (!GetPublicKey(v.key)) {
        win32::DebugOutput("writeHostRecord", "GetPublicKey failed - vkeys.dll");
    }
    WriteHostConfig(v);
}

}  // namespace orvex
