#pragma once
// The pages of the program's option dialogs:
//
// - UndoRedoPage: the undo or redo list of an instrument, built from form
//   resource 64 (the hint line, the dialog list, Cancel). One row per
//   recorded step that can be undone (oldest first) or redone; a click on a
//   row ends the dialog with the signed step count that reaches it (redo:
//   row + 1; undo: row - rows, so the most recent step gives -1). Cancel
//   ends it with 0. It runs without raising the open-modal-dialog count.
// - SurroundPage (SurroundDialogForm, form resource 180): the surround
//   panner's LFE cutoff, air absorption, Doppler effect and delay panning
//   of one effect slot in the form's value edits, written to the engine at
//   once, and the channel counts entering and leaving the effect. Close ends
//   the dialog with 1, "Show Output Routing" with 2. The values show once
//   the form is open (the edits' number fields are made then).
//
// Threads: GUI thread.

#include "app/option_dialogs.h"

#include <cstdint>
#include <string>
#include <vector>

class BEngine;
struct BParFX;

namespace QV::QGL {
class ListControl;
class ValueEditControl;
} // namespace QV::QGL

class UndoRedoPage : public OptionDialogForm {
public:
    enum ControlId : int32_t { kHintId = 14, kListId = 19, kCancelId = 32 };
    static constexpr int32_t kFormId = 64;

    UndoRedoPage(BEngine* engine, int32_t address, bool redo);
    // The rows' texts, in list order.
    std::vector<std::string> rows() const;
    std::string hint() const;
    QV::QGL::ListControl* list() const noexcept { return list_; }
    void open() override;

protected:
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

private:
    // Fits the column to the rows' view and scrolls to the last row.
    void showLatest();

    bool redo_;
    QV::QGL::ListControl* list_ = nullptr;
};

class SurroundPage : public OptionDialogForm {
public:
    enum ControlId : int32_t {
        kInputCountId = 4,
        kOutputCountId = 5,
        kInputCaptionId = 8,
        kOutputCaptionId = 9,
        kCloseButtonId = 30,
        kRoutingButtonId = 35,
        kLfeCutoffId = 61,
        kAirAbsorptionId = 62,
        kDopplerId = 63,
        kDelayPanningId = 65,
    };
    static constexpr int32_t kFormId = 180;
    // The number field inside each value edit's form.
    static constexpr int32_t kValueFieldId = 4;
    // The engine's raw parameter tags of the panner's four options.
    static constexpr int32_t kLfeCutoffTag = 469;
    static constexpr int32_t kAirAbsorptionTag = 470;
    static constexpr int32_t kDelayPanningTag = 471;
    static constexpr int32_t kDopplerTag = 472;

    // `arguments.groupChain` allows the routing button.
    explicit SurroundPage(const OptionDialogArguments& arguments);
    void open() override;
    std::string text(int32_t id) const;
    QV::QGL::ValueEditControl* edit(int32_t id) const;
    // The selector of the instrument-level chain the page addresses: the
    // insert chain for bus -1, else the bus.
    int32_t chainSelector() const noexcept;

protected:
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

private:
    void show();
    const BParFX* block() const;
    int32_t outputChannels() const;

    OptionDialogArguments arguments_;
};
// The surround panner options' form by its other name.
using SurroundDialogForm = SurroundPage;
