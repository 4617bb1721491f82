/*
 * Implements the editor panels of a group's internal modulators: LFO, two fixed envelopes, step
 * modulator, flexible envelope, envelope follower and glide. GroupIntModBaseModule finds the
 * edited modulator through slot() and handles the shared header controls, context menu and
 * removal; each concrete panel adds its own controls. Data flows both ways: refresh() copies the
 * model into the controls, onControlEvent() writes edits back, and the timer tick redraws what the
 * engine has modulated. slot() is looked up anew for each operation, since the modulator may
 * vanish between events. Overrides call the base version and then check the slot themselves.
 */
#include "app/panels/modulator_panels.h"

#include "app/panels/inst_edit.h"
#include "app/panels/module_context_menu.h"
#include "app/panels/modulator_previews.h"
#include "app/control_parameter_table.h"
#include "app/parameter_controls.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/combo_knob.h"
#include "ui/controls/graph_display.h"
#include "ui/controls/ostrel_envelope_control.h"
#include "ui/controls/step_editor.h"
#include "ui/controls/value_edit.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/switch_control.h"

#include "engine/edit/undo_history.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_support.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/parameters/modulation_destinations.h"
#include "engine/serialisation/blocks/par_internal_mod.h"
#include "engine/text/bstring.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

namespace {

// A button menu tells this before it opens (the preset menu fills itself).
constexpr int32_t kMenuOpeningEvent = 100101;
// Replaces a destination name in the panel's header when the modulator has more than one target in
// use; the quick jump menu then lists them individually.
constexpr const char* kMultiTargets = "Multi";

// Both ends belong to the range: 23 and 122 are group effect destinations, 22 and 123 are not. For
// these, a target's objectIndex names an effect slot, which the quick jump menu spells out.
bool isGroupEffectTarget(int32_t d) { return d >= 23 && d <= 122; }

// The short name of a destination, else its long name.
std::string shortTargetName(int32_t destination)
{
    // Either lookup may give null, and building a std::string from null is undefined, so the
    // result falls back from the short name to the long name and then to empty text.
    const char* name = modulationTargetShortName(destination);
    if (!name || !*name)
        name = modulationTargetName(destination);
    return name ? name : "";
}

// The stored count is clamped before it bounds a loop over targets, so a value outside
// 0..kMaxTargets cannot lead to an index past the array. Use this instead of targetCount for
// iterating.
int32_t usedTargets(const BParInternalMod& block) { return std::clamp(block.targetCount, 0, BParModBase::kMaxTargets); }

// A destination of 0 marks an entry without a target. A modulator whose used entries are all 0
// counts as absent, and slot() then returns null for it.
bool hasActiveTarget(const BParInternalMod& block)
{
    for (int32_t t = 0; t < usedTargets(block); ++t)
        if (block.targets[t].destination != 0)
            return true;
    return false;
}

// The preset folder is the common "Modulators" path with the module's own name appended, for
// example "Modulators" followed by "LFO". Changing a name given to a constructor therefore changes
// where that panel looks for presets.
BPath presetPath(const char* name)
{
    BPath path("Modulators", true);
    path.append(BPath(name));
    return path;
}

// The values a preview renders into the display: five per pixel column.
void drawValues(GraphDisplay& graph, const std::vector<float>& values)
{
    // The points are set with the last argument false and the display is invalidated once
    // afterwards, so a curve of many hundred values asks for one repaint here.
    for (std::size_t i = 0; i < values.size(); ++i)
        graph.setPoint(int32_t(i), values[i], false);
    graph.invalidate();
}

} // namespace

// --- GroupIntModBaseModule ------------------------------------------------------------------------

GroupIntModBaseModule::GroupIntModBaseModule(int32_t kind, const char* presetName, bool modSwitchEnabled,
                                             int32_t envelopeType)
    : kind_(kind), modSwitchEnabled_(modSwitchEnabled), envelopeType_(envelopeType)
{
    // The three envelope panels share one kind, so each passes its own preset name and envelope
    // type; a negative envelopeType turns the type check in slot() off.
    setPresetModulePath(presetPath(presetName));
}

void GroupIntModBaseModule::buildForm()
{
    // The guard has to stand before the base call, because building opens the form and isOpen()
    // would be true afterwards. Each override repeats it for the same reason: without it a second
    // call would bind the controls and fill the menus again.
    if (isOpen())
        return;
    InstEditModule::buildForm();
    modSwitch_ = dynamic_cast<QV::QGL::SwitchControl*>(listen(kModSwitch));
    presetMenu_ = dynamic_cast<ButtonMenuControlWrapper*>(listen(kPresetMenu));
    targetLabel_ = controlAs<QV::QGL::LabelControl>(kTargetLabel);
    bypass_ = listen(kBypassSwitch);
    jumpSwitch_ = listen(kQuickJumpSwitch);
    jumpMenu_ = dynamic_cast<ButtonMenuControlWrapper*>(listen(kQuickJumpMenu));
    // A panel built without the modulation switch keeps the control but disables it and blanks its
    // text. onControlEvent() tests the same flag, so routersOpen is not written from such a panel.
    if (!modSwitchEnabled_ && modSwitch_) {
        modSwitch_->setEnabled(false);
        modSwitch_->setText("");
    }
    setHighlighted(true);
    showFrame(true);
    layoutFrame(0, 0, 0, -1, 2);
}

// Binds control `id` for events and returns it, so a caller can cast the result directly. The
// local pointer is only there to satisfy bindControl(), and a null result passes through
// dynamic_cast as null.
QV::QGL::Control* GroupIntModBaseModule::listen(int32_t id)
{
    QV::QGL::Control* found = nullptr;
    return bindControl(found, id);
}

// Gives null both when the form lacks the control and when it is of another type, so callers test
// the result before using it.
ComboKnob* GroupIntModBaseModule::knob(int32_t id) const { return controlAs<ComboKnob>(id); }

// The one gate to the model: it returns the modulator only while engine, instrument, group and
// module index 0..15 are valid, the kind matches this panel and at least one target is active.
// Callers treat null as "nothing to show or write". Don't keep the pointer across anything that
// can change the instrument, such as a dialog or a base class event handler; ask again.
BParInternalMod* GroupIntModBaseModule::slot() const
{
    const BEngine* e = engine();
    const int32_t address = instrumentAddress();
    const int32_t index = moduleIndex();
    if (!e || address < 0 || index < 0 || index >= 16)
        return nullptr;
    BProgram* program = e->rack().program(address);
    BGroup* group = program ? program->group(groupIndex()) : nullptr;
    BParInternalMod* block = group ? group->internalModulators.slot(index) : nullptr;
    if (!block || block->type == BParInternalMod::kNone || block->type != kind_ || !hasActiveTarget(*block))
        return nullptr;
    // The kind alone can't tell the envelope panels apart. If the slot changes from AHDSR to DBD,
    // the AHDSR panel gets null here and stops reading and writing, instead of treating the DBD
    // data as its own.
    if (envelopeType_ >= 0 && block->envelope.type != envelopeType_)
        return nullptr;
    return block;
}

std::string GroupIntModBaseModule::targetText() const
{
    const BParInternalMod* block = slot();
    if (!block)
        return std::string();
    // The count includes used entries whose destination is 0. Two used entries with a single real
    // destination therefore still read "Multi", which agrees with refresh() showing the menu in
    // that case.
    const int32_t n = std::max(usedTargets(*block), 1);
    return n == 1 ? shortTargetName(block->targets[0].destination) : kMultiTargets;
}

