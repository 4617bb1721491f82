// The loop editor and the base of its pages (loop_edit_pages.h): the page
// switch, the grid section, and the steps the pages share.

#include "app/panels/loop_edit_pages.h"

#include "app/panels/sample_editor_module.h"
#include "app/panels/wave_form_form.h"

#include "engine/base/message_box.h"
#include "engine/edit/zone_meter_edits.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/loop.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/patchio/zone_file_steps.h"
#include "engine/settings/preferences.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/value_edit.h"
#include "ui/toolkit/factories.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/selector_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/window_events.h"

#include "varave/gp/message_box.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// The fonts of the grid section and the tabs.
constexpr int32_t kTabFont = 83;
// In the code here only the grid's Auto and Fixed tabs take this font. setPageTabs gives the page
// tabs kTabFont whether chosen or not, and marks the shown page by its switch value alone.
constexpr int32_t kChosenTabFont = 84;
constexpr int32_t kTempoFont = 54;
constexpr int32_t kTempoDisabledFont = 60;
constexpr int32_t kEditFont = 16;
constexpr int32_t kEditDisabledFont = 20;

// The tempo edit's drag steps: over the decimals (the last 20 pixels) or
// with the fine modifier, else coarse.
constexpr double kFineTempoStep = 0.1;
// The step outside the decimals: with an edit whose right edge is at 200, a press at x 179 drags
// in steps of 0.5 and one at x 180 in steps of 0.1.
constexpr double kCoarseTempoStep = 0.5;
constexpr int32_t kDecimalsWidth = 20;

void loopEditBox(const char* text, int icon)
{
    BMessageBox().show(BString(text), icon, QV::GP::MessageBoxButtons::ok, 0);
}

// The cast is unchecked, so call it only for events known to carry mouse data. Data of 0 gives
// null, which the callers test before reading a field.
const QV::UIA::MouseButtonEventData* loopEditMouse(intptr_t data)
{
    return reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
}

// A right-button release on a switch: the "context click" of the marker
// tools.
bool isMarkerContextClick(intptr_t data)
{
    const auto* mouse = loopEditMouse(data);
    return mouse && mouse->button == 2 && mouse->action == QV::UIA::kMouseRelease;
}

} // namespace

// --- SESubFormBase ----------------------------------------------------------------------------

int32_t SESubFormBase::ownerAddress() const
{
    // -1 stands for no address and comes back both without an owner and with an owner that has no
    // engine yet.
    return owner_ && owner_->engine() ? owner_->instrumentAddress() : -1;
}

BEngine* SESubFormBase::engine() const { return owner_ ? owner_->engine() : nullptr; }

BProgram* SESubFormBase::program() const { return owner_ ? owner_->program() : nullptr; }

int32_t SESubFormBase::zoneIndex() const { return owner_ && owner_->engine() ? owner_->currentZoneIndex() : -1; }

// Null without an owner, an engine or a current zone. The editing steps below test this before
// they touch the engine, so the address and index they pass on belong to a zone that exists.
BZone* SESubFormBase::zone() const { return owner_ && owner_->engine() ? owner_->currentZone() : nullptr; }

// The group is looked up afresh through the zone's groupIndex on each call and not kept, so a zone
// moved to another group or a change of the current zone is seen at once. The result can be null,
// and callers check it.
BGroup* SESubFormBase::zoneGroup() const
{
    const BZone* z = zone();
    const BProgram* p = program();
    return z && p ? p->group(z->groupIndex) : nullptr;
}

// -1 means that there is no zone or group. It differs from 0, the value setSourceMode writes to
// turn a mode off, though refreshLoopValues treats the two alike.
int32_t SESubFormBase::sourceMode() const
{
    const BGroup* g = zoneGroup();
    return g ? g->sourceMode.type : -1;
}

// Two conditions must hold: the source mode is tied to the zone's tempo, and its type is 2 or 4 to
// 8. Types 1 and 3 report false even when the tie is set.
bool SESubFormBase::groupSynced() const
{
    const BGroup* g = zoneGroup();
    if (!g || !g->sourceMode.syncedToZoneTempo())
        return false;
    const int32_t mode = g->sourceMode.type;
    return mode == 2 || (mode >= 4 && mode <= 8);
}

WaveFormForm* SESubFormBase::waveForm() const { return owner_ ? owner_->waveForm() : nullptr; }

// Null when there is no control, when nothing is embedded yet, or when the embedded form is not
// one of these pages.
SESubFormBase* SESubFormBase::findTabForm(QV::QGL::SubFormControl* control)
{
    return control ? dynamic_cast<SESubFormBase*>(control->embeddedForm()) : nullptr;
}

// Only a missing zone refuses with -1. A missing wave form merely skips the background colour and
// still counts as success.
int32_t SESubFormBase::enterEditMode()
{
    if (!zone())
        return -1;
    if (WaveFormForm* wave = waveForm())
        wave->setBackgroundColour(SampleEditorModule::kEditModeBackground);
    return 0;
}

// The const_cast is there because findControl is not const; nothing is changed. The four typed
// lookups from here on search by id on each call and give null both for an absent control and for
// one of another type, so a layout without some control is tolerated as long as callers test the
// result.
QV::QGL::SwitchControl* SESubFormBase::switchAt(int32_t id) const
{
    return dynamic_cast<QV::QGL::SwitchControl*>(const_cast<SESubFormBase*>(this)->findControl(id));
}

