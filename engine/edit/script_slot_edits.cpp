// The script panel's writes into running scripts (control values, texts,
// cursors, event words), its rebuild requests, the delivery of control
// events to the scripts' callbacks, the help texts of controls, and the
// source, title, bypass and text file of a script slot.
//
// Control and element indices come from scripts and stored files: an index
// outside its list changes nothing.

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/script/script_control_lists.h"
#include "engine/script/script_control_tables.h"
#include "engine/script/script_control_values.h"
#include "engine/script/script_event.h"
#include "engine/script/script_processor.h"

#include "varave/gp/digest.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace {

// First address past the instruments. Container n holds the addresses from n * kPrograms up, which
// is why dividing an address by kPrograms gives its container elsewhere in this code.
constexpr int32_t kScriptStripAddress = BBank::kSlotCount * BProgramContainer::kPrograms;
// Caps the columns of a table that can be written, whatever its element count says: 200 elements
// leave 128 usable, 32 leave 32.
constexpr int32_t kTableColumns = 128;

bool validScriptSlot(int32_t slot) noexcept { return slot >= 0 && slot < BProgram::kScriptSlots; }

// The slot record and processor an address and slot name: the multi's for a
// negative address, else the instrument's. Empty for a missing instrument.
struct ScriptSlotRef {
    BParScript* block = nullptr;
    // Can be null while block is set. The reverse does not happen, so a caller that has tested
    // processor may use block without a test of its own.
    ScriptProcessor* processor = nullptr;
    // Stays null for the multi's slots, so it also tells an instrument's slot from one of the
    // multi.
    BProgram* program = nullptr;
};

ScriptSlotRef scriptSlotOf(BEngine& engine, int32_t address, int32_t slot) noexcept
{
    ScriptSlotRef ref;
    // Both arrays below are indexed with slot, so it is checked here once for all callers. They
    // get an empty reference and need to test only the pointer they use.
    if (!validScriptSlot(slot) || address >= kScriptStripAddress)
        return ref;
    if (address < 0) {
        ref.block = &engine.rack().multiScriptSlots[slot];
        ref.processor = engine.rack().multiScripts[slot].get();
        return ref;
    }
    ref.program = engine.instrumentAt(address);
    if (ref.program) {
        ref.block = &ref.program->scriptSlots[slot];
        ref.processor = ref.program->scriptProcessors[slot];
    }
    return ref;
}

// The control records of a slot that the panel writes, with the
// instrument marked modified; null when there is nothing to write into.
ScriptControlValues* writableControls(BEngine& engine, int32_t address, int32_t slot, ScriptProcessor*& processor)
{
    const ScriptSlotRef ref = scriptSlotOf(engine, address, slot);
    processor = ref.processor;
    if (!processor)
        return nullptr;
    // The mark is set before the callers check their control and element. Code that only reads, or
    // writes something that is not saved, should use scriptSlotOf instead, as
    // setScriptControlEventWord does.
    if (ref.program)
        engine.setInstrumentChanged(address, true, true);
    return processor->controlValues;
}

// Indices count separately within each kind: with 2 knobs and 5 buttons, index 3 is valid for a
// button only.
bool hasControl(const ScriptControlValues& controls, int32_t kind, int32_t control) noexcept
{
    return control >= 0 && control < controls.count(kind);
}

bool clampsToRange(int32_t kind) noexcept
{
    return kind == kScriptControlKnob || kind == kScriptControlValueEdit || kind == kScriptControlSlider;
}

} // namespace

int32_t BEngine::takeScriptFileSelectorNavigation(int32_t address, int32_t scriptSlot, int32_t control) noexcept
{
    ScriptProcessor* processor = scriptSlotOf(*this, address, scriptSlot).processor;
    if (!processor || control < 0 || control >= processor->controlTables().count(kScriptControlFileSelector))
        return 0;
    int32_t& pending = processor->controlTables().fileSelectors[size_t(control)].navigation;
    // Reading consumes the request: the pending step is returned and set to 0, so a second call
    // returns 0 until a new step is stored.
    return std::exchange(pending, 0);
}

