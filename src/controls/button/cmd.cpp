// SPDX-License-Identifier: GPL-3.0-or-later
#include "cmd.h"

#include "caption_font.h"
#include "cmd_accessible.h"
#include "image_element.h"
#include "label_element.h"
#include "pointer_news.h"
#include "property_errors.h"
#include "round_half_even.h"
#include "shape_element.h"

#include <QAccessible>
#include <QFocusEvent>
#include <QPalette>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace kadrelo {

namespace {

// Design settings of the control window and its elements.
constexpr OleColor kDesignBackColor = 0xEFF1F2;
constexpr OleColor kDesignBorderColor = 0xB3B3B3;
constexpr OleColor kDisabledCaptionColor = 0xB3B3B3;
constexpr double kDesignFontSize = 10.5;
constexpr int kStretchMargin = 8;  // pixels left and right of a caption the control fits
constexpr QSize kDesignSize(49, 33);

}  // namespace

// setBackGround may run before the elements exist because it touches only the palette and the
// handler. Everything that reaches Ajustar_Botao has to come after all three elements are made,
// since the layout uses each of them.
Cmd::Cmd(QWidget* parent) : QWidget(parent) {
    installCmdAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAutoFillBackground(true);
    setFont(captionFont(kDesignFontSize));
    setBackGround(kDesignBackColor);

    // Created back to front: shape, image, label.
    ShapeBorder = new ShapeElement(this);
    ShapeBorder->setObjectName(QStringLiteral("ShapeBorder"));
    ShapeBorder->setFillColor(kDesignBackColor);
    ShapeBorder->setBorderColor(kDesignBorderColor);

    ImgIcon = new ImageElement(this);
    ImgIcon->setObjectName(QStringLiteral("ImgIcon"));
    ImgIcon->setStretch(true);
    ImgIcon->setVisible(false);

    LabCaption = new LabelElement(this);
    LabCaption->setObjectName(QStringLiteral("LabCaption"));
    LabCaption->setFont(captionFont(kDesignFontSize));
    LabCaption->setCaption(QStringLiteral("按钮"));
    LabCaption->setForeColor(0);

    TimerMouse = new QTimer(this);
    TimerMouse->setObjectName(QStringLiteral("TimerMouse"));
    TimerMouse->setInterval(1);
    TimerMouse->setTimerType(Qt::PreciseTimer);
    connect(TimerMouse, &QTimer::timeout, this, &Cmd::pollLeave);
    // The poll pauses while nothing happens and goes on with the next news.
    pointerNews_ = new PointerNews(this, [this] {
        if (pointerNews_->watching() && !TimerMouse->isActive()) TimerMouse->start();
    });

    for (FaceElement* element : {static_cast<FaceElement*>(ShapeBorder), static_cast<FaceElement*>(ImgIcon),
                                 static_cast<FaceElement*>(LabCaption)}) {
        connect(element, &FaceElement::redrawing, this, [this] { elementRedrawPending_ = true; });
    }
    // Qt does not pass mouse tracking on to child widgets; without it, moves over the image or
    // caption with no button held would go unreported. The filter lets Cmd see the events of both
    // elements first.
    for (QWidget* element : {static_cast<QWidget*>(ImgIcon), static_cast<QWidget*>(LabCaption)}) {
        element->setMouseTracking(true);
        element->installEventFilter(this);
    }
    connect(LabCaption, &LabelElement::captionChanged, this, &Cmd::onCaptionChanged);

    resize(kDesignSize);
    // The caption was set before its signal was connected, and a widget not yet shown gets its
    // resize event later, so this call does the first layout and registers the access key.
    onCaptionChanged();
    ImgIcon->setPicture(Picture_Normal());
}

Cmd::~Cmd() = default;

void Cmd::setPropertyChangedHandler(std::function<void(const QString&)> handler) {
    propertyChanged_ = std::move(handler);
}

// Runs the handler at once. Some setters call this before they update the face: in setGraphical
// the new value is stored, but ImgIcon still has its old visibility while the handler runs.
void Cmd::notice(const char* propertyName) {
    if (propertyChanged_) propertyChanged_(QString::fromLatin1(propertyName));
}

// --- properties ------------------------------------------------------------

QString Cmd::Caption() const { return LabCaption->caption(); }

