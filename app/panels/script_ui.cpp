// The user interface a script declares: its controls made, placed on the
// grid, styled, laid out and filled from the engine, and the user's input
// written back; the picture names with their cache. The performance view
// and the two slot panels share it (script_panels.h).

#include "app/panels/script_panels.h"

#include "app/form_manager.h"
#include "app/main_panels.h"
#include "app/picture_cache.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/midi/script_midi_object.h"
#include "engine/paths/program_folders.h"
#include "engine/samples/deferred_deletion_list.h"
#include "engine/patchio/resource_container.h"
#include "engine/script/script_control_lists.h"
#include "engine/script/script_control_values.h"
#include "engine/script/script_processor.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/combo_knob.h"
#include "ui/controls/level_meter.h"
#include "ui/controls/step_editor.h"
#include "ui/controls/script_controls.h"
#include "ui/controls/smooth_wf_display.h"
#include "ui/controls/value_edit.h"
#include "ui/controls/xy_pad.h"
#include "ui/quickload/ql_folders_form.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/picture_manager.h"
#include "ui/toolkit/selector_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/clipboard_format.h"
#include "ui/window/drag_drop.h"
#include "ui/window/window_events.h"

#include "platform/window/drag_drop.h"

#include <algorithm>
#include <array>
#include <map>
#include <cmath>
#include <filesystem>

namespace {

// A table's colours where the script sets none (its hint, zero line and
// bars).
constexpr uint32_t kTableColours[3] = {0xFF181818u, 0xFFEEEEEEu, 0xFFD9DEE0u};

// Script texts show light on the panels' dark backgrounds.
constexpr uint32_t kScriptTextColour = 0xFFD8D4C8u;

// The order in which ids are handed out (two for kinds with a backdrop).
constexpr int32_t kIdOrder[] = {
    kScriptControlWaveform, kScriptControlLevelMeter, kScriptControlLabel,     kScriptControlKnob,
    kScriptControlSlider,   kScriptControlSwitch,     kScriptControlButton,    kScriptControlValueEdit,
    kScriptControlMenu,     kScriptControlTable,      kScriptControlXY,        kScriptControlTextEdit,
};

// createControls gives each control of these kinds a second control, the plate behind it, whose id
// is the control's own plus one. A kind added here therefore uses two ids and moves the ids of all
// the kinds after it in kIdOrder.
bool hasBackdrop(int32_t kind) noexcept
{
    return kind == kScriptControlValueEdit || kind == kScriptControlLabel || kind == kScriptControlTable ||
           kind == kScriptControlWaveform;
}

// Kinds that always take one cell.
bool singleCell(int32_t kind) noexcept
{
    // placeControls asks the grid for a 1 x 1 place for these kinds and leaves the script's
    // properties 9 and 10 unread there, so a script can't reserve more cells for a button or a
    // menu than the control fills.
    return kind == kScriptControlButton || kind == kScriptControlMenu || kind == kScriptControlValueEdit ||
           kind == kScriptControlSlider || kind == kScriptControlSwitch || kind == kScriptControlLevelMeter;
}

// The kinds this panel makes controls for.
bool isBuilt(int32_t kind) noexcept
{
    // The file selector falls to the default: its control comes from createFileSelectors and
    // outlives a rebuild, so it must not be made with the others. A new kind needs an entry here,
    // one in kIdOrder and a case in createControls.
    switch (kind) {
    case kScriptControlButton:
    case kScriptControlKnob:
    case kScriptControlMenu:
    case kScriptControlValueEdit:
    case kScriptControlLabel:
    case kScriptControlSlider:
    case kScriptControlTextEdit:
    case kScriptControlTable:
    case kScriptControlLevelMeter:
    case kScriptControlXY:
    case kScriptControlWaveform:
    case kScriptControlSwitch: return true;
    default: return false;
    }
}

// Rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3, the same step on both sides of a
// knob's centre. The clamp comes before the cast because converting a double outside the int32_t
// range is undefined.
int32_t roundHalfAway(double v) noexcept
{
    const double r = v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5);
    return int32_t(std::clamp(r, double(INT32_MIN), double(INT32_MAX)));
}

// One byte with its top bit set is enough to fail, so any accented letter in UTF-8 does; an empty
// text passes. writeBack sends an empty text to the engine in place of one that fails.
bool isAscii(const std::string& text) noexcept
{
    return std::all_of(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; });
}

// Shown and enabled change together, and the setters are called only on a real change, since each
// pass comes through here for each control. Null is accepted because most kinds have no backdrop.
void setParts(QV::QGL::Control* control, bool shown)
{
    if (!control)
        return;
    if (control->isVisible() != shown)
        control->setVisible(shown);
    if (control->isEnabled() != shown)
        control->setEnabled(shown);
}

// The unit marks of knob unit codes 1 .. 6.
const char* unitMark(int32_t code) noexcept
{
    // Code 3 reads kMarks[2], "q". Codes outside 1 to 6, 0 among them, give an empty caption and
    // so no mark.
    static constexpr const char* kMarks[] = {"o", "p", "q", "s", "t", "r"};
    return code >= 1 && code <= 6 ? kMarks[code - 1] : "";
}

// The input state word of a notice's mouse record, 0 without one.
int32_t inputState(int32_t code, intptr_t data) noexcept
{
    // The code is tested before the cast: data is a mouse record only for a mouse button event,
    // and under other codes it may point to something else or be no pointer at all.
    if (code == QV::UIA::kMouseButtonEvent && data)
        return reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data)->modifiers;
    return 0;
}

// A script knob takes one column and two half-rows: 92 x 42 pixels less
// the gap every grid control leaves (5 right, 3 below). The shared knob
// form is taller than that, so its parts are laid out again to fit: the
// title across the top, the knob below it on the left, the value field and
// unit mark beside the knob.
constexpr int32_t kKnobCellWidth = 92 - 5;
// This gives 87 x 39, the size layoutOne works out for one column by two half-rows (92 - 5 and 2 x
// 21 - 3). No rectangle in fitKnobToCells reaches past 87 or 39; keep that when moving a part, or
// it is cut off or runs into the next cell.
constexpr int32_t kKnobCellHeight = 2 * 21 - 3;

void fitKnobToCells(ComboKnob& knob, ComboKnobSubForm& form)
{
    // A part the form lacks is passed over, so a form with fewer parts still gets the rest laid
    // out.
    const auto place = [&form](int32_t id, QV::GP::Rect r) {
        if (QV::QGL::Control* part = form.findControl(id))
            part->setRect(r);
    };
    place(ComboKnobSubForm::kLabel, {0, 0, kKnobCellWidth, 13});
    place(ComboKnobSubForm::kKnob, {0, 13, 26, 39});
    place(ComboKnobSubForm::kSecondKnob, {28, 34, 72, 37});
    place(ComboKnobSubForm::kValueText, {28, 17, 74, 31});
    // The alternative label takes the very rectangle of the value field, as the two stand in for
    // each other beside the knob.
    place(ComboKnobSubForm::kAlternativeLabel, {28, 17, 74, 31});
    place(ComboKnobSubForm::kUnitButton, {74, 17, kKnobCellWidth, 31});
    place(ComboKnobSubForm::kDefaultUnitMark, {28, 31, 74, 32});
    place(ComboKnobSubForm::kHiddenPart, {0, 38, kKnobCellWidth, 39});
    form.setSize(kKnobCellWidth, kKnobCellHeight);
    // The knob's outer size is fixed here and the position is provisional. layoutOne later moves
    // the knob by its own width and height, so this call decides the size it keeps.
    knob.setRect({0, 0, kKnobCellWidth, kKnobCellHeight});
}

} // namespace

// A script's label: read-only text that may react to clicks.
class ScriptLabelControl : public QV::QGL::TextEditControl {
public:
    // Read once from property 51 when the label is made, so a script's later change to it shows
    // after the next rebuild.
    bool reactsToClicks = false;
    // Set by a press inside the label and used up by the next move inside it, which starts the
    // MIDI drag; see handleEvent.
    bool wasClicked = false;
};

// origin_ holds two pairs: the first is added to grid positions, the second to pixel positions.
// The table ranges start at 1 because refreshValues divides by them even for a hidden table, which
// the layout skips and so stores no range for.
ScriptUIModuleBase::ScriptUIModuleBase(int32_t gridX, int32_t gridY, int32_t pixelX, int32_t pixelY,
                                       bool performanceView)
    : origin_{gridX, gridY, pixelX, pixelY}
{
    performanceView_ = performanceView ? 1 : 0;
    tableRanges_.fill(1);
}

ScriptUIModuleBase::~ScriptUIModuleBase()
{
    // The folders forms let go of their trees before the trees go.
    for (QLFoldersSubFormControl*& selector : selectors_)
        if (selector) {
            // browsers_ owns the trees and is destroyed after this body has run, so detaching the
            // forms here is early enough. The loop takes each pointer by reference to clear the
            // member itself.
            if (QL::QLFoldersForm* form = selector->foldersForm())
                form->setTree(nullptr);
            removeControl(selector->id());
            selector = nullptr;
        }
}

// The read behind the other property helpers. It uses address_ and slot_ as they stand, so slot_
// must be current before a pass begins. Without an engine it answers 0, which the callers read as
// not hidden, not pixel-placed and no font chosen.
BParValue ScriptUIModuleBase::property(int32_t kind, int32_t index, int32_t code, int32_t element) const
{
    const BEngine* e = engine();
    if (!e)
        return BParValue::ofInt(0);
    return ScriptProcessor::controlProperty(*e, address_, slot_, kind, index, code, element);
}