// Each kind has its own rule for a bad value: switches reduce it to 0 or 1, kinds with a range
// clamp it, and menus, tables and waveforms ignore an index outside their list. Kinds not named
// here store nothing.
void BEngine::setScriptControlValue(int32_t address, int32_t scriptSlot, int32_t kind, int32_t control,
                                    int32_t value, int32_t element, bool notify)
{
    ScriptProcessor* processor = nullptr;
    ScriptControlValues* controls = writableControls(*this, address, scriptSlot, processor);
    if (!controls || !hasControl(*controls, kind, control))
        return;
    if (kind == kScriptControlButton || kind == kScriptControlSwitch) {
        controls->value(kind, control) = value != 0 ? 1 : 0;
    } else if (clampsToRange(kind)) {
        // Ranges may be declared from high to low.
        const ScriptControlValues::Range range = controls->range(kind, control);
        // std::clamp needs its bounds in order. A range declared from 100 to 0 gives low 0 and
        // high 100, so a value of 120 is stored as 100.
        const int32_t low = std::min(range.first, range.second);
        const int32_t high = std::max(range.first, range.second);
        controls->value(kind, control) = std::clamp(value, low, high);
    } else if (kind == kScriptControlMenu) {
        // The value is the index of an entry, so it is dropped and not clamped: in a menu of 3
        // entries, 3 leaves the selection as it was.
        if (value >= 0 && value < controls->elementCount(kind, control))
            controls->value(kind, control) = value;
    } else if (kind == kScriptControlTable) {
        const int32_t columns = std::min(controls->elementCount(kind, control), kTableColumns);
        if (element >= 0 && element < columns)
            controls->element(kind, control, element) = value;
    } else if (kind == kScriptControlWaveform) {
        // The index one past the last entry addresses the waveform's own value instead of an
        // entry; higher indices do nothing.
        if (element >= 0 && element < ScriptControlLists::kWaveformEntries)
            controls->element(kind, control, element) = value;
        else if (element == ScriptControlLists::kWaveformEntries)
            controls->value(kind, control) = value;
    }
    // Reached even when the rule of the kind dropped the value, so the flag says that a write was
    // tried, not that something changed.
    if (notify)
        processor->uiValuesChanged = 1;
}

void BEngine::setScriptControlText(int32_t address, int32_t scriptSlot, int32_t kind, int32_t control,
                                   const char* text, int32_t index, bool notify)
{
    ScriptProcessor* processor = nullptr;
    ScriptControlValues* controls = writableControls(*this, address, scriptSlot, processor);
    if (!controls || !hasControl(*controls, kind, control))
        return;
    // A text edit has a single text and ignores index; a file selector has three, 0 to 2. Null
    // text is stored as an empty one, and other kinds keep what they have.
    if (kind == kScriptControlTextEdit)
        controls->setText(kind, control, 0, text ? text : "");
    else if (kind == kScriptControlFileSelector && index >= 0 && index <= 2)
        controls->setText(kind, control, index, text ? text : "");
    if (notify)
        processor->uiValuesChanged = 1;
}

void BEngine::setScriptXYCoordinate(int32_t address, int32_t scriptSlot, int32_t kind, int32_t cursor,
                                    double value, int32_t axis, bool notify)
{
    ScriptProcessor* processor = nullptr;
    ScriptControlValues* controls = writableControls(*this, address, scriptSlot, processor);
    // No pad is named in the call: the cursor is checked against the cursor count of the whole
    // slot. Axis 0 and 1 are the two coordinates of a cursor.
    if (!controls || kind != kScriptControlXY || cursor < 0 || cursor >= controls->xyCursorCount() || axis < 0
        || axis > 1)
        return;
    // NaN is held at 0 as well.
    controls->xyCoordinate(cursor, axis) = value >= 1.0 ? 1.0 : (value > 0.0 ? value : 0.0);
    if (notify)
        processor->uiValuesChanged = 1;
}

// The two kinds treat a bad element differently: a table falls back to column 0, while a pad keeps
// its active cursor. A pad with 6 elements has 3 cursors, so 0 to 2 are accepted.
void BEngine::setScriptControlActiveElement(int32_t address, int32_t scriptSlot, int32_t kind, int32_t control,
                                            int32_t element)
{
    ScriptProcessor* processor = nullptr;
    ScriptControlValues* controls = writableControls(*this, address, scriptSlot, processor);
    if (!controls || !hasControl(*controls, kind, control))
        return;
    if (kind == kScriptControlTable) {
        const int32_t columns = std::min(controls->elementCount(kind, control), kTableColumns);
        controls->activeElement(kind, control) = element >= 0 && element < columns ? element : 0;
    } else if (kind == kScriptControlXY) {
        // A pad's elements are its values, two per cursor.
        if (element >= 0 && element < controls->elementCount(kind, control) / 2)
            controls->activeElement(kind, control) = element;
    }
}

