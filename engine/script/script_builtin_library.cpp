// The library of built-in variables and value functions the evaluators draw
// on: the values of the current event, the slot's own state, the engine's
// controller tables, the transport and the instrument. Every index a script
// passes is checked against its table before anything is read; the fallback
// differs per value (0, -1, an empty text) and out-of-range indices of %CC,
// %CC_TOUCHED, %NOTE_DURATION, %POLY_AT and %SLOT_TYPE are silent, as
// scripts written for them expect.
//
// Threads: the thread that runs the callbacks (the audio thread). Nothing
// here allocates or locks.

#include "engine/text/bstring.h"
#include "engine/settings/preferences.h"
#include "engine/midi/engine_events.h"
#include "engine/midi/midi_routing_state.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_records.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/script/builtin_constants.h"
#include "engine/script/parse_tree.h"
#include "engine/script/script_builtin_values.h"
#include "engine/script/script_builtin_variables.h"
#include "engine/script/script_control_tables.h"
#include "engine/script/script_event.h"
#include "engine/script/script_event_services.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_variable.h"

#include "varave/gp/thread.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using namespace ScriptBuiltIn;

constexpr int32_t kChannels = BMidiInputTables::kChannels;

// Also refuses the -1 that readVariable uses as the channel when there is no current event.
bool validChannel(int32_t channel) noexcept { return channel >= 0 && channel < kChannels; }

// The three kind-specific words of the current event: a note's flags, key
// and velocity in note and release callbacks; the command and the two
// bytes otherwise (an async completion's operation id is its first byte).
struct EventWords {
    uint32_t first = 0;
    int32_t second = 0;
    int32_t third = 0;
};

// Without a current event the three words stay 0, so the variables built on them read 0 instead of
// needing their own null test.
EventWords eventWords(const ScriptProcessor& p) noexcept
{
    EventWords words;
    const EngineEvent* event = p.currentEvent;
    if (!event)
        return words;
    if (p.currentCallbackType == ScriptProcessor::kNoteCallback
        || p.currentCallbackType == ScriptProcessor::kReleaseCallback) {
        // An event can be without a note record; its flags then count as 0.
        words.first = event->note ? event->note->flags : 0;
        words.second = event->noteNumber;
        words.third = event->velocity;
    } else {
        words.first = event->midiCommand;
        words.second = event->byte1;
        words.third = event->byte2;
    }
    return words;
}

// Indices 0 to 127 are controllers, 128 is pitch bend and 129 is channel pressure. The kCCNum case
// of readVariable answers the same numbers, so a script can use that value directly as an index
// here.
int32_t readControllerValue(const BEngine& engine, int32_t channel, int32_t index) noexcept
{
    if (!validChannel(channel) || index < 0 || index > 129)
        return 0;
    const BMidiInputTables& tables = engine.midiInputTables;
    if (index < 128)
        return tables.controllers[channel][index];
    return index == 128 ? tables.pitchBend[channel] : int32_t(tables.pressure[channel]);
}

int32_t readControllerTouched(const BEngine& engine, int32_t channel, int32_t index) noexcept
{
    if (!validChannel(channel) || index < 0 || index > 129)
        return 0;
    const BMidiInputTables& tables = engine.midiInputTables;
    // The changed flags lie in one flat table with 128 entries per channel: controller 7 on
    // channel 2 is entry 2 * 128 + 7 = 263.
    if (index < 128)
        return tables.changedControllers[size_t(channel * 128 + index)] ? 1 : 0;
    return (index == 128 ? tables.pitchBendChanged[channel] : tables.pressureChanged[channel]) ? 1 : 0;
}

// Null for a negative address, which is how a script that belongs to no instrument is recognised;
// callers must test the result.
const BProgram* instrumentOf(const ScriptProcessor& p) noexcept
{
    return p.engine && p.address >= 0 ? p.engine->instrumentAt(p.address) : nullptr;
}

int32_t truncated(double value) noexcept
{
    if (!(value > -2147483648.0))
        return value != value ? 0 : INT32_MIN;
    return value < 2147483647.0 ? int32_t(value) : INT32_MAX;
}