void GroupIntModBaseModule::fillQuickJumpMenu()
{
    if (!jumpMenu_)
        return;
    QV::QGL::PopupMenu& menu = jumpMenu_->model();
    // Clearing comes before the slot check, so a modulator that has gone leaves an empty menu
    // rather than its former targets.
    menu.removeAllItems();
    const BParInternalMod* block = slot();
    if (!block)
        return;
    // One entry is added per used target, in target order and without skipping any. The entries
    // all have id 0, and onControlEvent() passes the selected index straight to jumpToTarget(), so
    // leaving out a target here would make later entries jump to the wrong place.
    for (int32_t t = 0; t < usedTargets(*block); ++t) {
        const BModTarget& target = block->targets[t];
        std::string text = modulationTargetName(target.destination) ? modulationTargetName(target.destination) : "";
        if (isGroupEffectTarget(target.destination))
            text += " - Group FX Slot ID " + std::to_string(int32_t(target.objectIndex));
        else if (isSlotParameterDestination(target.destination))
            text += " - Mod Slot ID " + std::to_string(int32_t(target.objectIndex));
        // The names are kept in ANSI text, while the toolkit's menu and label strings take UTF-8;
        // the conversion is made after the suffix has been appended.
        std::string utf8;
        ansiToUtf8(utf8, text.c_str());
        menu.addItemString(utf8, nullptr, 0);
    }
}

// `n` is an index into the used targets, 0 for the quick jump switch or the picked row of the
// menu. It is checked against the current count, because targets may have been removed since the
// menu was filled.
void GroupIntModBaseModule::jumpToTarget(int32_t n)
{
    const BParInternalMod* block = slot();
    if (!block || n < 0 || n >= usedTargets(*block))
        return;
    InstEditSubFormCtrl* h = host();
    auto* view = h ? dynamic_cast<InstEdit*>(h->form()) : nullptr;
    if (!view)
        return;
    const BModTarget& target = block->targets[n];
    // A target stores 255 where no slot applies, and jumpTo() is given -1 for that. An objectIndex
    // of 3 goes through unchanged as slot 3.
    const int32_t slotIndex = target.objectIndex == 255 ? -1 : int32_t(target.objectIndex);
    view->jumpTo(InstEdit::kJumpToTarget, target.destination, slotIndex, moduleIndex(), false);
}

void GroupIntModBaseModule::refresh()
{
    if (!canRefreshNow())
        return;
    // With no matching modulator the controls keep what they last showed. Derived refresh()
    // methods can't learn of this early return from the void call, so they repeat both checks.
    BParInternalMod* block = slot();
    if (!block)
        return;
    if (modSwitch_)
        modSwitch_->setValue(block->routersOpen ? 1 : 0);
    // Switch and menu are alternatives for the same job: with one target the switch jumps
    // directly, with two or more the menu takes its place. The menu is filled before it is shown.
    const bool single = usedTargets(*block) <= 1;
    if (!single)
        fillQuickJumpMenu();
    QV::QGL::showControl(jumpSwitch_, single);
    QV::QGL::showControl(jumpMenu_, !single);
    if (targetLabel_) {
        std::string utf8;
        ansiToUtf8(utf8, targetText().c_str());
        targetLabel_->setTextString(utf8);
    }
    if (bypass_)
        refreshSwitch(*bypass_);
}

bool GroupIntModBaseModule::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    // Events the general module handling has consumed stop here. Derived panels call this method
    // first and return its result for control ids they don't know, so the shared header controls
    // work in each of them.
    if (Module::onControlEvent(controlId, code, data))
        return true;
    // The preset menu is filled when it first opens and is not rebuilt while it has entries. A
    // menu opening event from another control drops through to the next test and is reported as
    // not handled.
    if (code == kMenuOpeningEvent)
        if (controlId == kPresetMenu && presetMenu_) {
            if (presetMenu_->model().itemCount() == 0)
                buildPresetMenu(presetMenu_->model());
            return true;
        }
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    switch (controlId) {
    case kModSwitch:
        if (modSwitchEnabled_ && modSwitch_)
            if (BParInternalMod* block = slot()) {
                // The flag is written straight to the model and then broadcast, so that the edit
                // view can show or hide the assignment strips that belong to this modulator.
                block->routersOpen = modSwitch_->value() > 0;
                broadcastChange(nullptr, true);
            }
        return true;
    case kBypassSwitch:
        if (bypass_ && slot())
            writeToggle(*bypass_);
        return true;
    case kPresetMenu:
        if (presetMenu_)
            onPresetMenuChoice(presetMenu_->model(), presetKind());
        return true;
    case kQuickJumpSwitch:
        jumpToTarget(0);
        return true;
    case kQuickJumpMenu:
        // A negative index means that the menu closed without a pick; the event still counts as
        // handled.
        if (jumpMenu_ && jumpMenu_->model().selectedIndex() >= 0)
            jumpToTarget(jumpMenu_->model().selectedIndex());
        return true;
    case ModuleContextMenu::kControlId:
        onContextMenuPick();
        return true;
    default:
        return false;
    }
}

bool GroupIntModBaseModule::isTick(int32_t code) { return code == QV::QGL::kTimerTickEvent; }

// True as soon as one of the tags is flagged for the edited instrument. Tick handlers use it to
// redraw only when a parameter they show has been flagged, instead of on each tick.
bool GroupIntModBaseModule::anyFlagged(std::initializer_list<int32_t> tags) const
{
    const BEngine* e = engine();
    const int32_t address = instrumentAddress();
    if (!e || address < 0)
        return false;
    for (int32_t tag : tags)
        if (e->isParameterFlagSet(address, tag))
            return true;
    return false;
}

// Tells the engine that the instrument changed, naming this form and control `id` as the origin.
// Call it after the model has been written. During a drag use editorWrote() instead, so that the
// gesture isn't split into one undo step per reported point.
void GroupIntModBaseModule::recordEdit(int32_t id)
{
    if (BEngine* e = engine(); e && instrumentAddress() >= 0)
        e->instrumentChanged(instrumentAddress(), 0, formResourceId(), id);
}

bool GroupIntModBaseModule::handleEvent(int32_t code, intptr_t data)
{
    // The editors report every step or point a drag passes; the gesture's
    // undo step waits for its end, so that an undo takes it back whole.
    if (isTick(code) && pendingEditor_ >= 0) {
        // A pending gesture is over once its editor no longer holds the mouse capture, and an
        // editor that can't be found counts as finished too. Setting pendingEditor_ back to -1
        // keeps the next tick from recording the same gesture again.
        const QV::QGL::Control* editor = Form::findControl(pendingEditor_);
        if (!editor || !editor->hasCapture()) {
            recordEdit(pendingEditor_);
            pendingEditor_ = -1;
        }
    }
    if (isTick(code) && bypass_ && slot()) {
        int32_t tag = 0;
        int32_t secondary = 0;
        // The switch's tag is looked up from the parameter table by form and control id, so a form
        // whose bypass has no entry leaves tag at 0 and skips the flag query.
        lookupControlParameter(formResourceId(), kBypassSwitch, tag, secondary);
        if (tag != 0 && anyFlagged({tag})) {
            invalidate();
            refreshSwitch(*bypass_);
        }
    }
    // The context menu is offered only for events the base class left alone, so a control that
    // uses the right button itself keeps it.
    const bool handled = InstEditModule::handleEvent(code, data);
    int32_t x = 0;
    int32_t y = 0;
    if (!handled && ModuleContextMenu::opensMenu(code, data, x, y))
        return showContextMenu(x, y);
    return handled;
}

