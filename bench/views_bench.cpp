// SPDX-License-Identifier: GPL-3.0-or-later
// CPU cost of the waveform views while the amplifier runs: the real main
// window amplifies a speech-like signal played into the microphone, with the
// views shown as asked, and the program's own CPU time (every thread) over a
// stretch of amplifying is reported.
//
//   kadrelo_views_bench --mode scope|both|hidden --mic NAME --speaker NAME
//                       --feed SINK [--seconds N] [--png FILE] [--latency low|standard]
//
// scope: the main window shown (the default look); both: the detached window
// shown as well, by a double-click on the scope; hidden: no window shown.
// --feed plays the signal into that sink with pacat for the whole run.
// --png keeps a picture of the shown views at the end.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "app/kadrelo_main.h"
#include "app/scope_box.h"
#include "app/waveform_views.h"
#include "app/waveform_window.h"

namespace {

struct Options {
    QString mode = QStringLiteral("scope");
    QString mic;
    QString speaker;
    std::string feed;
    double seconds = 20;
    QString png;
    kadrelo::app::LatencyMode latency = kadrelo::app::LatencyMode::Standard;
};

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr,
                 "%s\nusage: kadrelo_views_bench --mode scope|both|hidden --mic NAME --speaker NAME "
                 "--feed SINK [--seconds N] [--png FILE] [--latency low|standard]\n",
                 why);
    std::exit(2);
}

Options parse(const QStringList& args) {
    Options o;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (i + 1 >= args.size()) usage("missing value");
        const QString v = args[++i];
        if (a == "--mode") o.mode = v;
        else if (a == "--mic") o.mic = v;
        else if (a == "--speaker") o.speaker = v;
        else if (a == "--feed") o.feed = v.toStdString();
        else if (a == "--seconds") o.seconds = v.toDouble();
        else if (a == "--png") o.png = v;
        else if (a == "--latency" && (v == "low" || v == "standard"))
            o.latency = v == "low" ? kadrelo::app::LatencyMode::Low : kadrelo::app::LatencyMode::Standard;
        else usage("unknown option");
    }
    if (o.mode != "scope" && o.mode != "both" && o.mode != "hidden") usage("unknown mode");
    if (o.mic.isEmpty() || o.speaker.isEmpty() || o.feed.empty()) usage("--mic, --speaker and --feed are needed");
    return o;
}

// Voice-like sound, 44000 frames/s stereo: a buzz of harmonics whose pitch
// glides, in syllables of about 200 ms with short pauses, with a little
// breath noise; different on the two channels.
std::vector<std::int16_t> speechLike(double seconds) {
    const std::size_t frames = static_cast<std::size_t>(seconds * 44000);
    std::vector<std::int16_t> samples(frames * 2);
    std::mt19937 random(7);
    std::normal_distribution<double> breath(0.0, 300.0);
    double phase = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / 44000;
        const double pitch = 130 + 40 * std::sin(2 * M_PI * 0.7 * t);
        phase += 2 * M_PI * pitch / 44000;
        const double syllable = std::fmod(t, 0.26);
        const double envelope = syllable < 0.2 ? std::sin(M_PI * syllable / 0.2) : 0.0;
        double voice = 0;
        for (int h = 1; h <= 8; ++h) voice += std::sin(h * phase) / h;
        const double left = 7000 * envelope * voice + breath(random);
        const double right = 0.6 * left + breath(random);
        samples[2 * f] = static_cast<std::int16_t>(std::clamp(left, -32768.0, 32767.0));
        samples[2 * f + 1] = static_cast<std::int16_t>(std::clamp(right, -32768.0, 32767.0));
    }
    return samples;
}