// Answers microseconds, rounded. With 480 samples held, a time stamp of 2048 and a rate of 48000,
// the length is 482 samples, which gives 10042.
int32_t noteDuration(const ScriptProcessor& p, int32_t key) noexcept
{
    if (key < 0 || key > 127 || !p.engine || !(p.engine->sampleRate > 0.0f))
        return 0;
    const uint32_t stamp = p.currentEvent ? p.currentEvent->timeStamp : 0;
    // The counter starts at minus the note's offset in its first block.
    const auto held = int32_t(p.engine->scriptReadings.keyHeldSamples[key]);
    // Time stamps count 1/1024 samples. The fraction is kept here, while other places take whole
    // samples with a shift by 10.
    const double samples = double(held) + double(stamp) / 1024.0;
    const double scaled = samples * 1000000.0 / double(p.engine->sampleRate) + 0.5;
    // Negative lengths and those above 2000 seconds read 0, which keeps the cast below in range.
    if (!(scaled >= 0.0) || scaled > 2000000000.0)
        return 0;
    return int32_t(scaled);
}

// Uses p.engine without a test: readVariable has returned already when it is null. Any new caller
// must check it first.
int32_t transportValue(const ScriptProcessor& p, int32_t number) noexcept
{
    const ScriptHostReadings& t = p.engine->scriptReadings;
    const double tempo = double(t.tempo);
    const double rate = double(p.engine->sampleRate);
    const uint32_t stamp = p.currentEvent ? p.currentEvent->timeStamp : 0;
    // Tempo and denominator are divisors in the bar formulas, so cases 14 and 15 answer 0 unless
    // both are positive.
    const bool usable = tempo > 0.0 && t.denominator > 0;
    switch (number) {
    // Microseconds since the start of the bar. The bar length is in quarters, 4 for 4/4 and 3 for
    // 6/8. At tempo 120 in 4/4, song position 5 is 1.25 bars; the fraction 0.25 of 4 quarters
    // gives 500000.
    case 14: {
        if (!t.running || !usable || !(rate > 0.0))
            return 0;
        const double bar = double(t.numerator) * 4.0 / double(t.denominator);
        if (!(bar > 0.0))
            return 0;
        // tempo / 60 / rate is the number of quarters per sample, so the event's offset in whole
        // samples is added to the song position in quarters.
        const double position = (tempo / 60.0 / rate * double(stamp >> 10) + t.songPosition) / bar;
        double fraction = position - std::trunc(position);
        // Before the song's start trunc leaves a negative fraction. Position -0.25 becomes 0.75,
        // so time still counts up from the beginning of the bar.
        if (position < 0.0)
            fraction = 1.0 + fraction;
        return truncated(fraction * bar * 60000000.0 / tempo + 0.5);
    }
    // The length of a whole bar in microseconds: at tempo 120 this is 2000000 for 4/4 and 1500000
    // for 6/8.
    case 15:
        if (!t.running || !usable)
            return 0;
        return truncated(60000000.0 / tempo * 4.0 * double(t.numerator) / double(t.denominator) + 0.5);
    case 16:
        return t.numerator;
    case 17:
        return t.denominator;
    // The song position in ticks, 960 to the quarter. A stopped transport reports the stored
    // position without the event's offset.
    case 24: {
        double q = t.songPosition;
        if (t.running && tempo > 0.0 && rate > 0.0) {
            // rate * 60 / tempo is the number of samples per quarter, 24000 at 48000 and tempo
            // 120. The half sample added places the reading in the middle of the sample.
            q = t.blockSongPosition + (double(stamp >> 10) + 0.5) / (rate * 60.0 / tempo);
            // A position less than one tick before the loop end counts as the loop start. In a
            // loop from 0 to 4, 3.9995 becomes -0.0005, and the rounding below turns that into
            // tick 0. Playback has to be inside the loop already.
            if (t.looping && t.songPosition >= t.loopStart && t.songPosition < t.loopEnd
                && q + 1.0 / 960.0 > t.loopEnd)
                q = t.loopStart + q - t.loopEnd;
        }
        return truncated(q * 960.0 + 0.5);
    }
    default:
        break;
    }
    // $DURATION_QUARTER .. $DURATION_SIXTEENTH_TRIPLET.
    static constexpr double kLengths[] = {60000000.0, 30000000.0, 15000000.0, 40000000.0, 20000000.0, 10000000.0};
    // These depend on the tempo alone and so also work while the transport is stopped. At tempo
    // 120, number 18 gives 500000 and number 21 gives 333333 microseconds.
    if (number >= 18 && number <= 23 && tempo > 0.0)
        return truncated(kLengths[number - 18] / tempo + 0.5);
    return 0;
}

