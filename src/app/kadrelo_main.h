// SPDX-License-Identifier: GPL-3.0-or-later
// The main window Kadrelo主页: a borderless red window with the amplifier's
// controls at their places, moved by dragging its background.
#pragma once

#include <QPixmap>
#include <QWidget>

#include "amplifier_control.h"
#include "caption_drag.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QScrollBar;
class QTimer;

namespace kadrelo {
class Cmd;
}

namespace kadrelo::app {

class ScopeBox;

class KadreloMain : public QWidget {
    Q_OBJECT

public:
    // Builds the widgets first, then hands their pointers to control_, connects the buttons and
    // calls load() last. Throws DescriptionError when a button has no stored set or its class
    // makes no Cmd.
    explicit KadreloMain(QWidget* parent = nullptr);
    ~KadreloMain() override;

    AmplifierControl& control() { return *control_; }
    Cmd* playButton() const { return cmdPlay_; }
    QComboBox* captureList() const { return captureList_; }
    QComboBox* outputList() const { return outputList_; }
    QScrollBar* gainBar() const { return gainBar_; }
    QLabel* readout() const { return readout_; }
    QTimer* pumpTimer() const { return timer_; }
    QWidget* settingsPanel() const { return settings_; }
    QPlainTextEdit* usageBox() const { return usage_; }
    ScopeBox* scope() const { return scope_; }  // BX
    // The menu that a right-click on the background or the scope opens, or
    // the Menu key, and its checkable "低延迟".
    QMenu* menu() const { return menu_; }
    QAction* lowLatencyItem() const { return lowLatency_; }
    // Its checkable "防啸叫", and, while notches are held, a line for each
    // ("陷波 1234 Hz −9 dB") and "清除陷波", filled in as the menu opens.
    QAction* howlGuardItem() const { return howlGuard_; }
    // The howl guard for this run, as the command line or the stored
    // settings give it: shown in the menu, and not stored.
    void applyHowlGuard(bool on);
    // The latency mode for this run, as the command line or the stored
    // settings give it: shown in the menu, and not stored.
    void applyLatency(LatencyMode mode);
    // Opens the menu at a point of the screen.
    void openMenu(const QPoint& globalPosition);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void buildLabels();
    void buildSettingsPanel();
    void buildUsageBox();
    void chainTabOrder();
    void connectCommands();
    void buildMenu();
    void lowLatencyChosen(bool on);
    void howlGuardChosen(bool on);
    void listNotches();

    QPixmap background_;
    CaptionDrag drag_;
    QLabel* readout_ = nullptr;
    ScopeBox* scope_ = nullptr;
    QScrollBar* gainBar_ = nullptr;
    Cmd* cmdUsage_ = nullptr;          // Command1, "?"
    Cmd* cmdClose_ = nullptr;          // Command2, "X"
    Cmd* cmdPlay_ = nullptr;           // CmdPlay
    Cmd* cmdSettings_ = nullptr;       // CmdSet
    QPlainTextEdit* usage_ = nullptr;  // TxtInfo
    QWidget* settings_ = nullptr;      // Picture1
    QComboBox* captureList_ = nullptr;
    QComboBox* outputList_ = nullptr;
    Cmd* cmdMinimise_ = nullptr;  // Cmd1, "一"
    QTimer* timer_ = nullptr;
    AmplifierControl* control_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* lowLatency_ = nullptr;
    QAction* howlGuard_ = nullptr;
    QList<QAction*> notchItems_;  // the notches' lines and the clear item
};

}  // namespace kadrelo::app

using Kadrelo主页 = kadrelo::app::KadreloMain;
