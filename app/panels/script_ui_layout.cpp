/*
 * Decides which grid cell each script control occupies. The grid keeps one integer per cell, 0 for
 * free or the code of the control covering it, and the placement pass reads and writes nothing
 * else to detect collisions. A caller sizes and clears the grid with reset, usually from
 * scriptGridRows, then hands it over with the items. Placement does not clear the grid itself, so
 * codes left from an earlier run still block cells and count towards the returned height.
 */
#include "app/panels/script_ui_layout.h"

#include "engine/script/script_control_lists.h"

#include <algorithm>

namespace {

// The visiting order of the placement passes.
constexpr int32_t kPassOrder[] = {
    kScriptControlLabel,     kScriptControlFileSelector, kScriptControlTable,    kScriptControlWaveform,
    kScriptControlButton,    kScriptControlMenu,         kScriptControlValueEdit, kScriptControlKnob,
    kScriptControlSlider,    kScriptControlSwitch,       kScriptControlLevelMeter, kScriptControlTextEdit,
    kScriptControlXY,
};

int32_t passRank(int32_t kind) noexcept
{
    for (int32_t i = 0; i < int32_t(std::size(kPassOrder)); ++i)
        if (kPassOrder[i] == kind)
            return i;
    // A kind missing from the list ranks behind all listed ones, so it is placed last.
    return int32_t(std::size(kPassOrder));
}

// Bases lie 1000 apart: button 3 becomes 1003 and value edit 3 becomes 2003. Codes of different
// listed kinds stay distinct while indexes are within 0 .. 999.
int32_t codeOf(const ScriptGridItem& item) noexcept { return scriptCellCodeBase(item.kind) + item.index; }

// The cell a control asks for, with a knob asked for in the last row moved
// one up so that both its half-rows fit.
void requestedCell(const ScriptGridItem& item, int32_t rows, int32_t& column, int32_t& row) noexcept
{
    column = item.column;
    row = item.row;
    // With 6 rows, a knob asked for in row 5 moves to row 4 and covers 4 and 5. A request further
    // down, such as row 9, also ends at 4.
    if (item.kind == kScriptControlKnob && row >= rows - 1)
        row = rows - 2;
}

} // namespace

int32_t scriptCellCodeBase(int32_t kind) noexcept
{
    switch (kind) {
    case kScriptControlButton: return 1000;
    case kScriptControlValueEdit: return 2000;
    case kScriptControlMenu: return 3000;
    case kScriptControlLabel: return 4000;
    case kScriptControlKnob: return 5000;
    case kScriptControlTable: return 6000;
    case kScriptControlSlider: return 7000;
    case kScriptControlSwitch: return 8000;
    case kScriptControlWaveform: return 9000;
    case kScriptControlTextEdit: return 10000;
    case kScriptControlLevelMeter: return 11000;
    case kScriptControlFileSelector: return 12000;
    case kScriptControlXY: return 13000;
    default: return 0;
    }
}

int32_t scriptGridRows(int32_t declaredRows) noexcept
{
    if (declaredRows <= 0)
        return ScriptUiGrid::kAutomaticRows;
    // Limiting before doubling keeps a huge script value from overflowing: 3 gives 6, 20 gives 16.
    return 2 * std::min(declaredRows, ScriptUiGrid::kMaxHeight);
}

void ScriptUiGrid::reset(int32_t rows) noexcept
{
    for (auto& column : cells_)
        column.fill(0);
    rows_ = std::clamp(rows, 1, kMaxRows);
}

int32_t ScriptUiGrid::cell(int32_t column, int32_t row) const noexcept
{
    if (column < 0 || column >= kColumns || row < 0 || row >= kMaxRows)
        return 0;
    return cells_[size_t(column)][size_t(row)];
}