bool GroupIntModBaseModule::showContextMenu(int32_t x, int32_t y)
{
    const BEngine* e = engine();
    if (!e || !slot())
        return false;
    // The -1 in place of a target index addresses the modulator as a whole, here and in the naming
    // calls below, not one of its assignments.
    return ModuleContextMenu::open(*this, x, y, e->moduleName(instrumentAddress(), groupIndex(), moduleIndex(), -1),
                                   groupIndex(), moduleIndex(), -1);
}

void GroupIntModBaseModule::onContextMenuPick()
{
    BEngine* e = engine();
    // The pick is read before the checks, and the slot is tested because the modulator may have
    // gone while the menu was open.
    const int32_t picked = ModuleContextMenu::picked(*this);
    if (!e || !slot())
        return;
    if (picked == ModuleContextMenu::kDeleteEntry) {
        removeModule();
    } else if (picked == ModuleContextMenu::kNameEntry) {
        const char* current = e->moduleName(instrumentAddress(), groupIndex(), moduleIndex(), -1);
        std::string name;
        // The dialog runs the GUI loop: the slot is checked again after it.
        if (askNewModuleName(*this, current, name) && slot() &&
            e->setModuleName(instrumentAddress(), groupIndex(), moduleIndex(), -1, name.c_str()))
            e->instrumentChanged(instrumentAddress(), UndoStepKind::kUnspecified, 0, 0);
    }
}

void GroupIntModBaseModule::removeModule()
{
    BEngine* e = engine();
    const int32_t address = instrumentAddress();
    if (!e || !slot())
        return;
    // A result other than 0 means that nothing was removed, so neither an undo step nor a change
    // notice follows. On success the undo step is recorded before the queued notice makes the
    // views catch up.
    if (e->removeModulatorTarget(address, groupIndex(), moduleIndex(), -1, false) != 0)
        return;
    e->instrumentChanged(address, kRemoveReason, 0, 0);
    queueChange(nullptr, false);
}

// `data` must be the address of a ControlNotice, as value change events of the knobs deliver it;
// the notice itself identifies the knob, which is why `id` isn't needed. The result tells whether
// a value was written: false on null data, a missing slot or a notice that isn't a knob event.
bool GroupIntModBaseModule::writeKnob(int32_t id, intptr_t data)
{
    (void)id;
    if (!data || !slot())
        return false;
    KnobEvent event;
    if (!knobEventOf(*reinterpret_cast<const ControlNotice*>(data), event))
        return false;
    writeValueControl(event);
    return true;
}

// Returns true only if the value was written. Callers with follow-up work, such as hiding knobs or
// redrawing the curve, make it depend on this.
bool GroupIntModBaseModule::writeSwitch(int32_t id)
{
    QV::QGL::Control* c = Form::findControl(id);
    if (!c || !slot())
        return false;
    writeToggle(*c);
    return true;
}

// findSelectedMenu() gives the menu that holds the pick, which may be a submenu, and null if
// nothing is selected. In that case nothing is written and the result is false.
bool GroupIntModBaseModule::writeMenu(int32_t id)
{
    auto* menu = controlAs<ButtonMenuControlWrapper>(id);
    if (!menu || !slot() || !menu->model().findSelectedMenu())
        return false;
    writeMenuChoice(*menu->model().findSelectedMenu());
    return true;
}

void GroupIntModBaseModule::refreshKnob(int32_t id)
{
    if (ComboKnob* k = knob(id))
        refreshControl(*k);
}

void GroupIntModBaseModule::refreshSwitchControl(int32_t id)
{
    if (QV::QGL::Control* c = Form::findControl(id))
        refreshSwitch(*c);
}

void GroupIntModBaseModule::refreshMenu(int32_t id)
{
    if (auto* menu = controlAs<ButtonMenuControlWrapper>(id)) {
        refreshMenuButton(menu->model());
        // The button names the entry the slot holds, not the form's text.
        menu->applyMenuSelection();
    }
}

// A knob is brought up to date at the moment it is shown. While hidden it isn't refreshed here, so
// make it visible through this method and not by showControl() alone.
void GroupIntModBaseModule::showKnob(int32_t id, bool shown)
{
    ComboKnob* k = knob(id);
    QV::QGL::showControl(k, shown);
    if (k && shown)
        refreshControl(*k);
}

// --- GroupCurveModule --------------------------------------------------------------------------------

void GroupCurveModule::onParameterEdited()
{
    if (!graph_ || !slot())
        return;
    const QV::QGL::Rect r = graph_->rect();
    const int32_t n = GraphDisplay::kSubSamples * std::max(r.right - r.left, 0);
    if (n == 0)
        return;
    std::vector<float> values(std::size_t(n), 0.0f);
    if (renderPreview(values))
        drawValues(*graph_, values);
}

// --- GroupLFOModule ----------------------------------------------------------------------------------

namespace {

// The id, not the position in the menu, corresponds to the value in lfo.waveform: "triangle" is
// the second entry but has id 2, "rectangle" is third with id 1. Entries may be reordered, but
// their ids must stay, as saved instruments and the two constants below depend on them.
struct WaveEntry {
    const char* text;
    const char* caption;
    int32_t id;
};
constexpr WaveEntry kWaves[] = {{"sine", "", 0},          {"triangle", "tri", 2}, {"rectangle", "rect", 1},
                                {"sawtooth", "saw", 3},   {"random", "rand", 4},  {"multi", "", 5}};
constexpr int32_t kRectangleWave = 1;
constexpr int32_t kMultiWave = 5;

} // namespace

// The nothrow form of new yields null when memory runs out, here and in the other create()
// methods, so whoever calls them has to expect a null form.
QV::QGL::Form* GroupLFOModule::create() { return new (std::nothrow) GroupLFOModule; }

GroupLFOModule::GroupLFOModule() : GroupCurveModule(BParInternalMod::kLFO, "LFO")
{
    // The knobs show the engine's modulated values on the tick.
    showsModulation = true;
}

void GroupLFOModule::buildForm()
{
    if (isOpen())
        return;
    GroupCurveModule::buildForm();
    // The display is set to bipolar before it is handed over as the graph, because an LFO swings
    // to both sides of zero. If the form has no such display, no graph is set and
    // onParameterEdited() returns at once.
    if (auto* g = controlAs<GraphDisplay>(kGraph)) {
        g->bipolar = true;
        setGraph(g);
    }
    for (int32_t id : {kFrequencyKnob, kPulseWidthKnob, kFadeInKnob, kPhaseKnob})
        listen(id);
    listen(kRetriggerSwitch);
    if (auto* waves = dynamic_cast<ButtonMenuControlWrapper*>(listen(kWaveMenu))) {
        // Entries that came with the form are dropped first, so the menu holds just the waves of
        // kWaves with the ids the model uses.
        waves->model().removeAllItems();
        for (const WaveEntry& w : kWaves)
            waves->model().addItem(w.text, w.caption, w.id);
    }
    if (ComboKnob* k = knob(kFrequencyKnob))
        k->setUnitText("p");
    if (ComboKnob* k = knob(kPulseWidthKnob))
        k->setUnitText("q");
    if (ComboKnob* k = knob(kFadeInKnob))
        k->setUnitText("s");
}