ValueEditEx* SESubFormBase::valueEdit(int32_t id) const
{
    return dynamic_cast<ValueEditEx*>(const_cast<SESubFormBase*>(this)->findControl(id));
}

ButtonMenuControlWrapper* SESubFormBase::menuAt(int32_t id) const
{
    return dynamic_cast<ButtonMenuControlWrapper*>(const_cast<SESubFormBase*>(this)->findControl(id));
}

QV::QGL::LabelControl* SESubFormBase::labelAt(int32_t id) const
{
    return dynamic_cast<QV::QGL::LabelControl*>(const_cast<SESubFormBase*>(this)->findControl(id));
}

// Adds this form as a listener without checking whether it already is one. It belongs in build(),
// which open() runs once per form, so that reopening does not hook the controls up again.
QV::QGL::Control* SESubFormBase::bind(int32_t id)
{
    QV::QGL::Control* control = findControl(id);
    if (control)
        control->addListener(this);
    return control;
}

// Visibility and enabling move together here, so a hidden control cannot stay enabled. Use
// enable() where a control should remain in view but greyed out.
void SESubFormBase::showAndEnable(int32_t id, bool on)
{
    if (QV::QGL::Control* control = findControl(id)) {
        control->setVisible(on);
        control->setEnabled(on);
    }
}

void SESubFormBase::enable(int32_t id, bool on)
{
    if (QV::QGL::Control* control = findControl(id))
        control->setEnabled(on);
}

void SESubFormBase::setSwitch(int32_t id, int32_t value)
{
    if (QV::QGL::SwitchControl* s = switchAt(id))
        s->setValue(value);
}

// A missing switch reads as off.
bool SESubFormBase::switchOn(int32_t id) const
{
    const QV::QGL::SwitchControl* s = switchAt(id);
    return s && s->value() != 0;
}

// A switch takes the font itself, while a value edit passes it to its inner field, which may be
// absent. Controls of other types are left alone without a notice.
void SESubFormBase::setFontOf(int32_t id, int32_t font)
{
    QV::QGL::Control* control = findControl(id);
    if (auto* s = dynamic_cast<QV::QGL::SwitchControl*>(control))
        s->setFont(font);
    else if (auto* edit = dynamic_cast<ValueEditEx*>(control); edit && edit->valueField())
        edit->valueField()->setFont(font);
}

// Fills the loop edits from the zone's selected loop, or marks them undefined when there is no
// zone or no active loop. The control given as edited is skipped on the writing path, so a refresh
// caused by the user's own edit does not overwrite what is being entered.
void SESubFormBase::refreshLoopValues(const QV::QGL::Control* edited)
{
    static constexpr int32_t kEdits[] = {68, 69, 70, 73, 67};
    const BZone* z = zone();
    auto undefined = [this](int32_t id) {
        if (ValueEditEx* edit = valueEdit(id); edit && edit->valueField())
            edit->valueField()->setUndefined(true);
    };
    if (!z) {
        for (int32_t id : kEdits)
            undefined(id);
        return;
    }
    // On the sample edit page the edits are left as they are, neither filled nor marked undefined.
    if (z->editorState.curEditorTab == kSampleEditPage)
        return;
    // The selected index may lie outside 0 to 7, so it is checked before it indexes the array;
    // outside that range no loop counts as selected.
    const int32_t current = z->editorState.selectedLoopIdx;
    const BLoop* loop = current >= 0 && current < 8 ? &z->loops[current] : nullptr;
    // The same test of an active loop is used in LoopEditSubForm::refreshTab for the loop switch.
    // Change both together, or the switch and these edits will disagree.
    const bool active = loop && (loop->mode == BLoop::kModeOneShot || loop->mode > 2);
    if (!active) {
        for (int32_t id : kEdits)
            undefined(id);
        return;
    }
    const int32_t frames = owner_ ? owner_->currentFrames() : 0;
    auto write = [&](int32_t id, double value, bool range) {
        ValueEditEx* edit = valueEdit(id);
        if (!edit || edit == edited)
            return;
        if (range) {
            // The range is set before the value and follows the current sample's length, since the
            // previous refresh may have been for another sample. With 48000 frames the edit spans
            // 0 to 48000 and the drag sensitivity becomes 48000 × 0.004 / 4 = 48.
            edit->setIntRange("", 0.0, double(frames), 1.0f);
            // A quarter of the edit's usual step: frames are fine-grained.
            if (edit->valueField())
                edit->valueField()->setDragSensitivity(double(frames) * 0.004 / 4.0);
        }
        edit->setValue(value);
        // Clears the mark an earlier refresh may have left while no loop was active.
        if (edit->valueField())
            edit->valueField()->setUndefined(false);
    };
    write(68, loop->loopStart, true);
    // The zone stores start and length, but this edit shows the end: start 1000 and length 500
    // show as 1500. The sum is made in double, so it is not bound by the integer range.
    write(69, double(loop->loopStart) + double(loop->loopLength), true);
    write(70, loop->loopCount, false);
    const int32_t mode = sourceMode();
    // The crossfade is shown for type 0, for no group (-1), for types above 8 and for the
    // streaming mode. The remaining types from 1 to 8 show it as undefined, unless it is the edit
    // being changed.
    if (mode < 1 || mode > 8 || mode == kStreamingMode)
        write(73, loop->xfadeLength, false);
    else if (valueEdit(73) != edited)
        undefined(73);
    // The tuning is stored as a frequency ratio and shown in semitones: 1.0 gives 0, 2.0 gives 12
    // and 1.5 gives 7.01955, rounded below to 7.02. The floor of 1e-9 keeps a zero or negative
    // ratio out of the logarithm.
    const double semitones = std::log2(std::max(double(loop->loopTuning), 1e-9)) * 12.0;
    write(67, std::round(semitones * 100.0) / 100.0, false);
}

