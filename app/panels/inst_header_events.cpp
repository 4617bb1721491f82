// The header panels' control events: solo, mute, remove (with the save
// question), minimise, previous and next, volume, pan, tune and the name,
// the edit button, the MIDI channel, output and purge menus, maximum
// voices, a bank's programs, and the output strip made for one slot.
#include "app/panels/inst_header.h"
#include "app/main_panels.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/combo_knob.h"
#include "ui/controls/menu_opening.h"
#include "ui/controls/value_edit.h"

#include "app/form_manager.h"
#include "app/option_dialogs.h"
#include "app/parameter_controls.h"

#include "engine/base/message_box.h"
#include "engine/edit/undo_history.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/program.h"

#include "varave/gp/message_box.h"

#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"

#include <cmath>

namespace {

namespace Icon = QV::GP::MessageBoxIcon;
namespace Buttons = QV::GP::MessageBoxButtons;
namespace Answer = QV::GP::MessageBoxResult;

constexpr int32_t kProgramsPerSlot = BProgramContainer::kPrograms;
constexpr const char* kSaveQuestion = "Save changes to instrument?";
constexpr const char* kNoChannelsLeft = "Sorry: the requested amount of channels is not available";
// The purge menu's commands after "reset markers": the sample pool's
// update kinds.
constexpr int32_t kPurgeModes[] = {2, 4, 5};

int32_t switchValue(const QV::QGL::Control* control)
{
    const auto* s = dynamic_cast<const QV::QGL::SwitchControl*>(control);
    return s ? s->value() : 0;
}

// The id the user chose in a button menu; false when nothing is chosen.
bool chosenMenuId(ButtonMenuControlWrapper* button, int64_t& id) { return button && button->chosenId(id); }

// Clears the engine's busy bracket of a GUI change on every path.
class ChangeBracket {
public:
    explicit ChangeBracket(EditContext* context) : context_(context)
    {
        if (context_)
            context_->setBusy(true);
    }
    ~ChangeBracket()
    {
        if (context_)
            context_->setBusy(false);
    }
    ChangeBracket(const ChangeBracket&) = delete;
    ChangeBracket& operator=(const ChangeBracket&) = delete;

private:
    EditContext* context_;
};

} // namespace

// --- InstHeaderBase ----------------------------------------------------------------------------

bool InstHeaderBase::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    onCommonEvent(controlId, code, data);
    return false;
}

bool InstHeaderBase::onCommonEvent(int32_t controlId, int32_t code, intptr_t data)
{
    BEngine* e = boundEngine();
    if (code != QV::QGL::kValueChangedEvent || !e || !slotOccupied())
        return false;
    const int32_t s = slot();
    switch (controlId) {
    case kSoloSwitch:
        e->setSlotSolo(s, switchValue(solo_) != 0);
        broadcastOccupiedSlots();
        return true;
    case kMuteSwitch:
        e->setSlotMute(s, switchValue(mute_) != 0);
        broadcastOccupiedSlots();
        return true;
    case kDeleteSwitch:
        removeModule();
        return true;
    case kMinimiseSwitch: {
        if (editView_)
            return true;
        BProgramContainer* container = slotContainer();
        container->smallRackUnit = !container->smallRackUnit;
        markPerformanceView();
        const ChangeRecord rack{-1, 0};
        queueChange(&rack, false);
        return true;
    }
    case kPreviousSwitch:
    case kNextSwitch:
        if (!isBank_)
            if (ZantrelFormManager* manager = formManager())
                manager->stepInstrument(address_, controlId == kNextSwitch ? 1 : 0);
        return true;
    case kVolumeFader:
    case kPanFader: {
        if (!data)
            return true;
        KnobEvent knob;
        if (knobEventOf(*reinterpret_cast<const ControlNotice*>(data), knob) && knob.kind == KnobEvent::kMainValue) {
            SwitchEvent event;
            event.control = &knob.knob->knobControl();
            event.final = knob.final;
            event.first = knob.first;
            writeSwitchControl(event);
        }
        return true;
    }
    case kQuickLoadSwitch:
        openQuickLoadList();
        return true;
    case kContextMenu: {
        int64_t id = -1;
        if (chosenMenuId(menuAt(kContextMenu), id) && id == 0)
            savePatch(s, false, false);
        return true;
    }
    default:
        return false;
    }
}

