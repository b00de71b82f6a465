// SPDX-License-Identifier: GPL-3.0-or-later
// Cmd's pointer, keyboard, access-key and accessibility handling (offscreen).
//
// The offscreen platform reports a grab but delivers pointer moves only inside
// our window; the host window is therefore larger than the button, and the
// pointer leaves the button by moving onto the host. Presses go through the
// platform path so that Qt's grab and double-click handling apply.
#define QTEST_QPA_MOUSE_HANDLING

#include "controls/button/cmd.h"
#include "controls/button/image_element.h"
#include "controls/button/label_element.h"
#include "controls/button/pointer_news.h"
#include "controls/button/property_set_text.h"
#include "event_log.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QtTest>

#include <memory>

using namespace kadrelo;

namespace {

// Drives a Cmd inside a larger host window with simulated pointer, key and accessibility input,
// then compares what it raised, as text lines in an EventLog, and the colours, picture number and
// capture it reports afterwards. Each test function gets a new host with three buttons from init,
// and cleanup destroys them. The pointer is moved first and pressed second, because press and
// release act wherever the cursor stands. Once the pointer is off the button, MouseLeave comes
// from a timer, so those tests filter it out or wait for it instead of expecting it at a fixed
// place.
constexpr OleColor kNormalFill = 0xEFF1F2;
constexpr OleColor kHoverFill = 0xFF8080;
constexpr OleColor kDownFill = 0xFFC0C0;

// Builds an opaque 8 by 8 image of one colour. Each call makes separate image data, so the normal,
// hover and down pictures of a test can be told apart by CurPicture.
PictureRef solidPicture(Qt::GlobalColor colour) {
    QImage pixels(8, 8, QImage::Format_RGB32);
    pixels.fill(colour);
    return std::make_shared<const Picture>(pixels);
}

}  // namespace

// Qt Test runs init before and cleanup after each test function, and for a data-driven function
// around each row. No button, log or capture is therefore handed from one case to the next; only
// the cursor position is, and init deals with that.
class CmdInputTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstMoveStartsHoveringFurtherMovesOnlyReport();
    void leaveByMoveThenByPoll();
    void pressDragOutReleaseOutside();
    void leftButtonHeldKeepsTheCapture();
    void rightClickSwapsPicturesButNotColours();
    void doubleClickRaisesClickOnEachRelease();
    void movesOverTheCaptionReportCaptionCoordinates();
    void pictureFaceTakesClicksWithoutColours();
    void withoutPicturesMouseInsideStaysFalse();
    void hoverPictureLastsUntilTheNextPaint();
    void disabledControlTakesNoInputButThePollFinishes();
    void arrowsMoveTheFocusBeforeKeyDown_data();
    void arrowsMoveTheFocusBeforeKeyDown();
    void keyUpRepaints();
    void keyCodesFollowTheVirtualKeyNumbering_data();
    void keyCodesFollowTheVirtualKeyNumbering();
    void enterSpaceAndAccessKeyClickOnce();
    void accessibleAsPushButton();
    void rendersEachState();

