#pragma once
// SmartControl: the base of the program's parameter controls (the combo
// knob and fader, the script slider and switch). A smart control sits on a
// panel (its owner, a Module bound by Module::bindControl) and stands for
// one engine parameter of what the panel shows; its value lives in the
// sub-form it embeds. The base adds:
// - the parameter tag (ParameterControl), and the tag's modulation
//   destination (-1 none);
// - the context menu (a PopupMenuWrapper, id 1000) with the panel's
//   modulation entries, MIDI learn and the removal of MIDI automation,
//   opened by a right press or double click;
// - the learn cycle: once started, each timer tick polls the controllers
//   the engine received and takes the first one;
// - drops of the browser's module data (a modulation action) and
//   automation data (a controller or host parameter).
//
// Context-menu values carry the action in bits 16 to 23, a sub-code in bits
// 8 to 15 and an argument in bits 0 to 7; action byte 0 counts as action 2
// with sub-code 1 (the value or-ed with 0x20100).
//
// The engine is reached through SmartControlEngineOps: the module's engine
// by default (EngineSmartControlOps), another set of operations where a
// test gives one.
//
// Threads: GUI thread.

#include "ui/controls/drawn_popup_menu.h"

#include "app/parameter_controls.h"

#include "ui/toolkit/sub_form_control.h"

#include "varave/gp/async_events.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BAutomationObject;
class BEngine;
class Module;
namespace QV::UIA {
class DragDropData;
}

// The record of event 100001 of a combo knob or fader.
struct ControlNotice {
    static constexpr int32_t kValueChanged = 1;
    static constexpr int32_t kUnitChanged = 2;
    static constexpr int32_t kRightRelease = 3;
    static constexpr int32_t kTextEdited = 4;

    // 1000 for a mouse button, else the code of the inner control's notice.
    int32_t code = 0;
    // That event's record.
    intptr_t data = 0;
    // Its mouse point, 0 without one.
    int32_t x = 0;
    int32_t y = 0;
    QV::QGL::Control* sender = nullptr;
    int32_t kind = kValueChanged;
    // Kind 2: the value of the chosen unit entry, -1 for none.
    int32_t unit = -1;
    // Kind 1: the button was released, the value is final.
    bool final = false;
    bool fromMouse = false;
};

// The kind-1 notice of a combo control's inner selector notice (its mouse
// record at `mouseData`): code 1000 for a button event, else 100001, final
// on a release and on the double click that resets it.
ControlNotice valueChangedNotice(QV::QGL::Control& sender, intptr_t mouseData);

// What a smart control asks of the engine. Addresses are instrument
// addresses, groups -1 for the instrument level; `slot` is the panel's
// slot (the module index of an assignment), `column` its sub-index (the
// assignment's chain).
class SmartControlEngineOps {
public:
    virtual ~SmartControlEngineOps() = default;
    // The rack's automation assignments of MIDI controller (kind 1) or host
    // parameter (kind 2) `number`: the first one with `previous` null, else
    // the one after it; null when none is left.
    virtual const BAutomationObject* nextAutomationObject(const BAutomationObject* previous, int32_t number,
                                                          int32_t kind) = 0;
    virtual bool isGroupSelected(int32_t address, int32_t group) = 0;
    // The whole engine's lock and its release.
    virtual void lockEngine() = 0;
    virtual void releaseEngine() = 0;
    virtual void removeAutomation(int32_t address, int32_t group, int32_t slot, int32_t column, int32_t tag,
                                  int32_t kind, int32_t controller) = 0;
    // For the group and every other group selected for editing (the
    // instrument level for group -1); whether anything was added.
    virtual bool addAutomation(int32_t address, int32_t group, int32_t slot, int32_t column, int32_t tag,
                               int32_t kind, int32_t controller) = 0;
    virtual int32_t addInternalModulator(int32_t address, int32_t group, int32_t kind, int32_t subKind,
                                         int32_t destination, int32_t slot) = 0;
    // An external source of `source` kind (4: MIDI controller `value`), for
    // every group selected for editing.
    virtual int32_t addExternalModulation(int32_t address, int32_t group, int32_t source, int32_t value,
                                          int32_t destination, int32_t slot) = 0;
    // -1 when the modulator has no free target left.
    virtual int32_t addModulationTarget(int32_t address, int32_t group, int32_t modulator, int32_t destination,
                                        int32_t slot) = 0;
    virtual void instrumentChanged(int32_t address, int32_t notice) = 0;
    // Whether MIDI controller `controller` (0 .. 127) arrived since the last
    // clear; false outside the range.
    virtual bool controllerReceived(int32_t controller) = 0;
    virtual void clearReceivedControllers() = 0;
};

