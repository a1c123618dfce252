#!/usr/bin/env bash
# Downloads the Debian source packages of installed binary packages, at the
# installed versions, and unpacks them into FOLDER (as SOURCE-UPSTREAM/).
# apt checks the downloaded files against the signed package index (the
# maintainers' own signatures are not checked: no keyring for them is
# installed). Usage: scripts/debian-source.sh FOLDER BINARY-PACKAGE...
#
# apt needs deb-src entries for that. Where none gives the sources, a file
# of the project's own, /etc/apt/sources.list.d/allele-deb-src.sources,
# adds them for the repositories the binaries come from (with the signing
# key the system's entry for each names, in either format of entries) for
# as long as the download takes, and is removed again; that needs root.
# Where the repositories no longer offer the installed version's sources,
# it says so and which versions they offer.
set -euo pipefail
folder=$1
shift
specs=()
sources=()
for binary in "$@"; do
  source=$(dpkg-query -W -f='${source:Package}' "$binary")
  sources+=("$source")
  specs+=("$source=$(dpkg-query -W -f='${source:Version}' "$binary")")
done

has_sources() {
  local source
  for source in "${sources[@]}"; do
    [ -n "$(apt-cache showsrc "$source" 2>/dev/null)" ] || return 1
  done
}

# The signing key the system's entry for URI names, if any: a signed-by
# option of a one-line entry, or the Signed-By field of a deb822 stanza.
signed_by() {
  local uri=$1
  {
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      sed -n "s|^deb *\[\([^]]*\)\] *$uri .*|\1|p" | tr ' ' '\n' | sed -n 's/^signed-by=//p'
    for file in /etc/apt/sources.list.d/*.sources; do
      [ -f "$file" ] || continue
      awk -v uri="$uri" 'BEGIN { RS = ""; FS = "\n" }
        { found = 0; key = ""
          for (i = 1; i <= NF; i++) {
            if ($i ~ /^URIs:/) { n = split(substr($i, 6), u, " "); for (j = 1; j <= n; j++) if (u[j] == uri) found = 1 }
            if ($i ~ /^Signed-By:/) { key = substr($i, 11); gsub(/^ +/, "", key) }
          }
          if (found && key != "") print key }' "$file"
    done
  } | head -n 1
}

if ! has_sources; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "debian-source.sh: apt knows no source packages for ${sources[*]}; run as root to" \
      "add deb-src entries for them, or add them yourself" >&2
    exit 1
  fi
  list=/etc/apt/sources.list.d/allele-deb-src.sources
  # The repositories the binaries come from, as apt-cache policy lists them
  # (" 500 http://deb.debian.org/debian bookworm/main amd64 Packages").
  for binary in "$@"; do
    apt-cache policy "$binary" | awk '$NF == "Packages" && $2 ~ /:\/\// { print $2, $3 }'
  done | sort -u | while read -r uri suite_component; do
    key=$(signed_by "$uri")
    echo "Types: deb-src"
    echo "URIs: $uri"
    echo "Suites: ${suite_component%/*}"
    echo "Components: ${suite_component#*/}"
    [ -z "$key" ] || echo "Signed-By: $key"
    echo
  done >"$list.new"
  if [ ! -s "$list.new" ]; then
    rm -f "$list.new"
    echo "debian-source.sh: no repository of apt's provides $*" >&2
    exit 1
  fi
  mv "$list.new" "$list"
  # The entries serve this download only.
  trap 'rm -f "$list"' EXIT
  echo "debian-source.sh: added $list for this download; updating apt's package index" >&2
  apt-get update -qq
  has_sources || {
    echo "debian-source.sh: the entries in $list give no source packages for ${sources[*]}" >&2
    exit 1
  }
fi

# The installed versions' sources, or a clear error where the repositories
# have moved on.
for spec in "${specs[@]}"; do
  source=${spec%%=*}
  version=${spec#*=}
  offered=$(apt-cache showsrc "$source" 2>/dev/null | sed -n 's/^Version: //p' | sort -u)
  if ! grep -qxF "$version" <<<"$offered"; then
    echo "debian-source.sh: the repositories offer the sources of $source only in" \
      "version(s) $(echo $offered), not $version, the installed one: upgrade the binary" \
      "packages built from it (apt-get install --only-upgrade), then run this again" >&2
    exit 1
  fi
done

rm -rf "$folder"
mkdir -p "$folder"
cd "$folder"
apt-get source --download-only "${specs[@]}" >download.log 2>&1 ||
  { cat download.log >&2; echo "debian-source.sh: apt-get source ${specs[*]} failed" >&2; exit 1; }
for dsc in *.dsc; do
  dpkg-source -x "$dsc" >>unpack.log 2>&1 ||
    { cat unpack.log >&2; echo "debian-source.sh: unpacking $dsc failed" >&2; exit 1; }
done
