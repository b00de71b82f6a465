// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "picture.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace kadrelo {

// No value at all; writing it stores nothing.
struct Empty {
    friend bool operator==(Empty, Empty) { return true; }
};

// A boolean value of a stored property set (true reads as -1 when taken as a number).
struct Boolean {
    bool value = false;
    friend bool operator==(Boolean, Boolean) = default;
};

// One typed value of a stored property set.
using PropertyValue = std::variant<Empty, std::int16_t, std::int32_t, Boolean, QString, PictureRef>;

enum class ValueType { Empty, Integer16, Integer32, Boolean, Text, Picture };

ValueType typeOf(const PropertyValue& value);

// Conversions as a property takes a stored value or a default text: "&H..."
// hexadecimal with an optional trailing "&", decimal numbers rounded with ties
// to even, the words "True" and "False". They throw OverflowError when the
// number does not fit and TypeMismatchError when the value does not convert.
std::int16_t toInteger16(const PropertyValue& value);
std::int32_t toInteger32(const PropertyValue& value);
bool toBoolean(const PropertyValue& value);
QString toText(const PropertyValue& value);
PictureRef toPicture(const PropertyValue& value);

// The value converted to a type, or nothing when it does not convert.
std::optional<PropertyValue> tryConvert(const PropertyValue& value, ValueType type);

bool operator==(const PropertyValue&, const PropertyValue&) = delete;

// Same type and same value; two picture objects are the same when they hold
// the same stored data (both empty, for instance).
bool sameValue(const PropertyValue& a, const PropertyValue& b);

}  // namespace kadrelo
