// SPDX-License-Identifier: GPL-3.0-or-later
#include "property_set.h"

#include <algorithm>
#include <stdexcept>

namespace kadrelo {
namespace {

// Stores typed values in a vector that is searched linearly, ignoring case. A write first checks
// the key, then decides whether the value is worth keeping, and finally erases, overwrites or
// appends an entry. Reading never fails: an absent key gives the caller's default.
bool validKey(QStringView key) {
    return !key.isEmpty() && std::none_of(key.begin(), key.end(),
                                          [](QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; });
}

}  // namespace

bool equalsDefault(const PropertyValue& value, const PropertyValue& defaultValue) {
    if (const auto* text = std::get_if<QString>(&defaultValue); text && text->endsWith(QLatin1Char('&'))) return false;
    if (std::holds_alternative<PictureRef>(value)) return false;
    // The default takes the value's type, not the reverse: a 16-bit 1 equals a default text "1". A
    // default that cannot be converted counts as different, so the value is stored.
    const auto converted = tryConvert(defaultValue, typeOf(value));
    return converted && sameValue(*converted, value);
}

std::vector<PropertySet::Entry>::const_iterator PropertySet::find(QStringView key) const {
    return std::find_if(entries_.begin(), entries_.end(),
                        [key](const Entry& e) { return QStringView(e.key).compare(key, Qt::CaseInsensitive) == 0; });
}

PropertyValue PropertySet::ReadProperty(QStringView key, PropertyValue defaultValue) const {
    const auto it = find(key);
    return it == entries_.end() ? std::move(defaultValue) : it->value;
}

void PropertySet::WriteProperty(QStringView key, PropertyValue value, std::optional<PropertyValue> defaultValue) {
    if (!validKey(key)) throw std::invalid_argument("property key must be a word without spaces");
    const auto it = find(key);
    const auto* picture = std::get_if<PictureRef>(&value);
    const bool leftOut = std::holds_alternative<Empty>(value) || (picture && !*picture) ||
                         (defaultValue && equalsDefault(value, *defaultValue));
    if (leftOut) {
        // An old entry has to go, or a later read would return it instead of the default.
        if (it != entries_.end()) entries_.erase(it);
        return;
    }
    if (it != entries_.end()) {
        // find() returns a const iterator, so the entry is reached by its index. Overwriting keeps
        // its place in the order, which operator== compares.
        entries_[static_cast<std::size_t>(it - entries_.begin())].value = std::move(value);
        return;
    }
    // Lower case here lets operator== compare keys exactly.
    entries_.push_back({key.toString().toLower(), std::move(value)});
}

bool PropertySet::contains(QStringView key) const { return find(key) != entries_.end(); }

bool operator==(const PropertySet& a, const PropertySet& b) {
    return std::equal(a.entries_.begin(), a.entries_.end(), b.entries_.begin(), b.entries_.end(),
                      [](const PropertySet::Entry& x, const PropertySet::Entry& y) {
                          return x.key == y.key && sameValue(x.value, y.value);
                      });
}

}  // namespace kadrelo