// Adds no fields of its own: what a call needs comes in through the ScriptProcessor, so one object
// can serve several scripts. Function and text kinds it does not handle go on to the base class.
class ScriptBuiltInLibrary final : public ScriptBuiltInValues {
public:
    int32_t readVariable(ScriptProcessor& p, int32_t number, int32_t index, uint32_t line) noexcept override;
    int32_t evaluateFunction(ScriptProcessor& p, const MPrsExpression& node) noexcept override;
    void evaluateText(ScriptProcessor& p, const MPrsStringExpr& node, char* buffer,
                      int32_t capacity) noexcept override;
    bool persistentKeyExists(ScriptProcessor& p, const char* key, bool textKey) noexcept override;

private:
    static int32_t sliceQuery(ScriptProcessor& p, const MPrsExpression& node) noexcept;
    static void folderText(ScriptProcessor& p, int32_t mode, char* buffer, size_t room) noexcept;
    static void controlText(ScriptProcessor& p, const MPrsStringExpr& node, char* buffer, size_t room) noexcept;
};

// The operands are evaluated before the engine and address are tested, so anything their
// evaluation does happens even when the answer is 0.
int32_t ScriptBuiltInLibrary::sliceQuery(ScriptProcessor& p, const MPrsExpression& node) noexcept
{
    const int32_t target = p.evaluateInt(node.operand1);
    const int32_t second = node.operand2 ? p.evaluateInt(node.operand2) : 0;
    if (!p.engine || p.address < 0)
        return 0;
    const BEngine& engine = *p.engine;
    // 54 .. 59 name a group, 60 .. 64 and 67 a zone by its id.
    const bool byZone = node.kind >= 60;
    switch (node.kind) {
    case 54:
        // sliceCount takes a group and a zone; the one not asked for is passed as -1.
        return engine.sliceCount(p.address, target, -1);
    case 67:
        // A negative zone id is refused here because -1 would reach sliceCount as "no zone given".
        return target < 0 ? 0 : engine.sliceCount(p.address, -1, target);
    case 55:
    case 60:
        return engine.sliceStart(p.address, target, second, byZone);
    case 56:
        return engine.sliceLength(p.address, target, second);
    case 61:
        return engine.zoneSliceLength(p.address, target, second);
    default:
        break;
    }
    // The slice loops: 57 / 62 the start slice, 58 / 63 the end slice, 59 /
    // 64 the repeat count; -1 for a loop that is no slice loop.
    if (engine.sliceQueryZone(p.address, target, byZone) < 0)
        return 0;
    const BLoop* loop = engine.sliceLoop(p.address, target, second, byZone);
    if (!loop || loop->mode < 3)
        return -1;
    switch (node.kind) {
    case 57:
    case 62:
        return loop->loopStart;
    case 58:
    case 63:
        // The end is derived from start and length: a loop from slice 4 with length 8 answers 12.
        return loop->loopStart + loop->loopLength;
    default:
        return loop->loopCount;
    }
}

// Copies `text` (null: empty) into the buffer, cut to its room.
void copyLibraryText(char* buffer, size_t room, const char* text) noexcept
{
    // The text is passed as an argument and not as the format, so a percent sign in a name or path
    // is copied literally. snprintf cuts the text and still terminates it.
    std::snprintf(buffer, room, "%s", text ? text : "");
}

// An unknown mode writes nothing, which leaves the empty text evaluateText has put into the
// buffer.
void ScriptBuiltInLibrary::folderText(ScriptProcessor& p, int32_t mode, char* buffer, size_t room) noexcept
{
    switch (mode) {
    case 0:
        copyLibraryText(buffer, room, gPreferences.installFolderPathText.c_str());
        return;
    case 1:
        // Taken when the script compiled; an instrument outside the
        // libraries gives the program's folder under the user's documents.
        copyLibraryText(buffer, room, p.libraryFolderKnown ? p.libraryFolder.text() : p.documentsFolder.text());
        return;
    case 2:
        copyLibraryText(buffer, room, p.patchFolder.text());
        return;
    case 3:
        copyLibraryText(buffer, room, p.commonFilesFolder.text());
        return;
    default:
        return;
    }
}

