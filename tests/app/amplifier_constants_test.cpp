// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/amplifier_constants.h"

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

}  // namespace
