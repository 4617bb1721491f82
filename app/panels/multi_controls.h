#pragma once
// The two bars above the rack, each in a sub-form control of the multi
// view's form:
// - MultiControlsNonEditForm (form resource 6), the header bar of the rack
//   view: the multi's name, the previous and next multi file of its folder,
//   the four page buttons and the page's small-headers and aux-sends
//   switches and the multi script switch;
// - MultiControlsEditForm (form resource 101), the edit bar while an
//   instrument is open: the edited group and whether all groups are
//   edited, undo and redo with their lists, quick save, and the previous
//   and next instrument.
// MultiControlsNonEdit and MultiControlsEdit are the sub-form controls that
// host them (controls 1 and 2 of the multi view's form).
//
// Threads: GUI thread.

#include "ui/toolkit/control.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/sub_form_control.h"

#include <array>
#include <cstdint>

class BEngine;
class BProgram;
class ButtonMenuControlWrapper;
class Multi;
namespace QV::QGL {
class LabelControl;
class SwitchControl;
class TextEditControl;
} // namespace QV::QGL

class MultiControlsNonEditForm : public QV::QGL::Form, public QV::QGL::ControlListener {
public:
    static constexpr int32_t kFormId = 6;
    static const char* className() noexcept { return "MultiControlsNonEditForm"; }
    static QV::QGL::Form* create();

    enum ControlId : int32_t {
        kPreviousMulti = 2,
        kNextMulti = 4,
        kName = 6,
        kSmallHeaders = 8,
        kFirstPage = 15,
        kAuxSends = 19,
        kMultiScript = 22,
        kQuickLoad = 1000,
        // The program's shared quick-load menu of multis, whose picks reach
        // the bar while it listens.
        kQuickLoadMenu = 110002,
    };
    // The page switches' fonts: off and on.
    static constexpr int32_t kOffFont = 64;
    static constexpr int32_t kOnFont = 15;

    void open() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    void setOwner(Multi* owner) noexcept { owner_ = owner; }
    Multi* owner() const noexcept { return owner_; }
    void refresh();
    void loadAdjacentMulti(bool next);
    // Opens the shared quick-load menu under its switch; its pick loads
    // into the slot the loader chooses.
    void openQuickLoadMenu();
    QV::QGL::SwitchControl* pageSwitch(int32_t page) const noexcept;

private:
    BEngine* engine() const noexcept;

    Multi* owner_ = nullptr;
    std::array<QV::QGL::SwitchControl*, 4> pages_{};
    QV::QGL::TextEditControl* name_ = nullptr;
    QV::QGL::SwitchControl* script_ = nullptr;
    QV::QGL::SwitchControl* aux_ = nullptr;
    QV::QGL::SwitchControl* small_ = nullptr;
    QV::QGL::SwitchControl* previous_ = nullptr;
    QV::QGL::SwitchControl* next_ = nullptr;
    QV::QGL::SwitchControl* quickLoad_ = nullptr;
};

class MultiControlsEditForm : public QV::QGL::Form, public QV::QGL::ControlListener {
public:
    static constexpr int32_t kFormId = 101;
    static const char* className() noexcept { return "MultiControlsEditForm"; }
    static QV::QGL::Form* create();

    enum ControlId : int32_t {
        kEditAllGroups = 3,
        kGroupMenu = 4,
        kGroupsLabel = 5,
        kUndo = 6,
        kUndoList = 7,
        kPreviousInstrument = 8,
        kQuickSave = 9,
        kNextInstrument = 14,
        kRedo = 16,
        kRedoList = 17,
        kWideUndo = 22,
        kWideRedo = 23,
    };
    static constexpr int32_t kSeveralFont = 143;
    static constexpr int32_t kOneFont = 126;
    // Key codes: Esc, and the characters Y and Z.
    static constexpr int32_t kEscapeKey = 1;
    static constexpr int32_t kKeyY = 89;
    static constexpr int32_t kKeyZ = 90;
    static constexpr const char* kUndoOffer =
        "undo is disabled by default\nto ensure optimal performance.\n\nWould you like to enable undo in\nthe "
        "options dialog now?";

    void open() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    void setOwner(Multi* owner) noexcept { owner_ = owner; }
    Multi* owner() const noexcept { return owner_; }
    void refresh();
    void rebuildGroupMenu();
    void setEditAllGroups(bool on);
    void selectEditedGroup(int32_t group);
    void offerToEnableUndo();
    // Moves the edited instrument's undo position; a notice for it when a
    // state was restored.
    void stepUndo(int32_t steps);
    ButtonMenuControlWrapper* groupMenu() const noexcept { return groupMenu_; }
    QV::QGL::LabelControl* groupsLabel() const noexcept { return groupsLabel_; }
    QV::QGL::SwitchControl* editAllSwitch() const noexcept { return editAll_; }

private:
    BEngine* engine() const noexcept;
    // The edited instrument, null when none.
    BProgram* edited() const noexcept;
    int32_t editedAddress() const noexcept;
    void queueEdited();

    Multi* owner_ = nullptr;
    ButtonMenuControlWrapper* groupMenu_ = nullptr;
    QV::QGL::SwitchControl* editAll_ = nullptr;
    QV::QGL::LabelControl* groupsLabel_ = nullptr;
};

// The hosts of the two bars: the toolkit's sub-form control under their own
// class names.
class MultiControlsNonEdit : public QV::QGL::SubFormControl {
public:
    static const char* className() noexcept { return "MultiControlsNonEdit"; }
    static QV::QGL::Control* create();
};

class MultiControlsEdit : public QV::QGL::SubFormControl {
public:
    static const char* className() noexcept { return "MultiControlsEdit"; }
    static QV::QGL::Control* create();
};