void InstHeaderBase::openQuickLoadList()
{
    ZantrelFormManager* manager = formManager();
    HeaderPanel* header = manager ? manager->header() : nullptr;
    if (!header || !quickLoad_)
        return;
    // Beside the switch; the pick replaces what the slot holds.
    const QV::GP::Rect button = toWindow(quickLoad_->rect());
    const QV::UIA::Point at{button.right, button.top};
    const int32_t address = slot() * kProgramsPerSlot;
    if (isBank_)
        header->popupBankList(at, address);
    else
        header->popupInstrumentList(at, address);
}

void InstHeaderBase::removeModule()
{
    BEngine* e = boundEngine();
    BProgramContainer* container = slotContainer();
    if (!e || !container || container->kind() == BProgramContainer::kEmpty)
        return;
    const int32_t s = slot();
    if (container->hasUnsavedChanges()) {
        const int answer =
            BMessageBox().show(BString(kSaveQuestion), Icon::question, Buttons::yesNoCancel, 0);
        if (answer == Answer::cancel)
            return;
        // A failed or cancelled save keeps the slot and its unsaved marks.
        if (answer == Answer::yes && savePatch(s, false, false) != 0) {
            relayoutMainWindow();
            return;
        }
    }
    // The question may have run the GUI loop: the slot is read again.
    container = slotContainer();
    if (!container || container->kind() == BProgramContainer::kEmpty)
        return;
    if (e->rack().currentInstrument() >= 0) {
        e->setCurrentInstrument(-1);
        relayoutMainWindow();
    }
    e->clearSlotSoloAndMute(s);
    const bool wholeSlot = !(container->kind() == BProgramContainer::kBank && editView_);
    if (wholeSlot)
        e->removeRackSlot(s);
    else
        e->removeInstrument(s * kProgramsPerSlot + e->slotCurrentProgram(s));
    const ChangeRecord rack{-1, 0};
    queueChange(&rack, false);
    if (wholeSlot) {
        broadcastOccupiedSlots();
        // The rack's current slot moves on to the next occupied one.
        int32_t& current = e->guiState.currentSlot;
        for (int32_t step = 1; step <= BBank::kSlotCount; ++step) {
            const int32_t next = (s + step) % BBank::kSlotCount;
            if (e->rack().slot(next)->kind() != BProgramContainer::kEmpty) {
                current = next;
                break;
            }
        }
        // The mini view shows the selected slot's row alone, and its file
        // menu and keyboard serve that slot: the selection steps on to the
        // next loaded slot too, or the view would show the empty slot while
        // other instruments are loaded.
        if (ZantrelFormManager* manager = formManager();
            manager && manager->miniView() && e->guiState.selectedSlot == s)
            e->selectNextLoadedSlot(0);
    }
    relayoutMainWindow();
}

void InstHeaderBase::broadcastOccupiedSlots()
{
    BEngine* e = engine();
    if (!e)
        return;
    for (int32_t s = 0; s < BBank::kSlotCount; ++s)
        if (e->rack().slot(s)->kind() != BProgramContainer::kEmpty) {
            const ChangeRecord record{s * kProgramsPerSlot, 0};
            broadcastChange(&record, false);
        }
}

void InstHeaderBase::relayoutMainWindow() const
{
    if (ZantrelFormManager* manager = formManager())
        manager->refreshLayout(true, false);
}

void InstHeaderBase::markPerformanceView() const
{
    BEngine* e = boundEngine();
    const BProgramContainer* container = slotContainer();
    if (e && container && container->kind() == BProgramContainer::kSingle && instrument())
        e->guiState.instrument(address_).mark = 1;
}

bool InstHeaderBase::onNameEvent(int32_t code)
{
    auto* edit = editAt(kNameEdit);
    BProgram* program = instrument();
    if (!edit || !program)
        return false;
    if (code == QV::QGL::kEditStartEvent || code == QV::QGL::kEditEndEvent) {
        edit->setTextString(program->name.text() ? program->name.text() : "");
        return true;
    }
    if (code == QV::QGL::kValueChangedEvent) {
        BEngine* e = boundEngine();
        const std::string name = edit->text();
        const std::string current = program->name.text() ? program->name.text() : "";
        // An instrument without a name could not be told apart in the rack
        // and the lists: a blank name is refused, and the field shows the
        // name the instrument keeps.
        if (name.find_first_not_of(" \t") == std::string::npos) {
            edit->setTextString(current);
            return true;
        }
        // A new name is saved with the instrument: quitting or removing it
        // asks first, as after any other edit.
        if (e && name != current) {
            e->setInstrumentName(address_, name.c_str());
            e->setInstrumentChanged(address_, true, true);
            // The views that name the instrument (the automation tab's
            // lists among them) show the new name, not the old one.
            queueChange(nullptr, false);
        }
        return true;
    }
    return false;
}

