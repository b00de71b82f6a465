// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <functional>

namespace kadrelo {

// Tells the hover's leave poll whether anything happened since its last look
// that may have changed the window under the pointer. Looking costs a round
// trip to the X server (the cursor position, then the window there) and the
// poll ticks every millisecond, so a resting pointer must cost nothing.
//
// While watching, every event of the application passes by: pointer motion
// and crossings reported to any of our windows, and our windows or widgets
// shown, hidden, moved, resized or restacked, are news. Another client's
// window opening over ours, or the pointer going into one, reaches us as a
// leave of our window.
class PointerNews : public QObject {
    Q_OBJECT

public:
    // arrived runs when news comes while there was none, so that a poll
    // paused for want of news can start again.
    explicit PointerNews(QObject* parent, std::function<void()> arrived = {});

    // Starts watching; the first take() after it is news, so that the poll
    // looks at least once.
    void start();
    void stop();
    bool watching() const { return watching_; }

    // Whether there was news since the last call, clearing it.
    bool take();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> arrived_;
    bool watching_ = false;
    bool news_ = false;
};

}  // namespace kadrelo