private:
    // Takes a point in the given widget's own coordinates. To leave the button, pass the host with
    // a point outside the button's rectangle, for example (20, 20).
    void moveTo(QWidget* widget, QPoint local);
    void press(Qt::MouseButton button);
    void release(Qt::MouseButton button);
    // A point near the button's top left corner that must stay clear of the caption: over the
    // caption the reported coordinates count from the caption instead, and the expected "4 4"
    // entries would no longer hold.
    QPoint windowArea() const { return {4, 4}; }
    QPoint captionCentre() const;
    // The capture is Qt's mouse grab. The grabber must be the button itself, so a grab held by one
    // of its child elements would not count.
    bool capturing() const { return QWidget::mouseGrabber() == cmd; }
    // The leave poll ticks on its own clock and may report between any two
    // pointer events once the pointer is off the button; these are the others.
    QStringList namesBesidesPoll() const {
        QStringList names = log->names();
        names.removeAll(QStringLiteral("MouseLeave"));
        return names;
    }
    // The leave poll is on from the enter to the leave, though its timer
    // pauses while nothing happens.
    bool polling() const { return cmd->findChild<kadrelo::PointerNews*>()->watching(); }

    // Owns the three buttons as child widgets, so the raw pointers below are valid only between
    // init and cleanup.
    std::unique_ptr<QWidget> host;
    Cmd* cmd = nullptr;
    // The neighbours are made just before and just after cmd, which places them on either side of
    // it in the tab order. The arrow key test depends on that.
    Cmd* before = nullptr;
    Cmd* after = nullptr;
    // Attached to cmd, so it has to go before the button does. Being declared after host, it is
    // also destroyed first if cleanup has not run.
    std::unique_ptr<EventLog> log;
};

void CmdInputTest::init() {
    // The cursor carries over between test functions: park it off our windows.
    QCursor::setPos(0, 0);
    // The creation order before, cmd, after sets the tab order. The button covers x 80 to 128 and
    // y 30 to 62 of the host, so host point (20, 20) lies outside it, at (-60, -10) in button
    // coordinates.
    host = std::make_unique<QWidget>();
    host->setGeometry(100, 100, 240, 120);
    before = new Cmd(host.get());
    cmd = new Cmd(host.get());
    after = new Cmd(host.get());
    before->setGeometry(10, 70, 49, 33);
    cmd->setGeometry(80, 30, 49, 33);
    after->setGeometry(150, 70, 49, 33);
    // Hover and down get fills and caption colours of their own, so that each state can be
    // recognised by reading a colour. The normal fill and the hover and down borders are left out
    // and take their defaults. The number 16711680 is 0xFF0000 and 16777215 is 0xFFFFFF.
    cmd->ReadProperties(fromStoredText(QStringLiteral("caption text 开始\n"
                                                      "backcolorhover i32 %1\n"
                                                      "backcolordown i32 %2\n"
                                                      "bordercolornormal i32 16711680\n"
                                                      "forecolornormal i32 16711680\n"
                                                      "forecolorhover i32 16777215\n"
                                                      "forecolordown i32 16777215\n")
                                           .arg(kHoverFill)
                                           .arg(kDownFill)));
    before->InitProperties();
    after->InitProperties();
    host->show();
    QVERIFY(QTest::qWaitForWindowActive(host.get()));
    // Created last, after the window is active, so that events raised while reading properties,
    // showing and activating stay out of the log.
    log = std::make_unique<EventLog>(*cmd);
}

void CmdInputTest::cleanup() {
    log.reset();
    host.reset();
}

void CmdInputTest::moveTo(QWidget* widget, QPoint local) {
    // Setting the cursor only queues the move; running the event loop delivers it. Without that,
    // the checks right after a moveTo would still see the old state.
    QCursor::setPos(widget->mapToGlobal(local));
    QCoreApplication::processEvents();
}

void CmdInputTest::press(Qt::MouseButton button) {
    // Sent to the host's window at the cursor's position, not to a chosen widget. Qt then picks
    // the receiver, and a grab can still direct a press or release outside the button to it.
    QTest::mousePress(host->windowHandle(), button, {}, host->mapFromGlobal(QCursor::pos()));
}

void CmdInputTest::release(Qt::MouseButton button) {
    QTest::mouseRelease(host->windowHandle(), button, {}, host->mapFromGlobal(QCursor::pos()));
}

QPoint CmdInputTest::captionCentre() const {
    return cmd->findChild<LabelElement*>(QStringLiteral("LabCaption"))->geometry().center();
}

