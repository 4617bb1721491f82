// The four pages of the loop editor (loop_edit_pages.h): sample loops,
// tempo sync and slices, zone envelopes, sample edits.

#include "app/panels/loop_edit_pages.h"

#include "app/panels/inst_edit.h"

#include "app/panels/sample_editor_module.h"
#include "app/panels/wave_form_form.h"

#include "engine/base/message_box.h"
#include "engine/edit/slice_midi_export.h"
#include "engine/edit/zone_meter_edits.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/loop.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/parameters/modulation_destinations.h"
#include "engine/parameters/par_descriptor.h"
#include "engine/parameters/slot_occupancy.h"
#include "engine/paths/program_folders.h"
#include "engine/samples/deferred_deletion_list.h"
#include "engine/settings/preferences.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/value_edit.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/clipboard_format.h"
#include "ui/window/drag_drop.h"

#include "platform/window/drag_drop.h"

#include "varave/gp/message_box.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <new>

namespace {

// refreshTab of the tempo page gives this pair to its two mode switches: the first font while the
// switch reads on, the second while it reads off.
constexpr int32_t kOnFont = 67;
constexpr int32_t kOffFont = 15;
// The auto-fade edit shows tenths of milliseconds as milliseconds.
constexpr int32_t kMaxFadeMicros = 20000;

// Returns the button that closed the box, so callers that ask a question compare it with a
// MessageBoxResult; with the default single OK button the result carries nothing and is dropped.
int pageBox(const char* text, int icon, int buttons = QV::GP::MessageBoxButtons::ok)
{
    return BMessageBox().show(BString(text), icon, buttons, 0);
}

// The event data is a pointer carried as an integer and is cast unchecked, so call this only for
// events of value edits. Null data counts as a finished edit; a notice whose final flag is false
// means the user is still changing the value.
bool editIsFinal(intptr_t data)
{
    const auto* notice = reinterpret_cast<const ValueEditNotice*>(data);
    return !notice || notice->final;
}

// A control the form lacks reads as 0, so callers need no test of their own. The result is the
// scaled value: an edit with scale 10 that shows 1.5 gives 15 here.
double editValue(const ValueEditEx* edit) { return edit ? edit->scaledValue() : 0.0; }

// The destination a zone envelope's source modulates; 0 without one.
int32_t zoneEnvelopeDestination(const BGroup& group, int32_t source)
{
    // The flag is tested before the slot is fetched, and the slot is tested again for null; either
    // way out gives 0, which callers read as "modulates nothing".
    if (!modulatorSlotFlagged(group.externalModulators, source))
        return 0;
    const BParExternalMod* block = group.externalModulators.slot(source);
    if (!block)
        return 0;
    // Bounded by the stored count and by the array's capacity, so a count that is too large cannot
    // run past the targets. The first non-zero destination wins: targets 0, 3, 2 give 3.
    for (int32_t t = 0; t < std::min(block->targetCount, int32_t(BParModBase::kMaxTargets)); ++t)
        if (block->targets[t].destination != 0)
            return block->targets[t].destination;
    return 0;
}

// Creates the file only when no file of that name exists: a drag never
// overwrites one.
bool createFileExclusively(const std::string& path)
{
    // O_CREAT with O_EXCL makes the test for an existing file and the creation one atomic step, so
    // two drags running at once cannot both get the same name. The file is left empty and closed;
    // the export fills it later through its path.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

// --- SESampleLoop ---------------------------------------------------------------------------------

QV::QGL::Form* SESampleLoop::create() { return new (std::nothrow) SESampleLoop; }

// Form::open runs on each call, the rest once: built_ keeps a reopened page from binding its
// controls and adding itself to the loop buttons a second time.
void SESampleLoop::open()
{
    Form::open();
    if (built_)
        return;
    built_ = true;
    for (int32_t id : {kStartEdit, kEndEdit, kCountEdit, kCrossfadeEdit, kTuneEdit}) {
        bind(id);
        if (ValueEditEx* edit = valueEdit(id); edit && edit->editForm())
            edit->editForm()->forceWrite = true;
    }
    for (int32_t id : {kActivateSwitch, kLoopEditSwitch, kModeMenu, kModePicture})
        bind(id);
    if (ValueEditEx* edit = valueEdit(kCrossfadeEdit)) {
        edit->setIntRange("", 0.0, 1000000.0, 1.0f);
        if (edit->valueField())
            edit->valueField()->setDragSensitivity(100.0);
    }
    if (ValueEditEx* edit = valueEdit(kCountEdit))
        edit->setIntRange("", 0.0, 1000000.0, 1.0f);
    // Semitones with two decimals. onControlEvent divides by 12 before it calls setLoopTune, so
    // the range of -12 to 12 arrives there as -1 to 1, and 6 arrives as 0.5.
    if (ValueEditEx* edit = valueEdit(kTuneEdit)) {
        edit->setValueType(0);
        edit->setRange(-12.0, 12.0);
        edit->setValueFormat("%.2f");
        if (edit->valueField())
            edit->valueField()->setDragSensitivity(0.01);
    }
    for (int32_t id : kLoopButtons)
        if (auto* button = switchAt(id)) {
            button->addListener(this);
            button->setToggles(true);
        }
}

void SESampleLoop::refreshTab()
{
    // Null exempts no edit, so all the loop values are written again. Only onControlEvent passes a
    // control here, to spare the one the user is working in.
    refreshLoopValues(nullptr);
    refreshLoopButtons();
    refreshLoopModeMenu();
    invalidate();
}

void SESampleLoop::refreshLoopButtons()
{
    // Cleared before the zone is looked up, so that the early return without a zone leaves no
    // button lit.
    for (int32_t id : kLoopButtons)
        setSwitch(id, kInactive);
    const BZone* z = zone();
    if (!z) {
        // Nothing to loop: the switches do not keep the last zone's state.
        setSwitch(kActivateSwitch, 0);
        setSwitch(kLoopEditSwitch, 0);
        return;
    }
    const int32_t current = z->editorState.selectedLoopIdx;
    // A zone without a selected loop (-1) does not erase the remembered number. That is how
    // toggleCurrentLoop can bring back the loop that was last selected after it was switched off.
    // The page holds the number, not the zone, so it carries over to the next zone shown.
    if (current >= 0 && current != remembered_)
        remembered_ = current;
    for (int32_t i = 0; i < 8; ++i) {
        const int32_t mode = z->loops[i].mode;
        // A loop counts as active when it is one-shot or its mode is above 2; other modes leave
        // its button inactive.
        const bool active = mode == BLoop::kModeOneShot || mode > 2;
        // Being selected goes before being active: with loop 2 selected and loops 2 and 5 active,
        // button 2 shows kCurrent, button 5 kActive and the rest kInactive.
        setSwitch(kLoopButtons[size_t(i)], i == current ? kCurrent : active ? kActive : kInactive);
    }
    // The range test must come first, because the index is -1 when no loop is selected and would
    // otherwise read outside the eight loops.
    const bool hasCurrent = current >= 0 && current < 8 &&
                            (z->loops[current].mode == BLoop::kModeOneShot || z->loops[current].mode > 2);
    setSwitch(kActivateSwitch, hasCurrent ? 1 : 0);
    // The mode menu and the loop edit switch work on the selected loop, so both are disabled until
    // there is an active one.
    enable(kModeMenu, hasCurrent);
    enable(kLoopEditSwitch, hasCurrent);
    const BProgram* p = program();
    // The seam view is a state of the program's editor, not of the zone, so this switch keeps its
    // value from zone to zone.
    setSwitch(kLoopEditSwitch, p && p->editor.loopSeamView ? 1 : 0);
}

void SESampleLoop::toggleCurrentLoop()
{
    const BZone* z = zone();
    if (!z || !owner())
        return;
    // The switch already shows the state the user wants when the event arrives. On selects the
    // remembered loop again, or loop 0 if none was selected yet; off deactivates the loop selected
    // now.
    if (switchOn(kActivateSwitch)) {
        owner()->selectLoop(remembered_ >= 0 ? remembered_ : 0);
    } else {
        owner()->deactivateLoops(z->editorState.selectedLoopIdx);
    }
    notifyChange();
}

// The order of the tests matters: loop buttons, switches and the menu must return before
// editIsFinal reads the data as a ValueEditNotice. A result of false means that the event was not
// one of this page's.
bool SESampleLoop::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (code != QV::QGL::kValueChangedEvent || !owner())
        return false;
    for (size_t i = 0; i < kLoopButtons.size(); ++i)
        if (controlId == kLoopButtons[i]) {
            // Kept here as well as in the zone, so the choice outlasts a later deselection.
            remembered_ = int32_t(i);
            owner()->selectLoop(int32_t(i));
            return true;
        }
    switch (controlId) {
    case kLoopEditSwitch:
    case kActivateSwitch:
        // Without a zone the click acts on nothing: the switch goes back.
        if (!zone())
            refreshLoopButtons();
        else if (controlId == kLoopEditSwitch)
            owner()->toggleLoopEditView();
        else
            toggleCurrentLoop();
        return true;
    case kModeMenu: {
        ButtonMenuControlWrapper* menu = menuAt(kModeMenu);
        int64_t id = -1;
        // The item id packs two values: the low byte is the loop mode and bit 8 the flag passed
        // beside it. Id 260 is 256 + 4, so it gives mode 4 with the flag set; id 4 gives mode 4
        // without it. The starting value of -1 stands for no choice and is ignored.
        if (menu && menu->chosenId(id) && id >= 0)
            owner()->setCurrentLoopMode(int32_t(id & 255), ((id >> 8) & 1) != 0);
        return true;
    }
    default: break;
    }
    // Only the value edits send a ValueEditNotice: the switches' and the
    // menu's data is a record of another kind.
    const bool final = editIsFinal(data);
    switch (controlId) {
    // Each setter takes !final, which tells it that the value is still changing. Tune returns at
    // once; the other four break, to refresh the values and redraw the wave view.
    case kTuneEdit: owner()->setLoopTune(float(editValue(valueEdit(kTuneEdit)) / 12.0), !final); return true;
    case kStartEdit: owner()->setLoopStart(int32_t(std::lround(editValue(valueEdit(kStartEdit)))), true, !final); break;
    case kEndEdit: owner()->setLoopEnd(int32_t(std::lround(editValue(valueEdit(kEndEdit)))), true, !final); break;
    case kCountEdit: owner()->setLoopCount(int32_t(std::lround(editValue(valueEdit(kCountEdit)))), !final); break;
    case kCrossfadeEdit:
        owner()->setLoopCrossfade(int32_t(std::lround(editValue(valueEdit(kCrossfadeEdit)))), !final);
        break;
    default: return false;
    }
    // During an edit the control in use is left alone, so that the user's typing or dragging is
    // not overwritten. With the final notice that control is refreshed too and shows the value the
    // zone really took.
    refreshLoopValues(final ? nullptr : findControl(controlId));
    if (WaveFormForm* wave = waveForm())
        wave->redraw();
    return true;
}

// --- SETempoSync ----------------------------------------------------------------------------------

QV::QGL::Form* SETempoSync::create() { return new (std::nothrow) SETempoSync; }

// Builds the page once. The order inside matters: the auto-find switch gets its value before the
// base key edit reads it to decide whether it is enabled.
void SETempoSync::open()
{
    Form::open();
    if (built_)
        return;
    built_ = true;
    for (int32_t id : {kBeatMachine, kTimeMachinePro, kDragMidi, kBarsEdit, kBeatsEdit, kTicksEdit, kAutoFindKeys})
        bind(id);
    // The three edits read as one length: with the formats below, 2 bars, 1 beat and 48 ticks
    // appear as "2.", "1." and "048". The limit of 999 keeps the ticks within their three digits.
    for (int32_t id : {kBarsEdit, kBeatsEdit, kTicksEdit})
        if (ValueEditEx* edit = valueEdit(id))
            edit->setIntRange("", 0.0, id == kTicksEdit ? 999.0 : 9999.0, 1.0f);
    if (ValueEditEx* edit = valueEdit(kBarsEdit))
        edit->setValueFormat("%i.");
    if (ValueEditEx* edit = valueEdit(kBeatsEdit))
        edit->setValueFormat("%i.");
    if (ValueEditEx* edit = valueEdit(kTicksEdit))
        edit->setValueFormat("%03d");
    // Searching for free keys is the starting state, so the base key edit starts disabled whenever
    // this switch exists.
    if (auto* autoFind = switchAt(kAutoFindKeys)) {
        autoFind->setToggles(true);
        autoFind->setValue(1);
    }
    if (ValueEditEx* edit = dynamic_cast<ValueEditEx*>(bind(kFadeTimeEdit))) {
        // The limits are in scaled units: 200 at scale 10 is a shown maximum of 20.0 ms, the same
        // as kMaxFadeMicros.
        edit->setIntRange("", 0.0, 200.0, 10.0f);
        edit->setValueType(0);
        edit->setValueFormat("%2.1f");
        if (edit->valueField())
            edit->valueField()->setDragSensitivity(0.1);
        // The preference is in microseconds and the edit in milliseconds: 1500 shows as 1.5.
        // Clamping first keeps a stored value outside the range from reaching the edit.
        edit->setValue(double(std::clamp(gPreferences.defMapFadeTime, 0, kMaxFadeMicros)) / 1000.0);
    }
    if (ValueEditEx* edit = dynamic_cast<ValueEditEx*>(bind(kBaseKeyEdit))) {
        edit->setIntRange("", 0.0, 127.0, 1.0f);
        edit->setValueType(2);
        edit->setValue(double(std::clamp(gPreferences.defMapBaseKey, 0, 127)));
        edit->setEnabled(!switchOn(kAutoFindKeys));
    }
}

void SETempoSync::refreshTab()
{
    const BZone* z = zone();
    BEngine* e = engine();
    if (z && e) {
        int32_t bars = 0, beats = 0, ticks = 0;
        e->zoneBeatLength(ownerAddress(), zoneIndex(), bars, beats, ticks);
        // This is the baseline applyZoneLength compares with. It must hold what the edits are
        // given just below, or an untouched edit would count as a change.
        shown_ = {bars, beats, ticks};
        // A zone with a tempo of its own keeps its length.
        const bool ownTempo = z->gridValue > 0.0f;
        const std::array<int32_t, 3> ids = {kBarsEdit, kBeatsEdit, kTicksEdit};
        for (size_t i = 0; i < ids.size(); ++i)
            if (ValueEditEx* edit = valueEdit(ids[i])) {
                edit->setValue(shown_[i]);
                if (edit->valueField())
                    edit->valueField()->setUndefined(false);
                edit->setEnabled(!ownTempo);
            }
    }
    // Both switches are cleared first, so a missing zone or a group that is not synced to the zone
    // tempo shows them off.
    setSwitch(kTimeMachinePro, 0);
    setSwitch(kBeatMachine, 0);
    const BGroup* g = zoneGroup();
    const int32_t mode = sourceMode();
    if (g && g->sourceMode.syncedToZoneTempo()) {
        // Three source modes light the one time machine switch, while the beat machine has a
        // single mode, so at most one of the two switches is on.
        setSwitch(kTimeMachinePro, mode == 2 || mode == 5 || mode == 8 ? 1 : 0);
        setSwitch(kBeatMachine, mode == kBeatMachineMode ? 1 : 0);
    }
    // The fonts are read back from the switches, so this has to follow the lines that set them.
    setFontOf(kTimeMachinePro, switchOn(kTimeMachinePro) ? kOnFont : kOffFont);
    setFontOf(kBeatMachine, switchOn(kBeatMachine) ? kOnFont : kOffFont);
    enable(kBaseKeyEdit, !switchOn(kAutoFindKeys));
    invalidate();
}

// Turns the three edits into one new zone length. The edits are compared with shown_, so
// refreshTab must have run for this zone before.
void SETempoSync::applyZoneLength()
{
    BEngine* e = engine();
    if (!e || !zone())
        return;
    std::array<int32_t, 3> length = shown_;
    const std::array<int32_t, 3> ids = {kBarsEdit, kBeatsEdit, kTicksEdit};
    for (size_t i = 0; i < ids.size(); ++i)
        length[i] = int32_t(std::lround(editValue(valueEdit(ids[i]))));
    // Finishing an edit without changing it ends here, with no engine call and no change notice.
    if (length == shown_)
        return;
    // A coarser unit changed: the finer ones start again at 0.
    if (length[0] != shown_[0]) {
        length[1] = 0;
        length[2] = 0;
    } else if (length[1] != shown_[1]) {
        length[2] = 0;
    }
    // Zero means success, and only then is the change announced. The refresh below runs in both
    // cases, so after a refused length the edits return to the one the zone still has.
    if (setZoneLength(*e, ownerAddress(), zoneIndex(), length[0], length[1], length[2]) == 0)
        e->instrumentChanged(ownerAddress(), kZoneChange, zoneIndex(), 0);
    refreshTab();
    if (owner())
        owner()->refresh();
}

// Works in a fixed order: check the grid, claim a file name, find keys, export, drag, map. Each
// step that fails before the drag returns an empty string and leaves the zone's slices unmapped.
std::string SETempoSync::startMidiDrag()
{
    BZone* z = zone();
    BEngine* e = engine();
    if (!z || !e)
        return {};
    const int32_t address = ownerAddress();
    const int32_t index = zoneIndex();
    const int32_t markers = e->zoneSliceCount(address, index);
    // Slices need a grid, at least two markers and a sample; the sample also supplies the file's
    // name further down.
    if (z->gridMode == BZone::kGridModeNone || markers < 2 || !z->sample) {
        pageBox(kNoGridText, QV::GP::MessageBoxIcon::information);
        return {};
    }
    const int32_t baseKey = int32_t(std::lround(editValue(valueEdit(kBaseKeyEdit))));
    const bool autoFind = switchOn(kAutoFindKeys);
    // Undoes the edit's scale: a shown 1.5 ms reads as 15 and becomes 1.5 again.
    const float fadeMs = float(editValue(valueEdit(kFadeTimeEdit)) / 10.0);

    // A fresh name in the local application data folder, made here so that
    // no file that exists is ever written over.
    std::string folderText;
    const BPath folder = localAppDataFolder();
    if (folder.isEmpty())
        return {};
    folder.toStdString(folderText, BPath::kNativeStyle);
    std::string stem;
    z->sample->path.leaf().withoutExtension().toStdString(stem, BPath::kNativeStyle);
    // A sample path without a usable leaf would otherwise give a file called just ".mid".
    if (stem.empty())
        stem = "slices";
    std::error_code error;
    // The error code overload does not throw when the folder cannot be made. Such a failure shows
    // up below, where no candidate file can be created and the path stays empty.
    std::filesystem::create_directories(folderText, error);
    std::string path;
    // Each round tries to create its candidate: Kick.mid, then Kick-[1].mid, Kick-[2].mid and so
    // on up to 9999. The first that succeeds ends the loop; if none does, the drag is given up.
    for (int32_t n = 0; n < 10000 && path.empty(); ++n) {
        const std::string name = n == 0 ? stem + ".mid" : stem + "-[" + std::to_string(n) + "].mid";
        const std::string candidate = (std::filesystem::path(folderText) / name).string();
        if (createFileExclusively(candidate))
            path = candidate;
    }
    if (path.empty())
        return {};
    const BPath midiPath(path.c_str());
    // Listed as soon as the file exists, so every way out from here either keeps the file on the
    // list or takes it off through dropFile.
    appendDeferredDeletionEntry(midiPath, 0);

    int32_t numerator = 4, denominator = 4;
    // Both numbers are set again on failure, because the call may have written one of them before
    // it failed. The export then uses 4/4.
    if (e->zoneMeasure(address, index, numerator, denominator) != 0) {
        numerator = 4;
        denominator = 4;
    }
    // Nothing written: the empty file made for the name goes again.
    auto dropFile = [&] {
        // The list entry goes along with the file, so no entry stays behind for a name that a
        // later drag may use again. The empty string it returns is the result of startMidiDrag.
        removeFromDeferredDeletionList(midiPath);
        std::filesystem::remove(path, error);
        return std::string();
    };
    bool movable = false;
    // The fifth argument is false here: this call only searches, and reports through movable
    // whether shifting zones would make room. The second call below passes true to carry out the
    // shift.
    const std::vector<int16_t> keys = e->findFreeSliceKeys(address, index, baseKey, autoFind, false, &movable);
    if (keys.empty()) {
        // Room below the zones' root keys: the zones move when the user
        // agrees, and the next drag finds the keys free.
        if (!movable)
            pageBox(kNoKeySpaceText, QV::GP::MessageBoxIcon::warning);
        else if (pageBox(kAdjustZonesText, QV::GP::MessageBoxIcon::warning, QV::GP::MessageBoxButtons::yesNo)
                 == QV::GP::MessageBoxResult::yes) {
            e->findFreeSliceKeys(address, index, baseKey, autoFind, true, nullptr);
            e->instrumentChanged(address, kZoneChange, index, 0);
            notifyChange();
        }
        // The drag ends here even after the zones were moved; the message asks the user to start
        // it again.
        return dropFile();
    }
    SliceMidiExportSettings settings;
    for (int16_t key : keys)
        settings.keys.push_back(uint16_t(key));
    settings.numerator = numerator;
    settings.denominator = denominator;
    // The zone's own tempo, else the grid's.
    float tempo = 0.0f;
    if (z->gridValue > 0.0f)
        settings.tempo = double(z->gridValue);
    else
        settings.tempo = e->zoneTempo(address, index, tempo) == 0 && tempo > 0.0f ? double(tempo) : 0.0;
    // The export's result is above 0 when something was written; anything else removes the file
    // made for the name.
    if (e->exportSlicesAsMidi(address, index, midiPath, stem, settings) <= 0.0)
        return dropFile();
    QV::UIA::FileListClipBoardFormat format;
    format.files().push_back(QV::GP::FileName(path));
    QV::UIA::startDrag(format, platform::window::DROPEFFECT_COPY);
    // Uses the same keys that went into the MIDI file, so its notes play the slices they were
    // written for. The drag's result is not read, so the mapping follows whether or not the file
    // was dropped.
    if (e->mapSlicesToKeys(address, index, fadeMs, 0, keys) == 0) {
        e->instrumentChanged(address, kSlicesMapped, index, 0);
        if (WaveFormForm* wave = waveForm())
            wave->showMessage(kMappedText);
    }
    notifyChange();
    // Returned even when the mapping failed, since the file was written and has been offered to
    // the host.
    return path;
}

bool SETempoSync::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    (void)data;
    if (code != QV::QGL::kValueChangedEvent || !owner())
        return false;
    switch (controlId) {
    case kDragMidi: {
        QV::QGL::Control* button = findControl(kDragMidi);
        // The drag starts only while the button holds the mouse, that is, during a press. The
        // capture is released first, so that the drag operation can take over the mouse; an event
        // without capture is consumed and does nothing.
        if (button && button->hasCapture()) {
            button->releaseMouse();
            startMidiDrag();
        }
        return true;
    }
    case kBarsEdit:
    case kBeatsEdit:
    case kTicksEdit:
        // Only the finished value is applied. Taking each step of a drag would reset the finer
        // units and announce a change again and again.
        if (editIsFinal(data))
            applyZoneLength();
        return true;
    case kBaseKeyEdit:
        // Base key and fade time are preferences, not zone data, so they are stored without a
        // change notice and are read again when the page is next built.
        gPreferences.defMapBaseKey = std::clamp(int32_t(std::lround(editValue(valueEdit(kBaseKeyEdit)))), 0, 127);
        return true;
    case kFadeTimeEdit:
        // The reverse of the conversion in open: a shown 1.5 reads as 15, divided by 10 is 1.5 ms,
        // times 1000 is 1500 microseconds.
        gPreferences.defMapFadeTime =
            std::clamp(int32_t(std::lround(editValue(valueEdit(kFadeTimeEdit)) / 10.0 * 1000.0)), 0, kMaxFadeMicros);
        return true;
    case kTimeMachinePro: toggleTimeMachinePro(switchOn(kTimeMachinePro)); return true;
    case kBeatMachine: toggleBeatMachine(switchOn(kBeatMachine)); return true;
    case kAutoFindKeys: enable(kBaseKeyEdit, !switchOn(kAutoFindKeys)); return true;
    default: return false;
    }
}