int32_t ScriptUIModuleBase::intProperty(int32_t kind, int32_t index, int32_t code, int32_t element) const
{
    return property(kind, index, code, element).asInt();
}

// A missing engine and a null text both come out as "". pictureId turns that into -1, so an unset
// picture name ends in the control's fallback picture.
std::string ScriptUIModuleBase::textProperty(int32_t kind, int32_t index, int32_t code, int32_t element) const
{
    const BEngine* e = engine();
    if (!e)
        return {};
    const char* text = ScriptProcessor::controlProperty(*e, address_, slot_, kind, index, code, element).asText();
    return text ? text : "";
}

std::string ScriptUIModuleBase::cursorPictureName(int32_t index, int32_t coordinate) const
{
    // The pad's property 68 answers its coordinate records; the names are
    // read from the pad's list.
    const ScriptProcessor* p = slot_ >= 0 ? processor(slot_) : nullptr;
    // Each link may be absent: no slot, no processor, no control lists, no name. The result is
    // then "", and applyControlStyles leaves that cursor's picture alone.
    const char* name = p && p->controls ? p->controls->textField(kScriptControlXY, index, 68, coordinate) : nullptr;
    return name ? name : "";
}

int32_t ScriptUIModuleBase::controlCount(int32_t kind) const
{
    const BEngine* e = engine();
    if (!e || slot_ < 0)
        return 0;
    // The upper limit of 256 is what other code counts on: automationId reserves 256 ids for each
    // slot, and tableRanges_ has 256 places. A negative count from the engine becomes 0, so the
    // resize in createControls stays valid.
    return std::clamp(e->scriptControlCount(address_, slot_, kind), 0, kMaxPerKind);
}

ScriptUIModuleBase::Entry* ScriptUIModuleBase::entry(int32_t kind, int32_t index)
{
    // The kind is tested before it indexes controls_, and the index against that kind's own list.
    // Callers may therefore pass numbers from an older pass and get null.
    if (kind < 0 || kind >= kKinds || index < 0 || index >= int32_t(controls_[size_t(kind)].size()))
        return nullptr;
    return &controls_[size_t(kind)][size_t(index)];
}

const ScriptUIModuleBase::Entry* ScriptUIModuleBase::entry(int32_t kind, int32_t index) const
{
    // The const_cast does no harm: the other overload changes nothing, and the result goes out as
    // a pointer to const again.
    return const_cast<ScriptUIModuleBase*>(this)->entry(kind, index);
}

QV::QGL::Control* ScriptUIModuleBase::scriptControl(int32_t kind, int32_t index) const
{
    const Entry* e = entry(kind, index);
    return e ? e->control : nullptr;
}

QV::QGL::Control* ScriptUIModuleBase::backdrop(int32_t kind, int32_t index) const
{
    const Entry* e = entry(kind, index);
    return e ? e->backdrop : nullptr;
}

// Knob 5 of slot 2 gets 551 + 256 x 2 + 5 = 1068. Five slots of 256 take 1280 ids, so knobs end at
// 1830, below the sliders' first id of 1833. More slots or more controls for each kind would make
// the ranges overlap. Kinds without automation give -1.
int32_t ScriptUIModuleBase::automationId(int32_t kind, int32_t slot, int32_t index) noexcept
{
    int32_t base = 0;
    switch (kind) {
    case kScriptControlKnob: base = kKnobAutomation; break;
    case kScriptControlSlider: base = kSliderAutomation; break;
    case kScriptControlSwitch: base = kSwitchAutomation; break;
    case kScriptControlXY: base = kXYAutomation; break;
    default: return -1;
    }
    // Above slot 4 there is no range left, so the bare index comes back. bindAutomation doesn't
    // use it as a tag: it makes the same test before it binds.
    if (slot < 0 || slot >= kShownSlots)
        return index;
    return base + 256 * slot + index;
}

void ScriptUIModuleBase::bindAutomation(SmartControl& control, int32_t kind, int32_t index)
{
    // The panel answers the control's learn menu and the automation
    // browser's drops. The control stands for its script-control tag (the
    // slots past 4 have none) after its attach looked up nothing, and a
    // script that turned automation off for it leaves it without the menu.
    control.setOwner(this);
    // The class is named in the call so that SmartControl's own setParameter runs even where the
    // control's class has one of its own.
    if (slot_ >= 0 && slot_ < kShownSlots)
        control.SmartControl::setParameter(automationId(kind, slot_, index), true);
    control.setMenuEnabled(property(kind, index, 46).asBool());
}

void ScriptUIModuleBase::refresh()
{
    // The slot is stored even when the panel can't refresh now, so calls that come before the next
    // pass already ask about the selected slot.
    slot_ = selectedSlot();
    if (canRefreshNow())
        updateScriptUI(false);
}

// Gives 0 for no processor, no value store or an index the script doesn't declare, and the loops
// over columns then do nothing. The upper limit is the size of StepEditor's step array, which
// refreshValues writes without a further check.
int32_t ScriptUIModuleBase::tableColumns(int32_t index) const
{
    const ScriptProcessor* p = slot_ >= 0 ? processor(slot_) : nullptr;
    if (!p || !p->controlValues || index < 0 || index >= p->controlValues->count(kScriptControlTable))
        return 0;
    return std::clamp(p->controlValues->elementCount(kScriptControlTable, index), 0, StepEditor::kMaxSteps);
}

// --- The pass -----------------------------------------------------------------------------------

void ScriptUIModuleBase::updateScriptUI(bool rebuild)
{
    // The order below matters. placeControls fills items_, which layoutControls reads. The styles
    // come before the layout because a slider's rectangle is taken from its picture's size. The
    // values come last because a table's steps are divided by the range that the layout stores.
    slot_ = selectedSlot();
    if (slot_ < 0 || !isOpen())
        return;
    // Only an instrument has a file of its own whose pictures can change, so a multi skips the
    // check. It has to come before the styles, which would otherwise use picture ids cached for
    // the older file.
    if (address_ >= 0)
        checkInstrumentFile();
    if (rebuild)
        createControls();
    placeControls();
    applyControlStyles();
    layoutControls();
    // The flag is lowered only after a rebuild, once the new controls are in place. A plain
    // refresh leaves it up, as it made no controls and the request for new ones still stands.
    if (rebuild)
        if (BEngine* e = engine()) {
            // The multi's processors are held by smart pointers in the rack, the instrument's as
            // plain pointers in its program. Without a program p is null and no flag is touched.
            ScriptProcessor* p = address_ < 0 ? e->rack().multiScripts[slot_].get()
                                              : (program() ? program()->scriptProcessors[slot_] : nullptr);
            if (p)
                p->uiLayoutChanged = 0;
        }
    refreshValues();
    invalidate();
}

// Takes the panel back to no script controls, so that createControls can count ids from the start
// again. The picture names go as well and are looked up afresh by the next styles pass.
void ScriptUIModuleBase::destroyControls()
{
    pictureCache_.clear();
    for (auto& list : controls_) {
        // The entry for a file selector only borrows the pointer that selectors_ keeps. Removing
        // that control here would leave selectors_ pointing at nothing, so only the list is
        // emptied.
        if (&list == &controls_[kScriptControlFileSelector]) {
            list.clear();
            continue;
        }
        for (Entry& e : list) {
            // The control and its backdrop were added to the form one by one, so each is removed
            // by its own id. Both pointers are dead after this, and the clear below drops them.
            if (e.control)
                removeControl(e.control->id());
            if (e.backdrop)
                removeControl(e.backdrop->id());
        }
        list.clear();
    }
    items_.clear();
    // The selectors stay for the slots that still declare one.
    const BEngine* e = engine();
    for (int32_t s = 0; s < kShownSlots; ++s) {
        QLFoldersSubFormControl*& selector = selectors_[size_t(s)];
        if (!selector)
            continue;
        // Every remaining selector is hidden, that of the shown slot too. layoutOne shows it again
        // if the slot now selected declares one.
        QV::QGL::showControl(selector, false);
        // Also true without an engine, so all selectors go then. The steps keep their order: the
        // form lets go of the tree, the control is removed, and only then is the browser that owns
        // the tree freed.
        if (!e || e->scriptControlCount(address_, s, kScriptControlFileSelector) <= 0) {
            if (QL::QLFoldersForm* form = selector->foldersForm())
                form->setTree(nullptr);
            removeControl(selector->id());
            selector = nullptr;
            browsers_[size_t(s)].reset();
        }
    }
}

