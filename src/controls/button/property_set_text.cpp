// SPDX-License-Identifier: GPL-3.0-or-later
#include "property_set_text.h"

#include "property_errors.h"

#include <limits>
#include <string>

namespace kadrelo {
namespace {

// Writes a property set as lines of text and reads it back. Each line is cut into key, type and
// optional raw value; parseValue turns the last two into a typed value, and WriteProperty stores
// it. The parsing helpers report failure as an empty optional, and fromStoredText adds the line
// number through fail(). Escaping keeps line breaks out of a text value, so that splitting at "\n"
// cannot cut one in two.
QString escape(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\\')) out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n')) out += QLatin1String("\\n");
        else if (c == QLatin1Char('\r')) out += QLatin1String("\\r");
        else out += c;
    }
    return out;
}

std::optional<QString> unescape(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('\\')) {
            out += text[i];
            continue;
        }
        // Steps on to the character after the backslash; a backslash at the very end has none and
        // fails.
        if (++i == text.size()) return std::nullopt;
        if (text[i] == QLatin1Char('\\')) out += QLatin1Char('\\');
        else if (text[i] == QLatin1Char('n')) out += QLatin1Char('\n');
        else if (text[i] == QLatin1Char('r')) out += QLatin1Char('\r');
        else return std::nullopt;
    }
    return out;
}

QString formatValue(const PropertyValue& value) {
    switch (typeOf(value)) {
        case ValueType::Integer16: return QLatin1String("i16 ") + QString::number(std::get<std::int16_t>(value));
        case ValueType::Integer32: return QLatin1String("i32 ") + QString::number(std::get<std::int32_t>(value));
        case ValueType::Boolean:
            return std::get<Boolean>(value).value ? QStringLiteral("bool true") : QStringLiteral("bool false");
        case ValueType::Text: {
            const QString& text = std::get<QString>(value);
            // An empty text is the bare type without a space after it, since parseValue refuses a
            // value that is present but empty.
            return text.isEmpty() ? QStringLiteral("text") : QLatin1String("text ") + escape(text);
        }
        case ValueType::Picture: {
            // The reference is not null here for a stored entry, because WriteProperty leaves null
            // references out.
            const QByteArray data = std::get<PictureRef>(value)->data();
            return data.isEmpty() ? QStringLiteral("picture")
                                  : QLatin1String("picture ") + QString::fromLatin1(data.toBase64());
        }
        case ValueType::Empty: break;
    }
    return {};
}

// Only canonical numbers parse, so that the text comes back unchanged.
template <class Int>
std::optional<PropertyValue> parseInteger(QStringView text) {
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok);
    // For i16, "40000" fails the range test. "007" and "+7" are in range but fail the last test,
    // because the number 7 is written as "7".
    if (!ok || n < std::numeric_limits<Int>::min() || n > std::numeric_limits<Int>::max() || QString::number(n) != text)
        return std::nullopt;
    return PropertyValue(static_cast<Int>(n));
}

std::optional<PropertyValue> parseValue(QStringView type, std::optional<QStringView> raw) {
    if (raw && raw->isEmpty()) return std::nullopt;
    if (type == QLatin1String("text")) {
        if (!raw) return PropertyValue(QString());
        auto unescaped = unescape(*raw);
        if (!unescaped) return std::nullopt;
        return PropertyValue(std::move(*unescaped));
    }
    if (type == QLatin1String("picture")) {
        if (!raw) return PropertyValue(makeEmptyPicture());
        const QByteArray data = QByteArray::fromBase64(raw->toLatin1());
        // fromBase64 skips characters outside its alphabet by default, so encoding the result
        // again and comparing is what detects them.
        if (data.isEmpty() || QString::fromLatin1(data.toBase64()) != *raw) return std::nullopt;
        // A decoding failure becomes an empty result, so that the caller can report it with its
        // line number.
        try {
            return PropertyValue(Picture::fromData(data));
        } catch (const PropertyError&) {
            return std::nullopt;
        }
    }
    // From here on the types need a value; only text and picture may stand alone.
    if (!raw) return std::nullopt;
    if (type == QLatin1String("i16")) return parseInteger<std::int16_t>(*raw);
    if (type == QLatin1String("i32")) return parseInteger<std::int32_t>(*raw);
    if (type == QLatin1String("bool") && (*raw == QLatin1String("true") || *raw == QLatin1String("false")))
        return PropertyValue(Boolean{*raw == QLatin1String("true")});
    return std::nullopt;
}

[[noreturn]] void fail(qsizetype lineNumber, const char* what) {
    throw StoredTextError("stored property set, line " + std::to_string(lineNumber) + ": " + what);
}

}  // namespace

QString toStoredText(const PropertySet& set) {
    QString text;
    for (const auto& entry : set.entries())
        text += entry.key + QLatin1Char(' ') + formatValue(entry.value) + QLatin1Char('\n');
    return text;
}

PropertySet fromStoredText(QStringView text) {
    PropertySet set;
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
        fail(text.count(QLatin1Char('\n')) + 1, "missing end of line");
    qsizetype lineNumber = 0;
    for (QStringView line : text.split(QLatin1Char('\n'))) {
        ++lineNumber;
        // split() yields an empty piece after the final "\n"; blank lines elsewhere are passed
        // over too, but still counted.
        if (line.isEmpty()) continue;
        const qsizetype keyEnd = line.indexOf(QLatin1Char(' '));
        // Covers both no space at all (-1) and a line that starts with one (0).
        if (keyEnd <= 0) fail(lineNumber, "expected a key and a type");
        const QStringView key = line.left(keyEnd);
        const QStringView rest = line.mid(keyEnd + 1);
        // Only the first space after the type separates, so "caption text Two words" gives the
        // value "Two words" with its space kept.
        const qsizetype typeEnd = rest.indexOf(QLatin1Char(' '));
        const QStringView type = typeEnd < 0 ? rest : rest.left(typeEnd);
        const std::optional<QStringView> raw =
            typeEnd < 0 ? std::nullopt : std::optional<QStringView>(rest.mid(typeEnd + 1));
        if (key != key.toString().toLower()) fail(lineNumber, "keys are stored in lower case");
        // Checked here because WriteProperty would silently replace the earlier entry.
        if (set.contains(key)) fail(lineNumber, "key stored twice");
        const auto value = parseValue(type, raw);
        if (!value) fail(lineNumber, "value does not match its type");
        try {
            // No default is passed, so a value is not dropped for being equal to one.
            set.WriteProperty(key, *value);
        } catch (const std::invalid_argument&) {
            fail(lineNumber, "invalid key");
        }
    }
    return set;
}

}  // namespace kadrelo
