#pragma once
// The effect chain panels of the edit view: a row of eight effect slots of
// one chain of the edited instrument.
//
//   IFXChainModuleGroup  form 137  the edited group's insert chain
//   IFXChainModuleInst   form 138  the instrument's insert chain (column 1)
//   IFXChainModuleBus    form 179  the selected bus's insert chain (column
//                                  the bus + 3)
//   SFXChainModule       form 139  the instrument's send chain (column 0)
//
// Each slot shows the effect's icon (an IFXIcon, controls 100 .. 107), a
// frame switch behind it (200 .. 207, highlighted while a drop hovers), the
// menu of the effect kinds the chain takes (controls 2, 11, 12, 13, 14,
// 1000, 1001, 1002) and a bypass light (401 .. 408: 1 bypassed, else 0 for
// the selected slot and 2 for the others). Control 51 is the chain's Edit
// switch: the edit view shows the selected slot's effect panel under the
// chain while it is on. The selected slot and the Edit flag live in the
// instrument (the group chain's in the group, the bus chains share one
// pair), so they outlive the panels.
//
// A press on an icon selects its slot; in the insert chains dragging it
// moves the effect to the gap under the pointer (insertion markers 36 ..
// 44, a quarter of a slot either side of each gap). Modules and module
// presets dropped from the browser go into the slot under the pointer. The
// group chain also has the post-amp split: value edit 61 (the number of
// effects after the amplifier) and label 3 over the post-amp slots.
//
// Threads: GUI thread.

#include "app/panels/inst_edit_module.h"

#include "engine/serialisation/blocks/parameter_array.h"

#include <array>
#include <cstdint>
#include <span>

class BParFX;
class BProgram;
class IFXIcon;
class IFXIconForm;

namespace QV::QGL {
class LabelControl;
class SubFormControl;
class SwitchControl;
} // namespace QV::QGL
namespace QV::UIA {
class DragDropData;
}

// What every chain panel shares: the slot controls, the slot model, the
// bypass lights, the slot menus' entries and the drops.
class EffectChainPanel : public InstEditModule {
public:
    static constexpr int32_t kSlots = 8;
    static constexpr int32_t kFirstIcon = 100;
    static constexpr int32_t kFirstFrame = 200;
    static constexpr int32_t kFirstLight = 401;
    static constexpr int32_t kMenuIds[kSlots] = {2, 11, 12, 13, 14, 1000, 1001, 1002};
    static constexpr int32_t kEditSwitch = 51;
    // Light states.
    static constexpr int32_t kLightSelected = 0;
    static constexpr int32_t kLightBypassed = 1;
    static constexpr int32_t kLightOther = 2;
    // Module class ids: family 4 (effects) << 16 | class << 8 | subtype.
    static constexpr int32_t kEffectFamily = 4;
    static int32_t effectClassId(int32_t type, int32_t subtype) noexcept
    {
        return ((0x400 | (type & 0xFF)) << 8) | (type == 8 ? (subtype & 0xFF) : 0);
    }

    // The icon's module class id of an effect block.
    static int32_t iconClassId(const BParFX& fx) noexcept;

    // --- Module ----------------------------------------------------------------------
    int32_t chainPosition() const override;
    bool handleEvent(int32_t code, intptr_t data) override;
    // A chain preset carries the impulse files of the chain's convolutions:
    // its save offers the sample options while the chain holds one.
    bool presetsCanHoldSamples() const override;

    // --- The chain --------------------------------------------------------------------
    // The chain's eight slots, null without an instrument (or group).
    virtual BEffectSlotArray* chainSlots() const = 0;
    // The chain's selected slot and Edit flag (null without an instrument).
    virtual int32_t* selectedSlotField() const = 0;
    virtual bool* editFlagField() const = 0;
    // The effect in slot `slot`, null for an empty slot.
    BParFX* slotEffect(int32_t slot) const;
    bool slotOccupied(int32_t slot) const { return slotEffect(slot) != nullptr; }
    // The Edit state the switch shows: the flag, off while the selected
    // slot is empty.
    bool editShown() const;

    // --- Controls, for their owners and the tests -----------------------------------------
    IFXIcon* icon(int32_t slot) const;
    IFXIconForm* iconForm(int32_t slot) const;
    QV::QGL::SwitchControl* frame(int32_t slot) const;
    QV::QGL::SwitchControl* light(int32_t slot) const;
    QV::QGL::Control* slotMenu(int32_t slot) const;
    QV::QGL::SwitchControl* editSwitch() const noexcept { return edit_; }
    // The slot whose frame a hovering drop highlights, -1 none.
    int32_t highlightedFrame() const noexcept { return highlightedFrame_; }

