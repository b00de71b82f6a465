// SPDX-License-Identifier: GPL-3.0-or-later
// Notes when this machine held up an ordinary process: sleeps 1 ms at a
// time and writes a line for every wake-up that came more than 10 ms late,
// until it is ended (SIGTERM or SIGINT).
//
//   stall_probe FILE
//
// A line: the wake-up's time in microseconds (the steady clock of the
// program's timing trace, so the two line up) and how long the sleep took,
// in ms. A sound break at the moment the probe was held up too was the
// machine's (the whole of it stopped, or every core was busy), not the
// sound path's alone.
#include <signal.h>
#include <time.h>

#include <cstdint>
#include <cstdio>

namespace {

volatile sig_atomic_t stopped = 0;

void stop(int) { stopped = 1; }

std::int64_t nowMicroseconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: stall_probe FILE\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = stop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    constexpr std::int64_t kLateMicroseconds = 10000;
    const timespec nap{0, 1000000};
    std::int64_t last = nowMicroseconds();
    while (!stopped) {
        nanosleep(&nap, nullptr);
        const std::int64_t now = nowMicroseconds();
        if (now - last > kLateMicroseconds) {
            std::fprintf(out, "%lld %.1f\n", static_cast<long long>(now), static_cast<double>(now - last) / 1000);
            std::fflush(out);
        }
        last = now;
    }
    std::fclose(out);
    return 0;
}
