#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian 12 packages that building, running and testing Kadrelo
# need, and only those that are missing. Run as root.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev libgl-dev qt6-qpa-plugins
  libpulse-dev pulseaudio pulseaudio-utils
  # Resampling for clocks that drift apart; spectra for the howl guard.
  libspeexdsp-dev libfftw3-dev
  # The second test server; without recommends these stand beside pulseaudio.
  pipewire pipewire-pulse wireplumber dbus-daemon
  libgtest-dev clang-format
  xvfb xauth
  fonts-wqy-microhei fonts-arphic-gbsn00lp
  # The checks of the launcher, the software-centre metadata and the manual page.
  desktop-file-utils appstream groff-base
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
