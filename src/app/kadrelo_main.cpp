// SPDX-License-Identifier: GPL-3.0-or-later
#include "kadrelo_main.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>

#include <cmath>
#include <cstdio>

#include "amplifier_constants.h"
#include "controls/button/cmd.h"
#include "controls/button/control_factory.h"
#include "controls/button/ole_color.h"
#include "controls/button/stored_control.h"
#include "scope_box.h"
#include "song_font.h"
#include "stored_settings.h"
#include "usage_text.h"
#include "waveform_views.h"
#include "window_description.h"

namespace kadrelo::app {
namespace {

constexpr OleColor kRed = 0x0000FF;
constexpr OleColor kBlue = 0xFF0000;
constexpr OleColor kNavy = 0x800000;
constexpr OleColor kWhite = 0xFFFFFF;
constexpr double kSongSize = 10.5;  // points
constexpr double kReadoutSize = 12;

// A plain box filled with its back colour. The colour is painted, not put into
// the palette, so that the controls on it keep the style's own colours.
class ColourBox : public QWidget {
public:
    ColourBox(QWidget* parent, OleColor colour) : QWidget(parent), colour_(toQColor(colour)) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_); }

private:
    QColor colour_;
};

void setColour(QWidget& widget, QPalette::ColorRole role, OleColor colour) {
    QPalette palette = widget.palette();
    palette.setColor(role, toQColor(colour));
    widget.setPalette(palette);
}

// Labels draw on their container with no background of their own.
QLabel* label(QWidget* parent, const char* name, const QString& caption, QRect place, OleColor colour,
              const QFont& font) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromUtf8(name));
    label->setGeometry(place);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setFont(font);
    setColour(*label, QPalette::WindowText, colour);
    return label;
}

QComboBox* deviceList(QWidget* parent, const char* name, QRect place) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromUtf8(name));
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);  // typed text never becomes an entry
    box->setGeometry(place);
    box->setFont(songFont(kSongSize));
    return box;
}

// Creates a skinned button by its class and restores it from its stored set.
Cmd* storedButton(QWidget& parent, const std::vector<StoredControlEntry>& description, const char* name, QPoint place) {
    const QString wanted = QString::fromUtf8(name);
    for (const StoredControlEntry& entry : description) {
        if (entry.name != wanted) continue;
        auto* button = qobject_cast<Cmd*>(CreateControl(entry.progId, parent));
        if (!button) throw DescriptionError("window description: " + entry.progId.toStdString() + " is no button");
        button->setObjectName(wanted);
        button->move(place);
        RestoreControl(*button, entry.properties);
        return button;
    }
    throw DescriptionError("window description: no stored set for " + wanted.toStdString());
}

}  // namespace

KadreloMain::KadreloMain(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), background_(QStringLiteral(":/kadrelo/background.png")) {
    setObjectName(QStringLiteral("Kadrelo主页"));
    setWindowTitle(QStringLiteral("Kadrelo"));
    setWindowIcon(QIcon(QStringLiteral(":/kadrelo/icon.png")));
    setFixedSize(359, 300);
    move(108, 161);

    const std::vector<StoredControlEntry> description = mainWindowDescription();

    // Created from the bottom of the stacking order up; labels lie beneath
    // every other control of their container.
    buildLabels();
    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("Timer1"));

    scope_ = new ScopeBox(this);  // BX

    gainBar_ = new QScrollBar(Qt::Horizontal, this);
    gainBar_->setObjectName(QStringLiteral("HScroll1"));
    gainBar_->setGeometry(88, 48, 265, 17);
    gainBar_->setRange(kGainScrollMin, kGainScrollMax);
    gainBar_->setValue(0);
    gainBar_->setSingleStep(1);
    gainBar_->setPageStep(1);
    gainBar_->setFocusPolicy(Qt::StrongFocus);

    cmdUsage_ = storedButton(*this, description, "Command1", {264, 0});
    cmdClose_ = storedButton(*this, description, "Command2", {328, 0});
    cmdPlay_ = storedButton(*this, description, "CmdPlay", {16, 88});
    cmdSettings_ = storedButton(*this, description, "CmdSet", {16, 144});
    buildUsageBox();
    buildSettingsPanel();
    cmdMinimise_ = storedButton(*this, description, "Cmd1", {296, 0});

    chainTabOrder();

    AmplifierWidgets widgets;
    widgets.captureList = captureList_;
    widgets.outputList = outputList_;
    widgets.gainBar = gainBar_;
    widgets.readout = readout_;
    widgets.pump = timer_;
    widgets.setCaption = [this](const QString& text) { cmdPlay_->setCaption(text); };
    control_ = new AmplifierControl(std::move(widgets), this);
    auto* views = new WaveformViews(this, scope_, AmplifierWaveform(*control_));
    control_->setRedraw([views] { views->Redraw(); });
    connectCommands();
    buildMenu();

    control_->load();
}