    // --- Operations --------------------------------------------------------------------------
    // Stores the slot as the panel's module index and the chain's selected
    // slot; a change notice for the other panels.
    void selectSlot(int32_t slot);
    // A press at a panel point: selects the slot whose visible icon holds
    // it outside the icon's own controls and the bypass light. False when
    // no slot takes it.
    virtual bool pressSlot(int32_t x, int32_t y);
    // A double click outside every visible light of an occupied slot flips
    // the chain's Edit flag. Answers false (the click goes on to the base).
    bool toggleEditOnClick(int32_t x, int32_t y);
    // A dragged module or preset over (hoverOnly) or dropped on a panel
    // point: true when the slot under it takes it (and, for a drop, after
    // it went in).
    bool dropOnChain(int32_t x, int32_t y, QV::UIA::DragDropData& drag, bool hoverOnly);
    // Puts an effect kind (a slot menu entry's id) into a slot.
    virtual void putEffect(int32_t slot, int32_t classId, bool removeFirst) = 0;
    // The bypass light's press.
    void toggleBypass(int32_t slot);

protected:
    // The slot whose icon rectangle holds the point (hidden icons count),
    // -1 none.
    int32_t slotAt(int32_t x, int32_t y) const;
    // The slot whose visible icon holds the point outside its own controls
    // and the visible light; -1 none.
    int32_t pressedSlot(int32_t x, int32_t y) const;
    bool onVisibleLight(int32_t x, int32_t y) const;
    // Whether a dropped module class id may go into this chain.
    virtual bool takesDroppedClass(int32_t classId, bool preset) const = 0;
    // The bypass tag (431 inserts, 487 sends) and the preset kind's place
    // argument of a preset load (0 insert, 1 send).
    virtual int32_t bypassTag() const = 0;
    virtual int32_t presetPlace() const = 0;
    // Whether a slot menu's pick removes the slot's effect first.
    virtual bool replacesOnMenuPick() const { return false; }
    // The control events every chain shares (the preset menu, the slot
    // menus, the lights, the Edit switch); true when handled.
    bool onChainControl(int32_t controlId, int32_t code, int32_t presetMenuId);
    // The timer tick (a refresh when one of the tags' flags is set) and the
    // browser's drags; true when consumed.
    bool onChainEvent(int32_t code, intptr_t data, std::span<const int32_t> watchedTags);
    // Finds and registers the per-slot controls and the Edit switch.
    void bindSlotControls();
    // The icons and lights from the model; light hidden (and for the insert
    // chains disabled) on an empty slot.
    void refreshSlots(bool disableEmptyLights);
    // The kinds menu of every slot: `effects` is the list under "Effects "
    // (0 a separator), or with `flat` the whole menu.
    void fillSlotMenus(const int32_t* effects, int32_t count, bool flat);
    void setFrameHighlight(int32_t slot);
    // The chain's program (null without an instrument).
    int32_t lightStateFor(int32_t slot) const;
    void markEdited(int32_t reason);
    void queueOthers();
    void queueAll();
    // Answers the menu's picked id (below 1 for none).
    int32_t pickedId(int32_t controlId) const;

    std::array<IFXIcon*, kSlots> icons_{};
    std::array<QV::QGL::SwitchControl*, kSlots> frames_{};
    std::array<QV::QGL::Control*, kSlots> menus_{};
    std::array<QV::QGL::SwitchControl*, kSlots> lights_{};
    QV::QGL::SwitchControl* edit_ = nullptr;
    int32_t highlightedFrame_ = -1;
};

// The insert chains.
class IFXChainModule : public EffectChainPanel {
public:
    static constexpr int32_t kGroupForm = 137;
    static constexpr int32_t kInstrumentForm = 138;
    static constexpr int32_t kBusForm = 179;
    static constexpr int32_t kPresetMenu = 60;
    static constexpr int32_t kPostAmpEdit = 61;
    static constexpr int32_t kPostAmpDivider = 3;
    static constexpr int32_t kTitleLabel = 54;
    static constexpr int32_t kFirstMarker = 36;
    static constexpr int32_t kMarkers = 9;
    static constexpr int32_t kFirstPostAmpMarker = 26;
    // The drag image's form.
    static constexpr int32_t kIconForm = 43;
    // The group chain's first post-amp slot (8 - the post-amp effects).
    static constexpr int32_t kPostAmpTag = 382;
    static constexpr int32_t kBypassTag = 431;
    // Parameter flags whose change refreshes the chain.
    static constexpr int32_t kWatchedTags[3] = {431, 429, 430};
    // The divider's place: its left edge at slot a's x = a * 57 + 70, to
    // 623, rows 3 to 61.
    static constexpr int32_t kDividerLeft = 70;
    static constexpr int32_t kSlotPitch = 57;
    static constexpr int32_t kDividerRight = 623;
    static constexpr int32_t kDividerTop = 3;
    static constexpr int32_t kDividerBottom = 61;
    // The undo reasons of inserts.
    static constexpr int32_t kGroupInserted = 24;
    static constexpr int32_t kInsertInserted = 25;
    static constexpr int32_t kGroupRemoved = 27;

    IFXChainModule();
    ~IFXChainModule() override;

    // --- Module ----------------------------------------------------------------------
    void buildForm() override;
    void refresh() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    bool handleEvent(int32_t code, intptr_t data) override;
    int32_t presetKind() const override { return 5; }
    BPath presetModulePath() const override;
    int32_t groupIndex() const override;
    // The bus chain: the selected bus, -1 for the others.
    virtual int32_t busIndex() const { return -1; }
    bool isGroupChain() const { return groupIndex() >= 0; }
    bool isBusChain() const { return busIndex() >= 0; }

