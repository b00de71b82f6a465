// SPDX-License-Identifier: GPL-3.0-or-later
// Times how fast the amplifier's sound comes back after the sound server, the
// microphone or the loudspeaker went away and returned. Runs the real main
// window on the test microphone and loudspeaker while a tone is played into
// the microphone, and for each try takes the server or device away, waits,
// brings it back and times, from the moment the return completed:
//   - sound: when the recorder of kadrelo_speaker.monitor (recovery_stream
//     record), started right then, handed over the start of sound above
//     -40 dBFS that lasts 50 ms or more;
//   - amplifying: when runState() was Amplifying again (polled every 1 ms;
//     negative when the program resumed before the return had completed,
//     as it may while the server's start script is still setting up).
//
//   recovery_driver --server-script PATH --server-dir DIR --stream PATH
//                   [--tries N] [--away S] [--timeout S] [--situations LIST]
//
// LIST is a comma-separated choice of server, mic, speaker (all three by
// default). The server is restarted with "PATH kill DIR" and "PATH start
// DIR"; a device is unplugged with pactl unload-module of the module that
// made it and plugged in again by loading that module with the arguments it
// had. Sound goes through whatever server PULSE_SERVER names.
//
// The sequence runs on a thread of its own so that the window's event loop
// (its pump and its device watch) is never held up by the commands it runs.
#include <QApplication>
#include <QComboBox>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/kadrelo_main.h"
#include "controls/button/cmd.h"

extern char** environ;

namespace {

using kadrelo::app::RunState;

constexpr int kRate = 44000;
constexpr int kSoundThreshold = 328;  // -40 dBFS; the tone is at -6 dBFS
// Sound counts as back once it has gone on for 50 ms, looked at in 5 ms
// windows: on PipeWire a recorder that joins a monitor may first be handed
// a few milliseconds of what the sink played earlier, then silence.
constexpr std::int64_t kWindowFrames = kRate / 200;
constexpr int kSteadyWindows = 10;
const char* const kMicName = "Test-microphone";
const char* const kSpeakerName = "Test-loudspeaker";

struct Options {
    std::string serverScript;
    std::string serverDir;
    std::string stream;
    int tries = 5;
    double away = 1.0;
    double timeout = 10.0;
    std::vector<std::string> situations{"server", "mic", "speaker"};
};

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: recovery_driver --server-script PATH --server-dir DIR --stream PATH [--tries N] [--away S] "
                 "[--timeout S] [--situations server,mic,speaker]\n");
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
        if (a == "--server-script") o.serverScript = value();
        else if (a == "--server-dir") o.serverDir = value();
        else if (a == "--stream") o.stream = value();
        else if (a == "--tries") o.tries = std::atoi(value().c_str());
        else if (a == "--away") o.away = std::atof(value().c_str());
        else if (a == "--timeout") o.timeout = std::atof(value().c_str());
        else if (a == "--situations") {
            o.situations.clear();
            std::istringstream list(value());
            for (std::string s; std::getline(list, s, ',');) {
                if (s != "server" && s != "mic" && s != "speaker") usage();
                o.situations.push_back(s);
            }
        } else usage();
    }
    if (o.serverScript.empty() || o.serverDir.empty() || o.stream.empty() || o.tries < 1 || o.away < 0 ||
        o.timeout <= 0 || o.situations.empty()) {
        usage();
    }
    return o;
}

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void sleepFor(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// --- child processes --------------------------------------------------------

// A child in a process group of its own, so that ending it ends all it started.
struct Child {
    pid_t pid = -1;
    int out = -1;  // its stdout, when we read it
};

// Starts args with stdin from `in` (else /dev/null), stdout into `out` (else
// ours) and, when quiet, stderr into /dev/null. The descriptors given are
// the caller's to close.
pid_t spawnWith(const std::vector<std::string>& args, int in, int out, bool quiet) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    if (in >= 0) posix_spawn_file_actions_adddup2(&files, in, 0);
    else posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    if (out >= 0) posix_spawn_file_actions_adddup2(&files, out, 1);
    if (quiet) posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Qt's and libpulse's threads may block or ignore signals; the child
    // should die of a broken pipe or our SIGTERM as any program does.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], &files, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    if (error != 0) {
        std::fprintf(stderr, "recovery_driver: cannot start %s: %s\n", argv[0], std::strerror(error));
        return -1;
    }
    return pid;
}

