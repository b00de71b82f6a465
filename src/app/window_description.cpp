// SPDX-License-Identifier: GPL-3.0-or-later
#include "window_description.h"

#include <QFile>

#include <string>

#include "controls/button/property_set_text.h"

namespace kadrelo::app {
namespace {

[[noreturn]] void fail(qsizetype lineNumber, const std::string& what) {
    throw DescriptionError("window description, line " + std::to_string(lineNumber) + ": " + what);
}

}  // namespace

std::vector<StoredControlEntry> parseWindowDescription(QStringView text) {
    std::vector<StoredControlEntry> controls;
    // Lines are split at LF alone and compared exactly, so the text must not use CR LF: "End"
    // followed by a CR would not close a block.
    const QList<QStringView> lines = text.split(QLatin1Char('\n'));
    qsizetype begin = 0;  // line number of the open block's "Begin", 0 outside a block
    QString body;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qsizetype lineNumber = i + 1;
        const QStringView line = lines[i];
        if (begin == 0) {
            // Also skips the empty piece that split leaves after a final LF.
            if (line.isEmpty()) continue;
            const QList<QStringView> words = line.split(QLatin1Char(' '));
            // split keeps empty parts, so a doubled space yields a fourth word and is refused;
            // neither the class nor the name can contain a space.
            if (words.size() != 3 || words[0] != QLatin1String("Begin") || words[1].isEmpty() || words[2].isEmpty())
                fail(lineNumber, "expected \"Begin <class> <name>\"");
            // The entry goes in without properties, which are filled in at "End". If that fails,
            // the exception discards the whole list, so no half-read entry gets out.
            controls.push_back({words[1].toString(), words[2].toString(), {}});
            begin = lineNumber;
            body.clear();
        } else if (line == QLatin1String("End")) {
            try {
                controls.back().properties = fromStoredText(body);
            } catch (const StoredTextError& e) {
                // The body is parsed as a whole once it is complete, so the error is reported at
                // the block's first line.
                fail(begin, std::string("in the block beginning here: ") + e.what());
            }
            begin = 0;
        } else {
            // Everything up to "End" belongs to the body, including empty lines and a line that
            // starts with "Begin".
            body += line;
            body += QLatin1Char('\n');
        }
    }
    if (begin != 0) fail(begin, "block without \"End\"");
    return controls;
}

std::vector<StoredControlEntry> mainWindowDescription() {
    QFile file(QStringLiteral(":/kadrelo/kadrelo_main.description"));
    if (!file.open(QIODevice::ReadOnly)) throw DescriptionError("window description missing from the program");
    // The decoded text is a temporary that lives only until the call returns, which is why the
    // parser copies the class and name out of their views.
    return parseWindowDescription(QString::fromUtf8(file.readAll()));
}

}  // namespace kadrelo::app
