// SPDX-License-Identifier: GPL-3.0-or-later
// The stored property set: typed values, defaults, key matching and its text form.
#include "controls/button/property_set.h"
#include "controls/button/ole_color.h"
#include "controls/button/property_errors.h"
#include "controls/button/property_set_text.h"

#include <gtest/gtest.h>

#include <QImage>

using namespace kadrelo;

namespace {

// Wraps a literal as a QString, so that the value holds the text type and not a pointer.
PropertyValue text(const char16_t* value) { return QString::fromUtf16(value); }

// The keys as the set stores them, in the order of its entries, so a test can check spelling and
// order in one comparison.
QStringList keysOf(const PropertySet& set) {
    QStringList keys;
    for (const auto& entry : set.entries()) keys << entry.key;
    return keys;
}

// RGB32 has no transparency, so a pixel read back after storing can be compared with plain red.
PictureRef redSquare() {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    return std::make_shared<const Picture>(image);
}

}  // namespace

TEST(PropertySet, KeysMatchAnyCaseAndAreStoredLowerCaseInWriteOrder) {
    PropertySet set;
    set.WriteProperty(u"Picture_Normal", makeEmptyPicture());
    set.WriteProperty(u"Caption", text(u"开始"));
    set.WriteProperty(u"BackGround", std::int32_t{0xFFFFFF});

    // Neither the spelling used in writing nor alphabetical order survives: the keys are lower
    // case and stand in the order of the writes.
    EXPECT_EQ(keysOf(set), (QStringList{"picture_normal", "caption", "background"}));
    EXPECT_EQ(toText(set.ReadProperty(u"CAPTION")), QStringLiteral("开始"));
    EXPECT_TRUE(set.contains(u"picture_NORMAL"));

    // Writing a key again replaces its value in place.
    set.WriteProperty(u"caption", text(u"停止"));
    EXPECT_EQ(keysOf(set), (QStringList{"picture_normal", "caption", "background"}));
    EXPECT_EQ(toText(set.ReadProperty(u"Caption")), QStringLiteral("停止"));
}

// A stored value wins over the default: 14 is read although "11" is offered. The absent Style
// gives back the text "11", which toInteger16 then converts. A null picture reference given as
// default also comes back null, not as an empty picture.
TEST(PropertySet, ReadGivesTheDefaultOnlyForAnAbsentKey) {
    PropertySet set;
    set.WriteProperty(u"FontSize", std::int16_t{14});
    EXPECT_EQ(toInteger16(set.ReadProperty(u"fontsize", text(u"11"))), 14);
    EXPECT_EQ(toInteger16(set.ReadProperty(u"Style", text(u"11"))), 11);
    EXPECT_EQ(toPicture(set.ReadProperty(u"Picture_Down", PictureRef{})), nullptr);
}

// Each row writes one value with its default and says whether the key must be there afterwards. A
// default given as text is compared by what it means for the value's type, so "&HEFF1F2" equals
// the number 0xEFF1F2 and "False" equals a false Boolean. A hex default ending in & is the
// exception: toInteger32 reads "&H00FFFFFF&" as 0xFFFFFF, yet the write treats it as different and
// stores the value. A default that cannot be converted also counts as different and must not
// throw.
TEST(PropertySet, WriteLeavesOutValuesEqualToTheirDefault) {
    struct Case {
        const char* what;
        PropertyValue value;
        // Having no default differs from having one: without it, a value is stored unless it is
        // Empty or a null picture reference.
        std::optional<PropertyValue> defaultValue;
        bool stored;
    };
    const Case cases[] = {
        {"hex default equal", std::int32_t{0xEFF1F2}, text(u"&HEFF1F2"), false},
        {"hex default differs", std::int32_t{0xFF8080}, text(u"&HE0E0E0"), true},
        {"trailing & never equal", std::int32_t{0xFFFFFF}, text(u"&H00FFFFFF&"), true},
        {"trailing & never equal, zero", std::int32_t{0}, text(u"&H0&"), true},
        {"decimal default", std::int16_t{11}, text(u"11"), false},
        {"decimal default differs", std::int16_t{12}, text(u"11"), true},
        {"zero style", std::int32_t{0}, text(u"0"), false},
        {"boolean word", Boolean{false}, text(u"False"), false},
        {"boolean word differs", Boolean{true}, text(u"False"), true},
        {"boolean True", Boolean{true}, text(u"True"), false},
        {"text default", text(u"按钮"), text(u"按钮"), false},
        {"text is case-sensitive", text(u"ok"), text(u"OK"), true},
        {"picture never equals 0", makeEmptyPicture(), std::int16_t{0}, true},
        {"empty stores nothing", Empty{}, std::int16_t{1}, false},
        {"no picture object stores nothing", PictureRef{}, std::nullopt, false},
        {"no default", Boolean{true}, std::nullopt, true},
        {"default that does not convert", std::int32_t{5}, text(u"five"), true},
    };
    for (const Case& c : cases) {
        // A new set for each row, so that no entry of an earlier row can answer for this one.
        PropertySet set;
        set.WriteProperty(u"Key", c.value, c.defaultValue);
        EXPECT_EQ(set.contains(u"key"), c.stored) << c.what;
    }
}

