// SPDX-License-Identifier: GPL-3.0-or-later
#include "pointer_news.h"

#include <QCoreApplication>
#include <QEvent>

namespace kadrelo {

namespace {

// Filters the application's events and keeps one flag saying that the window under the pointer may
// have changed. start() installs the filter and raises the flag, eventFilter() raises it on the
// event types listed here, and take() reads and clears it. The callback runs when an event raises
// a lowered flag, so a burst of mouse moves runs it once until the next take().
bool mayMoveTheWindowUnderThePointer(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::NonClientAreaMouseMove:
        case QEvent::TabletMove:
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::HoverEnter:
        case QEvent::HoverLeave:
        case QEvent::HoverMove:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::DragLeave:
        case QEvent::GrabMouse:
        case QEvent::UngrabMouse:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::ZOrderChange:
        case QEvent::ParentChange:
        case QEvent::WindowStateChange:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
        case QEvent::Expose:
        case QEvent::Close:
        case QEvent::PlatformSurface: return true;
        default: return false;
    }
}

}  // namespace

PointerNews::PointerNews(QObject* parent, std::function<void()> arrived)
    : QObject(parent), arrived_(std::move(arrived)) {
    setObjectName(QStringLiteral("PointerNews"));
}

void PointerNews::start() {
    // Raised even when already watching, so that a repeated start() also forces a look; the
    // callback does not run for it.
    news_ = true;
    if (watching_) return;
    QCoreApplication::instance()->installEventFilter(this);
    watching_ = true;
}

void PointerNews::stop() {
    if (!watching_) return;
    QCoreApplication::instance()->removeEventFilter(this);
    watching_ = false;
}

bool PointerNews::take() {
    // Unwatched, nothing can be known: every look is needed.
    const bool news = news_ || !watching_;
    news_ = false;
    return news;
}

bool PointerNews::eventFilter(QObject* watched, QEvent* event) {
    if (!news_ && mayMoveTheWindowUnderThePointer(event->type())) {
        // Raised before the callback, so that a take() inside it finds the news.
        news_ = true;
        if (arrived_) arrived_();
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace kadrelo