// Serves kinds 11 and 12, whose first operand is a control id. Each early return leaves the buffer
// empty, as evaluateText prepared it.
void ScriptBuiltInLibrary::controlText(ScriptProcessor& p, const MPrsStringExpr& node, char* buffer,
                                       size_t room) noexcept
{
    const int32_t id = p.evaluateInt(node.intOperand1);
    const int32_t second = p.evaluateInt(node.intOperand2);
    // Control ids start at kFirstUserIndex, while resolveVariable expects an index from 0, hence
    // the subtraction.
    const BScriptParser::VariableBase* variable =
        p.resolveVariable(id - BScriptParser::VariableBase::kFirstUserIndex);
    if (!variable) {
        p.warn("control ID was not declared");
        return;
    }
    ScriptControlTables& tables = p.controlTables();
    int32_t kind = -1;
    int32_t row = -1;
    // `row` counts within the table of its own kind. It may be used as an index only after both
    // `found` and `kind` have been tested, as each branch below does.
    const bool found = tables.locate(*variable, kind, row);
    if (node.kind == 11) {
        if (!found || kind != kScriptControlMenu) {
            p.warn("the controlID in get_menu_item_str() control is not a menu!");
            return;
        }
        const auto& entries = tables.menus[size_t(row)].entries;
        // An entry outside the menu gives an empty text without a warning, unlike a wrong control
        // or a wrong file name mode.
        if (second >= 0 && size_t(second) < entries.size())
            copyLibraryText(buffer, room, entries[size_t(second)].text.text());
        return;
    }
    if (!found || kind != kScriptControlFileSelector) {
        p.warn("the controlID in fs_get_filename() control is not a file selector!");
        return;
    }
    const BScriptParser::UIFileSelectorControl& selector = tables.fileSelectors[size_t(row)];
    switch (second) {
    case 0: copyLibraryText(buffer, room, selector.fileNameWithoutExtension.text()); return;
    case 1: copyLibraryText(buffer, room, selector.fileName.text()); return;
    case 2: copyLibraryText(buffer, room, selector.filePath.text()); return;
    default: p.warn("fs_get_filename() has no valid mode!"); return;
    }
}