// Replaces all the controls and numbers them anew. An id is therefore good only until the next
// rebuild; code that must find a control later should keep its kind and index.
void ScriptUIModuleBase::createControls()
{
    destroyControls();
    createFileSelectors();
    // Selectors exist for all five slots at once, but only the shown slot's becomes an entry. As
    // entry 0 of its kind it then passes through placement and layout like any other control,
    // while the other slots' selectors stay hidden.
    if (slot_ >= 0 && slot_ < kShownSlots && selectors_[size_t(slot_)] &&
        controlCount(kScriptControlFileSelector) > 0) {
        Entry selector;
        selector.control = selectors_[size_t(slot_)];
        controls_[kScriptControlFileSelector].push_back(selector);
    }
    // With two wave forms and one level meter, the wave forms get 1000 and 1002, their backdrops
    // 1001 and 1003, and the meter 1004.
    int32_t id = kFirstControlId;
    for (int32_t kind : kIdOrder) {
        const int32_t count = controlCount(kind);
        auto& list = controls_[size_t(kind)];
        // The list gets its full size before the loop, so the reference to an entry taken below
        // stays valid while the controls are being made.
        list.resize(size_t(count));
        for (int32_t index = 0; index < count; ++index) {
            const int32_t controlId = id;
            id += hasBackdrop(kind) ? 2 : 1;
            // The id has moved on already, so a kind that is passed over still uses up its numbers
            // and the ids after it stay the same.
            if (!isBuilt(kind))
                continue;
            Entry& slot = list[size_t(index)];
            std::unique_ptr<QV::QGL::Control> made;
            switch (kind) {
            case kScriptControlLabel: {
                auto label = std::make_unique<ScriptLabelControl>();
                label->setBackgroundMode(0);
                label->setTextInsets(0, 0, 0, 0);
                label->setReadOnly(true);
                label->setTextColour(kScriptTextColour);
                // Only the value 1 arms a label for the MIDI drag; other values leave it plain
                // text.
                label->reactsToClicks = intProperty(kind, index, 51) == 1;
                made = std::move(label);
                break;
            }
            case kScriptControlKnob: {
                auto knob = std::make_unique<ComboKnob>();
                // The form's class and id are set before the knob is added. The sub-form is asked
                // for only after addControl further down, where its parts can be fitted to the
                // cells.
                knob->setFormClassName(ComboKnobSubForm::className());
                knob->setFormId(ComboKnobSubForm::kFormId);
                made = std::move(knob);
                break;
            }
            case kScriptControlSlider: {
                auto slider = std::make_unique<ScriptSlider>();
                slider->setFormClassName(ScriptSliderSubForm::className());
                slider->setFormId(ScriptSliderSubForm::kFormId);
                made = std::move(slider);
                break;
            }
            case kScriptControlSwitch: {
                auto toggle = std::make_unique<ScriptSwitch>();
                toggle->setFormClassName(ScriptSwitchSubForm::className());
                toggle->setFormId(ScriptSwitchSubForm::kFormId);
                made = std::move(toggle);
                break;
            }
            case kScriptControlButton: {
                auto button = std::make_unique<QV::QGL::SwitchControl>();
                button->setBackgroundMode(3);
                button->setTwoStateFrames(true);
                button->setExtraFrameRun(true);
                button->setTextInsets(6, 0, 0, 0);
                button->setToggles(true);
                button->setTextColour(kScriptTextColour);
                // A caption too long for the button ends in "...".
                button->setElisionMode(QV::QGL::DETAIL::TextItem::kElideEnd, "...");
                made = std::move(button);
                break;
            }
            case kScriptControlValueEdit: {
                auto edit = std::make_unique<ValueEditEx>();
                made = std::move(edit);
                break;
            }
            case kScriptControlMenu: {
                auto menu = std::make_unique<ButtonMenuControlWrapper>();
                menu->setShowSelection(true);
                menu->setBackgroundMode(3);
                menu->setPicture(kMenuFallback);
                menu->setTwoStateFrames(true);
                menu->setExtraFrameRun(true);
                menu->setTextInsets(6, 0, 0, 2);
                menu->setTextColour(kScriptTextColour);
                menu->setElisionMode(QV::QGL::DETAIL::TextItem::kElideEnd, "...");
                made = std::move(menu);
                break;
            }
            case kScriptControlTable: {
                auto table = std::make_unique<StepEditor>();
                table->hintColour = kTableColours[0];
                table->barColour = kTableColours[1];
                table->zeroLineColour = kTableColours[2];
                table->bipolar = false;
                made = std::move(table);
                break;
            }
            case kScriptControlXY:
                made = std::make_unique<XY_Pad>();
                break;
            case kScriptControlWaveform: {
                auto wave = std::make_unique<SmoothWFDisplay>();
                // The display reads from the engine itself, so it gets the pointer and the address
                // here. refreshValues stores the address again on later passes.
                wave->engine = engine();
                wave->address = address_;
                made = std::move(wave);
                break;
            }
            case kScriptControlLevelMeter: {
                auto meter = std::make_unique<LevelMeter2>();
                meter->setVertical(intProperty(kind, index, 57) > 0);
                // The script's colours are made fully opaque: 0x00FF00 becomes 0xFF00FF00. Colours
                // and direction are set at this point alone, as the styles and values passes have
                // no case for meters, so a script's change to them shows after a rebuild.
                const auto opaque = [&](int32_t code) { return uint32_t(intProperty(kind, index, code)) | 0xFF000000u; };
                meter->setColours(opaque(39), opaque(59), opaque(58), opaque(60), opaque(61));
                made = std::move(meter);
                break;
            }
            case kScriptControlTextEdit: {
                auto text = std::make_unique<QV::QGL::TextEditControl>();
                text->setBackgroundMode(3);
                text->setTextInsets(0, 0, 0, 0);
                text->setReadOnly(false);
                text->setTextColour(kScriptTextColour);
                made = std::move(text);
                break;
            }
            default: break;
            }
            if (!made)
                continue;
            made->setId(controlId);
            made->setRect({0, 0, 87, 18});
            // These kinds stay out of sight until layoutOne has given them a place and turned them
            // on. Their backdrops start the same way, so a plate doesn't show without its control.
            const bool startsHidden = kind == kScriptControlLabel || kind == kScriptControlKnob ||
                                      kind == kScriptControlTextEdit || kind == kScriptControlLevelMeter;
            made->setVisible(!startsHidden);
            made->setEnabled(!startsHidden);
            // Labels and meters send nothing back: clicks on labels are picked up in handleEvent
            // and meters are fed by the timer tick. Any other kind that takes input needs the
            // listener, or its changes don't reach writeBack.
            if (kind != kScriptControlLabel && kind != kScriptControlLevelMeter)
                made->addListener(this);
            // The backdrop shares its control's layer, where the form draws
            // in the order controls were added: added first, it lies behind
            // the control and leaves the clicks to it.
            if (hasBackdrop(kind)) {
                auto back = std::make_unique<QV::QGL::LabelControl>();
                back->setId(controlId + 1);
                back->setBackgroundMode(3);
                back->setPicture(kLabelBackdrop);
                back->setVisible(!startsHidden);
                back->setEnabled(!startsHidden);
                slot.backdrop = addControl(std::move(back));
            }
            slot.control = addControl(std::move(made));
            // This waits until the control has been added, as adding it runs its own parameter
            // lookup first and the tag set here has to be the one that remains.
            if (auto* smart = dynamic_cast<SmartControl*>(slot.control))
                bindAutomation(*smart, kind, index);
            if (auto* knob = dynamic_cast<ComboKnob*>(slot.control))
                if (ComboKnobSubForm* form = knob->subForm()) {
                    fitKnobToCells(*knob, *form);
                    if (QV::QGL::Control* part = form->findControl(ComboKnobSubForm::kDefaultUnitMark))
                        part->setVisible(false);
                    // The value field only displays: with it disabled, the user changes the value
                    // through the dial.
                    if (QV::QGL::Control* part = form->findControl(ComboKnobSubForm::kValueText))
                        part->setEnabled(false);
                }
            // The cursors must exist before the styles pass, which looks up each one by its value
            // index to give it a picture and a state.
            if (auto* pad = dynamic_cast<XY_Pad*>(slot.control))
                pad->createCursors(intProperty(kind, index, 66));
        }
    }
}

// --- Placement and layout -------------------------------------------------------------------------

void ScriptUIModuleBase::placeControls()
{
    // Turns the script's declared positions into places on the grid. It reads all properties again
    // on each pass, so a script that moves or hides a control needs no rebuild. Controls that end
    // up without a place are switched off here; the rest are shown by layoutOne.
    const BEngine* e = engine();
    const int32_t declared = e ? ScriptProcessor::declaredUiHeight(*e, address_, slot_, true) : 0;
    // Emptying the grid frees the cells taken in the last pass; otherwise the controls would
    // collide with their own earlier places.
    grid_.reset(scriptGridRows(declared));
    setMinimumSize(true, kFormMinWidth, kFormMinHeight);
    items_.clear();
    for (int32_t kind = 0; kind < kKinds; ++kind) {
        const int32_t count = int32_t(controls_[size_t(kind)].size());
        for (int32_t index = 0; index < count; ++index) {
            ScriptGridItem item;
            item.kind = kind;
            item.index = index;
            item.hidden = property(kind, index, 7).asInt() != 0;
            item.pixel = property(kind, index, 6).asInt() != 0;
            item.column = intProperty(kind, index, 2);
            item.row = intProperty(kind, index, 3);
            item.width = singleCell(kind) ? 1 : intProperty(kind, index, 9);
            item.height = singleCell(kind) ? 1 : intProperty(kind, index, 10);
            items_.push_back(item);
        }
    }
    // Marks the items that found a place, with their column and row, and returns the height the
    // controls came to. That height is used only when the script declared none.
    const int32_t automatic = placeScriptControls(grid_, items_);
    // Covers two cases: a control the script hides, and a grid control for which no place was
    // left. A pixel control needs no cell, so being unplaced doesn't hide it.
    for (const ScriptGridItem& item : items_)
        if (item.hidden || (!item.pixel && !item.placed)) {
            Entry* en = entry(item.kind, item.index);
            if (!en)
                continue;
            // An open menu is closed before its button goes, or its list would stay on the screen
            // with nothing under it.
            if (auto* menu = dynamic_cast<ButtonMenuControlWrapper*>(en->control); menu && menu->isMenuOpen())
                menu->menuControl().close();
            setParts(en->control, false);
            setParts(en->backdrop, false);
        }
    if (declared <= 0) {
        // A changed automatic height asks for a new panel. With 3 stored and 4 found, the rebuild
        // and the change notice go out and 4 is stored, so a next pass that finds 4 again asks for
        // nothing. The test for more than 0 keeps the first layout from asking.
        if (lastAutomaticHeight_ > 0 && automatic != lastAutomaticHeight_) {
            if (BEngine* engineRef = engine())
                engineRef->requestScriptPanelRebuild(address_, slot_);
            const ChangeRecord record{-1, 0};
            queueChange(&record, true);
        }
        lastAutomaticHeight_ = std::min(automatic, ScriptUiGrid::kMaxHeight);
        rowCount_ = lastAutomaticHeight_;
    } else {
        // A declared height is taken as it is, up to the grid's limit, however many rows the
        // controls really fill. lastAutomaticHeight_ keeps its old value in this case.
        rowCount_ = std::min(declared, ScriptUiGrid::kMaxHeight);
    }
}

