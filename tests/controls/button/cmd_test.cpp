// SPDX-License-Identifier: GPL-3.0-or-later
// Cmd's properties, stored property set, layout and looks (offscreen).
#include "controls/button/cmd.h"
#include "controls/button/control_factory.h"
#include "controls/button/image_element.h"
#include "controls/button/label_element.h"
#include "controls/button/property_errors.h"
#include "controls/button/property_set_text.h"
#include "controls/button/shape_element.h"
#include "controls/button/stored_control.h"

#include <QMetaProperty>
#include <QtTest>

using namespace kadrelo;

namespace {

// What a button holds when none of its optional keys is stored.
const QString kAlwaysStored = QStringLiteral(
    "picture_normal picture\n"
    "picture_down picture\n"
    "picture_hover picture\n"
    "stretch bool true\n"
    "background i32 16777215\n"
    "forecolornormal i32 0\n"
    "forecolorhover i32 0\n"
    "forecolordown i32 0\n");

// The elements are found by object name, so renaming one inside Cmd breaks these tests. The
// pointers belong to the button and end with it.
LabelElement* caption(Cmd& cmd) { return cmd.findChild<LabelElement*>(QStringLiteral("LabCaption")); }
ShapeElement* shape(Cmd& cmd) { return cmd.findChild<ShapeElement*>(QStringLiteral("ShapeBorder")); }
ImageElement* image(Cmd& cmd) { return cmd.findChild<ImageElement*>(QStringLiteral("ImgIcon")); }

// Goes through SaveControl, which adds the size keys _extentx and _extenty to what WriteProperties
// stores.
QString saved(Cmd& cmd) { return toStoredText(SaveControl(cmd)); }

// Sets the property a stored key names, as a designer's property browser does.
bool setByStoredKey(QObject& object, const QString& key, const QVariant& value) {
    // Starts at propertyOffset to look at Cmd's own properties only, leaving out those inherited
    // from QWidget and QObject.
    const QMetaObject* meta = object.metaObject();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        // Stored keys are lower case while property names are mixed, so "backcolorhover" has to
        // match BackColorHover.
        if (QString::fromLatin1(meta->property(i).name()).compare(key, Qt::CaseInsensitive) == 0)
            return meta->property(i).write(&object, value);
    }
    return false;
}

// The image data is new on each call, so two pictures made here never share a handle. Tests that
// need equal handles reuse one picture or its image.
PictureRef solidPicture(Qt::GlobalColor colour) {
    QImage pixels(8, 8, QImage::Format_RGB32);
    pixels.fill(colour);
    return std::make_shared<const Picture>(pixels);
}

}  // namespace

// There is no shared setup: each test makes its own Cmd, mostly without showing it. Those that
// depend on focus or on resize events put it in a window and show that first.
class CmdTest : public QObject {
    Q_OBJECT

private slots:
    void newInstanceTakesTheDesignDefaults();
    void restoresEveryDefaultFromTheAlwaysStoredKeys();
    void restoredDisabledButtonShowsItsNormalCaptionColour();
    void readStopsSilentlyAtTheFirstFailure();
    void fontSizeBelowOneShowsOnePointAndReadGoesOn_data();
    void fontSizeBelowOneShowsOnePointAndReadGoesOn();
    void mainWindowButtonsStoreExactlyTheirKeys_data();
    void mainWindowButtonsStoreExactlyTheirKeys();
    void fontSizeReadsRoundedWithTiesToEven();
    void storedBooleansKeepTheirValueButOnlyMinusOneShows();
    void styleRejectsWhatTheShapeCannotShow();
    void everySetterNoticesItsOwnName();
    void stretchToTextSizesTheControlToItsCaption();
    void captionIsCentredWithRealHalves();
    void fontChangeWaitsForTheNextLayout();
    void resizeIsRaisedBeforeTheElementsMove();
    void curPictureComparesHandles();
    void focusBorderShowsTheCustomColourUntilFocusLeaves();
    void disabledCaptionIsGrey();
    void factoryCreatesCmdByItsIdentifier();
    void eventsAreDeclaredInOrder();
};

