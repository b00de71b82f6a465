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

class BurstSizes {
public:
    void add(std::uint64_t frames) {
        const std::uint64_t n = count_.load(std::memory_order_relaxed);
        sizes_[n % kKept].store(frames, std::memory_order_relaxed);
        count_.store(n + 1, std::memory_order_relaxed);
    }

    // The middle one of the last few (of two, the smaller): what the server
    // mostly hands over, where one backlog (a device that came back may
    // first hand over a whole block, and more than a cycle next) is
    // outvoted from the second on. 0 until two came.
    std::uint64_t typical() const { return ranked(count() / 2, 2); }

    // The fifth largest of the last few: lumps that keep coming count, while
    // a few late deliveries (the machine held the server up) do not. 0 until
    // that many came.
    std::uint64_t lump() const { return ranked(kRepeated - 1, kRepeated); }

private:
    std::uint32_t count() const {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(count_.load(std::memory_order_relaxed), kKept));
    }
    // The size in place `rank` (0: the largest) of those kept; 0 while fewer
    // than `fewest` are.
    std::uint64_t ranked(std::uint32_t rank, std::uint32_t fewest) const {
        const std::uint32_t n = count();
        if (n < fewest) return 0;
        std::array<std::uint64_t, kKept> sorted{};
        for (std::uint32_t i = 0; i < n; ++i) sorted[i] = sizes_[i].load(std::memory_order_relaxed);
        std::nth_element(sorted.begin(), sorted.begin() + rank, sorted.begin() + n, std::greater<>());
        return sorted[rank];
    }

    static constexpr std::uint32_t kKept = 16;
    static constexpr std::uint32_t kRepeated = 5;
    std::array<std::atomic<std::uint64_t>, kKept> sizes_{};
    std::atomic<std::uint64_t> count_{0};
};

}  // namespace kadrelo::audio
