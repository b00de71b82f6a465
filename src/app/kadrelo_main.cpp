#include "kadrelo_main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include "amplifier_constants.h"
#include "scope_box.h"
#include "waveform_views.h"

namespace kadrelo::app {
namespace {

QComboBox* deviceList(QWidget* parent, const char* name, QRect place) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromUtf8(name));
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);  // typed text never becomes an entry
    box->setGeometry(place);
    return box;
}

}  // namespace

KadreloMain::KadreloMain(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Kadrelo主页"));
    setWindowTitle(QStringLiteral("Kadrelo"));
    setFixedSize(359, 300);

    readout_ = new QLabel(this);
    readout_->setObjectName(QStringLiteral("Label3"));
    readout_->setGeometry(96, 24, 177, 25);

    gainBar_ = new QScrollBar(Qt::Horizontal, this);
    gainBar_->setObjectName(QStringLiteral("HScroll1"));
    gainBar_->setGeometry(88, 48, 265, 17);
    gainBar_->setRange(kGainScrollMin, kGainScrollMax);
    gainBar_->setValue(0);
    gainBar_->setSingleStep(1);
    gainBar_->setPageStep(1);

    settings_ = new QWidget(this);
    settings_->setObjectName(QStringLiteral("Picture1"));
    settings_->setGeometry(80, 64, 273, 113);
    auto* captureLabel = new QLabel(QStringLiteral("选择输入设备:"), settings_);
    captureLabel->setObjectName(QStringLiteral("Label1"));
    captureLabel->setGeometry(0, 8, 177, 25);
    captureList_ = deviceList(settings_, "声卡选择", QRect(8, 32, 257, 22));
    auto* outputLabel = new QLabel(QStringLiteral("选择输出设备:"), settings_);
    outputLabel->setObjectName(QStringLiteral("Label2"));
    outputLabel->setGeometry(0, 64, 233, 17);
    outputList_ = deviceList(settings_, "输出声卡选择", QRect(16, 80, 249, 22));

    cmdPlay_ = new QPushButton(QStringLiteral("开始"), this);
    cmdPlay_->setObjectName(QStringLiteral("CmdPlay"));
    cmdPlay_->setGeometry(16, 88, 49, 33);

    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("Timer1"));

    AmplifierWidgets widgets;
    widgets.captureList = captureList_;
    widgets.outputList = outputList_;
    widgets.gainBar = gainBar_;
    widgets.readout = readout_;
    widgets.pump = timer_;
    widgets.caption = [this] { return cmdPlay_->text(); };
    widgets.setCaption = [this](const QString& text) { cmdPlay_->setText(text); };
    control_ = new AmplifierControl(std::move(widgets), this);
    auto* scope = new ScopeBox(this);  // BX
    scope->lower();                    // beneath every other control
    auto* views = new WaveformViews(this, scope, AmplifierWaveform(*control_));
    control_->setRedraw([views] { views->Redraw(); });
    connect(cmdPlay_, &QPushButton::clicked, control_, &AmplifierControl::startStop);

    control_->load();
}

KadreloMain::~KadreloMain() = default;

void KadreloMain::closeEvent(QCloseEvent* event) {
    // Closed through the system: shut the audio down and end the program,
    // whatever other window is still open.
    control_->unload();
    event->accept();
    QCoreApplication::quit();
}

}  // namespace kadrelo::app
