// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the real main window as a user would: picks a microphone and a
// loudspeaker by name, presses start, lets it amplify for a while, presses
// stop, and reports what it cost.
//
//   amplify_driver [--seconds S] [--warmup S] [--gain-scroll V] [--memory]
//                  [--mic NAME] [--speaker NAME]
//                  [--pointer-phases S --x-server PID] [--latency MODE]
//
// Prints "ready" once it has amplified through the warm-up, then, at the
// end, one "key value" line per figure, all measured from "ready" on:
//   seconds, cpu_seconds, cpu_percent (of one core), underflows (gaps the
//   server played in our stream), underflows_warmup (those before "ready");
// "thread_cpu NAME SECONDS" for each thread (by name: the GUI thread is
// amplify_driver, the pump's kadrelo-sound, the sound server's client
// thread threaded-ml), to show
// where the time goes; "sound_thread_policy fifo|rr|other|none" (whether
// the sound thread runs at real-time priority); "rate_adjusted 0|1"
// (whether the drift control resampled the sound); with --memory also
// rss_kib/hwm_kib (VmRSS, VmHWM) at ready and at the end.
// Sound goes through whatever server PULSE_SERVER names.
//
// With --pointer-phases, it runs on the X server of DISPLAY instead (whose
// process is PID) and measures what a resting pointer costs: S seconds each
// idle and amplifying, with the real pointer moved onto the scope and then
// onto the start button (where it rests after a click), one line each:
//   "pointer STATE PLACE PROGRAM_PERCENT X_SERVER_PERCENT"
// with STATE idle or amplifying and PLACE scope or button, in % of one core.
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QEventLoop>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "app/kadrelo_main.h"
#include "app/scope_box.h"
#include "audio/device/backend.h"
#include "controls/button/cmd.h"

namespace {

struct Options {
    double seconds = 20.0;
    double warmup = 1.0;
    int gainScroll = 0;
    bool memory = false;
    std::string mic = "Test-microphone";
    std::string speaker = "Test-loudspeaker";
    double pointerPhases = 0;
    long xServer = 0;
    bool commands = false;
    kadrelo::app::LatencyMode latency = kadrelo::app::LatencyMode::Standard;
};

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: amplify_driver [--seconds S] [--warmup S] [--gain-scroll V] [--memory] [--mic NAME] "
                 "[--speaker NAME] [--pointer-phases S --x-server PID] [--commands] [--latency low|standard]\n");
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (a == "--seconds") o.seconds = std::atof(value().c_str());
        else if (a == "--warmup") o.warmup = std::atof(value().c_str());
        else if (a == "--gain-scroll") o.gainScroll = std::atoi(value().c_str());
        else if (a == "--memory") o.memory = true;
        else if (a == "--mic") o.mic = value();
        else if (a == "--speaker") o.speaker = value();
        else if (a == "--pointer-phases") o.pointerPhases = std::atof(value().c_str());
        else if (a == "--x-server") o.xServer = std::atol(value().c_str());
        else if (a == "--commands") o.commands = true;
        else if (a == "--latency") {
            const auto mode = kadrelo::app::latencyFromWord(QString::fromStdString(value()));
            if (!mode) usage();
            o.latency = *mode;
        } else usage();
    }
    if (o.seconds <= 0 || o.warmup < 0) usage();
    if (o.pointerPhases < 0 || (o.pointerPhases > 0) != (o.xServer > 0)) usage();
    return o;
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A "VmXXX:" figure of /proc/self/status, in KiB.
long statusKib(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(key);
    while (std::getline(in, line)) {
        if (line.compare(0, n, key) == 0) return std::atol(line.c_str() + n);
    }
    return -1;
}

// A /proc stat line's name (spaces made underscores) and CPU seconds
// (user + system); false when it cannot be read.
bool readStat(const std::string& path, std::string& name, double& seconds) {
    std::ifstream in(path);
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return false;
    name = stat.substr(open + 1, close - open - 1);
    for (char& c : name) {
        if (c == ' ') c = '_';
    }
    // After the name: the state (field 3), ... utime (14) and stime (15).
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i >= 14) ticks += std::atol(field.c_str());
    }
    seconds = static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    return true;
}