void GroupLFOModule::refresh()
{
    GroupCurveModule::refresh();
    if (!canRefreshNow())
        return;
    const BParInternalMod* block = slot();
    if (!block)
        return;
    refreshKnob(kFrequencyKnob);
    refreshKnob(kFadeInKnob);
    // The pulse width applies to the rectangle wave and to the multi wave, which contains a
    // rectangle; for the other waves its knob is hidden. The wave menu's change notice leads back
    // here, so the knob follows a new choice.
    const int32_t wave = block->lfo.waveform;
    showKnob(kPulseWidthKnob, wave == kRectangleWave || wave == kMultiWave);
    refreshSwitchControl(kRetriggerSwitch);
    refreshMenu(kWaveMenu);
    refreshKnob(kPhaseKnob);
    onParameterEdited();
}

bool GroupLFOModule::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    const bool base = GroupCurveModule::onControlEvent(controlId, code, data);
    if (code != QV::QGL::kValueChangedEvent)
        return base;
    switch (controlId) {
    case kFrequencyKnob:
    case kFadeInKnob:
    case kPulseWidthKnob:
    case kPhaseKnob:
        writeKnob(controlId, data);
        return true;
    case kWaveMenu:
        // The notice makes the edit view keep the panel or swap it for the
        // other LFO panel; either way the panel shown refreshes.
        if (writeMenu(controlId))
            queueChange(nullptr, true);
        return true;
    case kRetriggerSwitch:
        // The retrigger flag is written between lock(-1) and releaseInstrument(-1). The two calls
        // form a pair: don't put a return between them, or the lock stays held.
        if (BEngine* e = engine(); e && slot()) {
            e->lock(-1);
            writeSwitch(controlId);
            e->releaseInstrument(-1);
        }
        return true;
    default:
        return base;
    }
}

bool GroupLFOModule::handleEvent(int32_t code, intptr_t data)
{
    // These are the parameters renderPreview() reads by number, apart from the switch 513. A new
    // modulatable value in the preview has to be added to this list as well, or the curve stays
    // still while its knob moves.
    if (isTick(code) && slot() && anyFlagged({332, 333, 334, 335, 336, 337, 338, 347, 348}))
        onParameterEdited();
    return GroupCurveModule::handleEvent(code, data);
}

// Collects the current settings and leaves the drawing to renderLfoPreview(). It returns false
// without a slot, so the caller keeps the old curve.
bool GroupLFOModule::renderPreview(std::span<float> values)
{
    const BParInternalMod* block = slot();
    if (!block)
        return false;
    LfoPreviewSettings s;
    s.wave = block->lfo.waveform;
    s.frequency = readParameter(347).asFloat();
    s.pulseWidth = readPlainParameter(348).asFloat();
    s.fadeIn = readParameter(332).asFloat();
    s.phase = readPlainParameter(333).asFloat();
    // The five wave levels have consecutive tags from 334, so i = 2 reads 336 and i = 4 reads 338.
    // They matter only to the multi wave; for the others the settings keep their defaults.
    if (s.wave == kMultiWave) {
        for (int32_t i = 0; i < 5; ++i)
            s.levels[i] = readPlainParameter(334 + i).asFloat();
        s.normalise = readPlainParameter(513).asInt() != 0;
    }
    return renderLfoPreview(s, values);
}

// --- GroupLFOMultiModule -----------------------------------------------------------------------------

QV::QGL::Form* GroupLFOMultiModule::create() { return new (std::nothrow) GroupLFOMultiModule; }

void GroupLFOMultiModule::buildForm()
{
    if (isOpen())
        return;
    // The form's controls exist before the LFO's build opens it: the
    // toolkit loads them with the resource.
    GroupLFOModule::buildForm();
    for (int32_t id : {kSineKnob, kTriangleKnob, kRectangleKnob, kSawtoothKnob, kRandomKnob, kNormaliseSwitch})
        listen(id);
}

// The LFO part refreshes first and has by then drawn the curve from the model. The level knobs
// only need their own values here, so no second drawing follows.
void GroupLFOMultiModule::refresh()
{
    GroupLFOModule::refresh();
    if (!canRefreshNow() || !slot())
        return;
    for (int32_t id : {kSineKnob, kRectangleKnob, kTriangleKnob, kSawtoothKnob, kRandomKnob})
        refreshKnob(id);
    refreshSwitchControl(kNormaliseSwitch);
}

bool GroupLFOMultiModule::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    const bool base = GroupLFOModule::onControlEvent(controlId, code, data);
    if (code != QV::QGL::kValueChangedEvent)
        return base;
    switch (controlId) {
    case kSineKnob:
    case kRectangleKnob:
    case kTriangleKnob:
    case kSawtoothKnob:
    case kRandomKnob:
        writeKnob(controlId, data);
        return true;
    case kNormaliseSwitch:
        // The switch's tag isn't among those the tick watches, so the curve is redrawn from here
        // once the new state has been written.
        if (writeSwitch(controlId))
            onParameterEdited();
        return true;
    default:
        return base;
    }
}

// --- GroupAHDSRModule --------------------------------------------------------------------------------

QV::QGL::Form* GroupAHDSRModule::create() { return new (std::nothrow) GroupAHDSRModule; }

// The envelope type passed last makes slot() accept AHDSR envelopes only; the kind is the same for
// the three envelope panels.
GroupAHDSRModule::GroupAHDSRModule() : GroupCurveModule(BParInternalMod::kEnvelope, "AHDSR Envelope", true, BParEnv::kAHDSR)
{
    showsModulation = true;
}

void GroupAHDSRModule::buildForm()
{
    if (isOpen())
        return;
    GroupCurveModule::buildForm();
    setGraph(controlAs<GraphDisplay>(kGraph));
    for (int32_t id : {kCurveKnob, kAttackKnob, kHoldKnob, kDecayKnob, kSustainKnob, kReleaseKnob, kRetriggerSwitch,
                       kAhdOnlySwitch})
        listen(id);
    for (int32_t id : {kAttackKnob, kDecayKnob, kHoldKnob, kReleaseKnob})
        if (ComboKnob* k = knob(id))
            k->setUnitText("s");
    if (ComboKnob* k = knob(kSustainKnob))
        k->setUnitText("o");
}

void GroupAHDSRModule::refresh()
{
    GroupCurveModule::refresh();
    if (!canRefreshNow() || !slot())
        return;
    // In AHD-only mode the envelope has no sustain and release stage, so both knobs are hidden.
    // The loop below still refreshes them, which keeps their values current for the moment they
    // reappear.
    const bool ahdOnly = readPlainParameter(kAhdOnlyTag).asInt() != 0;
    QV::QGL::showControl(knob(kSustainKnob), !ahdOnly);
    QV::QGL::showControl(knob(kReleaseKnob), !ahdOnly);
    for (int32_t id : {kCurveKnob, kAttackKnob, kHoldKnob, kDecayKnob, kSustainKnob, kReleaseKnob})
        refreshKnob(id);
    refreshSwitchControl(kRetriggerSwitch);
    refreshSwitchControl(kAhdOnlySwitch);
    onParameterEdited();
}

bool GroupAHDSRModule::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    const bool base = GroupCurveModule::onControlEvent(controlId, code, data);
    if (code != QV::QGL::kValueChangedEvent)
        return base;
    switch (controlId) {
    case kCurveKnob:
    case kAttackKnob:
    case kHoldKnob:
    case kDecayKnob:
    case kSustainKnob:
    case kReleaseKnob:
        writeKnob(controlId, data);
        return true;
    case kRetriggerSwitch:
        writeSwitch(controlId);
        return true;
    case kAhdOnlySwitch:
        // The mode changes which knobs are visible as well as the curve, so the whole panel is
        // refreshed and not just the graph.
        if (writeSwitch(controlId))
            refresh();
        return true;
    default:
        return base;
    }
}

