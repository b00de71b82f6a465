// SPDX-License-Identifier: GPL-3.0-or-later
#include "timing_trace.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kadrelo::audio::trace {
namespace {

// Keeps timing notes in memory and writes them out as text at the end of the program. The one
// Table is built by the first call to enabled or note, and its constructor decides from the
// environment whether the trace is on. From then on note passes events to add, which claims a slot
// through an atomic counter and fills it in; the destructor turns the filled slots into lines.
struct Entry {
    std::int64_t usec;
    std::int64_t a;
    std::int64_t b;
    Event event;
    std::uint32_t thread;
};

// Room for 262,144 notes, allocated in one go when the trace is on; later notes are dropped, so
// the file keeps the earliest ones.
constexpr std::size_t kEntries = 1 << 18;

const char* name(Event e) {
    switch (e) {
        case Event::CaptureFragment: return "capture_fragment";
        case Event::CaptureDone: return "capture_done";
        case Event::PumpBlock: return "pump_block";
        case Event::OutputFill: return "output_fill";
        case Event::OutputWrite: return "output_write";
        case Event::OutputBack: return "output_back";
        case Event::OutputTiming: return "output_timing";
        case Event::OutputUnderflow: return "output_underflow";
        case Event::Lead: return "lead";
        case Event::Lump: return "lump";
        case Event::ReadStep: return "read_step";
        case Event::Placement: return "placement";
        case Event::Drift: return "drift";
    }
    return "?";
}

// Written out when the program ends.
class Table {
public:
    Table() {
        const char* path = std::getenv("KADRELO_TIMING_TRACE");
        if (path != nullptr && *path != '\0') {
            path_ = path;
            entries_ = new Entry[kEntries];
            on_ = true;
        }
    }
    ~Table() {
        if (!on_) return;
        if (FILE* f = std::fopen(path_.c_str(), "w")) {
            // The counter runs on past the end of the table, so it is capped here: after 300,000
            // notes it yields 262,144 lines.
            const std::size_t n = std::min<std::size_t>(next_.load(), kEntries);
            for (std::size_t i = 0; i < n; ++i) {
                const Entry& e = entries_[i];
                std::fprintf(f, "%lld %u %s %lld %lld\n", static_cast<long long>(e.usec), e.thread, name(e.event),
                             static_cast<long long>(e.a), static_cast<long long>(e.b));
            }
            std::fclose(f);
        }
        delete[] entries_;
    }
    bool on() const { return on_; }
    void add(Event event, std::int64_t a, std::int64_t b) {
        // Each call gets an index of its own, so threads never write to the same slot and need no
        // lock.
        const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
        if (i >= kEntries) return;
        // Set once per thread, at its first note that finds a free slot.
        static thread_local const std::uint32_t thread = threads_.fetch_add(1, std::memory_order_relaxed);
        // The clock is read after the slot is claimed, so lines from different threads may be
        // slightly out of time order.
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        entries_[i] = {std::chrono::duration_cast<std::chrono::microseconds>(now).count(), a, b, event, thread};
    }

private:
    bool on_ = false;
    std::string path_;
    Entry* entries_ = nullptr;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::uint32_t> threads_{0};
};

Table& table() {
    static Table t;
    return t;
}

}  // namespace

bool enabled() { return table().on(); }

void note(Event event, std::int64_t a, std::int64_t b) {
    Table& t = table();
    if (t.on()) t.add(event, a, b);
}

}  // namespace kadrelo::audio::trace
