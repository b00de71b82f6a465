// SPDX-License-Identifier: GPL-3.0-or-later
// A configuration folder of a test's own: from its making on, the program's
// settings are read from and stored in it.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "app/stored_settings.h"

namespace kadrelo::test {

class ConfigFolder {
public:
    ConfigFolder() { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path()); }
    QString path() const { return dir_.path(); }
    // The settings file, which may not exist.
    QString file() const { return dir_.filePath(QString::fromLatin1(kadrelo::app::kApplicationId) + ".conf"); }
    void write(const char* text) const {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QByteArray contents() const {
        QFile f(file());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir dir_;
};

}  // namespace kadrelo::test