// Rebuilds the menu from nothing on each refresh, because the wording of the alternating items
// depends on the group's source mode. An item's id is the loop mode plus 256 for the alternating
// form, so 259 is mode 3 alternating and 260 is mode 4 alternating.
void SESubFormBase::refreshLoopModeMenu()
{
    ButtonMenuControlWrapper* button = menuAt(26);
    if (!button)
        return;
    QV::QGL::PopupMenu& menu = button->model();
    menu.removeAllItems();
    const BZone* z = zone();
    if (!z) {
        menu.addItem("<no zone selected>  ", nullptr, -1);
        menu.selectItemById(-1);
        button->applyMenuSelection();
        return;
    }
    if (z->editorState.curEditorTab == kSampleEditPage)
        return;
    const int32_t current = z->editorState.selectedLoopIdx;
    if (current < 0 || current > 7) {
        menu.addItem("-     ", nullptr, 0);
        menu.selectItemById(0);
        button->applyMenuSelection();
        if (QV::QGL::LabelControl* picture = labelAt(101))
            picture->setFrame(5);
        return;
    }
    const int32_t mode = sourceMode();
    // Only these two source modes offer alternating loops. For the others the items stay in the
    // menu with a [disabled] text, so a loop already stored as alternating still finds its id when
    // the selection is made below.
    const bool alternates = mode == kSamplerMode || mode == kStreamingMode;
    menu.addItem("until end  ", nullptr, 3);
    if (alternates)
        menu.addItem("until end  <->  ", nullptr, 259);
    else
        menu.addItem("[disabled] until end  <->  ", "[disabled]", 259);
    menu.addItem("until release  ", "until rls.", 4);
    if (alternates)
        menu.addItem("until release  <->  ", "until rls. <->", 260);
    else
        menu.addItem("[disabled] until release  <->  ", "[disabled]", 260);
    menu.addItem("one shot  ", nullptr, 1);
    const BLoop& loop = z->loops[current];
    // A loop that is off is presented as "until end" in both the menu and the icon. This changes
    // the display only; the stored mode stays off.
    const int32_t shown = loop.mode == BLoop::kModeOff ? BLoop::kModeUntilEnd : loop.mode;
    menu.selectItemById(shown + (loop.alternatingLoop ? 256 : 0));
    setModeIcon(101, shown, loop.alternatingLoop);
    button->applyMenuSelection();
}

// Multiplies the engine's tempo and not the number in the edit, so rounding to two decimals on
// screen does not add up over repeated clicks. The result goes out as a final change: 120 with a
// factor of 0.5 sets 60. The negated comparison also turns away a NaN factor.
void SESubFormBase::scaleTempo(double factor)
{
    float tempo = 0.0f;
    BEngine* e = engine();
    if (!(factor > 0.0) || !e || !zone() || e->zoneTempo(ownerAddress(), zoneIndex(), tempo) != 0 || tempo <= 0.0f)
        return;
    setZoneTempo(float(double(tempo) * factor), false);
}

// Which picks the part to write: 0 and 1 are the numerator and denominator of the fixed grid's
// width, 2 and 3 those of the time signature. A factor above 0 scales the value shown in the edit
// before it is written, for width only; 0 takes the edit as it is. The other half of the fraction
// is first read from the engine so that it is kept.
void SESubFormBase::setGridValue(int32_t which, double factor)
{
    BEngine* e = engine();
    const int32_t address = ownerAddress();
    const int32_t index = zoneIndex();
    if (!e || !zone())
        return;
    // The values come from the loop editor's edits, whichever page asks.
    const SESubFormBase* grid = gridForm();
    auto editValue = [grid](int32_t id) {
        const ValueEditEx* edit = grid ? grid->valueEdit(id) : nullptr;
        return edit ? edit->value() : 0.0;
    };
    if (which == 0 || which == 1) {
        int32_t numerator = 1, denominator = 16;
        // The result is not checked: 1/16 is the starting value should the engine have no width to
        // give. The signature branch differs and gives up when its read fails.
        e->zoneFixedGrid(address, index, numerator, denominator);
        if (which == 1) {
            double d = editValue(LoopEditSubForm::kWidthDenominator);
            if (factor > 0.0)
                d *= factor;
            // Halving and doubling stay within 1 to 64. From 16 a factor of 2 gives 32; from 64 it
            // gives 128, cut back to 64; from 1 a factor of 0.5 gives 0.5, which lround takes up
            // to 1.
            denominator = std::clamp(int32_t(std::lround(d)), 1, 64);
        } else {
            double n = editValue(LoopEditSubForm::kWidthNumerator);
            if (factor > 0.0)
                n *= factor;
            numerator = int32_t(std::lround(n));
            // Keeps the numerator within 1 to 99, the range build() gives its edit.
            if (numerator < 1)
                numerator = 1;
            if (numerator >= 100)
                numerator = 99;
        }
        if (e->setFixedGridUnit(address, index, numerator, denominator) != 0)
            return;
    } else if (which == 2 || which == 3) {
        int32_t numerator = 4, denominator = 4;
        if (e->zoneMeasure(address, index, numerator, denominator) != 0)
            return;
        if (which == 2)
            numerator = int32_t(std::lround(editValue(LoopEditSubForm::kSignatureNumerator)));
        else
            denominator = int32_t(std::lround(editValue(LoopEditSubForm::kSignatureDenominator)));
        if (setZoneMeasure(*e, address, index, numerator, denominator) != 0)
            return;
    } else {
        return;
    }
    // Reached only after the engine took the value; the refusals above return without either
    // notice.
    e->instrumentChanged(address, kZoneChange, index, which);
    notifyChange();
}