KadreloMain::~KadreloMain() = default;

void KadreloMain::buildLabels() {
    readout_ = label(this, "Label3", QStringLiteral("扩音倍数:0.1"), {96, 24, 177, 25}, kBlue, songFont(kReadoutSize));
    label(this, "Labelname", QStringLiteral("Kadrelo"), {8, 8, 129, 17}, kWhite, songFont(kSongSize, true));
}

void KadreloMain::buildUsageBox() {
    usage_ = new QPlainTextEdit(this);
    usage_->setObjectName(QStringLiteral("TxtInfo"));
    usage_->setGeometry(80, 64, 273, 113);
    usage_->setFrameShape(QFrame::NoFrame);
    usage_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    usage_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    usage_->setTabChangesFocus(true);
    usage_->setFont(songFont(kSongSize));
    setColour(*usage_, QPalette::Base, kRed);
    setColour(*usage_, QPalette::Text, kNavy);
    usage_->document()->setDocumentMargin(0);
    // The stored text ends its lines with CR LF; the box shows them as lines.
    QString shown = usageText();
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    usage_->setPlainText(shown);
    usage_->hide();
}

void KadreloMain::buildSettingsPanel() {
    settings_ = new ColourBox(this, kRed);
    settings_->setObjectName(QStringLiteral("Picture1"));
    settings_->setGeometry(80, 64, 273, 113);
    settings_->setFocusPolicy(Qt::StrongFocus);
    const QFont bold = songFont(kSongSize, true);
    label(settings_, "Label2", QStringLiteral("选择输出设备:"), {0, 64, 233, 17}, kBlue, bold);
    label(settings_, "Label1", QStringLiteral("选择输入设备:"), {0, 8, 177, 25}, kBlue, bold);
    outputList_ = deviceList(settings_, "输出声卡选择", {16, 80, 249, 22});
    captureList_ = deviceList(settings_, "声卡选择", {8, 32, 257, 22});
    settings_->hide();
}

void KadreloMain::chainTabOrder() {
    QWidget* const chain[] = {scope_, gainBar_,  cmdUsage_,    cmdClose_,   cmdPlay_,    cmdSettings_,
                              usage_, settings_, captureList_, outputList_, cmdMinimise_};
    for (std::size_t i = 1; i < std::size(chain); ++i) setTabOrder(chain[i - 1], chain[i]);
}

void KadreloMain::connectCommands() {
    connect(cmdPlay_, &Cmd::Click, control_, &AmplifierControl::startStop);
    connect(cmdMinimise_, &Cmd::Click, this, [this] { setWindowState(windowState() | Qt::WindowMinimized); });
    // Ends the program at once: leaving the event loop directly sends no close
    // events, so the unload (and its audio shutdown) does not run.
    connect(cmdClose_, &Cmd::Click, this, [] { QCoreApplication::exit(0); });
    connect(cmdUsage_, &Cmd::Click, this, [this] { usage_->setHidden(!usage_->isHidden()); });
    connect(cmdSettings_, &Cmd::Click, this, [this] { settings_->setHidden(!settings_->isHidden()); });
}