bool GroupAHDSRModule::handleEvent(int32_t code, intptr_t data)
{
    // Tags 316 to 321 are the six values renderPreview() takes from the knobs. The AHD-only switch
    // is missing on purpose of redrawing elsewhere: its click runs refresh(), which draws the
    // curve.
    if (isTick(code) && slot() && anyFlagged({316, 317, 318, 319, 320, 321}))
        onParameterEdited();
    return GroupCurveModule::handleEvent(code, data);
}

// Does not check the slot itself, unlike the LFO version. It relies on onParameterEdited() having
// found one, so another caller must make that check first.
bool GroupAHDSRModule::renderPreview(std::span<float> values)
{
    AhdsrPreviewSettings s;
    s.ahdOnly = readPlainParameter(kAhdOnlyTag).asInt() != 0;
    s.curve = readPlainParameter(316).asFloat();
    s.attack = readParameter(317).asFloat();
    s.hold = readParameter(318).asFloat();
    s.decay = readParameter(319).asFloat();
    s.sustain = readParameter(320).asFloat();
    s.release = readParameter(321).asFloat();
    renderAhdsrPreview(s, values);
    return true;
}

// --- GroupDBDModule ----------------------------------------------------------------------------------

QV::QGL::Form* GroupDBDModule::create() { return new (std::nothrow) GroupDBDModule; }

GroupDBDModule::GroupDBDModule() : GroupCurveModule(BParInternalMod::kEnvelope, "DBD Envelope", true, BParEnv::kDBD)
{
    showsModulation = true;
}

void GroupDBDModule::buildForm()
{
    if (isOpen())
        return;
    GroupCurveModule::buildForm();
    // This envelope's break level can lie on either side of zero, so its display is bipolar,
    // unlike the AHDSR panel's.
    if (auto* g = controlAs<GraphDisplay>(kGraph)) {
        g->bipolar = true;
        setGraph(g);
    }
    for (int32_t id : {kDecay1Knob, kDecay2Knob, kBreakKnob, kRetriggerSwitch, kEasyModeSwitch})
        listen(id);
    for (int32_t id : {kDecay1Knob, kDecay2Knob})
        if (ComboKnob* k = knob(id))
            k->setUnitText("s");
    if (ComboKnob* k = knob(kBreakKnob))
        k->setUnitText("q");
}

void GroupDBDModule::refresh()
{
    GroupCurveModule::refresh();
    if (!canRefreshNow() || !slot())
        return;
    // Easy mode leaves a single decay, so the break level and the second decay are hidden. They
    // are refreshed all the same and show the right values when the mode is switched off.
    const bool easy = readPlainParameter(kEasyModeTag).asInt() != 0;
    QV::QGL::showControl(knob(kBreakKnob), !easy);
    QV::QGL::showControl(knob(kDecay2Knob), !easy);
    for (int32_t id : {kDecay1Knob, kBreakKnob, kDecay2Knob})
        refreshKnob(id);
    refreshSwitchControl(kRetriggerSwitch);
    refreshSwitchControl(kEasyModeSwitch);
    onParameterEdited();
}

bool GroupDBDModule::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    const bool base = GroupCurveModule::onControlEvent(controlId, code, data);
    if (code != QV::QGL::kValueChangedEvent)
        return base;
    switch (controlId) {
    case kDecay1Knob:
    case kBreakKnob:
    case kDecay2Knob:
        writeKnob(controlId, data);
        return true;
    case kRetriggerSwitch:
        writeSwitch(controlId);
        return true;
    case kEasyModeSwitch:
        if (writeSwitch(controlId))
            refresh();
        return true;
    default:
        return base;
    }
}

bool GroupDBDModule::handleEvent(int32_t code, intptr_t data)
{
    // The three knob values of the preview. Easy mode isn't watched here, because its switch
    // refreshes the whole panel when clicked.
    if (isTick(code) && slot() && anyFlagged({324, 325, 326}))
        onParameterEdited();
    return GroupCurveModule::handleEvent(code, data);
}

// As with the AHDSR preview, the caller has to have checked slot() beforehand.
bool GroupDBDModule::renderPreview(std::span<float> values)
{
    DbdPreviewSettings s;
    s.decay1 = readParameter(324).asFloat();
    s.breakLevel = readPlainParameter(325).asFloat();
    s.decay2 = readParameter(326).asFloat();
    s.easyMode = readPlainParameter(kEasyModeTag).asInt() != 0;
    renderDbdPreview(s, values);
    return true;
}

// --- GroupStepModModule ------------------------------------------------------------------------------

QV::QGL::Form* GroupStepModModule::create() { return new (std::nothrow) GroupStepModModule; }

GroupStepModModule::GroupStepModModule() : GroupIntModBaseModule(BParInternalMod::kStepModulator, "Step Mod")
{
    showsModulation = true;
}

StepEditor* GroupStepModModule::stepEditor() const { return controlAs<StepEditor>(kStepEditor); }

void GroupStepModModule::buildForm()
{
    if (isOpen())
        return;
    GroupIntModBaseModule::buildForm();
    for (int32_t id : {kFrequencyKnob, kStepCountEdit, kRetriggerSwitch, kOneShotSwitch, kStepEditor, kToolsMenu})
        listen(id);
    if (StepEditor* editor = stepEditor()) {
        editor->hintColour = 0xFF00161Au;
        editor->zeroLineColour = 0xFFFEFFC2u;
        editor->barColour = 0xFF808080u;
        editor->bipolar = true;
        // The hint that names the drawn step and its value needs a font.
        editor->setFontId(kStepHintFont);
    }
    if (ComboKnob* k = knob(kFrequencyKnob))
        k->setUnitText("p");
    if (auto* count = controlAs<ValueEditEx>(kStepCountEdit)) {
        // The edit accepts whole step counts from 3 up to kSteps. onParameterEdited() clamps the
        // stored count on its own, as a value in the model need not have come through this edit.
        count->setIntRange("#", 3.0, double(kSteps), 1.0f);
        count->setValueFormat("%5d");
    }
    if (auto* tools = controlAs<ButtonMenuControlWrapper>(kToolsMenu)) {
        QV::QGL::PopupMenu& menu = tools->model();
        menu.removeAllItems();
        menu.addItem("reset   ", nullptr, kResetEntry);
        // addItem() returns the entry's index, which the check mark calls need, while a pick is
        // recognised by the id kSnapEntry. The two are different numbers and must not be
        // exchanged.
        snapEntry_ = menu.addItem("snap 1 / 12   ", nullptr, kSnapEntry);
        menu.setItemCheckState(snapEntry_, QV::QGL::PopupMenuItem::kUnchecked);
    }
}

// Brings the check mark and the editor's grid into the same state; a quantisation of 0 means free
// values. It only shows the state and doesn't write the model. snapEntry_ is negative until the
// menu has been built, so an earlier call skips the check mark.
void GroupStepModModule::showSnap(bool on)
{
    if (auto* tools = controlAs<ButtonMenuControlWrapper>(kToolsMenu); tools && snapEntry_ >= 0)
        tools->model().setItemCheckState(snapEntry_, on ? QV::QGL::PopupMenuItem::kChecked
                                                        : QV::QGL::PopupMenuItem::kUnchecked);
    if (StepEditor* editor = stepEditor()) {
        editor->quantisation = on ? float(kSnapGrid) : 0.0f;
        editor->invalidate();
    }
}