// --- SEZoneEnvelopes ----------------------------------------------------------------------------

QV::QGL::Form* SEZoneEnvelopes::create() { return new (std::nothrow) SEZoneEnvelopes; }

void SEZoneEnvelopes::open()
{
    // The first call runs Form::open and then binds the controls; later calls run Form::open
    // alone, so nothing is bound twice.
    if (!built_) {
        built_ = true;
        Form::open();
        for (int32_t id : {kAddVolume, kAddPan, kAddPitch, kEnvelopeMenu, kDelete, kCopyLoop, kFollowSpeed,
                           kEnvelopeLoop, kRandomize, kCut, kCopy, kPaste, kPenTool, kQuickJump})
            bind(id);
        for (int32_t id : {kFollowSpeed, kEnvelopeLoop, kPenTool})
            if (auto* s = switchAt(id))
                s->setToggles(true);
        updateAddCaption();
        return;
    }
    Form::open();
}

// The zone's stored index may be negative or may name a slot whose envelope has been removed. Code
// that acts on an envelope should take the index from here: with 3 stored and slot 3 empty, the
// result is -1.
int32_t SEZoneEnvelopes::currentEnvelope() const
{
    const BZone* z = zone();
    BEngine* e = engine();
    if (!z || !e)
        return -1;
    const int32_t slot = z->editorState.zleIdxDisplayed;
    return slot >= 0 && slot < BZone::kZoneEnvelopes && e->zoneHasEnvelope(ownerAddress(), zoneIndex(), slot) ? slot
                                                                                                             : -1;
}

