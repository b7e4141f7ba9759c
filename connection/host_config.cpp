#include "host_config.h"

#include <windows.h>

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

}  // namespace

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
    if (values.path.getLength() == 0) return false;
    UTL_String target(values.path.getWide());
    UTL_String temporary = target + UTL_String(L".tmp");
    {
        XmlNodeRef document = BuildHostDocument(values);
        if (document.saveFile(temporary.getWide()) != XML_OK) {
            DeleteFileW(temporary.getWide());
            return false;
        }
    }
    // One rename: readers see the old file or the new one, never none. A
    // scanner or reader holding the target refuses the rename for a moment.
    for (int attempt = 1; attempt <= kReplaceAttempts; ++attempt) {
        if (MoveFileExW(temporary.getWide(), target.getWide(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        if (attempt < kReplaceAttempts) Sleep(kReplaceRetryMs);
    }
    DeleteFileW(temporary.getWide());
    return false;
}

UTL_String ReadHostConfigPath() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kAppServerKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return UTL_String();
    }
    // One byte more than offered, so that 260 bytes without a terminator
    // still end in one.
    char path[kHostConfigPathBytes + 1] = {};
    DWORD size = kHostConfigPathBytes;
    LONG result = RegQueryValueExA(key, kHostConfigValue, nullptr, nullptr,
                                   reinterpret_cast<BYTE*>(path), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) return UTL_String();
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
    GetPublicKey(v.key);
    WriteHostConfig(v);
}

}  // namespace orvex