void GroupStepModModule::refresh()
{
    GroupIntModBaseModule::refresh();
    if (!canRefreshNow())
        return;
    const BParInternalMod* block = slot();
    if (!block)
        return;
    showSnap(block->stepModulator.snapTo12);
    refreshKnob(kFrequencyKnob);
    if (auto* count = controlAs<ValueEditEx>(kStepCountEdit))
        count->setValue(double(readPlainParameter(kStepCountTag).asInt()));
    refreshSwitchControl(kRetriggerSwitch);
    refreshSwitchControl(kOneShotSwitch);
    onParameterEdited();
}

// Copies the steps from the model into the editor. The count is clamped to 0..kSteps before it
// bounds the loop, so an odd stored count can't write beyond the steps the panel handles.
void GroupStepModModule::onParameterEdited()
{
    StepEditor* editor = stepEditor();
    if (!editor || !slot())
        return;
    const int32_t count = std::clamp(readPlainParameter(kStepCountTag).asInt(), 0, kSteps);
    editor->stepCount = count;
    for (int32_t i = 0; i < count; ++i) {
        // kStepTag is the same for all steps, and currentStep_ selects the one that is meant. It
        // has to be set before each read or write of the tag, otherwise the access goes to the
        // step used last.
        currentStep_ = i;
        editor->steps[std::size_t(i)] = readPlainParameter(kStepTag).asFloat();
    }
    editor->invalidate();
}

void GroupStepModModule::runToolsEntry(int32_t entry)
{
    BParInternalMod* block = slot();
    if (!block)
        return;
    if (entry == kResetEntry) {
        for (int32_t i = 0; i < kSteps; ++i) {
            currentStep_ = i;
            // The last argument is true for the final step only, so the reset is passed on as one
            // change and not as kSteps separate ones. recordEdit() then adds a single undo step
            // for all of them.
            writeParameter(kStepTag, BParValue::ofFloat(0.0f), -1, i == kSteps - 1);
        }
        onParameterEdited();
        recordEdit(kToolsMenu);
    } else if (entry == kSnapEntry) {
        // Only the flag is switched; step values already stored are not moved to the grid here.
        block->stepModulator.snapTo12 = !block->stepModulator.snapTo12;
        // The flag is saved with the instrument: removing or quitting it
        // now asks first.
        recordEdit(kToolsMenu);
        showSnap(block->stepModulator.snapTo12);
    }
}

bool GroupStepModModule::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    const bool base = GroupIntModBaseModule::onControlEvent(controlId, code, data);
    if (code != QV::QGL::kValueChangedEvent)
        return base;
    switch (controlId) {
    case kFrequencyKnob:
        writeKnob(controlId, data);
        return true;
    case kStepCountEdit:
        if (auto* count = controlAs<ValueEditEx>(kStepCountEdit); count && slot()) {
            // The edit holds a double, so it is rounded to the nearest integer; a plain cast would
            // turn 15.9999 into 15. The editor then reads the stored count back, and the undo step
            // comes last.
            writeParameter(kStepCountTag, BParValue::ofInt(int32_t(std::lround(count->scaledValue()))), -1, true);
            onParameterEdited();
            recordEdit(controlId);
        }
        return true;
    case kStepEditor:
        // Only a report of one step set is written; the others (a line's
        // range, the end of the change) come with a state word of their own.
        if (data && slot()) {
            const auto& notice = *reinterpret_cast<const StepEditNotice*>(data);
            // The step index comes from outside the panel and is used to address the model, so it
            // is checked against 0..kSteps - 1 before it becomes currentStep_.
            if (notice.kind == 0 && notice.firstStep >= 0 && notice.firstStep < kSteps) {
                currentStep_ = notice.firstStep;
                writeParameter(kStepTag, BParValue::ofFloat(notice.firstValue), -1, true);
                // Marks the editor as written without recording an undo step at once. The base
                // class's tick does that when the drag has ended.
                editorWrote(kStepEditor);
            }
        }
        return true;
    case kToolsMenu:
        if (auto* tools = controlAs<ButtonMenuControlWrapper>(kToolsMenu))
            if (tools->model().selectedIndex() >= 0)
                runToolsEntry(int32_t(tools->model().selectedId()));
        return true;
    case kRetriggerSwitch:
    case kOneShotSwitch:
        writeSwitch(controlId);
        return true;
    default:
        return base;
    }
}

// Runs on each tick while a modulator is present. The markers live in the same array as the steps,
// from index kMaxSteps on, so step i keeps its set value at i and its live value at kMaxSteps + i.
void GroupStepModModule::showLiveSteps()
{
    StepEditor* editor = stepEditor();
    BEngine* e = engine();
    if (!editor || !e)
        return;
    // A step another modulator drives shows where that takes it while a
    // note plays; 0 draws no marker.
    bool changed = false;
    for (int32_t i = 0; i < kSteps; ++i) {
        float live = 0.0f;
        // The engine answers with a position from 0 to 1, or a negative number if there is none.
        // The position is stretched to the editor's bipolar range, so 0.75 becomes 0.5 and 0.25
        // becomes -0.5. Steps beyond the current count get 0, which clears markers left from a
        // longer sequence.
        if (i < editor->stepCount)
            if (const float v = e->stepModulationDisplayPosition(moduleIndex(), i); v >= 0.0f)
                live = 2.0f * v - 1.0f;
        float& shown = editor->steps[std::size_t(StepEditor::kMaxSteps + i)];
        changed = changed || shown != live;
        shown = live;
    }
    // The editor repaints only if a marker has moved, which spares a repaint per tick while no
    // note plays.
    if (changed)
        editor->invalidate();
}

bool GroupStepModModule::handleEvent(int32_t code, intptr_t data)
{
    if (isTick(code) && slot()) {
        if (anyFlagged({347}))
            onParameterEdited();
        showLiveSteps();
    }
    return GroupIntModBaseModule::handleEvent(code, data);
}

// --- GroupOstrelModule -------------------------------------------------------------------------------

