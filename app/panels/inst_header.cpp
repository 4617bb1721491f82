// The header panels' construction, builds, refreshes and view-mode
// layouts, and the sub-form controls that host them.
#include "app/panels/inst_header.h"

#include "app/panels/inst_snapshot.h"
#include "app/panels/inst_table.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/combo_fader.h"
#include "ui/controls/combo_knob.h"
#include "ui/controls/level_meter.h"
#include "ui/controls/value_edit.h"

#include "app/form_manager.h"
#include "app/picture_cache.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/parameters/get_engine_parameter.h"
#include "engine/parameters/par_descriptor.h"

#include "ui/toolkit/factories.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace {

// Instrument addresses run slot by slot: a slot's programs occupy slot * kPrograms up to (slot +
// 1) * kPrograms - 1. The bank headers' notice ranges and setSlot both depend on this.
constexpr int32_t kPrograms = BProgramContainer::kPrograms;
// In the order of the load states 1, 2 and 3 that showLoadState gives them.
constexpr int32_t kPurgeLamps[3] = {InstHeaderBase::kFirstPurgeLamp, InstHeaderBase::kSecondPurgeLamp,
                                    InstHeaderBase::kThirdPurgeLamp};
// The edit button's pictures and names in the full and the reduced views.
constexpr int32_t kEditPicture = 103;
constexpr int32_t kOptionsPicture = 885;
constexpr const char* kEditName = "RACK_INSTRUMENT_TOGGLEEDITMODE_BUTTON";
constexpr const char* kOptionsName = "RACK_INSTRUMENT_SHOWINSTRUMENTOPTIONS_BUTTON";
// A bank's button switches the bank's edit flag in either view, so its hint
// stays the bank form's own.
constexpr const char* kBankEditName = "RACK_BANK_TOGGLEEDITMODE_BUTTON";
// The selection frame lies 8 pixels outside the form left and right.
constexpr int32_t kFrameOutset = 8;
constexpr int32_t kFrameThickness = 2;
// A bank header's menu buttons: style 1 without picture; an instrument's
// style 3 with this picture.
constexpr int32_t kMenuButtonPicture = 172;
// The room the picture's drop-down arrow takes at the button's right end,
// with a gap before it.
constexpr int32_t kMenuArrowRoom = 16;
// The largest own icon picture shown.
constexpr int32_t kIconSize = 35;
// The tune knob's backgrounds without and with a header picture.
constexpr int32_t kKnobBackground = 431;
constexpr int32_t kPictureKnobBackground = 884;
// The knob form's caption label.
constexpr int32_t kKnobCaption = 8;
// The maximum voices' range and drag step.
constexpr double kMaxVoices = 50000.0;
constexpr double kVoicesDragStep = 0.05;

// The menu entries of the purge button.
struct PurgeEntry {
    // Null for a separator, whose id is -1.
    const char* text;
    int32_t id; // -1: a separator
};
constexpr PurgeEntry kPurgeEntries[] = {
    {"reset markers", 0}, {"update sample pool", 1}, {nullptr, -1}, {"purge all samples", 2}, {"reload all samples", 3}};

// Pads with zeros to at least three digits: 5 gives "005", 128 gives "128". A longer number keeps
// its digits, and 16 characters hold any int32_t with its sign and terminator.
std::string threeDigits(int32_t number)
{
    char text[16];
    std::snprintf(text, sizeof text, "%03d", number);
    return text;
}

// Ticks the model's entry of that id (sub-menus searched); false when no
// entry has it.
bool tickMenuChoice(QV::QGL::PopupMenu& model, int64_t id)
{
    if (!model.selectItemById(id))
        return false;
    // The chosen entry may lie in a sub-menu, and the selected index counts within the menu that
    // holds it, so the tick is set on that menu and not on the top model.
    if (QV::QGL::PopupMenu* holder = model.findSelectedMenu())
        holder->setItemState(holder->selectedIndex(), QV::QGL::PopupMenuItem::kChecked);
    return true;
}

// Ticks the entry and shows it on the button.
bool showMenuChoice(ButtonMenuControlWrapper& button, int64_t id)
{
    // Without a matching entry the button keeps the caption it had, and the caller learns of it by
    // the false.
    if (!tickMenuChoice(button.model(), id))
        return false;
    button.applyMenuSelection();
    return true;
}

} // namespace

// Channels come in ports of 16. 0 is "All", 1 to 16 are shown as plain numbers, and 17 to 64 get a
// port letter with the channel counted from 1 within the port. So 17 has port 1 and gives "B1", 32
// gives "B16", 33 gives "C1" and 64 gives "D16". Values outside these ranges are shown as plain
// numbers too.
std::string midiChannelText(int32_t channel)
{
    if (channel == 0)
        return "All";
    if (channel >= 17 && channel <= 64) {
        static constexpr char kPorts[] = {'B', 'C', 'D'};
        // Subtracting 1 first keeps a port's sixteenth channel in its own port: 32 gives 31 / 16 =
        // 1, where 32 / 16 would already give 2.
        const int32_t port = (channel - 1) / 16;
        return std::string(1, kPorts[port - 1]) + std::to_string(channel - port * 16);
    }
    return std::to_string(channel);
}

// Maps a program's category index to a picture id. The pictures lie in two runs with one single id
// between them: 1 to 27 give 672 to 698, 28 gives 762, and 29 to 57 give 992 to 1020. Zero,
// negative and larger indices fall back to 670.
int32_t iconCategoryPicture(int32_t category) noexcept
{
    if (category <= 0 || category > 57)
        return 670;
    if (category <= 27)
        return 671 + category;
    if (category == 28)
        return 762;
    return 963 + category;
}

// --- InstHeaderBase: the place and its controls -------------------------------------------

bool InstHeaderBase::hostVisible() const
{
    // A header whose container is no control, or that has none, counts as visible; otherwise the
    // container's own visibility decides.
    const auto* host = dynamic_cast<const QV::QGL::Control*>(container());
    return !host || host->isVisible();
}

// The common gate of the methods that read the rack: a negative address means the header stands
// for no slot, and the answer is then null even while an engine exists.
BEngine* InstHeaderBase::boundEngine() const noexcept { return address_ >= 0 ? engine() : nullptr; }

