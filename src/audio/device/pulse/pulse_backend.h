// SPDX-License-Identifier: GPL-3.0-or-later
// The real sound backend: the PulseAudio server (or a PipeWire server that
// speaks its protocol).
#pragma once

#include <memory>

#include "../backend.h"

namespace kadrelo::audio {

std::shared_ptr<Backend> makePulseBackend();

}  // namespace kadrelo::audio
