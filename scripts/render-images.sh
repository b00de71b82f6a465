#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the window's background picture and icon from their SVG sources.
# The PNGs are committed, so building never needs this (it needs librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../src/app/resources"
rsvg-convert background.svg -o background.png
rsvg-convert icon.svg -o icon.png