// Null without an address or an engine, and possibly for a slot the rack does not have, so callers
// test the result before using it.
BProgramContainer* InstHeaderBase::slotContainer() const noexcept
{
    BEngine* e = boundEngine();
    return e ? e->rack().slot(slot()) : nullptr;
}

// The program at the address itself. In a bank header bound by setSlot that is the slot's first
// program, not the bank's current one; showBankProgram looks that up separately.
BProgram* InstHeaderBase::instrument() const noexcept
{
    BEngine* e = boundEngine();
    return e ? e->rack().program(address_) : nullptr;
}

// A container alone is not enough: one of kind kEmpty is present but holds nothing.
bool InstHeaderBase::slotOccupied() const noexcept
{
    const BProgramContainer* container = slotContainer();
    return container && container->kind() != BProgramContainer::kEmpty;
}

bool InstHeaderBase::isMultiView() const noexcept
{
    const ZantrelFormManager* manager = formManager();
    return manager && manager->isMultiView();
}

bool InstHeaderBase::showsSeveralInstruments() const noexcept
{
    const ZantrelFormManager* manager = formManager();
    return manager && manager->showsSeveralInstruments();
}

// Like the four lookups below, answers null both when the form has no control of that id and when
// the control is of another class. The forms differ in which controls they carry, so each caller
// tests the result.
QV::QGL::SwitchControl* InstHeaderBase::switchAt(int32_t id) const noexcept
{
    return dynamic_cast<QV::QGL::SwitchControl*>(Form::findControl(id));
}

QV::QGL::LabelControl* InstHeaderBase::labelAt(int32_t id) const noexcept
{
    return dynamic_cast<QV::QGL::LabelControl*>(Form::findControl(id));
}

QV::QGL::TextEditControl* InstHeaderBase::editAt(int32_t id) const noexcept
{
    return dynamic_cast<QV::QGL::TextEditControl*>(Form::findControl(id));
}

ButtonMenuControlWrapper* InstHeaderBase::menuAt(int32_t id) const noexcept
{
    return dynamic_cast<ButtonMenuControlWrapper*>(Form::findControl(id));
}

ValueEditEx* InstHeaderBase::valueEditAt(int32_t id) const noexcept
{
    return dynamic_cast<ValueEditEx*>(Form::findControl(id));
}

// Takes the control id, not an index, and reads the pointers that buildForm bound. An id outside
// the meter range, a meter the form lacks and a control of another class all give null.
LevelMeter2* InstHeaderBase::meter(int32_t id) const noexcept
{
    const int32_t index = id - kFirstMeter;
    return index >= 0 && index < kMeterCount ? dynamic_cast<LevelMeter2*>(meters_[std::size_t(index)]) : nullptr;
}

// The same id may be a label in one form and an edit field in another, so both are tried. Text
// that has not changed is not set again. A text held back because the user is typing is not
// queued; a later call has to bring it.
void InstHeaderBase::showText(int32_t id, const std::string& text) const
{
    if (auto* label = labelAt(id)) {
        if (label->text() != text)
            label->setTextString(text);
    } else if (auto* edit = editAt(id)) {
        // Not while the user types into it.
        if (edit->text() != text && !edit->hasKeyboard())
            edit->setTextString(text);
    }
}

// Sets visible and enabled together. Showing a control therefore also enables it, so a caller that
// wants it shown but disabled must disable it afterwards.
void InstHeaderBase::showControl(int32_t id, bool shown) const
{
    if (QV::QGL::Control* control = Form::findControl(id)) {
        control->setVisible(shown);
        control->setEnabled(shown);
    }
}

// Moves the control and keeps its width: a control from 70 to 190 moved to 54 then ends at 174. It
// does nothing when the left edge is already there.
void InstHeaderBase::moveControlToX(int32_t id, int32_t x) const
{
    QV::QGL::Control* control = Form::findControl(id);
    if (!control || control->rect().left == x)
        return;
    const QV::GP::Rect r = control->rect();
    control->setRect({x, r.top, x + (r.right - r.left), r.bottom});
}

// The vertical counterpart: the top edge is set and the height kept.
void InstHeaderBase::moveControlToY(int32_t id, int32_t y) const
{
    QV::QGL::Control* control = Form::findControl(id);
    if (!control || control->rect().top == y)
        return;
    const QV::GP::Rect r = control->rect();
    control->setRect({r.left, y, r.right, y + (r.bottom - r.top)});
}

void InstHeaderBase::setLamp(int32_t id, int32_t state) const
{
    if (auto* lamp = switchAt(id))
        lamp->setValue(state);
}

// Shows one of three load states: 1 puts value 2 on the first lamp, 2 puts value 3 on the second,
// and 3 puts value 5 on the third. Any other state leaves them all at 0.
void InstHeaderBase::showLoadState(int32_t state) const
{
    // A bank header's one lamp stands for all three.
    if (isBank_) {
        // The same values as in an instrument header, but all on the one lamp, so here the value
        // alone tells the states apart.
        setLamp(kFirstPurgeLamp, state == 1 ? 2 : state == 2 ? 3 : state == 3 ? 5 : 0);
        return;
    }
    // All three go out first, so that a change from one state to another leaves at most one lit.
    for (int32_t id : kPurgeLamps)
        setLamp(id, 0);
    if (state == 1)
        setLamp(kFirstPurgeLamp, 2);
    else if (state == 2)
        setLamp(kSecondPurgeLamp, 3);
    else if (state == 3)
        setLamp(kThirdPurgeLamp, 5);
}

// Called by the bank headers after the base build, which leaves the next and previous switches to
// them. The name field shows the current program's name and is therefore made read-only.
void InstHeaderBase::bindBankControls()
{
    if (bindControl(name_, kNameEdit))
        if (auto* edit = editAt(kNameEdit))
            edit->setReadOnly(true);
    bindControl(next_, kNextSwitch);
    bindControl(previous_, kPreviousSwitch);
}

