/*
 * Finds the effect block a panel stands for, builds and refreshes the panel's controls, writes
 * their edits back and removes the effect. The block is looked up anew by parameterBlock(), which
 * passes place() to effectBlockAt(), so a slot whose content changed is noticed at the next call.
 * Derived panels supply control ids and captions, and the base picks the way to refresh or write a
 * control from its class. buildForm() comes first; refresh() then reaches refreshOwn() only while
 * the slot holds the panel's own type.
 */
#include "app/panels/effect_panels.h"

#include "app/control_parameter_table.h"
#include "app/form_manager.h"
#include "app/parameter_controls.h"
#include "engine/model/engine.h"
#include "engine/model/output_configuration.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "ui/controls/button_menu.h"
#include "ui/controls/combo_fader.h"
#include "ui/controls/combo_knob.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/selector_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/window_events.h"

#include <new>

namespace {

// Slots looked at in a group, send, insert or bus chain. Output strips have a count of their own,
// OutputPartition::kEffects.
constexpr int32_t kFxPanelSlots = 8;
// Output channel strips answer at these addresses (8192 + strip).
constexpr int32_t kFirstOutputAddress = 8192;

BPath fxPanelPresetPath(const char* name)
{
    BPath path("Effects", true);
    path.append(BPath(name));
    return path;
}

// An index out of range gives null without touching the array, so an unset slot of -1 can be
// passed straight in.
BParFX* fxPanelSlot(BEffectSlotArray& slots, int32_t index)
{
    return index >= 0 && index < kFxPanelSlots ? slots.slot(index) : nullptr;
}

} // namespace

// The order of the tests is the rule of precedence: an output address settles the place by itself,
// a group outranks the column, and the column counts only for the instrument's own chains.
BParFX* effectBlockAt(BEngine& engine, const FxPlace& place)
{
    // Address 8194 is strip 2. Group and column are not looked at on this path, so their values do
    // not matter.
    if (place.address >= kFirstOutputAddress) {
        const int32_t strip = place.address - kFirstOutputAddress;
        if (strip >= BOutputConfiguration::kStrips || place.slot < 0 ||
            place.slot >= BOutputConfiguration::OutputPartition::kEffects)
            return nullptr;
        return &engine.rack().outputs.strips[strip].effects[place.slot];
    }
    BProgram* p = place.address >= 0 ? engine.rack().program(place.address) : nullptr;
    if (!p)
        return nullptr;
    if (place.group >= 0) {
        BGroup* g = p->group(place.group);
        return g ? fxPanelSlot(g->insertEffects, place.slot) : nullptr;
    }
    if (place.column == 0)
        return fxPanelSlot(p->sendBlocks, place.slot);
    if (place.column == 1)
        return fxPanelSlot(p->insertBus.effectBlocks, place.slot);
    // Column 5 is bus 2. Column 2, the output section, comes out as -1 when the address is an
    // instrument's and so finds nothing.
    const int32_t bus = place.column - InstEditModule::kFirstBusColumn;
    if (bus >= 0 && bus < BProgram::kBuses && place.followsBus)
        return fxPanelSlot(p->buses[bus].effectBlocks, place.slot);
    return nullptr;
}

void setFaderPicture(QV::QGL::Form& form, int32_t id, int32_t picture)
{
    // The picture belongs to the fader inside the combo's sub-form, so the control, the sub-form
    // and its fader can each be absent and are tested in turn.
    auto* fader = dynamic_cast<ComboFader*>(form.findControl(id));
    ComboFaderSubFormBase* inner = fader ? fader->subForm() : nullptr;
    if (inner && inner->fader())
        inner->fader()->setPicture(picture);
}

// --- EffectBaseModule ---------------------------------------------------------------------

EffectBaseModule::EffectBaseModule(int32_t type, const char* presetName) : type_(type)
{
    setPresetModulePath(fxPanelPresetPath(presetName));
}

bool EffectBaseModule::takesModulationFlag(int32_t type) noexcept
{
    // Bit n of the mask stands for effect type n: bits 5 to 13, 21 and 24 are set, so type 11
    // passes and type 14 does not. The range test comes first because shifting by a negative or
    // too large count is undefined.
    return type >= 0 && type <= 24 && ((0x1203FE0u >> type) & 1u) != 0;
}

