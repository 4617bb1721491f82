/*
 * Shows a group's channel routing as a grid of coloured cells, group channels down and program
 * outputs across, and lets the mouse edit it. The outer module finds the control that embeds the
 * scrolling form, gives that form a pointer back to itself and passes on refreshes and timer
 * ticks. The form reaches the engine through that pointer and keeps no routing codes: each edit is
 * written to the engine, then the grid is read again. The row and column counts set by
 * refreshMatrix also bound the hit tests and the meter updates, so it has to run before either
 * does anything useful.
 */
#include "app/panels/effect_updownmix.h"

#include "engine/edit/undo_history.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/render/group_channel_names.h"

#include "ui/controls/level_meter.h"
#include "ui/toolkit/label_control.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <new>

namespace {

// The sub-form's vertical scroll bar.
constexpr int32_t kBarPartMode = 3;
constexpr int32_t kThumbPicture = 1144;
constexpr int32_t kTrackPicture = 1036;

// Null both when the form has no such id and when the control is of another type. Code that uses
// the stored pointers has to allow for null.
template <class T>
T* typedControl(QV::QGL::Form& form, int32_t id)
{
    return dynamic_cast<T*>(form.findControl(id));
}

void showAndRedraw(LevelMeter2* meter)
{
    if (!meter)
        return;
    meter->setVertical(true);
    meter->invalidate();
}

// A level of exactly 1.0 already counts as a clip; 0.99 only moves the meter.
void feedMeter(LevelMeter2* meter, float level)
{
    if (!meter)
        return;
    meter->setTarget(level);
    if (level >= 1.0f)
        meter->signalClip();
}

} // namespace

// --- UpDownMixModule ---------------------------------------------------------------------------

QV::QGL::Form* UpDownMixModule::create() { return new (std::nothrow) UpDownMixModule; }

// The base builds first, since the matrix control can only be bound once the form's controls
// exist.
void UpDownMixModule::buildForm()
{
    if (isOpen())
        return;
    InstEditModule::buildForm();
    QV::QGL::Control* found = nullptr;
    matrix_ = dynamic_cast<UpDownMixSubFormControl*>(bindControl(found, kMatrixControl));
    if (!matrix_)
        return;
    // Without this pointer the embedded form finds no engine, shows no rows or columns and ignores
    // clicks on the grid.
    if (UpDownMixSubForm* form = matrix_->matrix())
        form->setPanel(this);
    // Laid out again, the embedded form takes the control's size.
    matrix_->setRect(matrix_->rect());
}

UpDownMixSubForm* UpDownMixModule::matrix() const { return matrix_ ? matrix_->matrix() : nullptr; }

void UpDownMixModule::refresh()
{
    if (!canRefreshNow())
        return;
    if (UpDownMixSubForm* form = matrix())
        form->refreshMatrix();
}

// Calls Module's handler directly, past InstEditModule's, and reports the event as not handled
// whatever Module returned.
bool UpDownMixModule::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    Module::onControlEvent(controlId, code, data);
    return false;
}

bool UpDownMixModule::handleEvent(int32_t code, intptr_t data)
{
    // The tick is passed on for the meters and then still reaches the base; the embedded form's
    // answer is dropped.
    if (code == QV::QGL::kTimerTickEvent)
        if (UpDownMixSubForm* form = matrix())
            form->handleEvent(code, data);
    return InstEditModule::handleEvent(code, data);
}

// --- UpDownMixSubForm --------------------------------------------------------------------------

QV::QGL::Form* UpDownMixSubForm::create() { return new (std::nothrow) UpDownMixSubForm; }

// Codes count from 1, so code 1 takes kCodeColours[0]. Code 0 and codes above kHighestCode give 0,
// which refreshMatrix takes as "hide the cell".
uint32_t UpDownMixSubForm::codeColour(int32_t code) noexcept
{
    return code >= 1 && code <= kHighestCode ? kCodeColours[std::size_t(code - 1)] : 0u;
}

void UpDownMixSubForm::buildForm()
{
    // The base is opened on every call; only the set-up below is limited to the first one.
    ScrollableForm::open();
    if (built_)
        return;
    built_ = true;
    setVerticalThumbMode(kBarPartMode);
    setVerticalTrackMode(kBarPartMode);
    setVerticalThumbPicture(kThumbPicture);
    setVerticalTrackPicture(kTrackPicture);
    setScrollbarButtonStyle(0);
    setVerticalScrollbarPolicy(kAlways);
    setHorizontalScrollbarPolicy(kNever);
    setScrollbarTrackInsets(0, 0, 0, 0);
    for (int32_t i = 0; i < kChannels; ++i) {
        const auto at = std::size_t(i);
        // The row labels' ids come from a table because they are not a plain run; the other labels
        // and the meters are numbered consecutively from a first id.
        rowLabels_[at] = typedControl<QV::QGL::LabelControl>(*this, kRowLabelIds[at]);
        secondRowLabels_[at] = typedControl<QV::QGL::LabelControl>(*this, kFirstSecondRowLabel + i);
        rowMeters_[at] = typedControl<LevelMeter2>(*this, kFirstRowMeter + i);
        columnHeaders_[at] = typedControl<QV::QGL::LabelControl>(*this, kFirstColumnHeader + i);
        columnMeters_[at] = typedControl<LevelMeter2>(*this, kFirstColumnMeter + i);
        showAndRedraw(rowMeters_[at]);
        showAndRedraw(columnMeters_[at]);
        // Cells are stored row by row: with 16 channels, row 2, column 3 is at 2 * 16 + 3 = 35.
        for (int32_t c = 0; c < kChannels; ++c)
            cells_[at * kChannels + std::size_t(c)] = typedControl<QV::QGL::LabelControl>(*this, cellId(i, c));
    }
}

