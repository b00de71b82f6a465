// SPDX-License-Identifier: GPL-3.0-or-later
// The sizes of the last deliveries of a capture stream: what a server
// mostly hands over at once of late, and the most. A server can turn lumpy for a while (a
// device that came back may have its sound handed over two or three cycles
// at a time, for seconds): a block then comes as late as the longest lump,
// and the lead ahead of it has to cover that. One writer; readers on any
// thread read a consistent set only under the writer's own guard (the
// capture clock's sequence count).
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

namespace kadrelo::audio {

// In what steps a capture stream's sound comes, in frames; 0 while unknown.
struct DeliverySteps {
    // The middle one of the last few (of two, the smaller): what the server
    // mostly hands over, where one backlog (a device that came back may
    // first hand over a whole block, and more than a cycle next) is
    // outvoted from the second on.
    std::uint32_t step = 0;
    // The fifth largest of the last few: lumps that keep coming count, while
    // a few late deliveries (the machine held the server up) do not.
    std::uint32_t lump = 0;
};

class BurstSizes {
public:
    void add(std::uint64_t frames) {
        const std::uint64_t n = count_.load(std::memory_order_relaxed);
        sizes_[n % kKept].store(frames, std::memory_order_relaxed);
        count_.store(n + 1, std::memory_order_relaxed);
    }

    DeliverySteps steps() const {
        const auto n =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(count_.load(std::memory_order_relaxed), kKept));
        if (n < 2) return {};
        std::array<std::uint64_t, kKept> sorted{};
        for (std::uint32_t i = 0; i < n; ++i) sorted[i] = sizes_[i].load(std::memory_order_relaxed);
        std::sort(sorted.begin(), sorted.begin() + n, std::greater<>());
        return {static_cast<std::uint32_t>(sorted[n / 2]),
                n < kRepeated ? 0u : static_cast<std::uint32_t>(sorted[kRepeated - 1])};
    }

private:
    static constexpr std::uint32_t kKept = 16;
    static constexpr std::uint32_t kRepeated = 5;
    std::array<std::atomic<std::uint64_t>, kKept> sizes_{};
    std::atomic<std::uint64_t> count_{0};
};

}  // namespace kadrelo::audio
