// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as the user sees it: where every control lies, what covers
// what, the tab order, the texts, colours and faces, and the five buttons as
// the window's description restores them.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

#include <memory>

#include "app/kadrelo_main.h"
#include "app/scope_box.h"
#include "app/usage_text.h"
#include "app/window_description.h"
#include "audio/device/simulated/simulated_backend.h"
#include "controls/button/cmd.h"
#include "controls/button/ole_color.h"
#include "controls/button/stored_control.h"
#include "support/scoped_backend.h"

namespace {

using kadrelo::Cmd;
using kadrelo::OleColor;

// Checks the main window from outside, through its child widgets, on a simulated sound backend.
// Every test gets a new window that is not shown yet; those that depend on what lies under a point
// or on the keyboard focus show it first. Controls are looked up by object name, and owner() turns
// whatever inner widget Qt reports back into one of those names, so that positions and focus
// compare as plain strings. The expected places, colours and texts stand in tables inside the
// tests, and a change to the window's design has to be made there too.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override { window = std::make_unique<Kadrelo主页>(); }
    // Key presses and focusWidget() depend on the window being active, and activation arrives
    // through the event loop, hence the wait.
    void showAndActivate() {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    QWidget* control(const char* name) const { return window->findChild<QWidget*>(QString::fromUtf8(name)); }
    // The named control a widget belongs to (a list's edit field, the text
    // box's viewport), or the window itself.
    QString owner(QWidget* widget) const {
        // A new control has to be added here as well; otherwise owner() climbs past it and reports
        // its parent or the window.
        static const QStringList names{"BX",     "HScroll1",  "Command1", "Command2", "CmdPlay",
                                       "CmdSet", "TxtInfo",   "Picture1", "声卡选择", "输出声卡选择",
                                       "Cmd1",   "Labelname", "Label3",   "Label1",   "Label2"};
        // Climbs from the widget to the nearest listed ancestor. A null widget, which childAt()
        // gives where no child lies, skips the loop and counts as the window.
        for (; widget && widget != window.get(); widget = widget->parentWidget())
            if (names.contains(widget->objectName())) return widget->objectName();
        return QStringLiteral("(window)");
    }
    QString at(QPoint windowPos) const { return owner(window->childAt(windowPos)); }

    // Declared before the window, so the backend is in place when SetUp builds the window and is
    // still there while the window is destroyed.
    kadrelo::test::ScopedBackend backend{std::make_shared<kadrelo::audio::SimulatedBackend>()};
    std::unique_ptr<Kadrelo主页> window;
};

TEST_F(MainWindow, IsAFramelessRedWindowWithItsTitleAndIcon) {
    EXPECT_EQ(window->objectName(), QStringLiteral("Kadrelo主页"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Kadrelo"));
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window->size(), QSize(359, 300));
    // Equal limits mean that the window cannot be resized.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    // The screenshot test grabs the screen at this same place and size, so the two have to change
    // together.
    EXPECT_EQ(window->pos(), QPoint(108, 161));
    EXPECT_FALSE(window->windowIcon().isNull());
    EXPECT_EQ(window->windowIcon().pixmap(16, 16).size(), QSize(16, 16));

    // The picture from the top left corner, its flat red where no drawing is.
    const QImage face = window->grab().toImage();
    // Both points are clear of every control, since grab() paints the children too: x = 200 lies
    // between the title, which ends at 136, and the \"?\" button, which starts at 264.
    EXPECT_EQ(face.pixelColor(200, 10), QColor(0xFC, 0x2E, 0x32));
    EXPECT_EQ(face.pixelColor(5, 295), QColor(0xFC, 0x2E, 0x32));
}

TEST_F(MainWindow, ControlsLieAtTheirPlacesAndShowAsDesigned) {
    struct Place {
        const char* name;
        const char* parent;
        QRect rect;
        bool shownAtStart;
    };
    // One place a line.
    // clang-format off
    const Place places[] = {
        {"Cmd1", "Kadrelo主页", {296, 0, 33, 33}, true},
        {"Picture1", "Kadrelo主页", {80, 64, 273, 113}, false},
        {"Label1", "Picture1", {0, 8, 177, 25}, true},
        {"声卡选择", "Picture1", {8, 32, 257, 22}, true},
        {"Label2", "Picture1", {0, 64, 233, 17}, true},
        {"输出声卡选择", "Picture1", {16, 80, 249, 22}, true},
        {"TxtInfo", "Kadrelo主页", {80, 64, 273, 113}, false},
        {"CmdSet", "Kadrelo主页", {16, 144, 49, 25}, true},
        {"CmdPlay", "Kadrelo主页", {16, 88, 49, 33}, true},
        {"Command2", "Kadrelo主页", {328, 0, 33, 33}, true},
        {"Command1", "Kadrelo主页", {264, 0, 33, 33}, true},
        {"HScroll1", "Kadrelo主页", {88, 48, 265, 17}, true},
        {"BX", "Kadrelo主页", {96, 72, 257, 217}, true},
        {"Labelname", "Kadrelo主页", {8, 8, 129, 17}, true},
        {"Label3", "Kadrelo主页", {96, 24, 177, 25}, true},
    };
    // clang-format on
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        QWidget* widget = control(place.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget()->objectName(), QString::fromUtf8(place.parent));
        // Places are relative to the parent: Label1 at (0, 8) in a panel at (80, 64) lies at (80,
        // 72) in the window.
        EXPECT_EQ(widget->geometry(), place.rect);
        // The window is not shown in this test, so isVisible() would be false for everything.
        // isHidden() tells only whether the control itself is hidden, which is why the panel's
        // children count as shown although the panel is not.
        EXPECT_EQ(!widget->isHidden(), place.shownAtStart);
    }

    auto* gain = window->gainBar();
    EXPECT_EQ(gain->orientation(), Qt::Horizontal);
    // The range is that of the gain values: eight steps double the gain, so the ends stand for
    // 0.125 and 8, and 0 leaves the sound unchanged.
    EXPECT_EQ(gain->minimum(), -24);
    EXPECT_EQ(gain->maximum(), 24);
    EXPECT_EQ(gain->value(), 0);
    EXPECT_EQ(gain->singleStep(), 1);
    EXPECT_EQ(gain->pageStep(), 1);

    EXPECT_TRUE(window->captureList()->isEditable());
    EXPECT_TRUE(window->outputList()->isEditable());
    EXPECT_FALSE(window->usageBox()->isReadOnly());
    EXPECT_EQ(window->usageBox()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(window->usageBox()->frameShape(), QFrame::NoFrame);
}

TEST_F(MainWindow, TextsColoursAndFaces) {
    const QColor blue(0, 0, 255), white(255, 255, 255), red(255, 0, 0), navy(0, 0, 128);
    // The text is compared for labels only, and a row with NoRole skips the colour check. TxtInfo
    // has two rows because its text and its background are separate roles.
    struct Look {
        const char* name;
        QString text;
        QPalette::ColorRole role;
        QColor colour;
        double points;
        bool bold;
    };
    const Look looks[] = {
        {"Labelname", QStringLiteral("Kadrelo"), QPalette::WindowText, white, 10.5, true},
        {"Label3", QStringLiteral("扩音倍数:1.000"), QPalette::WindowText, blue, 12, false},
        {"Label1", QStringLiteral("选择输入设备:"), QPalette::WindowText, blue, 10.5, true},
        {"Label2", QStringLiteral("选择输出设备:"), QPalette::WindowText, blue, 10.5, true},
        {"TxtInfo", {}, QPalette::Text, navy, 10.5, false},
        {"TxtInfo", {}, QPalette::Base, red, 10.5, false},
        {"声卡选择", {}, QPalette::NoRole, {}, 10.5, false},
        {"输出声卡选择", {}, QPalette::NoRole, {}, 10.5, false},
    };
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        QWidget* widget = control(look.name);
        ASSERT_NE(widget, nullptr);
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            EXPECT_EQ(label->text(), look.text);
            EXPECT_EQ(label->alignment(), Qt::AlignLeft | Qt::AlignTop);
            EXPECT_FALSE(label->autoFillBackground());  // transparent
        }
        if (look.role != QPalette::NoRole) {
            EXPECT_EQ(widget->palette().color(look.role), look.colour);
        }
        const QFont font = widget->font();
        // This is the family asked for, not the one the system found. value(0) on an empty list
        // gives an empty string, so a missing family fails the comparison and does not crash.
        EXPECT_EQ(font.families().value(0), QStringLiteral("AR PL SungtiL GB"));
        EXPECT_EQ(font.pointSizeF(), look.points);
        EXPECT_EQ(font.bold(), look.bold);
        EXPECT_FALSE(font.italic() || font.underline() || font.strikeOut());
        // Whatever face the system resolves it to draws Chinese, not boxes.
        EXPECT_TRUE(QFontMetrics(font).inFont(QChar(u'选'))) << QFontInfo(font).family().toStdString();
    }
    // The red panel is painted, so the lists on it keep the style's colours.
    const QImage panel = [&] {
        window->settingsPanel()->show();
        return window->settingsPanel()->grab().toImage();
    }();
    // In the panel's own coordinates, this point is right of the lists, which end at x = 264, and
    // above the first label, which starts at y = 8.
    EXPECT_EQ(panel.pixelColor(270, 2), red);
}

