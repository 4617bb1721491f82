/*
 * Turns the group and controller settings of a program into three script texts and either stores
 * them in the program's system script slots or compares them with what is there. One pass over the
 * groups collects index lists, three builders turn these into callback bodies, and assemble wraps
 * the bodies into a script. The scripts depend on each other through event parameters: the pedal
 * script tags the slices it plays with parameters 1 and 2, the release script tags its notes with
 * parameter 3, and the group start script reads all three.
 */
#include "engine/patchio/system_scripts.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/group_blocks.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The most entries one generated array holds.
constexpr size_t kArrayEntries = 32768;

// The attribute lets the compiler check the arguments against the format. Script arrays start with
// a percent sign, so formats passed here write it doubled, while text appended directly to a
// string writes it once.
std::string systemScriptText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string systemScriptText(const char* format, ...)
{
    // vsnprintf cuts the result at 511 characters without an error, so each formatted piece must
    // stay below that. Longer texts are appended as plain strings or split up.
    char buffer[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    return buffer;
}

// "on <name>\n" + body + "end on\n\n\n" per callback with a body.
std::string assemble(const std::string& init, const std::string& note, const std::string& controller,
                     const std::string& release)
{
    // An empty body leaves its callback out, and four empty bodies give an empty script. Each body
    // must end with its own newline, because "end on" follows it directly.
    std::string script;
    const std::pair<const char*, const std::string*> parts[] = {
        {"init", &init}, {"note", &note}, {"controller", &controller}, {"release", &release}};
    for (const auto& [name, body] : parts)
        if (!body->empty())
            script += std::string("on ") + name + "\n" + *body + "end on\n\n\n";
    return script;
}

// A beat-machine group whose slices the sequencer triggers: its "internal
// trigger" switch is on, which clears the byte that lets the beat machine
// play the slices itself. A group that plays its own slices keeps its notes.
bool isBeatMachine(const BGroup& group) noexcept
{
    return group.sourceMode.type == BParSrcMode::kSliceMachine && !group.sourceMode.sliceAutoPlay;
}

// The group's first reference zone, else its first zone, else -1.
int32_t sequencerZone(const BProgram& program, int32_t groupIndex)
{
    // A reference zone ends the search at once, even when an ordinary zone came earlier: with
    // zones 2 (ordinary) and 5 (reference) in the group the result is 5.
    int32_t first = -1;
    for (int32_t z = 0; z < program.zoneCount(); ++z) {
        const BZone* zone = program.zone(z);
        if (!zone || zone->groupIndex != groupIndex)
            continue;
        if (zone->isReferenceZone)
            return z;
        if (first < 0)
            first = z;
    }
    return first;
}

// "\tdeclare %<name>_<k>[<n>] := (" ... ")\n" for each block of at most
// kArrayEntries entries, with a continuation before the 11th, 21st, ...
std::string arrayDeclarations(const char* name, const std::vector<int32_t>& entries)
{
    std::string text;
    // Block k is named with the suffix _k: 32770 entries give array _0 with 32768 entries and
    // array _1 with 2. An empty list declares nothing.
    for (size_t start = 0, k = 0; start < entries.size(); start += kArrayEntries, ++k) {
        const size_t count = std::min(kArrayEntries, entries.size() - start);
        text += systemScriptText("\tdeclare %%%s_%d[%d] := (", name, int(k), int(count));
        for (size_t i = 0; i < count; ++i) {
            if (i > 0)
                text += i % 10 == 0 ? ", ...\n\t\t\t\t\t" : ", ";
            text += std::to_string(entries[start + i]);
        }
        text += ")\n";
    }
    return text;
}

// Rounds up, so 32768 entries need 1 array and 32769 need 2. It must agree with the splitting in
// arrayDeclarations, since the scripts address the arrays by these numbers.
size_t arrayCount(size_t entries) { return (entries + kArrayEntries - 1) / kArrayEntries; }

// The search conditions over every block of an array, joined by " or ...".
std::string searches(const char* name, size_t arrays)
{
    // The text reads $counter, so it belongs inside a script loop that steps $counter over
    // %GROUPS_AFFECTED. The caller writes the parentheses around the whole condition.
    std::string text;
    for (size_t k = 0; k < arrays; ++k) {
        if (k > 0)
            text += " or ...\n\t\t\t\t";
        text += systemScriptText("(search(%%%s_%d, %%GROUPS_AFFECTED[$counter]) >= 0)", name, int(k));
    }
    return text;
}

// First part of the slice sequencer; it opens the while loop that kSliceSequencerEnd closes. A
// $loopCount of -1 means that the count of the current loop has not been fetched yet. The inner
// while steps over loop slots without a valid start, up to index 7.
const char* const kSliceSequencerStart =
    "\t\t\tif($sliceIdx > 0)\n\t\t\t\texit\n\t\t\tend if\n\t\t\t$sliceIdx := 0\n\t\t\t$loopIdx := 0\n"
    "\t\t\t$loopCount := -1\n"
    "\t\t\twhile($sliceIdx >= 0 and $sliceIdx < _num_slices($groupIdx) and $stopSliceSeq = 0)\n"
    "\t\t\t\t$loopValid := _slice_idx_loop_start($groupIdx, $loopIdx)\n\t\t\t\tif($loopCount < 0)\n"
    "\t\t\t\t\t$loopCount := _slice_loop_count($groupIdx, $loopIdx)\n\t\t\t\tend if\n"
    "\t\t\t\twhile($loopValid < 0 and $loopIdx < 7)\n\t\t\t\t\tinc($loopIdx)\n"
    "\t\t\t\t\t$loopValid := _slice_idx_loop_start($groupIdx, $loopIdx)\n\t\t\t\t\tif($loopCount < 0)\n"
    "\t\t\t\t\t\t$loopCount := _slice_loop_count($groupIdx, $loopIdx)\n\t\t\t\t\tend if\n\t\t\t\tend while\n";

// Middle part, the only one passed through systemScriptText: its format is a little over 470
// characters and so fits the 512-byte buffer, which the three parts together would not. Slices are
// played with note and velocity -1, which is how the group start conditions tell them from real
// notes. The tags are offset by 1000, so zone 0 and slice 0 are stored as 1000 and differ from a
// parameter left at 0. The if opened at the end is closed by kSliceSequencerEnd.
const char* const kSliceSequencerPlay =
    "\t\t\t\t$eventID := play_note(-1, -1, 0, _slice_length($groupIdx, $sliceIdx))\n"
    "\t\t\t\tset_event_par($eventID, $QV_SYS_EVENT_PAR_1, 1000 + %d)\n"
    "\t\t\t\tset_event_par($eventID, $QV_SYS_EVENT_PAR_2, 1000 + $sliceIdx)\n"
    "\t\t\t\twait(_slice_length($groupIdx, $sliceIdx))\n\t\t\t\tinc($sliceIdx)\n"
    "\t\t\t\tif($loopValid >= 0 and ...\n"
    "\t\t\t\t\t\t\t\t$sliceIdx >= _slice_idx_loop_end($groupIdx, $loopIdx) and ...\n"
    "\t\t\t\t\t\t\t\t$sliceIdx <= _num_slices($groupIdx))\n"
    "\t\t\t\t\t$sliceIdx := _slice_idx_loop_start($groupIdx, $loopIdx)\n";

// Last part, run after the jump back to the loop start. A count of 2 jumps back twice: the first
// jump leaves 1, the second leaves 0, moves on to the next loop and sets -1 so that its count is
// fetched. A fetched count of 0 is not decremented, so that loop repeats until the sequencer is
// stopped.
const char* const kSliceSequencerEnd =
    "\t\t\t\t\tif($loopCount > 0)\n\t\t\t\t\t\tdec($loopCount)\n\t\t\t\t\t\tif($loopCount = 0)\n"
    "\t\t\t\t\t\t\tinc($loopIdx)\n\t\t\t\t\t\t\t$loopCount := -1\n\t\t\t\t\t\tend if\n\t\t\t\t\tend if\n"
    "\t\t\t\tend if\n\t\t\tend while\n\t\t\t$stopSliceSeq := 0\n";

// Builds the script for the damping pedal, the slice sequencers and the transposition. Its release
// and controller bodies always hold text, so the result is never empty, even for a program without
// groups.
std::string pedalScript(const BProgram& program, const std::vector<int32_t>& beatGroups)
{
    const bool beats = !beatGroups.empty();
    std::string init;
    // The condition drops the blocks guarded by NO_SYS_SCRIPT_PEDAL from this script. The slice
    // sequencer and the transposition stand outside those blocks and stay in force.
    if (program.cc64Mode > 2)
        init += "SET_CONDITION(NO_SYS_SCRIPT_PEDAL)\n\n";
    if (beats)
        init += "\tdeclare polyphonic $groupIdx\n\tdeclare polyphonic $counter\n\tdeclare $eventID\n"
                "\tdeclare $stopSliceSeq\n\tdeclare polyphonic $sliceIdx\n\tdeclare polyphonic $loopIdx\n"
                "\tdeclare polyphonic $loopCount\n\tdeclare $loopValid\n";

    // With the pedal down, the release is ignored and the note keeps its mark, by which the
    // controller callback ends it once the pedal goes below 64. The exit also skips the $sliceIdx
    // lines that follow, so a held note keeps playing its slices.
    std::string release = "USE_CODE_IF_NOT(NO_SYS_SCRIPT_PEDAL)\n\tset_event_mark($EVENT_ID, $MARK_28)\n"
                          "\tif(%CC[64] >= 64)\n\t\tignore_event($EVENT_ID)\n\t\tcc_delivery_request(64)\n"
                          "\t\texit\n\tend if\nEND_USE_CODE\n";
    // A value of -1000 makes the sequencer's test $sliceIdx >= 0 fail, even after the inc that
    // follows its wait has made it -999, so the loop ends after the current slice.
    for (size_t i = 0; i < beatGroups.size(); ++i)
        release += "\t$sliceIdx := -1000\n";

    std::string controller = "\n\t{damping pedal:}\n"
                             "USE_CODE_IF_NOT(NO_SYS_SCRIPT_PEDAL)\n\tif(%CC_TOUCHED[64] > 0)\n"
                             "\t\tif(%CC[64] < 64)\n\t\t\tnote_off(by_marks($MARK_28))\n";
    // Written only with beat groups, because $stopSliceSeq is declared only then.
    if (beats)
        controller += "\t\t$stopSliceSeq := 1\n";
    controller += "\t\tend if\n\tend if\nEND_USE_CODE\n";

    std::string note;
    if (beats) {
        note += "\t$counter := 0\n\twhile($counter < num_elements(%GROUPS_AFFECTED))\n"
                "\t\t$groupIdx := %GROUPS_AFFECTED[$counter]\n";
        // Each beat group gets its own copy of the sequencer, as its zone number is written into
        // the text as a constant. The three parts must follow in this order, since blocks opened
        // in one are closed in a later one.
        for (int32_t g : beatGroups) {
            note += systemScriptText("\t\tif($groupIdx = %d)\n", g);
            note += kSliceSequencerStart;
            note += systemScriptText(kSliceSequencerPlay, sequencerZone(program, g));
            note += kSliceSequencerEnd;
            note += "\t\tend if\n";
        }
        note += "\t\tinc($counter)\n\tend while\n";
    }
    // The sign is written as the operator: 3 gives "$EVENT_NOTE + 3" and -3 gives "$EVENT_NOTE -
    // 3". A transposition of 0 adds no text.
    const int32_t transpose = program.transpose;
    if (transpose > 0)
        note += systemScriptText("\n\tchange_note($EVENT_ID, $EVENT_NOTE + %d)\n\n", transpose);
    else if (transpose < 0)
        note += systemScriptText("\n\tchange_note($EVENT_ID, $EVENT_NOTE - %d)\n\n", -transpose);
    return assemble(init, note, controller, release);
}

// Builds the script that plays a new note when a key is released. The monophonic list must be a
// subset of the triggers, because the two sizes decide the form: none monophonic, some (second
// array and second search) or all (no second array needed). The same size tests guard declarations
// and uses, so change them together.
std::string releaseTriggerScript(const std::vector<int32_t>& triggers, const std::vector<int32_t>& monophonic)
{
    if (triggers.empty())
        return {};
    const size_t r = triggers.size();
    const size_t n = monophonic.size();
    std::string init = "USE_CODE_IF_NOT(NO_SYS_SCRIPT_RLS_TRIG)\n\tdeclare $counter\n\tdeclare $eventID\n";
    init += arrayDeclarations("rlsTrigGroups", triggers);
    if (n > 0 && n < r)
        init += arrayDeclarations("rlsTrigGroupsNoteMono", monophonic);
    // One event id per key, with -1 for none. The note callback uses it to fade out the release
    // sound still stored for a key when that key is struck again.
    if (n > 0)
        init += "\tdeclare %noteMonoEventID[128] := (-1)\n";
    init += "END_USE_CODE\n";

    std::string note;
    if (n > 0)
        note = "USE_CODE_IF_NOT(NO_SYS_SCRIPT_RLS_TRIG)\n\tif(%noteMonoEventID[$EVENT_NOTE] >= 0)\n"
               "\t\tfade_out(%noteMonoEventID[$EVENT_NOTE], 10000, 1)\n\t\t%noteMonoEventID[$EVENT_NOTE] := -1\n"
               "\tend if\nEND_USE_CODE\n";

    // Two guarded blocks are opened here but only the inner one, for the pedal, is closed; the
    // outer one runs on to the END_USE_CODE added last.
    std::string release = "USE_CODE_IF_NOT(NO_SYS_SCRIPT_RLS_TRIG)\nUSE_CODE_IF_NOT(NO_SYS_SCRIPT_PEDAL)\n"
                          "\tif(%CC[64] >= 64) {damping pedal down?}\n"
                          "\t\texit {then don't trigger the rls group!}\n\tend if\nEND_USE_CODE\n\n";
    release += "\t$counter := 0\n\twhile($counter < num_elements(%GROUPS_AFFECTED))\n\t\tif(";
    release += searches("rlsTrigGroups", arrayCount(r));
    release += ")\n";
    // One note is played for the first affected group that is a trigger group, and the exit below
    // ends the search, so several affected trigger groups do not add further notes. Parameter 3
    // set to 1 tells the group start script to let exactly the trigger groups sound.
    release += "\t\t\t$eventID := play_note($EVENT_NOTE, $EVENT_VELOCITY, 0, 0)\n"
               "\t\t\t_will_never_terminate($eventID)\n\t\t\tset_event_par($eventID, $QV_SYS_EVENT_PAR_3, 1)\n";
    if (n == r) {
        release += "\t\t\t%noteMonoEventID[$EVENT_NOTE] := $eventID\n";
    } else if (n > 0) {
        release += "\t\t\tif(" + searches("rlsTrigGroupsNoteMono", arrayCount(n)) + ")\n";
        release += "\t\t\t\t%noteMonoEventID[$EVENT_NOTE] := $eventID\n\t\t\tend if\n";
    }
    release += "\t\t\texit\n\t\tend if\n\t\tinc($counter)\n\tend while\n";
    release += "END_USE_CODE\n\n";
    return assemble(init, note, std::string(), release);
}

// The factor is returned as text because it is pasted into the script, where it multiplies
// controller 7. At controller value 127 a maximum of 12 gives 127 * 7874 = 999998, and the default
// gives 127 * 4956 = 629412. Values not listed, 0 included, take the default.
std::string volumeFactor(int32_t maxVolume)
{
    switch (maxVolume) {
    case -12:
        return "3113";
    case -6:
        return "3937";
    case 6:
        return "6243";
    case 12:
        return "7874";
    default:
        return "4956";
    }
}

std::string groupStartScript(const BProgram& program, const std::vector<int32_t>& triggers,
                             const std::vector<int32_t>& beatGroups)
{
    const bool beats = !beatGroups.empty();
    std::string init;
    std::string note;
    // Numbers the section comments in the generated text, so they stay consecutive when a section
    // is left out.
    int32_t section = 1;
    if (!triggers.empty()) {
        const size_t arrays = arrayCount(triggers.size());
        init += "USE_CODE_IF_NOT(NO_SYS_SCRIPT_RLS_TRIG)\n\tdeclare $counter\n";
        init += arrayDeclarations("rlsTrigGroups", triggers);
        init += "END_USE_CODE\n";
        note += systemScriptText("\n\t{%d. release triggering:}\n", section);
        // A note tagged by the release script first has all groups disallowed and then the trigger
        // groups allowed again; the reverse order would silence it. Any other note has just the
        // trigger groups disallowed.
        note += "USE_CODE_IF_NOT(NO_SYS_SCRIPT_RLS_TRIG)\n"
                "\tif(get_event_par($EVENT_ID,$QV_SYS_EVENT_PAR_3) > 0) {came from rls. trigg?}\n"
                "\t\tdisallow_group($ALL_GROUPS)\n";
        for (size_t k = 0; k < arrays; ++k)
            note += systemScriptText("\t\t$counter := 0\n\t\twhile($counter < num_elements(%%rlsTrigGroups_%d))\n"
                              "\t\t\tallow_group(%%rlsTrigGroups_%d[$counter])\n\t\t\tinc($counter)\n"
                              "\t\tend while\n",
                              int(k), int(k));
        note += "\telse\n";
        for (size_t k = 0; k < arrays; ++k)
            note += systemScriptText("\t\t_reset_rls_trig_counter($EVENT_NOTE)\n\t\t$counter := 0\n"
                              "\t\twhile($counter < num_elements(%%rlsTrigGroups_%d))\n"
                              "\t\t\tdisallow_group(%%rlsTrigGroups_%d[$counter])\n\t\t\tinc($counter)\n"
                              "\t\tend while\n",
                              int(k), int(k));
        note += "\tend if\nEND_USE_CODE\n";
        section = 2;
    }

    init += "\nUSE_CODE_IF_NOT(NO_SYS_SCRIPT_GROUP_START)\n";
    note += "\nUSE_CODE_IF_NOT(NO_SYS_SCRIPT_GROUP_START)\n";

    // Key-select ranges in order of first appearance; round robin and random.
    std::vector<std::pair<int32_t, int32_t>> ranges;
    // Holds the highest cycle class plus one, not a count of criteria: classes 0, 1 and 3 give a
    // cycle of 4, in which position 2 matches none of them.
    int32_t roundRobin = 0;
    int32_t randoms = 0;
    const int32_t groups = program.groupCount();
    for (int32_t g = 0; g < groups; ++g) {
        const BGroup* group = program.group(g);
        if (!group)
            continue;
        for (const BParStartCriteria& c : group->startCriteria) {
            if (c.mode == BParStartCriteria::kOnKey) {
                const std::pair<int32_t, int32_t> range{c.key_min, c.key_max};
                // Criteria with equal key ranges share one entry and so one script variable.
                if (std::find(ranges.begin(), ranges.end(), range) == ranges.end())
                    ranges.push_back(range);
            } else if (c.mode == BParStartCriteria::kCycleRoundRobin) {
                roundRobin = std::max(roundRobin, c.cycleClass + 1);
            } else if (c.mode == BParStartCriteria::kCycleRandom) {
                ++randoms;
            }
        }
    }
    // Every range asked for was collected in the pass above, so the search does not run off the
    // end. A new kind of criterion that uses ranges has to be collected there too.
    const auto rangeNumber = [&](const BParStartCriteria& c) {
        const auto at = std::find(ranges.begin(), ranges.end(), std::pair<int32_t, int32_t>{c.key_min, c.key_max});
        return int32_t(at - ranges.begin());
    };

    if (!ranges.empty()) {
        int32_t lowest = ranges[0].first;
        int32_t highest = ranges[0].second;
        for (size_t i = 0; i < ranges.size(); ++i) {
            const auto [low, high] = ranges[i];
            const int32_t key = program.defaultKeyKeySwitch;
            // The default key decides which ranges are selected before a key switch is played.
            // With default key 24 and ranges 24-25 and 26-27, the variables start as 1 and 0.
            init += systemScriptText("\tdeclare $keySelectRange_%d := %d\n", int(i), key >= low && key <= high ? 1 : 0);
            lowest = std::min(lowest, low);
            highest = std::max(highest, high);
        }
        note += systemScriptText("\n\t{%d. setup key select:}\n", section);
        // The selection changes only for notes between the lowest and highest key of all ranges;
        // other notes leave it alone. A key in a gap counts as inside: with ranges 24-24 and
        // 26-26, note 25 clears both and selects neither.
        note += systemScriptText("\tif(in_range($EVENT_NOTE, %d, %d))\n", lowest, highest);
        // All variables are cleared before any is set. Clearing and setting range by range would
        // work only for the variable itself, while overlapping ranges may both end up as 1.
        for (size_t i = 0; i < ranges.size(); ++i)
            note += systemScriptText("\t\t$keySelectRange_%d := 0\n", int(i));
        for (size_t i = 0; i < ranges.size(); ++i)
            note += systemScriptText("\t\t\tif(in_range($EVENT_NOTE, %d, %d))\n\t\t\t\t$keySelectRange_%d := 1\n"
                              "\t\t\tend if\n",
                              ranges[i].first, ranges[i].second, int(i));
        note += "\tend if\n";
        ++section;
    }
    note += systemScriptText("\n\t{%d. check group start criteria:}\n", section);
    if (roundRobin > 0) {
        init += systemScriptText("\tdeclare const $numRoundRobin := %d\n", roundRobin);
        // Starting at -1, the first note moves to position 0; with 3 positions the notes then take
        // 0, 1, 2, 0. Notes from the release script do not advance the cycle, so they use the
        // position of the latest ordinary note.
        init += "\tdeclare $curIdxRoundRobin := -1\n";
        note += "\tif(get_event_par($EVENT_ID,$QV_SYS_EVENT_PAR_3) = 0) {only inc if this did NOT come from rls. "
                "trigg!}\n\t\tinc($curIdxRoundRobin)\n"
                "\t\t$curIdxRoundRobin := $curIdxRoundRobin mod $numRoundRobin\n\tend if\n\n";
    }
    if (randoms > 0) {
        init += systemScriptText("\tdeclare const $numRandom := %d\n", randoms);
        init += "\tdeclare $curIdxRandom\n";
        note += "\t$curIdxRandom := random(0, $numRandom - 1)\n";
    }

    // With beat-machine groups every condition also needs a real note. The
    // closing parenthesis of the condition follows it, for every kind alike,
    // so that the condition stays balanced.
    const char* const closeWithNote = "and ($EVENT_NOTE >= 0 and $EVENT_VELOCITY >= 0))";
    // Marks groups whose disallow line is already written, so twins of an earlier group are not
    // treated twice. The max keeps a negative count from becoming a huge unsigned size.
    std::vector<bool> handled(size_t(std::max(groups, 0)), false);
    int32_t randomIndex = 0;
    for (int32_t g = 0; g < groups; ++g) {
        const BGroup* group = program.group(g);
        if (!group || handled[size_t(g)])
            continue;
        const auto& criteria = group->startCriteria;
        const bool anySet = std::any_of(std::begin(criteria), std::end(criteria),
                                        [](const BParStartCriteria& c) { return c.mode != BParStartCriteria::kNone; });
        // With beat groups present, even a group without criteria gets a condition, or the
        // sequencer's notes at -1 would sound it.
        if (!anySet && !beats)
            continue;
        handled[size_t(g)] = true;
        // The condition states when the group may play; the surrounding not turns it into the case
        // for disallow_group.
        note += "\tif(not (";
        bool written = false;
        for (int32_t i = 0; i < BGroup::kStartCriteria; ++i) {
            const BParStartCriteria& c = criteria[i];
            std::string condition;
            switch (c.mode) {
            case BParStartCriteria::kNone:
                // Written at most once, and only while no other condition stands before it.
                if (beats && !written)
                    condition = "($EVENT_NOTE >= 0 and $EVENT_VELOCITY >= 0)";
                break;
            case BParStartCriteria::kOnKey:
                condition = systemScriptText("($keySelectRange_%d = 1", rangeNumber(c));
                condition += beats ? closeWithNote : ")";
                break;
            case BParStartCriteria::kOnController:
                condition = systemScriptText("(in_range(%%CC[%d], %d, %d)", c.controller, c.cc_min, c.cc_max);
                condition += beats ? closeWithNote : ")";
                break;
            case BParStartCriteria::kCycleRoundRobin:
                condition = systemScriptText("($curIdxRoundRobin = %d", c.cycleClass);
                condition += beats ? closeWithNote : ")";
                break;
            case BParStartCriteria::kCycleRandom:
                // Numbers are handed out from 0 in the order the conditions are written, so no two
                // written random conditions match the same draw.
                condition = systemScriptText("($curIdxRandom = %d", randomIndex++);
                condition += beats ? closeWithNote : ")";
                break;
            case BParStartCriteria::kSliceTrigger:
                // Compares with the tags set by the slice sequencer, using the same offset of
                // 1000: zone 2, slice 5 matches 1002 and 1005. Unless the criterion is for the
                // sequencer only, any real note passes as well.
                condition = c.sequencerOnly
                                ? systemScriptText("(get_event_par($EVENT_ID,$QV_SYS_EVENT_PAR_1) = (%d + 1000) and "
                                            "get_event_par($EVENT_ID,$QV_SYS_EVENT_PAR_2) = (%d + 1000))",
                                            c.sliceZoneIdx, c.sliceZoneSliceIdx)
                                : systemScriptText("($EVENT_NOTE >= 0 or (get_event_par($EVENT_ID,$QV_SYS_EVENT_PAR_1) = "
                                            "(%d + 1000) and get_event_par($EVENT_ID,$QV_SYS_EVENT_PAR_2) = (%d + "
                                            "1000)))",
                                            c.sliceZoneIdx, c.sliceZoneSliceIdx);
                break;
            default:
                break;
            }
            if (condition.empty())
                continue;
            if (written)
                note += "\t\t";
            note += condition;
            written = true;
            // An operator is written only when a later criterion is set, so the condition does not
            // end in a dangling one. Empty slots between are passed over: with a key criterion, an
            // empty slot and a controller criterion, the key criterion's operator joins the two.
            bool laterSet = false;
            for (int32_t j = i + 1; j < BGroup::kStartCriteria; ++j)
                laterSet = laterSet || criteria[j].mode != BParStartCriteria::kNone;
            if (laterSet)
                note += c.nextCriteria == BParStartCriteria::kAndNot ? " and not ...\n"
                        : c.nextCriteria == BParStartCriteria::kOr   ? " or ...\n"
                                                                      : " and ...\n";
        }
        note += "))\n";
        note += systemScriptText("\t\t\tdisallow_group(%d)\n", g);
        // Later groups with the same criteria share this if block and only add their own disallow
        // line. Looking ahead is enough, since earlier groups have already had their turn.
        for (int32_t other = g + 1; other < groups; ++other) {
            const BGroup* twin = program.group(other);
            if (twin && !handled[size_t(other)] && BGroup::sameStartCriteria(*group, *twin)) {
                handled[size_t(other)] = true;
                note += systemScriptText("\t\t\tdisallow_group(%d)\n", other);
            }
        }
        note += "\tend if\n";
    }
    init += "\nEND_USE_CODE\n";
    note += "\nEND_USE_CODE\n";
    // Placed after END_USE_CODE, so these groups are silenced even when NO_SYS_SCRIPT_GROUP_START
    // drops the rest.
    for (int32_t g : beatGroups)
        note += systemScriptText("\n\n\tdisallow_group(%d) {internal-trigger beatmachine group!}\n", g);

    std::string controller;
    if (program.useStdCC_7_10)
        controller += "\t{use std. CC7 / CC10 controllers for volume and pan:}\n\tselect($CC_NUM)\n\t\tcase 7\n"
                      "\t\t\t_set_engine_par($ENGINE_PAR_VOLUME, %CC[7] * " +
                      volumeFactor(program.cc7MaxVolume) +
                      ", -1, -1, -1)\n\t\tcase 10\n"
                      "\t\t\t_set_engine_par($ENGINE_PAR_PAN, %CC[10] * 7874, -1, -1, -1)\n\tend select\n";
    if (program.useStdCC_120_123)
        controller += "\t{use std. CC120 / CC123 controllers for all notes / sounds off:}\n\tselect($CC_NUM)\n"
                      "\t\tcase 120\n\t\t\tfade_out($ALL_EVENTS,10000,1)\n\t\t\tnote_off($ALL_EVENTS)\n"
                      "\t\tcase 123\n\t\t\tnote_off($ALL_EVENTS)\n\tend select\n";
    return assemble(init, note, controller, std::string());
}

} // namespace

