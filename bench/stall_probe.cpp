// SPDX-License-Identifier: GPL-3.0-or-later
// Notes when this machine held up a process: sleeps 1 ms at a time and
// writes a line for every wake-up that came more than LATE_MS (default 10)
// late, until it is ended (SIGTERM or SIGINT). Run it at real-time priority
// (chrt) to see only the machine itself stopping, short stops of a burst
// included.
//
//   stall_probe FILE [LATE_MS]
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
#include <cstdlib>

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
    const double lateMs = argc == 3 ? std::atof(argv[2]) : 10.0;
    if (argc < 2 || argc > 3 || !(lateMs > 0)) {
        std::fprintf(stderr, "usage: stall_probe FILE [LATE_MS]\n");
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
    const auto lateMicroseconds = static_cast<std::int64_t>(lateMs * 1000);
    const timespec nap{0, 1000000};
    std::int64_t last = nowMicroseconds();
    while (!stopped) {
        nanosleep(&nap, nullptr);
        const std::int64_t now = nowMicroseconds();
        if (now - last > lateMicroseconds) {
            std::fprintf(out, "%lld %.1f\n", static_cast<long long>(now), static_cast<double>(now - last) / 1000);
            std::fflush(out);
        }
        last = now;
    }
    std::fclose(out);
    return 0;
}