// Shows the bank's current program by number and name. The index counts from 0 and the label from
// 1: in slot 2 with current program 4 the label reads "005" and the name comes from address 2 *
// kPrograms + 4. False means no engine or no container; true lets the caller use slotContainer()
// without testing it again.
bool InstHeaderBase::showBankProgram(int32_t numberLabel)
{
    BEngine* e = boundEngine();
    if (!e || !slotContainer())
        return false;
    const int32_t current = e->slotCurrentProgram(slot());
    // Kept in the header as the index from 0, not as the number shown.
    currentProgram_ = current;
    showText(numberLabel, threeDigits(current + 1));
    const BProgram* shown = e->rack().program(slot() * kPrograms + current);
    // "-" marks a place without a program; a program may have no name.
    showText(kNameEdit, !shown ? std::string("-") : shown->name.text() ? std::string(shown->name.text()) : std::string());
    return true;
}

// Makes the meters of one set visible and hides those of the other sets. kMeterSetFirst holds
// control ids, so kFirstMeter is subtracted to reach the index in meters_. Meters the form lacks
// are null and skipped.
void InstHeaderBase::showMeterSet(int32_t set)
{
    for (int32_t s = 0; s < int32_t(kMeterSetFirst.size()); ++s)
        for (int32_t i = 0; i < kMeterSetSize[std::size_t(s)]; ++i)
            if (QV::QGL::Control* m = meters_[std::size_t(kMeterSetFirst[std::size_t(s)] - kFirstMeter + i)])
                m->setVisible(s == set);
}

// --- InstHeaderBase: build ---------------------------------------------------------------

void InstHeaderBase::buildForm()
{
    // The derived builds make the same test before calling this one. Without it their remaining
    // steps would run again on an open form.
    if (isOpen())
        return;
    // The form has to be open before its controls can be found, so this precedes every bind below.
    Module::buildForm();
    bindControl(edit_, kEditSwitch);
    bindControl(delete_, kDeleteSwitch);
    // The switch starts at 1 here; InstHeaderBigBase sets it to 0 after this build.
    if (bindControl(minimise_, kMinimiseSwitch))
        if (auto* s = switchAt(kMinimiseSwitch))
            s->setValue(1);
    bindControl(quickLoad_, kQuickLoadSwitch);
    bindControl(volume_, kVolumeFader);
    bindControl(pan_, kPanFader);
    // Bank headers bind these two in bindBankControls instead.
    if (!isBank_) {
        bindControl(next_, kNextSwitch);
        bindControl(previous_, kPreviousSwitch);
    }
    bindControl(solo_, kSoloSwitch);
    bindControl(mute_, kMuteSwitch);
    // Hidden until refreshCommon finds an instrument being edited with the engine's metering on.
    if (findControl(cpu_, kCpuLabel)) {
        cpu_->setVisible(false);
        cpu_->setEnabled(false);
    }
    bindControl(contextMenu_, kContextMenu);
    // A form need not have all the meters. Those it lacks stay null in meters_, which meter and
    // showMeterSet allow for.
    for (int32_t i = 0; i < kMeterCount; ++i) {
        QV::QGL::Control*& m = meters_[std::size_t(i)];
        bindControl(m, kFirstMeter + i);
        // The header forms' meters stand upright.
        if (auto* level = dynamic_cast<LevelMeter2*>(m); level && level->height() > level->width())
            level->setVertical(true);
        if (m && i >= kMeterSetSize[0])
            m->invalidate();
    }
}

// --- InstHeaderBase: refresh -------------------------------------------------------------

void InstHeaderBase::refresh()
{
    if (!canRefreshNow())
        return;
    refreshCommon();
}

// Reacts to this exact address alone. The bank headers override it, because a change to any
// program of their slot concerns them.
void InstHeaderBase::onChange(const ChangeRecord& record, int32_t)
{
    if (address_ >= 0 && record.id == address_)
        refresh();
}

// The part of a refresh that all the headers share: solo, mute, the CPU label, volume and pan, and
// the choice of meters. It returns without touching the controls when there is no engine or no
// container.
void InstHeaderBase::refreshCommon()
{
    BEngine* e = boundEngine();
    if (!e)
        return;
    const BBank& rack = e->rack();
    const int32_t s = slot();
    const BProgramContainer* container = rack.slot(s);
    if (!container)
        return;
    // Solo and mute belong to the slot and are read from the rack by slot index, not from the
    // program.
    if (auto* solo = switchAt(kSoloSwitch))
        solo->setValue(rack.solo[s] ? 1 : 0);
    if (auto* mute = switchAt(kMuteSwitch))
        mute->setValue(rack.mute[s] ? 1 : 0);
    // The CPU figure is shown while an instrument is edited with the
    // engine's processor metering on.
    showControl(kCpuLabel, rack.currentInstrument() >= 0 && e->cpuProfiling());
    // A bank counts even when there is no program at the header's address. For a slot with
    // neither, both controls keep their last value.
    if (instrument() || container->kind() == BProgramContainer::kBank)
        for (QV::QGL::Control* fader : {volume_, pan_})
            if (auto* knob = dynamic_cast<ParameterKnob*>(fader))
                refreshControlValue(*knob);

    // A strip index outside the output configuration counts as 0 channels instead of being used to
    // index the strips.
    const int32_t strip = container->outputStrip;
    const int32_t channels =
        strip >= 0 && strip < BOutputConfiguration::kStrips ? rack.outputs.strips[strip].numChannels : 0;
    // The meters are chosen anew only when the channel count changes. The first set large enough
    // is taken, so 0 channels select the first set. A count larger than every set leaves the
    // present one showing.
    if (channels != meterChannels_) {
        meterChannels_ = channels;
        for (int32_t set = 0; set < int32_t(kMeterSetSize.size()); ++set)
            if (channels <= kMeterSetSize[std::size_t(set)]) {
                showMeterSet(set);
                break;
            }
        invalidate();
    }
}

// --- InstHeaderBase: view mode -------------------------------------------------------------

