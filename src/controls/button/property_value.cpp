// SPDX-License-Identifier: GPL-3.0-or-later
#include "property_value.h"

#include "property_errors.h"
#include "round_half_even.h"

#include <limits>

namespace kadrelo {
namespace {

// Converts property values between their types and compares them. Every numeric or boolean
// conversion goes through toNumber() as a double; the integer ones then round it and check the
// range. Failures travel as PropertyError exceptions until tryConvert() turns them into an empty
// optional. sameValue() converts nothing, so a caller wanting a looser comparison has to convert
// first, as equalsDefault() does.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Lets Overloaded{...} deduce its base classes from the lambdas it is given, so that std::visit
// can pick one by the type held.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// "&H1F" or "&H00FFFFFF&": at most eight hex digits, taken as 32-bit bits.
std::optional<std::int64_t> parseHex(const QString& text) {
    // An empty result means "not hexadecimal", and the caller goes on to try a decimal number.
    // After the prefix, malformed digits throw instead.
    if (!text.startsWith(QLatin1String("&H"), Qt::CaseInsensitive)) return std::nullopt;
    QString digits = text.mid(2);
    if (digits.endsWith(QLatin1Char('&'))) digits.chop(1);
    bool ok = false;
    const qulonglong bits = digits.toULongLong(&ok, 16);
    // The sign is tested separately, so that "&H+1F" is refused whatever the parser accepts.
    if (!ok || digits.isEmpty() || digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-')))
        throw TypeMismatchError();
    if (bits > 0xFFFFFFFFull) throw OverflowError();
    // The top bit becomes the sign: "&HFFFFFFFF" gives -1, while "&HFFFF" gives 65535 and so
    // overflows a 16-bit target.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
}

double textToNumber(const QString& raw) {
    const QString text = raw.trimmed();
    // True is -1 here and in toNumber(), so a Boolean and its text form convert to the same
    // number.
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return -1;
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return 0;
    if (const auto hex = parseHex(text)) return static_cast<double>(*hex);
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (!ok) throw TypeMismatchError();
    return number;
}

double toNumber(const PropertyValue& value) {
    return std::visit(Overloaded{
                          [](Empty) -> double { return 0; },
                          [](std::int16_t v) -> double { return v; },
                          [](std::int32_t v) -> double { return v; },
                          [](Boolean b) -> double { return b.value ? -1 : 0; },
                          [](const QString& t) -> double { return textToNumber(t); },
                          [](const PictureRef&) -> double { throw TypeMismatchError(); },
                      },
                      value);
}

template <class Int>
Int toInteger(const PropertyValue& value) {
    const double rounded = roundHalfEven(toNumber(value));
    // Written as a negated range test so that NaN, for which every comparison is false, overflows
    // too. The test follows rounding: for 16 bits 32767.4 fits, but 32767.5 rounds to 32768 and
    // throws. It must precede the cast, which is undefined for a double out of range.
    if (!(rounded >= std::numeric_limits<Int>::min() && rounded <= std::numeric_limits<Int>::max()))
        throw OverflowError();
    return static_cast<Int>(rounded);
}

}  // namespace

ValueType typeOf(const PropertyValue& value) {
    return std::visit(Overloaded{
                          [](Empty) { return ValueType::Empty; },
                          [](std::int16_t) { return ValueType::Integer16; },
                          [](std::int32_t) { return ValueType::Integer32; },
                          [](Boolean) { return ValueType::Boolean; },
                          [](const QString&) { return ValueType::Text; },
                          [](const PictureRef&) { return ValueType::Picture; },
                      },
                      value);
}

std::int16_t toInteger16(const PropertyValue& value) { return toInteger<std::int16_t>(value); }

std::int32_t toInteger32(const PropertyValue& value) { return toInteger<std::int32_t>(value); }

// Tested without rounding: "0.4" is true, although toInteger16() makes 0 of it.
bool toBoolean(const PropertyValue& value) { return toNumber(value) != 0; }

QString toText(const PropertyValue& value) {
    return std::visit(Overloaded{
                          [](Empty) { return QString(); },
                          [](std::int16_t v) { return QString::number(v); },
                          [](std::int32_t v) { return QString::number(v); },
                          [](Boolean b) { return b.value ? QStringLiteral("True") : QStringLiteral("False"); },
                          [](const QString& t) { return t; },
                          [](const PictureRef&) -> QString { throw TypeMismatchError(); },
                      },
                      value);
}

PictureRef toPicture(const PropertyValue& value) {
    if (const auto* picture = std::get_if<PictureRef>(&value)) return *picture;
    throw TypeMismatchError();
}

std::optional<PropertyValue> tryConvert(const PropertyValue& value, ValueType type) {
    try {
        switch (type) {
            case ValueType::Empty: return PropertyValue(Empty{});
            case ValueType::Integer16: return PropertyValue(toInteger16(value));
            case ValueType::Integer32: return PropertyValue(toInteger32(value));
            case ValueType::Boolean: return PropertyValue(Boolean{toBoolean(value)});
            case ValueType::Text: return PropertyValue(toText(value));
            case ValueType::Picture: return PropertyValue(toPicture(value));
        }
    } catch (const PropertyError&) {}
    return std::nullopt;
}

bool sameValue(const PropertyValue& a, const PropertyValue& b) {
    // Types must match first: a 16-bit 5 and a 32-bit 5 are not the same value.
    if (a.index() != b.index()) return false;
    if (const auto* pa = std::get_if<PictureRef>(&a)) {
        const PictureRef& pb = std::get<PictureRef>(b);
        // Two null references are the same, but a null reference and an empty picture are not.
        if (!*pa || !pb) return !*pa && !pb;
        // The pointers are compared first because data() may have to encode an image. Different
        // objects are the same when their stored bytes are equal.
        return *pa == pb || (*pa)->data() == pb->data();
    }
    return std::visit(
        [&b](const auto& va) {
            using T = std::decay_t<decltype(va)>;
            // Pictures have returned above, but std::visit still compiles this lambda for them.
            if constexpr (std::is_same_v<T, PictureRef>) return false;
            else return va == std::get<T>(b);
        },
        a);
}

}  // namespace kadrelo