void SEZoneEnvelopes::refreshTab()
{
    ButtonMenuControlWrapper* button = menuAt(kEnvelopeMenu);
    if (button) {
        // The menu is rebuilt from nothing on each refresh; "-" is the caption until a selection
        // replaces it.
        button->model().removeAllItems();
        button->setText("-");
    }
    BZone* z = zone();
    BEngine* e = engine();
    const BGroup* g = zoneGroup();
    if (button && z && e && g) {
        for (int32_t slot = 0; slot < BZone::kZoneEnvelopes; ++slot) {
            if (!e->zoneHasEnvelope(ownerAddress(), zoneIndex(), slot))
                continue;
            const int32_t destination = zoneEnvelopeDestination(*g, e->zoneEnvelopeModulator(ownerAddress(), zoneIndex(), slot));
            // An envelope that modulates nothing has no name to show, so it is left out of the
            // menu.
            if (destination == 0)
                continue;
            // A refresh can change the zone's editor state: when no envelope is chosen, the first
            // one listed becomes the shown one. An index already set is not replaced.
            if (z->editorState.zleIdxDisplayed < 0)
                z->editorState.zleIdxDisplayed = int16_t(slot);
            const char* name = modulationTargetName(destination);
            // The item id is the slot number, which lets onControlEvent store the chosen id
            // directly as the zone's shown envelope.
            button->model().addItem(name ? name : "?", nullptr, slot);
        }
        if (z->editorState.zleIdxDisplayed >= 0)
            button->model().selectItemById(z->editorState.zleIdxDisplayed);
        button->applyMenuSelection();
    }
    // Read after the menu is filled, since that loop may just have chosen an envelope. A result of
    // 0 or more also proves that the zone and the engine exist, which the branch below relies on.
    const int32_t current = currentEnvelope();
    if (current >= 0) {
        setSwitch(kFollowSpeed, e->zoneEnvelopeSpeedLock(ownerAddress(), zoneIndex(), current) ? 1 : 0);
        setSwitch(kEnvelopeLoop, e->zoneEnvelopeLoopActive(ownerAddress(), zoneIndex(), current) ? 1 : 0);
        // The mask has one bit per envelope slot: with mask 5 (bits 0 and 2), slot 2 shows the pen
        // on and slot 1 shows it off.
        setSwitch(kPenTool, (z->editorState.penToolMask >> current) & 1u);
    } else {
        for (int32_t id : {kFollowSpeed, kEnvelopeLoop, kPenTool})
            setSwitch(id, 0);
    }
    if (owner() && owner()->inPopup())
        showAndEnable(kQuickJump, false);
    updateAddCaption();
    invalidate();
}