// The first write stores 14, as it differs from "11". The second equals the default and must also
// erase the 14; otherwise a later read would return the old size instead of the default.
TEST(PropertySet, AValueLeftOutRemovesAnEarlierEntry) {
    PropertySet set;
    set.WriteProperty(u"FontSize", std::int16_t{14}, text(u"11"));
    set.WriteProperty(u"FontSize", std::int16_t{11}, text(u"11"));
    EXPECT_FALSE(set.contains(u"fontsize"));
}

// The text form puts a key, a type and a value on one line, parted by spaces, so a space or line
// break inside a key would make the line unreadable. The write itself refuses such a key, before
// anything is saved.
TEST(PropertySet, RejectsKeysTheTextFormCannotHold) {
    PropertySet set;
    for (const char16_t* key : {u"", u"two words", u"line\nbreak"})
        EXPECT_THROW(set.WriteProperty(key, std::int16_t{1}), std::invalid_argument);
}

TEST(PropertyValue, ConvertsDefaultTextsAndStoredValues) {
    EXPECT_EQ(toInteger32(text(u"&H00FFFFFF&")), 0xFFFFFF);
    EXPECT_EQ(toInteger32(text(u"&HEFF1F2")), 0xEFF1F2);
    EXPECT_EQ(toInteger32(text(u"&H0&")), 0);
    // All 32 bits set is read as a signed number, hence -1 and not an overflow.
    EXPECT_EQ(toInteger32(text(u"&HFFFFFFFF&")), -1);
    EXPECT_EQ(toInteger16(text(u"11")), 11);
    // Halves round to the even neighbour: 10.5 goes down to 10 and 11.5 up to 12.
    EXPECT_EQ(toInteger16(text(u"10.5")), 10);
    EXPECT_EQ(toInteger16(text(u"11.5")), 12);
    // A true Boolean is -1 as a number, while in the other direction 1 counts as true as well.
    EXPECT_EQ(toInteger16(Boolean{true}), -1);
    EXPECT_EQ(toInteger32(std::int16_t{-3}), -3);
    EXPECT_TRUE(toBoolean(text(u"True")));
    EXPECT_FALSE(toBoolean(text(u"false")));
    EXPECT_TRUE(toBoolean(std::int16_t{1}));
    EXPECT_FALSE(toBoolean(Empty{}));
    EXPECT_EQ(toText(Boolean{true}), QStringLiteral("True"));
    EXPECT_EQ(toText(std::int32_t{0xFF}), QStringLiteral("255"));
}

TEST(PropertyValue, ConversionFailures) {
    // The two errors are kept apart: a number too large for the type overflows (40000 is above
    // 32767), while something that is no number at all, such as "&HXYZ", is a type mismatch.
    EXPECT_THROW(toInteger16(std::int32_t{40000}), OverflowError);
    EXPECT_THROW(toInteger16(text(u"&HEFF1F2")), OverflowError);
    // One more than the largest 32-bit pattern, 0xFFFFFFFF, which still converts.
    EXPECT_THROW(toInteger32(text(u"&H100000000")), OverflowError);
    EXPECT_THROW(toInteger32(text(u"")), TypeMismatchError);
    EXPECT_THROW(toInteger32(text(u"&HXYZ")), TypeMismatchError);
    EXPECT_THROW(toBoolean(text(u"maybe")), TypeMismatchError);
    // Pictures and numbers do not convert into each other: 0 does not stand for "no picture", nor
    // an empty picture for 0.
    EXPECT_THROW(toPicture(std::int16_t{0}), TypeMismatchError);
    EXPECT_THROW(toInteger32(makeEmptyPicture()), TypeMismatchError);
}