// InitProperties prepares a newly placed button, whereas ReadProperties restores a stored one.
// Both have to arrive at the same defaults, which this test and the next one check.
void CmdTest::newInstanceTakesTheDesignDefaults() {
    Cmd cmd;
    cmd.InitProperties();
    QCOMPARE(cmd.Caption(), QStringLiteral("按钮"));
    QCOMPARE(cmd.BackColorHover(), 0xE0E0E0);
    QCOMPARE(cmd.BackColorDown(), 0xFFFFFF);
    QCOMPARE(cmd.Text_Visible(), qint16(-1));
    QVERIFY(cmd.Stretch());
    // Only what is always stored comes out of a new instance.
    QCOMPARE(toStoredText([&] {
                 PropertySet set;
                 cmd.WriteProperties(set);
                 return set;
             }()),
             kAlwaysStored);
}

// No InitProperties here: a missing key must give its default by itself. If a default differed
// between writing and reading, a button saved without that key would come back changed.
void CmdTest::restoresEveryDefaultFromTheAlwaysStoredKeys() {
    Cmd cmd;
    cmd.ReadProperties(fromStoredText(kAlwaysStored));

    QCOMPARE(cmd.Caption(), QStringLiteral("按钮"));
    QCOMPARE(cmd.BackGround(), 0xFFFFFF);
    QCOMPARE(cmd.BackColorNormal(), 0xEFF1F2);
    QCOMPARE(cmd.BackColorHover(), 0xE0E0E0);
    QCOMPARE(cmd.BackColorDown(), 0xFFFFFF);
    QCOMPARE(cmd.BorderColorNormal(), 0xB3B3B3);
    QCOMPARE(cmd.BorderColorHover(), 0xB3B3B3);
    QCOMPARE(cmd.BorderColorDown(), 0xB3B3B3);
    QCOMPARE(cmd.FontSize(), qint16(11));
    QVERIFY(!cmd.FontBold());
    QVERIFY(cmd.Enabled());
    QCOMPARE(cmd.BorderGotFocus(), qint16(-1));
    QCOMPARE(cmd.BorderCustom(), 0xB3B3B3);
    QCOMPARE(cmd.Style(), 0);
    QCOMPARE(cmd.Graphical(), qint16(0));
    QVERIFY(image(cmd)->isHidden());
    QCOMPARE(cmd.CurPicture(), 0);
    QCOMPARE(cmd.Text_Visible(), qint16(-1));
    QVERIFY(!caption(cmd)->isHidden());
    QCOMPARE(cmd.StretchToText(), qint16(0));
    QCOMPARE(cmd.ForeColorNormal(), 0);
    // The control asks for "Caption"; the set holds "caption".
    Cmd other;
    // Also shows that one key is enough. Missing keys do not count as failures and do not stop the
    // read.
    other.ReadProperties(fromStoredText(QStringLiteral("caption text 开始\n")));
    QCOMPARE(other.Caption(), QStringLiteral("开始"));
}

void CmdTest::restoredDisabledButtonShowsItsNormalCaptionColour() {
    Cmd cmd;
    QString stored = kAlwaysStored;
    stored.replace("forecolornormal i32 0", "forecolornormal i32 16711680");
    // "enabled" is appended at the very end of the text, yet it is applied before forecolornormal.
    // The order in which the control asks for its keys counts, not their order in the text.
    cmd.ReadProperties(fromStoredText(stored + "enabled bool false\n"));
    QVERIFY(!cmd.Enabled());
    // Enabled (key 15) greys the caption, ForeColorNormal (key 20) colours it again.
    QCOMPARE(cmd.ForeColorNormal(), 0xFF0000);
    QCOMPARE(caption(cmd)->foreColor(), 0xFF0000);
}

// Values read before the failure stay and those after it are never applied; the caller gets no
// exception. Here caption and font size are taken, style 9 is refused, and graphical and
// forecolornormal keep their earlier values.
void CmdTest::readStopsSilentlyAtTheFirstFailure() {
    Cmd cmd;
    cmd.InitProperties();
    cmd.ReadProperties(
        fromStoredText(QStringLiteral("caption text 好\n"
                                      "fontsize i16 14\n"
                                      "style i32 9\n"
                                      "graphical bool true\n"
                                      "forecolornormal i32 255\n")));
    QCOMPARE(cmd.Caption(), QStringLiteral("好"));
    QCOMPARE(cmd.FontSize(), qint16(14));
    QCOMPARE(cmd.Style(), 0);
    QCOMPARE(cmd.Graphical(), qint16(0));
    QCOMPARE(cmd.ForeColorNormal(), 0);

    // A value of the wrong type stops it as well.
    Cmd other;
    other.InitProperties();
    other.ReadProperties(
        fromStoredText(QStringLiteral("backcolornormal text blue\n"
                                      "fontsize i16 14\n")));
    // The wrongly typed key is asked for before fontsize, so the size stays at 11 although 14 is
    // stored.
    QCOMPARE(other.BackColorNormal(), 0xEFF1F2);
    QCOMPARE(other.FontSize(), qint16(11));
}

