# The README's table of the programs' stripped sizes, between two marker
# lines, made from an install tree. Sourced by scripts/package (which
# rewrites the table) and by the install tree test (which compares it).

ORVEX_SIZES_BEGIN='<!-- program-sizes:begin -->'
ORVEX_SIZES_END='<!-- program-sizes:end -->'

# The table for the programs of an install tree.
orvex_size_table() {
  local exe
  echo '| program | stripped size (bytes) |'
  echo '|---|---|'
  for exe in Webstarter.exe orvex.exe OrvexRdCli.exe; do
    printf '| `%s` | %s |\n' "$exe" "$(stat -c %s "$1/$exe" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta')"
  done
}

# The table as a README holds it.
orvex_readme_size_table() {
  sed -n "/^$ORVEX_SIZES_BEGIN\$/,/^$ORVEX_SIZES_END\$/{/^<!--/!p}" "$1"
}

# Puts the table of an install tree into a README, in place of the old one.
orvex_write_readme_size_table() {
  local readme=$1 tree=$2 table
  grep -qx "$ORVEX_SIZES_BEGIN" "$readme" && grep -qx "$ORVEX_SIZES_END" "$readme" || {
    echo "$readme has no size table markers" >&2
    return 1
  }
  table=$(orvex_size_table "$tree")
  awk -v begin="$ORVEX_SIZES_BEGIN" -v end="$ORVEX_SIZES_END" -v table="$table" '
    $0 == begin { print; print table; skip = 1; next }
    $0 == end { skip = 0 }
    !skip { print }' "$readme" >"$readme.new" && mv "$readme.new" "$readme"
}
