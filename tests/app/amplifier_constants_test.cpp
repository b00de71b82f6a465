// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/amplifier_constants.h"

#include "app/sound_profile.h"

#include <gtest/gtest.h>

namespace {

using kadrelo::app::leadForSteps;

// The lead covers how early the server may read the output, how late it
// may hand a block over, and 10 ms (440 frames) more; 40 ms until both are
// known.
TEST(Lead, CoversTheReadStepTheCaptureStepAndAMargin) {
    struct Case {
        const char* what;
        std::int32_t delivery, lump, read, lead;
    };
    for (const Case& c : {
             Case{"a PulseAudio null sink: 20 ms reads, 10 ms fragments", 440, 440, 880, 1760},
             Case{"a PipeWire graph of 512-frame cycles", 440, 440, 512, 1392},
             Case{"a graph of 256-frame cycles: the fragments are the longer step", 440, 440, 256, 1320},
             Case{"a graph of 1024-frame cycles, longer than the latency told", 1024, 1024, 880, 2488},
             Case{"a lumpy capture", 440, 1320, 512, 2272},
             Case{"the read step not known yet", 440, 440, 0, 1760},
             Case{"the read step not known, long cycles", 1024, 1024, 0, 2488},
             Case{"the capture step not known yet", 0, 0, 512, 1760},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(leadForSteps(c.delivery, c.lump, c.read), c.lead);
    }
}

// In the low-latency mode the margin is wider on a graph (a server whose
// reads show a cycle); the standard mode keeps its lead.
TEST(Lead, TheLowLatencyMarginIsWiderOnAGraph) {
    using kadrelo::app::kLowLatencyProfile;
    using kadrelo::app::kStandardProfile;
    struct Case {
        const char* what;
        const kadrelo::app::SoundProfile& profile;
        std::int32_t delivery, lump, read, cycle, lead;
    };
    for (const Case& c : {
             Case{"235-frame fragments, a 128-frame cycle", kLowLatencyProfile, 235, 235, 128, 128, 235 + 235 + 154},
             Case{"the cycle not known yet", kLowLatencyProfile, 235, 235, 128, 0, 235 + 235 + 88},
             Case{"a PulseAudio sink", kLowLatencyProfile, 88, 88, 440, 0, 440 + 88 + 88},
             Case{"a cycle longer than the latency told", kLowLatencyProfile, 1024, 1024, 440, 1024, 2 * 1024 + 154},
             Case{"the capture step not known yet", kLowLatencyProfile, 0, 0, 128, 128, 440},
             Case{"the standard mode on a graph", kStandardProfile, 440, 440, 256, 256, 1320},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.profile.leadFor(c.delivery, c.lump, c.read, c.cycle), c.lead);
    }
}

}  // namespace
