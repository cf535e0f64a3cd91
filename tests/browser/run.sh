#!/bin/sh
# Runs the browser test. Outside CI it is skipped (exit 77) when Node.js,
# Chromium or the npm packages are missing; in CI their absence fails.
here=$(dirname "$0")
browser=${QRX_CHROMIUM:-/usr/bin/chromium}
missing=""
command -v node >/dev/null 2>&1 || missing="$missing node"
[ -x "$browser" ] || missing="$missing $browser"
[ -f "$here/node_modules/playwright-core/package.json" ] || missing="$missing $here/node_modules/playwright-core"
if [ -n "$missing" ]; then
  if [ -n "${CI:-}" ]; then
    echo "browser test: missing:$missing (scripts/install-deps.sh installs them)" >&2
    exit 1
  fi
  echo "browser test skipped: missing:$missing (scripts/install-deps.sh installs them)"
  exit 77
fi
exec node "$here/serve_test.mjs"