void InstHeaderBase::applyViewMode()
{
    // The derived overrides call this first and then correct single controls for their own form,
    // so what they set afterwards wins.
    const bool reduced = isMultiView();
    if (auto* e = switchAt(kEditSwitch)) {
        e->setPicture(reduced ? kOptionsPicture : kEditPicture);
        e->setHintKey(isBank_ ? kBankEditName : reduced ? kOptionsName : kEditName);
    }
    if (reduced) {
        // In the reduced view the frame goes whatever slot is selected. In the full view it comes
        // back only for a visible header whose slot is the selected one.
        setFrameVisible(false);
    } else if (isVisible() && address_ >= 0) {
        if (const BEngine* en = engine(); en && en->guiState.selectedSlot == slot())
            setFrameVisible(true);
    }
    for (int32_t id : {kDeleteSwitch, kQuickLoadSwitch, kNextSwitch, kPreviousSwitch})
        showControl(id, !reduced);
}

void InstHeaderBase::onFrameToggled()
{
    // Carries the frame's state into the engine's selected slot. It reads frameVisible() as it
    // stands after the toggle: visible selects this slot, hidden ends the selection with -1.
    BEngine* e = engine();
    if (!e || address_ < 0)
        return;
    if (frameVisible()) {
        e->guiState.selectedSlot = slot();
        return;
    }
    // The mini view shows the selected slot's row alone: a click that hides
    // its frame there leaves the instrument shown.
    if (const ZantrelFormManager* manager = formManager(); manager && manager->miniView())
        return;
    e->guiState.selectedSlot = -1;
}

// --- InstHeaderBigBase ---------------------------------------------------------------------

void InstHeaderBigBase::buildForm()
{
    if (isOpen())
        return;
    InstHeaderBase::buildForm();
    // Overrides the 1 that the base build has just set, so it has to come after that build.
    if (auto* s = switchAt(kMinimiseSwitch))
        s->setValue(0);
    // A scratch pointer that bindControl and findControl fill in. The controls are not kept as
    // members here; later code looks them up by id.
    QV::QGL::Control* found = nullptr;
    if (bindControl(found, kMidiMenu))
        if (auto* midi = menuAt(kMidiMenu))
            fillMidiChannelMenu(midi->model(), false);
    bindControl(found, kOutputMenu);
    // A caption too long for the room before the arrow (a channel followed
    // by " + Groups") is cut short with an ellipsis rather than drawn under
    // the arrow.
    for (int32_t id : {kMidiMenu, kOutputMenu})
        if (auto* button = menuAt(id)) {
            // The larger of the two insets is taken, so a button whose form already leaves more
            // room than the arrow needs keeps it.
            button->setTextInsetRight(std::max(button->textItem().insets[1], kMenuArrowRoom));
            button->setElisionMode(QV::QGL::DETAIL::TextItem::kElideEnd, "...");
        }
    findControl(found, kVoicesLabel);
    findControl(found, kMemoryLabel);
    if (bindControl(found, kMaxVoicesEdit))
        if (auto* voices = valueEditAt(kMaxVoicesEdit)) {
            // From 1 to 50000 in whole steps.
            voices->setIntRange("", 1.0, kMaxVoices, 1.0f);
            if (QV::QGL::ValueEditControl* field = voices->valueField())
                field->setDragSensitivity(kVoicesDragStep);
        }
    for (int32_t id : {50, 51, 12, kMidiLamp, kFirstPurgeLamp})
        findControl(found, id);
    // A bank header has the first lamp only; showLoadState makes the same distinction.
    if (!isBank_)
        for (int32_t id : {kSecondPurgeLamp, kThirdPurgeLamp})
            findControl(found, id);
    if (bindControl(found, kPurgeMenu))
        if (auto* purge = menuAt(kPurgeMenu)) {
            QV::QGL::PopupMenu& model = purge->model();
            // Cleared first, so the model holds the entries of kPurgeEntries and nothing from the
            // form.
            model.removeAllItems();
            for (const PurgeEntry& entry : kPurgeEntries) {
                if (entry.id < 0)
                    model.addSeparator();
                else
                    model.addItem(entry.text, nullptr, entry.id);
            }
        }
}

// Fills the channel menu again and ticks the slot's channel. It uses tickMenuChoice and not
// showMenuChoice, so it does not apply the selection to the button's caption.
void InstHeaderBigBase::rebuildMidiMenu()
{
    auto* midi = menuAt(kMidiMenu);
    if (!midi)
        return;
    fillMidiChannelMenu(midi->model(), false);
    if (BEngine* e = boundEngine(); e && slotContainer())
        tickMenuChoice(midi->model(), e->slotMidiChannel(slot()));
}

// Repeats the base's steps instead of calling its refresh, so that canRefreshNow is asked once for
// both parts.
void InstHeaderBigBase::refresh()
{
    if (!canRefreshNow())
        return;
    refreshCommon();
    refreshInformation();
}

// Brings the output menu, the channel menu and the voice limit up to date. Both menus are filled
// before their choice is ticked, since the tick looks for an entry by id.
void InstHeaderBigBase::refreshInformation()
{
    BEngine* e = boundEngine();
    BProgramContainer* container = slotContainer();
    if (!e || !container)
        return;
    const int32_t s = slot();
    const int32_t strip = container->outputStrip;
    const int32_t channel = e->slotMidiChannel(s);
    auto* output = menuAt(kOutputMenu);
    if (output) {
        fillOutputMenu(output->model(), 2);
        showMenuChoice(*output, strip);
    }
    auto* midi = menuAt(kMidiMenu);
    if (midi) {
        fillMidiChannelMenu(midi->model(), false);
        showMenuChoice(*midi, channel);
    }
    BProgram* program = instrument();
    // A bank header may also find a program at its address, namely the slot's first. Its groups
    // say nothing about the bank as a whole, so banks are excluded.
    if (program && container->kind() != BProgramContainer::kBank) {
        bool otherOutput = false;
        bool otherChannel = false;
        for (int32_t g = 0; g < program->groupCount(); ++g) {
            // Reads each group's own output and, below, its own channel. One group that differs
            // from the slot is enough: with the slot on strip 0 and groups answering -1, 0 and 3,
            // the 3 sets the flag. An answer of -1 does not count as different, nor does an output
            // of 128 or more.
            const int32_t groupOutput =
                GetEngineParameter(*e, address_, 367, BParValueRequest::kNormalised, -1, g, 0).asInt();
            if (groupOutput != -1 && groupOutput < 128 && groupOutput != strip)
                otherOutput = true;
            const int32_t groupChannel =
                GetEngineParameter(*e, address_, 368, BParValueRequest::kNormalised, -1, g, 0).asInt();
            if (groupChannel != -1 && groupChannel != channel)
                otherChannel = true;
        }
        if (output && otherOutput)
            output->setTextString(output->text() + "+ Groups");
        if (midi && otherChannel)
            midi->setTextString(midi->text() + " + Groups");
    }
    // The field shows the limit it edits: the bank's in a bank header, the
    // program's in the header of a bank's program opened for editing.
    if (auto* voices = valueEditAt(kMaxVoicesEdit)) {
        // 0 when the header is no bank and its address holds no program.
        const int32_t limit = isBank_   ? container->voiceLimit.maxNumVoices
                              : program ? program->voiceLimits[0].maxNumVoices
                                        : 0;
        voices->setValue(double(limit));
    }
}

