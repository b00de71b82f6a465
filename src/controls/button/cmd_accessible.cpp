// SPDX-License-Identifier: GPL-3.0-or-later
#include "cmd_accessible.h"

#include "cmd.h"

#include <QKeySequence>

namespace kadrelo {

namespace {

// Presents a Cmd to Qt's accessibility layer as a push button. The factory is offered an object
// and wraps it only if it is a Cmd, which is what makes the cast in cmd() valid. Queries read the
// live widget, so nothing is cached here. Name and shortcut both come from the caption, and a
// press goes through clickWithoutPointer. Requests not specific to the button fall through to
// QAccessibleWidget.
QString withoutAccessKeyMarks(const QString& caption) {
    QString text;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // Skips the mark and takes the next character unexamined, so "&Save" gives "Save" and "A
        // && B" gives "A & B". A single & at the very end is kept.
        if (caption[i] == QLatin1Char('&') && i + 1 < caption.size()) ++i;
        text += caption[i];
    }
    return text;
}

QAccessibleInterface* cmdAccessibleFactory(const QString&, QObject* object) {
    if (auto* cmd = qobject_cast<Cmd*>(object)) return new CmdAccessible(cmd);
    return nullptr;
}

}  // namespace

CmdAccessible::CmdAccessible(Cmd* cmd) : QAccessibleWidget(cmd, QAccessible::Button) {}

Cmd* CmdAccessible::cmd() const { return static_cast<Cmd*>(widget()); }

QString CmdAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Name) {
        const QString name = widget()->accessibleName();
        return name.isEmpty() ? withoutAccessKeyMarks(cmd()->Caption()) : name;
    }
    if (t == QAccessible::Accelerator) {
        const QKeySequence key = QKeySequence::mnemonic(cmd()->Caption());
        return key.toString(QKeySequence::NativeText);
    }
    return QAccessibleWidget::text(t);
}

QAccessible::State CmdAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.pressed = cmd()->VisualState == Cmd::Look::Pressed;
    return state;
}

QStringList CmdAccessible::actionNames() const {
    QStringList names;
    // Listing is not the only guard: clickWithoutPointer checks the enabled state again when the
    // press is carried out.
    if (widget()->isEnabled()) names << pressAction();
    return names + QAccessibleWidget::actionNames();
}

void CmdAccessible::doAction(const QString& actionName) {
    if (actionName == pressAction()) cmd()->clickWithoutPointer();
    else QAccessibleWidget::doAction(actionName);
}

QStringList CmdAccessible::keyBindingsForAction(const QString& actionName) const {
    if (actionName == pressAction()) {
        const QString key = text(QAccessible::Accelerator);
        return key.isEmpty() ? QStringList() : QStringList{key};
    }
    return QAccessibleWidget::keyBindingsForAction(actionName);
}

void installCmdAccessibility() {
    // Qt keeps the factory list for the whole process; one entry is enough.
    static const bool installed = [] {
        QAccessible::installFactory(cmdAccessibleFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace kadrelo
