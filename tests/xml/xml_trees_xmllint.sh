#!/usr/bin/env bash
# Generated element trees, written by the XML library with every kind of
# character, read back by an XML parser: well-formed, and every name, value
# and text comes back as it was stored (U+FFFD where XML cannot carry a
# character).
#   xml_trees_xmllint.sh <bin folder>
set -uo pipefail
bin=$1
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d /tmp/orvex-xml-trees.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Each line of an .expect file: an XPath expression, a tab, the bytes it
# must give in hex. xmllint ends a result with one line feed of its own.
trees=40
wine "$bin/xml_tree_writer.exe" "Z:${work//\//\\}" "$trees" || fail "trees not written"
checked=0
for ((n = 0; n < trees; n++)); do
  tree="$work/tree$n.xml"
  xmllint --noout "$tree" || { cat -v "$tree"; fail "tree $n is not well-formed"; }
  while IFS=$'\t' read -r xpath hex; do
    got=$(xmllint --xpath "$xpath" "$tree" | od -An -v -tx1 | tr -d ' \n') || fail "tree $n: $xpath"
    got=${got%0a}
    [ "$got" = "$hex" ] || { cat -v "$tree"; fail "tree $n: $xpath gave [$got], expected [$hex]"; }
    checked=$((checked + 1))
  done <"$work/tree$n.expect"
done
echo "PASS ($checked values of $trees trees)"
