// SPDX-License-Identifier: GPL-3.0-or-later
// Stops this machine now and then, as a virtual machine's host does: every
// core spins at the highest real-time priority for STOP_MS at once, at
// random moments EVERY_MS apart on average, until it is ended (SIGTERM or
// SIGINT). Nothing else runs meanwhile, the sound servers included, while
// the clocks go on. It needs the right to real-time priority (root).
//
//   machine_stop STOP_MS EVERY_MS [FILE]
//
// FILE gets a line for each stop: its start in microseconds (the steady
// clock of the program's timing trace) and its length in ms. With it, a
// sound break found in a trace lines up with the stop that caused it.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> stopped{false};

void stop(int) { stopped = true; }

std::int64_t nowNanoseconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// One core's part: every core draws the same moments from the same seed, so
// that they stop together.
void spin(int core, std::int64_t stopNs, std::int64_t everyNs, std::int64_t firstNs, std::FILE* log) {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    CPU_SET(core, &cores);
    pthread_setaffinity_np(pthread_self(), sizeof cores, &cores);
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0) {
        if (core == 0) std::fprintf(stderr, "machine_stop: no real-time priority; nothing is stopped\n");
        return;
    }
    std::mt19937_64 moments(12345);
    std::uniform_int_distribution<std::int64_t> gap(everyNs / 2, everyNs * 3 / 2);
    for (std::int64_t at = firstNs; !stopped; at += gap(moments)) {
        // Sleeps in slices, to see soon whether it was ended.
        for (std::int64_t now = nowNanoseconds(); !stopped && now < at; now = nowNanoseconds()) {
            const std::int64_t until = std::min(at, now + 50000000);
            const timespec due{static_cast<time_t>(until / 1000000000), static_cast<long>(until % 1000000000)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
        }
        if (stopped) break;
        while (nowNanoseconds() < at + stopNs) {}
        if (log != nullptr) {
            std::fprintf(log, "%lld %.1f\n", static_cast<long long>(at / 1000), static_cast<double>(stopNs) / 1e6);
            std::fflush(log);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const double stopMs = argc >= 3 ? std::atof(argv[1]) : 0;
    const double everyMs = argc >= 3 ? std::atof(argv[2]) : 0;
    if (argc < 3 || argc > 4 || !(stopMs > 0) || !(everyMs > stopMs * 2)) {
        std::fprintf(stderr, "usage: machine_stop STOP_MS EVERY_MS [FILE]   (EVERY_MS above twice STOP_MS)\n");
        return 2;
    }
    std::unique_ptr<std::FILE, FileCloser> log;
    if (argc == 4) {
        log.reset(std::fopen(argv[3], "w"));
        if (!log) {
            std::perror(argv[3]);
            return 1;
        }
    }
    struct sigaction action {};
    action.sa_handler = stop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    const auto stopNs = static_cast<std::int64_t>(stopMs * 1e6);
    const auto everyNs = static_cast<std::int64_t>(everyMs * 1e6);
    const std::int64_t first = nowNanoseconds() + everyNs;
    std::vector<std::jthread> cores;
    const unsigned count = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned core = 0; core < count; ++core) {
        cores.emplace_back(spin, static_cast<int>(core), stopNs, everyNs, first, core == 0 ? log.get() : nullptr);
    }
    return 0;  // the threads are joined as they go
}
