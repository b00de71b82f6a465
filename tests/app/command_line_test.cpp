// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: what it takes and what it refuses, read apart from the
// program; and the real program from a console with no display.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "program_run.h"

using kadrelo::app::LatencyMode;
using kadrelo::app::readCommandLine;
using kadrelo::app::StartOptions;

namespace {

// The first entry stands where argv[0] does, so the cases list only what follows the program's
// name. Arguments are decoded as UTF-8, which the Chinese device name among the cases needs.
QStringList commandLine(const std::vector<const char*>& arguments) {
    QStringList list{QStringLiteral("/usr/bin/kadrelo")};
    for (const char* a : arguments) list << QString::fromUtf8(a);
    return list;
}

// The options are compared as a whole, so a case also fails when reading sets something that its
// arguments did not ask for.
struct Taken {
    std::vector<const char*> arguments;
    StartOptions options;
};

TEST(CommandLine, TakesTheOptionsItKnows) {
    // The expected values stand in the order input, output, gain step, start, latency mode, howl
    // guard; nullopt is an option that was not given, and whatever a case leaves off the end keeps
    // its default. The gain steps -24 and 24 are the outermost that are taken.
    const Taken cases[] = {
        {{}, {}},
        {{"--input", "Test-microphone", "--output", "Test-loudspeaker", "--gain-step", "8", "--start"},
         {QStringLiteral("Test-microphone"), QStringLiteral("Test-loudspeaker"), 8, true}},
        {{"--output=USB Audio", "--gain-step=-24"}, {std::nullopt, QStringLiteral("USB Audio"), -24, false}},
        // A value may begin with a dash.
        {{"--gain-step", "-8"}, {std::nullopt, std::nullopt, -8, false}},
        {{"--gain-step", "24", "--start"}, {std::nullopt, std::nullopt, 24, true}},
        {{"--input", "麦克风"}, {QStringLiteral("麦克风"), std::nullopt, std::nullopt, false}},
        {{"--latency", "low"}, {std::nullopt, std::nullopt, std::nullopt, false, LatencyMode::Low}},
        {{"--latency=standard", "--start"}, {std::nullopt, std::nullopt, std::nullopt, true, LatencyMode::Standard}},
        {{"--howl-guard", "on"}, {std::nullopt, std::nullopt, std::nullopt, false, std::nullopt, true}},
        {{"--howl-guard=off", "--latency", "low"},
         {std::nullopt, std::nullopt, std::nullopt, false, LatencyMode::Low, false}},
    };
    for (const Taken& c : cases) {
        const auto read = readCommandLine(commandLine(c.arguments));
        const QString shown = commandLine(c.arguments).join(QLatin1Char(' '));
        // No exit code means that the program is to go on and run; a refusal would leave a code
        // here and its reason in err.
        EXPECT_FALSE(read.exitCode.has_value()) << shown.toStdString() << ": " << read.err.toStdString();
        EXPECT_EQ(read.options, c.options) << shown.toStdString();
        EXPECT_TRUE(read.out.isEmpty() && read.err.isEmpty()) << shown.toStdString();
    }
}

struct Refused {
    std::vector<const char*> arguments;
    const char* named;  // what the message must name
};

TEST(CommandLine, RefusesWithAMessageAndStatusTwo) {
    // A refused value must appear in the message in quotes, as '25' does; where the value is empty
    // or missing there is nothing to quote, so the option's own name is looked for. 25 and -25 lie
    // one step outside the range at either end, and LOW and ON show that the words are matched by
    // case.
    const Refused cases[] = {
        {{"--frobnicate"}, "frobnicate"},   {{"--start", "-x"}, "'x'"},         {{"--gain-step", "25"}, "'25'"},
        {{"--gain-step", "-25"}, "'-25'"},  {{"--gain-step", "1.5"}, "'1.5'"},  {{"--gain-step", "eight"}, "'eight'"},
        {{"--gain-step="}, "--gain-step"},  {{"--input"}, "--input"},           {{"loudspeaker"}, "'loudspeaker'"},
        {{"--latency", "fast"}, "'fast'"},  {{"--latency", "LOW"}, "'LOW'"},    {{"--latency="}, "--latency"},
        {{"--latency"}, "--latency"},       {{"--howl-guard", "yes"}, "'yes'"}, {{"--howl-guard", "ON"}, "'ON'"},
        {{"--howl-guard"}, "--howl-guard"},
    };
    for (const Refused& c : cases) {
        const auto read = readCommandLine(commandLine(c.arguments));
        const std::string shown = commandLine(c.arguments).join(QLatin1Char(' ')).toStdString();
        // An empty optional never equals 2, so a command line that was taken by mistake fails here
        // without the code being dereferenced.
        EXPECT_EQ(read.exitCode, 2) << shown;
        EXPECT_TRUE(read.out.isEmpty()) << shown;
        EXPECT_TRUE(read.err.startsWith(QStringLiteral("kadrelo: "))) << shown << ": " << read.err.toStdString();
        EXPECT_TRUE(read.err.contains(QString::fromUtf8(c.named))) << shown << ": " << read.err.toStdString();
        EXPECT_TRUE(read.err.contains(QStringLiteral("kadrelo --help"))) << shown;
    }
    // The loop checks only that the mistake is named; these check that the message also says what
    // would be taken instead.
    EXPECT_TRUE(readCommandLine(commandLine({"--gain-step", "25"})).err.contains(QStringLiteral("-24 to 24")));
    EXPECT_TRUE(readCommandLine(commandLine({"--latency", "x"})).err.contains(QStringLiteral("'low' or 'standard'")));
    EXPECT_TRUE(readCommandLine(commandLine({"--howl-guard", "x"})).err.contains(QStringLiteral("'on' or 'off'")));
}

TEST(CommandLine, HelpAndVersionEndAtOnce) {
    // Asked-for text goes to out with status 0, the reverse of a refusal, which leaves out empty
    // and writes to err.
    for (const char* help : {"--help", "-h"}) {
        const auto read = readCommandLine(commandLine({help}));
        EXPECT_EQ(read.exitCode, 0);
        EXPECT_TRUE(read.err.isEmpty());
        for (const char* line :
             {"Usage: kadrelo [options]", "--input <TEXT>", "--output <TEXT>", "--gain-step <N>", "--start",
              "--latency <MODE>", "低延迟", "--howl-guard <on|off>", "防啸叫", "--version"}) {
            EXPECT_TRUE(read.out.contains(QString::fromUtf8(line))) << line << " not in:\n" << read.out.toStdString();
        }
        EXPECT_FALSE(read.out.contains(QStringLiteral("--help-all"))) << "Qt's own options are not taken";
    }
    const auto version = readCommandLine(commandLine({"--version"}));
    EXPECT_EQ(version.exitCode, 0);
    // The whole output is compared, line end included, so nothing else may be printed with the
    // version.
    EXPECT_EQ(version.out.toStdString(), std::string("Kadrelo ") + KADRELO_VERSION + "\n");
    EXPECT_TRUE(QString::fromUtf8(KADRELO_VERSION).contains(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"))))
        << "the project's version: " << KADRELO_VERSION;
}

// The real program with no window system to reach: what ends before the
// window opens works; anything that opened it would fail here.
TEST(CommandLineProgram, WorksFromAConsoleWithNoDisplay) {
    // Naming xcb outright keeps Qt from choosing a platform that needs no display, and the socket
    // path that does not exist keeps the program away from any sound server running on the
    // machine.
    const std::vector<std::string> console{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=xcb",
                                           "PULSE_SERVER=unix:/nonexistent/kadrelo-test/native"};
    {
        // This run is the control for the ones below: it must fail for want of a display, or their
        // success would not show that they end before a window is opened.
        kadrelo::test::ProgramRun window({}, console);
        const auto status = window.exitStatus(30000);
        ASSERT_TRUE(status.has_value()) << "the program ran without a display";
        ASSERT_NE(*status, 0) << "without options the program needs the window system: the check below proves nothing";
    }
    kadrelo::test::ProgramRun help({"--help"}, console);
    EXPECT_EQ(help.exitStatus(10000), 0) << help.err();
    EXPECT_NE(help.out().find("--gain-step <N>"), std::string::npos) << help.out();

    kadrelo::test::ProgramRun version({"--version"}, console);
    EXPECT_EQ(version.exitStatus(10000), 0) << version.err();
    EXPECT_EQ(version.out(), std::string("Kadrelo ") + KADRELO_VERSION + "\n");

    // One unknown option and one value out of range, the latter with --start behind it, which must
    // not get the program going. Only the first list spells out its type; the second takes the
    // element type deduced from it.
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"--volume", "3"}, {"--gain-step", "30", "--start"}}) {
        kadrelo::test::ProgramRun refused(wrong, console);
        EXPECT_EQ(refused.exitStatus(10000), 2) << wrong[0] << ": " << refused.err();
        EXPECT_NE(refused.err().find("kadrelo: "), std::string::npos) << refused.err();
        EXPECT_EQ(refused.out(), "");
    }
}