void BEngine::setScriptControlEventWord(int32_t address, int32_t scriptSlot, int32_t kind, int32_t control,
                                        int32_t word) noexcept
{
    // The range test relies on the order of the kind constants, with the button lowest and the pad
    // highest. Labels lie between them and are left out by name. postScriptUiEvent makes the same
    // test, so a new kind affects both.
    if (kind < kScriptControlButton || kind > kScriptControlXY || kind == kScriptControlLabel)
        return;
    // Goes round writableControls on purpose of effect: an event word is written without marking
    // the instrument modified.
    ScriptProcessor* processor = scriptSlotOf(*this, address, scriptSlot).processor;
    ScriptControlValues* controls = processor ? processor->controlValues : nullptr;
    if (controls && hasControl(*controls, kind, control))
        controls->eventWord(kind, control) = word;
}

void BEngine::requestScriptPanelRebuild(int32_t address, int32_t scriptSlot) noexcept
{
    const ScriptSlotRef ref = scriptSlotOf(*this, address, scriptSlot);
    if (!ref.processor)
        return;
    // The flag on the processor names the slot to rebuild; the one on the program, set below, says
    // that some script of the instrument has changed. A multi script has only the first.
    ref.processor->uiLayoutChanged = 1;
    if (ref.program)
        ref.program->scriptStateChanged = true;
}

void BEngine::markScriptPanelsChanged(int32_t address) noexcept
{
    if (address >= 0) {
        if (BProgram* program = instrumentAt(address))
            program->scriptStateChanged = true;
        return;
    }
    // A negative address stands for the whole rack, so the mark goes to the containers of the
    // single kind, one by one.
    for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
        const BProgramContainer* slot = rack().slot(s);
        if (!slot || slot->kind() != BProgramContainer::kSingle)
            continue;
        for (int16_t number : slot->programList)
            if (BProgram* program = slot->program(number)) {
                program->scriptStateChanged = true;
                // One marked program is enough for a container, so the search ends at the first
                // number in the list that has a program.
                break;
            }
    }
}

// ---------------------------------------------------------------------------
// Control events

int32_t BEngine::postScriptUiEvent(int32_t address, int32_t scriptSlot, int32_t kind, int32_t control, bool viaJob,
                                   bool immediate)
{
    if (kind < kScriptControlButton || kind > kScriptControlXY || kind == kScriptControlLabel)
        return 0;
    const ScriptSlotRef ref = scriptSlotOf(*this, address, scriptSlot);
    const ScriptControlValues* controls = ref.processor ? ref.processor->controlValues : nullptr;
    if (!controls || !hasControl(*controls, kind, control))
        return 0;
    const MPrsCallback* callback = controls->callback(kind, control);
    // A control without a callback has nothing to run, so no event id or request record is used up
    // for it.
    if (!callback)
        return 0;
    // Turns the slot's channel, counted from 1, into one counted from 0: 3 becomes 2, while 1 and
    // 0 both become 0. The multi's scripts use 0.
    const int32_t channel = address < 0 ? 0 : std::max(slotMidiChannel(address / BProgramContainer::kPrograms) - 1, 0);
    // The immediate way runs the callback inside this call, with an event on the stack, so nothing
    // may keep a pointer to that event afterwards.
    if (immediate) {
        EngineEvent event;
        event.eventId = nextEventId();
        event.midiChannel = channel;
        event.address = address;
        event.lastSlot = scriptSlot;
        event.control = callback;
        runScriptUiCallback(event);
        return 0;
    }
    // A negative result means that no record was claimed, so there is nothing to deliver or
    // release. Records not sent through the job are left for the per-block pass.
    const int32_t record = requestTable.postScriptRequest(channel, address, scriptSlot, callback, viaJob);
    // The per-block pass skips via-job records: one the job cannot turn
    // into an event (no event record free) is dropped, not left claimed.
    if (record >= 0 && viaJob)
        jobQueue().runSync([this, record]() noexcept {
            if (!deliverScriptRequest(record))
                requestTable.release(record);
        });
    return 0;
}