// --- InstHeaderBig -----------------------------------------------------------------------------

QV::QGL::Form* InstHeaderBig::create() { return new (std::nothrow) InstHeaderBig; }

// Builds on InstHeaderBigBase and adds the controls of the large instrument header. The
// view-dependent ones get a starting state here, which applyViewMode and setEditView change later.
void InstHeaderBig::buildForm()
{
    if (isOpen())
        return;
    InstHeaderBigBase::buildForm();
    // Hidden at first; applyViewMode shows it outside the multi and edit views.
    showControl(kDeleteSwitch, false);
    QV::QGL::Control* found = nullptr;
    for (int32_t id : {21, 30, 31})
        findControl(found, id);
    for (int32_t id : {kBigDeleteSwitch, kAuxSendsSwitch, kIconSwitch, kPerformanceSwitch, kNameEdit})
        bindControl(found, id);
    name_ = Form::findControl(kNameEdit);
    bindControl(found, kTuneKnob);
    showTuneUnit();
    // The label's full rectangle has to be taken now, because showIcon shrinks the label for an
    // instrument's own icon and restores it from this copy.
    if (findControl(found, kIconLabel))
        iconRect_ = found->rect();
    findControl(found, kBackground);
    bindControl(found, kSnapshotViewSwitch);
    bindControl(found, kInfoViewSwitch);
    findControl(found, kSnapshotSubForm);
    setMinimised(false);
    setBackgroundColour(kDefaultColour);
    // Guards against a second subscription, which would otherwise be made each time the form is
    // built again.
    if (!isSubscribed())
        subscribeUpdates(kNoticeChannel);
    showFrame(true);
    layoutFrame(-kFrameOutset, 0, kFrameOutset, 0, kFrameThickness);
}

void InstHeaderBig::refresh()
{
    if (!canRefreshNow() || !boundEngine())
        return;
    // Done before the test for a program, so the snapshot strip gets the new address even when the
    // slot holds none.
    if (auto* strip = dynamic_cast<QV::QGL::SubFormControl*>(Form::findControl(kSnapshotSubForm)))
        if (auto* snapshots = dynamic_cast<InstSnapshotForm*>(strip->embeddedForm())) {
            snapshots->setInstrumentAddress(address_);
            snapshots->refresh();
        }
    // Without a program the rest of the header stays as it was last shown.
    BProgram* program = instrument();
    if (!program)
        return;
    BEngine& e = *boundEngine();
    const BProgramContainer* container = slotContainer();
    const bool bank = container && container->kind() == BProgramContainer::kBank;
    // Comes before the menu loop at the end, which reads minimised_ to decide whether the menus
    // are enabled.
    setMinimised(program->editor.flagByte != 0);
    refreshCommon();
    refreshInformation();
    showText(kNameEdit, std::string(program->name.text() ? program->name.text() : ""));
    if (auto* tune = dynamic_cast<ComboKnob*>(Form::findControl(kTuneKnob)))
        refreshControl(*tune);
    // Lit while this very program is the one being edited, not merely some program of the same
    // slot.
    if (auto* editButton = switchAt(kEditSwitch))
        editButton->setValue(e.rack().currentInstrument() == address_ ? 1 : 0);
    // The frame marks the rack's selected slot: it goes when the selection
    // has moved on or ended (the navigator ends editing with none).
    if (e.guiState.selectedSlot == slot() && container && !container->smallRackUnit)
        setFrameVisible(true);
    else if (e.guiState.selectedSlot != slot())
        setFrameVisible(false);
    showIcon(*program);
    if (auto* aux = switchAt(kAuxSendsSwitch))
        aux->setValue(container && container->auxSendsVisible ? 1 : 0);
    // The switch appears only for a program with a performance view script (index 0 or more) and
    // outside the multi and edit views. applyViewMode applies the same condition, so the two must
    // change together.
    const bool performance = !isMultiView() && !editView_ && program->editor.perfViewScriptIdx >= 0;
    showControl(kPerformanceSwitch, performance);
    // Off whenever the switch is hidden, even if the program's flag is set.
    if (auto* view = switchAt(kPerformanceSwitch))
        view->setValue(performance && program->editor.viewFlag ? 1 : 0);
    // In a bank's slot both menus lose their picture and are disabled; for an instrument they are
    // enabled unless the header is minimised.
    for (int32_t id : {kMidiMenu, kOutputMenu}) {
        auto* button = menuAt(id);
        if (!button)
            continue;
        button->setEnabled(!bank && !minimised_);
        if (bank) {
            button->setBackgroundMode(QV::QGL::SwitchControl::kBackgroundColour);
            button->setPicture(0);
        } else {
            button->setBackgroundMode(QV::QGL::SwitchControl::kBackgroundPictureFitted);
            button->setPicture(kMenuButtonPicture);
        }
    }
}

