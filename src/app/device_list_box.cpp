// SPDX-License-Identifier: GPL-3.0-or-later
#include "device_list_box.h"

#include <QComboBox>
#include <QStandardItemModel>

#include <algorithm>

namespace kadrelo::app {

// Listed entries answer from listed_; an index past them is the held entry, whose id fill() stored
// as item data. With two devices listed and one held, index 2 reads that data.
std::string DeviceListBox::idAt(int index) const {
    if (index < 0 || index >= box_->count()) return {};
    if (index < listedCount()) return listed_[static_cast<std::size_t>(index)].id;
    return box_->itemData(index).toString().toStdString();
}

std::string DeviceListBox::chosenId() const { return idAt(box_->currentIndex()); }

int DeviceListBox::indexOf(const std::string& id) const {
    // chosenId() is empty when nothing is selected, and that must not match an entry.
    if (id.empty()) return -1;
    auto it = std::find_if(listed_.begin(), listed_.end(), [&](const DeviceEntry& e) { return e.id == id; });
    return it == listed_.end() ? -1 : static_cast<int>(it - listed_.begin());
}

void DeviceListBox::fill(const std::vector<DeviceEntry>& entries, const std::string& held, const QString& heldName) {
    // Read before clear(), which would lose the current index that chosenId() goes by.
    const std::string keep = held.empty() ? chosenId() : held;
    box_->clear();
    listed_ = entries;
    for (const DeviceEntry& e : entries) box_->addItem(e.name);
    if (int at = indexOf(keep); at >= 0) {
        box_->setCurrentIndex(at);
    } else if (!held.empty()) {
        // No device number: the entry only shows what the run waits for.
        box_->addItem(heldName, QString::fromStdString(held));
        // The cast holds for the combo box's default model; with another model the entry would
        // stay selectable.
        if (auto* model = qobject_cast<QStandardItemModel*>(box_->model())) {
            model->item(box_->count() - 1)->setEnabled(false);
        }
        box_->setCurrentIndex(box_->count() - 1);
    } else {
        box_->setCurrentIndex(entries.empty() ? -1 : 0);
    }
}

}  // namespace kadrelo::app