void SEZoneEnvelopes::updateAddCaption()
{
    // Despite its id, this is the button that adds an envelope for the last touched parameter.
    auto* button = switchAt(kAddPitch);
    if (!button)
        return;
    std::string caption = kAddLastTouchedText;
    BEngine* e = engine();
    const BZone* z = zone();
    if (e && z) {
        const LastTouchedParameter& last = e->lastTouchedParameter;
        const BParDescriptor* descriptor = last.valid ? describedParameter(last.tag) : nullptr;
        // The parameter is named only if it was touched in this instrument and in this zone's
        // group, can be modulated (a destination other than 0) and has a label. Otherwise the
        // general caption stays.
        if (descriptor && last.address == ownerAddress() && last.groupIndex == z->groupIndex &&
            descriptor->destination != 0 && descriptor->label) {
            char text[96];
            // Bounded by the buffer: a caption longer than 95 characters is cut, not overrun.
            std::snprintf(text, sizeof text, "add: %s", descriptor->label);
            caption = text;
        }
    }
    // This runs on each timer tick, so the button is written only when its caption really changes.
    if (button->text() != caption)
        button->setTextString(caption);
}

bool SEZoneEnvelopes::handleEvent(int32_t code, intptr_t data)
{
    // The engine keeps the last touched parameter and the page polls it, so the caption follows
    // while the page is open. The event still goes on to Form.
    if (code == QV::QGL::kTimerTickEvent)
        updateAddCaption();
    return Form::handleEvent(code, data);
}