// Shows the instrument's own picture if it names one that loads, else the picture of its category.
void InstHeaderBig::showIcon(const BProgram& program)
{
    auto* icon = labelAt(kIconLabel);
    if (!icon)
        return;
    // Stays -1 when no picture is named, when the cache or picture manager is absent, or when
    // loading answers a negative id. All of these lead to the category picture.
    int32_t own = -1;
    if (program.iconPictureName.text() && *program.iconPictureName.text())
        if (PictureCache* cache = pictureCache())
            if (QV::QGL::PictureManager* pictures = pictureManager())
                own = cache->loadNamedPicture(*pictures, program.iconPictureName.text(), int32_t(program.libraryID));
    if (own >= 0) {
        icon->setPicture(own);
        // At most 35 by 35, placed at the label's top left corner: a label 50 wide and 30 high
        // gives a picture area of 35 by 30.
        icon->setRect({iconRect_.left, iconRect_.top, iconRect_.left + std::min(kIconSize, iconRect_.right - iconRect_.left),
                       iconRect_.top + std::min(kIconSize, iconRect_.bottom - iconRect_.top)});
    } else {
        icon->setPicture(iconCategoryPicture(program.catIconIdx));
        icon->setRect(iconRect_);
    }
    // Shown in the edit view, or for an instrument with its own icon.
    const bool shown = editView_ || own >= 0;
    showControl(kIconLabel, shown);
    // The background goes with the category picture only; an icon of the instrument's own is shown
    // without it.
    showControl(kBackground, shown && own < 0);
}

// Corrects the base's result for this form. The base shows the delete switch in every full view,
// while here it gives way to the big delete switch in the edit view, so the base has to run first.
void InstHeaderBig::applyViewMode()
{
    InstHeaderBase::applyViewMode();
    const bool multi = isMultiView();
    showControl(kBigDeleteSwitch, !multi && editView_);
    for (int32_t id : {kDeleteSwitch, kMinimiseSwitch, kAuxSendsSwitch})
        showControl(id, !multi && !editView_);
    if (multi || editView_) {
        showFrame(false);
    } else {
        showFrame(true);
        layoutFrame(-kFrameOutset, 0, kFrameOutset, 0, kFrameThickness);
    }
    const BProgram* program = instrument();
    showControl(kPerformanceSwitch, !multi && !editView_ && program && program->editor.perfViewScriptIdx >= 0);
    // The multi view's rows are lower, so the switches move up and the name moves left. Both
    // positions are absolute, which lets the method run repeatedly without drift.
    moveControlToY(kMinimiseSwitch, multi ? 3 : 17);
    moveControlToY(kPerformanceSwitch, multi ? 17 : 45);
    moveControlToX(kNameEdit, multi ? 54 : 70);
}

bool InstHeaderBig::isTransparent() const { return backgroundMode() == kBackgroundNone; }

// Does nothing when the state is unchanged. Switching off does not bring the performance switch
// back by itself; the next refresh or applyViewMode does, after testing the program's script
// index.
void InstHeaderBig::setEditView(bool on)
{
    if (on == editView_)
        return;
    editView_ = on;
    const bool multi = isMultiView();
    showControl(kBigDeleteSwitch, on && !multi);
    for (int32_t id : {kDeleteSwitch, kAuxSendsSwitch})
        showControl(id, !multi && !on);
    showControl(kMinimiseSwitch, !on);
    if (on) {
        showFrame(false);
        showControl(kPerformanceSwitch, false);
    } else if (!multi) {
        showFrame(true);
        layoutFrame(-kFrameOutset, 0, kFrameOutset, 0, kFrameThickness);
    }
    // With a header picture the form paints no background of its own, so the picture shows
    // through; isTransparent answers from the same mode.
    setBackgroundMode(hasPicture_ ? kBackgroundNone : kBackgroundColour);
}

// Exchanges the tune knob's form for the one that suits a header picture, or back again, and
// carries the knob's state across.
void InstHeaderBig::setHasPicture(bool on)
{
    if (on == hasPicture_)
        return;
    hasPicture_ = on;
    setBackgroundMode(on ? kBackgroundNone : kBackgroundColour);
    auto* tune = dynamic_cast<ComboKnob*>(Form::findControl(kTuneKnob));
    if (!tune)
        return;
    // Read before setFormId, since the value, the text and the caption are shown by the form it
    // replaces. They are put back right after the exchange.
    const float value = tune->rawValue();
    const std::string text = tune->valueText();
    const std::string caption = tune->labelText();
    tune->setFormId(on ? kPictureKnobForm : kKnobForm);
    tune->setValue(value);
    tune->setValueText(text.c_str());
    if (!caption.empty())
        tune->setLabel(caption.c_str());
    // Asked for after the exchange, so this is the new form. With a header picture its caption
    // label is hidden.
    if (QV::QGL::Form* knobForm = tune->embeddedForm()) {
        knobForm->setBackgroundPicture(on ? kPictureKnobBackground : kKnobBackground);
        if (QV::QGL::Control* label = knobForm->findControl(kKnobCaption))
            label->setVisible(!on);
    }
    // The new form opens with an empty unit button as well, so the unit has to be set again before
    // the refresh.
    showTuneUnit();
    refreshControl(*tune);
}

// The knob's form opens with an empty unit button, and the tune's value
// alone does not say that it counts semitones.
void InstHeaderBig::showTuneUnit()
{
    auto* tune = dynamic_cast<ComboKnob*>(Form::findControl(kTuneKnob));
    if (!tune)
        return;
    // A parameter without a description or without a unit gives an empty caption, never a null
    // one.
    const BParDescriptor* described = describedParameter(tune->parameterTag());
    tune->setUnitCaption(described && described->unit ? described->unit : "");
}

// Resets the button's display only. The engine's current instrument is not touched, and the next
// refresh sets the button from it again.
void InstHeaderBig::releaseEditButton()
{
    if (auto* e = switchAt(kEditSwitch))
        e->setValue(0);
}

// --- InstHeaderSmall -----------------------------------------------------------------------------

QV::QGL::Form* InstHeaderSmall::create() { return new (std::nothrow) InstHeaderSmall; }

