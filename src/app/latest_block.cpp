// SPDX-License-Identifier: GPL-3.0-or-later
#include "latest_block.h"

namespace kadrelo::app {

void LatestBlock::reset(std::size_t samples) {
    for (auto& buffer : buffers_) buffer.assign(samples, 0);
    back_ = 0;
    front_ = 1;
    middle_.store(2, std::memory_order_relaxed);
}

void LatestBlock::publish() {
    // Release: the block's samples are seen by whoever takes it (acquire).
    back_ = middle_.exchange(back_ | kFresh, std::memory_order_acq_rel) & kIndex;
}

bool LatestBlock::take() {
    if ((middle_.load(std::memory_order_relaxed) & kFresh) == 0) return false;
    front_ = middle_.exchange(front_, std::memory_order_acq_rel) & kIndex;
    return true;
}

}  // namespace kadrelo::app