// pacat playing a file into a sink, stopped at destruction.
class Player {
public:
    Player(const std::string& sink, const std::string& file) {
        pid_ = fork();
        if (pid_ == 0) {
            execlp("pacat", "pacat", "--playback", "--raw", ("--device=" + sink).c_str(), "--rate=44000",
                   "--format=s16le", "--channels=2", "--latency-msec=100", file.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Player() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

private:
    pid_t pid_ = -1;
};

class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// CPU time of the whole program (every thread), or of the calling thread.
double cpuSeconds(int who = RUSAGE_SELF);

// The application, timing on the GUI thread's own CPU clock the events that
// paint and flush the windows: that share belongs to the views alone, while
// the program's total also carries the pump timer and the sound server's
// client thread, and moves with the machine's load.
class BenchApplication : public QApplication {
public:
    using QApplication::QApplication;
    double paintSeconds = 0;
    bool timing = false;

    bool notify(QObject* receiver, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (!timing || depth_ > 0 ||
            (type != QEvent::UpdateRequest && type != QEvent::Paint && type != QEvent::Expose)) {
            return QApplication::notify(receiver, event);
        }
        ++depth_;
        const double before = threadSeconds();
        const bool result = QApplication::notify(receiver, event);
        paintSeconds += threadSeconds() - before;
        --depth_;
        return result;
    }

private:
    static double threadSeconds() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    }
    int depth_ = 0;
};

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void runFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

bool choose(Kadrelo主页& window, const char* list, const QString& name) {
    auto* box = window.findChild<QComboBox*>(QString::fromUtf8(list));
    const int index = box ? box->findText(name) : -1;
    if (index < 0) {
        std::fprintf(stderr, "no device \"%s\" in %s\n", qPrintable(name), list);
        return false;
    }
    window.control().setListIndex(box, index);
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    BenchApplication app(argc, argv);
    const Options options = parse(QCoreApplication::arguments());

    const std::string signalFile = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                                   "/kadrelo-views-bench-" + std::to_string(getpid()) + ".raw";
    {
        const auto samples = speechLike(options.seconds + 6);
        std::ofstream out(signalFile, std::ios::binary);
        out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    }
    Player player(options.feed, signalFile);

    Kadrelo主页 window;
    auto* scope = window.findChild<kadrelo::app::ScopeBox*>(QStringLiteral("BX"));
    auto* views = window.findChild<kadrelo::app::WaveformViews*>();
    if (!scope || !views) usage("the main window has no waveform views");
    if (!choose(window, "声卡选择", options.mic) || !choose(window, "输出声卡选择", options.speaker)) return 1;

    // As the window starts: the settings panel, which lies over the scope,
    // hidden.
    if (auto* panel = window.findChild<QWidget*>(QStringLiteral("Picture1"))) panel->hide();
    if (options.mode != "hidden") window.show();
    window.applyLatency(options.latency);
    if (options.mode == "both") {
        runFor(0.3);
        const QPointF at(scope->width() / 2.0, scope->height() / 2.0);
        QMouseEvent click(QEvent::MouseButtonDblClick, at, scope->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(scope, &click);
    }
    window.control().startStop();
    if (!window.control().capture().SamplesPerBuffer()) {
        std::fprintf(stderr, "the amplifier did not start\n");
        return 1;
    }
    runFor(1.5);  // settle: windows mapped, the signal flowing

    PaintCounter scopePaints;
    PaintCounter windowPaints;
    scope->installEventFilter(&scopePaints);
    if (views->window()) views->window()->installEventFilter(&windowPaints);
    app.timing = true;
    const double cpuBefore = cpuSeconds();
    const double guiBefore = cpuSeconds(RUSAGE_THREAD);
    QElapsedTimer wall;
    wall.start();
    runFor(options.seconds);
    const double gui = cpuSeconds(RUSAGE_THREAD) - guiBefore;
    const double cpu = cpuSeconds() - cpuBefore;
    app.timing = false;
    const double elapsed = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    const bool windowShown = views->window() && views->window()->isVisible();

    if (!options.png.isEmpty()) {
        // The main window and, when shown, the detached window beside it.
        const QImage main = window.grab().toImage();
        const QImage detached = windowShown ? views->window()->grab().toImage() : QImage();
        QImage picture(main.width() + detached.width() + 8, std::max(main.height(), detached.height()),
                       QImage::Format_RGB32);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        painter.drawImage(0, 0, main);
        if (!detached.isNull()) painter.drawImage(main.width() + 8, 0, detached);
        painter.end();
        picture.save(options.png);
    }
    window.control().startStop();
    std::remove(signalFile.c_str());

    const int paints = scopePaints.paints + windowPaints.paints;
    std::printf(
        "%-7s cpu %5.2f %%  (%.3f s in %.1f s; GUI thread %5.2f %%, painting %4.2f %%, %3.0f us a paint)  "
        "scope %s %.1f paints/s  波形S %s %.1f paints/s\n",
        qPrintable(options.mode), 100.0 * cpu / elapsed, cpu, elapsed, 100.0 * gui / elapsed,
        100.0 * app.paintSeconds / elapsed, paints ? app.paintSeconds / paints * 1e6 : 0.0,
        scope->isVisible() ? "shown" : "hidden", scopePaints.paints / elapsed, windowShown ? "shown" : "hidden",
        windowPaints.paints / elapsed);
    return 0;
}