// The real program takes the stored mode from its own configuration folder,
// and says on stderr when it passes a stored value over.
TEST(CommandLineProgram, SaysWhenItPassesOverAStoredMode) {
    // Declared before the run, so the folder is removed only after the program object that uses it
    // is gone.
    const kadrelo::test::TempDir config;
    {
        // The inner block closes the file, and so writes it out, before the program starts and
        // reads it.
        std::ofstream file(config / "io.github.kadrelo.Kadrelo.conf");
        // On the command line this same value ends the program with status 2; stored, it must only
        // be reported.
        file << "[General]\nlatency=fast\n";
    }
    // The offscreen platform lets the window open without a display, and the configuration folder
    // keeps the user's own settings out of the test.
    kadrelo::test::ProgramRun run({}, {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + config.path(),
                                       "PULSE_SERVER=unix:/nonexistent/kadrelo-test/native"});
    bool said = false;
    // The program keeps running, so there is no end to wait for: its stderr is read again every 20
    // ms, 500 times at most, about 10 seconds in all, and the loop stops as soon as the message is
    // there.
    for (int i = 0; i < 500 && !said; ++i) {
        said = run.err().find("unknown latency 'fast'; the standard latency applies") != std::string::npos;
        if (!said) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(said) << run.err();
    EXPECT_FALSE(run.exitStatus(0).has_value()) << "the window runs: " << run.err();
    // The message must also name the file that holds the value, so that the user can find it.
    EXPECT_NE(run.err().find(config / "io.github.kadrelo.Kadrelo.conf"), std::string::npos) << run.err();
}

}  // namespace