class EngineSmartControlOps final : public SmartControlEngineOps {
public:
    explicit EngineSmartControlOps(BEngine& engine) noexcept : engine_(engine) {}
    BEngine& engine() const noexcept { return engine_; }

    const BAutomationObject* nextAutomationObject(const BAutomationObject* previous, int32_t number,
                                                  int32_t kind) override;
    bool isGroupSelected(int32_t address, int32_t group) override;
    void lockEngine() override;
    void releaseEngine() override;
    void removeAutomation(int32_t address, int32_t group, int32_t slot, int32_t column, int32_t tag, int32_t kind,
                          int32_t controller) override;
    bool addAutomation(int32_t address, int32_t group, int32_t slot, int32_t column, int32_t tag, int32_t kind,
                       int32_t controller) override;
    int32_t addInternalModulator(int32_t address, int32_t group, int32_t kind, int32_t subKind, int32_t destination,
                                 int32_t slot) override;
    int32_t addExternalModulation(int32_t address, int32_t group, int32_t source, int32_t value, int32_t destination,
                                  int32_t slot) override;
    int32_t addModulationTarget(int32_t address, int32_t group, int32_t modulator, int32_t destination,
                                int32_t slot) override;
    void instrumentChanged(int32_t address, int32_t notice) override;
    bool controllerReceived(int32_t controller) override;
    void clearReceivedControllers() override;

private:
    BEngine& engine_;
};

// The modulation destination a parameter tag feeds: its descriptor's for
// tags 1 .. 363 and 550 .. 5677 (-1 where that is 0), -1 for any other.
int32_t smartControlDestination(int32_t tag) noexcept;

// An automation assignment of a controller that belongs to a control, as
// collected (the engine's record may move once something is removed).
struct CollectedAssignment {
    int32_t group = -1;
    int32_t slot = -1;
    int32_t column = -1;
    int32_t tag = 0;
    int32_t kind = 0;
    int32_t controller = 0;
};

// A text the engine or a script hands a control, as UTF-8: taken as it is
// when it is valid UTF-8, else as Windows-1252; empty for null.
std::string controlTextToUtf8(const char* text);

