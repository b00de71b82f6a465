#include "amplifier_control.h"

#include <QComboBox>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>

#include "amplifier_constants.h"
#include "gain_stage.h"
#include "list_index.h"

namespace kadrelo::app {
namespace {
const QString kStart = QStringLiteral("开始");
const QString kStop = QStringLiteral("停止");
}  // namespace

AmplifierControl::AmplifierControl(AmplifierWidgets widgets, QObject* parent)
    : QObject(parent), w_(std::move(widgets)) {
    w_.pump->setInterval(kPumpIntervalMs);
    w_.pump->setTimerType(Qt::PreciseTimer);
    connect(w_.pump, &QTimer::timeout, this, &AmplifierControl::pump);
    connect(w_.gainBar, &QScrollBar::valueChanged, this, &AmplifierControl::gainUpdate);
    connect(w_.gainBar, &QScrollBar::sliderMoved, this, &AmplifierControl::gainUpdate);
    connect(w_.captureList, &QComboBox::activated, this, &AmplifierControl::captureListClicked);
    connect(w_.outputList, &QComboBox::activated, this, &AmplifierControl::outputListClicked);
}

AmplifierControl::~AmplifierControl() = default;

clsWaveIn& AmplifierControl::capture() {
    if (!capture_) capture_ = std::make_unique<clsWaveIn>();
    return *capture_;
}

clsWaveOut& AmplifierControl::playback() {
    if (!playback_) playback_ = std::make_unique<clsWaveOut>();
    return *playback_;
}

IWaveOut_Opus& AmplifierControl::jitter() {
    if (!jitter_) jitter_ = std::make_shared<IWaveOut_Opus>();
    return *jitter_;
}

OutDevices& AmplifierControl::outputs() {
    if (!outputs_) outputs_ = std::make_unique<OutDevices>();
    return *outputs_;
}

void AmplifierControl::setListIndex(QComboBox* list, int index) {
    list->setCurrentIndex(index);
    if (list == w_.captureList) captureListClicked();
    if (list == w_.outputList) outputListClicked();
}

void AmplifierControl::load() {
    gain_ = 1.0f;
    w_.captureList->clear();
    capture().RefreshDevices();
    const std::int32_t n = capture().DeviceCount();
    for (std::int32_t i = 0; i < n; ++i) {
        w_.captureList->addItem(QString::fromStdString(capture().DeviceName(i)));
        if (i == n - 1) setListIndex(w_.captureList, 0);
    }
    const std::int32_t m = outputs().initOutDevice();
    for (std::int32_t i = 0; i < m; ++i) {
        w_.outputList->addItem(QString::fromStdString(outputs().GetName(i)));
    }
    // With no output device there is no entry to select; a start then asks
    // for the default output, as the capture side does.
    if (m > 0) setListIndex(w_.outputList, 0);
    gainUpdate();
}

void AmplifierControl::startStop() {
    if (w_.caption() != kStart) {
        w_.setCaption(kStart);
        w_.pump->stop();
        return;
    }
    w_.setCaption(kStop);
    if (!capture().OpenDevice(listIndex(*w_.captureList), kFramesPerSecond, kBytesPerSample, kChannels,
                              kFramesPerBuffer, kCaptureBuffers)) {
        // Nothing runs, so the button offers to start again.
        w_.setCaption(kStart);
        return;
    }
    capture().StartRecording();
    w_.pump->start();
    jitter().ResetBuffer();
    playback().OpenDevice(kFramesPerSecond, kBytesPerSample, kChannels, kFramesPerBuffer, kPlaybackBuffers,
                          listIndex(*w_.outputList));
    block_.assign(static_cast<std::size_t>(capture().BufferBytes() / 2), 0);
    playback().Source(jitter_);
    playback().Play();
}

void AmplifierControl::pump() {
    std::int16_t* p = block_.data();
    const auto bytes = static_cast<std::int32_t>(block_.size() * 2);
    while (capture().ReadBuffers(p, kBlocksPerRead) != 0) {
        applyGain(p, static_cast<std::size_t>(capture().Channels() * capture().SamplesPerBuffer()), gain_);
        jitter().WriteBytes(p, bytes);
        playback().FeedBuffers();
    }
    if (redraw_) redraw_();
}

void AmplifierControl::gainUpdate() {
    gain_ = gainForScroll(static_cast<std::int16_t>(w_.gainBar->value()));
    w_.readout->setText(gainReadout(gain_));
}

void AmplifierControl::captureListClicked() {
    if (listIndex(*w_.captureList) >= 0) audioShutdown();
}

void AmplifierControl::outputListClicked() { audioShutdown(); }

void AmplifierControl::audioShutdown() {
    capture().CloseDevice();
    playback().CloseDevice();
    jitter().ReleaseBuffer();
    w_.pump->stop();
    // Nothing runs afterwards, so the button offers to start again.
    w_.setCaption(kStart);
}

void AmplifierControl::unload() { audioShutdown(); }

}  // namespace kadrelo::app