// The values lie below the smallest size that can be shown, down to -32768, the lowest a qint16
// can hold.
void CmdTest::fontSizeBelowOneShowsOnePointAndReadGoesOn_data() {
    QTest::addColumn<int>("storedSize");
    QTest::newRow("zero") << 0;
    QTest::newRow("negative") << -3;
    QTest::newRow("lowest") << -32768;
}

void CmdTest::fontSizeBelowOneShowsOnePointAndReadGoesOn() {
    QFETCH(int, storedSize);
    Cmd cmd;
    // Hides the caption beforehand. The stored text has no text_visible key, so finding -1
    // afterwards proves that the read got that far and applied the default.
    cmd.setText_Visible(0);
    cmd.ReadProperties(fromStoredText(QStringLiteral("caption text 开始\n"
                                                     "fontsize i16 %1\n"
                                                     "fontbold bool true\n"
                                                     "forecolornormal i32 255\n"
                                                     "forecolorhover i32 16777215\n"
                                                     "stretchtotext bool true\n")
                                          .arg(storedSize)));
    // Every key after the size still applies, down to the last one.
    QVERIFY(cmd.FontBold());
    QCOMPARE(cmd.ForeColorNormal(), 0xFF);
    QCOMPARE(cmd.ForeColorHover(), 0xFFFFFF);
    QCOMPARE(cmd.Text_Visible(), qint16(-1));
    QVERIFY(!caption(cmd)->isHidden());
    QCOMPARE(cmd.StretchToText(), qint16(-1));
    QCOMPARE(caption(cmd)->font().pointSizeF(), 1.0);
    QCOMPARE(cmd.FontSize(), qint16(1));

    // A program setting it directly gets the same.
    cmd.setFontSize(12);
    cmd.setFontSize(static_cast<qint16>(storedSize));
    QCOMPARE(cmd.FontSize(), qint16(1));
}

void CmdTest::mainWindowButtonsStoreExactlyTheirKeys_data() {
    QTest::addColumn<QString>("captionText");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<QPair<QString, int>>>("colours");
    QTest::addColumn<QString>("extents");

    // The keys are listed in the order the control writes them, because the expected text is built
    // from this list as it stands.
    const QList<QPair<QString, int>> blue{{"backcolorhover", 0xFF8080},    {"backcolordown", 0xFFC0C0},
                                          {"bordercolornormal", 0xFF0000}, {"bordercolorhover", 0xFF8080},
                                          {"bordercolordown", 0xFFC0C0},   {"forecolornormal", 0xFF0000},
                                          {"forecolorhover", 0xFFFFFF},    {"forecolordown", 0xFFFFFF}};
    QList<QPair<QString, int>> lightBlue = blue;
    // Entries 2 and 3 are bordercolornormal and bordercolorhover, so reordering the blue list
    // would change the wrong colours here.
    lightBlue[2].second = 0xFF8080;
    lightBlue[3].second = 0xFFC0C0;
    // No bordercolornormal here: this button keeps the default, and a default is not stored.
    const QList<QPair<QString, int>> red{{"backcolorhover", 0x8080FF},   {"backcolordown", 0xC0C0FF},
                                         {"bordercolorhover", 0xC0C0FF}, {"bordercolordown", 0xC0C0FF},
                                         {"bordercustom", 0x8080FF},     {"forecolornormal", 0xFF},
                                         {"forecolorhover", 0xFFFFFF},   {"forecolordown", 0xFFFFFF}};

    // The last column holds the expected extents, which correspond to hundredths of a millimetre
    // at 96 pixels per inch: 33 * 2540 / 96 = 873.1 is stored as 873, and 49 pixels give 1296.
    QTest::newRow("Command1") << "?" << QSize(33, 33) << lightBlue << "873 873";
    QTest::newRow("Cmd1") << "一" << QSize(33, 33) << blue << "873 873";
    QTest::newRow("Command2") << "X" << QSize(33, 33) << red << "873 873";
    QTest::newRow("CmdPlay") << "开始" << QSize(49, 33) << blue << "1296 873";
    QTest::newRow("CmdSet") << "设置" << QSize(49, 25) << blue << "1296 661";
}