class SmartControl : public QV::QGL::SubFormControl,
                     public QV::QGL::ControlListener,
                     public virtual ParameterControl {
public:
    static constexpr int32_t kContextMenuId = 1000;
    // Learn modes.
    static constexpr int32_t kNoLearn = 0;
    static constexpr int32_t kLearnAutomation = 1;
    static constexpr int32_t kLearnModulation = 2;
    // Menu values.
    static constexpr int32_t kLearnAutomationValue = 0x60100;
    static constexpr int32_t kLearnModulationValue = 0x60200;
    static constexpr int32_t kCancelAutomationValue = 0x60300;
    static constexpr int32_t kCancelModulationValue = 0x60400;
    static constexpr int32_t kClearLearnValue = 0x60500;
    static constexpr int32_t kRemoveAutomationValue = 0x60600;
    // What an action byte of 0 stands for.
    static constexpr int32_t kExternalSourceAction = 0x20100;
    // The learned controller's modulation: action 2, source 4 (MIDI CC).
    static constexpr int32_t kLearnedControllerSource = 0x20104;
    // Instrument change notices of the modulation actions.
    static constexpr int32_t kModulatorAddedNotice = 22;
    static constexpr int32_t kTargetAddedNotice = 23;

    SmartControl();
    ~SmartControl() override;

    // --- The virtual operations ----------------------------------------------------------
    // The base stores the tag; `force` is the subclasses'.
    virtual void setParameter(int32_t tag, bool force);
    // Normalised 0 .. 1.
    virtual void setValue(float value) = 0;
    virtual float value() const = 0;
    // Null is no text.
    virtual void setValueText(const char* text);
    // Starts a learn cycle when a module is set and none runs.
    virtual void startLearn();
    // Ends the learn cycle with a controller (0 .. 127) or -1 (cancel);
    // nothing while none runs.
    virtual void learnDone(int32_t controller);

    // --- State ----------------------------------------------------------------------------
    // The panel that owns the control (Module::bindControl), null for none.
    Module* module() const noexcept;
    int32_t destination() const noexcept { return smartControlDestination(parameterTag()); }
    int32_t learnMode() const noexcept { return learnMode_; }
    bool isLearning() const noexcept { return learning_; }
    bool dropHighlighted() const noexcept { return dropHighlight_; }
    bool menuEnabled() const noexcept { return menuEnabled_; }
    void setMenuEnabled(bool on) noexcept { menuEnabled_ = on; }
    bool menuAttached() const noexcept { return menuAttached_; }
    PopupMenuWrapper& contextMenu() noexcept { return contextMenu_; }
    // The operations the control calls; null: the module's engine.
    void setEngineOps(SmartControlEngineOps* ops) noexcept { ops_ = ops; }
    // What the window layer's drag state names when the control took a drag.
    QV::UIA::EventTarget* dropTarget() noexcept { return &dropTarget_; }

    // --- Operations ------------------------------------------------------------------------
    // Fills the context menu and opens it at a point of the control's form;
    // false (nothing opened) without a module, with automation or the menu
    // off, or outside a window.
    bool openContextMenu(int32_t x, int32_t y);
    // The automation assignments of controller `controller` that belong to
    // this control (its tag, the module's address and slot), of selected
    // groups only with `selectedGroupsOnly`.
    std::vector<CollectedAssignment> collectAssignments(int32_t controller, bool selectedGroupsOnly);
    // Removes them one by one, under the engine's lock, until none is left
    // or a removal removed nothing.
    void removeAutomation(int32_t controller);
    // Runs (or with `checkOnly` only tests) a modulation action; whether it
    // can be or was done.
    bool modulationAction(int32_t code, bool checkOnly, int32_t value);

    // --- Toolkit ------------------------------------------------------------------------------
    void attach(QV::QGL::Form& form) override;
    void detach() override;
    // 2 (the learn poll), 1000 (the context menu), 1300, 1301 and 1303 (the
    // drops); the rest goes to the sub-form control.
    bool handleEvent(int32_t code, intptr_t data) override;
    // The context menu's picks (100001 from control 1000).
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

protected:
    // The module's slot and column (-1 without a module).
    int32_t moduleSlot() const;
    int32_t moduleColumn() const;

private:
    class DropTarget : public QV::UIA::EventTarget {
    public:
        explicit DropTarget(SmartControl& owner) noexcept : owner_(owner) {}
        bool handleEvent(int32_t code, intptr_t data) override { return owner_.handleDrag(code, data); }

    private:
        SmartControl& owner_;
    };

    SmartControlEngineOps* ops();
    bool handleDrag(int32_t code, intptr_t data);
    // Whether the drag can (checkOnly) or did land here.
    bool takeDrop(const QV::UIA::DragDropData& drag, bool checkOnly);
    void afterModulationAction();
    void queueModuleChange(int32_t id);

    PopupMenuWrapper contextMenu_;
    bool menuAttached_ = false;
    int32_t learnMode_ = kNoLearn;
    bool learning_ = false;
    bool dropHighlight_ = false;
    bool menuEnabled_ = true;
    SmartControlEngineOps* ops_ = nullptr;
    std::unique_ptr<EngineSmartControlOps> engineOps_;
    DropTarget dropTarget_{*this};
};