void ScriptUIModuleBase::layoutControls()
{
    // Pixel controls get their own coordinates from properties 4 and 5, without an origin, since
    // layoutOne adds it. Grid controls get theirs with the origin included: with cells of 92 x 21,
    // column 2 and row 3 lie 184 right and 63 below it. A grid control without a place matches
    // neither branch and stays hidden.
    for (const ScriptGridItem& item : items_) {
        if (item.hidden)
            continue;
        if (item.pixel)
            layoutOne(item.kind, item.index, intProperty(item.kind, item.index, 4),
                      intProperty(item.kind, item.index, 5), true);
        else if (item.placed)
            layoutOne(item.kind, item.index, origin_[0] + ScriptUiGrid::kCellWidth * item.placedColumn,
                      origin_[1] + ScriptUiGrid::kCellHeight * item.placedRow, false);
    }
}

void ScriptUIModuleBase::layoutOne(int32_t kind, int32_t index, int32_t x, int32_t y, bool pixel)
{
    // Gives one control and its backdrop their rectangles and visibility. Many kinds bend the
    // common rectangle, so a size change has to be checked in the kind's own case and not only in
    // outer.
    Entry* en = entry(kind, index);
    if (!en || !en->control)
        return;
    const bool shown = property(kind, index, 7).asInt() == 0;
    setParts(en->control, shown);
    // Only pixel positions are moved here; the caller has already added the grid's origin to the
    // others, and adding it twice would shift them.
    if (pixel) {
        x += origin_[2];
        y += origin_[3];
    }
    // At least one cell is taken, so a size of 0 or less still gives a rectangle that can be seen.
    // One cell gives 87 x 18, and 2 columns by 3 rows give 179 x 60.
    const int32_t gw = std::max(1, intProperty(kind, index, 9));
    const int32_t gh = std::max(1, intProperty(kind, index, 10));
    const int32_t pw = intProperty(kind, index, 11);
    const int32_t ph = intProperty(kind, index, 12);
    const int32_t cw = ScriptUiGrid::kCellWidth, ch = ScriptUiGrid::kCellHeight;
    QV::QGL::Control& c = *en->control;
    QV::GP::Rect outer{x, y, x + cw * gw - 5, y + ch * gh - 3};
    if (pixel)
        outer = {x, y, x + pw, y + ph};
    switch (kind) {
    case kScriptControlButton:
        // A button stands one pixel inside its area on all sides. On the grid that makes 85 x 16
        // in a single cell, whatever width and height the script declares.
        c.setRect(pixel ? QV::GP::Rect{x + 1, y + 1, x + pw - 1, y + ph - 1}
                        : QV::GP::Rect{x + 1, y + 1, x + cw - 6, y + ch - 4});
        break;
    case kScriptControlMenu:
        c.setRect(pixel ? QV::GP::Rect{x + 1, y + 1, x + pw - 1, y + ph - 1}
                        : QV::GP::Rect{x + 1, y + 1, x + 86, y + 17});
        break;
    case kScriptControlSwitch:
    case kScriptControlTextEdit:
        c.setRect(pixel ? outer : QV::GP::Rect{x, y, x + cw - 5, y + ch - 3});
        // On the grid a switch keeps to one cell while a text edit spans the cells it declares, so
        // the rectangle just set is replaced for the text edit.
        if (kind == kScriptControlTextEdit && !pixel)
            c.setRect(outer);
        break;
    case kScriptControlSlider: {
        auto* slider = dynamic_cast<ScriptSlider*>(&c);
        // The size is that of the picture, which the styles pass has set just before; a slider
        // without one takes 87 x 18. The pixel size a script declares has no effect here. On the
        // grid the slider sits one pixel lower.
        const bool picture = slider && slider->pictureId() >= 0 && slider->pictureWidth() > 0;
        const int32_t w = picture ? slider->pictureWidth() : 87;
        const int32_t h = picture ? slider->pictureHeight() : 18;
        c.setRect(pixel ? QV::GP::Rect{x, y, x + w, y + h} : QV::GP::Rect{x, y + 1, x + w, y + 1 + h});
        break;
    }
    case kScriptControlKnob:
        // Only the position changes. The size is the one fitKnobToCells gave the knob, as its
        // parts were laid out for exactly that.
        c.setRect({x, y, x + c.width(), y + c.height()});
        break;
    case kScriptControlValueEdit: {
        // The declared pixel width counts on the grid too, but the height is fixed at 18. The
        // field lies 3 pixels inside its plate on each side, so the usual 87 x 18 plate holds a
        // field of 81 x 12.
        const int32_t w = pw >= 1 ? pw : 87;
        const QV::GP::Rect r{x, y, x + w, y + 18};
        if (en->backdrop)
            en->backdrop->setRect(r);
        c.setRect({r.left + 3, r.top + 3, r.right - 3, r.bottom - 3});
        break;
    }
    case kScriptControlWaveform:
        if (en->backdrop)
            en->backdrop->setRect(outer);
        // The margin of 3 lets the edge of the plate show around the wave form.
        c.setRect({outer.left + 3, outer.top + 3, outer.right - 3, outer.bottom - 3});
        break;
    case kScriptControlTable: {
        const int32_t columns = tableColumns(index);
        QV::GP::Rect r = outer;
        // A pixel table narrower than two pixels a column is widened: 32 columns in a width of 40
        // fall below 64, so the width becomes 32 + 50 = 82. Grid tables keep their cells.
        if (pixel && pw < 2 * columns)
            r.right = r.left + columns + 50;
        // The sign and the size of the range mean different things. A range of -100 gives a
        // bipolar table whose steps are divided by 100; a range of 0 is stored as 1. refreshValues
        // and writeBack both use the stored number, so they must see it after this point.
        const int32_t range = intProperty(kind, index, 25);
        if (auto* table = dynamic_cast<StepEditor*>(&c)) {
            table->bipolar = range < 0;
            tableRanges_[size_t(index % kMaxPerKind)] = std::max(1, std::abs(range));
        }
        if (en->backdrop)
            en->backdrop->setRect(r);
        c.setRect({r.left + 3, r.top + 3, r.right - 3, r.bottom - 3});
        break;
    }
    case kScriptControlLabel: {
        const int32_t top = intProperty(kind, index, 37);
        const int32_t height = outer.height();
        QV::GP::Rect text{outer.left, outer.top + top, outer.right, outer.bottom};
        // Leaves the text at least 15 pixels in height. In a label 18 high with an offset of 6
        // only 12 would remain, so the text starts at 3 instead.
        if (height - top < 15)
            text.top = outer.top + height - 15;
        const int32_t align = intProperty(kind, index, 38);
        const bool picture = pictureId(textProperty(kind, index, 13)) >= 0;
        // A label of several rows on the plain plate gets an even margin. A single row, or a label
        // with its own picture, is indented by 7 on the left. Left-aligned text may then run 5
        // pixels past the right edge, while other alignments end 5 before it.
        if (intProperty(kind, index, 10) > 1 && !picture) {
            text = {text.left + 4, text.top + 3, text.right - 4, text.bottom - 3};
        } else {
            text.left += 7;
            text.right = align > 0 ? outer.right - 5 : text.right + 5;
            text.bottom -= 2;
        }
        c.setRect(text);
        if (en->backdrop)
            en->backdrop->setRect(outer);
        break;
    }
    default: c.setRect(outer); break;
    }
    // Bit 0 of property 8 hides the plate and leaves its control showing. The picture is chosen on
    // each layout, so a script can change it without a rebuild; pictureId answers from its cache,
    // which keeps that cheap.
    if (en->backdrop) {
        const bool hideBack = (intProperty(kind, index, 8) & 1) != 0;
        setParts(en->backdrop, shown && !hideBack);
        if (auto* back = dynamic_cast<QV::QGL::LabelControl*>(en->backdrop)) {
            const int32_t picture = pictureId(textProperty(kind, index, 13));
            // Labels have a plate of their own, which differs between the slot panels and the
            // performance view. The other kinds with a backdrop share one plate in both.
            const int32_t fallback =
                kind == kScriptControlLabel ? (performanceView_ ? kPerformancePlate : 349) : int32_t(kLabelBackdrop);
            back->setPicture(picture >= 0 ? picture : fallback);
            back->setFrame(intProperty(kind, index, 35));
        }
    }
}

// --- Styles and values ----------------------------------------------------------------------------

void ScriptUIModuleBase::applyButtonFont(QV::QGL::SwitchControl& button, int32_t kind, int32_t index)
{
    // A font the script chose, 1 or more, holds for both states. Otherwise the font follows the
    // button's value, 56 when on and 69 when off, so this has to run after the value is set, as
    // refreshValues and writeBack do.
    const int32_t font = intProperty(kind, index, 36);
    button.setFont(font >= 1 ? scriptFontId(font) : (button.value() > 0 ? 56 : 69));
}