// The first move raises MouseMove before MouseEnter, takes the capture and starts the poll. Later
// moves, whether over the bare face or the caption, add one MouseMove each and no second
// MouseEnter.
void CmdInputTest::firstMoveStartsHoveringFurtherMovesOnlyReport() {
    QVERIFY(!polling());
    moveTo(cmd, windowArea());
    QCOMPARE(log->entries, (QStringList{"MouseMove 0 0 4 4", "MouseEnter"}));
    QVERIFY(capturing());
    QVERIFY(polling());
    // The Normal colour properties read back what is being shown at the moment, so during hovering
    // they return the hover colours. The tests use them to recognise the state.
    QCOMPARE(cmd->BackColorNormal(), kHoverFill);
    QCOMPARE(cmd->ForeColorNormal(), 0xFFFFFF);

    log->entries.clear();
    moveTo(cmd, windowArea() + QPoint(1, 2));
    moveTo(cmd, captionCentre());
    QCOMPARE(log->names(), (QStringList{"MouseMove", "MouseMove"}));
    QVERIFY(capturing());
    QCOMPARE(cmd->BackColorNormal(), kHoverFill);
}

// Leaving is reported in two ways. The move that lands outside still reaches the button through
// its capture and raises MouseMove and MouseOut, drops the capture and restores the colours;
// MouseLeave comes separately from the poll.
void CmdInputTest::leaveByMoveThenByPoll() {
    moveTo(cmd, windowArea());
    log->entries.clear();

    moveTo(host.get(), QPoint(20, 20));
    QCOMPARE(namesBesidesPoll(), (QStringList{"MouseMove", "MouseOut"}));
    QVERIFY(!capturing());
    QCOMPARE(cmd->BackColorNormal(), kNormalFill);
    QCOMPARE(cmd->ForeColorNormal(), 0xFF0000);

    // Only the poll itself ends the poll, once.
    QTRY_VERIFY(!polling());
    // The log was cleared before the move, so this counts a leave reported during the move as well
    // as one that came while waiting.
    QCOMPARE(log->names().count("MouseLeave"), 1);

    // Back over the button, hovering starts afresh.
    log->entries.clear();
    moveTo(cmd, windowArea());
    QCOMPARE(log->names(), (QStringList{"MouseMove", "MouseEnter"}));
}

// Dragging off with the left button down restores the normal fill but does not cancel the click:
// letting go outside still raises MouseUp and then Click.
void CmdInputTest::pressDragOutReleaseOutside() {
    moveTo(cmd, windowArea());
    log->entries.clear();

    press(Qt::LeftButton);
    QCOMPARE(log->entries, (QStringList{"MouseDown 1 0 4 4"}));
    QCOMPARE(cmd->BackColorNormal(), kDownFill);

    moveTo(host.get(), QPoint(20, 20));  // 60 left of and 10 above the button
    // Looked up with contains, as the poll may put a MouseLeave before or after this entry. The
    // fields are button 1, shift state 0, then x and y: 20 - 80 = -60 and 20 - 30 = -10.
    QVERIFY(log->entries.contains(QStringLiteral("MouseMove 1 0 -60 -10")));
    QCOMPARE(cmd->BackColorNormal(), kNormalFill);

    release(Qt::LeftButton);
    QCOMPARE(namesBesidesPoll(), (QStringList{"MouseDown", "MouseMove", "MouseUp", "Click"}));
    QCOMPARE(cmd->BackColorNormal(), kNormalFill);

    // The drag cleared Hovering: the poll still reports the leave, and the
    // next plain move over the button enters again.
    QTRY_VERIFY(!polling());
    QCOMPARE(log->names().count("MouseLeave"), 1);
    log->entries.clear();
    moveTo(cmd, windowArea());
    QVERIFY(log->names().contains("MouseEnter"));
}