// CPU seconds of each thread of this process, by thread name (threads of
// one name added up).
// How the sound thread is scheduled: "fifo" or "rr" with real-time
// priority, "other" without, "none" when there is no such thread.
std::string soundThreadPolicy() {
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream comm(("/proc/self/task/" + id + "/comm").toStdString());
        std::string name;
        if (!std::getline(comm, name) || name != "kadrelo-sound") continue;
        const int policy = sched_getscheduler(static_cast<pid_t>(id.toLong())) & ~SCHED_RESET_ON_FORK;
        return policy == SCHED_FIFO ? "fifo" : policy == SCHED_RR ? "rr" : "other";
    }
    return "none";
}

std::map<std::string, double> threadCpu() {
    std::map<std::string, double> seconds;
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::string name;
        double cpu = 0;
        if (readStat(("/proc/self/task/" + id + "/stat").toStdString(), name, cpu)) seconds[name] += cpu;
    }
    return seconds;
}

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// CPU seconds of another process (user + system), from /proc.
double processCpu(long pid) {
    std::string name;
    double seconds = 0;
    return readStat("/proc/" + std::to_string(pid) + "/stat", name, seconds) ? seconds : 0;
}

void waitMs(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Moves the real pointer to the middle of a widget, lets it settle, then
// prints what the program and the X server spent in the next S seconds.
void restPointer(QWidget* on, const char* state, const char* place, const Options& options) {
    QCursor::setPos(on->mapToGlobal(on->rect().center()));
    waitMs(1000);
    const double cpu0 = cpuSeconds(), x0 = processCpu(options.xServer), t0 = now();
    waitMs(static_cast<int>(options.pointerPhases * 1000));
    const double elapsed = now() - t0;
    std::printf("pointer %s %s %.2f %.2f\n", state, place, 100.0 * (cpuSeconds() - cpu0) / elapsed,
                100.0 * (processCpu(options.xServer) - x0) / elapsed);
    std::fflush(stdout);
}

int pointerPhases(Kadrelo主页& window, const Options& options) {
    for (int i = 0; i < 500 && !window.windowHandle()->isExposed(); ++i) waitMs(10);
    if (!window.windowHandle()->isExposed()) {
        std::fprintf(stderr, "amplify_driver: the window was never shown\n");
        return 1;
    }
    restPointer(window.scope(), "idle", "scope", options);
    restPointer(window.playButton(), "idle", "button", options);
    // Pressed where the pointer rests, which is where it stays.
    window.playButton()->Click();
    if (!window.pumpTimer()->isActive()) {
        std::fprintf(stderr, "amplify_driver: the amplifier did not start\n");
        return 1;
    }
    waitMs(1000);
    restPointer(window.scope(), "amplifying", "scope", options);
    restPointer(window.playButton(), "amplifying", "button", options);
    window.playButton()->Click();
    return 0;
}

}  // namespace

