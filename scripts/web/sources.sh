#!/usr/bin/env bash
# Fetches the source of Debian packages into a folder, without touching the machine's apt settings:
# a private sources list (the deb-src twins of the machine's own "deb" entries for this suite), a
# private list cache, `apt-get source --download-only`, then dpkg-source to unpack.
#
#   scripts/web/sources.sh STATE_DIR versions PKG...   prints "PKG VERSION" per package
#   scripts/web/sources.sh STATE_DIR fetch DEST PKG... unpacks each PKG under DEST/PKG
set -euo pipefail

state=$1; shift
mode=$1; shift
mkdir -p "$state/lists/partial" "$state/archives/partial"

suite=$(. /etc/os-release && echo "$VERSION_CODENAME")

# The machine's package sources, as deb-src lines for the main suite (one-line and deb822 forms).
write_sources_list() {
  local out=$1
  : >"$out"
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v suite="$suite" '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i !~ /^\[/) break;
      if ($(i + 1) == suite) print "deb-src " $i " " suite " main" }' "$f" >>"$out"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v suite="$suite" 'BEGIN { RS = ""; FS = "\n" }
      { types = ""; uris = ""; suites = ""
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^Types:/) types = $i; if ($i ~ /^URIs:/) uris = $i; if ($i ~ /^Suites:/) suites = $i }
        if (types ~ /deb/ && (" " suites " ") ~ (" " suite " ")) {
          n = split(uris, u, " "); for (j = 2; j <= n; j++) print "deb-src " u[j] " " suite " main" } }' "$f" >>"$out"
  done
  sort -u -o "$out" "$out"
  if [ ! -s "$out" ]; then
    echo "sources: no apt source for suite $suite found under /etc/apt" >&2
    exit 1
  fi
}

apt_opts() {
  local opts="-o Dir::Etc::SourceList=$state/sources.list -o Dir::Etc::SourceParts=/dev/null -o Dir::State::Lists=$state/lists -o Dir::Cache::Archives=$state/archives -o Debug::NoLocking=1"
  # As root, apt would hand the download to its _apt user, who cannot write to a private folder.
  if [ "$(id -u)" -eq 0 ]; then opts="$opts -o APT::Sandbox::User=root"; fi
  echo "$opts"
}

# The private lists are refreshed at most once a day.
refresh_lists() {
  write_sources_list "$state/sources.list"
  local stamp="$state/lists/.updated"
  if [ -z "$(find "$stamp" -mmin -1440 2>/dev/null)" ]; then
    # shellcheck disable=SC2046
    apt-get $(apt_opts) -q update >"$state/update.log" 2>&1 || { cat "$state/update.log" >&2; exit 1; }
    touch "$stamp"
  fi
}

source_version() {
  # shellcheck disable=SC2046
  apt-cache $(apt_opts) showsrc "$1" 2>/dev/null | awk -v p="$1" '$1 == "Package:" { ours = ($2 == p) }
    ours && $1 == "Version:" { print $2 }' | sort -V | tail -1
}

refresh_lists
case "$mode" in
  versions)
    for p in "$@"; do
      v=$(source_version "$p")
      [ -n "$v" ] || { echo "sources: no source package $p in $suite" >&2; exit 1; }
      echo "$p $v"
    done
    ;;
  fetch)
    dest=$1; shift
    mkdir -p "$dest"
    for p in "$@"; do
      [ -d "$dest/$p" ] && continue
      v=$(source_version "$p")
      dl="$state/download/$p"
      mkdir -p "$dl"
      # shellcheck disable=SC2046
      (cd "$dl" && apt-get $(apt_opts) -q source --download-only "$p=$v" >/dev/null)
      dsc=$(ls "$dl"/*.dsc | head -1)
      rm -rf "$dest/$p.tmp"
      dpkg-source --no-check -x "$dsc" "$dest/$p.tmp" >/dev/null
      mv "$dest/$p.tmp" "$dest/$p"
    done
    ;;
  *)
    echo "sources: unknown mode $mode" >&2
    exit 2
    ;;
esac