// A plain move off the button ends the capture with MouseOut. With the left button down neither
// happens, so the release can still reach the button from outside.
void CmdInputTest::leftButtonHeldKeepsTheCapture() {
    moveTo(cmd, windowArea());
    press(Qt::LeftButton);
    moveTo(cmd, windowArea() + QPoint(2, 2));
    QCOMPARE(cmd->BackColorNormal(), kDownFill);
    moveTo(host.get(), QPoint(20, 20));
    QVERIFY(capturing());
    QVERIFY(!log->names().contains("MouseOut"));
    // Ends the press so that the next test function does not start with a button held down.
    release(Qt::LeftButton);
}

// Picture and colour follow different rules on a press. The right button switches to the down
// picture and back, while the fill stays at hover throughout; a left press would also change the
// fill.
void CmdInputTest::rightClickSwapsPicturesButNotColours() {
    cmd->setPicture_Normal(solidPicture(Qt::green));
    cmd->setPicture_Hover(solidPicture(Qt::yellow));
    cmd->setPicture_Down(solidPicture(Qt::magenta));
    moveTo(cmd, windowArea());
    // CurPicture numbers the shown picture: 0 for none, 1 for down, 2 for hover and 3 for normal.
    QCOMPARE(cmd->CurPicture(), 2);
    QVERIFY(cmd->MouseInside());
    log->entries.clear();

    press(Qt::RightButton);
    QCOMPARE(cmd->CurPicture(), 1);
    QCOMPARE(cmd->BackColorNormal(), kHoverFill);
    release(Qt::RightButton);
    QCOMPARE(cmd->CurPicture(), 2);
    // The first number is the button, 2 for the right one. Its release raises Click just as the
    // left one does.
    QCOMPARE(log->entries, (QStringList{"MouseDown 2 0 4 4", "MouseUp 2 0 4 4", "Click"}));
    QCOMPARE(cmd->BackColorNormal(), kHoverFill);
}

// The second press of a double click raises DblClick in place of MouseDown, yet its release raises
// MouseUp and Click like any other. One double click thus gives two Clicks.
void CmdInputTest::doubleClickRaisesClickOnEachRelease() {
    moveTo(cmd, windowArea());
    log->entries.clear();
    QTest::mouseDClick(host->windowHandle(), Qt::LeftButton, {}, host->mapFromGlobal(QCursor::pos()));
    QCOMPARE(log->names(), (QStringList{"MouseDown", "MouseUp", "Click", "DblClick", "MouseUp", "Click"}));

    // On the caption it is the same.
    moveTo(cmd, captionCentre());
    log->entries.clear();
    QTest::mouseDClick(host->windowHandle(), Qt::LeftButton, {}, host->mapFromGlobal(QCursor::pos()));
    QCOMPARE(log->names(), (QStringList{"MouseDown", "MouseUp", "Click", "DblClick", "MouseUp", "Click"}));
}

// Over the caption, x and y count from the caption's own corner instead of the button's. The
// expected values are worked out from the label's position, because its size depends on the font
// in use.
void CmdInputTest::movesOverTheCaptionReportCaptionCoordinates() {
    const QPoint inCaption = captionCentre();
    const QPoint captionOrigin = cmd->findChild<LabelElement*>(QStringLiteral("LabCaption"))->pos();
    moveTo(cmd, inCaption);
    const QPoint expected = inCaption - captionOrigin;
    QCOMPARE(log->entries,
             (QStringList{QStringLiteral("MouseMove 0 0 %1 %2").arg(expected.x()).arg(expected.y()), "MouseEnter"}));
    // With the capture held the next move still belongs to the caption.
    moveTo(cmd, inCaption + QPoint(1, 0));
    QCOMPARE(log->entries.last(), QStringLiteral("MouseMove 0 0 %1 %2").arg(expected.x() + 1).arg(expected.y()));
    QCOMPARE(cmd->BackColorNormal(), kHoverFill);
}

