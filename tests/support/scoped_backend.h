// SPDX-License-Identifier: GPL-3.0-or-later
// The sound backend is process-wide: a test that installs one must put the
// real one back however it ends (a failed ASSERT included), or the next test
// in the same program runs on a stale double. Hold a ScopedBackend for as long
// as the backend is wanted: as a member of a fixture, declared before the
// windows and devices that use it so that they close first, or as a local.
#pragma once

#include <memory>
#include <utility>

#include "audio/device/backend.h"

namespace kadrelo::test {

class ScopedBackend {
public:
    // nullptr installs the real backend (PulseAudio), made afresh, so that it
    // reads the server address from the environment as it is now.
    explicit ScopedBackend(std::shared_ptr<audio::Backend> backend) { audio::setBackend(std::move(backend)); }
    ~ScopedBackend() { audio::setBackend(nullptr); }

    ScopedBackend(const ScopedBackend&) = delete;
    ScopedBackend& operator=(const ScopedBackend&) = delete;
};

}  // namespace kadrelo::test
