/*
 * Presents a vector of item ids that the owner keeps as a one-column list and holds a selection
 * flag for each row. The row queries read the vector afresh at each call, so it must stay alive
 * while the list points at it. Layout then stretches the single column over the client area.
 */
#include "ui/browser/browser_multisave_list.h"

namespace BRWS {

QV::QGL::Control* BrowserMultisaveList::create()
{
    return new BrowserMultisaveList;
}

BrowserMultisaveList::BrowserMultisaveList()
{
    setColumnCount(1);
    setHeaderText(0, browsernames::kResultsListColumns[kNameColumn].title);
    setKeepsSelectionOnPress(true);
    setRowsAreDropTargets(false);
    setPaintsRowsBelowLast(true);
}

int32_t BrowserMultisaveList::columnAtPosition(int32_t /*position*/) const
{
    return kNameColumn;
}

int32_t BrowserMultisaveList::positionOfColumn(int32_t column) const
{
    return column == kNameColumn ? 0 : -1;
}

void BrowserMultisaveList::itemOfRow(int32_t row, int32_t& item) const
{
    item = rows_ && row >= 0 && std::size_t(row) < rows_->size() ? (*rows_)[std::size_t(row)] : -1;
}

bool BrowserMultisaveList::isRowSelected(int32_t row) const
{
    // The flags are sized only when a row is first set, so a row beyond them counts as unselected.
    return row >= 0 && std::size_t(row) < selected_.size() && row < rowCount() && selected_[std::size_t(row)];
}

void BrowserMultisaveList::setRowSelected(int32_t row, bool selected)
{
    if (row < 0 || row >= rowCount())
        return;
    if (selected_.size() < std::size_t(rowCount()))
        selected_.resize(std::size_t(rowCount()), false);
    selected_[std::size_t(row)] = selected;
}

void BrowserMultisaveList::attach(QV::QGL::Form& form)
{
    BrowserListBase::attach(form);
    setRowHeight(16);
    const browsernames::ResultsListColumn& name = browsernames::kResultsListColumns[kNameColumn];
    setColumnMinWidth(0, name.minimumWidth);
    setColumnWidth(0, name.defaultWidth);
    setSelectionMode(kSelectSeveral);
}

void BrowserMultisaveList::layout()
{
    BrowserListBase::layout();
    // Should setting the column width lay the list out again, the inner call ends here after the
    // base layout.
    if (layoutDepth_ > 0)
        return;
    ++layoutDepth_;
    // With one column the loop takes nothing off: a client width of 200 gives a column of 200.
    int32_t width = clientRect().width();
    for (int32_t position = 1; position < columnCount(); ++position)
        width -= columnWidth(position) + columnGap();
    if (width >= 0 && width != columnWidth(0))
        setColumnWidth(0, width);
    --layoutDepth_;
}

bool BrowserMultisaveList::notifyListEvent(int32_t code, intptr_t data)
{
    if (isDragLeaveOverRow(code, data))
        return true;
    return BrowserListBase::notifyListEvent(code, data);
}

} // namespace BRWS