int32_t SEZoneEnvelopes::showEnvelopeOfKind(int32_t kind)
{
    BZone* z = zone();
    BEngine* e = engine();
    const BGroup* g = zoneGroup();
    if (!z || !e || !g)
        return -1;
    int32_t wanted = 0;
    if (kind == 0) {
        // Destination 2 is volume and 3, in the next branch, is pan. The remaining kind takes its
        // destination from the last touched parameter.
        wanted = 2;
    } else if (kind == 1) {
        wanted = 3;
    } else {
        const LastTouchedParameter& last = e->lastTouchedParameter;
        const BParDescriptor* descriptor = last.valid ? describedParameter(last.tag) : nullptr;
        wanted = descriptor ? descriptor->destination : 0;
    }
    // 0 must stop here: zoneEnvelopeDestination also returns 0 for an envelope without a target,
    // and the search would take that for a match.
    if (wanted == 0)
        return -1;
    for (int32_t slot = 0; slot < BZone::kZoneEnvelopes; ++slot) {
        if (!e->zoneHasEnvelope(ownerAddress(), zoneIndex(), slot))
            continue;
        if (zoneEnvelopeDestination(*g, e->zoneEnvelopeModulator(ownerAddress(), zoneIndex(), slot)) != wanted)
            continue;
        // The lowest matching slot wins when several envelopes modulate the same destination. The
        // owner's tools are refreshed at once, because they depend on the shown envelope.
        z->editorState.zleIdxDisplayed = int16_t(slot);
        if (owner())
            owner()->refreshEnvelopeTools();
        return 0;
    }
    return -1;
}

