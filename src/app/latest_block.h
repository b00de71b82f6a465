// SPDX-License-Identifier: GPL-3.0-or-later
// The newest captured block, handed from the sound thread to the window: the
// sound thread never waits, and the window takes the newest whole block
// whenever it looks, skipping those it missed. Three buffers: the writer's,
// the reader's, and the newest finished one between them.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kadrelo::app {

class LatestBlock {
public:
    LatestBlock() { reset(0); }

    // With neither side at work: every buffer `samples` of silence.
    void reset(std::size_t samples);

    // Writer: the buffer to fill, then published as the newest block.
    std::int16_t* back() { return buffers_[back_].data(); }
    void publish();

    // Reader: takes the newest block published since the last take, if any.
    bool take();
    const std::vector<std::int16_t>& front() const { return buffers_[front_]; }

private:
    static constexpr unsigned kIndex = 3;
    static constexpr unsigned kFresh = 4;  // the middle buffer holds a block not taken yet

    std::array<std::vector<std::int16_t>, 3> buffers_;
    unsigned back_ = 0;
    unsigned front_ = 1;
    std::atomic<unsigned> middle_{2};
};

}  // namespace kadrelo::app