bool ScriptUiGrid::cellsFree(int32_t column, int32_t row, int32_t width, int32_t height) const noexcept
{
    if (width <= 0 || height <= 0)
        return true;
    // Subtracting from the limits, after the negative test, avoids the overflow that column +
    // width could hit with large values.
    if (column < 0 || row < 0 || width > kColumns - column || height > rows_ - row)
        return false;
    for (int32_t c = column; c < column + width; ++c)
        for (int32_t r = row; r < row + height; ++r)
            if (cells_[size_t(c)][size_t(r)] > 0)
                return false;
    return true;
}

bool ScriptUiGrid::findFreeCells(int32_t width, int32_t height, int32_t& column, int32_t& row) const noexcept
{
    // A block larger than the grid never enters the loops, and column and row are then left
    // unchanged.
    for (int32_t r = 0; r + height <= rows_; ++r)
        for (int32_t c = 0; c + width <= kColumns; ++c)
            if (cellsFree(c, r, width, height)) {
                column = c;
                row = r;
                return true;
            }
    return false;
}

// Clips to the rows in use and overwrites whatever is there, so callers check cellsFree or
// findFreeCells first.
void ScriptUiGrid::fill(int32_t column, int32_t row, int32_t width, int32_t height, int32_t code) noexcept
{
    for (int32_t c = std::max(column, 0); c < std::min(column + width, kColumns); ++c)
        for (int32_t r = std::max(row, 0); r < std::min(row + height, rows_); ++r)
            cells_[size_t(c)][size_t(r)] = code;
}

int32_t ScriptUiGrid::lastUsedRow() const noexcept
{
    int32_t last = -1;
    for (const auto& column : cells_)
        for (int32_t r = 0; r < rows_; ++r)
            if (column[size_t(r)] > 0)
                last = std::max(last, r);
    return last;
}

int32_t placeScriptControls(ScriptUiGrid& grid, std::vector<ScriptGridItem>& items)
{
    std::vector<ScriptGridItem*> order;
    // The pointers refer into `items`, which must not grow or shrink while they are in use.
    order.reserve(items.size());
    for (ScriptGridItem& item : items) {
        item.placed = false;
        item.placedColumn = item.placedRow = -1;
        // Script sizes below one cell count as one; above the grid they
        // simply find no room.
        item.width = std::clamp(item.width, 1, ScriptUiGrid::kColumns + 1);
        item.height = std::clamp(item.height, 1, ScriptUiGrid::kMaxRows + 1);
        if (item.kind == kScriptControlKnob) {
            item.width = 1;
            item.height = 2;
        }
        order.push_back(&item);
    }
    // Stability keeps controls of one kind in their `items` order, which decides who wins a
    // contested cell.
    std::stable_sort(order.begin(), order.end(), [](const ScriptGridItem* a, const ScriptGridItem* b) {
        return passRank(a->kind) < passRank(b->kind);
    });
    const int32_t rows = grid.rows();
    for (ScriptGridItem* item : order) {
        if (item->hidden || item->pixel)
            continue;
        int32_t column = 0, row = 0;
        requestedCell(*item, rows, column, row);
        // A negative request fails here and waits for the second pass.
        if (column >= 0 && row >= 0 && grid.cellsFree(column, row, item->width, item->height)) {
            grid.fill(column, row, item->width, item->height, codeOf(*item));
            item->placed = true;
            item->placedColumn = column;
            item->placedRow = row;
        }
    }
    // Runs only after all requests are settled, so a displaced control cannot take a cell another
    // one could still claim. If two buttons ask for (0, 0), the later one gets (1, 0) when that is
    // free.
    for (ScriptGridItem* item : order) {
        if (item->hidden || item->pixel || item->placed)
            continue;
        int32_t column = 0, row = 0;
        if (grid.findFreeCells(item->width, item->height, column, row)) {
            grid.fill(column, row, item->width, item->height, codeOf(*item));
            item->placed = true;
            item->placedColumn = column;
            item->placedRow = row;
        }
    }
    // Two half-rows make one row: last row 4 or 5 gives 3. For an empty grid, -1 / 2 truncates to
    // 0, giving 1.
    return grid.lastUsedRow() / 2 + 1;
}
