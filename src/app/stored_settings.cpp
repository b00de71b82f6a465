// SPDX-License-Identifier: GPL-3.0-or-later
#include "stored_settings.h"

#include <QFileInfo>
#include <QSettings>

namespace kadrelo::app {
namespace {

const QString kLatencyKey = QStringLiteral("latency");

QSettings userSettings() {
    // No application name: one file named after the id, not a folder.
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(kApplicationId));
}

}  // namespace

StoredLatency readStoredLatency() {
    QSettings settings = userSettings();
    const QFileInfo file(settings.fileName());
    // QSettings may read an unreadable file as an empty one, without a word.
    const bool unreadable = file.exists() && (!file.isFile() || !file.isReadable());
    if (unreadable || settings.status() != QSettings::NoError) {
        return {LatencyMode::Standard, QStringLiteral("cannot read %1").arg(settings.fileName())};
    }
    if (!settings.contains(kLatencyKey)) return {};
    const QString word = settings.value(kLatencyKey).toString();
    if (const auto mode = latencyFromWord(word)) return {*mode, std::nullopt};
    return {LatencyMode::Standard, QStringLiteral("%1: unknown %2 '%3'").arg(settings.fileName(), kLatencyKey, word)};
}

std::optional<QString> storeLatency(LatencyMode mode) {
    QSettings settings = userSettings();
    settings.setValue(kLatencyKey, latencyWord(mode));
    settings.sync();
    if (settings.status() != QSettings::NoError) return QStringLiteral("cannot write %1").arg(settings.fileName());
    return std::nullopt;
}

}  // namespace kadrelo::app