// Follows the shown envelope to its modulator, from there to the first target in use, and opens
// that in the instrument's edit view. If any link is missing, or the owner's host shows another
// kind of form, nothing happens.
void SEZoneEnvelopes::jumpToEnvelopeTarget()
{
    const int32_t slot = currentEnvelope();
    const BGroup* g = zoneGroup();
    BEngine* e = engine();
    InstEditSubFormCtrl* host = owner() ? owner()->host() : nullptr;
    auto* view = host ? dynamic_cast<InstEdit*>(host->form()) : nullptr;
    if (slot < 0 || !g || !e || !view)
        return;
    const int32_t source = e->zoneEnvelopeModulator(ownerAddress(), zoneIndex(), slot);
    const BParExternalMod* block = g->externalModulators.slot(source);
    if (!block)
        return;
    for (int32_t t = 0; t < std::min(block->targetCount, int32_t(BParModBase::kMaxTargets)); ++t)
        if (const BModTarget& target = block->targets[t]; target.destination != 0) {
            // An object index of 255 means no particular slot and is passed on as -1; other values
            // go through unchanged.
            const int32_t targetSlot = target.objectIndex == 255 ? -1 : int32_t(target.objectIndex);
            view->jumpTo(InstEdit::kJumpToTarget, target.destination, targetSlot, source, true);
            return;
        }
}

// Two notices in this order: the engine records a zone change for the undo list, then the owner's
// instrument is told. Commands that change only the view or the clipboard do not come here.
void SEZoneEnvelopes::markChanged()
{
    if (BEngine* e = engine())
        e->instrumentChanged(ownerAddress(), kZoneChange, zoneIndex(), 0);
    notifyChange();
}

void SEZoneEnvelopes::addEnvelope(int32_t kind)
{
    BEngine* e = engine();
    if (!e || !zone() || ownerAddress() < 0)
        return;
    // A result other than 0 means nothing was added: the user is told, and no change is recorded.
    if (e->addZoneEnvelope(ownerAddress(), zoneIndex(), kind) != 0) {
        pageBox(kAddFailedText, QV::GP::MessageBoxIcon::error);
        return;
    }
    // The menu is rebuilt first so that it lists the new envelope; then the envelope for this kind
    // is made the shown one.
    refreshTab();
    showEnvelopeOfKind(kind);
    markChanged();
}