void ScriptUIModuleBase::applyControlStyles()
{
    // Sets what doesn't depend on a control's value. It runs before the layout, which reads the
    // slider's picture size. The static casts rely on createControls making exactly one class for
    // each kind; a change there must be made here as well.
    for (int32_t kind = 0; kind < kKinds; ++kind)
        for (int32_t index = 0; index < int32_t(controls_[size_t(kind)].size()); ++index) {
            QV::QGL::Control* c = scriptControl(kind, index);
            if (!c)
                continue;
            const int32_t top = intProperty(kind, index, 37);
            const int32_t align = std::clamp(intProperty(kind, index, 38), 0, 2);
            switch (kind) {
            case kScriptControlLabel:
                static_cast<ScriptLabelControl*>(c)->setVerticalPosition(top);
                break;
            case kScriptControlKnob: {
                const uint32_t flags = uint32_t(intProperty(kind, index, 8));
                // The script and the knob number two of the flags the other way round, so bits 1
                // and 2 change places and the rest stay: 3 becomes 5, 6 stays 6. Both bits are
                // taken from the old value, so neither overwrites the other.
                const uint32_t swapped = (flags & ~0x6u) | ((flags & 0x2u) << 1) | ((flags & 0x4u) >> 1);
                static_cast<ComboKnob*>(c)->setHideFlags(swapped);
                break;
            }
            case kScriptControlSlider: {
                auto* slider = static_cast<ScriptSlider*>(c);
                const int32_t behaviour = intProperty(kind, index, 34);
                // The size sets the sensitivity and the sign the direction: -500 gives 500 x 0.001
                // x 0.5 = 0.25 with a vertical drag. A value of 0 changes neither, so the slider
                // keeps what it has.
                if (behaviour != 0) {
                    slider->setDragSensitivity(float(std::abs(double(behaviour)) * 0.001 * 0.5));
                    slider->setVerticalDrag(behaviour < 0);
                }
                const int32_t picture = pictureId(textProperty(kind, index, 13));
                slider->setPicture(picture >= 0 ? picture : kSliderFallback);
                break;
            }
            case kScriptControlSwitch: {
                const int32_t picture = pictureId(textProperty(kind, index, 13));
                // A switch without a picture of its own keeps the one it has, so there is no
                // fallback here as there is for sliders and buttons.
                if (picture >= 0)
                    static_cast<ScriptSwitch*>(c)->setPicture(picture);
                break;
            }
            case kScriptControlButton:
            case kScriptControlMenu: {
                auto* button = static_cast<QV::QGL::SwitchControl*>(c);
                const int32_t picture = pictureId(textProperty(kind, index, 13));
                button->setBackgroundMode(3);
                button->setPicture(picture >= 0 ? picture : (kind == kScriptControlButton ? kButtonFallback
                                                                                          : kMenuFallback));
                button->setTextInsetTop(top - 1);
                button->setTextAlignment(align);
                // The skin's menu plate holds its arrow in its right end: the
                // entry's text ends before it instead of running under it.
                if (kind == kScriptControlMenu)
                    button->setTextInsetRight(picture >= 0 ? 0 : kMenuArrowRoom);
                // Only the side the text leans on gets the margin of 6: left for 0, right for 2,
                // none when centred. The font is provisional, as applyButtonFont picks the final
                // one when the values are refreshed.
                if (kind == kScriptControlButton) {
                    button->setFont(69);
                    button->setTextInsetLeft(align == 0 ? 6 : 0);
                    button->setTextInsetRight(align == 2 ? 6 : 0);
                }
                break;
            }
            case kScriptControlXY: {
                auto* pad = static_cast<XY_Pad*>(c);
                pad->setMode(intProperty(kind, index, 67));
                // Property 8 is asked with element -1 for the pad as a whole, where bit 0 hides
                // the area, and further down with a value's index for one cursor, where bit 0x20
                // turns that cursor off.
                pad->setAreaVisible((intProperty(kind, index, 8, -1) & 1) == 0);
                if (const int32_t picture = pictureId(textProperty(kind, index, 13)); picture >= 0)
                    pad->setAreaPicture(picture);
                const int32_t axes = intProperty(kind, index, 66);
                // A cursor's picture is named on either of its coordinates.
                if (XY_Pad_Form* form = pad->padForm())
                    for (int32_t j = 0; j < axes; ++j)
                        if (const int32_t picture = pictureId(cursorPictureName(index, j)); picture >= 0)
                            if (XYCursor* cursor = form->cursorOfValue(j))
                                form->setCursorPicture(*cursor, picture);
                // Steps by two because a cursor owns two neighbouring values: cursor 1 has values
                // 2 and 3, and its state is read at 2.
                for (int32_t j = 0; j < axes; j += 2)
                    pad->setCursorActive(j, (intProperty(kind, index, 8, j) & 0x20) == 0);
                const int32_t speedX = intProperty(kind, index, 64), speedY = intProperty(kind, index, 65);
                // Sensitivities come in thousandths, so 500 gives 0.5. Zero and negative numbers
                // count as not set and give 1.0, as a factor of 0 would leave the cursor stuck.
                pad->setSensitivityX(speedX < 1 ? 1.0f : float(speedX * 0.001));
                pad->setSensitivityY(speedY < 1 ? 1.0f : float(speedY * 0.001));
                break;
            }
            case kScriptControlTable: {
                auto* table = static_cast<StepEditor*>(c);
                // The records keep the background, bar and zero-line colours.
                uint32_t* colours[3] = {&table->hintColour, &table->barColour, &table->zeroLineColour};
                for (int32_t k = 0; k < 3; ++k) {
                    // Properties 39, 40 and 41 go to the background, the bars and the zero line,
                    // in the order of the pointer array above. Any negative value selects the
                    // default of that place, so a colour the script has reset goes back to it; the
                    // rest are made opaque.
                    const int32_t colour = intProperty(kind, index, 39 + k);
                    *colours[k] = colour < 0 ? kTableColours[k] : (uint32_t(colour) | 0xFF000000u);
                }
                break;
            }
            case kScriptControlTextEdit: {
                auto* text = static_cast<QV::QGL::TextEditControl*>(c);
                const int32_t own = pictureId(textProperty(kind, index, 13));
                // The choice is the script's own picture, then the plate in the performance view,
                // then none. Without a picture the background is turned off, which also undoes a
                // picture set in an earlier pass.
                const int32_t picture = own >= 0 ? own : performanceView_ ? kPerformancePlate : -1;
                text->setBackgroundMode(picture >= 0 ? 3 : 0);
                if (picture >= 0)
                    text->setPicture(picture);
                text->setVerticalPosition(top);
                text->setAlignment(align);
                break;
            }
            default: break;
            }
        }
}