QV::QGL::LabelControl* UpDownMixSubForm::cell(int32_t row, int32_t column) const
{
    if (row < 0 || row >= kChannels || column < 0 || column >= kChannels)
        return nullptr;
    return cells_[std::size_t(row) * kChannels + std::size_t(column)];
}

// The row is not checked here; it must lie in 0 to kChannels - 1.
void UpDownMixSubForm::showRow(int32_t row, bool shown)
{
    const auto at = std::size_t(row);
    QV::QGL::showControl(rowLabels_[at], shown);
    QV::QGL::showControl(secondRowLabels_[at], shown);
    QV::QGL::showControl(rowMeters_[at], shown);
}

// Reads the whole grid again from the engine. If the panel, engine, program or group is missing,
// the null carries down the chain and the counts fall to 0, which hides what depended on it.
void UpDownMixSubForm::refreshMatrix()
{
    BEngine* e = panel_ ? panel_->engine() : nullptr;
    const int32_t address = panel_ ? panel_->instrumentAddress() : -1;
    const int32_t groupIndex = panel_ ? panel_->groupIndex() : -1;
    const BProgram* program = e ? e->rack().program(address) : nullptr;
    const BGroup* group = program ? program->group(groupIndex) : nullptr;
    // The engine's counts may pass the 16 rows and columns the form has.
    rows_ = group ? std::clamp(group->routedChannelCount(), 0, kChannels) : 0;
    columns_ = program ? std::clamp(program->outputChannelCount(), 0, kChannels) : 0;
    for (int32_t i = 0; i < kChannels; ++i) {
        showRow(i, i < rows_);
        // The test i < rows_ also guards *group: without a group rows_ is 0.
        if (QV::QGL::LabelControl* name = rowLabels_[std::size_t(i)]; name && i < rows_) {
            const char* channel = groupChannelName(*group, i);
            name->setText(channel ? channel : "");
        }
        QV::QGL::showControl(columnHeaders_[std::size_t(i)], i < columns_);
        QV::QGL::showControl(columnMeters_[std::size_t(i)], i < columns_);
    }
    QV::GP::Rect extent;
    for (int32_t r = 0; r < kChannels; ++r)
        for (int32_t c = 0; c < kChannels; ++c) {
            QV::QGL::LabelControl* label = cell(r, c);
            if (!label)
                continue;
            // The engine is asked only for pairs that exist. A row below rows_ implies a group,
            // and so a non-null e.
            const int32_t code = r < rows_ && c < columns_ ? e->upDownMixCode(address, groupIndex, r, c) : 0;
            const uint32_t colour = codeColour(code);
            QV::QGL::showControl(label, colour != 0);
            if (colour != 0)
                label->setBackgroundColour(colour);
        }
    for (const std::unique_ptr<QV::QGL::Control>& c : controls())
        if (c->isVisible())
            extent.unite(c->rect());
    // The content is what shows, with a margin; the rows and columns that
    // exist are always inside it.
    for (int32_t r = 0; r < rows_; ++r)
        for (int32_t c = 0; c < columns_; ++c)
            if (QV::QGL::LabelControl* label = cell(r, c))
                extent.unite(label->rect());
    // Right and bottom are used rather than width and height, so the space left of and above the
    // first control stays part of the scrolled content.
    setContentSize(std::max(extent.right, 0) + kContentMargin, std::max(extent.bottom, 0) + kContentMargin);
    updateScrollRange();
    invalidate();
}

// The change is announced only after the engine accepted the code. Callers ignore the result,
// because the refresh that follows shows what the engine really holds.
bool UpDownMixSubForm::writeCode(int32_t row, int32_t column, int32_t code)
{
    BEngine* e = panel_ ? panel_->engine() : nullptr;
    if (!e)
        return false;
    const int32_t address = panel_->instrumentAddress();
    if (!e->setUpDownMixCode(address, panel_->groupIndex(), row, column, code))
        return false;
    e->instrumentChanged(address, UndoStepKind::kUnspecified, 0, 0);
    return true;
}