TEST_F(MainWindow, LaterControlsCoverEarlierOnesAndLabelsLieBeneath) {
    // childAt() finds visible children only, so the window has to be shown before any point is
    // asked for.
    window->show();
    // The read-out covers rows 24 to 48 and the gain bar starts at row 48, so this row belongs to
    // both and the one on top answers.
    EXPECT_EQ(at({100, 48}), "HScroll1");  // over the gain read-out's last row
    EXPECT_EQ(at({296, 10}), "Cmd1");      // over the "?" button's last column
    EXPECT_EQ(at({20, 12}), "Labelname");
    EXPECT_EQ(at({40, 200}), "(window)");

    // Both panels and the scope contain this point. Within the settings panel it is (120, 56),
    // between the first list, which ends at row 53, and the second label, which starts at row 64,
    // so the panel itself answers there and not one of its children.
    const QPoint shared(200, 120);  // in the panels' rectangle, over the scope
    EXPECT_EQ(at(shared), "BX");
    window->usageBox()->show();
    EXPECT_EQ(at(shared), "TxtInfo");
    window->settingsPanel()->show();
    EXPECT_EQ(at(shared), "Picture1");
    // Inside the panel the lists cover the labels above them.
    EXPECT_EQ(at(QPoint(80, 64) + QPoint(20, 32)), "声卡选择");
    // Row 80 of the panel is both the last row of Label2 and the first of the list.
    EXPECT_EQ(at(QPoint(80, 64) + QPoint(20, 80)), "输出声卡选择");
    EXPECT_EQ(at(QPoint(80, 64) + QPoint(20, 20)), "Label1");
    // Hiding the upper panel uncovers the usage text, which was still shown beneath it.
    window->settingsPanel()->hide();
    EXPECT_EQ(at(shared), "TxtInfo");
}