// Turns the grid off if any mode is on, else brings back the mode the owner remembers as the last
// one used.
void SESubFormBase::toggleGrid()
{
    BZone* z = zone();
    if (!z || !owner_)
        return;
    const int32_t mode = z->gridMode != BZone::kGridModeNone ? BZone::kGridModeNone : owner_->lastGridMode();
    owner_->setGridMode(mode);
    // The mode is read again from the zone rather than taken from the local, so the slider's
    // sensitivity is applied only when the zone really ended up in the automatic mode.
    if (z->gridMode == BZone::kGridModeAuto) {
        auto* slider =
            dynamic_cast<QV::QGL::SelectorControl*>(gridForm()->findControl(LoopEditSubForm::kSensitivitySlider));
        if (slider)
            owner_->setSliceSensitivity(float(slider->value()), false);
    }
    notifyChange();
}

// Turning a mode off writes type 0, whichever mode is named. Switching the synced beat machine on
// sends its own notice code; other accepted changes go out as a plain zone change.
void SESubFormBase::setSourceMode(int32_t mode, bool on)
{
    BEngine* e = engine();
    if (!e || !zone())
        return;
    if (setZoneSyncedMode(*e, ownerAddress(), zoneIndex(), on ? mode : 0) == 0) {
        const bool beatMachineOn = on && mode == kBeatMachineSyncedMode;
        e->instrumentChanged(ownerAddress(), beatMachineOn ? kBeatMachineOn : kZoneChange, zoneIndex(), mode);
    }
    // Queued even when the engine refused the mode, unlike the instrument notice above.
    notifyChange();
}

void SESubFormBase::toggleTimeMachinePro(bool on) { setSourceMode(1, on); }

void SESubFormBase::toggleBeatMachine(bool on) { setSourceMode(kBeatMachineSyncedMode, on); }

void SESubFormBase::notifyChange()
{
    if (owner_)
        owner_->queueChange(nullptr, true);
}

// Changing is true while a drag is still running and false for the last value. A tempo of 0, below
// 0 or NaN is dropped here, so callers may pass an edit's value straight on.
void SESubFormBase::setZoneTempo(float tempo, bool changing)
{
    // The owner redraws the wave and, once the change is final, queues
    // the notice.
    if (!owner_ || !zone() || !(tempo > 0.0f))
        return;
    owner_->setZoneTempo(tempo, changing);
}

// Frames 0 and 1 are "until end" plain and alternating, 2 and 3 "until release" plain and
// alternating, 4 is one shot. Every other mode, off included, gives frame 5, the same one
// refreshLoopModeMenu sets when no loop is selected.
int32_t SESubFormBase::modeIconFrame(int32_t mode, bool alternating) noexcept
{
    switch (mode) {
    case BLoop::kModeOneShot: return 4;
    case BLoop::kModeUntilEnd: return alternating ? 1 : 0;
    case BLoop::kModeUntilRelease: return alternating ? 3 : 2;
    default: return 5;
    }
}

void SESubFormBase::setModeIcon(int32_t labelId, int32_t mode, bool alternating)
{
    if (QV::QGL::LabelControl* label = labelAt(labelId))
        label->setFrame(modeIconFrame(mode, alternating));
}

void SESubFormBase::setPageTabs(int32_t page)
{
    for (int32_t i = 0; i < kPageCount; ++i) {
        setFontOf(LoopEditSubForm::kTabIds[size_t(i)], kTabFont);
        setSwitch(LoopEditSubForm::kTabIds[size_t(i)], i == page ? 1 : 0);
    }
}

// --- SESubFormBaseCtrl --------------------------------------------------------------------------

QV::QGL::Control* SESubFormBaseCtrl::create() { return new (std::nothrow) SESubFormBaseCtrl; }

// The owner is kept in the control as well as handed to the current page, because pages are
// created later too: createForm gives the kept pointer to each new one.
void SESubFormBaseCtrl::setOwner(SampleEditorModule* owner)
{
    owner_ = owner;
    if (SESubFormBase* form = page())
        form->setOwnerField(owner);
}

void SESubFormBaseCtrl::refreshTab()
{
    if (SESubFormBase* form = page())
        form->refreshTab();
}

// Owner and grid form are set before the form is handed back, so the new page can reach the engine
// and the grid edits from its first call. A form that is not one of these pages passes through
// untouched.
std::unique_ptr<QV::QGL::Form> SESubFormBaseCtrl::createForm()
{
    std::unique_ptr<QV::QGL::Form> form = SubFormControl::createForm();
    if (auto* base = dynamic_cast<SESubFormBase*>(form.get())) {
        base->setOwnerField(owner_);
        base->setGridForm(gridForm_);
    }
    return form;
}