FxPlace EffectBaseModule::place() const
{
    // instrumentAddress() and groupIndex() are virtual, so the output section and the instrument
    // variants change the place by overriding them, and the lookup itself stays the same.
    return {instrumentAddress(), groupIndex(), column(), moduleIndex(), followsSelectedBus()};
}

int32_t selectedOutputAddress(const BEngine* engine)
{
    const int32_t selected = engine ? engine->guiState.selectedOutputInsert : -1;
    // The strip sits above the low eight bits: a selection of 515 (0x203) is strip 2, slot 3,
    // which gives address 8194 here and 3 from selectedOutputSlot().
    return selected >= 0 ? kFirstOutputAddress + (selected >> 8) : -1;
}

int32_t selectedOutputSlot(const BEngine* engine)
{
    const int32_t selected = engine ? engine->guiState.selectedOutputInsert : -1;
    return selected >= 0 ? selected & 0xFF : -1;
}

int32_t EffectBaseModule::instrumentAddress() const
{
    return columnField() == kOutputColumn ? selectedOutputAddress(engine()) : InstEditModule::instrumentAddress();
}

int32_t EffectBaseModule::groupIndex() const
{
    return columnField() == kOutputColumn ? -1 : InstEditModule::groupIndex();
}

int32_t EffectBaseModule::chainPosition() const
{
    return columnField() == kOutputColumn ? selectedOutputSlot(engine()) : InstEditModule::chainPosition();
}

BParFX* EffectBaseModule::chainParameterBlock() const
{
    BEngine* e = engine();
    if (!e)
        return nullptr;
    // place() returns a copy, so dropping the group here sends the lookup on to the column's chain
    // and leaves the panel itself unchanged.
    FxPlace at = place();
    at.group = -1;
    return effectBlockAt(*e, at);
}

BParFX* EffectBaseModule::parameterBlock() const
{
    BEngine* e = engine();
    return e ? effectBlockAt(*e, place()) : nullptr;
}

bool EffectBaseModule::showsOwnEffect() const
{
    // The slot can be emptied or given another effect while the panel is open, so both the block
    // and its type are tested.
    const BParFX* fx = parameterBlock();
    return fx && fx->type == type_;
}

// The group test is needed as well, since the column of a group panel says nothing about its
// chain.
int32_t EffectBaseModule::presetKind() const { return groupIndex() < 0 && column() == 0 ? 1 : 0; }

void EffectBaseModule::buildForm()
{
    // The overrides of buildForm() repeat this test, because returning early here would not stop
    // the steps they run after calling the base.
    if (isOpen())
        return;
    InstEditModule::buildForm();
    if (!isSubscribed())
        subscribeUpdates(kNoticeChannel);
    QV::QGL::Control* found = nullptr;
    for (int32_t id : {kModSwitch, kBypassSwitch, kPresetMenu})
        bindControl(found, id);
    setHighlighted(true);
    showFrame(true);
    if (columnField() == kOutputColumn) {
        // The output section's knobs take no modulation source dropped on
        // them.
        acceptsModulation = false;
        layoutFrame(0, 0, kOutputFrameRight, 0, kOutputFrameThickness);
    }
    for (int32_t id : controlIds())
        bindControl(found, id);
    // A knob with a tempo-sync companion shows its letter as the menu's
    // free-value entry.
    for (const FxKnobCaption& c : knobCaptions())
        if (auto* knob = dynamic_cast<ComboKnob*>(Form::findControl(c.id)))
            knob->setUnitText(c.letter);
    // Types without the modulation flag keep the button but switched off, disabled and without
    // text. A null cast result means the form has no such switch.
    if (auto* mod = dynamic_cast<QV::QGL::SwitchControl*>(Form::findControl(kModSwitch)); mod && !takesModulationFlag(type_)) {
        mod->setValue(0);
        mod->setEnabled(false);
        mod->setText("");
    }
}

