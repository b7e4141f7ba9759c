#!/usr/bin/env python3
"""Makes the Windows Installer package of the Orvex Server client programs
from an install tree, with wixl and msibuild (Debian's msitools).

  make_msi.py --settings BUILD/msi/settings.json --tree TREE --output-dir DIR
              [--version VERSION] [--output FILE]

The package holds the three programs of the tree (the same files as the ZIP),
recorded with their versions, and, when the tree has one, the
native-messaging host manifest with its browser registrations; a
_Validation table describes its tables. The settings file, written by the build, gives the
version and the package's file name; --version and --output override them.

Two packages made from the same tree with the same SOURCE_DATE_EPOCH are the
same bytes: the files go into the cabinet with that time, the summary
information gets it as its creation and save time instead of the clock, and
its package code is derived from the package's other bytes instead of being
random (wixl writes the clock and a random code and knows no
SOURCE_DATE_EPOCH).
"""

import argparse
import hashlib
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import uuid
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
WXS = os.path.join(HERE, "orvex-client.wxs")
PROGRAMS = ("Webstarter.exe", "orvex.exe", "OrvexRdCli.exe")
NATIVE_HOST_MANIFEST = "orvex-native-host.json"

# Registry values that are written only when their property has a value:
# wixl accepts no component conditions, so they are added to the table.
COMPONENT_CONDITIONS = {
    "PortalClientValue": "PORTALCLIENT",
    "ClientValue": "CLIENT",
}
# Public properties that an administrator passes on the command line; secure
# ones also reach the installation when a standard user installs with
# elevated rights (a managed deployment).
SECURE_PROPERTIES = ("INSTALLDIR", "PORTALCLIENT", "CLIENT", "HOSTCONFIG")
# The major upgrade also replaces a package of the same version: Windows
# Installer compares only the first three fields of a version, so without it
# a package that differs in the build number would install beside the other.
UPGRADE_VERSION_MAX_INCLUSIVE = 0x200


class PackageError(Exception):
    pass


def run(command, **kwargs):
    """The command's output, byte for byte as text (IDT lines end in CR LF)."""
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **kwargs)
    output = result.stdout.decode("latin-1")
    if result.returncode != 0:
        raise PackageError("%s failed:\n%s" % (" ".join(command), output))
    return output


def check_version(version):
    # Windows Installer: major and minor up to 255, build up to 65535; a
    # fourth field is kept but not compared.
    fields = version.split(".")
    limits = (255, 255, 65535, 65535)
    if not 3 <= len(fields) <= 4 or not all(f.isdigit() for f in fields) or any(
            int(f) > limit for f, limit in zip(fields, limits)):
        raise PackageError("version %r cannot be a Windows Installer product version" % version)


def upgrade_code():
    # The one place of the upgrade code is the package source.
    for element in ElementTree.parse(WXS).getroot().iter():
        if element.tag.endswith("}Product"):
            return uuid.UUID(element.get("UpgradeCode"))
    raise PackageError("%s has no Product" % WXS)


def guid_text(value):
    return "{%s}" % str(value).upper()


def native_host(tree):
    """The name and the allowed origins of the tree's native-messaging host
    manifest; ("", []) when the tree has none."""
    path = os.path.join(tree, NATIVE_HOST_MANIFEST)
    if not os.path.exists(path):
        return "", []
    with open(path, encoding="utf-8") as manifest:
        content = json.load(manifest)
    name = content.get("name", "")
    if not re.fullmatch(r"[a-z0-9_]+(\.[a-z0-9_]+)*", name):
        raise PackageError("%s names the host %r, which browsers refuse" % (path, name))
    origins = content.get("allowed_origins", [])
    if not isinstance(origins, list) or not all(isinstance(o, str) for o in origins):
        raise PackageError("%s: allowed_origins is not a list of origins" % path)
    return name, origins


def product_code(namespace, version, host, origins):
    """The stock package's code is derived from the version alone (the guide
    publishes it, and deployment tools detect the product by it); a package
    with a native-messaging host is another product of the same version,
    whose code also names the host's settings."""
    if not host:
        return uuid.uuid5(namespace, "product " + version)
    return uuid.uuid5(namespace, "product %s native host %s %s" % (version, host, " ".join(origins)))