// --- LoopEditSubFormCtrl ------------------------------------------------------------------------

QV::QGL::Control* LoopEditSubFormCtrl::create()
{
    auto* control = new (std::nothrow) LoopEditSubFormCtrl;
    if (control) {
        control->setFormClassName(LoopEditSubForm::className());
        control->setFormId(LoopEditSubForm::kFormId);
    }
    return control;
}

void LoopEditSubFormCtrl::setOwner(SampleEditorModule* owner)
{
    SESubFormBaseCtrl::setOwner(owner);
    // This second step goes through the editor's own setOwner, which also hands the owner to the
    // page host and so to the embedded page.
    if (LoopEditSubForm* form = loopEditor())
        form->setOwner(owner);
}

std::unique_ptr<QV::QGL::Form> LoopEditSubFormCtrl::createForm()
{
    std::unique_ptr<QV::QGL::Form> form = SESubFormBaseCtrl::createForm();
    // Covers an owner set before the form existed. If the editor has not been built yet, it has no
    // page host to pass the owner to; build() makes up for that by giving owner() to the host once
    // it is found.
    if (auto* editor = dynamic_cast<LoopEditSubForm*>(form.get()); editor && owner())
        editor->setOwner(owner());
    return form;
}

void LoopEditSubFormCtrl::setRect(const QV::GP::Rect& rect)
{
    // The control's rectangle comes first, then the embedded form is given the same width and
    // height so that it fills the control.
    SubFormControl::setRect(rect);
    if (QV::QGL::Form* form = embeddedForm())
        form->setSize(rect.width(), rect.height());
}

// --- LoopEditSubForm ------------------------------------------------------------------------------

QV::QGL::Form* LoopEditSubForm::create() { return new (std::nothrow) LoopEditSubForm; }

void LoopEditSubForm::open()
{
    Form::open();
    // A form can be opened more than once, but its controls are set up and listened to only the
    // first time.
    if (built_)
        return;
    built_ = true;
    build();
}

void LoopEditSubForm::setOwner(SampleEditorModule* owner)
{
    setOwnerField(owner);
    if (pageHost_)
        pageHost_->setOwner(owner);
}

// Hooks up the controls, sets their ranges and formats, joins the page host to this form, and puts
// the grid section into the fixed layout. It reads no zone; the zone's values arrive with
// refreshTab.
void LoopEditSubForm::build()
{
    for (int32_t id : {3, 7, 6, 5, 9, 10})
        bind(id);
    if (ValueEditEx* tempo = dynamic_cast<ValueEditEx*>(bind(kTempoEdit))) {
        tempo->setVisible(true);
        tempo->setEnabled(true);
        tempo->setValueType(0);
        tempo->setValueFormat("%2.2f");
        tempo->setRange(0.1, 400.0);
    }
    for (int32_t id : {16, 14, 107, 33, 34, 75, 20, 21, 31, 32, 85, 8, 22, 23, 77, 78, 76})
        bind(id);
    if (ValueEditEx* minimum = dynamic_cast<ValueEditEx*>(bind(kMinSliceEdit))) {
        minimum->setIntRange("", 10.0, 500.0, 1.0f);
        minimum->setValueFormat("%i ms");
        // The stored preference is clamped to the edit's range of 10 to 500 ms. onControlEvent
        // applies the same limits when it writes the preference back, so keep the three places in
        // step.
        minimum->setValue(double(std::clamp(gPreferences.defaultMinSliceDuration, 10, 500)));
    }
    for (int32_t id : {kWidthNumerator, kWidthDenominator, kSignatureNumerator, kSignatureDenominator})
        if (ValueEditEx* edit = valueEdit(id)) {
            // Only the width's numerator reaches 99; the other three stop at 64. setGridValue
            // clamps the width to the same limits.
            edit->setIntRange("", 1.0, id == kWidthNumerator ? 99.0 : 64.0, 1.0f);
            edit->setValueFormat("%i");
        }
    for (int32_t id : {106, 105, 104, 17, 18, 19})
        bind(id);
    setSwitch(kLoopActive, 1);
    pageHost_ = dynamic_cast<SESubFormBaseCtrl*>(findControl(kPageHost));
    if (pageHost_) {
        // The host keeps the grid form for pages it creates later, while a page that is already
        // embedded has to be told directly. Pages need this pointer because setGridValue reads the
        // loop editor's edits whichever page asks.
        pageHost_->setGridForm(this);
        if (SESubFormBase* shown = pageHost_->page())
            shown->setGridForm(this);
        if (owner())
            pageHost_->setOwner(owner());
    }
    setPageTabs(0);
    // The fixed grid's layout until the first refresh.
    for (int32_t id : {9, 10, 104, 105, 106, 4, 14, 16, 22, 23, 20, 21, 31, 32})
        enable(id, true);
    enable(kMinSliceEdit, false);
    setFontOf(kTempoEdit, kTempoFont);
    for (int32_t id : {22, 23, 20, 21})
        setFontOf(id, kEditFont);
    setFontOf(kMinSliceEdit, kEditDisabledFont);
    setFontOf(kAutoTab, kTabFont);
    setFontOf(kFixedTab, kChosenTabFont);
    setSwitch(kGridSwitch, 1);
    enable(kSensitivitySlider, true);
    setSwitch(kAutoTab, 0);
    setSwitch(kFixedTab, 1);
    for (int32_t id : {33, 34, 107, 76, 12})
        showAndEnable(id, false);
    for (int32_t id : {75, 85, 8, 20, 21, 31, 32})
        showAndEnable(id, true);
    showAndEnable(kRexLabel, false);
    showAndEnable(kRexHintLabel, false);
}