TEST_F(MainWindow, TabVisitsTheShownControlsInOrder) {
    showAndActivate();
    EXPECT_EQ(owner(QApplication::focusWidget()), "BX");  // the first of the order has it at start
    const auto tour = [&](Qt::Key key) {
        // Each tour starts from the scope, so its result does not depend on where the last one
        // ended.
        window->scope()->setFocus();
        QStringList visited{owner(QApplication::focusWidget())};
        // Twelve presses give thirteen entries, enough to go round and show the wrap: with seven
        // controls shown the scope comes again as the eighth entry, with both panels open and
        // eleven controls as the twelfth.
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(QApplication::focusWidget(), key);
            visited << owner(QApplication::focusWidget());
        }
        return visited;
    };
    EXPECT_EQ(tour(Qt::Key_Tab), (QStringList{"BX", "HScroll1", "Command1", "Command2", "CmdPlay", "CmdSet", "Cmd1",
                                              "BX", "HScroll1", "Command1", "Command2", "CmdPlay", "CmdSet"}));

    window->usageBox()->show();
    window->settingsPanel()->show();
    // The usage box can be edited, so a Tab that it took as input would change its text.
    const QString before = window->usageBox()->toPlainText();
    EXPECT_EQ(tour(Qt::Key_Tab), (QStringList{"BX", "HScroll1", "Command1", "Command2", "CmdPlay", "CmdSet", "TxtInfo",
                                              "Picture1", "声卡选择", "输出声卡选择", "Cmd1", "BX", "HScroll1"}));
    EXPECT_EQ(tour(Qt::Key_Backtab),
              (QStringList{"BX", "Cmd1", "输出声卡选择", "声卡选择", "Picture1", "TxtInfo", "CmdSet", "CmdPlay",
                           "Command2", "Command1", "HScroll1", "BX", "Cmd1"}));
    EXPECT_EQ(window->usageBox()->toPlainText(), before);  // Tab typed nothing

    // The scope, the gain bar and the panel take the focus when clicked too.
    for (QWidget* widget :
         {static_cast<QWidget*>(window->scope()), static_cast<QWidget*>(window->gainBar()), window->settingsPanel()})
        EXPECT_EQ(widget->focusPolicy(), Qt::StrongFocus) << widget->objectName().toStdString();
}