bool SEZoneEnvelopes::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    (void)data;
    if (code != QV::QGL::kValueChangedEvent || !owner())
        return false;
    BEngine* e = engine();
    BZone* z = zone();
    if (!e || !z)
        return false;
    const int32_t address = ownerAddress();
    const int32_t index = zoneIndex();
    // These commands need no shown envelope, so they are handled before the test for one. Adding
    // in particular has to work in a zone that has none yet.
    switch (controlId) {
    case kAddVolume: addEnvelope(0); return true;
    case kAddPan: addEnvelope(1); return true;
    case kAddPitch: addEnvelope(2); return true;
    case kEnvelopeMenu: {
        ButtonMenuControlWrapper* menu = menuAt(kEnvelopeMenu);
        int64_t id = -1;
        if (menu && menu->chosenId(id) && id >= 0 && id < BZone::kZoneEnvelopes) {
            z->editorState.zleIdxDisplayed = int16_t(id);
            owner()->refreshEnvelopeTools();
            notifyChange();
        }
        return true;
    }
    case kQuickJump: jumpToEnvelopeTarget(); return true;
    default: break;
    }
    const int32_t current = currentEnvelope();
    // The commands below all act on the shown envelope. Without one the click is consumed and
    // nothing changes.
    if (current < 0)
        return true;
    // In this switch, break leads to markChanged and so to an undo entry, while return true ends
    // without one. A new command has to take the way that fits what it did.
    switch (controlId) {
    case kDelete:
        if (pageBox(kReallyDeleteText, QV::GP::MessageBoxIcon::warning, QV::GP::MessageBoxButtons::okCancel) !=
            QV::GP::MessageBoxResult::ok)
            return true;
        e->removeZoneEnvelope(address, index, current);
        break;
    case kCopyLoop: {
        const int32_t loop = z->editorState.selectedLoopIdx;
        // Needs a selected loop from 0 to 7 whose mode is at least kModeUntilEnd; anything else
        // has no range worth copying.
        if (loop < 0 || loop > 7 || z->loops[loop].mode < BLoop::kModeUntilEnd)
            return true;
        e->setZoneEnvelopeLoop(address, index, current, z->loops[loop].loopStart, z->loops[loop].loopLength, false);
        e->setZoneEnvelopeLoopActive(address, index, current, true);
        break;
    }
    case kFollowSpeed: e->setZoneEnvelopeSpeedLock(address, index, current, switchOn(kFollowSpeed)); break;
    case kEnvelopeLoop: {
        int32_t start = 0, length = 0;
        e->zoneEnvelopeLoop(address, index, current, start, length);
        const bool on = switchOn(kEnvelopeLoop);
        // Switching on an envelope loop that has no length yet makes it span the whole sample:
        // start 0, length currentFrames. Switching off writes the stored range back unchanged, so
        // it is there again the next time.
        if (on && length < 1) {
            start = 0;
            length = owner()->currentFrames();
        }
        e->setZoneEnvelopeLoop(address, index, current, start, length, false);
        e->setZoneEnvelopeLoopActive(address, index, current, on);
        break;
    }
    case kRandomize:
        // One random level per slice of the grid: without a grid the button
        // did nothing at all, unexplained.
        if (z->gridMode == BZone::kGridModeNone) {
            pageBox(kNoGridText, QV::GP::MessageBoxIcon::information);
            return true;
        }
        e->randomZoneEnvelopeFromSlices(address, index, current);
        break;
    // Cut without a selection (or with no points in it) and Paste with an
    // empty clipboard change nothing: the instrument is not asked to be
    // saved for them.
    case kCut:
        if (!e->cutZoneEnvelopeSelection(address, index, current))
            return true;
        break;
    case kCopy:
        // Copying fills the clipboard only: the instrument is not changed,
        // nor asked to be saved for it.
        e->copyZoneEnvelopeSelection(address, index, current);
        return true;
    case kPaste:
        if (!e->pasteZoneEnvelope(address, index, current))
            return true;
        break;
    case kPenTool: {
        // One bit per slot: envelope 3 has the value 8, so setting or clearing it leaves the pens
        // of the other envelopes alone.
        const uint16_t bit = uint16_t(1u << current);
        if (switchOn(kPenTool) && z->gridMode != BZone::kGridModeNone) {
            z->editorState.penToolMask = uint16_t(z->editorState.penToolMask | bit);
        } else {
            // The pen needs the grid. Without it the message appears, the bit is cleared, and the
            // refreshTab below puts the switch back to off.
            if (switchOn(kPenTool))
                pageBox(kNoGridText, QV::GP::MessageBoxIcon::warning);
            z->editorState.penToolMask = uint16_t(z->editorState.penToolMask & ~bit);
        }
        owner()->refreshEnvelopeTools();
        refreshTab();
        // Drawing with the pen is the editor's state, not the instrument's.
        return true;
    }
    default: return false;
    }
    markChanged();
    return true;
}

// --- SEWaveEdit -------------------------------------------------------------------------------------

QV::QGL::Form* SEWaveEdit::create() { return new (std::nothrow) SEWaveEdit; }

// built_ is set last here, because refreshTab tests it: a refresh that comes while the page is
// being set up does nothing until the controls are bound.
void SEWaveEdit::open()
{
    Form::open();
    if (built_)
        return;
    for (int32_t id : {kCut, kCopy, kPaste, kDeleteButton, kCrop, kDuplicate, kFadeIn, kFadeOut, kSilence,
                       kNormalize, kReverse, kDcRemoval, kUndo, kRedo, kNotEditableLabel, kUndoMenu, kRedoMenu,
                       kStartEdit, kEndEdit, kLengthEdit})
        bind(id);
    for (int32_t id : {kStartEdit, kEndEdit, kLengthEdit})
        if (ValueEditEx* edit = valueEdit(id); edit && edit->editForm())
            edit->editForm()->forceWrite = true;
    for (int32_t id : {kStartBars, kEndBars, kLengthBars})
        bind(id);
    showNotEditable(false, nullptr);
    built_ = true;
}

void SEWaveEdit::showNotEditable(bool notEditable, const char* reason)
{
    // Disables every control but the label that gives the reason. refreshTab enables the three
    // selection edits again, so a caller that wants them disabled calls this afterwards. A null
    // reason keeps the label's present text.
    for (const std::unique_ptr<QV::QGL::Control>& c : controls())
        if (c && c->id() != kNotEditableLabel)
            c->setEnabled(!notEditable);
    if (QV::QGL::LabelControl* label = labelAt(kNotEditableLabel)) {
        label->setVisible(notEditable);
        if (reason)
            label->setText(reason);
    }
}