bool BEngine::deliverScriptRequest(int32_t record) noexcept
{
    // Obtained first because it supplies the event's id. When none is free the request is still
    // claimed, and releasing it or trying again is up to the caller; the job in postScriptUiEvent
    // releases it.
    BEventRecordE* notification = queueParameterNotification(record);
    if (!notification)
        return false;
    // This is a reference into the table, so its fields must be copied into the event before the
    // record is released below.
    const BEngineRequestTable::Record& request = requestTable.record(record);
    EngineEvent event;
    event.eventId = notification->head.first;
    event.midiChannel = request.channel;
    event.address = request.address;
    event.lastSlot = request.value;
    event.control = static_cast<const MPrsCallback*>(request.control);
    // Released before the callback runs, so the record is free again if the script's own work
    // leads to another request.
    requestTable.release(record);
    runScriptUiCallback(event);
    // The notification stays in use until the callback has returned, because the running event
    // carries its id.
    eventPools.e.unlinkInUse(notification);
    return true;
}

void BEngine::runScriptUiCallback(EngineEvent& event) noexcept
{
    const ScriptSlotRef ref = scriptSlotOf(*this, event.address, event.lastSlot);
    // A non-null processor implies a non-null block, so block needs no test. Bypass is read at
    // delivery: an event posted before the slot was bypassed no longer runs.
    if (ref.processor && !ref.block->bypass)
        ref.processor->executeCallback(ScriptProcessor::kUiControlCallback, &event);
    // Set even when the slot is empty or bypassed, so the event counts as handled either way.
    event.dispatched = 1;
}

void BEngine::runScriptCallback7(EngineEvent& event) noexcept
{
    // The multi's scripts are called one slot at a time, by the slot in the event. An instrument's
    // event ignores that slot and visits all of them.
    if (event.address < 0) {
        const ScriptSlotRef ref = scriptSlotOf(*this, event.address, event.lastSlot);
        if (ref.processor && !ref.block->bypass)
            ref.processor->executeCallback(ScriptProcessor::kUiUpdateCallback, &event);
    } else if (event.address < kScriptStripAddress) {
        // The slots run in ascending order with the same event object, so what one callback
        // changes in it is seen by the next.
        for (int32_t j = 0; j < BProgram::kScriptSlots; ++j) {
            const ScriptSlotRef ref = scriptSlotOf(*this, event.address, j);
            if (ref.processor && !ref.block->bypass)
                ref.processor->executeCallback(ScriptProcessor::kUiUpdateCallback, &event);
        }
    }
    event.dispatched = 1;
}

// ---------------------------------------------------------------------------
// Help texts

bool BEngine::setScriptControlHelp(int32_t address, int32_t scriptSlot, int32_t kindCode, int32_t controlId,
                                   const char* text)
{
    // Address, slot, kind and control id together identify a help text. A match is overwritten,
    // which keeps one record per control however often a script sets its help.
    for (ScriptControlHelp& help : scriptControlHelp)
        if (help.address == address && help.scriptSlot == scriptSlot && help.kindCode == kindCode
            && help.controlId == controlId) {
            help.text = text ? text : "";
            return true;
        }
    ScriptControlHelp added;
    added.address = address;
    added.scriptSlot = scriptSlot;
    added.kindCode = kindCode;
    added.controlId = controlId;
    added.text = text ? text : "";
    scriptControlHelp.push_back(std::move(added));
    return true;
}

void BEngine::setHoveredScriptControl(int32_t address, int32_t scriptSlot, int32_t kind, int32_t index) noexcept
{
    for (size_t i = 0; i < scriptControlHelp.size(); ++i) {
        const ScriptControlHelp& help = scriptControlHelp[i];
        if (help.address == address && help.scriptSlot == scriptSlot && help.kindCode == kind &&
            help.controlId == index) {
            // The list index is stored, not a pointer, since adding a record can move the list in
            // memory. When no record matches, the previous index stays.
            hoveredScriptHelp = int32_t(i);
            return;
        }
    }
}

