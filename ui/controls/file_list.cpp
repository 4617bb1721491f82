#include "ui/controls/file_list.h"

#include "ui/controls/list_icons.h"

#include "app/browser_list_style.h"

#include <algorithm>
#include <new>
#include <numeric>

QV::QGL::Control* FileList::create()
{
    return new (std::nothrow) FileList;
}

void FileList::setStretchColumn(int32_t column)
{
    stretch_ = column;
    stretch();
}

void FileList::setShowsIcons(bool on)
{
    if (on == icons_)
        return;
    icons_ = on;
    invalidate();
}

void FileList::setIconOffset(int32_t pixels)
{
    if (pixels == iconOffset_)
        return;
    iconOffset_ = pixels;
    invalidate();
}

int32_t FileList::rowIconIndex(int32_t row) const
{
    const Row* r = this->row(row);
    return r && !r->cells.empty() ? r->cells[0].icon : -1;
}

bool FileList::setRowIconIndex(int32_t row, int32_t icon)
{
    CellData* c = cell(row, 0);
    if (!c)
        return false;
    c->icon = icon;
    invalidate();
    return true;
}

int32_t FileList::rowIcon(int32_t row, int32_t column) const
{
    return icons_ ? -1 : ListControl2::rowIcon(row, column);
}

void FileList::setColumnComparator(int32_t column, Comparator compare)
{
    if (column < 0)
        return;
    if (comparators_.size() < std::size_t(column) + 1)
        comparators_.resize(std::size_t(column) + 1);
    comparators_[std::size_t(column)] = std::move(compare);
}

FileList::SortComparisonResult FileList::compareRows(int32_t first, int32_t second, int32_t column) const
{
    if (column >= 0 && std::size_t(column) < comparators_.size() && comparators_[std::size_t(column)])
        return comparators_[std::size_t(column)](rowValue(first), rowValue(second));
    const std::string a = cellText(first, column);
    const std::string b = cellText(second, column);
    if (a == b)
        return kEqual;
    return a < b ? kFirstBefore : kFirstAfter;
}

void FileList::sort(const std::vector<SortKey>& keys)
{
    const int32_t from = fixedFirst_ ? 1 : 0;
    if (rowCount() - from <= 0)
        return;
    std::vector<int32_t> order(std::size_t(rowCount() - from));
    std::iota(order.begin(), order.end(), from);
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        for (const SortKey& key : keys) {
            const SortComparisonResult result = compareRows(a, b, key.column);
            if (result == kEqual)
                continue;
            return key.direction == 1 ? result == kFirstAfter : result == kFirstBefore;
        }
        return false;
    });
    std::vector<Row> sorted;
    sorted.reserve(order.size());
    for (int32_t index : order)
        sorted.push_back(std::move(*row(index)));
    for (std::size_t i = 0; i < sorted.size(); ++i)
        *row(from + int32_t(i)) = std::move(sorted[i]);
    refreshListData();
    invalidate();
}

void FileList::sortChanged(const std::vector<int32_t>& sortList)
{
    // The toolkit keeps one direction, the primary column's; the columns
    // clicked before it break ties ascending.
    std::vector<SortKey> keys;
    for (int32_t position : sortList)
        if (const int32_t column = columnAtPosition(position); column >= 0)
            keys.push_back({column, keys.empty() ? sortDirection() : 0});
    if (!keys.empty())
        sort(keys);
}

void FileList::stretch()
{
    if (stretch_ < 0 || stretch_ >= columnCount() || reentry_ > 0)
        return;
    ++reentry_;
    int64_t used = 0;
    for (int32_t c = 0; c < columnCount(); ++c)
        used += std::max(columnWidth(c), 0);
    used += int64_t(columnGap()) * std::max(columnCount() - 1, 0);
    const int64_t spare = int64_t(clientRect().width()) - used;
    if (spare > 0)
        setColumnWidth(stretch_, int32_t(std::min<int64_t>(columnWidth(stretch_) + spare, INT32_MAX)));
    --reentry_;
}

void FileList::layout()
{
    ListControl2::layout();
    stretch();
}

void FileList::attach(QV::QGL::Form& form)
{
    ListControl2::attach(form);
    styleListControl(*this, kListColour);
    setTruncationTexts("...", "...");
}

void FileList::paneRedraw()
{
    if (redrawing_)
        return;
    redrawing_ = true;
    layout();
    ListControl2::paneRedraw();
    redrawing_ = false;
}

void FileList::paintItem(QV::UIA::Picture& picture, int32_t row, int32_t column, const QV::GP::Rect& rect)
{
    if (column != 0 || !icons_) {
        ListControl2::paintItem(picture, row, column, rect);
        return;
    }
    ListControl2::paintItem(picture, row, column, paintRowIcon(*this, picture, rect, rowIconIndex(row), iconOffset_));
}

void FileList::paintHeader(QV::UIA::Picture& picture, int32_t column, const QV::GP::Rect& rect)
{
    QV::GP::Rect cut = rect;
    // The header row's cells end at the list's inner edge.
    cut.right = std::min(cut.right, clientRect().right);
    ListControl2::paintHeader(picture, column, cut);
}
