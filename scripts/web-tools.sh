# Finds what the web scripts need on this machine instead of assuming its
# paths; sourced by scripts/web.sh and scripts/web-deps.sh.
#   node_modules_with PACKAGE  the folder holding Debian's Node.js package
#                              PACKAGE (for NODE_PATH)
#   header_folder HEADER       the include folder holding HEADER, as the
#                              C++ compiler finds it
#   working_chromium           a Chromium that runs (not a stub that asks
#                              to install a snap), or nothing

node_modules_with() {
  local package=$1 folder
  for folder in $(dpkg -L "node-$package" 2>/dev/null | sed -n "s|/$package/package.json$||p") \
    /usr/share/nodejs /usr/lib/nodejs /usr/local/lib/node_modules; do
    if [ -f "$folder/$package/package.json" ]; then
      echo "$folder"
      return 0
    fi
  done
  echo "no Node.js package $package found (Debian: node-$package)" >&2
  return 1
}

header_folder() {
  local header=$1 path
  path=$(printf '#include <%s>\n' "$header" | ${CXX:-c++} -x c++ -std=c++20 -M - 2>/dev/null |
    tr ' \\' '\n\n' | grep -m 1 "/$header\$" || true)
  if [ -z "$path" ]; then
    echo "the header $header was not found by ${CXX:-c++}" >&2
    return 1
  fi
  echo "${path%/"$header"}"
}

working_chromium() {
  local candidate
  for candidate in ${ALLELE_CHROMIUM:-} chromium chromium-browser google-chrome; do
    candidate=$(command -v "$candidate" 2>/dev/null) || continue
    # Ubuntu's chromium-browser is a script that asks for the snap.
    if timeout 60 "$candidate" --version 2>/dev/null | grep -q -i 'chrom'; then
      echo "$candidate"
      return 0
    fi
  done
  return 1
}
