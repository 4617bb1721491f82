#pragma once
// FileList ("FileList"): a multi-column list with the program's dark look
// that draws an icon strip frame in column 0 beside the text (the icon
// flag), gives one stretch column the width the others leave, may keep
// its first row in place (a parent-folder row) and sorts by several keys
// with one comparison function per column. A click on a header cell sorts
// the rows by the toolkit's sort list: that column first, in the list's
// direction, the columns clicked before it ascending.
//
// A comparison function takes the two rows' data words and answers 0 when
// the first goes before the second, 1 when after, 2 when they are equal (the
// next key decides); columns without one compare their cell texts.
//
// Threads: GUI thread.

#include "ui/toolkit/list_control.h"

#include <cstdint>
#include <functional>
#include <vector>

class FileList : public QV::QGL::ListControl2 {
public:
    enum SortComparisonResult : int32_t { kFirstBefore = 0, kFirstAfter = 1, kEqual = 2 };
    using Comparator = std::function<SortComparisonResult(uint64_t first, uint64_t second)>;
    struct SortKey {
        int32_t column = 0;
        int32_t direction = 0; // 1: descending
    };
    static constexpr uint32_t kListColour = 0xFF2F2F2Fu;

    static const char* className() noexcept { return "FileList"; }
    static QV::QGL::Control* create();

    // The column that takes the spare width, -1 for none.
    int32_t stretchColumn() const noexcept { return stretch_; }
    void setStretchColumn(int32_t column);
    // Whether column 0 shows each row's icon (its frame of the icon strip)
    // before the text, and the icon's left offset in the cell.
    bool showsIcons() const noexcept { return icons_; }
    void setShowsIcons(bool on);
    int32_t iconOffset() const noexcept { return iconOffset_; }
    void setIconOffset(int32_t pixels);
    // The row's icon frame, -1 for none.
    int32_t rowIconIndex(int32_t row) const;
    bool setRowIconIndex(int32_t row, int32_t icon);
    bool keepsFirstRow() const noexcept { return fixedFirst_; }
    void setKeepsFirstRow(bool on) noexcept { fixedFirst_ = on; }
    // Grows the comparator list to the column when needed.
    void setColumnComparator(int32_t column, Comparator compare);
    // Orders the rows (all but the first when it is kept) by the keys in
    // turn; then the list's data are refreshed.
    void sort(const std::vector<SortKey>& keys);
    // How two rows compare under one key's column (without its direction).
    SortComparisonResult compareRows(int32_t first, int32_t second, int32_t column) const;

    // The base's, with the icon drawn by the list itself while the flag is
    // set.
    int32_t rowIcon(int32_t row, int32_t column) const override;
    void layout() override;
    void attach(QV::QGL::Form& form) override;
    // The rows follow the toolkit's sort list (display positions).
    void sortChanged(const std::vector<int32_t>& sortList) override;
    // Lays the list out (stretching) before it is redrawn; not re-entered.
    void paneRedraw() override;

protected:
    void paintItem(QV::UIA::Picture& picture, int32_t row, int32_t column, const QV::GP::Rect& rect) override;
    void paintHeader(QV::UIA::Picture& picture, int32_t column, const QV::GP::Rect& rect) override;

private:
    void stretch();

    int32_t reentry_ = 0;
    bool redrawing_ = false;
    int32_t stretch_ = -1;
    bool icons_ = false;
    int32_t iconOffset_ = 0;
    bool fixedFirst_ = false;
    std::vector<Comparator> comparators_;
};