void CmdTest::mainWindowButtonsStoreExactlyTheirKeys() {
    QFETCH(QString, captionText);
    QFETCH(QSize, size);
    using Colours = QList<QPair<QString, int>>;
    // The alias is needed because the comma inside QPair<QString, int> would split the macro's
    // arguments.
    QFETCH(Colours, colours);
    QFETCH(QString, extents);

    // The expected text is put together by hand so that key order, types and left out defaults are
    // checked exactly. Size keys come first, then pictures, stretch, caption and background, then
    // the colours.
    QString expected = QStringLiteral("_extentx i32 %1\n_extenty i32 %2\n")
                           .arg(extents.section(' ', 0, 0), extents.section(' ', 1, 1)) +
                       "picture_normal picture\npicture_down picture\npicture_hover picture\n" +
                       "stretch bool true\ncaption text " + captionText + "\n" + "background i32 16777215\n";
    for (const auto& [key, colour] : colours) expected += key + " i32 " + QString::number(colour) + "\n";

    // Placed on a designer and set up by hand...
    Cmd designed;
    designed.InitProperties();
    designed.resize(size);
    designed.setCaption(captionText);
    for (const auto& [key, colour] : colours) QVERIFY2(setByStoredKey(designed, key, colour), qPrintable(key));
    QCOMPARE(saved(designed), expected);

    // ...and restored from that text, it saves the same text again.
    QWidget window;
    Cmd restored(&window);
    RestoreControl(restored, fromStoredText(expected));
    // The size comes back from the extents alone; nothing else in the text gives it. The rounding
    // on saving must therefore still lead to the same number of pixels.
    QCOMPARE(restored.size(), size);
    QCOMPARE(saved(restored), expected);
}

// FontSize is a whole number, so 10.5 reads as 10, the even neighbour; 11.5 would read as 12.
// Setting 11 matches the stored default, so no fontsize key is written.
void CmdTest::fontSizeReadsRoundedWithTiesToEven() {
    Cmd cmd;  // the design font is 10.5 pt
    QCOMPARE(cmd.FontSize(), qint16(10));
    cmd.setFontSize(11);
    QCOMPARE(cmd.FontSize(), qint16(11));
    PropertySet set;
    cmd.WriteProperties(set);
    QVERIFY(!set.contains(u"fontsize"));
}

// Graphical and Text_Visible are 16-bit numbers where only -1 counts as shown. A 1 is kept and
// read back as 1, yet it hides the element.
void CmdTest::storedBooleansKeepTheirValueButOnlyMinusOneShows() {
    Cmd cmd;
    cmd.InitProperties();
    cmd.setGraphical(-1);
    QVERIFY(!image(cmd)->isHidden());
    cmd.setGraphical(1);
    QCOMPARE(cmd.Graphical(), qint16(1));
    QVERIFY(image(cmd)->isHidden());
    cmd.setText_Visible(1);
    QCOMPARE(cmd.Text_Visible(), qint16(1));
    QVERIFY(caption(cmd)->isHidden());
    // Saved as booleans, they come back as -1.
    const PropertySet set = SaveControl(cmd);
    Cmd restored;
    RestoreControl(restored, set);
    // The 1 was saved as true and true is read as -1, so a save and restore turns the hidden
    // picture into a shown one.
    QCOMPARE(restored.Graphical(), qint16(-1));
}

// Two kinds of refusal: 40000 does not fit in 16 bits, whose limit is 32767, and raises
// OverflowError; 6 and -1 fit but lie outside the shapes 0 to 5.
void CmdTest::styleRejectsWhatTheShapeCannotShow() {
    Cmd cmd;
    for (qint32 kind = 0; kind <= 5; ++kind) {
        cmd.setStyle(kind);
        QCOMPARE(cmd.Style(), kind);
    }
    QVERIFY_THROWS_EXCEPTION(OverflowError, cmd.setStyle(40000));
    QVERIFY_THROWS_EXCEPTION(InvalidPropertyValueError, cmd.setStyle(6));
    QVERIFY_THROWS_EXCEPTION(InvalidPropertyValueError, cmd.setStyle(-1));
    // A refused value changes nothing, so the last style accepted by the loop is still set.
    QCOMPARE(cmd.Style(), 5);
}