// The channel text and lamp start hidden, and applyViewMode shows them when several instruments
// are on show.
void InstHeaderSmall::buildForm()
{
    if (isOpen())
        return;
    InstHeaderBase::buildForm();
    bindControl(name_, kNameEdit);
    QV::QGL::Control* found = nullptr;
    findControl(found, kBackground);
    findControl(found, kMidiText);
    findControl(found, kMidiLamp);
    showControl(kMidiText, false);
    showControl(kMidiLamp, false);
    if (!isSubscribed())
        subscribeUpdates(kNoticeChannel);
    showFrame(true);
    layoutFrame(-kFrameOutset, 0, kFrameOutset, 0, kFrameThickness);
    setBackgroundColour(kDefaultColour);
}

void InstHeaderSmall::refresh()
{
    if (!canRefreshNow())
        return;
    refreshCommon();
    // An empty slot keeps the name last shown.
    if (const BProgram* program = instrument())
        showText(kNameEdit, std::string(program->name.text() ? program->name.text() : ""));
}

// With several instruments on show, the edit switch gives way to the channel text and its lamp.
// The base call comes first because this method then sets the edit and minimise switches its own
// way.
void InstHeaderSmall::applyViewMode()
{
    InstHeaderBase::applyViewMode();
    const bool multi = isMultiView();
    const bool several = showsSeveralInstruments();
    moveControlToY(kMinimiseSwitch, multi ? 3 : 17);
    showControl(kMinimiseSwitch, !multi);
    showControl(kEditSwitch, !several);
    showControl(kMidiText, several);
    showControl(kMidiLamp, several);
    if (several)
        if (const BEngine* e = boundEngine())
            showText(kMidiText, midiChannelText(e->slotMidiChannel(slot())));
    moveControlToX(kNameEdit, multi ? 54 : 70);
}

// --- InstContainer --------------------------------------------------------------------------------

QV::QGL::Form* InstContainer::create() { return makeBankHeader<InstContainer>(); }

void InstContainer::buildForm()
{
    if (isOpen())
        return;
    InstHeaderBigBase::buildForm();
    QV::QGL::Control* found = nullptr;
    if (findControl(found, 4))
        found->setVisible(true);
    for (int32_t id : {11, 5, 12})
        findControl(found, id);
    bindControl(found, kProgramTable);
    // The table gets a plain pointer back to this header. refresh hands it over again before it
    // refreshes the cells, which also covers a table form made later.
    if (auto* host = dynamic_cast<InstTableSubFormControl*>(Form::findControl(kProgramTable)))
        if (InstTableSubForm* table = host->table())
            table->setBankHeader(this);
    // The line's place with the table closed. setExpanded computes both layouts from this copy,
    // never from the line's present place, so opening and closing repeatedly does not shift it.
    if (findControl(found, 5))
        bottomLine_ = found->rect();
    findControl(found, kBackground);
    findControl(found, kProgramNumberLabel);
    bindBankControls();
    if (!isSubscribed())
        subscribeUpdates(kNoticeChannel);
    if (EditContext* context = editContext())
        context->addSelectable(*this);
}

// Refreshes the table cells only when a notice has asked for it, then the header itself, and last
// opens or closes the table as the container says.
void InstContainer::refresh()
{
    if (!canRefreshNow())
        return;
    // The program cells follow notices of the bank's programs.
    if (tableRefresh_)
        if (auto* host = dynamic_cast<InstTableSubFormControl*>(Form::findControl(kProgramTable)))
            if (InstTableSubForm* table = host->table()) {
                table->setBankHeader(this);
                table->refreshCells();
            }
    // Cleared only here, past the test at the top. A notice that arrives while the panel cannot
    // refresh therefore leaves the flag set, and the next refresh that runs updates the cells.
    tableRefresh_ = false;
    refreshCommon();
    refreshInformation();
    // A false answer means the slot has no container, and the lines below use slotContainer()
    // without a test of their own.
    if (!showBankProgram(kProgramNumberLabel))
        return;
    if (auto* editButton = switchAt(kEditSwitch))
        editButton->setValue(slotContainer()->tableOpen ? 1 : 0);
    setExpanded(slotContainer()->tableOpen);
}

// Opens or closes the program table and fits the form's height to it. The bottom line sits
// directly under the table when open and at its built place when closed. With a line from 60 to 64
// and a table ending at 260, the open line runs from 260 to 264 and the form is 264 high; closed,
// it is 64 again.
void InstContainer::setExpanded(bool expanded)
{
    if (expanded == expanded_ && isOpen())
        return;
    expanded_ = expanded;
    QV::QGL::Control* table = Form::findControl(kProgramTable);
    QV::QGL::Control* bottom = Form::findControl(5);
    QV::QGL::showControl(table, expanded);
    showControl(7, expanded);
    int32_t height = bottomLine_.bottom;
    if (bottom) {
        QV::GP::Rect line = bottomLine_;
        if (expanded && table) {
            const int32_t top = table->rect().bottom;
            line = {bottomLine_.left, top, bottomLine_.right, top + bottomLine_.height()};
        }
        bottom->setRect(line);
        height = line.bottom;
    }
    // A form without the bottom line gives no height to work from, so its size is left alone. An
    // unchanged height skips the resizing of form and host.
    if (height <= 0 || height == this->height())
        return;
    setSize(width(), height);
    // The rack lays its rows out by their hosts' heights.
    if (auto* host = dynamic_cast<QV::QGL::SubFormControl*>(container())) {
        // Only the bottom edge moves; the host's place and width stay.
        const QV::GP::Rect r = host->rect();
        host->setRect({r.left, r.top, r.right, r.top + height});
    }
}

// Accepts a notice for any program of the slot: in slot 2 that is 2 * kPrograms up to, but not
// including, 3 * kPrograms.
void InstContainer::onChange(const ChangeRecord& record, int32_t)
{
    if (address_ < 0 || record.id < slot() * kPrograms || record.id >= (slot() + 1) * kPrograms)
        return;
    // Set before the call, because refresh reads it, and keeps it if it cannot run now.
    tableRefresh_ = true;
    refresh();
}

// Adds the minimise switch to those the base hides in the multi view.
void InstContainer::applyViewMode()
{
    InstHeaderBase::applyViewMode();
    const bool multi = isMultiView();
    for (int32_t id : {kDeleteSwitch, kQuickLoadSwitch, kMinimiseSwitch, kNextSwitch, kPreviousSwitch})
        showControl(id, !multi);
}

