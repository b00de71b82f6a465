// The main window Kadrelo主页: the amplifier's controls at their places.
#pragma once

#include <QWidget>

#include "amplifier_control.h"

class QComboBox;
class QLabel;
class QPushButton;
class QScrollBar;
class QTimer;

namespace kadrelo::app {

class KadreloMain : public QWidget {
    Q_OBJECT

public:
    explicit KadreloMain(QWidget* parent = nullptr);
    ~KadreloMain() override;

    AmplifierControl& control() { return *control_; }
    QPushButton* playButton() const { return cmdPlay_; }
    QComboBox* captureList() const { return captureList_; }
    QComboBox* outputList() const { return outputList_; }
    QScrollBar* gainBar() const { return gainBar_; }
    QLabel* readout() const { return readout_; }
    QTimer* pumpTimer() const { return timer_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QPushButton* cmdPlay_;
    QScrollBar* gainBar_;
    QLabel* readout_;
    QWidget* settings_;
    QComboBox* captureList_;
    QComboBox* outputList_;
    QTimer* timer_;
    AmplifierControl* control_;
};

}  // namespace kadrelo::app

using Kadrelo主页 = kadrelo::app::KadreloMain;
