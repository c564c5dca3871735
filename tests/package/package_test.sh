#!/usr/bin/env bash
# Builds the .deb from a configured build tree, unpacks it and checks what an installation gets:
# the files, a program that runs from its installed place with the shipped settings, maintainer
# scripts that add the system user, and systemd units that systemd-analyze accepts.
#   package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }
need() { command -v "$1" >/dev/null || fail "$1 is not installed: it comes with Debian's $2 package (scripts/install-deps.sh)"; }
need cpack cmake
need dpkg-deb dpkg
need systemd-analyze systemd

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# gzip: the test tree's program is large, and xz would take most of the test's time.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack could not build the package"; }
deb=$(ls "$work"/out/skiprock_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "cpack made no skiprock_*.deb"
echo "package: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"

info=$(dpkg-deb --info "$deb")
grep -q '^ Package: skiprock$' <<<"$info" || fail "not named skiprock: $info"
grep -q '^ Depends:.*adduser' <<<"$info" || fail "does not depend on adduser (the user the units run as): $info"
grep -q '^ Depends:.*libc6' <<<"$info" || fail "names no shared libraries it needs: $info"

root="$work/root"
dpkg-deb -R "$deb" "$root"
for path in usr/bin/skiprock usr/share/skiprock/maps/default.map usr/share/skiprock/ui/Skiprock.json \
            etc/skiprock/skiprock.toml lib/systemd/system/skiprock-server@.service \
            lib/systemd/system/skiprock-registry.service usr/share/doc/skiprock/DEPLOY.md; do
  [ -e "$root/$path" ] || fail "the package lacks /$path"
done
[ -x "$root/usr/bin/skiprock" ] || fail "/usr/bin/skiprock is not executable"
ls "$root"/usr/share/skiprock/textures/*.png >/dev/null 2>&1 || ls "$root"/usr/share/skiprock/textures/*/*.png >/dev/null 2>&1 ||
  fail "the package has no pictures under /usr/share/skiprock/textures"
grep -qx '/etc/skiprock/skiprock.toml' "$root/DEBIAN/conffiles" || fail "the settings are not a conffile"
grep -q 'adduser --system' "$root/DEBIAN/postinst" || fail "postinst adds no system user"
sh -n "$root/DEBIAN/postinst" && sh -n "$root/DEBIAN/prerm" && sh -n "$root/DEBIAN/postrm" || fail "a maintainer script does not parse"

# The unpacked program: its help, and a registry on the shipped settings.
help=$("$root/usr/bin/skiprock" --help) || fail "skiprock --help failed"
for role in server registry bot; do grep -q "$role" <<<"$help" || fail "--help names no '$role' role"; done
"$root/usr/bin/skiprock" server --help | grep -q -- '--metrics-port' || fail "server --help names no --metrics-port"
"$root/usr/bin/skiprock" --config "$root/etc/skiprock/skiprock.toml" registry --port 0 >"$work/registry.out" 2>"$work/registry.err" &
pid=$!
for _ in $(seq 100); do grep -q '^READY registry' "$work/registry.out" && break; sleep 0.1; done
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
grep -q '^READY registry' "$work/registry.out" || { cat "$work/registry.err"; fail "the registry does not start on the shipped settings"; }

# The units, against the package's tree plus this machine's own targets and slices.
system="$root/lib/systemd/system"
for unit in /lib/systemd/system/*.target /lib/systemd/system/*.slice /lib/systemd/system/*.socket; do
  [ -e "$system/$(basename "$unit")" ] || cp "$unit" "$system/"
done
cp "$system/skiprock-server@.service" "$system/skiprock-server@7777.service"
for unit in skiprock-registry.service skiprock-server@7777.service; do
  for key in 'User=skiprock' 'NoNewPrivileges=yes' 'ProtectSystem=strict' 'PrivateTmp=yes' 'Restart=on-failure'; do
    grep -qx "$key" "$system/$unit" || fail "$unit lacks $key"
  done
  # Any word from verify is a problem (an unknown key is only a warning to it).
  said=$(systemd-analyze verify --root="$root" "$unit" 2>&1) || fail "systemd-analyze verify $unit: $said"
  [ -z "$said" ] || fail "systemd-analyze verify $unit: $said"
  exposure=$(systemd-analyze security --offline=yes --root="$root" "$unit" 2>&1 | tail -1)
  echo "$unit: $exposure"
done
echo "package test: every check passed"