// The number reads as 0xBBGGRR, the reverse of the usual web order. 0xFF8080 is therefore blue
// 0xFF with green and red 0x80, a light blue and not a pink.
TEST(OleColor, RedIsTheLowByte) {
    EXPECT_EQ(toQColor(0x0000FF), QColor(255, 0, 0));
    EXPECT_EQ(toQColor(0xFF8080), QColor(0x80, 0x80, 0xFF));
    EXPECT_EQ(toOleColor(QColor(0xF2, 0xF1, 0xEF)), 0xEFF1F2);
    EXPECT_EQ(toOleColor(toQColor(0xB3B3B3)), 0xB3B3B3);
}

// Lines follow the write order, with keys in lower case and numbers in decimal, so 0xFFFFFF
// appears as 16777215. An empty picture has a type but no value.
TEST(StoredText, HasOneKeyTypeAndValueALine) {
    PropertySet set;
    set.WriteProperty(u"_ExtentX", std::int32_t{1296});
    set.WriteProperty(u"Picture_Normal", makeEmptyPicture());
    set.WriteProperty(u"Stretch", Boolean{true});
    set.WriteProperty(u"Caption", text(u"开始"));
    set.WriteProperty(u"FontSize", std::int16_t{-12});
    set.WriteProperty(u"BackGround", std::int32_t{0xFFFFFF});

    EXPECT_EQ(toStoredText(set), QStringLiteral("_extentx i32 1296\n"
                                                "picture_normal picture\n"
                                                "stretch bool true\n"
                                                "caption text 开始\n"
                                                "fontsize i16 -12\n"
                                                "background i32 16777215\n"));
}

// Covers the lowest number of each integer type, both Booleans, and both an empty and a real
// picture. Comparing the sets shows that nothing is lost; comparing the texts shows that storing
// again changes nothing.
TEST(StoredText, RoundTripsEveryTypeExactly) {
    PropertySet set;
    set.WriteProperty(u"a16", std::int16_t{-32768});
    // The lowest 32-bit number is written as a difference because 2147483648 itself does not fit a
    // 32-bit int.
    set.WriteProperty(u"a32", std::int32_t{-2147483647 - 1});
    set.WriteProperty(u"yes", Boolean{true});
    set.WriteProperty(u"no", Boolean{false});
    set.WriteProperty(u"empty_text", QString());
    // Holds a backslash followed by the letter n as well as a real line break; the escaping must
    // keep the two apart, and also keep the spaces at both ends.
    set.WriteProperty(u"tricky", text(u" lead\\n\nline\r\tend "));
    set.WriteProperty(u"empty_picture", makeEmptyPicture());
    set.WriteProperty(u"picture", redSquare());

    const QString stored = toStoredText(set);
    const PropertySet back = fromStoredText(stored);
    EXPECT_TRUE(back == set);
    EXPECT_EQ(toStoredText(back), stored);
    EXPECT_EQ(toText(back.ReadProperty(u"tricky")), QStringLiteral(" lead\\n\nline\r\tend "));
    const PictureRef picture = toPicture(back.ReadProperty(u"picture"));
    // An assertion that ends the test, since the next lines use the pointer.
    ASSERT_TRUE(picture);
    EXPECT_NE(picture->Handle(), 0);
    EXPECT_EQ(picture->image().pixelColor(1, 1), QColor(Qt::red));
    // An empty picture comes back as an object whose handle is 0, not as a null reference.
    EXPECT_EQ(toPicture(back.ReadProperty(u"empty_picture"))->Handle(), 0);
}

TEST(StoredText, RejectsMalformedLines) {
    // The reader accepts only what the writer would produce. "+5" is a valid number but is refused
    // because 5 is written without a sign, and a last line without its line end is refused too.
    const char16_t* bad[] = {
        u"caption text 开始",           // no end of line
        u"caption\n",                   // no type
        u"Caption text x\n",            // key not in lower case
        u"size i16 40000\n",            // out of range
        u"size i16 +5\n",               // not how it is written
        u"flag bool yes\n",             //
        u"caption text bad\\escape\n",  //
        u"caption text \n",             // a value after the space is required
        u"pic picture !!!\n",           // no base64
        u"pic picture aGVsbG8=\n",      // base64, but no image
        u"size colour 5\n",             // unknown type
        u"a i16 1\na i16 2\n",          // key twice
    };
    // Here `text` is the loop variable and hides the helper function of that name.
    for (const char16_t* text : bad)
        EXPECT_THROW(fromStoredText(QString::fromUtf16(text)), StoredTextError)
            << QString::fromUtf16(text).toStdString();
}
