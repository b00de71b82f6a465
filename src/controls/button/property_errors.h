// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>

namespace kadrelo {

// Failures a property setter or a value conversion raises to its caller. The
// read- and write-properties steps stop silently at the first one.
class PropertyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A number does not fit the target type (e.g. a Style beyond 16 bits).
class OverflowError : public PropertyError {
public:
    OverflowError() : PropertyError("Overflow") {}
};

// The value is of the right type but not one the property accepts.
class InvalidPropertyValueError : public PropertyError {
public:
    InvalidPropertyValueError() : PropertyError("Invalid property value") {}
};

// The value cannot be converted to the type asked for.
class TypeMismatchError : public PropertyError {
public:
    TypeMismatchError() : PropertyError("Type mismatch") {}
};

}  // namespace kadrelo