// `number` selects the variable and `index` the element for arrays; scalar variables ignore the
// index. The engine test comes first because the cases below, and transportValue, rely on it.
int32_t ScriptBuiltInLibrary::readVariable(ScriptProcessor& p, int32_t number, int32_t index, uint32_t) noexcept
{
    if (!p.engine)
        return 0;
    BEngine& engine = *p.engine;
    const EngineEvent* event = p.currentEvent;
    const int32_t channel = event ? event->midiChannel : -1;
    const EventWords words = eventWords(p);
    switch (number) {
    case kCC:
        return readControllerValue(engine, channel, index);
    case kCCTouched:
        return readControllerTouched(engine, channel, index);
    // Several identifiers share one word, since eventWords has already chosen the fields that fit
    // the running callback.
    case kEventNote:
    case kMidiByte1:
    case kRpnAddress:
    case kAsyncId:
        return words.second;
    case kEventVelocity:
    case kMidiByte2:
    case kRpnValue:
        return words.third;
    // Pitch bend and channel pressure have no controller number, so they get 128 and 129, the
    // indices readControllerValue understands.
    case kCCNum:
        switch (words.first) {
        case 0xB0: return words.second;
        case 0xD0: return 129;
        case 0xE0: return 128;
        default: return 0;
        }
    case kEventId:
        return event ? event->eventId : 0;
    // The index is checked before the event, so a wrong index warns even when there is nothing to
    // read.
    case kEventPar: {
        if (index < 0 || index > 3) {
            p.warn("index out of range for %EVENT_PAR");
            return 0;
        }
        ScriptEventServices* services = p.eventServices();
        return services && event ? services->getEventParameter(p.address, event->eventId, index, 0) : 0;
    }
    // In note and release callbacks the list is filled on reading, unless usesAffectedGroupsHere()
    // answers true. This has to precede the bounds check, which reads the list's count and
    // pointer.
    case kGroupsAffected:
        if (!p.usesAffectedGroupsHere()
            && (p.currentCallbackType == ScriptProcessor::kNoteCallback
                || p.currentCallbackType == ScriptProcessor::kReleaseCallback))
            p.fillAffectedGroups();
        if (index < 0 || index >= p.affectedGroupCount || !p.affectedGroups) {
            p.warn("index out of bounds");
            return 0;
        }
        return p.affectedGroups[index];
    case kSlotsAffected:
        // The index must lie below both the current count and the fixed table size, so a count
        // larger than the table cannot lead past its end.
        if (index < 0 || index >= p.affectedSlotCount || index >= ScriptProcessor::kAffectedSlots) {
            p.warn("index out of bounds");
            return 0;
        }
        return p.affectedSlots[index];
    case kGroupsSelected: {
        const BProgram* program = instrumentOf(p);
        if (!program) {
            p.warn("internal error while evaluating %GROUPS_SELECTED");
            return 0;
        }
        // The index is compared with groupCount before group() is called; a null group is then
        // treated like an index out of bounds.
        const BGroup* group = index >= 0 && index < program->groupCount() ? program->group(index) : nullptr;
        if (!group) {
            p.warn("index out of bounds");
            return 0;
        }
        return group->selectedForEdit ? 1 : 0;
    }
    case kNoteHeld:
        return (words.first & 0x02u) ? 1 : 0;
    case kKeyDown:
        if (index < 0 || index > 127) {
            p.warn("index out of range for %KEY_DOWN");
            return 0;
        }
        // The 128 keys are spread over 64-bit words: key 70 is bit 6 of word 1.
        return (p.keyDownBits[index / 64] >> (index % 64)) & 1u ? 1 : 0;
    case kKeyDownOct:
        if (index < 0 || index > 11) {
            p.warn("index out of range for %KEY_DOWN_OCT");
            return 0;
        }
        // Walks one pitch class through the octaves: index 3 tests keys 3, 15, 27 and so on up to
        // 123, and stops at the first key that is down.
        for (int32_t key = index; key < 128; key += 12)
            if ((p.keyDownBits[key / 64] >> (key % 64)) & 1u)
                return 1;
        return 0;
    case kNoteDuration:
        return noteDuration(p, index);
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
        return transportValue(p, number);
    case kSignalType:
    case kMidiCommand:
        return int32_t(words.first);
    case 26:
        return int32_t(p.currentCallbackId);
    case 27:
        return p.currentCallbackType;
    case 28:
        return 0;
    case 29:
        return engine.scriptReadings.running ? 1 : 0;
    // Milliseconds from the engine's sample counter plus the event's offset in its block. At
    // 48000, a sum of 48000 samples gives 1000. The sum is kept in 32 bits and wraps there.
    case 30: {
        if (!(engine.sampleRate > 0.0f))
            return 0;
        const uint32_t stamp = event ? event->timeStamp : 0;
        const uint32_t samples = (stamp >> 10) + uint32_t(uint64_t(engine.elapsedSamples));
        return truncated(double(samples) / double(engine.sampleRate) * 1000.0);
    }
    case kMidiChannel:
        return channel;
    // The index goes to the rack unchecked here; a null container reads 0 without a warning.
    case kSlotType: {
        const BProgramContainer* container = engine.rack().slot(index);
        return container ? container->kind() : 0;
    }
    case kNumGroups: {
        const BProgram* program = instrumentOf(p);
        return program ? program->groupCount() : 0;
    }
    case kNumZones: {
        const BProgram* program = instrumentOf(p);
        return program ? program->zoneCount() : 0;
    }
    case 40:
        return engine.rack().outputs.firstFreeOutputChannel(true) - 4;
    case 41:
        return p.address >= 0 ? engine.referenceGroup(p.address) : -1;
    case 42:
        return engine.referenceSlot();
    case 43:
        return engine.voiceCount(-1, true);
    case kPlayedVoicesInst:
        // Scripts outside an instrument, and addresses above the bank's range, read 0 and do not
        // reach voiceCount.
        return p.address >= 0 && p.address <= BBank::kMaxAddress ? engine.voiceCount(p.address, true) : 0;
    case 45: {
        // Microseconds since the slot's timer was last reset, bit 31 clear.
        const auto frequency = uint64_t(QV::GP::performanceFrequency64());
        // The frequency is the divisor below, so 0 must be caught here.
        if (frequency == 0)
            return 0;
        const uint64_t ticks = uint64_t(QV::GP::getPerformanceCounter()) - p.timerBase;
        // Clearing bit 31 keeps the value non-negative. It runs up to 2147483647 and then starts
        // again at 0, after about 35.8 minutes; scripts comparing two readings have to allow for
        // that.
        return int32_t(uint32_t(ticks * 1000000u / frequency) & 0x7FFFFFFFu);
    }
    case 46:
        return p.scriptSlot;
    case kPolyAt:
        // The key and the channel are both checked since the table is indexed by both; without an
        // event the channel is -1 and the answer 0.
        if (index < 0 || index > 127 || !validChannel(channel))
            return 0;
        return engine.midiRoutingState().polyPressure[channel][index];
    case kPolyAtNum:
        // The key is reported only for a poly pressure message, status 0xA0; otherwise the second
        // word belongs to something else.
        return words.first == 0xA0 ? words.second : 0;
    case kAsyncExitStatus:
        return event ? int32_t(event->asyncExitStatus) : 0;
    default:
        // Identifiers above 50 read 0.
        return 0;
    }
}