TEST_F(MainWindow, UsageTextIsStoredWithCrLfAndShownAsTwelveLines) {
    const QStringList lines{
        "使用说明：",
        "1、点击右下方的“开始”按钮，您对着电",
        "脑麦克风讲的话将放大后再通过电脑声卡",
        "输出；",
        "2、调节下方的滚动条可以调节声音的放大",
        "倍数；",
        "3、点击右下角的“置顶”按钮可以将本工",
        "具置顶或取消置顶；",
        "4、点击右下角的“设置”按钮可以选择输",
        "入设备和输出设备；",
        "5、输出声音的音响应远离麦克风，以免产",
        "生啸叫现象。",
    };
    QByteArray stored;
    for (const QString& line : lines) stored += line.toUtf8() + "\r\n";
    // Compared as bytes, so the line ends count as well as the words.
    EXPECT_EQ(kadrelo::app::usageText().toUtf8(), stored);

    const QTextDocument* shown = window->usageBox()->document();
    // The lines are looked up by block number below, so a wrong count ends the test here.
    ASSERT_EQ(shown->blockCount(), 13);  // the last line end opens an empty line
    // The expected lines have no line ends, so a carriage return left in the shown text would fail
    // here.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(shown->findBlockByNumber(i).text(), lines[i]) << "line " << i + 1;
    EXPECT_TRUE(shown->lastBlock().text().isEmpty());
    // Each stored line fits the box: none is broken into two.
    window->usageBox()->show();
    // The lines are broken to the width of the box, less its scroll bar, which is always there;
    // both are shown so that the box has its real size when the lines are counted.
    window->show();
    for (int i = 0; i < 12; ++i) {
        const QTextBlock block = shown->findBlockByNumber(i);
        shown->documentLayout()->blockBoundingRect(block);  // lays out lines scrolled out of view too
        EXPECT_EQ(block.layout()->lineCount(), 1) << "line " << i + 1;
    }
}