// --- InstContainerSmall ------------------------------------------------------------------------------

QV::QGL::Form* InstContainerSmall::create() { return makeBankHeader<InstContainerSmall>(); }

void InstContainerSmall::buildForm()
{
    if (isOpen())
        return;
    InstHeaderBase::buildForm();
    QV::QGL::Control* found = nullptr;
    findControl(found, kSmallProgramNumber);
    // Needed after the base build, which skips the next and previous switches for a bank.
    bindBankControls();
    findControl(found, kMidiText);
    findControl(found, kMidiLamp);
    showControl(kMidiText, false);
    showControl(kMidiLamp, false);
    if (!isSubscribed())
        subscribeUpdates(kNoticeChannel);
}

// The small bank header has no table, menus or voice field, so the common part and the current
// program are all it refreshes.
void InstContainerSmall::refresh()
{
    if (!canRefreshNow())
        return;
    refreshCommon();
    showBankProgram(kSmallProgramNumber);
}

// The same range test as InstContainer's, but with no table there is no flag to set.
void InstContainerSmall::onChange(const ChangeRecord& record, int32_t)
{
    if (address_ >= 0 && record.id >= slot() * kPrograms && record.id < (slot() + 1) * kPrograms)
        refresh();
}

// As in InstHeaderSmall, the edit switch and the channel display exclude each other: one shows
// with several instruments on view, the other without.
void InstContainerSmall::applyViewMode()
{
    InstHeaderBase::applyViewMode();
    const bool multi = isMultiView();
    const bool several = showsSeveralInstruments();
    for (int32_t id : {kDeleteSwitch, kQuickLoadSwitch, kMinimiseSwitch, kNextSwitch, kPreviousSwitch})
        showControl(id, !multi);
    showControl(kEditSwitch, !several);
    showControl(kMidiText, several);
    showControl(kMidiLamp, several);
    if (several)
        if (const BEngine* e = boundEngine())
            showText(kMidiText, std::to_string(e->slotMidiChannel(slot())));
}

// --- The sub-form controls ------------------------------------------------------------------------------

std::unique_ptr<QV::QGL::Form> InstHeaderBaseSFC::createForm()
{
    // The toolkit makes the form that the resource names. If it is an InstHeaderForm it is told
    // its host before it is handed over; any other form, or none, passes through unchanged. The
    // caller owns the result.
    std::unique_ptr<QV::QGL::Form> form = SubFormControl::createForm();
    if (auto* frame = dynamic_cast<InstHeaderForm*>(form.get()))
        frame->setHost(this);
    return form;
}

// The header is either inside an InstHeaderForm or is itself the embedded form, so both are tried.
// Null until a form exists, or when it is neither.
InstHeaderBase* InstHeaderBaseSFC::panel() const noexcept
{
    if (auto* frame = dynamic_cast<InstHeaderForm*>(embeddedForm()))
        return frame->header();
    return dynamic_cast<InstHeaderBase*>(embeddedForm());
}

// Binds the header to the slot's first program: slot 3 gives address 3 * kPrograms. A negative
// slot gives a negative address, which boundEngine treats as no slot. The value is not stored, so
// the call has an effect only once the panel exists.
void InstHeaderBaseSFC::setSlot(int32_t slot)
{
    if (InstHeaderBase* header = panel())
        header->setInstrumentAddress(slot * kPrograms);
}

// The header settles its controls first, then the frame around it, if there is one, lays it out.
void InstHeaderBaseSFC::updateViewMode()
{
    if (InstHeaderBase* header = panel())
        header->applyViewMode();
    if (auto* frame = dynamic_cast<InstHeaderForm*>(embeddedForm()))
        frame->layoutHeader();
}

void InstHeaderBaseSFC::refreshHeader()
{
    if (InstHeaderBase* header = panel())
        header->refresh();
}

// A frame shows the picture itself. A small header without a frame uses its background label
// instead, and other forms ignore the call. A negative picture id hides the label.
void InstHeaderBaseSFC::showHeaderPicture(int32_t pictureId, int32_t offset)
{
    if (auto* frame = dynamic_cast<InstHeaderForm*>(embeddedForm())) {
        frame->showHeaderPicture(pictureId, offset);
        return;
    }
    auto* small = dynamic_cast<InstHeaderSmall*>(embeddedForm());
    auto* label = small ? dynamic_cast<QV::QGL::LabelControl*>(small->QV::QGL::Form::findControl(InstHeaderBase::kBackground))
                        : nullptr;
    if (!label)
        return;
    if (pictureId < 0) {
        label->setVisible(false);
        return;
    }
    label->setPicture(pictureId);
    // As large as the form but moved up by the offset: with offset 10 in a form 600 by 48 the
    // label covers -10 to 38.
    label->setRect({0, -offset, small->width(), small->height() - offset});
    label->setVisible(true);
}

// Only a frame has a preferred size to give; {0, 0} stands for none.
QV::UIA::Size InstHeaderBaseSFC::preferredSize(bool withTitle) const
{
    if (const auto* frame = dynamic_cast<const InstHeaderForm*>(embeddedForm()))
        return frame->preferredSize(withTitle);
    return {0, 0};
}

QV::QGL::Control* InstHeaderBigSFC::create() { return new (std::nothrow) InstHeaderBigSFC; }

std::unique_ptr<QV::QGL::Form> InstHeaderBigSFC::createForm()
{
    // The large header whatever the resource names: this control hosts
    // nothing else.
    std::unique_ptr<QV::QGL::Form> form = QV::QGL::createForm(InstHeaderBig::className());
    // If the registry yields nothing or a form of another class, that form is dropped and the
    // header is made directly. The result can still be null when memory runs out.
    if (!dynamic_cast<InstHeaderBig*>(form.get()))
        form.reset(new (std::nothrow) InstHeaderBig);
    return form;
}

// This control embeds the large header directly, so there is no frame to look through as in the
// base's panel.
InstHeaderBig* InstHeaderBigSFC::panel() const noexcept { return dynamic_cast<InstHeaderBig*>(embeddedForm()); }

QV::QGL::Control* InstSnapshotSubForm::create() { return new (std::nothrow) InstSnapshotSubForm; }
