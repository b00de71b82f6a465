// SPDX-License-Identifier: GPL-3.0-or-later
// The program's sound format (44000 frames a second, 16-bit stereo) as a
// device-layer record, for tests that open devices directly.
#pragma once

#include "audio/device/wave_records.h"

namespace kadrelo::test {

inline WAVEFORMATEX amplifierFormat() {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = 44000;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = 176000;
    return f;
}

}  // namespace kadrelo::test
