// SPDX-License-Identifier: GPL-3.0-or-later
// Pointer, keyboard and access-key handling of Cmd and the events it raises.
#include "cmd.h"

#include "image_element.h"
#include "input_codes.h"
#include "label_element.h"
#include "pointer_news.h"
#include "round_half_even.h"
#include "window_system.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QShortcutEvent>
#include <QTimer>

namespace kadrelo {

namespace ws = window_system;

bool Cmd::IsCursorOver() const {
    // Where the cursor cannot be seen outside our windows, the control's own
    // leave notification is the only news that it went.
    if (!ws::ReportsCursorOutsideOwnWindows() && !underMouse()) return false;
    return ws::WindowFromPoint(ws::GetCursorPos()) == this;
}

Cmd::Element Cmd::elementAt(QPointF windowPos) const {
    const QPoint pos = windowPos.toPoint();
    if (LabCaption->isVisible() && LabCaption->geometry().contains(pos)) return Element::Caption;
    if (ImgIcon->isVisible() && ImgIcon->geometry().contains(pos)) return Element::Image;
    return Element::Window;
}

QPointF Cmd::toElement(Element element, QPointF windowPos) const {
    switch (element) {
        case Element::Caption: return windowPos - LabCaption->pos();
        case Element::Image: return windowPos - ImgIcon->pos();
        case Element::Window: break;
    }
    return windowPos;
}

// Events on the control window itself: while the control holds the pointer
// capture every pointer event arrives here, so the position tells the element.
void Cmd::mouseMoveEvent(QMouseEvent* event) {
    const Element element = elementAt(event->position());
    dispatchPointer(element, event, toElement(element, event->position()));
}

void Cmd::mousePressEvent(QMouseEvent* event) { mouseMoveEvent(event); }
void Cmd::mouseReleaseEvent(QMouseEvent* event) { mouseMoveEvent(event); }
void Cmd::mouseDoubleClickEvent(QMouseEvent* event) { mouseMoveEvent(event); }

bool Cmd::eventFilter(QObject* watched, QEvent* event) {
    const bool pointerEvent = event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress ||
                              event->type() == QEvent::MouseButtonRelease ||
                              event->type() == QEvent::MouseButtonDblClick;
    if (pointerEvent && (watched == LabCaption || watched == ImgIcon)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        dispatchPointer(watched == LabCaption ? Element::Caption : Element::Image, mouse, mouse->position());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void Cmd::dispatchPointer(Element element, QMouseEvent* event, QPointF pos) {
    event->accept();
    if (!isEnabled()) return;
    const qint16 Shift = shiftMask(event->modifiers());
    switch (event->type()) {
        case QEvent::MouseMove: pointerMoved(element, buttonMask(event->buttons()), Shift, pos.x(), pos.y()); break;
        case QEvent::MouseButtonPress:
            pointerPressed(element, buttonMask(event->button()), Shift, pos.x(), pos.y());
            break;
        case QEvent::MouseButtonRelease:
            pointerReleased(element, buttonMask(event->button()), Shift, pos.x(), pos.y());
            break;
        case QEvent::MouseButtonDblClick:
            // Takes the place of the second press, as the platform's double click does.
            emit DblClick();
            break;
        default: break;
    }
}

void Cmd::pointerMoved(Element element, qint16 Button, qint16 Shift, double X, double Y) {
    emit MouseMove(Button, Shift, X, Y);
    if (element == Element::Image) {
        // The image only swaps pictures and watches the capture.
        if (Button != 1) trackCapture(false, X, Y);
        return;
    }
    if (Button < 2) {
        if (!IsCursorOver()) {
            Hovering = false;
            VisualState = Look::Normal;
            ApplyStateColors();
        } else if (Button == 0 && !Hovering) {
            TimerMouse->start();
            pointerNews_->start();
            Hovering = true;
            emit MouseEnter();
            VisualState = Look::Hover;
            ApplyStateColors();
        } else if (Button == 1) {
            VisualState = Look::Pressed;
            ApplyStateColors();
            Hovering = false;
        }
    }
    if (Button == 1) return;
    trackCapture(true, X, Y);
}

// Takes the capture on the first move; with it held, gives it up (and says
// MouseOut) once a move finds the pointer off the control window.
void Cmd::trackCapture(bool tracksMouseInside, double X, double Y) {
    if (ws::GetCapture() != this) {
        ws::SetCapture(this);
        const PictureRef hover = Picture_Hover();
        if (hover->Handle() != handleOf(ImgIcon->picture())) {
            ImgIcon->setPicture(hover);
            if (tracksMouseInside) mouseInside_ = true;
        }
        return;
    }
    const QPoint client(static_cast<int>(roundHalfEven(X)), static_cast<int>(roundHalfEven(Y)));
    if (ws::WindowFromPoint(ws::ClientToScreen(this, client)) == this) return;
    repaintControlWindow();
    ws::ReleaseCapture();
    ImgIcon->setPicture(Picture_Normal());
    if (tracksMouseInside) mouseInside_ = false;
    emit MouseOut();
}

void Cmd::pointerPressed(Element element, qint16 Button, qint16 Shift, double X, double Y) {
    if (element == Element::Window) ImgIcon->setPicture(Picture_Down());
    emit MouseDown(Button, Shift, X, Y);
    if (element != Element::Image && Button == 1) {
        VisualState = Look::Pressed;
        ApplyStateColors();
    }
}

void Cmd::pointerReleased(Element element, qint16 Button, qint16 Shift, double X, double Y) {
    if (element == Element::Window) ImgIcon->setPicture(Picture_Hover());
    emit MouseUp(Button, Shift, X, Y);
    if (element == Element::Image) {
        emit Click();
        return;
    }
    VisualState = IsCursorOver() ? Look::Hover : Look::Normal;
    emit Click();
    ApplyStateColors();
}

void Cmd::pollLeave() {
    // With no news the answer of the last look stands, and the poll pauses
    // until news comes: a resting pointer costs neither a round trip to the
    // window system nor a wake-up.
    if (!pointerNews_->take()) {
        TimerMouse->stop();
        return;
    }
    if (IsCursorOver()) return;
    TimerMouse->stop();
    pointerNews_->stop();
    Hovering = false;
    emit MouseLeave();
    VisualState = Look::Normal;
    ApplyStateColors();
}

void Cmd::keyPressEvent(QKeyEvent* event) {
    if (!isEnabled()) return;
    qint16 KeyCode = keyCode(*event);
    qint16 Shift = shiftMask(event->modifiers());
    // What a keyboard user expects of a push button; pressing and holding
    // the key clicks once.
    if ((KeyCode == 13 || KeyCode == 32) && !event->isAutoRepeat()) emit Click();
    if (KeyCode == 39 || KeyCode == 40) ws::SendTab(false);
    else if (KeyCode == 37 || KeyCode == 38) ws::SendTab(true);
    emit KeyDown(KeyCode, Shift);
    if (auto ascii = keyAscii(*event)) emit KeyPress(*ascii);
}

void Cmd::keyReleaseEvent(QKeyEvent* event) {
    // A held key repeats its press only; it is released once.
    if (!isEnabled() || event->isAutoRepeat()) return;
    qint16 KeyCode = keyCode(*event);
    qint16 Shift = shiftMask(event->modifiers());
    emit KeyUp(KeyCode, Shift);
    repaintControlWindow();
}

bool Cmd::event(QEvent* event) {
    if (event->type() == QEvent::Shortcut) {
        // The caption's access key. When several controls share it, it only
        // moves the focus, so that the user can choose.
        const auto* shortcut = static_cast<QShortcutEvent*>(event);
        if (isEnabled()) {
            setFocus(Qt::ShortcutFocusReason);
            if (!shortcut->isAmbiguous()) emit Click();
        }
        return true;
    }
    return QWidget::event(event);
}

void Cmd::clickWithoutPointer() {
    if (isEnabled()) emit Click();
}

}  // namespace kadrelo
