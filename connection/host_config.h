// The host record: a small XML file describing this machine as a host and
// its one cloud server, rebuilt from scratch on every host-mode run and put
// in place by replacing the old file in one step.
#pragma once

#include <windows.h>

#include <string>

#include "UTL_String.h"
#include "XmlNode.h"

namespace orvex {

// Compiled-in cloud server of the record: the online service (the
// "selected" and "id" attributes) and its proxy (smiaddress).
extern const char kDefaultOnlineServiceHost[];
extern const char kDefaultProxyHost[];
extern const char kHostTransport[];  // "TCP"
extern const char kHostPort[];       // "443"

// Where the product's setup keeps the record's path (HKLM, ANSI text).
extern const char kAppServerKey[];
extern const char kHostConfigValue[];

// The twelve values of the record, in the order WriteHostConfig takes them.
struct HostConfigValues {
    UTL_String path;
    UTL_String hostAddress;
    UTL_String hardwareId;
    UTL_String displayName;
    UTL_String key;
    UTL_String os;
    UTL_String cloudServerName;
    UTL_String cloudServerAddress;
    UTL_String transport;
    UTL_String port;
    UTL_String hostId;
    UTL_String uuid;
};

// The config document (every leaf holds one text, possibly empty).
XmlNodeRef BuildHostDocument(const HostConfigValues& values);

// Makes the folder path and every missing folder above it. False when one
// cannot be made; failed and error then name it and say why.
bool MakeFolders(const std::wstring& path, std::wstring* failed, DWORD* error);

// Makes the missing folders of path, saves the document to path + ".tmp"
// (flushed to disk) and moves it over path in one step, retrying while the
// target is briefly locked. An empty path writes nothing and returns at
// once. On any failure the old file stays, the temporary file is removed
// and the failure goes to the debug output. True when the new file is in
// place.
bool WriteHostConfig(const HostConfigValues& values);

// "HostConfig" read into 260 bytes; empty when missing or longer.
UTL_String ReadHostConfigPath();

// The host-mode step: gathers the values (machine identity, the key from
// vkeys, -hostid and -uuid of the command line) and writes the record.
void WriteHostRecord(const UTL_String& commandLine);

}  // namespace orvex