// With the picture shown, a move over it raises MouseMove alone: no MouseEnter, no hover fill and
// no poll. The capture is still taken and the hover picture is still chosen, so clicks and
// MouseOut work as before.
void CmdInputTest::pictureFaceTakesClicksWithoutColours() {
    cmd->setPicture_Normal(solidPicture(Qt::green));
    cmd->setPicture_Hover(solidPicture(Qt::yellow));
    cmd->setGraphical(-1);

    moveTo(cmd, windowArea());  // over the picture, away from the caption
    QCOMPARE(log->names(), QStringList{"MouseMove"});
    QVERIFY(capturing());
    QCOMPARE(cmd->CurPicture(), 2);
    QVERIFY(!cmd->MouseInside());  // the image leaves the flag alone
    QVERIFY(!polling());

    press(Qt::LeftButton);
    release(Qt::LeftButton);
    QCOMPARE(log->names(), (QStringList{"MouseMove", "MouseDown", "MouseUp", "Click"}));
    QCOMPARE(cmd->BackColorNormal(), kNormalFill);

    moveTo(host.get(), QPoint(20, 20));
    QCOMPARE(log->names().last(), QStringLiteral("MouseOut"));
    // The move off the button brings back the normal picture at once, with no paint needed in
    // between.
    QCOMPARE(cmd->CurPicture(), 3);
}

// MouseInside follows the switching of pictures, not the pointer. Without pictures it stays false
// even while the button is hovered and holds the capture, so it can't serve as a hover test.
void CmdInputTest::withoutPicturesMouseInsideStaysFalse() {
    moveTo(cmd, windowArea());
    QVERIFY(capturing());
    QVERIFY(!cmd->MouseInside());
    QCOMPARE(cmd->CurPicture(), 0);
    press(Qt::LeftButton);
    QCOMPARE(cmd->CurPicture(), 0);
    release(Qt::LeftButton);
    QVERIFY(!cmd->MouseInside());
}

// Painting the button sets the picture back to normal even though the pointer has not moved, so
// CurPicture goes from 2 to 3.
void CmdInputTest::hoverPictureLastsUntilTheNextPaint() {
    cmd->setPicture_Normal(solidPicture(Qt::green));
    cmd->setPicture_Hover(solidPicture(Qt::yellow));
    moveTo(cmd, windowArea());
    QCOMPARE(cmd->CurPicture(), 2);
    // The elements redrawing their new colours is no paint of the button.
    QCoreApplication::processEvents();
    QCOMPARE(cmd->CurPicture(), 2);
    // Unlike update, repaint paints before it returns, so the next line already sees the result.
    cmd->repaint();
    QCOMPARE(cmd->CurPicture(), 3);
}

// Disabling a hovered button drops the capture and greys the caption at once but leaves the poll
// running. That poll is what later raises MouseLeave and restores the colours.
void CmdInputTest::disabledControlTakesNoInputButThePollFinishes() {
    moveTo(cmd, windowArea());
    QVERIFY(polling());
    cmd->setEnabled(false);
    QVERIFY(!capturing());
    QCOMPARE(cmd->ForeColorNormal(), 0xB3B3B3);
    log->entries.clear();

    moveTo(cmd, windowArea() + QPoint(1, 1));
    press(Qt::LeftButton);
    release(Qt::LeftButton);
    QTest::keyClick(cmd, Qt::Key_Return);
    // The pointer is still over the button, so the poll has no leave to report yet and the log
    // must be completely empty.
    QVERIFY(log->entries.isEmpty());

    moveTo(host.get(), QPoint(20, 20));
    QTRY_COMPARE(log->names(), QStringList{"MouseLeave"});
    QCOMPARE(cmd->BackColorNormal(), kNormalFill);
    // The button is still disabled here. Ending the hover puts back the stored normal caption
    // colour, which replaces the grey.
    QCOMPARE(cmd->ForeColorNormal(), 0xFF0000);
}