# --- Version resources -------------------------------------------------------
# Windows Installer compares a versioned file by the version in the File
# table; wixl leaves it empty, so each program's version resource gives it.

class PeError(PackageError):
    pass


def _pe_sections(data):
    if data[:2] != b"MZ":
        raise PeError("not a PE file")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise PeError("no PE header")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + {0x10B: 96, 0x20B: 112}.get(magic, 0)
    if directories == optional:
        raise PeError("unknown optional header 0x%x" % magic)
    resource_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
    table = optional + optional_size
    result = []
    for i in range(sections):
        size, rva, raw_size, raw = struct.unpack_from("<IIII", data, table + 40 * i + 8)
        result.append((rva, max(size, raw_size), raw))
    return resource_rva, result


def _file_offset(sections, rva):
    for start, size, raw in sections:
        if start <= rva < start + size:
            return raw + rva - start
    raise PeError("address 0x%x is in no section" % rva)


def _first_entry(data, base, directory, wanted=None):
    named, ids = struct.unpack_from("<HH", data, base + directory + 12)
    for i in range(named + ids):
        name, target = struct.unpack_from("<II", data, base + directory + 16 + 8 * i)
        if wanted is None or (not name & 0x80000000 and name == wanted):
            return target
    raise PeError("no resource %s" % wanted)


def _version_info(data):
    """The VS_VERSIONINFO resource's bytes."""
    resource_rva, sections = _pe_sections(data)
    if not resource_rva:
        raise PeError("no resources")
    base = _file_offset(sections, resource_rva)
    target = _first_entry(data, base, 0, 16)  # RT_VERSION
    for _ in range(2):  # its name, then its language
        if not target & 0x80000000:
            raise PeError("a broken resource directory")
        target = _first_entry(data, base, target & 0x7FFFFFFF)
    rva, size = struct.unpack_from("<II", data, base + target)
    at = _file_offset(sections, rva)
    return data[at:at + size]