void ScriptUIModuleBase::refreshValues()
{
    // File selectors and level meters are left out: the first are handled by
    // navigateFileSelectors, the second by updateLevelMeters on the timer tick.
    static constexpr int32_t kValueOrder[] = {kScriptControlLabel,  kScriptControlKnob,  kScriptControlValueEdit,
                                              kScriptControlButton, kScriptControlMenu,  kScriptControlTable,
                                              kScriptControlWaveform, kScriptControlSlider, kScriptControlSwitch,
                                              kScriptControlXY,     kScriptControlTextEdit};
    for (int32_t kind : kValueOrder) {
        // The selectors' steps come right after the labels.
        if (kind == kScriptControlKnob)
            navigateFileSelectors();
        for (int32_t index = 0; index < int32_t(controls_[size_t(kind)].size()); ++index) {
            QV::QGL::Control* c = scriptControl(kind, index);
            if (!c)
                continue;
            const int32_t value = intProperty(kind, index, 1);
            switch (kind) {
            case kScriptControlLabel: {
                auto* label = static_cast<ScriptLabelControl*>(c);
                // The text set as the label's value goes first. If it is empty the label shows its
                // name, property 0, so a script can't blank a label with an empty value alone.
                std::string text = textProperty(kind, index, 1);
                if (text.empty())
                    text = textProperty(kind, index, 0);
                label->setTextString(text);
                if (const int32_t font = intProperty(kind, index, 36); font >= 0)
                    label->setFont(scriptFontId(font));
                break;
            }
            case kScriptControlKnob: {
                auto* knob = static_cast<ComboKnob*>(c);
                // A script may declare its limits in either order. They are swapped here and in
                // the value edit and slider cases, so the span is not negative.
                int32_t minimum = intProperty(kind, index, 21), maximum = intProperty(kind, index, 22);
                if (maximum < minimum)
                    std::swap(minimum, maximum);
                const int32_t ratio = intProperty(kind, index, 23);
                knob->setRange(textProperty(kind, index, 0).c_str(), float(minimum), float(maximum),
                               float(ratio >= 1 ? ratio : 1));
                knob->setScaledValue(float(value));
                // Its dial runs 0 .. 1: the default goes in as a position.
                if (QV::QGL::SelectorControl* dial = knob->subForm() ? knob->subForm()->knob() : nullptr) {
                    // With limits of -50 and 50 a default of 0 becomes (0 + 50) / 100 = 0.5. Equal
                    // limits leave no span to divide by and give 0.
                    const double span = double(maximum) - double(minimum);
                    const double defaultValue = double(intProperty(kind, index, 16));
                    dial->setDefaultValue(span > 0.0 ? (defaultValue - minimum) / span : 0.0);
                }
                // The script's own text is written after the value, or setting the value would put
                // the number back over it. With an empty text the number stays.
                const std::string label = textProperty(kind, index, 14);
                knob->setOverrideText(label);
                if (!label.empty())
                    knob->setValueText(label.c_str());
                knob->setUnitCaption(unitMark(intProperty(kind, index, 15)));
                break;
            }
            case kScriptControlValueEdit: {
                auto* edit = static_cast<ValueEditEx*>(c);
                int32_t minimum = intProperty(kind, index, 21), maximum = intProperty(kind, index, 22);
                if (maximum < minimum)
                    std::swap(minimum, maximum);
                const int32_t ratio = intProperty(kind, index, 23);
                const std::string name = textProperty(kind, index, 0);
                // A ratio below 1 selects the note display, with the limits cut to 0 .. 127.
                // Otherwise the field shows the value divided by the ratio: 1500 with a ratio of
                // 1000 shows as 1.5. writeBack multiplies by the same ratio, so the two must
                // change together.
                if (ratio < 1) {
                    edit->setNoteRange(name.c_str(), std::max(minimum, 0), std::min(maximum, 127));
                    edit->setValue(double(value));
                } else {
                    edit->setIntRange(name.c_str(), minimum, maximum, float(ratio));
                    edit->setValue(double(value) / double(ratio));
                }
                if (auto* form = edit->subForm(); form && form->valueField())
                    if (const int32_t font = intProperty(kind, index, 36); font >= 0)
                        form->valueField()->setFont(scriptFontId(font));
                if (auto* back = dynamic_cast<QV::QGL::LabelControl*>(backdrop(kind, index)))
                    back->setFrame(intProperty(kind, index, 35));
                break;
            }
            case kScriptControlButton: {
                auto* button = static_cast<QV::QGL::SwitchControl*>(c);
                button->setValue(value != 0 ? 1 : 0);
                button->setTextString(textProperty(kind, index, 0));
                applyButtonFont(*button, kind, index);
                break;
            }
            case kScriptControlMenu: {
                auto* menu = static_cast<ButtonMenuControlWrapper*>(c);
                if (const int32_t font = intProperty(kind, index, 36); font >= 0)
                    menu->setFont(scriptFontId(font));
                const int32_t count = std::clamp(intProperty(kind, index, 17), 0, 4096);
                // A value beyond the entries picks the nearest one, and an empty menu counts as 0,
                // which the loop below doesn't reach; position then stays -1 and nothing is
                // selected.
                const int32_t selected = count > 0 ? std::clamp(value, 0, count - 1) : 0;
                std::vector<std::pair<int32_t, std::string>> wanted;
                int32_t position = -1;
                for (int32_t k = 0; k < count; ++k)
                    if (property(kind, index, 20, k).asInt() != 0 || k == selected) {
                        if (k == selected)
                            position = int32_t(wanted.size());
                        wanted.emplace_back(k, textProperty(kind, index, 18, k));
                    }
                QV::QGL::PopupMenu& model = menu->model();
                // Compares count, selection, texts and ids before touching the model, so a pass
                // without changes leaves the list alone. A script that changes its value often
                // would otherwise have up to 4096 entries made again each time.
                bool same = model.itemCount() == int32_t(wanted.size()) && menu->selectedIndex() == position;
                for (int32_t i = 0; same && i < model.itemCount(); ++i) {
                    const QV::QGL::PopupMenuItem* item = model.item(i);
                    same = item && item->text == wanted[size_t(i)].second && item->id == wanted[size_t(i)].first;
                }
                if (!same) {
                    ++menuRebuilds_;
                    model.clear(true);
                    for (const auto& [id, text] : wanted)
                        model.addItemString(text, nullptr, id);
                }
                if (model.itemCount() > 0 && position >= 0)
                    menu->setSelectedIndex(position);
                break;
            }
            case kScriptControlXY: {
                auto* pad = static_cast<XY_Pad*>(c);
                if (XY_Pad_Form* form = pad->padForm()) {
                    // The form was given its cursors when the control was made, so the count
                    // declared now may be larger; the smaller of the two is used. Values are held
                    // to 0 .. 1, the pad's own range.
                    const int32_t axes = std::min(intProperty(kind, index, 66), form->valueCount());
                    for (int32_t l = 0; l < axes; ++l)
                        form->setValue(std::clamp(double(property(kind, index, 1, l).asFloat()), 0.0, 1.0), l);
                    pad->setAreaFrame(intProperty(kind, index, 35));
                }
                break;
            }
            case kScriptControlTable: {
                auto* table = static_cast<StepEditor*>(c);
                const int32_t columns = tableColumns(index);
                const float range = float(tableRanges_[size_t(index % kMaxPerKind)]);
                // The editor keeps at least one step even when the script has no columns. A stored
                // 25 with a range of 100 becomes a step of 0.25; negative values go below zero and
                // need the bipolar mode the layout set.
                table->stepCount = std::max(columns, 1);
                for (int32_t k = 0; k < columns; ++k)
                    table->steps[size_t(k)] = float(property(kind, index, 1, k).asInt()) / range;
                if (auto* back = dynamic_cast<QV::QGL::LabelControl*>(backdrop(kind, index)))
                    back->setFrame(intProperty(kind, index, 35));
                table->invalidate();
                break;
            }
            case kScriptControlWaveform: {
                // The zone, its settings and the segment values the script
                // keeps (millionths); a change redraws the view.
                auto* wave = static_cast<SmoothWFDisplay*>(c);
                bool changed = false;
                // Writes a field only when it differs and notes that it did, so the wave form is
                // drawn again only for a real change and not on each pass.
                const auto store = [&changed](auto& field, auto v) {
                    if (field != v) {
                        field = v;
                        changed = true;
                    }
                };
                store(wave->address, address_);
                store(wave->zoneId, intProperty(kind, index, 27));
                store(wave->flags, intProperty(kind, index, 28));
                store(wave->playPosition, intProperty(kind, index, 30));
                store(wave->highlightedSegment, intProperty(kind, index, 32));
                store(wave->firstNote, intProperty(kind, index, 35));
                store(wave->barColour, uint32_t(intProperty(kind, index, 40)) & 0xFFFFFFu);
                for (int32_t k = 0; k < SmoothWFDisplay::kMaxSegments; ++k)
                    store(wave->values[size_t(k)], float(double(intProperty(kind, index, 31, k)) * 0.000001));
                if (changed)
                    wave->invalidate();
                break;
            }
            case kScriptControlSlider: {
                auto* slider = static_cast<ScriptSlider*>(c);
                int32_t minimum = intProperty(kind, index, 21), maximum = intProperty(kind, index, 22);
                if (maximum < minimum)
                    std::swap(minimum, maximum);
                slider->setRange(minimum, maximum);
                slider->setScaledValue(float(value));
                // The inner slider runs 0 .. 1: it takes the default as a
                // position, or a double click would throw it to an end.
                const double span = double(maximum) - double(minimum);
                // With limits of 0 and 200 a default of 50 becomes 0.25; equal limits give 0.
                const double position = span > 0.0 ? (double(intProperty(kind, index, 33)) - minimum) / span : 0.0;
                slider->setDefaultValue(float(position));
                break;
            }
            case kScriptControlSwitch: {
                auto* toggle = static_cast<ScriptSwitch*>(c);
                toggle->setText(textProperty(kind, index, 0).c_str());
                toggle->setTextLayout(std::clamp(intProperty(kind, index, 38), 0, 2));
                toggle->setValue(float(value != 0 ? 1 : 0));
                const int32_t font = intProperty(kind, index, 36);
                toggle->setFont(font >= 1 ? scriptFontId(font) : (value != 0 ? 56 : 69));
                break;
            }
            case kScriptControlTextEdit: {
                auto* text = static_cast<QV::QGL::TextEditControl*>(c);
                // While the user types, the text is left alone; a refresh in the middle of an edit
                // would otherwise replace what was entered with the engine's older text.
                if (!text->isEditing())
                    text->setTextString(textProperty(kind, index, 0));
                const int32_t font = intProperty(kind, index, 36);
                text->setFont(font >= 1 ? scriptFontId(font) : 56);
                break;
            }
            default: break;
            }
        }
    }
}

// --- Input ----------------------------------------------------------------------------------------

bool ScriptUIModuleBase::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    // Ids below 1000 belong to the panel's fixed form, such as the Edit and Bypass switches, and
    // are left to the derived panels. Other events of a script control are not consumed here
    // either.
    if (code != QV::QGL::kValueChangedEvent || controlId < kFirstControlId)
        return false;
    static constexpr int32_t kSearchOrder[] = {kScriptControlTextEdit, kScriptControlKnob,   kScriptControlValueEdit,
                                               kScriptControlButton,   kScriptControlMenu,   kScriptControlXY,
                                               kScriptControlTable,    kScriptControlWaveform, kScriptControlSlider,
                                               kScriptControlSwitch};
    for (int32_t kind : kSearchOrder)
        for (int32_t index = 0; index < int32_t(controls_[size_t(kind)].size()); ++index) {
            // Only the controls' ids are compared and not those of the backdrops. The first match
            // ends the search, as ids are not shared between kinds.
            QV::QGL::Control* c = scriptControl(kind, index);
            if (c && c->id() == controlId)
                return writeBack(kind, index, *c, data);
        }
    return false;
}