SystemScriptTexts generateSystemScripts(const BProgram& program)
{
    std::vector<int32_t> triggers;
    std::vector<int32_t> monophonic;
    std::vector<int32_t> beatGroups;
    // Indices are collected in ascending order, and a null group is skipped without shifting the
    // numbers of later ones. Filling monophonic only inside the trigger branch keeps it the subset
    // that releaseTriggerScript relies on.
    for (int32_t g = 0; g < program.groupCount(); ++g) {
        const BGroup* group = program.group(g);
        if (!group)
            continue;
        if (group->releaseTrigger) {
            triggers.push_back(g);
            if (group->releaseTriggerNoteMonophonic)
                monophonic.push_back(g);
        }
        if (isBeatMachine(*group))
            beatGroups.push_back(g);
    }
    SystemScriptTexts texts;
    texts.pedal = pedalScript(program, beatGroups);
    texts.releaseTrigger = releaseTriggerScript(triggers, monophonic);
    texts.groupStart = groupStartScript(program, triggers, beatGroups);
    return texts;
}

// In check mode the result tells whether a stored text differs from a newly generated one, and no
// text is changed. Otherwise the texts are stored and the result is false.
bool generateSystemScripts(BProgram& program, bool checkMode)
{
    // The cast selects the overload that only builds the texts.
    const SystemScriptTexts texts = generateSystemScripts(static_cast<const BProgram&>(program));
    const std::string* const generated[BProgram::kSystemScriptSlots] = {&texts.pedal, &texts.releaseTrigger,
                                                                        &texts.groupStart};
    // Done in both modes and before the comparison, because check mode returns at the first
    // difference and would leave later slots unmarked.
    for (int32_t k = 0; k < BProgram::kSystemScriptSlots; ++k)
        program.systemScriptSlot(k).initPending() = true;
    for (int32_t k = 0; k < BProgram::kSystemScriptSlots; ++k) {
        BString& stored = program.systemScriptSlot(k).sourceText;
        if (checkMode) {
            // A null text counts as empty, matching the store branch below, which releases the
            // slot for an empty script.
            const std::string_view current = stored.isNull() ? std::string_view() : std::string_view(stored.text());
            if (current != *generated[k])
                return true;
        } else if (generated[k]->empty()) {
            stored.release();
        } else {
            stored = generated[k]->c_str();
        }
    }
    return false;
}

// An address without a program gives false, which in check mode looks the same as unchanged
// scripts.
bool generateSystemScripts(BEngine& engine, int32_t address, bool checkMode)
{
    BProgram* program = engine.rack().program(address);
    return program != nullptr && generateSystemScripts(*program, checkMode);
}
