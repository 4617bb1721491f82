#pragma once
// The placement grid of a script's user interface: six columns of 92
// pixels and up to sixteen half-rows of 21 pixels. The script panels
// (script_panels.h) describe every declared control as a ScriptGridItem and
// let placeScriptControls decide where each one goes; everything here is
// plain arithmetic on the items, so the rules can be tested without a form.
//
// Counts, cells and sizes come from scripts: a control that does not fit
// the grid is hidden, never placed outside it, and the declared height is
// held to 1 .. 8 rows.
//
// Threads: any (no shared state).

#include <array>
#include <cstdint>
#include <vector>

// The kinds in the order the placement visits them, and their cell codes.
int32_t scriptCellCodeBase(int32_t kind) noexcept;

struct ScriptGridItem {
    int32_t kind = 0;
    int32_t index = 0;
    bool hidden = false;
    // Placed at pixel positions: the grid leaves it alone.
    bool pixel = false;
    // The requested cell; negative: anywhere.
    int32_t column = 0;
    int32_t row = 0;
    // Cells it covers (knobs always 1 x 2; buttons, menus, value edits,
    // sliders, switches and level meters 1 x 1).
    int32_t width = 1;
    int32_t height = 1;
    // The placement's answer: shown on the grid at (placedColumn,
    // placedRow), or hidden because it is hidden or found no room.
    bool placed = false;
    int32_t placedColumn = -1;
    int32_t placedRow = -1;
};

class ScriptUiGrid {
public:
    static constexpr int32_t kColumns = 6;
    static constexpr int32_t kMaxRows = 16;
    static constexpr int32_t kMaxHeight = 8;
    static constexpr int32_t kAutomaticRows = 6;
    static constexpr int32_t kCellWidth = 92;
    static constexpr int32_t kCellHeight = 21;

    // An empty grid of `rows` half-rows (held to 1 .. 16).
    void reset(int32_t rows) noexcept;
    int32_t rows() const noexcept { return rows_; }
    // 0 when free, else the cell code of the control in it; 0 outside.
    int32_t cell(int32_t column, int32_t row) const noexcept;
    // True when the block lies inside the 6 columns and the rows in use and
    // every cell of it is free; a block of no cells is free.
    bool cellsFree(int32_t column, int32_t row, int32_t width, int32_t height) const noexcept;
    // The first free place of that size, rows from the top and in each row
    // columns from the left; false when there is none.
    bool findFreeCells(int32_t width, int32_t height, int32_t& column, int32_t& row) const noexcept;
    void fill(int32_t column, int32_t row, int32_t width, int32_t height, int32_t code) noexcept;
    // The last row holding a code, -1 for an empty grid.
    int32_t lastUsedRow() const noexcept;

private:
    std::array<std::array<int32_t, kMaxRows>, kColumns> cells_{};
    int32_t rows_ = kAutomaticRows;
};

// The half-rows a declared height in rows gives: 6 for an automatic
// height (0 or less), else twice the height held to 8.
int32_t scriptGridRows(int32_t declaredRows) noexcept;

// Places the items in the visiting order (labels, file selector, tables,
// waveforms, buttons, menus, value edits, knobs, sliders, switches, level
// meters, text edits, XY pads; the order of `items` within a kind): first
// every control whose requested cells are free, then the others at the
// first free place, else hidden. Returns the height an automatic layout
// needs (last used row / 2 + 1; 1 for an empty grid).
int32_t placeScriptControls(ScriptUiGrid& grid, std::vector<ScriptGridItem>& items);