void SEWaveEdit::refreshTab()
{
    const BZone* z = zone();
    BEngine* e = engine();
    // Does nothing unless this is the zone's page, which saves reading the edit history for a page
    // that is not shown.
    if (!built_ || !z || !e || z->editorState.curEditorTab != kSampleEditPage)
        return;
    std::vector<std::string> names;
    // The position splits the list: names before it can be undone, names from it on can be redone.
    // With A, B, C and position 2, the undo menu has B (-1) and A (-2), the redo menu C (1). The
    // ids are the signed steps stepEditHistory takes.
    const int32_t position = e->listZoneEditHistory(ownerAddress(), zoneIndex(), names);
    if (ButtonMenuControlWrapper* undo = menuAt(kUndoMenu)) {
        undo->model().removeAllItems();
        // The newest step first: one step back is -1.
        for (int32_t g = position - 1, id = -1; g >= 0; --g, --id)
            undo->model().addItemString(g < int32_t(names.size()) ? names[size_t(g)] : std::string("?"), nullptr, id);
        // The placeholder has id 0, which onControlEvent ignores.
        if (position <= 0)
            undo->model().addItem(kNothingText, nullptr, 0);
    }
    if (ButtonMenuControlWrapper* redo = menuAt(kRedoMenu)) {
        redo->model().removeAllItems();
        int32_t id = 1;
        // A negative position starts the redo list at 0 instead of indexing before the first name.
        for (int32_t g = std::max(position, 0); g < int32_t(names.size()); ++g, ++id)
            redo->model().addItemString(names[size_t(g)], nullptr, id);
        if (id == 1)
            redo->model().addItem(kNothingText, nullptr, 0);
    }
    for (int32_t id : {kStartEdit, kEndEdit, kLengthEdit})
        showAndEnable(id, true);
    for (int32_t id : {kStartBars, kEndBars, kLengthBars})
        showAndEnable(id, false);
    const int32_t frames = owner() ? owner()->currentFrames() : 0;
    const int32_t rate = z->sample ? int32_t(z->sample->playback.sampleRate) : 0;
    // Time is shown only with a known sample rate, which is also the divisor below; without one
    // the edits fall back to frames.
    const bool tenths = z->editorState.selectionUnit == 1 && rate > 0;
    // Tenths of a millisecond: 22050 frames at 44100 Hz are 22050 * 10000 / 44100 = 5000, which
    // scale 10 shows as 500.0 ms.
    const double maximum = tenths ? double(frames) * 10000.0 / double(rate) : double(frames);
    const int32_t start = z->editorState.selectionStart;
    const int32_t length = z->editorState.selectionLength;
    // The zone stores start and length; the end is derived from them, here and not in the zone, so
    // the three edits agree.
    const std::array<std::pair<int32_t, double>, 3> values = {{{kStartEdit, double(start)},
                                                               {kEndEdit, double(start) + double(length)},
                                                               {kLengthEdit, double(length)}}};
    for (const auto& [id, frameValue] : values) {
        ValueEditEx* edit = valueEdit(id);
        if (!edit)
            continue;
        edit->setIntRange("", 0.0, maximum, tenths ? 10.0f : 1.0f);
        if (length > 0) {
            const double shown = tenths ? frameValue * 10000.0 / double(rate) : frameValue;
            // setValue takes the unscaled number, so the scale set just above is divided out: 5000
            // at scale 10 is set as 500.
            edit->setValue(shown / double(edit->scale()));
            if (edit->valueField())
                edit->valueField()->setUndefined(false);
        } else if (edit->valueField()) {
            // With no selection the fields show no value at all, which keeps them apart from a
            // selection that starts at 0.
            edit->valueField()->setUndefined(true);
        }
    }
    invalidate();
}

bool SEWaveEdit::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    (void)data;
    if (code != QV::QGL::kValueChangedEvent || !owner())
        return false;
    SampleEditorModule* panel = owner();
    switch (controlId) {
    // The value goes to the panel in the unit the edit shows, frames or tenths of a millisecond,
    // without conversion here.
    case kStartEdit: panel->setSelectionStart(editValue(valueEdit(kStartEdit))); break;
    case kEndEdit: panel->setSelectionEnd(editValue(valueEdit(kEndEdit))); break;
    case kLengthEdit: panel->setSelectionLength(editValue(valueEdit(kLengthEdit))); break;
    case kCut: panel->sampleEditCommand(SampleEditorModule::kCutCommand); break;
    // Copying changes neither the sample nor its history, so it skips the refresh below.
    case kCopy: panel->sampleEditCommand(SampleEditorModule::kCopyCommand); return true;
    case kPaste: panel->sampleEditCommand(SampleEditorModule::kPasteCommand); break;
    case kDeleteButton: panel->sampleEditCommand(SampleEditorModule::kDeleteCommand); break;
    case kCrop: panel->sampleEditCommand(SampleEditorModule::kCropCommand); break;
    case kDuplicate: panel->sampleEditCommand(SampleEditorModule::kDuplicateCommand); break;
    // The numbers select the transformation and do not follow the order of these lines: reverse is
    // 5 and DC removal 4.
    case kFadeIn: panel->transformSelection(0); break;
    case kFadeOut: panel->transformSelection(1); break;
    case kSilence: panel->transformSelection(2); break;
    case kNormalize: panel->transformSelection(3); break;
    case kReverse: panel->transformSelection(5); break;
    case kDcRemoval: panel->transformSelection(4); break;
    case kUndo: panel->stepEditHistory(-1); break;
    case kRedo: panel->stepEditHistory(1); break;
    case kUndoMenu:
    case kRedoMenu: {
        ButtonMenuControlWrapper* menu = menuAt(controlId);
        int64_t id = 0;
        // Id 0 is both the starting value and the "<nothing>" row, so neither a missing choice nor
        // the placeholder moves the history.
        if (!menu || !menu->chosenId(id) || id == 0)
            return true;
        // The chosen row can skip several steps at once: -2 goes back two edits, 1 goes forward
        // one.
        panel->stepEditHistory(int32_t(id));
        break;
    }
    default: return false;
    }
    // The edits may have moved the history position or the selection, so both menus and the three
    // fields are read again.
    refreshTab();
    return true;
}