void Cmd::setCaption(const QString& New_Value) {
    LabCaption->setCaption(New_Value);  // the label reports a change: layout
    notice("Caption");
}

std::int32_t Cmd::Style() const { return ShapeBorder->shape(); }

void Cmd::setStyle(std::int32_t New_Value) {
    // The range is tested before the narrowing cast, which would otherwise turn 65537 into the
    // valid shape 1. When either check throws, notice is not reached.
    if (New_Value < std::numeric_limits<std::int16_t>::min() || New_Value > std::numeric_limits<std::int16_t>::max())
        throw OverflowError();
    ShapeBorder->setShape(static_cast<std::int16_t>(New_Value));
    notice("Style");
}

std::int16_t Cmd::FontSize() const {
    // Rounding comes before the range test, so 32767.4 reads as 32767, while 32767.5 rounds to
    // 32768 and throws.
    const double size = roundHalfEven(LabCaption->font().pointSizeF());
    if (size > std::numeric_limits<std::int16_t>::max()) throw OverflowError();
    return static_cast<std::int16_t>(size);
}

void Cmd::setFontSize(std::int16_t New_Value) {
    // A font refuses a size below 1 point. A stored size that small must not
    // stop the restore of the keys after it, so it shows the smallest caption.
    QFont font = LabCaption->font();
    font.setPointSizeF(std::max<double>(New_Value, 1));
    LabCaption->setFont(font);
    notice("FontSize");
}

bool Cmd::FontBold() const { return LabCaption->font().bold(); }

void Cmd::setFontBold(bool New_Value) {
    // The bold flag is changed on a copy of the current font, so family and size stay as they are.
    QFont font = LabCaption->font();
    font.setBold(New_Value);
    LabCaption->setFont(font);
    notice("FontBold");
}

// Qt sets this attribute when the widget itself is disabled. isEnabled() would also be false under
// a disabled parent and so would not tell the control's own setting.
bool Cmd::Enabled() const { return !testAttribute(Qt::WA_ForceDisabled); }

void Cmd::setEnabled(bool New_Value) {
    // The qualified name reaches the base method; a plain call would recurse. The resulting change
    // event passes through changeEvent, which gives up the mouse capture before the handler is
    // told.
    QWidget::setEnabled(New_Value);
    notice("Enabled");
    // storedForeColorNormal_ is not overwritten by the grey, so enabling the control again brings
    // the program's colour back.
    LabCaption->setForeColor(New_Value ? storedForeColorNormal_ : kDisabledCaptionColor);
    repaintControlWindow();
}

void Cmd::setBorderGotFocus(std::int16_t New_Value) {
    // Stored only: the border itself changes at the next focus event.
    storedBorderGotFocus_ = New_Value;
    notice("BorderGotFocus");
}

PictureRef Cmd::Picture_Normal() {
    if (!pictureNormal_) pictureNormal_ = makeEmptyPicture();
    return pictureNormal_;
}

void Cmd::setPicture_Normal(PictureRef vNewPic) {
    pictureNormal_ = std::move(vNewPic);
    notice("Picture_Normal");
    // Goes through the getter, so a null picture reaches the image as an empty one. The new
    // picture shows at once, whatever look the control has.
    ImgIcon->setPicture(Picture_Normal());
}

PictureRef Cmd::Picture_Down() {
    if (!pictureDown_) pictureDown_ = makeEmptyPicture();
    return pictureDown_;
}

// Replaces the stored reference and leaves the image alone. If the old down picture is on show, it
// stays there, and CurPicture then answers 0 unless its handle matches one of the stored pictures.
void Cmd::setPicture_Down(PictureRef vNewPic) {
    pictureDown_ = std::move(vNewPic);
    notice("Picture_Down");
}

PictureRef Cmd::Picture_Hover() {
    if (!pictureHover_) pictureHover_ = makeEmptyPicture();
    return pictureHover_;
}

void Cmd::setPicture_Hover(PictureRef vNewPic) {
    pictureHover_ = std::move(vNewPic);
    notice("Picture_Hover");
}

void Cmd::setGraphical(std::int16_t New_Value) {
    storedGraphical_ = New_Value;
    notice("Graphical");
    ImgIcon->setVisible(storedGraphical_ == -1);
    Ajustar_Botao();
}

