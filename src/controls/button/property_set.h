// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "property_value.h"

#include <QString>

#include <optional>
#include <vector>

namespace kadrelo {

// The stored property set of a control instance: typed values under keys that
// match without regard to case, kept in lower case in the order written.
class PropertySet {
public:
    struct Entry {
        QString key;
        PropertyValue value;
    };

    // The stored value, or defaultValue when the key is absent.
    PropertyValue ReadProperty(QStringView key, PropertyValue defaultValue = Empty{}) const;

    // Stores the value unless it is empty, no picture object, or equals the
    // default converted to the value's type. A default text ending in "&"
    // never compares equal, and a picture never equals a default. A left-out
    // value removes an earlier entry.
    // Throws std::invalid_argument for a key that is empty or holds white space
    // or control characters.
    void WriteProperty(QStringView key, PropertyValue value, std::optional<PropertyValue> defaultValue = std::nullopt);

    bool contains(QStringView key) const;
    const std::vector<Entry>& entries() const { return entries_; }

    // Same keys in the same order with the same values (see sameValue).
    friend bool operator==(const PropertySet& a, const PropertySet& b);

private:
    std::vector<Entry>::const_iterator find(QStringView key) const;

    std::vector<Entry> entries_;
};

// Whether a written value equals its default in the sense of WriteProperty.
bool equalsDefault(const PropertyValue& value, const PropertyValue& defaultValue);

}  // namespace kadrelo