void InstHeaderBase::onEditButton(bool markPerformance)
{
    BEngine* e = boundEngine();
    ZantrelFormManager* manager = formManager();
    auto* button = switchAt(kEditSwitch);
    if (!e || !button || !instrument())
        return;
    if (manager && manager->isMultiView()) {
        openInstrumentOptions(*manager, *e, address_);
        button->setValue(0);
        return;
    }
    const bool on = button->value() != 0;
    if (on) {
        e->guiState.selectedSlot = -1;
        setFrameVisible(false);
    }
    e->setCurrentInstrument(on ? address_ : -1);
    relayoutMainWindow();
    button->setValue(0);
    if (markPerformance)
        if (const BProgram* program = instrument(); program && program->editor.perfViewScriptIdx >= 0)
            e->guiState.instrument(address_).mark = 1;
}

bool InstHeaderBase::openContextMenu(int32_t x, int32_t y)
{
    auto* menu = menuAt(kContextMenu);
    if (!menu || isBank_)
        return false;
    QV::QGL::PopupMenu& model = menu->model();
    model.removeAllItems();
    model.addItem("save instrument as...", nullptr, 0);
    return openMenuAt(menu->menuForPopup(), *this, x, y);
}

bool InstHeaderBase::stepBankProgram(bool up)
{
    BEngine* e = boundEngine();
    const BProgramContainer* container = slotContainer();
    if (!e || !container || container->kind() != BProgramContainer::kBank)
        return false;
    const int32_t current = e->slotCurrentProgram(slot());
    for (int32_t p = up ? current + 1 : current - 1; p >= 0 && p < kProgramsPerSlot; p += up ? 1 : -1)
        if (container->program(p))
            return e->setBankCurrentProgram(slot(), p);
    return false;
}

bool InstHeaderBase::removeCurrentBankProgram()
{
    BEngine* e = boundEngine();
    const BProgramContainer* container = slotContainer();
    if (!e || !container || container->kind() != BProgramContainer::kBank)
        return false;
    return removeBankProgram(e->slotCurrentProgram(slot()));
}

bool InstHeaderBase::removeBankProgram(int32_t number)
{
    BEngine* e = boundEngine();
    const int32_t s = slot();
    const int32_t address = s * kProgramsPerSlot + number;
    if (!e || number < 0 || number >= kProgramsPerSlot || !e->hasInstrument(address))
        return false;
    // An edited program's changes live only here: as when an edited
    // instrument leaves the rack, the user may save the bank first.
    if (const BProgram* program = e->rack().program(address); program && program->unsavedChanges) {
        const int answer =
            BMessageBox().show(BString(kSaveQuestion), Icon::question, Buttons::yesNoCancel, 0);
        if (answer == Answer::cancel)
            return false;
        if (answer == Answer::yes && savePatch(s, false, false) != 0) {
            relayoutMainWindow();
            return false;
        }
        // The question ran the GUI loop: the program may be gone already.
        if (!e->hasInstrument(address))
            return false;
    }
    e->removeInstrument(address);
    // The bank no longer matches its file: its programs carry the changed
    // mark, so quitting or removing the bank asks before the loss.
    e->setInstrumentChanged(s, false, true);
    return true;
}

void InstHeaderBase::followBankProgram()
{
    BEngine* e = boundEngine();
    if (!e || !slotOccupied())
        return;
    const int32_t current = e->slotCurrentProgram(slot());
    if (current != currentProgram_) {
        currentProgram_ = current;
        // The header itself is among the panels that follow: it shows the
        // program's number, name and place in the table.
        queueChange(nullptr, true);
    }
}

// --- InstHeaderBigBase --------------------------------------------------------------------------