// The shift column is the expected second KeyDown argument: 1 for Shift, 2 for Ctrl. The forward
// column says which neighbour gets the focus; Right and Down go forward, and holding Shift does
// not turn Right around.
void CmdInputTest::arrowsMoveTheFocusBeforeKeyDown_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<int>("keyCode");
    QTest::addColumn<int>("shift");

    QTest::newRow("right") << int(Qt::Key_Right) << int(Qt::NoModifier) << true << 39 << 0;
    QTest::newRow("shift+right") << int(Qt::Key_Right) << int(Qt::ShiftModifier) << true << 39 << 1;
    QTest::newRow("down") << int(Qt::Key_Down) << int(Qt::NoModifier) << true << 40 << 0;
    QTest::newRow("left") << int(Qt::Key_Left) << int(Qt::NoModifier) << false << 37 << 0;
    QTest::newRow("ctrl+up") << int(Qt::Key_Up) << int(Qt::ControlModifier) << false << 38 << 2;
}

void CmdInputTest::arrowsMoveTheFocusBeforeKeyDown() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, forward);
    QFETCH(int, keyCode);
    QFETCH(int, shift);

    cmd->setFocus();
    QWidget* focusAtKeyDown = nullptr;
    // The focus is recorded inside the signal. Reading it after the key press would not show
    // whether it moved before or after KeyDown was raised.
    connect(cmd, &Cmd::KeyDown, this, [&] { focusAtKeyDown = QApplication::focusWidget(); });
    QTest::keyPress(cmd, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // The cast gives both sides the same pointer type, which QCOMPARE requires.
    QCOMPARE(focusAtKeyDown, forward ? static_cast<QWidget*>(after) : before);
    // (QTest presses a modifier key first; that press raises its own KeyDown.)
    QCOMPARE(log->entries.last(), QStringLiteral("KeyDown %1 %2").arg(keyCode).arg(shift));
}

// A key press leaves the hover picture alone, whereas a key release paints the button, and that
// paint brings back the normal picture.
void CmdInputTest::keyUpRepaints() {
    cmd->setPicture_Normal(solidPicture(Qt::green));
    cmd->setPicture_Hover(solidPicture(Qt::yellow));
    moveTo(cmd, windowArea());
    cmd->setFocus();
    QCOMPARE(cmd->CurPicture(), 2);
    QTest::keyPress(cmd, Qt::Key_A);
    QCOMPARE(cmd->CurPicture(), 2);
    log->entries.clear();
    QTest::keyRelease(cmd, Qt::Key_A);
    QCOMPARE(log->entries, QStringList{"KeyUp 65 0"});
    QCOMPARE(cmd->CurPicture(), 3);
}

void CmdInputTest::keyCodesFollowTheVirtualKeyNumbering_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("keypad");
    QTest::addColumn<int>("keyCode");

    // The key is passed on as int to match the column type; a row holding Qt::Key would not fit
    // the declared column.
    const auto row = [](const char* name, Qt::Key key, bool keypad, int code) {
        QTest::newRow(name) << int(key) << keypad << code;
    };
    // Keypad digits are 96 plus the digit, so 5 gives 101. The same Qt key without the keypad flag
    // gives 53, which is why the flag has a column of its own.
    row("keypad 0", Qt::Key_0, true, 96);
    row("keypad 5", Qt::Key_5, true, 101);
    row("keypad 9", Qt::Key_9, true, 105);
    row("keypad *", Qt::Key_Asterisk, true, 106);
    row("keypad +", Qt::Key_Plus, true, 107);
    row("keypad separator", Qt::Key_Comma, true, 108);
    row("keypad -", Qt::Key_Minus, true, 109);
    row("keypad .", Qt::Key_Period, true, 110);
    row("keypad /", Qt::Key_Slash, true, 111);
    row("keypad Enter", Qt::Key_Enter, true, 13);
    row("keypad Home", Qt::Key_Home, true, 36);
    row("5", Qt::Key_5, false, 53);
    // From here punctuation comes in pairs, the plain and the shifted character of one key on a US
    // keyboard. Qt reports them as different keys, but both must give the same code.
    row(";", Qt::Key_Semicolon, false, 186);
    row(":", Qt::Key_Colon, false, 186);
    row("=", Qt::Key_Equal, false, 187);
    row("+", Qt::Key_Plus, false, 187);
    row(",", Qt::Key_Comma, false, 188);
    row("<", Qt::Key_Less, false, 188);
    row("-", Qt::Key_Minus, false, 189);
    row("_", Qt::Key_Underscore, false, 189);
    row(".", Qt::Key_Period, false, 190);
    row(">", Qt::Key_Greater, false, 190);
    row("/", Qt::Key_Slash, false, 191);
    row("?", Qt::Key_Question, false, 191);
    row("`", Qt::Key_QuoteLeft, false, 192);
    row("~", Qt::Key_AsciiTilde, false, 192);
    row("[", Qt::Key_BracketLeft, false, 219);
    row("{", Qt::Key_BraceLeft, false, 219);
    row("backslash", Qt::Key_Backslash, false, 220);
    row("|", Qt::Key_Bar, false, 220);
    row("]", Qt::Key_BracketRight, false, 221);
    row("}", Qt::Key_BraceRight, false, 221);
    row("'", Qt::Key_Apostrophe, false, 222);
    row("quote", Qt::Key_QuoteDbl, false, 222);
    // A key without a counterpart still raises KeyDown and KeyUp, with code 0.
    row("unknown", Qt::Key_unknown, false, 0);
}