// The tab is stored with the zone, so each zone reopens on its own page. A value outside the known
// pages falls back to 0, which keeps the result usable as an index into the page table.
int32_t LoopEditSubForm::currentTab() const
{
    const BZone* z = zone();
    const int32_t tab = z ? z->editorState.curEditorTab : 4;
    return tab >= 0 && tab < kPageCount ? tab : 0;
}

// Brings the whole editor in line with the current zone. The page is switched first so that the
// host then refreshes the new page and not the one being left.
void LoopEditSubForm::refreshTab()
{
    const BZone* z = zone();
    const int32_t tab = currentTab();
    // Without a zone the embedded page stays and only the tabs are marked, since showPage does
    // nothing when there is no zone.
    if (z && tab != shownPage_)
        showPage(tab, true);
    else if (!z)
        setPageTabs(tab);
    if (pageHost_)
        pageHost_->refreshTab();
    bool anyActive = false;
    if (z)
        for (int32_t i = 0; i < 8; ++i)
            anyActive = anyActive || z->loops[i].mode == BLoop::kModeOneShot || z->loops[i].mode > 2;
    setSwitch(kLoopActive, anyActive ? 1 : 0);
    setSwitch(kSyncActive, groupSynced() ? 1 : 0);
    refreshGrid();
}

// Switches the embedded page. Everything that can refuse comes first; the stored tab and
// shownPage_ change only once the switch is certain, so a refusal leaves the old page in place.
// fromRefresh tells a zone's stored tab from a user's click: only a click brings up the message
// box.
void LoopEditSubForm::showPage(int32_t page, bool fromRefresh)
{
    if (page < 0 || page >= kPageCount || page == shownPage_ || !zone() || !owner())
        return;
    // A refused page keeps the tab where it was. A zone that reopens on a
    // page it cannot show now (its group became a beat machine) shows the
    // one before, or the loops, without asking again on every refresh.
    auto refused = [&] {
        // For a refresh with page 1 shown and a stored tab that is refused, 1 is written back to
        // the zone. The next refreshTab then finds its tab equal to shownPage_ and does not try
        // again.
        const int32_t kept = shownPage_ >= 0 ? shownPage_ : 0;
        if (fromRefresh)
            zone()->editorState.curEditorTab = int8_t(kept);
        setPageTabs(kept);
        // Nothing has been shown yet, so there is no page to stay on. The nested call asks for
        // page 0, which has no refusal of its own, and so ends there.
        if (fromRefresh && shownPage_ < 0)
            showPage(0, true);
    };
    if (page == kSampleEditPage && sourceMode() == kBeatMachineMode) {
        if (!fromRefresh)
            loopEditBox(kBeatMachineRefusal, QV::GP::MessageBoxIcon::information);
        refused();
        return;
    }
    // The shown page differs from the wanted one at this point, so being on the sample edit page
    // means leaving it. Edit mode is ended before the host replaces the page.
    if (shownPage_ == kSampleEditPage)
        owner()->leaveEditMode();
    // Entering can fail. leaveEditMode then undoes whatever was begun before the tabs go back.
    if (page == kSampleEditPage && owner()->enterEditMode() != 0) {
        owner()->leaveEditMode();
        refused();
        return;
    }
    BZone* z = zone();
    z->editorState.curEditorTab = int8_t(page);
    shownPage_ = page;
    setPageTabs(page);
    if (BProgram* p = program())
        p->editor.loopSeamView = false;
    if (pageHost_) {
        // Class name and form id are set as a pair from the same table row, and the owner is given
        // after them so that it reaches the page they stand for.
        pageHost_->setFormClassName(kPageForms[size_t(page)].className);
        pageHost_->setFormId(kPageForms[size_t(page)].formId);
        pageHost_->setOwner(owner());
    }
    owner()->layoutEditor();
    notifyChange();
}

