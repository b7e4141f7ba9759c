#!/usr/bin/env python3
"""Checks a Windows Installer package against its own _Validation table, as
an administrator's validation tools begin: every column of every table is
described, and every value fits its description (empty only where allowed,
integers within their range, values of a set, keys that refer to a row,
identifiers, GUIDs, versions and languages well formed). Prints each fault
and exits 1 when there is one.

  msi_validate.py PACKAGE
"""

import re
import subprocess
import sys


def export(package, table):
    text = subprocess.run(["msiinfo", "export", package, table], check=True,
                          stdout=subprocess.PIPE).stdout.decode("latin-1")
    lines = [line for line in text.split("\r\n") if line]
    columns = lines[0].split("\t")
    types = dict(zip(columns, lines[1].split("\t")))
    keys = lines[2].split("\t")[1:]
    rows = [dict(zip(columns, line.split("\t"))) for line in lines[3:]]
    return columns, types, keys, rows


IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_.]*\Z")
CATEGORY_PATTERNS = {
    "Identifier": IDENTIFIER,
    "UpperCase": re.compile(r"[A-Z_][A-Z0-9_.]*\Z"),
    "Guid": re.compile(r"\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}\Z"),
    "Version": re.compile(r"\d{1,5}(\.\d{1,5}){0,3}\Z"),
    "Language": re.compile(r"\d+(,\d+)*\Z"),
}


def main():
    package = sys.argv[1]
    tables = subprocess.run(["msiinfo", "tables", package], check=True,
                            stdout=subprocess.PIPE).stdout.decode().split()
    tables = [t for t in tables if not t.startswith("_") or t == "_Validation"]
    if "_Validation" not in tables:
        print("%s has no _Validation table" % package)
        return 1
    _, _, _, described = export(package, "_Validation")
    rules = {(r["Table"], r["Column"]): r for r in described}
    contents = {t: export(package, t) for t in tables}
    faults = []
    for table, (columns, types, _, rows) in contents.items():
        for column in columns:
            rule = rules.get((table, column))
            if rule is None:
                faults.append("%s.%s is not described" % (table, column))
                continue
            integer = types[column][0] in "iI"
            for row in rows:
                value = row[column]
                where = "%s.%s %r" % (table, column, value)
                if value == "":
                    if rule["Nullable"] != "Y":
                        faults.append("%s: empty, but the column may not be" % where)
                    continue
                if integer:
                    number = int(value)
                    low, high = rule["MinValue"], rule["MaxValue"]
                    if (low and number < int(low)) or (high and number > int(high)):
                        faults.append("%s: outside %s..%s" % (where, low, high))
                if rule["Set"] and value not in rule["Set"].split(";"):
                    faults.append("%s: not one of %s" % (where, rule["Set"]))
                pattern = CATEGORY_PATTERNS.get(rule["Category"])
                # A Version column may name another file whose version it has.
                if pattern and not pattern.match(value) and not (
                        rule["Category"] == "Version" and IDENTIFIER.match(value)):
                    faults.append("%s: not a %s" % (where, rule["Category"]))
                if rule["KeyTable"]:
                    targets = [t for t in rule["KeyTable"].split(";") if t in contents]
                    index = int(rule["KeyColumn"]) - 1
                    found = any(value in {r[contents[t][0][index]] for r in contents[t][3]}
                                for t in targets)
                    if not found and not (rule["Category"] == "Version" and
                                          CATEGORY_PATTERNS["Version"].match(value)):
                        faults.append("%s: in none of %s" % (where, rule["KeyTable"]))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
