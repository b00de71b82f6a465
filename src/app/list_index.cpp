// SPDX-License-Identifier: GPL-3.0-or-later
#include "list_index.h"

#include <QComboBox>

namespace kadrelo::app {

int listIndex(const QComboBox& box) {
    int current = box.currentIndex();
    // An editable box keeps its current index while other text is typed, so the index counts only
    // if its entry still matches that text.
    if (current < 0 || !box.isEditable() || box.itemText(current) == box.currentText()) return current;
    return box.findText(box.currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
}

}  // namespace kadrelo::app