void EffectBaseModule::findEdgeControls()
{
    const FxEdges edges = edgeIds();
    // A missing id clears that frame control, so a panel with default edges ends up with none.
    setFrameControl(0, edges.first >= 0 ? Form::findControl(edges.first) : nullptr);
    setFrameControl(1, edges.second >= 0 ? Form::findControl(edges.second) : nullptr);
}

ButtonMenuControlWrapper* EffectBaseModule::choiceMenu(int32_t id)
{
    return dynamic_cast<ButtonMenuControlWrapper*>(Form::findControl(id));
}

void EffectBaseModule::fillChoiceMenu(int32_t id, std::span<const FxMenuEntry> entries)
{
    ButtonMenuControlWrapper* menu = choiceMenu(id);
    if (!menu)
        return;
    // Emptying the menu first lets it be filled again without doubled entries. An entry without a
    // short text shows its full text on the button.
    menu->model().removeAllItems();
    for (const FxMenuEntry& e : entries)
        menu->model().addItem(e.text, e.shown ? e.shown : e.text, e.value);
}

void EffectBaseModule::applyScopeLook(int32_t scope)
{
    applyPanelLook(scope);
    // The modulation flag belongs to group effects, so elsewhere the button is hidden and
    // disabled, after the look has been applied.
    if (groupIndex() < 0)
        if (QV::QGL::Control* mod = Form::findControl(kModSwitch)) {
            QV::QGL::showControl(mod, false);
            mod->setEnabled(false);
        }
}

void EffectBaseModule::refresh()
{
    if (!canRefreshNow())
        return;
    const BParFX* fx = parameterBlock();
    // The switch mirrors routersOpen, the flag setGroupModulationFlags() writes, and shows off
    // when the slot has no block.
    if (groupIndex() >= 0)
        if (auto* mod = dynamic_cast<QV::QGL::SwitchControl*>(Form::findControl(kModSwitch)))
            mod->setValue(fx && fx->routersOpen ? 1 : 0);
    // Refreshed ahead of the type test below, so the bypass button is brought up to date even when
    // the slot holds another effect.
    if (QV::QGL::Control* bypass = Form::findControl(kBypassSwitch))
        refreshSwitch(*bypass);
    // Another effect in the slot: the host replaces the panel.
    if (!fx || fx->type != type_)
        return;
    // The class of the control decides how it is read back. A control that is missing or of none
    // of these classes is passed over.
    for (int32_t id : controlIds()) {
        QV::QGL::Control* c = Form::findControl(id);
        if (auto* menu = dynamic_cast<ButtonMenuControlWrapper*>(c)) {
            refreshMenuButton(menu->model());
            menu->applyMenuSelection();
        } else if (auto* fader = dynamic_cast<ComboFader*>(c)) {
            refreshControlValue(*fader);
        } else if (auto* knob = dynamic_cast<ParameterKnob*>(c)) {
            refreshControl(*knob);
        } else if (dynamic_cast<QV::QGL::SwitchControl*>(c)) {
            refreshSwitch(*c);
        }
    }
    refreshOwn();
}

bool EffectBaseModule::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (code == kMenuOpeningEvent) {
        if (controlId != kPresetMenu)
            return false;
        // The menu is filled on its first opening, and again whenever it
        // is found empty.
        if (ButtonMenuControlWrapper* presets = choiceMenu(kPresetMenu); presets && presets->model().itemCount() == 0)
            buildPresetMenu(presets->model());
        return true;
    }
    // Edits are dropped while the slot holds another type or nothing, since this panel's
    // parameters would not belong to that block.
    if (code != QV::QGL::kValueChangedEvent || !showsOwnEffect())
        return false;
    // Bypass, Mod and preset events return false although they are handled here; an event of a
    // bound control returns true.
    if (controlId == kBypassSwitch) {
        if (QV::QGL::Control* c = Form::findControl(kBypassSwitch))
            writeToggle(*c);
        broadcastChange(nullptr, true);
        return false;
    }
    if (controlId == kModSwitch) {
        setGroupModulationFlags();
        return false;
    }
    if (controlId == kPresetMenu) {
        if (ButtonMenuControlWrapper* presets = choiceMenu(kPresetMenu))
            onPresetMenuChoice(presets->model(), presetKind());
        return false;
    }
    for (int32_t id : controlIds()) {
        if (id != controlId)
            continue;
        QV::QGL::Control* c = Form::findControl(id);
        if (auto* menu = dynamic_cast<ButtonMenuControlWrapper*>(c)) {
            writeMenuChoice(menu->model());
        } else if (dynamic_cast<ParameterKnob*>(c)) {
            KnobEvent knob;
            // For a knob, data is the address of a ControlNotice. Null, or a notice knobEventOf()
            // does not accept, writes no value.
            if (data && knobEventOf(*reinterpret_cast<const ControlNotice*>(data), knob))
                writeValueControl(knob);
        } else if (c) {
            writeToggle(*c);
        }
        onControlWritten(id, data);
        return true;
    }
    return false;
}

