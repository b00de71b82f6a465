// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringView>

#include <optional>

namespace kadrelo {

// What a designer's property browser shows for a property of Cmd: its
// description and its category (a semicolon followed by the category name).
struct PropertyBrowserText {
    const char16_t* description;
    const char16_t* category;
};

// Nothing for CurPicture and MouseInside, which a designer does not list.
std::optional<PropertyBrowserText> propertyBrowserText(QStringView property);

}  // namespace kadrelo
