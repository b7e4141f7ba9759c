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

// Writes the record to the host file path of values: refuses a path that is
// not full or that Windows would read otherwise than it is written (see
// ResolveHostFilePath), makes the missing folders, saves the document to
// "<file>.<process id>.tmp" beside it (flushed to disk) and moves that over
// the host file in one step, retrying while the target is briefly locked;
// then removes temporary files that writers which no longer run left
// behind. On any failure the old file stays, the temporary file and the
// folders this run made are removed, and the reason goes to the debug
// output. True when the new file is in place.
bool WriteHostConfig(const HostConfigValues& values);

// "HostConfig" read into 260 bytes; empty when missing or longer. A
// REG_EXPAND_SZ value comes with the environment variables in it expanded,
// and is empty when the expanded path is longer than 259 bytes.
UTL_String ReadHostConfigPath();

// The host-mode step: gathers the values (machine identity, the key from
// vkeys, -hostid and -uuid of the command line) and writes the record.
void WriteHostRecord(const UTL_String& commandLine);

}  // namespace orvex