// Starts args with its stdout on a pipe we read.
Child spawnReading(const std::vector<std::string>& args, bool quiet) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return {};
    Child c;
    c.pid = spawnWith(args, -1, p[1], quiet);
    close(p[1]);
    if (c.pid < 0) {
        close(p[0]);
        return {};
    }
    c.out = p[0];
    return c;
}

// Ends a child and all it started, and collects it.
void finish(Child& c) {
    if (c.out >= 0) close(c.out);
    c.out = -1;
    if (c.pid > 0) {
        kill(-c.pid, SIGTERM);
        waitpid(c.pid, nullptr, 0);
    }
    c.pid = -1;
}

// True once the child has exited (and it is collected).
bool exited(Child& c) {
    if (c.pid <= 0) return true;
    if (waitpid(c.pid, nullptr, WNOHANG) == c.pid) {
        c.pid = -1;
        return true;
    }
    return false;
}

// Runs a command to its end; its output and whether it succeeded.
std::pair<std::string, bool> runCommand(const std::vector<std::string>& args, bool quiet = true) {
    Child c = spawnReading(args, quiet);
    if (c.pid < 0) return {"", false};
    std::string output;
    char chunk[4096];
    for (ssize_t n; (n = read(c.out, chunk, sizeof chunk)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        output.append(chunk, static_cast<std::size_t>(n));
    }
    close(c.out);
    int status = 0;
    while (waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {}
    return {output, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

// --- the window's run state, seen from the bench thread -------------------

struct Observed {
    std::atomic<int> state{static_cast<int>(RunState::Idle)};
    std::atomic<double> amplifyingAt{0};  // when it last became Amplifying
    std::atomic<double> waitingAt{0};     // when it last became Waiting
    // The longest the window's event loop went without looking, since the
    // bench thread last reset it to 0.
    std::atomic<double> longestStall{0};
};

const char* stateName(RunState s) {
    switch (s) {
        case RunState::Idle: return "Idle";
        case RunState::Amplifying: return "Amplifying";
        case RunState::Waiting: return "Waiting";
    }
    return "?";
}

// --- the benchmark ----------------------------------------------------------

// The loudspeaker's monitor as the recorder hands it over. Restarted when it ends
// before the first sound: a monitor that is just being set up may not take
// a recorder yet.
struct Recorder {
    Child child;
    double firstDataAt = -1;        // first bytes read
    double soundAt = -1;            // the start of the steady sound read
    double lastSoundAt = -1;        // latest window with sound read
    std::int64_t silentFrames = 0;  // recorded before the steady sound
    double burstAt = -1;            // the first shorter stretch of sound, if any came first
    int burstWindows = 0;
    int restarts = 0;
    double restartAt = -1;
    std::int64_t samples = 0;
    unsigned char carry = 0;
    bool hasCarry = false;
    // The window being read, and the stretch of windows with sound so far.
    int windowPeak = 0;
    double windowAt = -1;  // when its first frame was read
    int soundWindows = 0;
    double stretchAt = -1;
    std::int64_t stretchFrame = 0;
};

struct TryResult {
    bool recovered = false;
    double soundMs = NAN;
    double amplifyingMs = NAN;
    double noticedMs = NAN;  // from the start of the take-away to Waiting
    double firstDataMs = NAN;
    double silenceMs = NAN;
    double returnMs = NAN;   // how long the return itself took
    double burstAtMs = NAN;  // a shorter stretch of sound before the steady one
    int burstMs = 0;
    double stallMs = NAN;  // the window's event loop, take-away to recovery
    int recorderRestarts = 0;
};

class Bench {
public:
    Bench(const Options& o, Observed& observed, Kadrelo主页& window) : o_(o), observed_(observed), window_(window) {}

    int run();

private:
    std::vector<std::string> pactlArgs(std::vector<std::string> rest) const {
        std::vector<std::string> args{"env", "HOME=" + o_.serverDir + "/home", "pactl"};
        args.insert(args.end(), rest.begin(), rest.end());
        return args;
    }
    bool pactl(std::vector<std::string> rest) { return runCommand(pactlArgs(std::move(rest))).second; }
    // The module that made a device: its number, name and arguments.
    struct Module {
        std::string number, name, arguments;
    };
    std::optional<Module> moduleOf(const std::string& device);
    bool serverScript(const char* action) { return runCommand({o_.serverScript, action, o_.serverDir}, false).second; }

    void startFeed();
    void stopFeed();
    void startRecorder();
    void stopRecorder() { finish(rec_.child); }
    void readRecorder(int timeoutMs);
    // Reads the recorder and keeps the feed going until `done` or `until`.
    bool pumpUntil(double until, const std::function<bool()>& done);
    bool amplifyingSince(double t) const {
        return static_cast<RunState>(observed_.state.load()) == RunState::Amplifying &&
               observed_.amplifyingAt.load() > t;
    }
    RunState state() const { return static_cast<RunState>(observed_.state.load()); }
    // Runs work on the window's thread and waits for it.
    void onGui(const std::function<void()>& work) {
        QMetaObject::invokeMethod(&window_, work, Qt::BlockingQueuedConnection);
    }
    bool restartByButton();
    TryResult oneTry(const std::string& situation);

    const Options& o_;
    Observed& observed_;
    Kadrelo主页& window_;  // touched on its own thread only, through onGui
    Child feed_;
    std::optional<Module> unplugged_;
    bool feedWanted_ = false;
    double feedRestartAt_ = 0;
    Recorder rec_;
};

std::optional<Bench::Module> Bench::moduleOf(const std::string& device) {
    // "NUMBER<tab>NAME<tab>ARGUMENTS<tab>..." a line.
    std::istringstream lines(runCommand(pactlArgs({"list", "short", "modules"})).first);
    const std::string sink = "sink_name=" + device + " ", source = "source_name=" + device + " ";
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        Module m;
        std::getline(fields, m.number, '\t');
        std::getline(fields, m.name, '\t');
        std::getline(fields, m.arguments, '\t');
        const std::string padded = m.arguments + " ";
        if (padded.find(sink) != std::string::npos || padded.find(source) != std::string::npos) return m;
    }
    return std::nullopt;
}

// The tone, played into the microphone for as long as it is wanted.
void Bench::startFeed() {
    feed_.pid = spawnWith({"env", "HOME=" + o_.serverDir + "/home", o_.stream, "tone", "kadrelo_mic_feed", "440.37"},
                          -1, -1, true);
    feedWanted_ = true;
}

void Bench::stopFeed() {
    feedWanted_ = false;
    finish(feed_);
}

void Bench::startRecorder() {
    const int restarts = rec_.restarts;
    rec_ = Recorder{};
    rec_.restarts = restarts;
    rec_.child =
        spawnReading({"env", "HOME=" + o_.serverDir + "/home", o_.stream, "record", "kadrelo_speaker.monitor"}, true);
}

void Bench::readRecorder(int timeoutMs) {
    Recorder& r = rec_;
    if (r.child.out < 0) {
        sleepFor(timeoutMs / 1000.0);
        return;
    }
    pollfd p{r.child.out, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return;
    unsigned char chunk[8192];
    const ssize_t n = read(r.child.out, chunk, sizeof chunk);
    const double t = now();
    if (n <= 0) {
        if (n < 0 && errno == EINTR) return;
        // Ended: a monitor that did not take it yet, or the server went away.
        finish(r.child);
        if (r.soundAt < 0) r.restartAt = t + 0.02;
        return;
    }
    if (r.firstDataAt < 0) r.firstDataAt = t;
    auto sample = [&](unsigned char lo, unsigned char hi) {
        const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
        const std::int64_t frame = r.samples / 2;
        if (r.samples % (2 * kWindowFrames) == 0) {
            r.windowPeak = 0;
            r.windowAt = t;
        }
        r.windowPeak = std::max(r.windowPeak, std::abs(static_cast<int>(v)));
        ++r.samples;
        if (r.samples % (2 * kWindowFrames) != 0) return;
        if (r.windowPeak > kSoundThreshold) {
            if (r.soundWindows++ == 0) {
                r.stretchAt = r.windowAt;
                r.stretchFrame = frame + 1 - kWindowFrames;
            }
            if (r.soundWindows == kSteadyWindows && r.soundAt < 0) {
                r.soundAt = r.stretchAt;
                r.silentFrames = r.stretchFrame;
            }
            r.lastSoundAt = t;
        } else {
            if (r.soundWindows > 0 && r.soundAt < 0 && r.burstAt < 0) {
                r.burstAt = r.stretchAt;
                r.burstWindows = r.soundWindows;
            }
            r.soundWindows = 0;
        }
    };
    std::size_t i = 0;
    if (r.hasCarry) {
        sample(r.carry, chunk[0]);
        r.hasCarry = false;
        i = 1;
    }
    for (; i + 1 < static_cast<std::size_t>(n); i += 2) sample(chunk[i], chunk[i + 1]);
    if (i < static_cast<std::size_t>(n)) {
        r.carry = chunk[i];
        r.hasCarry = true;
    }
}

bool Bench::pumpUntil(double until, const std::function<bool()>& done) {
    for (;;) {
        if (done()) return true;
        const double t = now();
        if (t >= until) return false;
        if (rec_.child.pid < 0 && rec_.restartAt >= 0 && t >= rec_.restartAt) {
            ++rec_.restarts;
            startRecorder();
        }
        if (feedWanted_ && t >= feedRestartAt_ && exited(feed_)) {
            stopFeed();
            startFeed();
            feedRestartAt_ = t + 0.05;
        }
        readRecorder(5);
    }
}

// Stop, then start, as a user would when the sound does not come back;
// true when the run started. A fresh recorder listens for its sound.
bool Bench::restartByButton() {
    bool started = false;
    onGui([&] {
        if (window_.control().runState() != RunState::Idle) emit window_.playButton()->Click();
        emit window_.playButton()->Click();
        started = window_.control().runState() == RunState::Amplifying;
    });
    stopRecorder();
    startRecorder();
    return started;
}

TryResult Bench::oneTry(const std::string& situation) {
    TryResult r;
    stopRecorder();
    const double awayStart = now();
    observed_.longestStall = 0;
    if (situation == "server") {
        feedWanted_ = false;
        if (!serverScript("kill")) std::fprintf(stderr, "recovery_driver: the server's kill failed\n");
        stopFeed();
    } else {
        const std::string device = situation == "mic" ? "kadrelo_mic" : "kadrelo_speaker";
        unplugged_ = moduleOf(device);
        if (!unplugged_ || !pactl({"unload-module", unplugged_->number})) {
            std::fprintf(stderr, "recovery_driver: could not unplug %s\n", device.c_str());
        }
    }
    pumpUntil(now() + o_.away, [] { return false; });

    const double returnStart = now();
    bool back = false;
    if (situation == "server") {
        back = serverScript("start");
    } else if (unplugged_) {
        // With the arguments it had: PulseAudio's test loudspeaker is a null
        // sink made with norewinds=1, and one made without hands nothing to
        // its monitor for its first 2 s, whoever plays into it.
        std::vector<std::string> load{"load-module", unplugged_->name};
        std::istringstream arguments(unplugged_->arguments);
        for (std::string a; arguments >> a;) load.push_back(a);
        back = pactl(load);
    }
    const double returned = now();
    r.returnMs = 1000 * (returned - returnStart);
    rec_.restarts = 0;
    startRecorder();
    if (situation == "server") {
        startFeed();
    } else {
        // As a desktop does when the device it prefers is back.
        pactl({"set-default-sink", "kadrelo_speaker"});
        pactl({"set-default-source", "kadrelo_mic"});
    }
    if (!back) std::fprintf(stderr, "recovery_driver: bringing the %s back failed\n", situation.c_str());

    const bool ok = pumpUntil(returned + o_.timeout, [&] { return rec_.soundAt >= 0 && amplifyingSince(awayStart); });
    const double waitingAt = observed_.waitingAt.load();
    if (waitingAt > awayStart) r.noticedMs = 1000 * (waitingAt - awayStart);
    if (rec_.soundAt >= 0) r.soundMs = 1000 * (rec_.soundAt - returned);
    if (amplifyingSince(awayStart)) r.amplifyingMs = 1000 * (observed_.amplifyingAt.load() - returned);
    if (rec_.firstDataAt >= 0) r.firstDataMs = 1000 * (rec_.firstDataAt - returned);
    if (rec_.soundAt >= 0) r.silenceMs = 1000.0 * static_cast<double>(rec_.silentFrames) / kRate;
    if (rec_.burstAt >= 0) {
        r.burstAtMs = 1000 * (rec_.burstAt - returned);
        r.burstMs = rec_.burstWindows * 1000 * kWindowFrames / kRate;
    }
    r.recorderRestarts = rec_.restarts;
    r.stallMs = 1000 * observed_.longestStall.load();
    r.recovered = ok;
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string ms(double v) {
    if (std::isnan(v)) return "-";
    char b[32];
    std::snprintf(b, sizeof b, "%.0f", v);
    return b;
}

int Bench::run() {
    std::printf("each try: the %s away for %.1f s, then back; times from the moment the return completed\n",
                "server or device", o_.away);
    std::printf(
        "  sound: to the start of sound above -40 dBFS lasting 50 ms or more, as handed over by a recorder\n"
        "    of kadrelo_speaker.monitor started right after the return (it includes that recorder's start,\n"
        "    40 to 100 ms, and its 10 ms fragments and, for the server, restarting the tone played into\n"
        "    the microphone)\n"
        "  amplifying: to runState() Amplifying again (negative: before the return completed)\n");
    std::fflush(stdout);

    startFeed();
    startRecorder();
    if (!pumpUntil(now() + 10, [&] { return rec_.soundAt >= 0 && state() == RunState::Amplifying; })) {
        std::fprintf(stderr, "recovery_driver: no sound at the loudspeaker after the start (run state %s)\n",
                     stateName(state()));
        stopRecorder();
        stopFeed();
        return 1;
    }

    bool allRecovered = true;
    for (const std::string& situation : o_.situations) {
        const char* title = situation == "server" ? "the server killed and started again"
                            : situation == "mic"  ? "the microphone unplugged and plugged in again"
                                                  : "the loudspeaker unplugged and plugged in again";
        std::printf("\n%s:\n", title);
        std::fflush(stdout);
        std::vector<double> sound, amplifying;
        for (int i = 1; i <= o_.tries; ++i) {
            // Half a second of steady sound first.
            pumpUntil(now() + 0.5, [] { return false; });
            const bool flowing = rec_.lastSoundAt > now() - 0.1 && state() == RunState::Amplifying;
            const TryResult r = oneTry(situation);
            const std::string restarts =
                r.recorderRestarts ? ", " + std::to_string(r.recorderRestarts) + " restarts" : "";
            const std::string burst = std::isnan(r.burstAtMs) ? ""
                                                              : "; before it a " + std::to_string(r.burstMs) +
                                                                    " ms burst of sound at " + ms(r.burstAtMs) + " ms";
            std::printf(
                "  try %d: sound %s ms, amplifying %s ms   (return took %s ms; loss noticed %s ms after "
                "the take-away began; recorder: first data at %s ms%s, %s ms recorded before the sound%s; "
                "longest stall of the window's event loop %s ms)\n",
                i, ms(r.soundMs).c_str(), ms(r.amplifyingMs).c_str(), ms(r.returnMs).c_str(), ms(r.noticedMs).c_str(),
                ms(r.firstDataMs).c_str(), restarts.c_str(), ms(r.silenceMs).c_str(), burst.c_str(),
                ms(r.stallMs).c_str());
            if (!flowing) std::printf("    (the sound was not flowing before this try)\n");
            std::fflush(stdout);
            if (r.recovered) {
                sound.push_back(r.soundMs);
                amplifying.push_back(r.amplifyingMs);
                continue;
            }
            allRecovered = false;
            std::printf("    NOT RECOVERED within %.1f s: run state %s, %s, %s\n", o_.timeout, stateName(state()),
                        std::isnan(r.noticedMs) ? "the loss was never noticed (never Waiting)" : "the loss was noticed",
                        rec_.firstDataAt < 0 ? "the recorder got no data"
                        : rec_.soundAt < 0   ? "the loudspeaker stayed silent"
                                             : "sound came");
            const bool again = restartByButton() && pumpUntil(now() + 5, [&] {
                                   return rec_.soundAt >= 0 && state() == RunState::Amplifying;
                               });
            if (again) {
                std::printf("    stop and start by the button: sound again\n");
            } else {
                std::printf(
                    "    stop and start by the button: no sound within 5 s either (run state %s, %s); giving up\n",
                    stateName(state()),
                    rec_.firstDataAt < 0 ? "the recorder got no data" : "the loudspeaker stayed silent");
            }
            std::fflush(stdout);
            if (!again) break;
        }
        if (!sound.empty()) {
            std::printf(
                "  %zu of %d tries recovered; median (min .. max): sound %s ms (%s .. %s), amplifying %s ms "
                "(%s .. %s)\n",
                sound.size(), o_.tries, ms(median(sound)).c_str(),
                ms(*std::min_element(sound.begin(), sound.end())).c_str(),
                ms(*std::max_element(sound.begin(), sound.end())).c_str(), ms(median(amplifying)).c_str(),
                ms(*std::min_element(amplifying.begin(), amplifying.end())).c_str(),
                ms(*std::max_element(amplifying.begin(), amplifying.end())).c_str());
        } else {
            std::printf("  no try recovered\n");
        }
        std::fflush(stdout);
    }
    stopRecorder();
    stopFeed();
    return allRecovered ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    Kadrelo主页 window;
    const int mic = window.captureList()->findText(kMicName);
    const int speaker = window.outputList()->findText(kSpeakerName);
    if (mic < 0 || speaker < 0) {
        std::fprintf(stderr, "recovery_driver: no %s named \"%s\"\n", mic < 0 ? "microphone" : "loudspeaker",
                     mic < 0 ? kMicName : kSpeakerName);
        return 2;
    }
    window.control().setListIndex(window.captureList(), mic);
    window.control().setListIndex(window.outputList(), speaker);
    window.show();

    Observed observed;
    QTimer watch;
    watch.setTimerType(Qt::PreciseTimer);
    double lastLook = now();
    QObject::connect(&watch, &QTimer::timeout, &window, [&] {
        const double t = now();
        if (t - lastLook > observed.longestStall.load()) observed.longestStall = t - lastLook;
        lastLook = t;
        const auto s = static_cast<int>(window.control().runState());
        if (s == observed.state.load()) return;
        if (s == static_cast<int>(RunState::Amplifying)) observed.amplifyingAt = t;
        if (s == static_cast<int>(RunState::Waiting)) observed.waitingAt = t;
        observed.state = s;
    });
    watch.start(1);

    emit window.playButton()->Click();
    if (window.control().runState() != RunState::Amplifying) {
        std::fprintf(stderr, "recovery_driver: the amplifier did not start\n");
        return 2;
    }

    int result = 0;
    std::thread bench([&] {
        Bench b(options, observed, window);
        result = b.run();
        QMetaObject::invokeMethod(&app, [&] {
            if (window.control().runState() != RunState::Idle) emit window.playButton()->Click();
            QCoreApplication::quit();
        });
    });
    app.exec();
    bench.join();
    return result;
}
