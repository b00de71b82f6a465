// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessibleWidget>

namespace kadrelo {

class Cmd;

// What assistive technology sees of a Cmd: a push button named by its caption
// (access-key marks removed) whose press action raises Click once.
class CmdAccessible : public QAccessibleWidget {
public:
    explicit CmdAccessible(Cmd* cmd);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

    // The face elements are drawing details, not parts of the button.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

private:
    Cmd* cmd() const;
};

// Registers the interface with Qt's accessibility once per process.
void installCmdAccessibility();

}  // namespace kadrelo