bool ScriptUIModuleBase::writeBack(int32_t kind, int32_t index, QV::QGL::Control& control, intptr_t data)
{
    // Stores the control's new value in the engine, then has its callback run through post, so the
    // callback finds the value already there. Keep that order in new cases.
    BEngine* e = engine();
    // The count is asked again because a script may have been applied since the controls were made
    // and declare fewer of them now; an event from a left-over control is then dropped.
    if (!e || slot_ < 0 || index >= controlCount(kind))
        return false;
    // After a finished edit of an instrument's control: one undo step, the
    // steps of one control merging.
    const auto post = [&](bool final = true) {
        // The callback runs on each change, also in the middle of a drag. Only the last change of
        // a gesture counts as an edit: for an instrument it goes to instrumentChanged, for the
        // multi it raises the edited flag.
        e->postScriptUiEvent(address_, slot_, kind, index, false, true);
        if (final && address_ >= 0)
            e->instrumentChanged(address_, 0, formResourceId(), control.id());
        else if (final)
            e->rack().multiScriptsEdited = true;
    };
    // Keeps the modifier keys of the gesture with the control. The cases that use it call it
    // before post, so the word is in place when the callback is requested.
    const auto word = [&](int32_t state) { e->setScriptControlEventWord(address_, slot_, kind, index, state); };
    switch (kind) {
    case kScriptControlTextEdit: {
        const std::string& typed = static_cast<QV::QGL::TextEditControl&>(control).text();
        e->setScriptControlText(address_, slot_, kind, index, isAscii(typed) ? typed.c_str() : "", 0, false);
        post();
        return true;
    }
    case kScriptControlKnob: {
        const auto* notice = reinterpret_cast<const ControlNotice*>(data);
        // Other notices from the knob are marked as handled without storing a value or running the
        // callback. Without a notice the change counts as a complete edit.
        if (notice && notice->kind != ControlNotice::kValueChanged)
            return true;
        const int32_t v = roundHalfAway(static_cast<ComboKnob&>(control).scaledValue());
        e->setScriptControlValue(address_, slot_, kind, index, v, 0, false);
        word(notice ? inputState(notice->code, notice->data) : 0);
        post(!notice || notice->final);
        return true;
    }
    case kScriptControlValueEdit: {
        // Undoes the division in refreshValues: 1.5 with a ratio of 1000 goes back as 1500. A
        // ratio below 1, the note display, counts as 1, so the note number goes out unchanged.
        const int32_t ratio = std::max(1, intProperty(kind, index, 23));
        const int32_t v = roundHalfAway(static_cast<ValueEditEx&>(control).value() * ratio);
        e->setScriptControlValue(address_, slot_, kind, index, v, 0, false);
        post();
        return true;
    }
    case kScriptControlButton: {
        auto& button = static_cast<QV::QGL::SwitchControl&>(control);
        e->setScriptControlValue(address_, slot_, kind, index, button.value() > 0 ? 1 : 0, 0, false);
        word(0);
        post();
        // The value has just flipped, and without a script font the font depends on it, so it is
        // chosen again without waiting for the next refresh.
        applyButtonFont(button, kind, index);
        return true;
    }
    case kScriptControlMenu: {
        auto& menu = static_cast<ButtonMenuControlWrapper&>(control);
        // The id is the script's number of the entry, which differs from its place in the list
        // when entries are hidden. A negative id means that nothing was picked, and nothing is
        // stored.
        const int64_t id = menu.model().selectedId();
        if (id < 0)
            return true;
        e->setScriptControlValue(address_, slot_, kind, index, int32_t(id), 0, false);
        word(0);
        post();
        // The menu's button is put back to its up state after the pick; the choice itself is kept
        // in the model.
        menu.setValue(0);
        return true;
    }
    case kScriptControlXY: {
        auto& pad = static_cast<XY_Pad&>(control);
        const int32_t selected = pad.selectedValueIndex();
        if (selected >= 0 && pad.valueCount() > 0) {
            // Two values belong to one cursor, so value 5 is the second coordinate of cursor 2,
            // and values 4 and 5 are sent. Both go each time, as a drag usually moves both though
            // only one is reported as selected.
            const int32_t cursor = selected / 2;
            for (int32_t axis = 0; axis < 2; ++axis)
                e->setScriptXYCoordinate(address_, slot_, kind, cursor,
                                         std::clamp(pad.value(2 * cursor + axis), 0.0, 1.0), axis, false);
        }
        e->setScriptControlActiveElement(address_, slot_, kind, index, selected);
        int32_t moved = 0;
        const int32_t phase = pad.pollDrag(moved);
        // While the drag goes on, only the callback runs. Its end, or a change without a drag,
        // closes the edit, so one drag leaves one undo step.
        post(phase == XY_Pad::kDragEnded || phase == XY_Pad::kNoDrag);
        return true;
    }
    case kScriptControlTable: {
        auto& table = static_cast<StepEditor&>(control);
        const auto* notice = reinterpret_cast<const StepEditNotice*>(data);
        const int32_t columns = tableColumns(index);
        const double range = double(tableRanges_[size_t(index % kMaxPerKind)]);
        // All columns are sent, since one stroke can cross several of them. Each step is
        // multiplied by the range it was divided by in refreshValues, so 0.25 with a range of 100
        // goes back as 25.
        for (int32_t j = 0; j < columns; ++j)
            e->setScriptControlValue(address_, slot_, kind, index, int32_t(double(table.steps[size_t(j)]) * range), j,
                                     false);
        e->setScriptControlActiveElement(address_, slot_, kind, index, table.currentStep());
        post(!notice || notice->kind == StepEditor::kChangeEnded);
        return true;
    }
    case kScriptControlWaveform: {
        auto& wave = static_cast<SmoothWFDisplay&>(control);
        const auto* notice = reinterpret_cast<const SliceValueNotice*>(data);
        // The values go back in millionths, the unit refreshValues reads them in: 0.25 is stored
        // as 250000. The edited segment's number follows in the element right after the last
        // value, so kMaxSegments is a place of its own.
        for (int32_t j = 0; j < SmoothWFDisplay::kMaxSegments; ++j)
            e->setScriptControlValue(address_, slot_, kind, index,
                                     int32_t(double(wave.values[size_t(j)]) * 1000000.0), j, false);
        // The segment the user edited goes with the values.
        e->setScriptControlValue(address_, slot_, kind, index, notice ? notice->segment : wave.selectedSegment(),
                                 SmoothWFDisplay::kMaxSegments, false);
        word(notice ? inputState(notice->code, notice->event) : 0);
        post();
        return true;
    }
    case kScriptControlSlider: {
        const auto* notice = reinterpret_cast<const ScriptNotice*>(data);
        const int32_t v = roundHalfAway(static_cast<ScriptSlider&>(control).scaledValue());
        e->setScriptControlValue(address_, slot_, kind, index, v, 0, false);
        word(notice ? notice->modifiers : 0);
        post(!notice || notice->final);
        return true;
    }
    case kScriptControlSwitch: {
        auto& toggle = static_cast<ScriptSwitch&>(control);
        const auto* notice = reinterpret_cast<const ScriptNotice*>(data);
        // A click arrives as two notices. The press stores the value and runs the callback; the
        // release stores nothing and only brings the switch back in line with the engine, so the
        // callback doesn't run twice.
        const bool released = notice && notice->final;
        if (!released) {
            const int32_t v = toggle.value() > 0 ? 1 : 0;
            e->setScriptControlValue(address_, slot_, kind, index, v, 0, false);
            word(notice ? notice->modifiers : 0);
            post();
            toggle.setLastReportedValue(v);
        }
        // The multi's switch, and every switch once released, shows the
        // engine's value: the callback may have changed it.
        if (address_ < 0 || released)
            toggle.setValue(float(intProperty(kind, index, 1) != 0 ? 1 : 0));
        const int32_t font = intProperty(kind, index, 36);
        toggle.setFont(font >= 1 ? scriptFontId(font) : (toggle.value() > 0 ? 56 : 69));
        return true;
    }
    default: return false;
    }
}

void ScriptUIModuleBase::updateLevelMeters()
{
    BEngine* e = engine();
    // Meters exist for instruments only, so the multi's panels leave here on each tick.
    if (!e || address_ < 0 || !program())
        return;
    // Each bus is read once per tick, whatever the number of meters on it.
    std::map<int32_t, std::array<float, 16>> read;
    for (int32_t index = 0; index < int32_t(controls_[kScriptControlLevelMeter].size()); ++index) {
        auto* meter = dynamic_cast<LevelMeter2*>(scriptControl(kScriptControlLevelMeter, index));
        // A hidden meter is passed over before its source is looked at, so a bus that only hidden
        // meters use is not read.
        if (!meter || intProperty(kScriptControlLevelMeter, index, 7) != 0)
            continue;
        const int32_t group = intProperty(kScriptControlLevelMeter, index, 53);
        const int32_t slot = intProperty(kScriptControlLevelMeter, index, 54);
        const int32_t bus = intProperty(kScriptControlLevelMeter, index, 55);
        const int32_t channel = intProperty(kScriptControlLevelMeter, index, 56);
        float level = 0.0f;
        // Only the instrument's outputs (bus -1) and its buses have meters.
        if (group == -1 && slot == -1 && bus >= -1 && bus < 16 && channel >= 0 && channel < 16) {
            auto found = read.find(bus);
            if (found == read.end()) {
                // The buffer starts at zero, so channels the engine doesn't fill read as silence.
                float values[16] = {};
                e->busMeters(address_, bus, values);
                std::array<float, 16> copy{};
                std::copy(std::begin(values), std::end(values), copy.begin());
                found = read.emplace(bus, copy).first;
            }
            level = found->second[size_t(channel)];
        }
        meter->setTarget(level);
        if (level >= 1.0f)
            meter->signalClip();
    }
}