void KadreloMain::buildMenu() {
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("menu"));
    lowLatency_ = menu_->addAction(QStringLiteral("低延迟"));
    lowLatency_->setCheckable(true);
    // Only a user's choice is stored: triggered, not toggled.
    connect(lowLatency_, &QAction::triggered, this, &KadreloMain::lowLatencyChosen);
    howlGuard_ = menu_->addAction(QStringLiteral("防啸叫"));
    howlGuard_->setCheckable(true);
    connect(howlGuard_, &QAction::triggered, this, &KadreloMain::howlGuardChosen);
    connect(menu_, &QMenu::aboutToShow, this, &KadreloMain::listNotches);
    // The Menu key opens this menu wherever the focus is, also on a control
    // with a menu of its own.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_Menu), this);
    connect(menuKey, &QShortcut::activated, this, [this] {
        const QWidget* focus = focusWidget();
        openMenu(focus != nullptr ? focus->mapToGlobal(focus->rect().center()) : mapToGlobal(rect().center()));
    });
}

void KadreloMain::applyLatency(LatencyMode mode) {
    control_->setLatency(mode);
    lowLatency_->setChecked(mode == LatencyMode::Low);
}

void KadreloMain::lowLatencyChosen(bool on) {
    const LatencyMode mode = on ? LatencyMode::Low : LatencyMode::Standard;
    control_->setLatency(mode);
    if (const auto problem = storeLatency(mode)) {
        std::fprintf(stderr, "kadrelo: %s; the choice holds for this run only\n", problem->toLocal8Bit().constData());
    }
}

void KadreloMain::applyHowlGuard(bool on) {
    control_->setHowlGuard(on);
    howlGuard_->setChecked(on);
}

void KadreloMain::howlGuardChosen(bool on) {
    control_->setHowlGuard(on);
    if (const auto problem = storeHowlGuard(on)) {
        std::fprintf(stderr, "kadrelo: %s; the choice holds for this run only\n", problem->toLocal8Bit().constData());
    }
}

// The notches held as the menu opens, deepest first, and the item that
// clears them.
void KadreloMain::listNotches() {
    for (QAction* item : notchItems_) {
        menu_->removeAction(item);
        item->deleteLater();
    }
    notchItems_.clear();
    const auto notches = control_->notches();
    if (notches.empty()) return;
    for (const auto& notch : notches) {
        const QString depth = QString::number(static_cast<int>(std::lround(notch.depthDb)))
                                  .replace(QLatin1Char('-'), QStringLiteral("\u2212"));
        QAction* line = menu_->addAction(
            QStringLiteral("陷波 %1 Hz %2 dB").arg(static_cast<int>(std::lround(notch.hz))).arg(depth));
        line->setEnabled(false);
        notchItems_.append(line);
    }
    QAction* clear = menu_->addAction(QStringLiteral("清除陷波"));
    connect(clear, &QAction::triggered, control_, &AmplifierControl::clearNotches);
    notchItems_.append(clear);
}

void KadreloMain::openMenu(const QPoint& globalPosition) { menu_->popup(globalPosition); }

void KadreloMain::contextMenuEvent(QContextMenuEvent* event) {
    // By the pointer: on the background or the scope only, not on a control
    // or a label that passed the event on.
    if (event->reason() == QContextMenuEvent::Mouse) {
        QWidget* under = childAt(event->pos());
        if (under != nullptr && under != scope_) {
            event->ignore();
            return;
        }
    }
    event->accept();
    openMenu(event->globalPos());
}

void KadreloMain::paintEvent(QPaintEvent*) {
    // The back colour lies under the picture, which is drawn unscaled from the
    // top left corner; its right and bottom parts lie outside the window.
    QPainter painter(this);
    painter.fillRect(rect(), toQColor(kRed));
    painter.drawPixmap(0, 0, background_);
}

void KadreloMain::mousePressEvent(QMouseEvent* event) {
    // Only the background itself: a press on a control or a label is that
    // control's, even when the control lets it pass on.
    if (event->button() == Qt::LeftButton && event->buttons() == Qt::LeftButton &&
        !childAt(event->position().toPoint()))
        drag_.press(*this, event->globalPosition().toPoint());
}

void KadreloMain::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) drag_.move(*this, event->globalPosition().toPoint());
}

void KadreloMain::mouseReleaseEvent(QMouseEvent*) { drag_.release(); }

void KadreloMain::closeEvent(QCloseEvent* event) {
    // Closed through the system: shut the audio down and end the program,
    // whatever other window is still open.
    control_->unload();
    event->accept();
    QCoreApplication::quit();
}

}  // namespace kadrelo::app