def _blocks(info, start, end):
    """(key, value bytes, children start, block end) of the blocks of a
    version resource between start and end."""
    at = start
    while at + 6 <= end:
        length, value_length, kind = struct.unpack_from("<HHH", info, at)
        if length == 0:
            break
        key_end = at + 6
        while info[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = info[at + 6:key_end].decode("utf-16-le")
        value = (key_end + 2 + 3) & ~3
        value_size = value_length * 2 if kind == 1 else value_length
        children = (value + value_size + 3) & ~3
        yield key, info[value:value + value_size], children, at + length
        at = (at + length + 3) & ~3


def file_version(path):
    """The file version ("a.b.c.d") and language ("1033") of a program's
    version resource."""
    with open(path, "rb") as f:
        data = f.read()
    try:
        info = _version_info(data)
        blocks = list(_blocks(info, 0, len(info)))
        if not blocks or blocks[0][0] != "VS_VERSION_INFO":
            raise PeError("no VS_VERSION_INFO")
        _, fixed, children, end = blocks[0]
        signature, _, ms, ls = struct.unpack_from("<IIII", fixed)
        if signature != 0xFEEF04BD:
            raise PeError("no fixed file information")
        languages = []
        for key, _, var_children, var_end in _blocks(info, children, end):
            if key == "VarFileInfo":
                for name, value, _, _ in _blocks(info, var_children, var_end):
                    if name == "Translation":
                        languages += [struct.unpack_from("<H", value, i)[0]
                                      for i in range(0, len(value) - 3, 4)]
    except (PeError, struct.error, UnicodeDecodeError) as e:
        raise PackageError("%s: no version resource (%s)" % (path, e))
    version = "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    return version, ",".join(str(language) for language in languages)


def stage(tree, folder, epoch):
    """Copies the files to pack into folder, each with the time epoch (the
    cabinet records file times)."""
    names = list(PROGRAMS)
    if os.path.exists(os.path.join(tree, NATIVE_HOST_MANIFEST)):
        names.append(NATIVE_HOST_MANIFEST)
    for name in names:
        source = os.path.join(tree, name)
        if not os.path.isfile(source):
            raise PackageError("the install tree %s has no %s" % (tree, name))
        target = os.path.join(folder, name)
        shutil.copyfile(source, target)
        os.utime(target, (epoch, epoch))


# --- Tables ------------------------------------------------------------------
# msiinfo exports a table as IDT text (CR LF lines: the column names, their
# types, the table name with its keys, then one tab-separated line per row);
# msibuild imports such a file in place of the table.

def read_table(package, table):
    """The table's IDT head (its three first lines) and its rows."""
    text = run(["msiinfo", "export", package, table])
    lines = text.split("\r\n")
    if lines and lines[-1] == "":
        lines.pop()
    columns = lines[0].split("\t")
    return lines[:3], [dict(zip(columns, line.split("\t"))) for line in lines[3:]]


def write_table(package, head, rows, workdir):
    """Replaces (or adds) the table that head names with rows."""
    columns = head[0].split("\t")
    table = head[2].split("\t")[0]
    body = ["\t".join(row.get(c, "") for c in columns) for row in rows]
    with open(os.path.join(workdir, table + ".idt"), "w", encoding="latin-1", newline="") as idt:
        idt.write("\r\n".join(head + body) + "\r\n")
    run(["msibuild", package, "-i", table + ".idt"], cwd=workdir)


def edit_table(package, table, edit, workdir):
    head, rows = read_table(package, table)
    edit(rows)
    write_table(package, head, rows, workdir)


def the_row(rows, column, value):
    matches = [row for row in rows if row[column] == value]
    if len(matches) != 1:
        raise PackageError("expected one row with %s %r, found %d" % (column, value, len(matches)))
    return matches[0]


def add_component_conditions(rows):
    for component, condition in COMPONENT_CONDITIONS.items():
        the_row(rows, "Component", component)["Condition"] = condition


def include_same_version(rows):
    row = the_row(rows, "ActionProperty", "WIX_UPGRADE_DETECTED")
    row["Attributes"] = str(int(row["Attributes"]) | UPGRADE_VERSION_MAX_INCLUSIVE)


def add_secure_properties(rows):
    row = the_row(rows, "Property", "SecureCustomProperties")
    row["Value"] = ";".join(row["Value"].split(";") + list(SECURE_PROPERTIES))


TABLE_EDITS = (
    ("Component", add_component_conditions),
    ("Upgrade", include_same_version),
    ("Property", add_secure_properties),
)

# The folder of the installed orvex.exe, for a repair or removal: a
# component search (wixl knows none) on orvex.exe's component. A file key
# path and no Signature row give the folder, with its trailing backslash.
INSTALLED_DIR_PROPERTY = "OrvexInstalledDir"
INSTALLED_DIR_SIGNATURE = "InstalledOrvex"
LOCATOR_TYPE_FILE = 1
COMP_LOCATOR_HEAD = [
    "Signature_\tComponentId\tType",
    "s72\ts38\tI2",
    "CompLocator\tSignature_",
]


def add_installed_dir_search(package, workdir):
    _, components = read_table(package, "Component")
    orvex = the_row(components, "KeyPath", "orvex.exe")
    head, searches = read_table(package, "AppSearch")
    searches.append({"Property": INSTALLED_DIR_PROPERTY, "Signature_": INSTALLED_DIR_SIGNATURE})
    write_table(package, head, searches, workdir)
    write_table(package, COMP_LOCATOR_HEAD, [{
        "Signature_": INSTALLED_DIR_SIGNATURE,
        "ComponentId": orvex["ComponentId"],
        "Type": str(LOCATOR_TYPE_FILE),
    }], workdir)


def add_file_versions(package, tree, workdir):
    """Version and Language of each program in the File table, from its
    version resource; a versioned file has no hash (Windows Installer
    compares it by version)."""
    head, files = read_table(package, "File")
    versioned = set()
    for row in files:
        if row["FileName"] in PROGRAMS:
            row["Version"], row["Language"] = file_version(os.path.join(tree, row["FileName"]))
            versioned.add(row["File"])
    missing = set(PROGRAMS) - {row["FileName"] for row in files if row["File"] in versioned}
    if missing:
        raise PackageError("the File table has no %s" % ", ".join(sorted(missing)))
    write_table(package, head, files, workdir)
    edit_table(package, "MsiFileHash",
               lambda rows: rows.__setitem__(slice(None), [r for r in rows if r["File_"] not in versioned]),
               workdir)


# --- Validation --------------------------------------------------------------
# The _Validation table describes each column of each table (whether it may
# be empty, its range or set of values, the table a key refers to, and its
# category), so that an administrator's validation tools can check the
# package; wixl writes none. One line per column: table, column, nullable,
# minimum, maximum, key table, key column, category, set, description.
# Every column of every table in the package must be here: a table or
# column that a newer wixl writes stops the build until it is described.
SEQUENCE_TABLES = ("InstallExecuteSequence", "InstallUISequence", "AdminExecuteSequence",
                   "AdminUISequence", "AdvtExecuteSequence")
SEQUENCE_COLUMNS = """\
Action|N|||||Identifier||The action: a standard action, a custom action or a dialog
Condition|Y|||||Condition||When the action runs; empty: always
Sequence|Y|-4|32767|||||Its place in the sequence; negative: a termination dialog"""
COLUMNS = """\
_Validation|Table|N|||||Identifier||The table described
_Validation|Column|N|||||Identifier||The column described
_Validation|Nullable|N||||||Y;N|Whether the column may be empty
_Validation|MinValue|Y|-2147483647|2147483647|||||The smallest value of an integer column
_Validation|MaxValue|Y|-2147483647|2147483647|||||The largest value of an integer column
_Validation|KeyTable|Y|||||Text||The tables a foreign key refers to, separated by ;
_Validation|KeyColumn|Y|1|32|||||The column of the key table referred to
_Validation|Category|Y||||||Text;Formatted;Template;Condition;Guid;Path;Version;Language;Identifier;Binary;UpperCase;LowerCase;Filename;Paths;AnyPath;WildCardFilename;RegPath;CustomSource;Property;Cabinet;Shortcut;FormattedSDDLText;Integer;DoubleInteger;TimeDate;DefaultDir|The kind of string
_Validation|Set|Y|||||Text||The values the column may hold
_Validation|Description|Y|||||Text||What the column holds
AppSearch|Property|N|||||Identifier||The property the search sets
AppSearch|Signature_|N|||Signature;RegLocator;IniLocator;DrLocator;CompLocator|1|Identifier||The search
Binary|Name|N|||||Identifier||The stream's key
Binary|Data|N|||||Binary||The stream
CompLocator|Signature_|N|||||Identifier||The search
CompLocator|ComponentId|N|||||Guid||The component whose key path is looked for
CompLocator|Type|Y|0|1|||||0: the key path is a folder, 1: a file
Component|Component|N|||||Identifier||The component
Component|ComponentId|Y|||||Guid||Its component code
Component|Directory_|N|||Directory|1|Identifier||Its folder
Component|Attributes|N|||||||Its attribute bits
Component|Condition|Y|||||Condition||When it is installed
Component|KeyPath|Y|||File;Registry;ODBCDataSource|1|Identifier||Its key path; empty: its folder
CreateFolder|Directory_|N|||Directory|1|Identifier||The folder to create
CreateFolder|Component_|N|||Component|1|Identifier||The component that creates it
CustomAction|Action|N|||||Identifier||The custom action
CustomAction|Type|N|1|32767|||||Its type and options
CustomAction|Source|Y|||||CustomSource||Its source: for a type 51 the property it sets
CustomAction|Target|Y|||||Formatted||Its target: for a type 51 the value
CustomAction|ExtendedType|Y|0|2147483647|||||Its further options
Directory|Directory|N|||||Identifier||The folder
Directory|Directory_Parent|Y|||Directory|1|Identifier||The folder it is in; empty: the root
Directory|DefaultDir|N|||||DefaultDir||Its name
Error|Error|N|0|32767|||||The error number
Error|Message|Y|||||Template||Its message
Feature|Feature|N|||||Identifier||The feature
Feature|Feature_Parent|Y|||Feature|1|Identifier||The feature it belongs to
Feature|Title|Y|||||Text||Its title
Feature|Description|Y|||||Text||Its description
Feature|Display|Y|0|32767|||||Its place in a feature tree; 0: not shown
Feature|Level|N|0|32767|||||Its install level
Feature|Directory_|Y|||Directory|1|UpperCase||A folder the user may choose
Feature|Attributes|N||||||0;1;2;4;5;6;8;9;10;16;17;18;20;21;22;24;25;26;32;33;34;36;37;38;48;49;50;52;53;54|Its attribute bits
FeatureComponents|Feature_|N|||Feature|1|Identifier||The feature
FeatureComponents|Component_|N|||Component|1|Identifier||A component of it
File|File|N|||||Identifier||The file
File|Component_|N|||Component|1|Identifier||Its component
File|FileName|N|||||Filename||Its name
File|FileSize|N|0|2147483647|||||Its size in bytes
File|Version|Y|||File|1|Version||Its version, or the file whose version it has
File|Language|Y|||||Language||Its languages
File|Attributes|Y|0|32767|||||Its attribute bits
File|Sequence|N|1|2147483647|||||Its place on the media
Icon|Name|N|||||Identifier||The icon
Icon|Data|N|||||Binary||Its file
LaunchCondition|Condition|N|||||Condition||What must hold for the installation to go on
LaunchCondition|Description|N|||||Formatted||The message when it does not
Media|DiskId|N|1|32767|||||The medium
Media|LastSequence|N|0|2147483647|||||The last file sequence on it
Media|DiskPrompt|Y|||||Text||Its name when asked for
Media|Cabinet|Y|||||Cabinet||Its cabinet; with # in the package
Media|VolumeLabel|Y|||||Text||Its volume label
Media|Source|Y|||||Property||Its source
MsiFileHash|File_|N|||File|1|Identifier||The unversioned file
MsiFileHash|Options|N|0|0|||||Reserved
MsiFileHash|HashPart1|N|||||||Its hash, first part
MsiFileHash|HashPart2|N|||||||Its hash, second part
MsiFileHash|HashPart3|N|||||||Its hash, third part
MsiFileHash|HashPart4|N|||||||Its hash, fourth part
Property|Property|N|||||Identifier||The property
Property|Value|N|||||Text||Its value
RegLocator|Signature_|N|||||Identifier||The search
RegLocator|Root|N|0|3|||||The registry root
RegLocator|Key|N|||||RegPath||The key
RegLocator|Name|Y|||||Formatted||The value; empty: the default value
RegLocator|Type|Y|0|18|||||0: a folder, 1: a file, 2: the raw value; +16: the 64-bit view
Registry|Registry|N|||||Identifier||The value to write
Registry|Root|N|-1|3|||||The registry root
Registry|Key|N|||||RegPath||The key
Registry|Name|Y|||||Formatted||The value's name; empty: the default value
Registry|Value|Y|||||Formatted||Its data
Registry|Component_|N|||Component|1|Identifier||Its component
RemoveFile|FileKey|N|||||Identifier||The entry
RemoveFile|Component_|N|||Component|1|Identifier||Its component
RemoveFile|FileName|Y|||||WildCardFilename||The files to remove; empty: the folder itself
RemoveFile|DirProperty|N|||||Identifier||The property that names the folder
RemoveFile|InstallMode|N||||||1;2;3|1: on installation, 2: on removal, 3: both
ServiceControl|ServiceControl|N|||||Identifier||The entry
ServiceControl|Name|N|||||Formatted||The service
ServiceControl|Event|N|0|187|||||What is done to it, and when
ServiceControl|Arguments|Y|||||Formatted||The arguments of a start
ServiceControl|Wait|Y|0|1|||||Whether to wait for it
ServiceControl|Component_|N|||Component|1|Identifier||Its component
ServiceInstall|ServiceInstall|N|||||Identifier||The entry
ServiceInstall|Name|N|||||Formatted||The service's name
ServiceInstall|DisplayName|Y|||||Formatted||The name shown
ServiceInstall|ServiceType|N|-2147483647|2147483647|||||Its type
ServiceInstall|StartType|N|0|4|||||When it starts
ServiceInstall|ErrorControl|N|-2147483647|2147483647|||||What a failed start does
ServiceInstall|LoadOrderGroup|Y|||||Formatted||Its load order group
ServiceInstall|Dependencies|Y|||||Formatted||What it needs
ServiceInstall|StartName|Y|||||Formatted||The account it runs as
ServiceInstall|Password|Y|||||Formatted||That account's password
ServiceInstall|Arguments|Y|||||Formatted||Its command line
ServiceInstall|Component_|N|||Component|1|Identifier||Its component
ServiceInstall|Description|Y|||||Text||Its description
Shortcut|Shortcut|N|||||Identifier||The shortcut
Shortcut|Directory_|N|||Directory|1|Identifier||Its folder
Shortcut|Name|N|||||Filename||Its name
Shortcut|Component_|N|||Component|1|Identifier||Its component
Shortcut|Target|N|||||Shortcut||What it starts
Shortcut|Arguments|Y|||||Formatted||Its arguments
Shortcut|Description|Y|||||Text||Its description
Shortcut|Hotkey|Y|0|32767|||||Its hot key
Shortcut|Icon_|Y|||Icon|1|Identifier||Its icon
Shortcut|IconIndex|Y|-32767|32767|||||The icon's index
Shortcut|ShowCmd|Y||||||1;3;7|How the window is shown
Shortcut|WkDir|Y|||||Identifier||The property of its working folder
Shortcut|DisplayResourceDLL|Y|||||Formatted||The file of its localised name
Shortcut|DisplayResourceId|Y|0|32767|||||The name's resource
Shortcut|DescriptionResourceDLL|Y|||||Formatted||The file of its localised description
Shortcut|DescriptionResourceId|Y|0|32767|||||The description's resource
Signature|Signature|N|||||Identifier||The file searched for
Signature|FileName|N|||||Filename||Its name
Signature|MinVersion|Y|||||Text||Its lowest version
Signature|MaxVersion|Y|||||Text||Its highest version
Signature|MinSize|Y|0|2147483647|||||Its smallest size
Signature|MaxSize|Y|0|2147483647|||||Its largest size
Signature|MinDate|Y|0|2147483647|||||Its earliest date
Signature|MaxDate|Y|0|2147483647|||||Its latest date
Signature|Languages|Y|||||Language||Its languages
Upgrade|UpgradeCode|N|||||Guid||The upgrade code of the products found
Upgrade|VersionMin|Y|||||Text||Their lowest version
Upgrade|VersionMax|Y|||||Text||Their highest version
Upgrade|Language|Y|||||Language||Their languages
Upgrade|Attributes|N|0|2147483647|||||Options: which bounds are included, what is migrated
Upgrade|Remove|Y|||||Formatted||The features removed; empty: all
Upgrade|ActionProperty|N|||||UpperCase||The property that lists the products found"""
VALIDATION_HEAD = [
    "Table\tColumn\tNullable\tMinValue\tMaxValue\tKeyTable\tKeyColumn\tCategory\tSet\tDescription",
    "s32\ts32\ts4\tI4\tI4\tS255\tI2\tS32\tS255\tS255",
    "_Validation\tTable\tColumn",
]
VALIDATION_FIELDS = VALIDATION_HEAD[0].split("\t")


def validation_rows():
    lines = COLUMNS.split("\n")
    for table in SEQUENCE_TABLES:
        lines += ["%s|%s" % (table, line) for line in SEQUENCE_COLUMNS.split("\n")]
    rows = {}
    for line in lines:
        fields = line.split("|")
        if len(fields) != len(VALIDATION_FIELDS):
            raise PackageError("a broken validation line: %s" % line)
        rows[(fields[0], fields[1])] = dict(zip(VALIDATION_FIELDS, fields))
    return rows


def add_validation(package, workdir):
    described = validation_rows()
    tables = [t for t in run(["msiinfo", "tables", package]).split()
              if not t.startswith("_")] + ["_Validation"]
    rows = []
    for table in sorted(tables):
        if table == "_Validation":
            columns = VALIDATION_FIELDS
        else:
            columns = read_table(package, table)[0][0].split("\t")
        for column in columns:
            if (table, column) not in described:
                raise PackageError("the validation table does not describe %s.%s" % (table, column))
            rows.append(described[(table, column)])
    write_table(package, VALIDATION_HEAD, rows, workdir)


# --- Summary information -----------------------------------------------------
# The package is a compound file; its summary information is a property set
# stream. Both keep their size here, so the stream is rewritten in place.

class CompoundFile:
    SIGNATURE = bytes.fromhex("d0cf11e0a1b11ae1")
    END_OF_CHAIN = 0xFFFFFFFE

    def __init__(self, data):
        if data[:8] != self.SIGNATURE:
            raise PackageError("not a compound file")
        self.data = data
        self.sector_size = 1 << struct.unpack_from("<H", data, 0x1E)[0]
        self.mini_sector_size = 1 << struct.unpack_from("<H", data, 0x20)[0]
        (self.fat_sectors, self.first_directory, _, self.mini_cutoff, self.first_minifat,
         _, self.first_difat, self.difat_sectors) = struct.unpack_from("<8I", data, 0x2C)
        self.fat = self._read_fat()

    def _sector_offset(self, sector):
        return (sector + 1) * self.sector_size

    def _read_fat(self):
        entries_per_sector = self.sector_size // 4
        locations = list(struct.unpack_from("<109I", self.data, 0x4C))
        sector = self.first_difat
        for _ in range(self.difat_sectors):
            values = struct.unpack_from("<%dI" % entries_per_sector, self.data,
                                        self._sector_offset(sector))
            locations += values[:-1]
            sector = values[-1]
        fat = []
        for location in locations[:self.fat_sectors]:
            fat += struct.unpack_from("<%dI" % entries_per_sector, self.data,
                                      self._sector_offset(location))
        return fat

    def _chain(self, start, table):
        chain = []
        while start != self.END_OF_CHAIN:
            if start >= len(table) or len(chain) > len(table):
                raise PackageError("broken sector chain")
            chain.append(start)
            start = table[start]
        return chain

    def _directory(self):
        raw = b"".join(
            self.data[self._sector_offset(s):self._sector_offset(s) + self.sector_size]
            for s in self._chain(self.first_directory, self.fat))
        for at in range(0, len(raw), 128):
            name_length = struct.unpack_from("<H", raw, at + 64)[0]
            name = raw[at:at + max(name_length - 2, 0)].decode("utf-16-le")
            kind = raw[at + 66]
            start, size = struct.unpack_from("<IQ", raw, at + 116)
            yield name, kind, start, size

    def stream_runs(self, wanted):
        """The file ranges (offset, length) that hold a stream, in order."""
        entries = list(self._directory())
        root = entries[0]
        for name, kind, start, size in entries:
            if kind == 2 and name == wanted:
                break
        else:
            raise PackageError("no stream %r" % wanted)
        if size >= self.mini_cutoff:
            unit, sectors, place = self.sector_size, self._chain(start, self.fat), None
        else:
            minifat = []
            for sector in self._chain(self.first_minifat, self.fat):
                at = self._sector_offset(sector)
                minifat += struct.unpack_from("<%dI" % (self.sector_size // 4), self.data, at)
            unit, sectors = self.mini_sector_size, self._chain(start, minifat)
            place = self._chain(root[2], self.fat)
        runs = []
        for index, sector in enumerate(sectors):
            length = min(unit, size - index * unit)
            if place is None:
                offset = self._sector_offset(sector)
            else:
                within = sector * unit
                offset = (self._sector_offset(place[within // self.sector_size]) +
                          within % self.sector_size)
            runs.append((offset, length))
        return runs


SUMMARY_STREAM = "\x05SummaryInformation"
PID_REVISION_NUMBER, PID_CREATED, PID_LAST_SAVED = 9, 12, 13
VT_LPSTR, VT_FILETIME = 0x1E, 0x40
ZERO_PACKAGE_CODE = guid_text(uuid.UUID(int=0))


def summary_properties(stream):
    """Offsets of the values of the summary's properties, by id."""
    section = struct.unpack_from("<I", stream, 44)[0]
    count = struct.unpack_from("<I", stream, section + 4)[0]
    values = {}
    for i in range(count):
        pid, offset = struct.unpack_from("<II", stream, section + 8 + 8 * i)
        values[pid] = section + offset
    return values


def set_summary(stream, epoch, package_code):
    stream = bytearray(stream)
    values = summary_properties(stream)
    filetime = (epoch + 11644473600) * 10000000
    for pid in (PID_CREATED, PID_LAST_SAVED):
        if pid not in values or struct.unpack_from("<I", stream, values[pid])[0] != VT_FILETIME:
            raise PackageError("the summary information has no time %d" % pid)
        struct.pack_into("<Q", stream, values[pid] + 4, filetime)
    at = values.get(PID_REVISION_NUMBER)
    code = package_code.encode("ascii") + b"\0"
    if at is None or struct.unpack_from("<II", stream, at) != (VT_LPSTR, len(code)):
        raise PackageError("the summary information's package code is not a GUID")
    stream[at + 8:at + 8 + len(code)] = code
    return bytes(stream)


def fix_summary(package, epoch, namespace):
    with open(package, "rb") as f:
        data = bytearray(f.read())
    runs = CompoundFile(data).stream_runs(SUMMARY_STREAM)

    def rewrite(code):
        stream = b"".join(bytes(data[o:o + n]) for o, n in runs)
        stream = set_summary(stream, epoch, code)
        at = 0
        for offset, length in runs:
            data[offset:offset + length] = stream[at:at + length]
            at += length

    # The package code names these bytes: derived from the package with the
    # code itself left blank.
    rewrite(ZERO_PACKAGE_CODE)
    rewrite(guid_text(uuid.uuid5(namespace, hashlib.sha256(data).hexdigest())))
    with open(package, "wb") as f:
        f.write(data)


# --- The package -------------------------------------------------------------

def make_package(tree, output, version, epoch):
    check_version(version)
    namespace = upgrade_code()
    host, origins = native_host(tree)
    with tempfile.TemporaryDirectory(prefix="orvex-msi.") as work:
        files = os.path.join(work, "files")
        os.mkdir(files)
        stage(tree, files, epoch)
        package = os.path.join(work, "package.msi")
        variables = {
            "Version": version,
            "ProductCode": guid_text(product_code(namespace, version, host, origins)),
            # wixl takes sources relative to the folder it runs in.
            "SourceDir": ".",
            "NativeHostName": host,
            "NativeHostGuid": guid_text(uuid.uuid5(namespace, "native host " + host)),
        }
        command = ["wixl", "-a", "x86", "-o", package]
        for name, value in variables.items():
            command += ["-D", "%s=%s" % (name, value)]
        # The cabinet holds local times.
        run(command + [WXS], cwd=files, env=dict(os.environ, TZ="UTC"))
        for table, edit in TABLE_EDITS:
            edit_table(package, table, edit, work)
        add_installed_dir_search(package, work)
        add_file_versions(package, tree, work)
        add_validation(package, work)
        fix_summary(package, epoch, namespace)
        partial = output + ".partial"
        shutil.copyfile(package, partial)
        os.replace(partial, output)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--settings", required=True, help="settings.json of the build")
    parser.add_argument("--tree", required=True, help="the install tree")
    parser.add_argument("--output-dir", help="folder for the package, named by the settings")
    parser.add_argument("--output", help="the package file (instead of --output-dir)")
    parser.add_argument("--version", help="a version other than the build's")
    args = parser.parse_args()
    with open(args.settings, encoding="utf-8") as f:
        settings = json.load(f)
    version = args.version or settings["version"]
    if args.output:
        output = args.output
    elif args.output_dir:
        output = os.path.join(args.output_dir, settings["package"])
    else:
        parser.error("give --output-dir or --output")
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH") or time.time())
    for tool in ("wixl", "msibuild", "msiinfo"):
        if shutil.which(tool) is None:
            sys.exit("make_msi.py: %s is missing (Debian packages wixl and msitools)" % tool)
    try:
        make_package(os.path.abspath(args.tree), os.path.abspath(output), version, epoch)
    except PackageError as e:
        sys.exit("make_msi.py: %s" % e)
    print(output)


if __name__ == "__main__":
    main()