// Turning stretching off keeps the width last reached; the layout then centres the caption in it.
void Cmd::setStretchToText(std::int16_t New_Value) {
    storedStretchToText_ = New_Value;
    notice("StretchToText");
    Ajustar_Botao();
}

void Cmd::setText_Visible(std::int16_t New_Value) {
    storedText_Visible_ = New_Value;
    notice("Text_Visible");
    LabCaption->setVisible(storedText_Visible_ == -1);
    Ajustar_Botao();
}

bool Cmd::Stretch() const { return ImgIcon->stretch(); }

void Cmd::setStretch(bool vNewValue) {
    ImgIcon->setStretch(vNewValue);
    notice("Stretch");
}

std::int32_t Cmd::CurPicture() {
    const std::int64_t shown = handleOf(ImgIcon->picture());
    // A zero handle is sorted out first, so an image without a picture cannot match a state whose
    // own picture has handle 0. When one picture serves several states, the first match below
    // wins, normal before down before hover.
    if (shown == 0) return 0;
    if (shown == Picture_Normal()->Handle()) return 3;
    if (shown == Picture_Down()->Handle()) return 1;
    if (shown == Picture_Hover()->Handle()) return 2;
    return 0;
}

OleColor Cmd::ForeColorNormal() const { return LabCaption->foreColor(); }

// Shows the colour at once even while the control hovers or is pressed, whereas the hover and down
// colours wait until ApplyStateColors next reads them. The normal fill and border setters work the
// same way.
void Cmd::setForeColorNormal(OleColor New_Value) {
    storedForeColorNormal_ = New_Value;
    LabCaption->setForeColor(New_Value);
    notice("ForeColorNormal");
}

void Cmd::setForeColorHover(OleColor New_Value) {
    storedForeColorHover_ = New_Value;
    notice("ForeColorHover");
}

void Cmd::setForeColorDown(OleColor New_Value) {
    storedForeColorDown_ = New_Value;
    notice("ForeColorDown");
}

void Cmd::setBackGround(OleColor New_Value) {
    windowBackColor_ = New_Value;
    QPalette palette = this->palette();
    // The palette colour becomes visible because the constructor switched on automatic background
    // filling.
    palette.setColor(QPalette::Window, toQColor(New_Value));
    setPalette(palette);
    notice("BackGround");
}

OleColor Cmd::BackColorNormal() const { return ShapeBorder->fillColor(); }

void Cmd::setBackColorNormal(OleColor New_Value) {
    storedBackColorNormal_ = New_Value;
    ShapeBorder->setFillColor(New_Value);
    notice("BackColorNormal");
}

void Cmd::setBackColorHover(OleColor New_Value) {
    storedBackColorHover_ = New_Value;
    notice("BackColorHover");
}

void Cmd::setBackColorDown(OleColor New_Value) {
    storedBackColorDown_ = New_Value;
    notice("BackColorDown");
}

void Cmd::setBorderCustom(OleColor New_Value) {
    storedBorderCustom_ = New_Value;
    notice("BorderCustom");
}

OleColor Cmd::BorderColorNormal() const { return ShapeBorder->borderColor(); }

void Cmd::setBorderColorNormal(OleColor New_Value) {
    storedBorderColorNormal_ = New_Value;
    ShapeBorder->setBorderColor(New_Value);
    notice("BorderColorNormal");
}

void Cmd::setBorderColorHover(OleColor New_Value) {
    storedBorderColorHover_ = New_Value;
    notice("BorderColorHover");
}

void Cmd::setBorderColorDown(OleColor New_Value) {
    storedBorderColorDown_ = New_Value;
    notice("BorderColorDown");
}

// --- layout and looks --------------------------------------------------------

void Cmd::Ajustar_Botao() {
    if (storedStretchToText_ == -1) {
        // A caption 40 pixels wide gives 40 + 16 = 56; with the text hidden only the two margins
        // remain, 16.
        const int width = storedText_Visible_ == -1 ? LabCaption->width() + 2 * kStretchMargin : 2 * kStretchMargin;
        resize(width, height());  // resizes the control, whose resize step lays out again
    }
    // Read after the resize, so the elements get the new size. The nested layout asks for the same
    // width again, which raises no further resize event, and so the recursion ends.
    const int W = width();
    const int H = height();
    ShapeBorder->setGeometry(0, 0, W, H);
    ImgIcon->setGeometry(0, 0, W, H);
    // Dividing by 2.0 keeps half pixels: a label 16 high in a control 33 high sits at 8.5.
    LabCaption->setTop((H - LabCaption->height()) / 2.0);
    // Without stretching, a caption wider than the control gets a negative left and is cut equally
    // on both sides: (49 - 60) / 2.0 = -5.5.
    LabCaption->setLeft(storedStretchToText_ == -1 ? double(kStretchMargin) : (W - LabCaption->width()) / 2.0);
}

