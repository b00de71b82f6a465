// SPDX-License-Identifier: GPL-3.0-or-later
// The text form of the window's description.
#include <gtest/gtest.h>

#include "app/window_description.h"
#include "controls/button/property_value.h"

using kadrelo::app::DescriptionError;
using kadrelo::app::parseWindowDescription;

// Checks the parser from both sides: a text of two blocks must come back as two controls in the
// order written, and four malformed texts must each throw a DescriptionError whose message names a
// line.
TEST(WindowDescription, ReadsEachControlsBlockInOrder) {
    const auto controls = parseWindowDescription(
        u"Begin Kadrelo.Cmd First\n"
        "_extentx i32 873\n"
        "caption text 开 始\n"
        "End\n"
        "\n"
        "Begin Kadrelo.Cmd Second\n"
        "End\n");
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[0].progId, QStringLiteral("Kadrelo.Cmd"));
    EXPECT_EQ(controls[0].name, QStringLiteral("First"));
    ASSERT_EQ(controls[0].properties.entries().size(), 2u);
    // The text writes caption and the lookup asks for Caption, so the difference in case must not
    // matter, and the space inside the value must survive.
    EXPECT_EQ(kadrelo::toText(controls[0].properties.ReadProperty(u"Caption")), QStringLiteral("开 始"));
    EXPECT_EQ(controls[1].name, QStringLiteral("Second"));
    EXPECT_TRUE(controls[1].properties.entries().empty());
}

TEST(WindowDescription, RejectsWhatDoesNotFitNamingTheLine) {
    const struct {
        const char16_t* text;
        const char* line;
    } cases[] = {
        {u"Begin Kadrelo.Cmd\nEnd\n", "line 1:"},                                                // no name
        {u"caption text X\n", "line 1:"},                                                        // outside a block
        {u"\nBegin Kadrelo.Cmd A\ncaption text X\n", "line 2:"},                                 // never ended
        {u"Begin Kadrelo.Cmd A\nEnd\nBegin Kadrelo.Cmd B\nstretch bool yes\nEnd\n", "line 3:"},  // bad value
    };
    for (const auto& c : cases) {
        try {
            parseWindowDescription(c.text);
            ADD_FAILURE() << "accepted: " << QString::fromUtf16(c.text).toStdString();
        } catch (const DescriptionError& e) {
            EXPECT_NE(std::string(e.what()).find(c.line), std::string::npos) << e.what();
        }
    }
}
