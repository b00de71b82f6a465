// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "property_set.h"

#include <QString>

#include <stdexcept>

namespace kadrelo {

// Text form of a stored property set, one entry a line in stored order:
//
//   <key> <type>[ <value>]
//
// type is i16, i32, bool, text or picture. Numbers are decimal; booleans are
// "true" or "false"; a text runs to the end of the line with "\\", "\n" and
// "\r" escaped; a picture value is its stored data in base64 and is left off
// for an empty picture. Every line ends with "\n". Writing and reading back
// gives the same set, and reading and writing back gives the same text.
QString toStoredText(const PropertySet& set);

// Throws StoredTextError naming the line that does not parse.
PropertySet fromStoredText(QStringView text);

class StoredTextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace kadrelo