TEST_F(MainWindow, ButtonsAreRestoredFromTheirStoredSets) {
    // These colours keep blue in the high byte and red in the low one, the reverse of the usual
    // RRGGBB: 0xFF8080 is red 0x80, green 0x80, blue 0xFF.
    constexpr OleColor kLightBlue = 0xFF8080, kPaleBlue = 0xFFC0C0, kBlue = 0xFF0000;
    constexpr OleColor kLightRed = 0x8080FF, kPaleRed = 0xC0C0FF, kRed = 0x0000FF, kWhite = 0xFFFFFF;
    constexpr OleColor kGrey = 0xB3B3B3, kLightGrey = 0xEFF1F2;
    // Holds only what differs between the buttons; what all five share is compared with constants
    // in the loop.
    struct Looks {
        const char* name;
        const char* caption;
        OleColor hover, down, borderNormal, borderHover, borderDown, borderCustom, foreNormal;
    };
    const Looks buttons[] = {
        {"Command1", "?", kLightBlue, kPaleBlue, kLightBlue, kPaleBlue, kPaleBlue, kGrey, kBlue},
        {"Cmd1", "一", kLightBlue, kPaleBlue, kBlue, kLightBlue, kPaleBlue, kGrey, kBlue},
        {"Command2", "X", kLightRed, kPaleRed, kGrey, kPaleRed, kPaleRed, kLightRed, kRed},
        {"CmdPlay", "开始", kLightBlue, kPaleBlue, kBlue, kLightBlue, kPaleBlue, kGrey, kBlue},
        {"CmdSet", "设置", kLightBlue, kPaleBlue, kBlue, kLightBlue, kPaleBlue, kGrey, kBlue},
    };
    const auto description = kadrelo::app::mainWindowDescription();
    // Each row below looks up its own entry by name, so with equal counts no stored button goes
    // unchecked.
    ASSERT_EQ(description.size(), std::size(buttons));
    for (const Looks& b : buttons) {
        SCOPED_TRACE(b.name);
        auto* button = qobject_cast<Cmd*>(control(b.name));
        // Null when the control is missing and also when it is some other kind of widget.
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->Caption(), QString::fromUtf8(b.caption));
        EXPECT_EQ(button->BackGround(), kWhite);
        EXPECT_EQ(button->BackColorNormal(), kLightGrey);
        EXPECT_EQ(button->BackColorHover(), b.hover);
        EXPECT_EQ(button->BackColorDown(), b.down);
        EXPECT_EQ(button->BorderColorNormal(), b.borderNormal);
        EXPECT_EQ(button->BorderColorHover(), b.borderHover);
        EXPECT_EQ(button->BorderColorDown(), b.borderDown);
        EXPECT_EQ(button->BorderCustom(), b.borderCustom);
        EXPECT_EQ(button->ForeColorNormal(), b.foreNormal);
        EXPECT_EQ(button->ForeColorHover(), kWhite);
        EXPECT_EQ(button->ForeColorDown(), kWhite);
        EXPECT_TRUE(button->Stretch());
        EXPECT_EQ(button->Graphical(), 0);  // no picture shown
        EXPECT_EQ(button->FontSize(), 11);

        // Saving the restored button gives back its stored set, key for key,
        // in the order the window keeps it.
        const auto stored = std::find_if(description.begin(), description.end(),
                                         [&](const auto& entry) { return entry.name == b.name; });
        // Stops before the entry is read, as the search gives end() when no entry has this name.
        ASSERT_NE(stored, description.end());
        EXPECT_EQ(stored->progId, QStringLiteral("Kadrelo.Cmd"));
        // The live button is saved and compared, so anything that changed it after it was restored
        // would show. Starting the amplifier changes the caption of CmdPlay, for one, so this
        // needs a window in which nothing was clicked.
        EXPECT_TRUE(kadrelo::SaveControl(*button) == stored->properties);
    }
}

}  // namespace