void CmdInputTest::keyCodesFollowTheVirtualKeyNumbering() {
    QFETCH(int, key);
    QFETCH(bool, keypad);
    QFETCH(int, keyCode);

    // Sent as the platform delivers them, without the modifier-key presses
    // that QTest adds, so that only this key's events are logged.
    const Qt::KeyboardModifiers modifiers = keypad ? Qt::KeypadModifier : Qt::NoModifier;
    cmd->setFocus();
    QKeyEvent down(QEvent::KeyPress, key, modifiers);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(cmd, &down);
    QApplication::sendEvent(cmd, &up);
    // Keeps KeyDown and KeyUp only. Some rows may log more, as Enter also clicks.
    QStringList codes = log->entries.filter(QRegularExpression(QStringLiteral("^Key(Down|Up) ")));
    QCOMPARE(codes,
             (QStringList{QStringLiteral("KeyDown %1 0").arg(keyCode), QStringLiteral("KeyUp %1 0").arg(keyCode)}));
}

void CmdInputTest::enterSpaceAndAccessKeyClickOnce() {
    cmd->setFocus();
    QTest::keyClick(cmd, Qt::Key_Return);
    // Enter raises Click ahead of its own KeyDown, so a Click handler runs before the key handlers
    // do.
    QCOMPARE(log->entries, (QStringList{"Click", "KeyDown 13 0", "KeyPress 13", "KeyUp 13 0"}));

    log->entries.clear();
    QTest::keyClick(cmd, Qt::Key_Space);
    QCOMPARE(log->names().count("Click"), 1);

    // Holding the key repeats its press but clicks once.
    log->entries.clear();
    // The last argument marks the press as an auto-repeat, as sent while a key is held down.
    QKeyEvent repeated(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
    QApplication::sendEvent(cmd, &repeated);
    QCOMPARE(log->names().count("Click"), 0);

    // The caption's access key clicks from anywhere in the window.
    cmd->setCaption(QStringLiteral("&S 开始"));
    before->setFocus();
    log->entries.clear();
    // The key goes to the neighbour, so the click can only come through the access key marked by &
    // in the caption. It moves the focus to the button too.
    QTest::keyClick(before, Qt::Key_S, Qt::AltModifier);
    QCOMPARE(log->names().count("Click"), 1);
    QCOMPARE(QApplication::focusWidget(), cmd);

    cmd->setEnabled(false);
    log->entries.clear();
    QTest::keyClick(before, Qt::Key_S, Qt::AltModifier);
    QVERIFY(log->entries.isEmpty());
}

// Assistive tools must see one push button with no children, so the caption, border and picture
// elements stay hidden from them. The name follows the caption without its access key mark:
// "&Stop" reads as "Stop".
void CmdInputTest::accessibleAsPushButton() {
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(cmd);
    QVERIFY(button);
    QCOMPARE(button->role(), QAccessible::Button);
    QCOMPARE(button->text(QAccessible::Name), QStringLiteral("开始"));
    QVERIFY(button->state().focusable);
    QCOMPARE(button->childCount(), 0);

    QAccessibleActionInterface* actions = button->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // Runs before returning, so the Click is already logged on the next line. No mouse or key
    // events go with it.
    actions->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(log->entries, QStringList{"Click"});

    cmd->setCaption(QStringLiteral("&Stop"));
    QCOMPARE(button->text(QAccessible::Name), QStringLiteral("Stop"));
}

// Grabs the button in each state and samples single pixels instead of comparing whole images, so
// that the result does not depend on how the font is drawn.
void CmdInputTest::rendersEachState() {
    // KADRELO_RENDER_DIR set: the pictures are also written there to be looked at.
    const QString outDir = qEnvironmentVariable("KADRELO_RENDER_DIR");
    const auto render = [&](Cmd* button, const QString& name) {
        const QImage face = button->grab().toImage();
        if (!outDir.isEmpty()) face.save(outDir + "/cmd-" + name + ".png");
        return face;
    };
    const int midY = cmd->height() / 2;
    // Samples the row at half height, 33 / 2 = 16: x = 2 for the fill, x = 0 and x = 48 for the
    // two border edges. A failed QCOMPARE returns from this lambda only, so the test function
    // carries on with the next state.
    const auto checkLook = [&](const QImage& face, OleColor fill, OleColor border) {
        QCOMPARE(face.pixelColor(2, midY), toQColor(fill));
        QCOMPARE(face.pixelColor(0, midY), toQColor(border));
        QCOMPARE(face.pixelColor(face.width() - 1, midY), toQColor(border));
    };

    checkLook(render(cmd, "normal"), kNormalFill, 0xFF0000);
    moveTo(cmd, windowArea());
    // The hover and down borders are the default grey, since init stores neither key.
    checkLook(render(cmd, "hover"), kHoverFill, 0xB3B3B3);
    press(Qt::LeftButton);
    checkLook(render(cmd, "pressed"), kDownFill, 0xB3B3B3);
    release(Qt::LeftButton);
    moveTo(host.get(), QPoint(20, 20));
    cmd->setBorderCustom(0x0000FF);
    before->setFocus();  // the click gave it the focus, and the state colours replaced that border
    cmd->setFocus();
    checkLook(render(cmd, "focus"), kNormalFill, 0x0000FF);
    before->setFocus();

    cmd->setEnabled(false);
    const QImage disabled = render(cmd, "disabled");
    // Being disabled changes the caption colour only; fill and border look as in the normal state.
    checkLook(disabled, kNormalFill, 0xFF0000);
    cmd->setEnabled(true);

    cmd->setStyle(2);  // oval: the corners show the window background
    const QImage oval = render(cmd, "oval");
    QCOMPARE(oval.pixelColor(0, 0), toQColor(0xFFFFFF));
    QCOMPARE(oval.pixelColor(oval.width() / 2, midY + 4), toQColor(kNormalFill));
    cmd->setStyle(4);
    // Drawn without a check, for the picture file only.
    render(cmd, "rounded");
    cmd->setStyle(0);

    cmd->setPicture_Normal(solidPicture(Qt::green));
    cmd->setGraphical(-1);
    QCOMPARE(render(cmd, "picture").pixelColor(2, 2), QColor(Qt::green));
}

// The class is declared in this source file, so its moc output has to be included here as well.
QTEST_MAIN(CmdInputTest)
#include "cmd_input_test.moc"