namespace {

constexpr const char* kNoBreakpoint = "-";
// The labels that show the dash when there is no breakpoint to describe.
constexpr int32_t kBreakpointDisplays[] = {22, 18, 19, 20, 23};
// Synced times: the slot keeps note counts, the editor ms at 120 BPM.
constexpr float kSyncedToEditor = 2000.0f;
// The reciprocal of kSyncedToEditor: 2000 times 0.0005 is 1. The two must change together, or each
// refresh and store would shift the synced breakpoints. At 120 BPM, 2000 ms is the length of a
// whole note.
constexpr float kEditorToSynced = 5e-4f;

// `format` must take exactly one double. snprintf() cuts the text at 63 characters, so a long
// number is shortened and doesn't overrun the buffer.
std::string breakpointText(const char* format, double v)
{
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

} // namespace

// Writes an editor time as a fraction of a whole note, reduced by halving. 500 ms on a grid of 16
// gives n = 500 * 16 / 2000 = 4 and d = 16, shown as "1/4"; 3000 ms on a grid of 4 gives 6/4,
// shown as "3/2". A time between grid lines is rounded down, and time 0 stays "0/" and the grid.
std::string tempoSyncedTimeText(float time, float grid)
{
    int64_t n = int64_t(double(time) * double(grid) / 2000.0);
    int64_t d = int64_t(grid);
    while (n > 1 && d > 1 && n % 2 == 0 && d % 2 == 0) {
        n /= 2;
        d /= 2;
    }
    return std::to_string(n) + "/" + std::to_string(d);
}

QV::QGL::Form* GroupOstrelModule::create() { return new (std::nothrow) GroupOstrelModule; }

GroupOstrelModule::GroupOstrelModule() : GroupIntModBaseModule(BParInternalMod::kEnvelope, "Flex Envelope", true, BParEnv::kFlexible) {}

OstrelEnvelopeControl* GroupOstrelModule::editor() const { return controlAs<OstrelEnvelopeControl>(kEditor); }

// Falls back to 4 if there is no editor or it reports no positive grid. Callers divide by the
// result, so it must not be 0.
float GroupOstrelModule::tempoGrid() const
{
    const OstrelEnvelopeControl* e = editor();
    const float grid = e ? e->gridSubdivision() : 0.0f;
    return grid > 0.0f ? grid : 4.0f;
}

void GroupOstrelModule::buildForm()
{
    if (isOpen())
        return;
    GroupIntModBaseModule::buildForm();
    for (int32_t id : {kRetriggerSwitch, kTempoSyncSwitch, kModeSwitch, kEditor})
        listen(id);
    if (OstrelEnvelopeControl* e = editor()) {
        // The ruler labels its times in the program's font; the sustain
        // loop shows its markers; the curve starts from the last level.
        e->setModeFlags(OstrelEnvelopeControl::kRulerBelow | OstrelEnvelopeControl::kPanelFlag |
                        OstrelEnvelopeControl::kLoopDisplay | OstrelEnvelopeControl::kWrapStart);
        e->setFontId(1);
        // "Free" off: a breakpoint moved in time takes the later ones along.
        e->setIndependentTimes(true);
        e->setNewPointSlope(0.5f);
        e->setPointLimits(3, BParEnv_Ostrel::kMaxPoints);
        e->setLevelRange(0.0f, 1.0f);
        e->setSlopeRange(0.05f, 0.999f);
        e->layout();
    }
}

void GroupOstrelModule::refresh()
{
    GroupIntModBaseModule::refresh();
    if (!canRefreshNow())
        return;
    BParInternalMod* block = slot();
    if (!block || block->envelope.type != BParEnv::kFlexible)
        return;
    refreshSwitchControl(kRetriggerSwitch);
    const BParEnv_Ostrel& flex = block->envelope.flexible;
    const BNoteValueTime& grid = flex.noteValueGrid;
    if (auto* sync = controlAs<QV::QGL::SwitchControl>(kTempoSyncSwitch))
        sync->setValue(grid.synced ? 1 : 0);
    OstrelEnvelopeControl* e = editor();
    // The editor is updated between beginRefresh() and endRefresh(). If beginRefresh() answers
    // false, this part is skipped without the closing call. Once it has answered true,
    // endRefresh() has to be reached, so add no return in between.
    if (e && e->beginRefresh()) {
        // Whether breakpoints move independently is a state of the editor, not of the modulator,
        // so the switch is set from the editor.
        if (auto* mode = controlAs<QV::QGL::SwitchControl>(kModeSwitch))
            mode->setValue(e->independentTimes() ? 0 : 1);
        e->setSnap(grid.synced);
        // releaseEnd is the index of the last breakpoint, hence the + 1: a value of 4 means five
        // points. The clamp keeps the loop within the arrays for a damaged or empty envelope.
        const int32_t count = std::clamp(flex.releaseEnd + 1, 0, BParEnv_Ostrel::kMaxPoints);
        while (e->pointCount() > count)
            e->removePoint(e->pointCount() - 1, false);
        // Synced times count grid steps. With a grid of 16 the stored length is 4 / 16 = 0.25, so
        // the scale is 2000 / 16 = 125, and a time of 4 steps becomes 500 ms, a quarter note at
        // 120 BPM. Times that aren't synced are passed on unchanged.
        const float scale = grid.synced ? kSyncedToEditor / (4.0f / grid.lengthOrOne()) : 1.0f;
        for (int32_t j = 0; j < count; ++j) {
            OstrelEnvelopeControl::Point point;
            point.deltaTime = flex.times[j] * scale;
            point.level = flex.levels[j];
            point.slope = flex.slopes[j];
            if (j >= e->pointCount())
                e->appendPoint(point);
            e->setPoint(j, point);
        }
        // The loop markers are breakpoint indices, so they are set once the points they refer to
        // exist.
        e->setLoopStart(flex.loopStart);
        e->setLoopEnd(flex.loopEnd);
        e->invalidate();
        e->endRefresh();
    }
    updateBreakpointDisplays();
}

// The way back from refresh(): copies the editor's points into the slot, undoing the time scale.
// The noteValueGrid must already hold the state the times are to be stored in, since it determines
// that scale.
void GroupOstrelModule::storeBreakpoints()
{
    BParInternalMod* block = slot();
    OstrelEnvelopeControl* e = editor();
    if (!block || !e)
        return;
    BParEnv_Ostrel& flex = block->envelope.flexible;
    const int32_t count = std::min(e->pointCount(), BParEnv_Ostrel::kMaxPoints);
    // An editor without points leaves the stored envelope alone, as releaseEnd would otherwise
    // become -1.
    if (count >= 1) {
        flex.releaseEnd = count - 1;
        // The grid the slot's factor stands for (4 / f): the editor's grid
        // once the sync took it, and the inverse of what refresh applied.
        const float scale = flex.noteValueGrid.synced ? kEditorToSynced * (4.0f / flex.noteValueGrid.lengthOrOne()) : 1.0f;
        for (int32_t j = 0; j < count; ++j) {
            const OstrelEnvelopeControl::Point& p = e->points()[std::size_t(j)];
            flex.times[j] = p.deltaTime * scale;
            flex.levels[j] = p.level;
            flex.slopes[j] = p.slope;
        }
    }
    // The arrays are filled directly, so this write comes after them and is made when the data is
    // complete.
    writeParameter(kApplyTag, BParValue::ofInt(0), -1, true);
}

// Shows number, time, distance, level and slope of the selected breakpoint, or dashes if there is
// no editor, modulator, selection or point.
void GroupOstrelModule::updateBreakpointDisplays()
{
    const OstrelEnvelopeControl* e = editor();
    const BParInternalMod* block = slot();
    const auto show = [this](int32_t id, const std::string& text) {
        if (auto* label = controlAs<QV::QGL::LabelControl>(id))
            label->setTextString(text);
    };
    int32_t i = e ? e->selected() : -1;
    const int32_t c = e ? e->pointCount() : 0;
    if (!e || !block || i < 0 || c == 0) {
        for (int32_t id : kBreakpointDisplays)
            show(id, kNoBreakpoint);
        return;
    }
    // The selection can outlast its point, for example after refresh() has removed points from the
    // end. The first point is then described instead of reading past the list.
    if (i >= c)
        i = 0;
    show(kPointDisplay, std::to_string(i + 1) + "/" + std::to_string(c));
    const bool synced = block->envelope.flexible.noteValueGrid.synced;
    const float time = e->pointTime(i);
    // The distance to the previous breakpoint; the first one has none before it, so its own time
    // is shown.
    const float delta = i == 0 ? time : time - e->pointTime(i - 1);
    const auto timeText = [&](float t) { return synced ? tempoSyncedTimeText(t, tempoGrid()) : breakpointText("%.2f", t); };
    show(kTimeDisplay, timeText(time));
    show(kDeltaDisplay, timeText(delta));
    const OstrelEnvelopeControl::Point& p = e->points()[std::size_t(i)];
    show(kLevelDisplay, breakpointText("%.2f", p.level));
    show(kSlopeDisplay, breakpointText("%.2f", p.slope));
}

// Runs on each view report of the editor, most of which may leave the grid as it is; the
// comparison below ignores those. Without sync the times don't depend on the grid and nothing is
// done.
void GroupOstrelModule::onTempoGridChanged()
{
    BParInternalMod* block = slot();
    if (!block)
        return;
    BNoteValueTime& grid = block->envelope.flexible.noteValueGrid;
    if (!grid.synced)
        return;
    const float factor = 4.0f / tempoGrid();
    const float old = grid.lengthOrOne();
    // Going from a grid of 4 to 16 changes the length from 1 to 0.25, so the times are multiplied
    // by 4: one quarter becomes four sixteenths, and both are 500 ms in the editor. The editor's
    // points therefore need no update.
    if (std::fabs(factor - old) >= 1e-6f) {
        // The breakpoints keep their musical positions.
        for (float& t : block->envelope.flexible.times)
            t *= old / factor;
        grid.length = factor;
        writeParameter(kApplyTag, BParValue::ofInt(0), -1, true);
    }
}

bool GroupOstrelModule::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    const bool base = GroupIntModBaseModule::onControlEvent(controlId, code, data);
    // Fetched after the base call, because that call can remove the modulator through the context
    // menu and a pointer taken earlier could be stale.
    BParInternalMod* block = slot();
    if (controlId == kEditor) {
        OstrelEnvelopeControl* e = editor();
        if (!block || !e)
            return base;
        switch (code) {
        case OstrelEnvelopeControl::kPressReport:
        case OstrelEnvelopeControl::kPointCountReport: updateBreakpointDisplays(); return true;
        // This report concerns the loop only, so the two indices are stored and the breakpoints
        // are left as they are.
        case OstrelEnvelopeControl::kStructureReport:
            block->envelope.flexible.loopStart = e->loopStart();
            block->envelope.flexible.loopEnd = e->loopEnd();
            writeParameter(kApplyTag, BParValue::ofInt(0), -1, true);
            editorWrote(kEditor);
            updateBreakpointDisplays();
            return true;
        case OstrelEnvelopeControl::kViewReport:
            onTempoGridChanged();
            updateBreakpointDisplays();
            return true;
        case QV::QGL::kValueChangedEvent:
            storeBreakpoints();
            editorWrote(kEditor);
            updateBreakpointDisplays();
            return true;
        default: return base;
        }
    }
    if (code != QV::QGL::kValueChangedEvent || !block)
        return base;
    switch (controlId) {
    case kRetriggerSwitch:
        writeSwitch(controlId);
        return true;
    case kModeSwitch:
        if (auto* mode = controlAs<QV::QGL::SwitchControl>(kModeSwitch))
            if (OstrelEnvelopeControl* e = editor())
                e->setIndependentTimes(mode->value() == 0);
        return true;
    case kTempoSyncSwitch:
        if (auto* sync = controlAs<QV::QGL::SwitchControl>(kTempoSyncSwitch)) {
            BNoteValueTime& grid = block->envelope.flexible.noteValueGrid;
            // The sync flag and the grid length are set before storeBreakpoints(), which derives
            // its time scale from them. The editor keeps its times in ms: on a grid of 16, a point
            // at 500 ms is stored as 500 * 0.0005 * 16 = 4 when sync goes on, and as 500 when it
            // goes off.
            grid.synced = sync->value() != 0;
            if (OstrelEnvelopeControl* e = editor())
                e->setSnap(grid.synced);
            if (grid.synced)
                grid.length = 4.0f / tempoGrid();
            storeBreakpoints();
            updateBreakpointDisplays();
            if (OstrelEnvelopeControl* e = editor())
                e->invalidate();
            writeParameter(kTempoSyncTag, BParValue::ofInt(0), -1, true);
            recordEdit(kTempoSyncSwitch);
        }
        return true;
    default: return base;
    }
}