// Takes the stored colours, not the getters: BackColorNormal(), for one, returns the fill on show,
// which may be the hover fill. The border is set too, so a focus colour on show is replaced.
void Cmd::ApplyStateColors() {
    switch (VisualState) {
        case Look::Hover:
            ShapeBorder->setFillColor(storedBackColorHover_);
            LabCaption->setForeColor(storedForeColorHover_);
            ShapeBorder->setBorderColor(storedBorderColorHover_);
            break;
        case Look::Pressed:
            ShapeBorder->setFillColor(storedBackColorDown_);
            LabCaption->setForeColor(storedForeColorDown_);
            ShapeBorder->setBorderColor(storedBorderColorDown_);
            break;
        case Look::Normal:
            ShapeBorder->setFillColor(storedBackColorNormal_);
            LabCaption->setForeColor(storedForeColorNormal_);
            ShapeBorder->setBorderColor(storedBorderColorNormal_);
            break;
    }
}

// Sets the border alone, so losing focus does not touch the fill or the caption colour, such as
// the grey of a disabled control.
void Cmd::applyBorderOfState() {
    switch (VisualState) {
        case Look::Hover: ShapeBorder->setBorderColor(storedBorderColorHover_); break;
        case Look::Pressed: ShapeBorder->setBorderColor(storedBorderColorDown_); break;
        case Look::Normal: ShapeBorder->setBorderColor(storedBorderColorNormal_); break;
    }
}

void Cmd::onCaptionChanged() {
    Ajustar_Botao();
    // The old key is released before a new one is grabbed; otherwise the button would still answer
    // to the previous caption's key. "&Play" yields Alt+P, and a caption without a mnemonic leaves
    // the id at 0, meaning none is held.
    if (accessKeyId_ != 0) releaseShortcut(accessKeyId_);
    const QKeySequence accessKey = QKeySequence::mnemonic(LabCaption->caption());
    accessKeyId_ = accessKey.isEmpty() ? 0 : grabShortcut(accessKey);
    QAccessibleEvent nameChanged(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&nameChanged);
}

void Cmd::repaintControlWindow() {
    repaintRequested_ = true;
    // repaint() paints before it returns, so the flag is up during exactly that paint. update()
    // would paint later, when the flag is already down.
    repaint();
    repaintRequested_ = false;
}

void Cmd::paintEvent(QPaintEvent*) {
    // The paint step: the image shows the normal picture again. A paint that
    // only redraws elements after they changed is no paint of the control
    // window; otherwise a hover or pressed picture would vanish at once.
    const bool elementsOnly = elementRedrawPending_ && !repaintRequested_;
    // Cleared before setPicture, so that a redrawing signal raised by that call marks the
    // following paint instead of being wiped out.
    elementRedrawPending_ = false;
    if (!elementsOnly) ImgIcon->setPicture(Picture_Normal());
}

void Cmd::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Handlers run before the layout: they see the control's new size but the elements still at
    // their old places.
    emit Resize();
    Ajustar_Botao();
}

void Cmd::changeEvent(QEvent* event) {
    // A window that is disabled gives up the pointer capture.
    if (event->type() == QEvent::EnabledChange && !isEnabled() && QWidget::mouseGrabber() == this) releaseMouse();
    QWidget::changeEvent(event);
}

void Cmd::focusInEvent(QFocusEvent* event) {
    // The colour lasts until something else sets the border, such as a change of look through
    // ApplyStateColors.
    if (storedBorderGotFocus_ == -1) ShapeBorder->setBorderColor(storedBorderCustom_);
    QWidget::focusInEvent(event);
}

void Cmd::focusOutEvent(QFocusEvent* event) {
    // The focus colour gives way to the border of the state the control is in.
    if (storedBorderGotFocus_ == -1) applyBorderOfState();
    QWidget::focusOutEvent(event);
}

}  // namespace kadrelo
