#pragma once
// The up/down mix panel (UpDownMixModule, form 95): the matrix that routes
// each channel of the edited group to the instrument's output channels.
// The edit view hosts it (control 150000) while the instrument's
// up/down-mix flag is set. Its sub-form control 19 (UpDownMixSubFormControl)
// embeds UpDownMixSubForm (form 96, scrolling vertically): one row per group
// channel (name label, second label, level meter), one column per output
// channel (header label, level meter) and the 16 × 16 cells, each shown in
// the colour of its routing code or hidden while not routed.
//
// A left press (or double click) on a cell routes it at code 4 or removes
// its routing; a right press steps a routed cell's level down (4, 3, 2, 1,
// then 6 again). Each edit is one undo step of the instrument. The matrix
// holds no copy of the codes: every refresh reads them from the engine.
//
// Threads: GUI thread.
#include "app/panels/inst_edit_module.h"

#include "ui/toolkit/scrollable_pane.h"
#include "ui/toolkit/sub_form_control.h"

#include <array>
#include <cstdint>

class LevelMeter2;
class UpDownMixSubFormControl;
namespace QV::QGL {
class LabelControl;
}

class UpDownMixModule : public InstEditModule {
public:
    static constexpr int32_t kFormId = 95;
    static constexpr int32_t kMatrixControl = 19;

    static const char* className() noexcept { return "UpDownMixModule"; }
    static QV::QGL::Form* create();

    void buildForm() override;
    // The matrix, while shown.
    void refresh() override;
    // The panel's own controls answer nothing.
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    // The tick reaches the matrix's meters too.
    bool handleEvent(int32_t code, intptr_t data) override;

    UpDownMixSubFormControl* matrixControl() const noexcept { return matrix_; }
    class UpDownMixSubForm* matrix() const;

private:
    UpDownMixSubFormControl* matrix_ = nullptr;
};

class UpDownMixSubForm : public QV::QGL::ScrollableForm {
public:
    static constexpr int32_t kFormId = 96;
    static constexpr int32_t kChannels = 16;
    static constexpr uint32_t kBackgroundColour = 0xFF0C2125u;
    // The colours of the routing codes 1 .. 6 (code 0 hides the cell).
    static constexpr std::array<uint32_t, 6> kCodeColours = {0xFF0000FFu, 0xFF4040FFu, 0xFF40B040u,
                                                             0xFFFFB000u, 0xFFFF4000u, 0xFFFF0000u};
    // What a left press routes an unrouted cell with.
    static constexpr int32_t kRoutedCode = 4;
    static constexpr int32_t kHighestCode = 6;
    // The ids of the rows' and columns' controls, index 0 .. 15.
    static constexpr std::array<int32_t, kChannels> kRowLabelIds = {25,  164, 165, 166, 167, 168, 169, 170,
                                                                    171, 172, 173, 174, 192, 193, 194, 195};
    static constexpr int32_t kFirstSecondRowLabel = 26;
    static constexpr int32_t kFirstRowMeter = 218;
    static constexpr int32_t kFirstColumnHeader = 9;
    static constexpr int32_t kFirstColumnMeter = 202;
    // The cells' ids, row-major: row 0 has the form's first ids, the other
    // rows 300 + 16 × (row − 1) + column.
    static constexpr std::array<int32_t, kChannels> kFirstRowCellIds = {1,  2,  3,  4,  5,  6,  42, 43,
                                                                        44, 45, 46, 47, 48, 49, 50, 51};
    static constexpr int32_t kLaterRowCellBase = 300;
    static constexpr int32_t cellId(int32_t row, int32_t column) noexcept
    {
        return row == 0 ? kFirstRowCellIds[std::size_t(column)] : kLaterRowCellBase + 16 * (row - 1) + column;
    }
    // Added to the shown content's extent.
    static constexpr int32_t kContentMargin = 4;

    static const char* className() noexcept { return "UpDownMixSubForm"; }
    static QV::QGL::Form* create();

    void open() override { buildForm(); }
    void buildForm();
    // Mouse presses on cells first (in content coordinates), then the
    // scrolling form's own handling; the tick feeds the meters.
    bool handleEvent(int32_t code, intptr_t data) override;

    void setPanel(UpDownMixModule* panel) noexcept { panel_ = panel; }
    UpDownMixModule* panel() const noexcept { return panel_; }

    // The group's channels as rows and the instrument's output channels as
    // columns (each at most 16), every cell inside both in its code's
    // colour; then the content's size.
    void refreshMatrix();
    // A left press at `x`, `y` (content coordinates): every cell there
    // flips between unrouted and code 4. True when a cell was hit.
    bool toggleCell(int32_t x, int32_t y);
    // A right press: the first routed cell there, row by row, steps to the
    // next lower level (1 wraps to 6). True when a routed cell was hit.
    bool stepCell(int32_t x, int32_t y);
    void refreshMeters();

    // The shown matrix, as the last refresh counted it.
    int32_t rowCount() const noexcept { return rows_; }
    int32_t columnCount() const noexcept { return columns_; }
    QV::QGL::LabelControl* cell(int32_t row, int32_t column) const;
    QV::QGL::LabelControl* rowLabel(int32_t row) const { return rowLabels_[std::size_t(row)]; }
    QV::QGL::LabelControl* columnHeader(int32_t column) const { return columnHeaders_[std::size_t(column)]; }
    LevelMeter2* rowMeter(int32_t row) const { return rowMeters_[std::size_t(row)]; }
    LevelMeter2* columnMeter(int32_t column) const { return columnMeters_[std::size_t(column)]; }
    static uint32_t codeColour(int32_t code) noexcept;

private:
    // Sets one code and records the edit; false when the engine refused.
    bool writeCode(int32_t row, int32_t column, int32_t code);
    void showRow(int32_t row, bool shown);

    UpDownMixModule* panel_ = nullptr;
    std::array<QV::QGL::LabelControl*, kChannels> rowLabels_{};
    std::array<QV::QGL::LabelControl*, kChannels> secondRowLabels_{};
    std::array<LevelMeter2*, kChannels> rowMeters_{};
    std::array<QV::QGL::LabelControl*, kChannels> columnHeaders_{};
    std::array<LevelMeter2*, kChannels> columnMeters_{};
    std::array<QV::QGL::LabelControl*, kChannels * kChannels> cells_{};
    int32_t rows_ = 0;
    int32_t columns_ = 0;
    bool built_ = false;
};

class UpDownMixSubFormControl : public QV::QGL::SubFormControl {
public:
    static const char* className() noexcept { return "UpDownMixSubFormControl"; }
    static QV::QGL::Control* create();

    UpDownMixSubForm* matrix() const noexcept { return dynamic_cast<UpDownMixSubForm*>(embeddedForm()); }
    // The embedded form takes the control's size as its view.
    void setRect(const QV::GP::Rect& rect) override;
};