namespace {

bool contains(const QV::GP::Rect& r, int32_t x, int32_t y) noexcept
{
    // The right and bottom edges don't belong to the rectangle, so a point on the border of two
    // touching controls hits only one.
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// The file name a script's MIDI buffer gives its drag file: one plain name,
// "Untitled" for anything that would name a folder or leave the folder.
std::string midiFileName(const char* name)
{
    // "Groove" gives "Groove.mid", while an empty name, "a/b", "C:x" and ".." all give
    // "Untitled.mid". The name comes from a script, so it must not decide the folder the file is
    // written to.
    const std::string text = name ? name : "";
    if (text.empty() || text.find_first_of("/\\:") != std::string::npos || !isSafeResourceName(text) ||
        text == ".")
        return "Untitled.mid";
    return text + ".mid";
}

} // namespace

std::string ScriptUIModuleBase::writeMidiDragFile() const
{
    BEngine* e = engine();
    // Only an instrument with a program has a MIDI buffer to drag; for the multi this is null and
    // the result is empty, which dragMidiOut takes as nothing to do.
    const BScriptMidiObject* midi = e && address_ >= 0 && program() ? e->scriptMidiBuffer(address_) : nullptr;
    if (!midi)
        return {};
    // A folder of its own under the temporary folder, made for this drag:
    // the file never lands on one that exists.
    const BPath folder = newTempFolderPath();
    if (folder.isEmpty() || !createTempFolderExclusively(folder))
        return {};
    // The folder is listed for deletion before the file is written, so it is cleared away later
    // even when saving fails.
    appendDeferredDeletionEntry(folder, BDeferredDeletionList::kFolderTree);
    std::string base;
    folder.toStdString(base, BPath::kNativeStyle);
    const std::string path = (std::filesystem::path(base) / midiFileName(midi->name.text())).string();
    return e->saveScriptMidiFile(address_, path) ? path : std::string();
}

bool ScriptUIModuleBase::dragMidiOut()
{
    // Puts the path on the drag as a file list, the form in which other programs accept dropped
    // files. Only copying is offered, so the target isn't invited to take the file out of its
    // temporary folder.
    const std::string path = writeMidiDragFile();
    if (path.empty())
        return false;
    QV::UIA::FileListClipBoardFormat format;
    format.files().push_back(QV::GP::FileName(path));
    return QV::UIA::startDrag(format, platform::window::DROPEFFECT_COPY);
}

void ScriptUIModuleBase::reportHover(int32_t x, int32_t y)
{
    BEngine* e = engine();
    if (!e || slot_ < 0 || (address_ >= 0 && !program()))
        return;
    // Where controls overlap, the first kind in this order wins, so a label lying under a menu
    // doesn't hide the menu's help. When the pointer is over none of them, nothing is sent.
    static constexpr int32_t kHoverOrder[] = {
        kScriptControlTable,  kScriptControlMenu,   kScriptControlValueEdit, kScriptControlButton,
        kScriptControlSwitch, kScriptControlSlider, kScriptControlKnob,      kScriptControlLabel,
        kScriptControlWaveform, kScriptControlTextEdit, kScriptControlLevelMeter, kScriptControlXY};
    for (int32_t kind : kHoverOrder)
        for (int32_t index = 0; index < int32_t(controls_[size_t(kind)].size()); ++index) {
            const QV::QGL::Control* c = scriptControl(kind, index);
            // The script's hidden flag is read from the engine, so a control hidden since the last
            // pass no longer answers, even if it is still on the screen.
            if (c && contains(c->rect(), x, y) && intProperty(kind, index, 7) == 0) {
                // A wave form's help is filed with the labels'.
                const int32_t helpKind = kind == kScriptControlWaveform ? int32_t(kScriptControlLabel) : kind;
                e->setHoveredScriptControl(address_, slot_, helpKind, index);
                showHelpOf(*e, helpKind, index);
                return;
            }
        }
}

void ScriptUIModuleBase::showHelpOf(const BEngine& engine, int32_t helpKind, int32_t index)
{
    // The engine keeps the last record found: it counts only when it is
    // this control's.
    const int32_t record = engine.hoveredScriptHelp;
    if (record < 0 || size_t(record) >= engine.scriptControlHelp.size())
        return;
    const BEngine::ScriptControlHelp& help = engine.scriptControlHelp[size_t(record)];
    const std::string text = help.text.text() ? help.text.text() : "";
    if (help.address != address_ || help.scriptSlot != slot_ || help.kindCode != helpKind || help.controlId != index ||
        text.empty())
        return;
    ZantrelFormManager* manager = formManager();
    if (!manager || !manager->hintsOn())
        return;
    // Only when it changes: each move would otherwise wrap the text again.
    const InfoBarPanel* bar = manager->infoBar();
    if (bar && bar->helpText() != text)
        manager->showHelpText(text);
}

bool ScriptUIModuleBase::handleEvent(int32_t code, intptr_t data)
{
    // The base class goes first and its answer is kept; the code below can turn it to true but not
    // back to false.
    bool handled = Module::handleEvent(code, data);
    if (code == QV::QGL::kTimerTickEvent && isOpen())
        updateLevelMeters();
    // Labels that drag the script's MIDI data out: a press arms them, the
    // next move inside one starts the drag (instrument panels only).
    const bool instrument = address_ >= 0 && address_ <= BBank::kMaxAddress && program();
    if (code == QV::UIA::kMouseButtonEvent && data && instrument) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        // Only arms the labels: the drag waits for a move, so a plain click on a label starts
        // nothing. The label must be showing on the form and not hidden by the script.
        if (mouse.button == 1 && mouse.action == QV::UIA::kMousePress)
            for (int32_t index = 0; index < int32_t(controls_[kScriptControlLabel].size()); ++index) {
                auto* label = dynamic_cast<ScriptLabelControl*>(scriptControl(kScriptControlLabel, index));
                if (label && label->reactsToClicks && label->isVisible() && contains(label->rect(), mouse.x, mouse.y) &&
                    intProperty(kScriptControlLabel, index, 7) == 0) {
                    label->wasClicked = true;
                    handled = true;
                }
            }
    }
    if (code == QV::UIA::kMouseMoveEvent && data) {
        const auto& move = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
        // Hover help works for the multi's panels too, so it comes before the test for an
        // instrument.
        reportHover(move.x, move.y);
        if (instrument)
            for (int32_t index = 0; index < int32_t(controls_[kScriptControlLabel].size()); ++index) {
                auto* label = dynamic_cast<ScriptLabelControl*>(scriptControl(kScriptControlLabel, index));
                if (label && label->wasClicked && contains(label->rect(), move.x, move.y)) {
                    // Disarmed before the drag starts, so a move that arrives while the drag is
                    // running can't start a second one.
                    label->wasClicked = false;
                    dragMidiOut();
                    handled = true;
                }
            }
    }
    return handled;
}

// --- Pictures -------------------------------------------------------------------------------------

void ScriptUIModuleBase::checkInstrumentFile()
{
    // The cached pictures hold as long as the path and the write time of the instrument's file
    // both stay the same. Saving or swapping the file empties the cache, and names that were not
    // found then get another try.
    const BProgram* p = program();
    std::string path;
    if (p && !p->path.isEmpty())
        p->path.toStdString(path, BPath::kNativeStyle);
    // With an error code a missing file gives an error to test and not an exception.
    std::error_code error;
    const auto time = path.empty() ? std::filesystem::file_time_type{}
                                   : std::filesystem::last_write_time(std::filesystem::path(path), error);
    if (!path.empty() && !error && instrumentFileKnown_ && path == instrumentFile_ && time == instrumentFileTime_)
        return;
    instrumentFile_ = path;
    instrumentFileTime_ = time;
    // Without a path or a readable time the file counts as unknown, so the test above can't pass
    // and the cache is emptied on each pass. An instrument that was not saved yet therefore looks
    // up its names each time.
    instrumentFileKnown_ = !path.empty() && !error;
    pictureCache_.clear();
}

int32_t ScriptUIModuleBase::pictureId(const std::string& name)
{
    if (name.empty())
        return -1;
    // A stored -1 is returned as well, which saves a search on the disk for a missing picture on
    // each pass.
    if (const auto found = pictureCache_.find(name); found != pictureCache_.end())
        return found->second;
    int32_t id = -1;
    PictureCache* cache = ::pictureCache();
    QV::QGL::PictureManager* manager = pictureManager();
    // Names come from scripts: they never reach outside the resources.
    if (cache && manager && isSafeResourceName(name)) {
        const BProgram* p = program();
        // Without an instrument file there are no resources to search, so the name goes to the
        // shared named pictures, with -1 asked for when there is none.
        if (!p || p->path.isEmpty()) {
            id = cache->loadNamedPicture(*manager, name.c_str(), -1);
        } else {
            BPath file;
            if (findInstrumentResourceFile(file, p->path, name, 1)) {
                id = cache->acquire(file, *manager, false);
                BPath properties;
                // The properties are a second resource under the same name and are read only for a
                // picture that has none yet. If they are missing or can't be read, the picture is
                // still used as it is.
                if (id >= 0 && !cache->hasProperties(id) && findInstrumentResourceFile(properties, p->path, name, 2)) {
                    QV::UIA::PictureProperties read;
                    if (PictureCache::readProperties(properties, read))
                        cache->applyProperties(*manager, id, read);
                }
            }
        }
    }
    // Failures are stored too, and so are rejected names. The entry lasts until the controls are
    // destroyed or checkInstrumentFile finds a changed file.
    pictureCache_[name] = id;
    return id;
}