bool BEngine::removeScriptControlHelp(int32_t address, int32_t scriptSlot)
{
    // A removed record takes the last one's place, and that record is
    // examined next.
    size_t i = 0;
    while (i < scriptControlHelp.size()) {
        const ScriptControlHelp& help = scriptControlHelp[i];
        // A slot of -1 matches every slot of the address. The address itself has no such wildcard.
        if (help.address == address && (scriptSlot == -1 || help.scriptSlot == scriptSlot)) {
            // The last record is not moved onto itself, only dropped. With A, B and C, removing A
            // gives C, B, and C is tested next because i has not advanced; the order of the list
            // is not kept.
            if (i + 1 < scriptControlHelp.size())
                scriptControlHelp[i] = std::move(scriptControlHelp.back());
            scriptControlHelp.pop_back();
        } else {
            ++i;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// The slot record

void BEngine::setScriptTextFileName(int32_t address, int32_t scriptSlot, const char* text)
{
    // Only the name is stored; no file is opened here.
    if (BParScript* block = scriptSlotOf(*this, address, scriptSlot).block)
        block->textFileName = text ? text : "";
}

void BEngine::setScriptSource(int32_t address, int32_t scriptSlot, const char* text, bool apply)
{
    BParScript* block = scriptSlotOf(*this, address, scriptSlot).block;
    if (!block)
        return;
    block->sourceText = text ? text : "";
    // Without apply the new text is only kept and the slot flagged, so the running script goes on
    // as it was until a later call applies a text.
    block->touchedButNotApplied = !apply;
    if (!apply)
        return;
    // Both calls return references into the block, so these lines set flags that the
    // initialisation started below can find. They must come before it.
    block->initPending() = true;
    block->valuesSaved() = true;
    if (address < 0) {
        // The multi keeps its own state per slot beside the block, and both are marked before its
        // scripts are initialised again. The instrument steps further down do not apply to it.
        BBank::MultiScriptState& state = rack().multiScriptStates[scriptSlot];
        state.pendingInit = true;
        state.changed = true;
        reinitialiseMultiScripts();
        return;
    }
    refreshInstruments(address, false, true);
    rebuildAutomationMaps(address / BProgramContainer::kPrograms);
    // The instrument is looked up after the refresh and may be missing, so the pointer is tested
    // before use.
    if (BProgram* program = instrumentAt(address))
        program->publishModulatorIndex(&jobQueue());
}

void BEngine::setScriptSlotFlag(int32_t address, int32_t scriptSlot, bool bypass) noexcept
{
    BParScript* block = scriptSlotOf(*this, address, scriptSlot).block;
    // Setting the state it already has does nothing: no modified mark is left and, for a multi
    // script, no sounding note is cut.
    if (!block || block->bypass == bypass)
        return;
    // The switch is saved with the instrument or the multi: quitting asks
    // before it is lost.
    if (address >= 0) {
        block->bypass = bypass;
        setInstrumentChanged(address, true, true);
        return;
    }
    rack().multiScriptsEdited = true;
    // A held note a multi script moved would get its note-off past the slot
    // now bypassed (or through it, now back), which moves it elsewhere: the
    // note would hang. The rack's notes end here, as on an Apply.
    EngineLock lock(*this, -1);
    // Changed while the lock is held, and the lock lasts to the end of the method, so the switch
    // and the end of the notes form one step for code that takes the same lock.
    block->bypass = bypass;
    // A slot with no processor or no source text cannot have moved a note, so switching it leaves
    // the sounding voices alone.
    if (rack().multiScripts[scriptSlot] && block->sourceText.length() > 0)
        if (BVoiceControl* voices = voiceControl())
            voices->killAllVoices(-1);
}

void BEngine::setScriptTitle(int32_t address, int32_t scriptSlot, const char* text)
{
    if (BParScript* block = scriptSlotOf(*this, address, scriptSlot).block)
        block->description = text ? text : "";
}

void BEngine::setScriptPassword(int32_t address, int32_t scriptSlot, const char* text)
{
    BParScript* block = scriptSlotOf(*this, address, scriptSlot).block;
    if (!block)
        return;
    // Null and empty text mean the same: the stored digest is removed, and the slot then has no
    // password.
    const size_t length = text ? std::strlen(text) : 0;
    if (length == 0) {
        block->passwordDigest.clear();
    } else {
        // The digest alone is stored, not the text. unlockScriptSlot must use the same digest
        // type, or no password would match again.
        block->passwordDigest = QV::GP::digestOfBytes(text, length, QV::GP::kDigestMD5);
        block->unlocked = true;
    }
    if (address >= 0)
        setInstrumentChanged(address, true, true);
    else
        rack().multiScriptsEdited = true;
}

bool BEngine::unlockScriptSlot(int32_t address, int32_t scriptSlot, const char* text)
{
    BParScript* block = scriptSlotOf(*this, address, scriptSlot).block;
    // A slot without a password answers false, because there is nothing to unlock; false therefore
    // does not always mean a wrong text.
    if (!block || block->passwordDigest.empty() || !text)
        return false;
    if (QV::GP::digestOfBytes(text, std::strlen(text), QV::GP::kDigestMD5) != block->passwordDigest)
        return false;
    // Nothing is marked modified here, unlike in setScriptPassword: unlocking changes neither the
    // script nor its password.
    block->unlocked = true;
    return true;
}
