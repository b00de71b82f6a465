#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from the checkout: installs what the build needs
# when something is missing (that part as root), builds kadrelo_<version>_<arch>.deb
# without the tests, checks it with lintian where lintian is installed, and
# leaves it in build-deb/. Install it with: apt install ./build-deb/kadrelo_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v dpkg-checkbuilddeps >/dev/null || ! dpkg-checkbuilddeps 2>/dev/null; then
  if ((EUID != 0)); then
    echo "build dependencies are missing: run this as root to install them" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends dpkg-dev
  apt-get build-dep -y -qq --no-install-recommends ./
fi

# -J: as many build jobs as processors unless JOBS says otherwise; -tc: clean
# up after the build, which leaves nothing to build on the next time anyway.
dpkg-buildpackage -us -uc -b -tc -J"${JOBS:-auto}"

# dpkg-buildpackage writes beside the checkout; the .changes file lists what
# this build made there, and only that is moved.
version=$(dpkg-parsechangelog -S Version)
version=${version#*:}
changes=../kadrelo_${version}_$(dpkg --print-architecture).changes
mkdir -p build-deb
mapfile -t made < <(awk '/^Files:/ { files = 1; next } /^[^ ]/ { files = 0 } files { print $NF }' "$changes")
for f in "${made[@]}"; do
  mv -f "../$f" build-deb/
done
mv -f "$changes" build-deb/

if command -v lintian >/dev/null; then
  lintian --fail-on error "build-deb/${changes#../}"
fi
ls -l build-deb/*.deb
