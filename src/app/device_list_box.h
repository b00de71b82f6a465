// SPDX-License-Identifier: GPL-3.0-or-later
// A device combo box whose entries are known by the server's own device
// names, so that a choice survives the list being read again while devices
// come and go and numbers shift.
#pragma once

#include <QString>

#include <string>
#include <vector>

class QComboBox;

namespace kadrelo::app {

struct DeviceEntry {
    std::string id;            // the server's name of the device
    QString name;              // what the list shows
    QString description = {};  // the whole name, of which the list shows 31 bytes
};

class DeviceListBox {
public:
    explicit DeviceListBox(QComboBox* box) : box_(box) {}

    // Fills the box anew without raising its click: the chosen device stays
    // chosen where it is still listed. `held` (when not empty) is the device
    // that a run uses or waits for: it stays chosen, and when the server no
    // longer lists it, it is shown as a last entry that cannot be chosen.
    // Otherwise a choice whose device vanished falls back to entry 0.
    void fill(const std::vector<DeviceEntry>& entries, const std::string& held = {}, const QString& heldName = {});

    // The id of an entry (a held one too); empty for none.
    std::string idAt(int index) const;
    std::string chosenId() const;
    // The entry of a device, or -1 when the server does not list it.
    int indexOf(const std::string& id) const;
    int listedCount() const { return static_cast<int>(listed_.size()); }
    // The devices that the server lists, as the box holds them, in order.
    const std::vector<DeviceEntry>& listed() const { return listed_; }

private:
    QComboBox* box_;
    std::vector<DeviceEntry> listed_;
};

}  // namespace kadrelo::app
