// SPDX-License-Identifier: GPL-3.0-or-later
#include "command_line.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include "amplifier_constants.h"
#include "stored_settings.h"

namespace kadrelo::app {
namespace {

// Opens the error messages, and stands in for the program's name in the help text when the
// argument list is empty.
const QString kProgram = QStringLiteral("kadrelo");

// Fills only the exit status and the stderr text. The options keep their defaults, so values read
// before the mistake do not leave with it. The message should end in its own full stop, as the
// hint about --help follows on the next line.
CommandLine mistake(const QString& message) {
    CommandLine result;
    result.exitCode = kUsageError;
    result.err = kProgram + QStringLiteral(": ") + message + QStringLiteral("\nTry '") + kProgram +
                 QStringLiteral(" --help' for the options.\n");
    return result;
}

}  // namespace

// Decodes by the locale, so that a device name typed in Chinese can match the listed one. The
// program's name stays in front, because the parser skips the first entry.
QStringList argumentList(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// Checks in a fixed order: the syntax, help, version, stray arguments, then the values. The first
// mistake found is the only one reported. An exit code left unset tells the caller to go on with
// the options.
CommandLine readCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Kadrelo, a live voice amplifier: what the microphone picks up is played at once\n"
                       "through the output, multiplied by the gain.\n\n"
                       "When no sound server answers at start, the window comes up and waits; the devices\n"
                       "are chosen and the start pressed once the server and the devices are there."));
    // Our own help option: Qt's would offer --help-all for options of Qt's
    // that this program does not take.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays help on commandline options."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption input(
        QStringLiteral("input"),
        QStringLiteral("Takes the first microphone whose name or server name contains TEXT, ignoring case."),
        QStringLiteral("TEXT"));
    const QCommandLineOption output(
        QStringLiteral("output"),
        QStringLiteral("Takes the first output whose name or server name contains TEXT, ignoring case."),
        QStringLiteral("TEXT"));
    const QCommandLineOption gainStep(QStringLiteral("gain-step"),
                                      QStringLiteral("Sets the gain scroll bar to N, a whole number from %1 to %2: "
                                                     "the gain is 2^(N/8).")
                                          .arg(kGainScrollMin)
                                          .arg(kGainScrollMax),
                                      QStringLiteral("N"));
    const QCommandLineOption start(QStringLiteral("start"),
                                   QStringLiteral("Presses \"开始\" once the window is up and the chosen devices "
                                                  "exist."));
    const QCommandLineOption latency(
        QStringLiteral("latency"),
        QStringLiteral("Carries the sound in small blocks, for a loudspeaker in the talker's own room (low), or in "
                       "40 ms blocks (standard), for this run; the window's menu item \"低延迟\" chooses it for "
                       "every run."),
        QStringLiteral("MODE"));
    const QCommandLineOption howlGuard(
        QStringLiteral("howl-guard"),
        QStringLiteral("Turns the howl guard on or off for this run: narrow notches where the loudspeaker begins to "
                       "howl; the window's menu item \"防啸叫\" chooses it for every run."),
        QStringLiteral("on|off"));
    // An option must be added before parse(), which takes an unregistered one for a mistake.
    parser.addOptions({input, output, gainStep, start, latency, howlGuard});

    // parse() only reports, where process() would act on errors by itself and needs an application
    // object. It fails on unknown options and missing values, even with --help beside them.
    if (!parser.parse(arguments)) return mistake(parser.errorText());
    // Comes before the value checks, so "--help --gain-step x" still prints the help and exits
    // with 0.
    if (parser.isSet(help)) {
        const QString name = arguments.isEmpty() ? kProgram : QFileInfo(arguments.first()).fileName();
        CommandLine result;
        result.exitCode = 0;
        // Without an application object Qt cannot name the program itself.
        result.out = parser.helpText().replace(QStringLiteral("<executable_name>"), name);
        return result;
    }
    if (parser.isSet(version)) {
        CommandLine result;
        result.exitCode = 0;
        result.out = QStringLiteral("Kadrelo ") + QStringLiteral(KADRELO_VERSION) + QLatin1Char('\n');
        return result;
    }
    // Catches a name left unquoted: "--input USB Mic" takes "USB" as the text and leaves "Mic"
    // over.
    if (!parser.positionalArguments().isEmpty()) {
        return mistake(QStringLiteral("unexpected argument '%1'.").arg(parser.positionalArguments().first()));
    }

    CommandLine result;
    if (parser.isSet(input)) result.options.input = parser.value(input);
    if (parser.isSet(output)) result.options.output = parser.value(output);
    if (parser.isSet(gainStep)) {
        // toInt() gives 0 for text such as "abc" or "2.5", so only this flag tells a failure from
        // a real 0.
        bool whole = false;
        const int step = parser.value(gainStep).toInt(&whole);
        if (!whole || step < kGainScrollMin || step > kGainScrollMax) {
            // The user's text goes in last: a "%2" inside it would otherwise be filled by a later
            // arg().
            return mistake(QStringLiteral("--gain-step takes a whole number from %1 to %2, not '%3'.")
                               .arg(kGainScrollMin)
                               .arg(kGainScrollMax)
                               .arg(parser.value(gainStep)));
        }
        result.options.gainStep = step;
    }
    if (parser.isSet(howlGuard)) {
        result.options.howlGuard = howlGuardFromWord(parser.value(howlGuard));
        // Tests whether the word was understood, not its meaning: "off" gives a set optional that
        // holds false, and passes.
        if (!result.options.howlGuard) {
            return mistake(QStringLiteral("--howl-guard takes 'on' or 'off', not '%1'.").arg(parser.value(howlGuard)));
        }
    }
    // Left empty when the option is absent, which keeps "not asked for" apart from either mode.
    if (parser.isSet(latency)) {
        result.options.latency = latencyFromWord(parser.value(latency));
        if (!result.options.latency) {
            return mistake(QStringLiteral("--latency takes 'low' or 'standard', not '%1'.").arg(parser.value(latency)));
        }
    }
    result.options.start = parser.isSet(start);
    return result;
}

}  // namespace kadrelo::app