    // --- EffectChainPanel ---------------------------------------------------------------
    BEffectSlotArray* chainSlots() const override { return chainState().slots; }
    int32_t* selectedSlotField() const override { return chainState().selected; }
    bool* editFlagField() const override { return chainState().edit; }
    void putEffect(int32_t slot, int32_t classId, bool removeFirst) override { insertEffect(slot, classId, removeFirst); }

    // --- Operations ---------------------------------------------------------------------
    // Removes the slot's effect first when `removeFirst`, then puts the kind
    // in (the group chain: into that slot of every edit-selected group whose
    // slot is empty; the bus chain: every bus while "Edit All Buses" is on);
    // selects the slot and raises the chain's Edit flag.
    void insertEffect(int32_t slot, int32_t classId, bool removeFirst);
    bool pressSlot(int32_t x, int32_t y) override;
    // While a slot is dragged: the drag image follows (inside the panel) and
    // the drop target is found. Answers false.
    bool dragEffect(int32_t x, int32_t y);
    void updateDropTarget(int32_t x, int32_t y);
    // Ends a drag, moving the effect when a gap was shown. Answers false.
    bool releaseDrag();
    // The value edit and the divider from the group's post-amp value.
    void updatePostAmpMarkers();

    int32_t draggedSlot() const noexcept { return dragged_; }
    int32_t dropSlot() const noexcept { return drop_; }
    // The marker shown, -1 none.
    int32_t shownMarker() const;
    QV::QGL::SubFormControl* dragImage() const noexcept { return dragImage_; }

protected:
    bool takesDroppedClass(int32_t classId, bool preset) const override;
    int32_t bypassTag() const override { return kBypassTag; }
    int32_t presetPlace() const override { return 0; }
    bool replacesOnMenuPick() const override { return isGroupChain(); }

private:
    // The post-amp count takes its own double clicks (they start typing).
    bool onPostAmpEdit(int32_t x, int32_t y) const;
    // Where the chain's slots, selected slot and Edit flag live; nulls
    // without an instrument (or group).
    struct ChainState {
        BEffectSlotArray* slots = nullptr;
        int32_t* selected = nullptr;
        bool* edit = nullptr;
    };
    ChainState chainState() const;
    void buildSlotMenus();

    std::array<QV::QGL::LabelControl*, kMarkers> markers_{};
    std::array<QV::QGL::LabelControl*, kSlots> postAmpMarkers_{};
    QV::QGL::Control* postAmpEdit_ = nullptr;
    QV::QGL::Control* divider_ = nullptr;
    QV::QGL::LabelControl* title_ = nullptr;
    QV::QGL::SubFormControl* dragImage_ = nullptr;
    int32_t dragged_ = -1;
    int32_t drop_ = -1;
    int32_t lastX_ = 0;
    int32_t lastY_ = 0;
};

class IFXChainModuleGroup : public IFXChainModule {
public:
    static const char* className() noexcept { return "IFXChainModuleGroup"; }
    static QV::QGL::Form* create();
};

class IFXChainModuleInst : public IFXChainModule {
public:
    static const char* className() noexcept { return "IFXChainModuleInst"; }
    static QV::QGL::Form* create();
    int32_t groupIndex() const override { return -1; }
};

class IFXChainModuleBus : public IFXChainModule {
public:
    static const char* className() noexcept { return "IFXChainModuleBus"; }
    static QV::QGL::Form* create();
    int32_t groupIndex() const override { return -1; }
    int32_t chainId() const override;
    int32_t busIndex() const override;
};

// The send chain: selecting and dropping only, no moves.
class SFXChainModule : public EffectChainPanel {
public:
    static const char* className() noexcept { return "SFXChainModule"; }
    static QV::QGL::Form* create();
    static constexpr int32_t kFormId = 139;
    static constexpr int32_t kPresetMenu = 38;
    static constexpr int32_t kBypassTag = 487;
    static constexpr int32_t kWatchedTags[2] = {487, 486};
    static constexpr int32_t kSendInserted = 26;

    // --- Module ----------------------------------------------------------------------
    void buildForm() override;
    void refresh() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    bool handleEvent(int32_t code, intptr_t data) override;
    int32_t presetKind() const override { return 6; }
    BPath presetModulePath() const override;
    int32_t groupIndex() const override { return -1; }

    // --- EffectChainPanel ---------------------------------------------------------------
    BEffectSlotArray* chainSlots() const override;
    int32_t* selectedSlotField() const override;
    bool* editFlagField() const override;
    void putEffect(int32_t slot, int32_t classId, bool removeFirst) override
    {
        insertSendEffect(slot, classId, removeFirst);
    }

    void insertSendEffect(int32_t slot, int32_t classId, bool removeFirst);

protected:
    bool takesDroppedClass(int32_t classId, bool preset) const override;
    int32_t bypassTag() const override { return kBypassTag; }
    int32_t presetPlace() const override { return 1; }
};