// Sets which grid controls can be used and seen for a mode: 0 is off, 1 fixed, 2 automatic.
// fromRex locks the tempo, signature and marker controls and shows the two Rex labels. Keep
// matters only for mode 0, where it lets the tabs and the mode's own controls be updated as well.
void LoopEditSubForm::setGridControls(int32_t mode, bool fromRex, bool keep)
{
    const bool enabled = mode != 0 && !fromRex;
    for (int32_t id : {9, 10, 104, 105, 106, 4, 14, 16, 22, 23})
        enable(id, enabled);
    for (int32_t id : {20, 21, 31, 32})
        enable(id, mode == 1);
    enable(kMinSliceEdit, mode == 2);
    setFontOf(kTempoEdit, enabled ? kTempoFont : kTempoDisabledFont);
    setFontOf(kSignatureNumerator, enabled ? kEditFont : kEditDisabledFont);
    setFontOf(kSignatureDenominator, enabled ? kEditFont : kEditDisabledFont);
    setFontOf(kWidthNumerator, mode == 1 ? kEditFont : kEditDisabledFont);
    setFontOf(kWidthDenominator, mode == 1 ? kEditFont : kEditDisabledFont);
    setFontOf(kMinSliceEdit, mode == 2 ? kEditFont : kEditDisabledFont);
    setFontOf(kAutoTab, mode == 2 ? kChosenTabFont : kTabFont);
    setFontOf(kFixedTab, mode == 1 ? kChosenTabFont : kTabFont);
    setSwitch(kGridSwitch, mode == 1 || mode == 2 ? 1 : 0);
    enable(kSensitivitySlider, enabled);
    // With the grid off and keep false, the Auto and Fixed switches and the visibility of their
    // controls stay as they were. The section then still shows the layout last used, greyed out by
    // the enable calls above.
    if (mode != 0 || keep) {
        setSwitch(kAutoTab, mode == 2 ? 1 : 0);
        setSwitch(kFixedTab, mode == 2 ? 0 : 1);
        const bool automatic = mode == 2 && !fromRex;
        for (int32_t id : {33, 34, 107, 76, 12})
            showAndEnable(id, automatic);
        const bool fixed = mode == 1;
        for (int32_t id : {75, 85, 8, 20, 21, 31, 32})
            showAndEnable(id, fixed);
    }
    showAndEnable(kRexLabel, fromRex);
    showAndEnable(kRexHintLabel, fromRex);
}

// Copies the wave's marker tool and the zone's grid into the section. The marker switches come
// before the zone check, so they follow the tool even when no zone is selected.
void LoopEditSubForm::refreshGrid()
{
    const WaveFormForm* wave = waveForm();
    const int32_t tool = wave ? wave->markerTool() : WaveFormForm::kNoTool;
    setSwitch(kAddMarkers, tool == WaveFormForm::kAddTool ? 1 : 0);
    setSwitch(kLockMarkers, tool == WaveFormForm::kLockTool ? 1 : 0);
    setSwitch(kDeleteMarkers, tool == WaveFormForm::kDeleteTool ? 1 : 0);
    const BZone* z = zone();
    BEngine* e = engine();
    if (!z || !e || z->gridMode < 0)
        return;
    const int32_t address = ownerAddress();
    const int32_t index = zoneIndex();
    // Comes before the values are written, so the controls for the mode are in place when they are
    // filled.
    setGridControls(z->gridMode, false, false);
    if (z->gridMode == BZone::kGridModeAuto) {
        if (auto* slider = dynamic_cast<QV::QGL::SelectorControl*>(findControl(kSensitivitySlider)))
            slider->setValue(double(z->slicerSens));
        resizeSensitivityBar();
    } else if (z->gridMode == BZone::kGridModeFixed) {
        int32_t numerator = 1, denominator = 16;
        // The value is shown only when the engine could supply it; otherwise the edits keep their
        // last numbers. The tempo and signature reads below work the same way, but run in every
        // grid mode.
        if (e->zoneFixedGrid(address, index, numerator, denominator) == 0) {
            if (ValueEditEx* edit = valueEdit(kWidthNumerator))
                edit->setValue(numerator);
            if (ValueEditEx* edit = valueEdit(kWidthDenominator))
                edit->setValue(denominator);
        }
    }
    float tempo = 0.0f;
    if (ValueEditEx* edit = valueEdit(kTempoEdit); edit && e->zoneTempo(address, index, tempo) == 0 && tempo > 0.0f) {
        edit->setValue(double(tempo));
        if (edit->valueField())
            edit->valueField()->setUndefined(false);
    }
    int32_t numerator = 4, denominator = 4;
    if (e->zoneMeasure(address, index, numerator, denominator) == 0) {
        if (ValueEditEx* edit = valueEdit(kSignatureNumerator))
            edit->setValue(numerator);
        if (ValueEditEx* edit = valueEdit(kSignatureDenominator))
            edit->setValue(denominator);
    }
}

int32_t LoopEditSubForm::sensitivityBarWidth(double value, double maximum) noexcept
{
    // Guards the division and covers a NaN maximum too; the bar then has its smallest width.
    if (!(maximum > 0.0))
        return kBarBase;
    // 8 − int(value / maximum × −133): the truncation goes towards 0.
    return kBarBase - int32_t(value / maximum * -double(kBarSpan));
}

void LoopEditSubForm::resizeSensitivityBar()
{
    auto* slider = dynamic_cast<QV::QGL::SelectorControl*>(findControl(kSensitivitySlider));
    QV::QGL::Control* bar = findControl(kSensitivityBar);
    if (!slider || !bar)
        return;
    const int32_t width = sensitivityBarWidth(slider->value(), slider->maximum());
    QV::GP::Rect r = bar->rect();
    // An unchanged width ends here, which spares a redraw of the form on each refresh and on
    // slider steps too small to move the bar by a pixel.
    if (r.width() == width)
        return;
    r.right = r.left + width;
    bar->setRect(r);
    invalidate();
}

// The data must be a ValueEditNotice or 0. Without a notice the value counts as final, so it is
// not left in the state of a running drag.
void LoopEditSubForm::onTempoEdit(intptr_t data)
{
    ValueEditEx* edit = valueEdit(kTempoEdit);
    if (!edit)
        return;
    const auto* notice = reinterpret_cast<const ValueEditNotice*>(data);
    const bool final = !notice || notice->final;
    setZoneTempo(float(edit->value()), !final);
}