// The wall clock in microseconds, as the sound server stamps its timing.
long long wallMicros() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// Commands, a line each on standard input, answered a line each:
//   restart    presses stop, then start      "restarted WALL_US" (of the start)
//   hold MS    holds the pump up for MS ms    "held WALL_US" (when the hold ended)
//   switch     the other latency mode, as     "switched WALL_US" (when the run goes on)
//              from the menu
//   quit
void followCommands(QApplication& app, Kadrelo主页& window) {
    auto* notifier = new QSocketNotifier(0, QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&app, &window, notifier] {
        std::string line;
        char c;
        while (read(0, &c, 1) == 1 && c != '\n') line += c;
        if (line.empty() && c != '\n') {
            notifier->setEnabled(false);
            app.quit();
            return;
        }
        if (line == "restart") {
            window.playButton()->Click();
            window.playButton()->Click();
            std::printf("restarted %lld\n", wallMicros());
        } else if (line.rfind("hold ", 0) == 0) {
            // The pump's next step is the one held up; its end is waited for
            // here (the sound thread holds it, the window goes on).
            const unsigned before = window.control().pumpHoldsDone();
            const int ms = std::atoi(line.c_str() + 5);
            window.control().holdPump(std::chrono::milliseconds(ms));
            for (int waited = 0; window.control().pumpHoldsDone() == before && waited < ms + 1000; ++waited) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            std::printf("held %lld\n", wallMicros());
        } else if (line == "switch") {
            const bool low = window.control().latency() == kadrelo::app::LatencyMode::Low;
            window.applyLatency(low ? kadrelo::app::LatencyMode::Standard : kadrelo::app::LatencyMode::Low);
            std::printf("switched %lld\n", wallMicros());
        } else if (line == "quit") {
            app.quit();
        } else {
            std::printf("unknown %s\n", line.c_str());
        }
        std::fflush(stdout);
    });
}

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    if (options.pointerPhases > 0) qputenv("QT_QPA_PLATFORM", "xcb");
    else if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    Kadrelo主页 window;
    window.applyLatency(options.latency);
    const int mic = window.captureList()->findText(QString::fromStdString(options.mic));
    const int speaker = window.outputList()->findText(QString::fromStdString(options.speaker));
    if (mic < 0 || speaker < 0) {
        std::fprintf(stderr, "amplify_driver: no %s named \"%s\"\n", mic < 0 ? "microphone" : "loudspeaker",
                     (mic < 0 ? options.mic : options.speaker).c_str());
        return 1;
    }
    window.control().setListIndex(window.captureList(), mic);
    window.control().setListIndex(window.outputList(), speaker);
    window.gainBar()->setValue(options.gainScroll);
    window.show();
    if (options.pointerPhases > 0) return pointerPhases(window, options);

    window.playButton()->Click();
    if (!window.pumpTimer()->isActive()) {
        std::fprintf(stderr, "amplify_driver: the amplifier did not start\n");
        return 1;
    }

    if (options.commands) {
        followCommands(app, window);
        std::printf("ready\n");
        std::fflush(stdout);
        return app.exec();
    }

    double cpu0 = 0, t0 = 0;
    std::uint64_t underflows0 = 0;
    std::map<std::string, double> threads0;
    long rss0 = 0, hwm0 = 0;
    QTimer::singleShot(static_cast<int>(options.warmup * 1000), Qt::PreciseTimer, &window, [&] {
        underflows0 = kadrelo::audio::playbackUnderflows();
        rss0 = statusKib("VmRSS:");
        hwm0 = statusKib("VmHWM:");
        threads0 = threadCpu();
        t0 = now();
        cpu0 = cpuSeconds();
        std::printf("ready\n");
        std::fflush(stdout);
        QTimer::singleShot(static_cast<int>(options.seconds * 1000), Qt::PreciseTimer, &window, [&] {
            const double cpu = cpuSeconds() - cpu0;
            const double elapsed = now() - t0;
            const std::uint64_t underflows = kadrelo::audio::playbackUnderflows();
            const long rss1 = statusKib("VmRSS:");
            const long hwm1 = statusKib("VmHWM:");
            // The sound thread ends with the run: looked at before the stop.
            const auto threads1 = threadCpu();
            const std::string policy = soundThreadPolicy();
            window.playButton()->Click();
            std::printf("seconds %.2f\n", elapsed);
            std::printf("cpu_seconds %.3f\n", cpu);
            std::printf("cpu_percent %.2f\n", 100.0 * cpu / elapsed);
            std::printf("underflows %llu\n", static_cast<unsigned long long>(underflows - underflows0));
            std::printf("underflows_warmup %llu\n", static_cast<unsigned long long>(underflows0));
            for (const auto& [name, seconds] : threads1) {
                std::printf("thread_cpu %s %.2f\n", name.c_str(), seconds - threads0[name]);
            }
            std::printf("sound_thread_policy %s\n", policy.c_str());
            std::printf("rate_adjusted %d\n", window.control().rateAdjusted() ? 1 : 0);
            if (options.memory) {
                std::printf("rss_kib_start %ld\nhwm_kib_start %ld\nrss_kib_end %ld\nhwm_kib_end %ld\n", rss0, hwm0,
                            rss1, hwm1);
            }
            std::fflush(stdout);
            app.quit();
        });
    });
    return app.exec();
}