void EffectBaseModule::setGroupModulationFlags()
{
    // One button sets the flag of every effect of the group; only the
    // types that take modulation keep it.
    auto* mod = dynamic_cast<QV::QGL::SwitchControl*>(Form::findControl(kModSwitch));
    BEngine* e = engine();
    const int32_t address = instrumentAddress();
    // The flag lives in a group's insert slots, so a panel without a group, without an address or
    // in the output section has nothing to set.
    if (!mod || !e || groupIndex() < 0 || address < 0 || address >= kFirstOutputAddress)
        return;
    BProgram* p = e->rack().program(address);
    BGroup* g = p ? p->group(groupIndex()) : nullptr;
    if (!g)
        return;
    const bool on = mod->value() > 0;
    // With the button on, a group holding types 11 and 14 gets the flag on the first and has it
    // cleared on the second. With the button off, both are cleared; empty slots are skipped.
    for (int32_t s = 0; s < kFxPanelSlots; ++s)
        if (BParFX* fx = g->insertEffects.slot(s); fx && fx->type != 0)
            fx->routersOpen = on && takesModulationFlag(fx->type);
    // The flags are saved with the instrument and bypass the parameter
    // writes that would mark it: closing it must still ask first.
    e->setInstrumentChanged(address, true, true);
    broadcastChange(nullptr, true);
}

bool EffectBaseModule::handleEvent(int32_t code, intptr_t data)
{
    // The bypass is polled before the tick goes on to the base, which receives it whatever the
    // poll found.
    if (code == QV::QGL::kTimerTickEvent)
        followEngineBypass();
    return InstEditModule::handleEvent(code, data);
}

void EffectBaseModule::followEngineBypass()
{
    // The base's own poll covers the output strips too, whose switches the
    // common control poll passes over.
    BEngine* e = engine();
    QV::QGL::Control* bypass = Form::findControl(kBypassSwitch);
    const int32_t address = instrumentAddress();
    if (!e || !bypass || address < 0)
        return;
    int32_t tag = 0;
    int32_t secondary = 0;
    // The table translates the form's switch into a parameter tag. A tag of 0 leaves nothing to
    // ask the engine about, and an unflagged parameter needs no redraw.
    lookupControlParameter(formResourceId(), kBypassSwitch, tag, secondary);
    if (tag == 0 || !e->isParameterFlagSet(address, tag))
        return;
    refreshSwitch(*bypass);
    invalidate();
}

void EffectBaseModule::removeModule()
{
    BEngine* e = engine();
    // Address and slot are taken before anything is removed, because clearing the output selection
    // further down makes instrumentAddress() return -1.
    const int32_t address = instrumentAddress();
    const int32_t slot = moduleIndex();
    if (!e || address < 0 || slot < 0 || !parameterBlock())
        return;
    int32_t noticeAddress = address;
    if (address >= kFirstOutputAddress) {
        // The engine ignores a strip or slot out of range and a strip not
        // in use; so does the panel, before touching the selection.
        const int32_t strip = address - kFirstOutputAddress;
        if (strip >= BOutputConfiguration::kStrips || slot >= BOutputConfiguration::OutputPartition::kEffects ||
            e->rack().outputs.strips[strip].numChannels < 1)
            return;
        e->removeOutputEffect(strip, slot);
        // The selection pointed at the slot just emptied. Clearing it leaves the output panels
        // without an address or a slot until another effect is selected.
        e->guiState.selectedOutputInsert = -1;
        noticeAddress = -1;
    } else if (groupIndex() >= 0) {
        e->removeGroupEffect(address, groupIndex(), slot, true);
        e->instrumentChanged(address, kRemoveGroupReason, 0, 0);
    } else if (column() == 1) {
        e->removeInstrumentEffect(address, slot);
        e->instrumentChanged(address, kRemoveInsertReason, 0, 0);
    } else if (column() == 0) {
        // A nonzero result means the send effect was not removed, so neither an edit nor a change
        // notice is recorded.
        if (e->removeSendEffect(address, slot) != 0)
            return;
        e->instrumentChanged(address, kRemoveSendReason, 0, 0);
    } else {
        // Bus slots are not removed from their panel.
        return;
    }
    // Reached only after a removal. For the output section the record carries -1, as no instrument
    // changed.
    const ChangeRecord record{noticeAddress, 0};
    queueChange(&record, false);
}

