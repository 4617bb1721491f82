#pragma once
// The list of the items whose attributes are edited together: one "Name"
// column that always fills the list's inner width, one row per item of a
// vector its owner keeps (and points the list at before showing it). A
// drag that leaves the list over a row is not told to the listeners.
//
// Registered as "BrowserMultisaveList".
//
// Threads: GUI thread.

#include "ui/browser/browser_list_base.h"

#include <cstdint>
#include <vector>

namespace BRWS {

class BrowserMultisaveList : public BrowserListBase<QV::QGL::DETAIL::ListControlDefImpl> {
public:
    static const char* className() noexcept { return "BrowserMultisaveList"; }
    static QV::QGL::Control* create();

    BrowserMultisaveList();

    // Not owned; null: no rows.
    // The selection starts empty for the new rows.
    void setRows(const std::vector<int32_t>* rows)
    {
        rows_ = rows;
        selected_.clear();
    }
    const std::vector<int32_t>* rows() const noexcept { return rows_; }

    int32_t rowCount() const override { return rows_ ? int32_t(rows_->size()) : 0; }
    int32_t columnAtPosition(int32_t position) const override;
    int32_t positionOfColumn(int32_t column) const override;
    void itemOfRow(int32_t row, int32_t& item) const override;
    bool isRowSelected(int32_t row) const override;
    void setRowSelected(int32_t row, bool selected) override;

    void attach(QV::QGL::Form& form) override;
    void layout() override;
    bool notifyListEvent(int32_t code, intptr_t data) override;

private:
    int32_t layoutDepth_ = 0;
    const std::vector<int32_t>* rows_ = nullptr;
    std::vector<bool> selected_;
};

} // namespace BRWS