bool InstHeaderBigBase::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (onCommonEvent(controlId, code, data))
        return false;
    if (controlId == kMidiMenu && code == QV::QGL::PopupMenu::kChoiceMadeEvent) {
        rebuildMidiMenu();
        return true;
    }
    BEngine* e = boundEngine();
    if (code != QV::QGL::kValueChangedEvent || !e || !slotOccupied())
        return false;
    const int32_t s = slot();
    int64_t id = 0;
    switch (controlId) {
    case kMidiMenu: {
        if (!chosenMenuId(menuAt(kMidiMenu), id))
            return false;
        const int32_t channel = checkedMidiChannelId(id, false);
        if (channel != kStaleMenuId)
            e->setSlotMidiChannel(s, channel);
        break;
    }
    case kOutputMenu: {
        if (!chosenMenuId(menuAt(kOutputMenu), id))
            return false;
        const int32_t strip = checkedOutputRoutingId(*this, 2, id);
        if (strip >= 0)
            e->setSlotOutput(s, strip);
        else if (strip == -1)
            createOutputStrip();
        break;
    }
    case kPurgeMenu: {
        if (!chosenMenuId(menuAt(kPurgeMenu), id) || id < 0 || id > 3)
            return false;
        const bool single = !isBank_;
        const int32_t target = single ? address_ : s;
        if (id == 0)
            e->resetPlayedMarks(target, single);
        else
            e->purgeSamples(target, single, kPurgeModes[id - 1]);
        break;
    }
    case kMaxVoicesEdit: {
        auto* voices = valueEditAt(kMaxVoicesEdit);
        if (!voices)
            return false;
        const int32_t limit = int32_t(std::lround(voices->value()));
        const BProgramContainer* container = slotContainer();
        const BProgram* program = instrument();
        const int32_t before = isBank_ ? (container ? container->voiceLimit.maxNumVoices : limit)
                                       : (program ? program->voiceLimits[0].maxNumVoices : limit);
        if (limit == before)
            return false;
        // The limit is saved with the instrument or the bank, like any edit;
        // an instrument's is a step of its undo history as well.
        if (isBank_) {
            e->setVoiceLimit(s, false, limit);
            e->setInstrumentChanged(s, false, true);
        } else {
            e->setVoiceLimit(address_, true, limit);
            e->instrumentChanged(address_, UndoStepKind::kValueChanged, formResourceId(), kMaxVoicesEdit);
        }
        return false;
    }
    default:
        return false;
    }
    // The header follows as well: a new output strip shows by its name, not
    // by the menu entry's button text.
    queueChange(nullptr, true);
    return false;
}

void InstHeaderBigBase::createOutputStrip()
{
    BEngine* e = boundEngine();
    BProgramContainer* container = slotContainer();
    if (!e || !container)
        return;
    BOutputConfiguration& outputs = e->rack().outputs;
    const int32_t current = container->outputStrip;
    const int32_t channels =
        current >= 0 && current < BOutputConfiguration::kStrips ? outputs.strips[current].numChannels : 0;
    if (channels > e->freeOutputChannelCount()) {
        BMessageBox().show(BString(kNoChannelsLeft), Icon::error, Buttons::okCancel, 0);
        return;
    }
    if (channels <= 0 || outputs.strips[current].auxIdx >= 0)
        return;
    {
        ChangeBracket bracket(editContext());
        EngineLockGuard lock(*e, -1);
        int32_t used = 0;
        while (used < BOutputConfiguration::kStrips && outputs.strips[used].numChannels > 0)
            ++used;
        if (used >= BOutputConfiguration::kStrips)
            return;
        // The new strip joins the ordinary strips, before the aux returns:
        // the section keeps its ordinary strips first, which deleting a
        // strip and moving instruments off it rely on.
        int32_t strip = 0;
        for (int32_t i = 0; i < used; ++i)
            if (outputs.strips[i].auxIdx < 0)
                strip = i + 1;
        int32_t first = 0;
        for (int32_t i = 0; i < strip; ++i)
            first += outputs.strips[i].numChannels;
        const float volume = outputs.strips[current].volume;
        e->addOutputChannel(strip - 1, channels);
        if (outputs.strips[strip].numChannels != channels || outputs.strips[used].numChannels <= 0)
            return;
        // The new strip's channels follow those of the strips before it,
        // as far as the device has outputs there. Past the device's last
        // output the strip would fall silent, so it takes the last outputs
        // that exist instead (a stereo pair never starting on the last).
        // With no device count known the channels follow on regardless.
        const int32_t devices = std::min(hostOutputChannelCount(), int32_t(BOutputConfiguration::kChannels));
        const int32_t start = devices > 0 && first + channels > devices ? std::max(devices - channels, 0) : first;
        for (int32_t c = 0; c < channels; ++c)
            e->setOutputChannelMapEntry(first + c, devices > 0 ? std::min(start + c, devices - 1) : start + c);
        e->setOutputVolume(strip, volume);
        // Named as the header names the slot: a bank by its current program,
        // or by its own name while no program sits there. Without any name
        // the strip keeps the one it was made with rather than none.
        const BProgram* program = isBank_ ? container->program(e->slotCurrentProgram(slot())) : instrument();
        const char* name = program ? program->name.text() : nullptr;
        if (isBank_ && !(name && *name))
            name = container->name.text();
        if (name && *name)
            e->setOutputName(strip, name);
        e->setSlotOutput(slot(), strip);
    }
    const ChangeRecord rack{-1, 1};
    queueChange(&rack, false);
}

