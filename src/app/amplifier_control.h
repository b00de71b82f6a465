// The amplifier's control logic behind the main window: loading the device
// lists, start and stop, the pump that carries each captured block through
// the gain and the jitter buffer into playback, the gain read-out, and the
// audio shutdown. It drives the window's widgets and knows nothing of their
// looks.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "audio/capture/cls_wave_in.h"
#include "audio/capture/out_devices.h"
#include "audio/playback/cls_wave_out.h"
#include "audio/playback/i_wave_out_opus.h"

class QComboBox;
class QLabel;
class QScrollBar;
class QTimer;

namespace kadrelo::app {

struct AmplifierWidgets {
    QComboBox* captureList = nullptr;  // 声卡选择
    QComboBox* outputList = nullptr;   // 输出声卡选择
    QScrollBar* gainBar = nullptr;     // HScroll1
    QLabel* readout = nullptr;         // Label3
    QTimer* pump = nullptr;            // Timer1
    // The start/stop button's caption, which carries the running state.
    std::function<QString()> caption;
    std::function<void(const QString&)> setCaption;
};

class AmplifierControl : public QObject {
    Q_OBJECT

public:
    AmplifierControl(AmplifierWidgets widgets, QObject* parent = nullptr);
    ~AmplifierControl() override;

    // Called at the end of every pump tick to redraw the waveform views.
    void setRedraw(std::function<void()> redraw) { redraw_ = std::move(redraw); }

    void load();
    void startStop();  // the start/stop button was clicked
    void pump();       // one tick of the pump timer
    void gainUpdate();
    void audioShutdown();
    void unload();
    // Sets a list's index as a user's choice would, raising its click.
    void setListIndex(QComboBox* list, int index);

    float gain() const { return gain_; }
    const std::vector<std::int16_t>& sampleBlock() const { return block_; }
    clsWaveIn& capture();
    clsWaveOut& playback();
    IWaveOut_Opus& jitter();

private:
    void captureListClicked();
    void outputListClicked();
    OutDevices& outputs();

    AmplifierWidgets w_;
    std::unique_ptr<clsWaveIn> capture_;
    std::unique_ptr<clsWaveOut> playback_;
    std::shared_ptr<IWaveOut_Opus> jitter_;
    std::vector<std::int16_t> block_;
    std::unique_ptr<OutDevices> outputs_;
    float gain_ = 1.0f;
    std::function<void()> redraw_;
};

}  // namespace kadrelo::app