// The kinds are the parser's numbers for the functions. Operands are evaluated here, one by one,
// and that order is part of the behaviour when an operand has effects of its own.
int32_t ScriptBuiltInLibrary::evaluateFunction(ScriptProcessor& p, const MPrsExpression& node) noexcept
{
    if ((node.kind >= 54 && node.kind <= 64) || node.kind == 67)
        return sliceQuery(p, node);
    switch (node.kind) {
    case 12: {
        const int32_t id = p.evaluateInt(node.operand1);
        const int32_t time = p.evaluateInt(node.operand2);
        // Bit 31 marks an id that addresses several events, for which there is no single pitch to
        // scale by. The time is then returned unchanged.
        if (uint32_t(id) & 0x80000000u) {
            p.warn("change_time_with_pitch: multiple event adressing not allowed!");
            return time;
        }
        int32_t scaled = time;
        if (!p.engine || !p.engine->timeWithPitch(id, p.address, time, scaled)) {
            p.warn("change_time_with_pitch: no voice available (event not yet dispatched)!");
            return time;
        }
        return scaled;
    }
    case 24: {
        const int32_t id = p.evaluateInt(node.operand1);
        return p.engine ? p.engine->eventStatus(p.address, id) : 0;
    }
    case 52: {
        // The index first, then the key's name.
        const int32_t index = p.evaluateInt(node.operand1);
        char key[ScriptProcessor::kTextBytes];
        // The key name is evaluated into a local buffer of the fixed text size, which must match
        // the capacity passed along with it.
        p.evaluateString(node.textOperand, key, ScriptProcessor::kTextBytes);
        int32_t value = 0;
        if (!p.engine || !p.engine->pgsGetKeyVal(p.address, key, index, value)) {
            p.warn("pgs_get_key_value(): error in parameter(s)");
            return 0;
        }
        return value;
    }
    case 68: {
        const int32_t zone = p.evaluateInt(node.operand1);
        return p.engine && p.address >= 0 ? p.engine->zoneSampleLength(p.address, zone) : 0;
    }
    case 72:
    case 73: {
        // 72 reads the view-to-slot table (the slot shown at view position
        // i: reorderPos), 73 the slot-to-view table (the view position of
        // slot i: reorderIdx). An index past the first page reads its own
        // page and answers a rack index.
        const int32_t i = p.evaluateInt(node.operand1);
        // Answers 0 for an instrument's script: the slot order belongs to the rack, so a negative
        // address is required.
        if (!p.engine || p.address >= 0 || i < 0 || i >= BBank::kSlotCount)
            return 0;
        const BBank& rack = p.engine->rack();
        const int32_t entry = node.kind == 72 ? rack.reorderPos[i] : rack.reorderIdx[i];
        if (entry < 0 || entry > 15)
            return 0;
        // The tables hold positions within a page of 16. For i = 20 and entry 3, the page starts
        // at 16 and the answer is 19.
        return i / 16 * 16 + entry;
    }
    case 51:
        return p.searchArray(node.value, p.evaluateInt(node.operand1));
    // These three lists change while the script runs, so their sizes are read at the time of the
    // call.
    case 53:
        // The other arrays' sizes were put in place when compiling.
        switch (node.value) {
        case kGroupsAffected: return p.affectedGroupCount;
        case kSlotsAffected: return p.affectedSlotCount;
        case kGroupsSelected: {
            const BProgram* program = instrumentOf(p);
            return program ? program->groupCount() : 0;
        }
        default: return 0;
        }
    case 65: {
        char name[ScriptProcessor::kTextBytes];
        p.evaluateString(node.textOperand, name, ScriptProcessor::kTextBytes);
        if (const BProgram* program = instrumentOf(p)) {
            const int32_t count = program->groupCount();
            // The first group with the name wins when several share it. A miss also answers 0,
            // which is a usable group index, so the warning is what tells the two apart.
            for (int32_t g = 0; g < count; ++g) {
                const BGroup* group = program->group(g);
                if (group && group->name == name)
                    return g;
            }
        }
        p.warnFormat("group \"%s\" not found - index will be invalid!", name);
        return 0;
    }
    case 66: {
        char name[ScriptProcessor::kTextBytes];
        p.evaluateString(node.textOperand, name, ScriptProcessor::kTextBytes);
        const int32_t group = p.evaluateInt(node.operand1);
        // The second operand is optional; -1 stands for its absence. The name is evaluated before
        // both numbers.
        const int32_t modulator = node.operand2 ? p.evaluateInt(node.operand2) : -1;
        const int32_t found = p.engine ? p.engine->findModulatorByName(p.address, group, modulator, name) : -1;
        if (found >= 0)
            return found;
        p.warnFormat("object \"%s\" not found - index will be invalid!", name);
        return 0;
    }
    // Microseconds to ticks, 960 to the quarter: 500000 at tempo 120 gives 500000 * 120 * 0.000016
    // = 960. Computing in double could move results near a rounding edge by one tick.
    case 69: {
        // In single precision, as scripts have always seen it.
        const float tempo = p.engine ? p.engine->scriptReadings.tempo : 0.0f;
        const float ticks = float(p.evaluateInt(node.operand1)) * tempo * 1.6e-5f + 0.5f;
        return truncated(double(ticks));
    }
    // The reverse of kind 69, in double precision: 960 ticks at tempo 120 give 960 / 120 * 62500 =
    // 500000 microseconds. The tempo is a divisor, so 0 or less answers 0.
    case 70: {
        const double tempo = p.engine ? double(p.engine->scriptReadings.tempo) : 0.0;
        const int32_t ticks = p.evaluateInt(node.operand1);
        return tempo > 0.0 ? truncated(double(ticks) / tempo * 62500.0 + 0.5) : 0;
    }
    case 71: {
        const double r = p.evaluateReal(node.realOperand1);
        int32_t result = 0;
        // r != r holds for NaN alone and is tested first, as NaN would fail both range comparisons
        // and reach the cast. Values within range lose their fraction towards zero: -2.7 gives -2.
        if (r != r)
            result = 42;
        else if (r > 2147483647.0)
            result = INT32_MAX;
        else if (r < -2147483648.0)
            result = INT32_MIN;
        else
            result = int32_t(r);
        // A NaN is named without the sign its bits may carry.
        if (!std::isfinite(r))
            p.warnFormat("real_to_int() clipped %g to %i.", r != r ? std::fabs(r) : r, int(result));
        return result;
    }
    case 74:
    case 75: {
        const int32_t note = p.evaluateInt(node.operand1);
        // An invalid note answers -1 and not 0, because 0 is itself a valid note.
        if (note < 0 || note > 127) {
            p.warn(node.kind == 74 ? "get_keyrange_min_note() -> noteNr must be between 0 or 127)"
                                   : "get_keyrange_max_note() -> noteNr must be between 0 or 127)");
            return -1;
        }
        // The last argument picks the bound: 0 for the lowest note of the key's range, 1 for the
        // highest.
        return p.engine ? p.engine->keyRangeBound(p.address, note, node.kind == 74 ? 0 : 1) : -1;
    }
    case 76: {
        const int32_t type = p.evaluateInt(node.operand1);
        if (type != 0 && type != 1) {
            p.warn("get_max_voices() -> type must be between 0 or 1)");
            return -1;
        }
        return p.engine ? p.engine->timeStretchVoiceLimit(p.address, type) : 0;
    }
    default:
        return ScriptBuiltInValues::evaluateFunction(p, node);
    }
}