// --- SendEffectModule ------------------------------------------------------------------------

SendEffectModule::SendEffectModule(int32_t type, const char* presetName, int32_t returnKnobId)
    : EffectBaseModule(type, presetName), returnKnobId_(returnKnobId)
{
}

void SendEffectModule::buildForm()
{
    if (isOpen())
        return;
    EffectBaseModule::buildForm();
    // The three are among the panel's bound controls (controlIds), which
    // refresh and write them.
    QV::QGL::Control* found = nullptr;
    // EffectBaseModule::buildForm() has already bound these controls; this lookup just keeps typed
    // pointers to them, null where the form has no such control.
    return_ = dynamic_cast<ComboKnob*>(findControl(found, returnKnobId_));
    if (return_)
        return_->setupRoutingMenu();
    wet_ = dynamic_cast<ComboFader*>(findControl(found, kWetFader));
    dry_ = dynamic_cast<ComboFader*>(findControl(found, kDryFader));
    findEdgeControls();
    setUpReturnControls();
}

void SendEffectModule::setUpReturnControls()
{
    if (!wet_ || !dry_ || !return_)
        return;
    // Return knob and faders exclude each other. The hidden ones are disabled too, so that they
    // take no input.
    const bool sendSlot = column() == 0;
    for (QV::QGL::Control* fader : {static_cast<QV::QGL::Control*>(wet_), static_cast<QV::QGL::Control*>(dry_)}) {
        QV::QGL::showControl(fader, !sendSlot);
        fader->setEnabled(!sendSlot);
    }
    QV::QGL::showControl(return_, sendSlot);
    return_->setEnabled(sendSlot);
    if (!sendSlot && column() != kOutputColumn)
        return;
    // Column 0 uses pictures 828 (dry) and 830 (wet), the output section 829 and 831. Insert and
    // bus columns have returned above and keep the pictures of the form.
    const int32_t outputSection = column() == kOutputColumn ? 1 : 0;
    setFaderPicture(*this, kDryFader, kDryFaderPicture + outputSection);
    setFaderPicture(*this, kWetFader, kWetFaderPicture + outputSection);
}

void SendEffectModule::refreshOwn()
{
    // The destination is a second parameter of the return knob, so refreshing the knob's value
    // does not cover it and it is read by its own tag.
    if (return_)
        return_->setRoutingChoice(readPlainParameter(kReturnDestinationTag).asInt());
}

// --- The distortion -------------------------------------------------------------------------

DistModuleBase::DistModuleBase() : EffectBaseModule(kEffectType, "Distortion") {}

void DistModuleBase::buildForm()
{
    if (isOpen())
        return;
    EffectBaseModule::buildForm();
    // The menu lists "transistor" while the button shows the shorter "trans."; the value written
    // is 1 either way.
    static constexpr FxMenuEntry kModes[] = {{"tube", nullptr, 0}, {"transistor", "trans.", 1}};
    fillChoiceMenu(kModeMenu, kModes);
}

// A failed allocation gives the caller a null form instead of an exception, so the result has to
// be tested.
QV::QGL::Form* DistModuleGroup::create() { return new (std::nothrow) DistModuleGroup; }
QV::QGL::Form* DistModuleInst::create() { return new (std::nothrow) DistModuleInst; }