// Takes a point in the form's content coordinates. Any non-zero code is cleared and 0 becomes
// kRoutedCode. Hidden cells can be hit too, as only the rectangle is tested; that is how an empty
// pair gets routed.
bool UpDownMixSubForm::toggleCell(int32_t x, int32_t y)
{
    BEngine* e = panel_ ? panel_->engine() : nullptr;
    if (!e)
        return false;
    const QV::GP::Rect point{x, y, x + 1, y + 1};
    bool hit = false;
    // Only the cells the matrix shows count: the others stand for pairs
    // that do not exist.
    for (int32_t r = 0; r < rows_; ++r)
        for (int32_t c = 0; c < columns_; ++c) {
            QV::QGL::LabelControl* label = cell(r, c);
            if (!label || !label->rect().contains(point))
                continue;
            hit = true;
            const int32_t code = e->upDownMixCode(panel_->instrumentAddress(), panel_->groupIndex(), r, c);
            writeCode(r, c, code == 0 ? kRoutedCode : 0);
        }
    // Refreshing waits until the loops end, because refreshMatrix sets the rows_ and columns_ that
    // bound them.
    if (hit)
        refreshMatrix();
    return hit;
}

// Steps a routed cell down through the codes and wraps: 3, 2, 1, then kHighestCode. It never
// reaches 0, so stepping cannot remove a route.
bool UpDownMixSubForm::stepCell(int32_t x, int32_t y)
{
    BEngine* e = panel_ ? panel_->engine() : nullptr;
    if (!e)
        return false;
    const QV::GP::Rect point{x, y, x + 1, y + 1};
    for (int32_t r = 0; r < rows_; ++r)
        for (int32_t c = 0; c < columns_; ++c) {
            QV::QGL::LabelControl* label = cell(r, c);
            if (!label || !label->rect().contains(point))
                continue;
            const int32_t code = e->upDownMixCode(panel_->instrumentAddress(), panel_->groupIndex(), r, c);
            // An empty cell is passed over, so a click on one returns false and goes on to the
            // base class.
            if (code == 0)
                continue;
            writeCode(r, c, code == 1 ? kHighestCode : code - 1);
            refreshMatrix();
            return true;
        }
    return false;
}

void UpDownMixSubForm::refreshMeters()
{
    BEngine* e = panel_ ? panel_->engine() : nullptr;
    const int32_t address = panel_ ? panel_->instrumentAddress() : -1;
    if (!e || address < 0)
        return;
    // Addresses run through the slots in blocks of kPrograms: address kPrograms is the first
    // program of slot 1.
    const int32_t slot = address / BProgramContainer::kPrograms;
    // Must come before the read of meterPositions below, or the columns would show the previous
    // update's levels.
    e->updateSlotMeters(slot);
    if (const BProgramContainer* container = e->rack().slot(slot))
        for (int32_t c = 0; c < columns_; ++c)
            feedMeter(columnMeters_[std::size_t(c)], container->meterPositions[c]);
    float levels[kChannels];
    e->groupChannelLevels(address, panel_->groupIndex(), levels);
    for (int32_t r = 0; r < rows_; ++r)
        feedMeter(rowMeters_[std::size_t(r)], levels[r]);
}

bool UpDownMixSubForm::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::QGL::kTimerTickEvent && !data) {
        // The panel's tick (a meter's own timer tick carries its record).
        refreshMeters();
        return true;
    }
    if (code == QV::UIA::kMouseButtonEvent && data) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        const QV::GP::Rect client = clientRect();
        // Tested in client coordinates, before the origin is taken off: a cell scrolled out of
        // view keeps its rectangle and could otherwise be hit. The right and bottom edges are
        // outside.
        const bool inView =
            mouse.x >= client.left && mouse.x < client.right && mouse.y >= client.top && mouse.y < client.bottom;
        if (inView && mouse.action != QV::UIA::kMouseRelease && (mouse.button == 1 || mouse.button == 2)) {
            int32_t originX = 0, originY = 0;
            // Turns the mouse position into the coordinates of the cells' rectangles. With the
            // origin at y = -120 after scrolling, a click at y = 50 tests y = 170.
            controlOrigin(originX, originY);
            const int32_t x = mouse.x - originX, y = mouse.y - originY;
            // Button 1 toggles and button 2 steps. A click that changes no cell falls through to
            // the scrollable form.
            if (mouse.button == 1 ? toggleCell(x, y) : stepCell(x, y))
                return true;
        }
    }
    return ScrollableForm::handleEvent(code, data);
}

// --- UpDownMixSubFormControl -------------------------------------------------------------------

QV::QGL::Control* UpDownMixSubFormControl::create()
{
    auto* control = new (std::nothrow) UpDownMixSubFormControl;
    if (control) {
        control->setFormClassName(UpDownMixSubForm::className());
        control->setFormId(UpDownMixSubForm::kFormId);
    }
    return control;
}

void UpDownMixSubFormControl::setRect(const QV::GP::Rect& rect)
{
    SubFormControl::setRect(rect);
    // The form may not exist yet when the control is first laid out, which is why
    // UpDownMixModule::buildForm sets the same rectangle again. Only the size is passed on, not
    // the position.
    if (QV::QGL::Form* form = embeddedForm())
        form->setSize(rect.width(), rect.height());
}