void ScriptBuiltInLibrary::evaluateText(ScriptProcessor& p, const MPrsStringExpr& node, char* buffer,
                                        int32_t capacity) noexcept
{
    if (!buffer || capacity < 1)
        return;
    // Ended before anything else happens, so a case that returns early or only warns leaves a
    // proper empty text. The helpers called below depend on this.
    buffer[0] = '\0';
    const auto room = size_t(capacity);
    switch (node.kind) {
    case 5: {
        const int32_t g = p.evaluateInt(node.intOperand1);
        const BProgram* program = instrumentOf(p);
        // A missing instrument and an index out of range both end in a null group, which shows as
        // a placeholder text and gives no warning.
        const BGroup* group = program && g >= 0 && g < program->groupCount() ? program->group(g) : nullptr;
        std::snprintf(buffer, room, "%s", group ? group->name.c_str() : "<non-existing group>");
        return;
    }
    case 6:
    case 7: {
        // Key names belong to an instrument: the multi script has none.
        const int32_t key = p.evaluateInt(node.intOperand1);
        if (!p.engine || p.address < 0 || key < 0 || key > 127)
            return;
        if (node.kind == 6) {
            // At most 128 characters.
            p.engine->keyName(p.address, key, buffer, capacity < 129 ? capacity : 129);
        } else if (const char* name = p.engine->keyRangeName(p.address, key)) {
            std::snprintf(buffer, room, "%s", name);
        }
        return;
    }
    case 8: {
        const int32_t c = p.evaluateInt(node.intOperand1);
        // The index is checked against the fixed number of strips; others yield an empty text
        // without a warning.
        if (p.engine && c >= 0 && c < BOutputConfiguration::kStrips) {
            const char* name = p.engine->rack().outputs.strips[c].name.text();
            std::snprintf(buffer, room, "%s", name ? name : "");
        }
        return;
    }
    case 9:
        folderText(p, p.evaluateInt(node.intOperand1), buffer, room);
        return;
    case 11:
    case 12:
        controlText(p, node, buffer, room);
        return;
    case 16: {
        char key[ScriptProcessor::kTextBytes];
        p.evaluateString(node.textOperand1, key, ScriptProcessor::kTextBytes);
        // pgsGetStrKeyVal is given no capacity, so it writes to a local buffer of the full text
        // size; the copy afterwards is cut to the caller's room, which may be smaller.
        char value[ScriptProcessor::kTextBytes] = {};
        if (!p.engine || !p.engine->pgsGetStrKeyVal(p.address, key, value)) {
            p.warn("pgs_get_str_key_value(): error in parameter(s)");
            return;
        }
        copyLibraryText(buffer, room, value);
        return;
    }
    default:
        ScriptBuiltInValues::evaluateText(p, node, buffer, capacity);
        return;
    }
}

// Integer and text keys are looked up through separate calls, so `textKey` decides which kind of
// key is asked about.
bool ScriptBuiltInLibrary::persistentKeyExists(ScriptProcessor& p, const char* key, bool textKey) noexcept
{
    if (!p.engine || !key)
        return false;
    return textKey ? p.engine->pgsStrKeyExists(p.address, key) : p.engine->pgsKeyExists(p.address, key);
}

// One object for the whole program. Keep script state out of it, as different scripts are
// evaluated through the same instance.
ScriptBuiltInLibrary gLibrary;

} // namespace

// Hands out a reference to the object above, which callers use through the base class and must not
// delete.
ScriptBuiltInValues& scriptBuiltInLibrary() noexcept { return gLibrary; }