// Writes each property's current value back to it and expects exactly one notice with that
// property's name. A setter must therefore announce itself even when the value stays the same, and
// must not announce others.
void CmdTest::everySetterNoticesItsOwnName() {
    Cmd cmd;
    cmd.InitProperties();
    QStringList notices;
    cmd.setPropertyChangedHandler([&](const QString& name) { notices << name; });

    const QMetaObject* meta = cmd.metaObject();
    QStringList written;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        QMetaProperty property = meta->property(i);
        // Read-only properties have no setter to test.
        if (!property.isWritable()) continue;
        notices.clear();
        QVERIFY(property.write(&cmd, property.read(&cmd)));
        QCOMPARE(notices, QStringList{QString::fromLatin1(property.name())});
        written << property.name();
    }
    // The totals guard against a property going untested: 26 declared, 24 of them writable. Adding
    // or removing one means changing these numbers.
    QCOMPARE(written.size(), 24);
    QCOMPARE(meta->propertyCount() - meta->propertyOffset(), 26);
}

// When tied to the text, the button is the caption's width plus 8 pixels on each side. Its height
// stays at 25.
void CmdTest::stretchToTextSizesTheControlToItsCaption() {
    QWidget window;
    Cmd cmd(&window);
    cmd.InitProperties();
    cmd.resize(200, 25);
    window.show();

    cmd.setStretchToText(-1);
    const int captionWidth = caption(cmd)->width();
    QVERIFY(captionWidth > 0);
    QCOMPARE(cmd.width(), captionWidth + 16);
    QCOMPARE(caption(cmd)->left(), 8.0);
    QCOMPARE(shape(cmd)->geometry(), QRect(0, 0, captionWidth + 16, 25));

    cmd.setCaption(QStringLiteral("一段更长的标题"));
    QCOMPARE(cmd.width(), caption(cmd)->width() + 16);

    cmd.setText_Visible(0);
    // A hidden caption counts as zero wide, leaving the two margins of 8.
    QCOMPARE(cmd.width(), 16);

    // Not tied to the text: a wide caption overflows both sides equally.
    cmd.setText_Visible(-1);
    cmd.setStretchToText(0);
    cmd.resize(20, 25);
    QCOMPARE(caption(cmd)->left(), (20 - caption(cmd)->width()) / 2.0);
    // A caption wider than the button gets a negative left. It is not moved back to 0, so both
    // ends are cut off alike.
    QVERIFY(caption(cmd)->left() < 0);
}

void CmdTest::captionIsCentredWithRealHalves() {
    Cmd cmd;
    cmd.InitProperties();
    const int captionHeight = caption(cmd)->height();
    cmd.resize(60, captionHeight + 5);
    // The button is never shown, and Qt holds back resize events for hidden widgets, so the layout
    // is run by hand.
    cmd.Ajustar_Botao();
    // Five spare pixels are split into 2.5 above and 2.5 below. The exact half is kept in top,
    // while the widget itself can only sit on a whole pixel.
    QCOMPARE(caption(cmd)->top(), 2.5);
    // The label sits at the half rounded to even.
    QCOMPARE(caption(cmd)->y(), 2);
}

// A new font resizes the label at once but leaves its corner in place, so the caption is off
// centre until something causes a layout.
void CmdTest::fontChangeWaitsForTheNextLayout() {
    Cmd cmd;
    cmd.InitProperties();
    cmd.resize(120, 40);
    cmd.Ajustar_Botao();
    const double left = caption(cmd)->left();
    const double top = caption(cmd)->top();
    const int width = caption(cmd)->width();

    cmd.setFontSize(20);
    QVERIFY(caption(cmd)->width() > width);
    QCOMPARE(caption(cmd)->left(), left);
    QCOMPARE(caption(cmd)->top(), top);

    // Writes the value it already has, which is enough to run the layout.
    cmd.setGraphical(0);  // any layout occasion
    QCOMPARE(caption(cmd)->left(), (120 - caption(cmd)->width()) / 2.0);
}

// Resize handlers run while the elements still have their old geometry, so they see 49 by 33
// although the button is already 80 by 40.
void CmdTest::resizeIsRaisedBeforeTheElementsMove() {
    QWidget window;
    Cmd cmd(&window);
    cmd.InitProperties();
    cmd.resize(49, 33);
    window.show();
    // Waits until the first resize events from showing are over, so that the list below receives
    // only the one caused on purpose.
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QList<QRect> shapeAtResize;
    connect(&cmd, &Cmd::Resize, this, [&] { shapeAtResize << shape(cmd)->geometry(); });
    cmd.resize(80, 40);
    QCOMPARE(shapeAtResize, QList<QRect>{QRect(0, 0, 49, 33)});
    QCOMPARE(shape(cmd)->geometry(), QRect(0, 0, 80, 40));
    QCOMPARE(image(cmd)->geometry(), QRect(0, 0, 80, 40));
}

