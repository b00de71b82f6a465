// SPDX-License-Identifier: GPL-3.0-or-later
// The stored latency mode: read back as stored, and passed over, with a
// reason, when the file cannot be read or holds a value of no mode.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <optional>

#include "app/stored_settings.h"
#include "config_folder.h"

using kadrelo::app::LatencyMode;
using kadrelo::app::readStoredLatency;
using kadrelo::app::storeLatency;

namespace {

using kadrelo::test::ConfigFolder;

// Each case writes one file and reads it back. A missing file or a missing key is no problem and
// gives Standard silently; only a value that is present but names no mode gives a reason. The
// "Low" case fixes that the words are matched with their case.
TEST(StoredSettings, ReadsTheStoredModeAndPassesOverWhatNamesNone) {
    struct Case {
        const char* what;
        const char* file;  // null: none
        LatencyMode mode;
        const char* problem;  // what the reason names; null: none
    };
    for (const Case& c : {
             Case{"no file", nullptr, LatencyMode::Standard, nullptr},
             Case{"low", "[General]\nlatency=low\n", LatencyMode::Low, nullptr},
             Case{"standard", "[General]\nlatency=standard\n", LatencyMode::Standard, nullptr},
             Case{"other keys only", "[General]\nvolume=3\n", LatencyMode::Standard, nullptr},
             Case{"a value of no mode", "[General]\nlatency=fast\n", LatencyMode::Standard, "'fast'"},
             Case{"a word in other case", "[General]\nlatency=Low\n", LatencyMode::Standard, "'Low'"},
         }) {
        SCOPED_TRACE(c.what);
        // Made anew for each case and before the read, so no case sees the file of the one before
        // it.
        const ConfigFolder folder;
        if (c.file != nullptr) folder.write(c.file);
        const auto stored = readStoredLatency();
        EXPECT_EQ(stored.mode, c.mode);
        if (c.problem == nullptr) {
            // The text after `<<` is evaluated only when the check fails, which is when there is a
            // problem to print.
            EXPECT_FALSE(stored.problem.has_value()) << stored.problem->toStdString();
        } else {
            ASSERT_TRUE(stored.problem.has_value());
            EXPECT_TRUE(stored.problem->contains(QString::fromUtf8(c.problem))) << stored.problem->toStdString();
            // The reason has to name the file as well as the bad value, so that a user can find
            // what to correct.
            EXPECT_TRUE(stored.problem->contains(folder.file())) << stored.problem->toStdString();
        }
    }
}

// The guard is off unless the file says "on": a missing key gives off without a reason, "yes"
// gives off with one. The second half stores both settings in one folder to show that writing one
// key leaves the other in place.
TEST(StoredSettings, TheHowlGuardIsStoredBesideTheModeAndPassedOverWhenUnknown) {
    struct Case {
        const char* file;
        bool on;
        const char* problem;
    };
    for (const Case& c : {Case{"[General]\nhowl_guard=on\n", true, nullptr},
                          Case{"[General]\nhowl_guard=off\nlatency=low\n", false, nullptr},
                          Case{"[General]\nlatency=low\n", false, nullptr},
                          Case{"[General]\nhowl_guard=yes\n", false, "unknown howl_guard 'yes'"}}) {
        SCOPED_TRACE(c.file);
        const ConfigFolder folder;
        folder.write(c.file);
        const auto stored = kadrelo::app::readStoredHowlGuard();
        EXPECT_EQ(stored.on, c.on);
        EXPECT_EQ(stored.problem.has_value(), c.problem != nullptr);
        // The check above does not stop the test when it fails, so the optional is tested again
        // before it is dereferenced.
        if (c.problem != nullptr && stored.problem) {
            EXPECT_TRUE(stored.problem->contains(QString::fromUtf8(c.problem)));
        }
    }
    const ConfigFolder folder;
    EXPECT_EQ(storeLatency(LatencyMode::Low), std::nullopt);
    // Stored after the latency: a store that rewrote the file with its own key alone would lose
    // "low", and the read of the mode below would give Standard.
    EXPECT_EQ(kadrelo::app::storeHowlGuard(true), std::nullopt);
    EXPECT_TRUE(kadrelo::app::readStoredHowlGuard().on);
    EXPECT_EQ(readStoredLatency().mode, LatencyMode::Low) << "each key keeps its own";
    EXPECT_TRUE(folder.contents().contains("howl_guard=on")) << "the key and the word the README gives";
}

TEST(StoredSettings, AFileThatCannotBeReadIsPassedOver) {
    const ConfigFolder folder;
    // A folder at the file's path makes opening it fail even for root, whom permission bits would
    // not stop.
    ASSERT_TRUE(QDir().mkpath(folder.file()));  // a folder where the file should be
    const auto stored = readStoredLatency();
    EXPECT_EQ(stored.mode, LatencyMode::Standard);
    ASSERT_TRUE(stored.problem.has_value());
    EXPECT_TRUE(stored.problem->startsWith(QStringLiteral("cannot read"))) << stored.problem->toStdString();
}

TEST(StoredSettings, AStoredChoiceIsReadBackAndCanBeChangedAgain) {
    const ConfigFolder folder;
    // Each step differs from the one before it, so a store that kept the old value would fail at
    // the second or third step. The last is Low, which the check of the file's text after the loop
    // relies on.
    for (const LatencyMode mode : {LatencyMode::Low, LatencyMode::Standard, LatencyMode::Low}) {
        EXPECT_EQ(storeLatency(mode), std::nullopt);
        const auto stored = readStoredLatency();
        EXPECT_EQ(stored.mode, mode);
        EXPECT_FALSE(stored.problem.has_value());
    }
    // Reading back alone would also pass if writer and reader shared a wrong spelling, so the text
    // itself is checked.
    EXPECT_TRUE(folder.contents().contains("latency=low")) << "the key and the word the README gives";
}

TEST(StoredSettings, AFileThatCannotBeWrittenIsSaidSo) {
    const ConfigFolder folder;
    ASSERT_TRUE(QDir().mkpath(folder.file()));
    // The failure comes back as a returned reason; `std::nullopt` would mean that the mode was
    // stored.
    const auto problem = storeLatency(LatencyMode::Low);
    ASSERT_TRUE(problem.has_value());
    EXPECT_TRUE(problem->startsWith(QStringLiteral("cannot write"))) << problem->toStdString();
}

}  // namespace