// --- InstHeaderBig ----------------------------------------------------------------------------------

bool InstHeaderBig::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (InstHeaderBigBase::onControlEvent(controlId, code, data))
        return true;
    if (controlId == kNameEdit)
        return onNameEvent(code);
    BEngine* e = boundEngine();
    BProgram* program = instrument();
    if (code != QV::QGL::kValueChangedEvent || !e || !program)
        return false;
    const ChangeRecord rack{-1, 0};
    switch (controlId) {
    case kEditSwitch:
        onEditButton(true);
        broadcastChange(&rack, false);
        return false;
    case kIconSwitch:
    case kPerformanceSwitch:
        if (e->rack().currentInstrument() < 0 && !isMultiView() && program->editor.perfViewScriptIdx >= 0) {
            program->editor.viewFlag = !program->editor.viewFlag;
            markPerformanceView();
        }
        broadcastChange(&rack, false);
        return false;
    case kBigDeleteSwitch:
        removeModule();
        return false;
    case kSnapshotViewSwitch:
        setMinimised(true);
        return false;
    case kInfoViewSwitch:
        setMinimised(false);
        return false;
    case kTuneKnob:
        if (data) {
            KnobEvent knob;
            if (knobEventOf(*reinterpret_cast<const ControlNotice*>(data), knob))
                writeValueControl(knob);
        }
        return false;
    case kAuxSendsSwitch: {
        if (BProgramContainer* container = slotContainer())
            container->auxSendsVisible = switchValue(Form::findControl(kAuxSendsSwitch)) != 0;
        broadcastChange(&rack, false);
        broadcastChange(nullptr, false);
        return false;
    }
    default:
        return false;
    }
}

// --- InstHeaderSmall -----------------------------------------------------------------------------------

bool InstHeaderSmall::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (onCommonEvent(controlId, code, data))
        return false;
    if (controlId == kNameEdit)
        return onNameEvent(code);
    if (controlId != kEditSwitch || code != QV::QGL::kValueChangedEvent || !boundEngine() || !instrument())
        return false;
    const int32_t before = boundEngine()->rack().currentInstrument();
    onEditButton(false);
    if (boundEngine()->rack().currentInstrument() != before) {
        const ChangeRecord rack{-1, 0};
        broadcastChange(&rack, false);
    }
    return false;
}

// --- The bank headers ------------------------------------------------------------------------------------

bool InstContainer::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (InstHeaderBigBase::onControlEvent(controlId, code, data))
        return true;
    BEngine* e = boundEngine();
    BProgramContainer* container = slotContainer();
    if (!e || !container || container->kind() != BProgramContainer::kBank)
        return false;
    if (controlId == kProgramTable && code == kCellDeleteEvent) {
        if (data >= 0 && data < kProgramsPerSlot)
            removeBankProgram(int32_t(data));
        return true;
    }
    if (code == QV::QGL::kValueChangedEvent)
        onBankEvent(controlId);
    return false;
}

bool InstContainerSmall::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    onCommonEvent(controlId, code, data);
    if (code == QV::QGL::kValueChangedEvent)
        onBankEvent(controlId);
    return false;
}

bool InstHeaderBase::onBankEvent(int32_t controlId)
{
    BProgramContainer* container = slotContainer();
    if (!container || container->kind() != BProgramContainer::kBank)
        return false;
    switch (controlId) {
    case kEditSwitch: {
        container->tableOpen = switchValue(Form::findControl(kEditSwitch)) != 0;
        const ChangeRecord rack{-1, 0};
        queueChange(&rack, false);
        return true;
    }
    case kPreviousSwitch:
    case kNextSwitch:
        if (stepBankProgram(controlId == kNextSwitch))
            queueChange(nullptr, true);
        return true;
    default:
        return false;
    }
}