// CurPicture does not remember a state; it finds which slot has the same handle as the shown
// picture, trying normal before the others. With one picture in several slots the answer is
// therefore 3.
void CmdTest::curPictureComparesHandles() {
    Cmd cmd;
    cmd.InitProperties();
    QCOMPARE(cmd.CurPicture(), 0);  // nothing set

    const PictureRef normal = solidPicture(Qt::green);
    cmd.setPicture_Normal(normal);
    QCOMPARE(cmd.CurPicture(), 3);

    // The same picture as normal and hover: normal is found first.
    cmd.setPicture_Hover(normal);
    QCOMPARE(cmd.CurPicture(), 3);

    // A different object holding the same image data has the same handle.
    cmd.setPicture_Normal(std::make_shared<const Picture>(solidPicture(Qt::blue)->image()));
    cmd.setPicture_Down(std::make_shared<const Picture>(cmd.Picture_Normal()->image()));
    QCOMPARE(cmd.CurPicture(), 3);
}

// Taking the focus puts BorderCustom in place of the normal border, and losing it restores the
// stored colour. BorderColorNormal reads the border shown, so it returns the custom colour in the
// meantime.
void CmdTest::focusBorderShowsTheCustomColourUntilFocusLeaves() {
    QWidget window;
    Cmd cmd(&window);
    Cmd other(&window);
    other.move(60, 0);
    for (Cmd* c : {&cmd, &other}) c->InitProperties();
    cmd.setBorderColorNormal(0x00FF00);
    cmd.setBorderCustom(0x0000FF);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    cmd.setFocus();
    QCOMPARE(cmd.BorderColorNormal(), 0x0000FF);
    other.setFocus();
    QCOMPARE(cmd.BorderColorNormal(), 0x00FF00);

    // With BorderGotFocus at 0 the focus no longer changes the border. It is set while the other
    // button has the focus, so the next setFocus is a real change.
    cmd.setBorderGotFocus(0);
    cmd.setFocus();
    QCOMPARE(cmd.BorderColorNormal(), 0x00FF00);
}

// The grey only covers the caption colour that was set: enabling the button brings 0xFF0000 back,
// and the fill is not touched at any time.
void CmdTest::disabledCaptionIsGrey() {
    Cmd cmd;
    cmd.InitProperties();
    cmd.setForeColorNormal(0xFF0000);
    cmd.setEnabled(false);
    QCOMPARE(cmd.ForeColorNormal(), 0xB3B3B3);
    QCOMPARE(cmd.BackColorNormal(), 0xEFF1F2);
    cmd.setEnabled(true);
    QCOMPARE(cmd.ForeColorNormal(), 0xFF0000);
}

// Identifiers match regardless of case. An unknown one gives a null pointer instead of an
// exception and leaves nothing behind in the window, hence just two children at the end.
void CmdTest::factoryCreatesCmdByItsIdentifier() {
    QWidget window;
    QVERIFY(qobject_cast<Cmd*>(CreateControl(u"Kadrelo.Cmd", window)));
    QVERIFY(qobject_cast<Cmd*>(CreateControl(u"kadrelo.cmd", window)));
    QCOMPARE(CreateControl(u"Kadrelo.Other", window), nullptr);
    QCOMPARE(window.findChildren<Cmd*>(QString(), Qt::FindDirectChildrenOnly).size(), 2);
}

// Checks names, argument types and order together, so adding, moving or retyping a signal fails
// here. The arguments are references, which lets a handler change the values.
void CmdTest::eventsAreDeclaredInOrder() {
    const QMetaObject& meta = Cmd::staticMetaObject;
    QStringList signatures;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        // Slots and invokable methods share this index range with the signals and are skipped.
        if (meta.method(i).methodType() == QMetaMethod::Signal)
            signatures << QString::fromLatin1(meta.method(i).methodSignature());
    }
    QCOMPARE(signatures,
             (QStringList{"Click()", "DblClick()", "MouseMove(qint16&,qint16&,double&,double&)",
                          "MouseUp(qint16&,qint16&,double&,double&)", "MouseDown(qint16&,qint16&,double&,double&)",
                          "MouseEnter()", "MouseLeave()", "MouseOver()", "MouseOut()", "Resize()", "KeyPress(qint16&)",
                          "KeyDown(qint16&,qint16&)", "KeyUp(qint16&,qint16&)"}));
}

QTEST_MAIN(CmdTest)
#include "cmd_test.moc"