// --- GroupEnvFModule ---------------------------------------------------------------------------------

QV::QGL::Form* GroupEnvFModule::create() { return new (std::nothrow) GroupEnvFModule; }

// The false switches the modulation switch off for this panel, so the base class disables and
// blanks it. The glide panel does the same.
GroupEnvFModule::GroupEnvFModule()
    : GroupIntModBaseModule(BParInternalMod::kEnvelopeFollower, "Envelope Follower", false)
{
}

void GroupEnvFModule::buildForm()
{
    if (isOpen())
        return;
    GroupIntModBaseModule::buildForm();
    // Captions and ids belong together by position; a knob added to one list needs an entry at the
    // same place in the other, and the loop's bound of 4 has to grow with them.
    const char* captions[] = {"s", "s", "o", "o"};
    const int32_t ids[] = {kAttackKnob, kDecayKnob, kGainKnob, kAdaptKnob};
    for (int32_t i = 0; i < 4; ++i) {
        listen(ids[i]);
        if (ComboKnob* k = knob(ids[i]))
            k->setUnitText(captions[i]);
    }
}

void GroupEnvFModule::refresh()
{
    GroupIntModBaseModule::refresh();
    if (!canRefreshNow() || !slot())
        return;
    for (int32_t id : {kAttackKnob, kDecayKnob, kGainKnob, kAdaptKnob})
        refreshKnob(id);
}

bool GroupEnvFModule::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    const bool base = GroupIntModBaseModule::onControlEvent(controlId, code, data);
    if (code != QV::QGL::kValueChangedEvent)
        return base;
    switch (controlId) {
    case kAttackKnob:
    case kDecayKnob:
    case kGainKnob:
    case kAdaptKnob:
        writeKnob(controlId, data);
        return true;
    default:
        return base;
    }
}

// --- GroupGlideModule --------------------------------------------------------------------------------

QV::QGL::Form* GroupGlideModule::create() { return new (std::nothrow) GroupGlideModule; }

GroupGlideModule::GroupGlideModule() : GroupIntModBaseModule(BParInternalMod::kGlide, "Glide", false) {}

void GroupGlideModule::buildForm()
{
    if (isOpen())
        return;
    GroupIntModBaseModule::buildForm();
    listen(kSpeedKnob);
    if (ComboKnob* k = knob(kSpeedKnob))
        k->setUnitText("s");
    if (auto* modes = dynamic_cast<ButtonMenuControlWrapper*>(listen(kModeMenu))) {
        // The menu is emptied before the two modes are added, so entries from the form can't mix
        // with them. The ids 0 and 1 identify the modes, and refreshMenu() names the button after
        // the stored one.
        modes->model().removeAllItems();
        modes->model().addItem("speed", "", 0);
        modes->model().addItem("time", "", 1);
    }
}

void GroupGlideModule::refresh()
{
    GroupIntModBaseModule::refresh();
    if (!canRefreshNow() || !slot())
        return;
    refreshKnob(kSpeedKnob);
    refreshMenu(kModeMenu);
}

bool GroupGlideModule::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    const bool base = GroupIntModBaseModule::onControlEvent(controlId, code, data);
    if (code != QV::QGL::kValueChangedEvent)
        return base;
    switch (controlId) {
    case kSpeedKnob:
        writeKnob(controlId, data);
        return true;
    case kModeMenu:
        // The mode affects no other control of this panel, so the result of the write isn't needed
        // and no refresh follows.
        writeMenu(controlId);
        return true;
    default:
        return base;
    }
}