// A right-button release on a marker switch acts on the markers as a whole: on the lock switch it
// locks all slices, on the delete switch it clears the markers, and on the add switch it does
// nothing. Any other click picks the tool or, if the switch is now off, drops it.
void LoopEditSubForm::markerTool(int32_t id, int32_t tool, intptr_t data)
{
    if (!owner())
        return;
    if (isMarkerContextClick(data)) {
        if (id == kLockMarkers)
            owner()->sliceCommand(SampleEditorModule::kLockAllSlices, -1);
        else if (id == kDeleteMarkers)
            owner()->clearSliceMarkers();
    } else if (WaveFormForm* wave = waveForm()) {
        wave->setMarkerTool(switchOn(id) ? tool : WaveFormForm::kNoTool);
    }
    // Sets the three marker switches again from the wave's actual tool. This turns off the switch
    // of the tool used before, so at most one is on.
    refreshTab();
}

void LoopEditSubForm::onGridMode(int32_t mode)
{
    if (owner() && owner()->setGridMode(mode) == 0)
        refreshGrid();
}

// Two kinds of event matter: the start of a tempo drag, which only picks the step size, and value
// changes, which are passed on by control id. What data points to depends on the control: a mouse
// event for the slider and the marker switches, a ValueEditNotice for the tempo edit. True means
// the id was handled, even if the action was then refused.
bool LoopEditSubForm::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (code == QV::QGL::kEditStartEvent || code == kEditEndEvent) {
        if (controlId != kTempoEdit || code != QV::QGL::kEditStartEvent)
            return false;
        const auto* mouse = loopEditMouse(data);
        ValueEditEx* edit = valueEdit(kTempoEdit);
        if (!mouse || mouse->action == QV::UIA::kMouseRelease || !edit || !edit->valueField())
            return false;
        const bool fine = (uint32_t(mouse->modifiers) & kFineDragFlag) != 0 ||
                          mouse->x >= edit->rect().right - kDecimalsWidth;
        // The step is chosen once, from where the drag starts. Moving off the decimals during the
        // drag does not change it.
        edit->valueField()->setDragSensitivity(fine ? kFineTempoStep : kCoarseTempoStep);
        return true;
    }
    if (code != QV::QGL::kValueChangedEvent || !owner())
        return false;
    switch (controlId) {
    case kSampleLoopTab: showPage(0); break;
    case kSyncSliceTab:
    case kSyncActive: showPage(1); break;
    case kZoneEnvelopesTab: showPage(2); break;
    case kSampleEditorTab: showPage(3); break;
    case kTempoEdit: onTempoEdit(data); break;
    case kFixedTab: onGridMode(BZone::kGridModeFixed); break;
    case kAutoTab: onGridMode(BZone::kGridModeAuto); break;
    case kMinSliceEdit:
        // The preference is written before the fall through, which then sends the slider's present
        // sensitivity once more, so the slices are set with the new minimum already stored.
        if (ValueEditEx* edit = valueEdit(kMinSliceEdit))
            gPreferences.defaultMinSliceDuration = std::clamp(int32_t(std::lround(edit->value())), 10, 500);
        [[fallthrough]];
    case kSensitivitySlider: {
        auto* slider = dynamic_cast<QV::QGL::SelectorControl*>(findControl(kSensitivitySlider));
        if (!slider)
            break;
        // For the minimum-length edit the data is not read as a mouse event. The pointer stays
        // null and the change counts as final.
        const auto* mouse = controlId == kSensitivitySlider ? loopEditMouse(data) : nullptr;
        const bool dragging = mouse && mouse->action != QV::UIA::kMouseRelease;
        owner()->setSliceSensitivity(float(slider->value()), dragging);
        owner()->refreshSliceOverlay();
        resizeSensitivityBar();
        break;
    }
    case kTempoUp: scaleTempo(2.0); break;
    case kTempoDown: scaleTempo(0.5); break;
    case kLoopActive:
    case kGridSwitch:
        // Without a zone there are no loops and no grid to switch: the
        // click is taken back at once rather than at the next refresh.
        if (!zone())
            setSwitch(controlId, switchOn(controlId) ? 0 : 1);
        else if (controlId == kGridSwitch)
            toggleGrid();
        else if (switchOn(kLoopActive))
            owner()->selectLoop(8);
        else
            owner()->deactivateLoops(-1);
        break;
    // A factor of 0 means that the edit's own value is taken; the halve and double buttons below
    // pass a real factor for the denominator.
    case kWidthNumerator: setGridValue(0, 0.0); break;
    case kWidthDenominator: setGridValue(1, 0.0); break;
    case kSignatureNumerator: setGridValue(2, 0.0); break;
    case kSignatureDenominator: setGridValue(3, 0.0); break;
    case kWidthHalve: setGridValue(1, 0.5); break;
    case kWidthDouble: setGridValue(1, 2.0); break;
    case kLockMarkers: markerTool(kLockMarkers, WaveFormForm::kLockTool, data); break;
    case kDeleteMarkers: markerTool(kDeleteMarkers, WaveFormForm::kDeleteTool, data); break;
    case kAddMarkers: markerTool(kAddMarkers, WaveFormForm::kAddTool, data); break;
    default: return false;
    }
    return true;
}
