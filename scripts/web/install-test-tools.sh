#!/usr/bin/env bash
# Installs what the phone test drives Chromium with (puppeteer-core, pinned by
# tests/web/package-lock.json) into DIR/node_modules, from npm; nothing when it is there already.
# The browser itself is Debian's chromium: no browser is downloaded.
#
#   scripts/web/install-test-tools.sh DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=${1:?usage: install-test-tools.sh DIR}
mkdir -p "$dir"
if [ -d "$dir/node_modules/puppeteer-core" ] && cmp -s "$root/tests/web/package-lock.json" "$dir/package-lock.json"; then
  exit 0
fi
cp "$root/tests/web/package.json" "$root/tests/web/package-lock.json" "$dir/"
# puppeteer-core never downloads a browser; the variables say so for any package that might.
(cd "$dir" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --ignore-scripts >/dev/null)
echo "test tools: puppeteer-core in $dir/node_modules"
