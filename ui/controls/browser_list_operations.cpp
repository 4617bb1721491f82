/*
 * Row counting, hit testing, menu look-up and editor focus for toolkit controls, each asked of the
 * control afresh on every call.
 */
#include "ui/controls/browser_list_operations.h"

#include "ui/toolkit/text_edit_control.h"

namespace browserops {

int32_t countSelectedRows(const QV::QGL::ListControl2& list)
{
    int32_t selected = 0;
    for (int32_t row = 0; row < list.rowCount(); ++row)
        selected += list.isRowSelected(row) ? 1 : 0;
    return selected;
}

bool cellAtInside(const QV::QGL::DETAIL::ListControlDefImpl& list, QV::QGL::PanePoint point, int32_t& row,
                  int32_t& column)
{
    // The counts are taken after the look-up: in a list of 3 rows, row 3 or row -1 answers false.
    const QV::QGL::ListCell cell = list.cellAt(point);
    row = cell.row;
    column = cell.column;
    return row >= 0 && row < list.rowCount() && column >= 0 && column < list.columnCount();
}

std::optional<uint64_t> menuEntryValueAtPath(const QV::QGL::PopupMenuControlBase& menu,
                                             const QV::QGL::MenuPath& path)
{
    const QV::QGL::DETAIL::MenuEntry* entry = menu.entryAt(path);
    if (!entry)
        return std::nullopt;
    return entry->value;
}

void setListCellEditorFocus(QV::QGL::DETAIL::ListControlDefImpl& list, bool focused)
{
    // Without an editor the request is dropped, not remembered for one made later.
    if (QV::QGL::TextEditControl* editor = list.textEditor())
        editor->setFocused(focused);
}

} // namespace browserops
