// SPDX-License-Identifier: GPL-3.0-or-later
#include "stored_settings.h"

#include <QFileInfo>
#include <QSettings>

namespace kadrelo::app {
namespace {

// Keeps the latency mode and the howl guard as words in one settings file per user. A read goes
// through readWord, which tells a problem, an absent key and a stored word apart; the public
// readers answer the first two with the default and pass the word to its parser, whose refusal
// becomes a problem as well. A write turns the value into its word and hands it to storeWord. Each
// call opens its own QSettings.
const QString kLatencyKey = QStringLiteral("latency");
const QString kHowlGuardKey = QStringLiteral("howl_guard");

QSettings userSettings() {
    // No application name: one file named after the id, not a folder.
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(kApplicationId));
}

// The stored word for a key: nothing when none is stored; the problem when
// the file cannot be read.
struct StoredWord {
    // At most one of word and problem is set, and neither when the key is absent; file is filled
    // in every case.
    std::optional<QString> word;
    std::optional<QString> problem;
    QString file;
};

StoredWord readWord(const QString& key) {
    QSettings settings = userSettings();
    const QFileInfo file(settings.fileName());
    // QSettings may read an unreadable file as an empty one, without a word.
    const bool unreadable = file.exists() && (!file.isFile() || !file.isReadable());
    // A missing file is no problem, since exists() is false and the key is then just absent. A
    // folder in its place is one.
    if (unreadable || settings.status() != QSettings::NoError) {
        return {std::nullopt, QStringLiteral("cannot read %1").arg(settings.fileName()), settings.fileName()};
    }
    if (!settings.contains(key)) return {std::nullopt, std::nullopt, settings.fileName()};
    return {settings.value(key).toString(), std::nullopt, settings.fileName()};
}

std::optional<QString> storeWord(const QString& key, const QString& word) {
    QSettings settings = userSettings();
    settings.setValue(key, word);
    // setValue alone may leave the change in memory; sync() writes it now, so that status() can
    // report a failed write.
    settings.sync();
    if (settings.status() != QSettings::NoError) return QStringLiteral("cannot write %1").arg(settings.fileName());
    return std::nullopt;
}

// Needs stored.word to be set; both callers return earlier when it is empty.
QString unknown(const StoredWord& stored, const QString& key) {
    return QStringLiteral("%1: unknown %2 '%3'").arg(stored.file, key, *stored.word);
}

}  // namespace

StoredLatency readStoredLatency() {
    const StoredWord stored = readWord(kLatencyKey);
    if (stored.problem) return {LatencyMode::Standard, stored.problem};
    if (!stored.word) return {};
    if (const auto mode = latencyFromWord(*stored.word)) return {*mode, std::nullopt};
    return {LatencyMode::Standard, unknown(stored, kLatencyKey)};
}

std::optional<QString> storeLatency(LatencyMode mode) { return storeWord(kLatencyKey, latencyWord(mode)); }

QString howlGuardWord(bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); }

// The match is exact and case-sensitive, so "On" gives nothing. These words must stay the ones
// howlGuardWord writes.
std::optional<bool> howlGuardFromWord(const QString& word) {
    if (word == QLatin1String("on")) return true;
    if (word == QLatin1String("off")) return false;
    return std::nullopt;
}

StoredHowlGuard readStoredHowlGuard() {
    const StoredWord stored = readWord(kHowlGuardKey);
    if (stored.problem) return {false, stored.problem};
    if (!stored.word) return {};
    // This tests whether the word was recognised, not its value: a stored "off" gives an optional
    // holding false, which still passes.
    if (const auto on = howlGuardFromWord(*stored.word)) return {*on, std::nullopt};
    return {false, unknown(stored, kHowlGuardKey)};
}

std::optional<QString> storeHowlGuard(bool on) { return storeWord(kHowlGuardKey, howlGuardWord(on)); }

}  // namespace kadrelo::app
