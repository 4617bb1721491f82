// The generated system scripts of an instrument: the texts compared whole
// for the plain cases, the shapes of the release-trigger arrays, key select
// and the standard controllers, the balance of every generated condition;
// the program's system-script slots with check mode, their compilation
// through the script slot refresh, and their rebuild after a parameter
// write that changes a setting they depend on.

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/script_processor.h"
#include "engine/model/zone.h"
#include "engine/parameters/set_engine_parameter.h"
#include "engine/script/parse_tree.h"
#include "engine/patchio/system_scripts.h"
#include "engine/patchio/tests/patchio_test_support.h"
#include "engine/script/script_processor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Four start criteria of four kinds joined by every operator: a controller
// range "and not" round robin "or" random, then a slice of `zone`.
void giveMixedCriteria(BGroup& group, int32_t zone)
{
    // Reads as c[0] and not c[1] or c[2], with c[3] behind it. The operator stored in an entry
    // joins it to the next one; c[2] and c[3] keep the operator they were created with.
    BParStartCriteria* c = group.startCriteria;
    c[0].mode = BParStartCriteria::kOnController;
    c[0].controller = 1;
    c[0].cc_min = 0;
    c[0].cc_max = 63;
    c[0].nextCriteria = BParStartCriteria::kAndNot;
    c[1].mode = BParStartCriteria::kCycleRoundRobin;
    // Class 2 leads to a generated count of 3, since the classes start at 0.
    c[1].cycleClass = 2;
    c[1].nextCriteria = BParStartCriteria::kOr;
    c[2].mode = BParStartCriteria::kCycleRandom;
    c[3].mode = BParStartCriteria::kSliceTrigger;
    c[3].sliceZoneIdx = zone;
    c[3].sliceZoneSliceIdx = 3;
}

class SystemScriptsTest : public patchiotest::TreeTest {
protected:
    // Turns off the settings that add text of their own, so a test sees just what it switches on
    // afterwards. The program is made at address 128, so it has to be removed before another is
    // made there.
    BProgram& plainProgram(int32_t groups)
    {
        BProgram& p = makeProgram(128, groups);
        p.useStdCC_7_10 = false;
        p.useStdCC_120_123 = false;
        p.transpose = 0;
        p.cc64Mode = 0;
        return p;
    }
    // The error text of compiling `text` into slot `slot` of the program
    // at `address` the way the slot refresh compiles a script ("" when it
    // compiles). `conditions` are the program's condition names, shared by
    // its slots; null keeps every conditional block.
    std::string compileError(const std::string& text, int32_t address, int32_t slot,
                             std::vector<BString>* conditions = nullptr)
    {
        // A separate processor is used, so the program's own slots and their processors are not
        // touched by the trial compile.
        ScriptProcessor processor(engine.get());
        // Set before CompileScript, because the names decide which conditional blocks are
        // compiled. A vector passed to several calls carries the conditions of one script on to
        // the next.
        processor.conditionNames = conditions;
        processor.setOwner(address, slot);
        processor.CompileScript(text.c_str(), false, true);
        // Copied into a std::string before release(), so the result does not depend on the
        // processor's memory.
        const std::string error = processor.errorText.text() ? processor.errorText.text() : "";
        processor.release();
        return error;
    }
    // "" when every parenthesis of `text` outside comments is closed in
    // order, else where it is not.
    static std::string unbalanced(const std::string& text)
    {
        // A line may end with open parentheses only if "..." stands directly before the line
        // break, as the script language continues lines that way. "(a ...\nb)" passes, "(a\nb)" is
        // reported at position 2, and ")" at position 0.
        int depth = 0;
        bool comment = false;
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            // Nothing inside braces is counted, neither parentheses nor line breaks, until the
            // closing brace.
            if (comment) {
                comment = c != '}';
                continue;
            }
            if (c == '{')
                comment = true;
            else if (c == '(')
                ++depth;
            else if (c == ')' && --depth < 0)
                return "closed too often at " + std::to_string(i);
            else if (c == '\n' && depth != 0 && (i < 4 || text.compare(i - 3, 3, "...") != 0))
                return "open at the line end at " + std::to_string(i);
        }
        return depth == 0 ? "" : "left open";
    }
};

// The two callbacks work as a pair. On release the event gets mark 28, and while CC64 is 64 or
// more the release is ignored. When the controller then falls below 64, the note_off by that mark
// ends the notes that were held. NO_SYS_SCRIPT_PEDAL removes both halves together; with just one
// of them left, held notes would not end here.
const char* const kPedalOnly =
    "on controller\n"
    "\n\t{damping pedal:}\n"
    "USE_CODE_IF_NOT(NO_SYS_SCRIPT_PEDAL)\n\tif(%CC_TOUCHED[64] > 0)\n\t\tif(%CC[64] < 64)\n"
    "\t\t\tnote_off(by_marks($MARK_28))\n\t\tend if\n\tend if\nEND_USE_CODE\n"
    "end on\n\n\n"
    "on release\n"
    "USE_CODE_IF_NOT(NO_SYS_SCRIPT_PEDAL)\n\tset_event_mark($EVENT_ID, $MARK_28)\n\tif(%CC[64] >= 64)\n"
    "\t\tignore_event($EVENT_ID)\n\t\tcc_delivery_request(64)\n\t\texit\n\tend if\nEND_USE_CODE\n"
    "end on\n\n\n";

// The frame of the group start script is written even if no group has a criterion. The heading has
// number 1 here; it moves up when another step is written before it.
const char* const kEmptyGroupStart = "on init\n"
                                     "\nUSE_CODE_IF_NOT(NO_SYS_SCRIPT_GROUP_START)\n"
                                     "\nEND_USE_CODE\n"
                                     "end on\n\n\n"
                                     "on note\n"
                                     "\nUSE_CODE_IF_NOT(NO_SYS_SCRIPT_GROUP_START)\n"
                                     "\n\t{1. check group start criteria:}\n"
                                     "\nEND_USE_CODE\n"
                                     "end on\n\n\n";

TEST_F(SystemScriptsTest, APlainProgramGetsOnlyThePedalParts)
{
    const SystemScriptTexts texts = generateSystemScripts(plainProgram(2));
    // Compared whole, so extra blank lines or a changed order fail too. The release trigger text
    // is empty, not an empty frame.
    EXPECT_EQ(texts.pedal, kPedalOnly);
    EXPECT_EQ(texts.releaseTrigger, "");
    EXPECT_EQ(texts.groupStart, kEmptyGroupStart);
    EXPECT_EQ(unbalanced(texts.pedal), "");
    EXPECT_EQ(unbalanced(texts.groupStart), "");
}

TEST_F(SystemScriptsTest, TransposeAndControllerOnlyPedal)
{
    BProgram& p = plainProgram(1);
    p.transpose = -3;
    // In this mode the pedal blocks stay in the text, but an "on init" placed before them sets the
    // condition that makes the compiler leave them out.
    p.cc64Mode = 3;
    const std::string pedal = generateSystemScripts(p).pedal;
    // A result of 0 means that the text starts with this passage, so init comes before note and
    // note before controller. The transposition -3 is written as "- 3", with the sign as operator.
    EXPECT_EQ(pedal.find("on init\nSET_CONDITION(NO_SYS_SCRIPT_PEDAL)\n\nend on\n\n\n"
                         "on note\n\n\tchange_note($EVENT_ID, $EVENT_NOTE - 3)\n\nend on\n\n\non controller\n"),
              0u)
        << pedal;
    EXPECT_EQ(unbalanced(pedal), "");
    p.transpose = 12;
    EXPECT_NE(generateSystemScripts(p).pedal.find("change_note($EVENT_ID, $EVENT_NOTE + 12)\n"), std::string::npos);
}

TEST_F(SystemScriptsTest, ReleaseTriggerGroupsFormOneArrayWithContinuationLines)
{
    // 25 groups fill two lines of ten and a rest of five, so the array needs two continuation
    // lines.
    BProgram& p = plainProgram(25);
    for (int32_t g = 0; g < 25; ++g) {
        p.group(g)->releaseTrigger = true;
        // Groups 0, 1 and 2 are note-monophonic; they appear in both arrays, as the smaller one is
        // a subset of the larger.
        p.group(g)->releaseTriggerNoteMonophonic = g < 3;
    }
    const SystemScriptTexts texts = generateSystemScripts(p);
    // Ten numbers to a line. The "..." follows the comma on the lines that continue, and the last
    // line closes the array without it.
    const std::string declaration = "\tdeclare %rlsTrigGroups_0[25] := (0, 1, 2, 3, 4, 5, 6, 7, 8, 9, ...\n"
                                    "\t\t\t\t\t10, 11, 12, 13, 14, 15, 16, 17, 18, 19, ...\n"
                                    "\t\t\t\t\t20, 21, 22, 23, 24)\n";
    EXPECT_NE(texts.releaseTrigger.find(declaration), std::string::npos) << texts.releaseTrigger;
    // The group start script needs the same array and declares it again for itself.
    EXPECT_NE(texts.groupStart.find(declaration), std::string::npos);
    EXPECT_NE(texts.releaseTrigger.find("\tdeclare %rlsTrigGroupsNoteMono_0[3] := (0, 1, 2)\n"), std::string::npos);
    EXPECT_NE(texts.releaseTrigger.find("\t\tif((search(%rlsTrigGroups_0, %GROUPS_AFFECTED[$counter]) >= 0))\n"),
              std::string::npos);
    // Release triggering takes number 1, so the check of the start criteria moves to 2. In a plain
    // program it is number 1.
    EXPECT_NE(texts.groupStart.find("\n\t{1. release triggering:}\n"), std::string::npos);
    EXPECT_NE(texts.groupStart.find("\n\t{2. check group start criteria:}\n"), std::string::npos);
    EXPECT_EQ(unbalanced(texts.releaseTrigger), "");
    EXPECT_EQ(unbalanced(texts.groupStart), "");
}

TEST_F(SystemScriptsTest, GroupsWithOneKeyRangeShareItsVariableAndOneBlock)
{
    BProgram& p = plainProgram(3);
    // Key 25 lies within 24 to 26, so the shared variable is declared with 1 and the groups are
    // playable before a key switch has been pressed.
    p.defaultKeyKeySwitch = 25;
    for (int32_t g = 0; g < 2; ++g) {
        BParStartCriteria& c = p.group(g)->startCriteria[0];
        c.mode = BParStartCriteria::kOnKey;
        c.key_min = 24;
        c.key_max = 26;
    }
    const std::string text = generateSystemScripts(p).groupStart;
    EXPECT_NE(text.find("\tdeclare $keySelectRange_0 := 1\n"), std::string::npos) << text;
    // A second variable would mean that equal ranges were not merged.
    EXPECT_EQ(text.find("$keySelectRange_1"), std::string::npos);
    // The outer test asks whether the note is a key switch at all, and only then is the variable
    // cleared and set again. Key 25 makes it 0 and then 1; key 60 leaves it alone, so the last
    // selection stays in force while normal notes are played. With one range both tests have the
    // same limits.
    EXPECT_NE(text.find("\n\t{1. setup key select:}\n\tif(in_range($EVENT_NOTE, 24, 26))\n"
                        "\t\t$keySelectRange_0 := 0\n\t\t\tif(in_range($EVENT_NOTE, 24, 26))\n"
                        "\t\t\t\t$keySelectRange_0 := 1\n\t\t\tend if\n\tend if\n"
                        "\n\t{2. check group start criteria:}\n"
                        "\tif(not (($keySelectRange_0 = 1)))\n\t\t\tdisallow_group(0)\n\t\t\tdisallow_group(1)\n"
                        "\tend if\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(unbalanced(text), "");
}

TEST_F(SystemScriptsTest, StandardControllersScaleTheVolumeByTheMaximum)
{
    BProgram& p = plainProgram(1);
    p.useStdCC_7_10 = true;
    p.useStdCC_120_123 = true;
    struct Case {
        int32_t maximum;
        int32_t factor;
    };
    // The last case has a maximum of 3, which is not among the five steps, and expects the factor
    // of 0. With the largest factor a controller value of 127 gives 127 * 7874 = 999998.
    for (const Case c : {Case{-12, 3113}, Case{-6, 3937}, Case{0, 4956}, Case{6, 6243}, Case{12, 7874}, Case{3, 4956}}) {
        p.cc7MaxVolume = c.maximum;
        const std::string text = generateSystemScripts(p).groupStart;
        EXPECT_NE(text.find("_set_engine_par($ENGINE_PAR_VOLUME, %CC[7] * " + std::to_string(c.factor) + ", -1"),
                  std::string::npos)
            << c.maximum;
    }
    const std::string text = generateSystemScripts(p).groupStart;
    EXPECT_NE(text.find("on controller\n\t{use std. CC7 / CC10 controllers for volume and pan:}\n"), std::string::npos);
    // The three line breaks after "end on" show that the callback is closed right behind this last
    // case.
    EXPECT_NE(text.find("\t\tcase 123\n\t\t\tnote_off($ALL_EVENTS)\n\tend select\nend on\n\n\n"), std::string::npos);
    EXPECT_EQ(unbalanced(text), "");
}

TEST_F(SystemScriptsTest, EveryCriterionKindAndTheBeatMachineGiveBalancedConditions)
{
    // Five groups with different roles: release trigger, beat machine, mixed criteria, key switch,
    // and a slice criterion for the sequencer only.
    BProgram& p = plainProgram(5);
    p.useStdCC_7_10 = true;
    p.useStdCC_120_123 = true;
    p.transpose = 2;
    p.group(0)->releaseTrigger = true;
    p.group(1)->sourceMode.type = BParSrcMode::kSliceMachine;
    // With automatic playing off, the group is started by the pedal script's slice handling and is
    // kept out of normal notes by a disallow_group in the group start script.
    p.group(1)->sourceMode.sliceAutoPlay = false;
    const int32_t zone = p.addZone(1, nullptr);
    // giveMixedCriteria stores this index in a criterion, so the test stops here if no zone was
    // made.
    ASSERT_GE(zone, 0);
    giveMixedCriteria(*p.group(2), zone);
    p.group(3)->startCriteria[0].mode = BParStartCriteria::kOnKey;
    p.group(4)->startCriteria[0].mode = BParStartCriteria::kSliceTrigger;
    p.group(4)->startCriteria[0].sequencerOnly = true;
    const SystemScriptTexts texts = generateSystemScripts(p);
    EXPECT_NE(texts.pedal.find("\t\tif($groupIdx = 1)\n"), std::string::npos);
    // The slice criterion of group 2 refers to its zone by 1000 plus the zone's index in the
    // generated text.
    EXPECT_NE(texts.pedal.find("1000 + " + std::to_string(zone) + ")\n"), std::string::npos);
    EXPECT_NE(texts.groupStart.find("\n\n\tdisallow_group(1) {internal-trigger beatmachine group!}\n"),
              std::string::npos);
    // The one round robin criterion has class 2, which makes 3 positions, 0 to 2. One random group
    // makes a count of 1.
    EXPECT_NE(texts.groupStart.find("\tdeclare const $numRoundRobin := 3\n"), std::string::npos);
    EXPECT_NE(texts.groupStart.find("\tdeclare const $numRandom := 1\n"), std::string::npos);
    // The whole condition is negated, because the script names the groups that must not sound. The
    // controller range is 0 to 63 as set, round robin compares with class 2, and each operator
    // ends its line before the continuation mark.
    EXPECT_NE(texts.groupStart.find("\tif(not ((in_range(%CC[1], 0, 63)and ($EVENT_NOTE >= 0 and $EVENT_VELOCITY >= "
                                    "0)) and not ...\n\t\t($curIdxRoundRobin = 2and ($EVENT_NOTE >= 0 and "
                                    "$EVENT_VELOCITY >= 0)) or ...\n"),
              std::string::npos)
        << texts.groupStart;
    for (const std::string* text : {&texts.pedal, &texts.releaseTrigger, &texts.groupStart}) {
        // An empty text would count as balanced, so it is ruled out first.
        ASSERT_FALSE(text->empty());
        EXPECT_EQ(unbalanced(*text), "") << *text;
    }
}

// Every shape the generator writes compiles with the script compiler, in
// the slots it goes to, with and without the conditions that switch parts
// off.
TEST_F(SystemScriptsTest, EveryGeneratedScriptCompiles)
{
    // Cleared first, so that the compiles do not depend on hooks left by another test.
    setScriptLanguageHooks(nullptr, nullptr);
    struct Variant {
        const char* name;
        int32_t groups;
        std::function<void(BProgram&)> setUp;
    };
    // The first `monophonic` groups are marked note-monophonic: 0 marks none, and a value equal to
    // the group count marks them all. Both ends matter, since the smaller array is then missing or
    // equal to the full one.
    const auto releaseTriggers = [](BProgram& p, int32_t monophonic) {
        for (int32_t g = 0; g < p.groupCount(); ++g) {
            p.group(g)->releaseTrigger = true;
            p.group(g)->releaseTriggerNoteMonophonic = g < monophonic;
        }
    };
    // Also adds a zone to the group, so its slice handling has a zone to refer to.
    const auto beatMachine = [](BProgram& p, int32_t g) {
        p.group(g)->sourceMode.type = BParSrcMode::kSliceMachine;
        p.group(g)->sourceMode.sliceAutoPlay = false;
        EXPECT_GE(p.addZone(g, nullptr), 0);
    };
    // The lambdas that use the helpers above hold them by reference, so the table must stay in the
    // same scope as they do.
    const Variant variants[] = {
        {"pedal only", 2, [](BProgram&) {}},
        {"pedal off by controller mode", 1, [](BProgram& p) { p.cc64Mode = 3; }},
        {"release triggers", 3, [&](BProgram& p) { releaseTriggers(p, 0); }},
        {"release triggers, some note-monophonic", 25, [&](BProgram& p) { releaseTriggers(p, 3); }},
        {"release triggers, all note-monophonic", 4, [&](BProgram& p) { releaseTriggers(p, 4); }},
        {"key select", 3,
         [](BProgram& p) {
             p.defaultKeyKeySwitch = 25;
             for (int32_t g = 0; g < 3; ++g) {
                 BParStartCriteria& c = p.group(g)->startCriteria[0];
                 c.mode = BParStartCriteria::kOnKey;
                 // Groups 0 and 1 share the range 24 to 26 and group 2 has 30 to 31, so two ranges
                 // are generated for three groups. The default key 25 belongs to the first.
                 c.key_min = g < 2 ? 24 : 30;
                 c.key_max = g < 2 ? 26 : 31;
             }
         }},
        {"round robin", 3,
         [](BProgram& p) {
             for (int32_t g = 0; g < 3; ++g) {
                 p.group(g)->startCriteria[0].mode = BParStartCriteria::kCycleRoundRobin;
                 // The classes 0, 1 and 2 put each group at its own round robin position.
                 p.group(g)->startCriteria[0].cycleClass = g;
             }
         }},
        {"random", 2,
         [](BProgram& p) {
             for (int32_t g = 0; g < 2; ++g)
                 p.group(g)->startCriteria[0].mode = BParStartCriteria::kCycleRandom;
         }},
        {"controller ranges", 2,
         [](BProgram& p) {
             for (int32_t g = 0; g < 2; ++g) {
                 BParStartCriteria* c = p.group(g)->startCriteria;
                 c[0].mode = BParStartCriteria::kOnController;
                 c[0].controller = 1;
                 // Group 0 gets 0 to 63 and group 1 gets 64 to 127, so the two ranges meet without
                 // overlapping.
                 c[0].cc_min = g * 64;
                 c[0].cc_max = g * 64 + 63;
                 // The two groups cover both ways of joining the second criterion.
                 c[0].nextCriteria = g == 0 ? BParStartCriteria::kAndNot : BParStartCriteria::kOr;
                 c[1].mode = BParStartCriteria::kOnController;
                 c[1].controller = 11;
                 c[1].cc_min = 0;
                 c[1].cc_max = 100;
             }
         }},
        {"slices with beat-machine groups", 4,
         [&](BProgram& p) {
             // The beat machine groups and their zones are made before the criteria below name
             // zones 0 and 1.
             beatMachine(p, 1);
             beatMachine(p, 3);
             BParStartCriteria& plain = p.group(0)->startCriteria[0];
             plain.mode = BParStartCriteria::kSliceTrigger;
             plain.sliceZoneIdx = 0;
             plain.sliceZoneSliceIdx = 2;
             BParStartCriteria& sequenced = p.group(2)->startCriteria[0];
             sequenced.mode = BParStartCriteria::kSliceTrigger;
             sequenced.sequencerOnly = true;
             sequenced.sliceZoneIdx = 1;
             sequenced.sliceZoneSliceIdx = 0;
             // A second criterion behind the slice, joined by the operator the first entry already
             // has.
             p.group(2)->startCriteria[1].mode = BParStartCriteria::kOnKey;
         }},
        {"transpose up", 1, [](BProgram& p) { p.transpose = 12; }},
        {"transpose down", 1, [](BProgram& p) { p.transpose = -3; }},
        {"volume and pan controllers", 1,
         [](BProgram& p) {
             p.useStdCC_7_10 = true;
             p.cc7MaxVolume = 12;
         }},
        {"all notes and sounds off controllers", 1, [](BProgram& p) { p.useStdCC_120_123 = true; }},
        {"everything at once", 5,
         [&](BProgram& p) {
             p.useStdCC_7_10 = true;
             p.useStdCC_120_123 = true;
             p.transpose = 2;
             releaseTriggers(p, 1);
             // The helper has marked all five groups. Group 4 is taken out again because it
             // becomes the beat machine, which leaves 0 to 3 as release triggers.
             p.group(4)->releaseTrigger = false;
             beatMachine(p, 4);
             BParStartCriteria* c = p.group(2)->startCriteria;
             c[0].mode = BParStartCriteria::kOnController;
             c[0].controller = 1;
             c[0].cc_max = 63;
             c[0].nextCriteria = BParStartCriteria::kAndNot;
             c[1].mode = BParStartCriteria::kCycleRoundRobin;
             c[1].cycleClass = 2;
             c[1].nextCriteria = BParStartCriteria::kOr;
             c[2].mode = BParStartCriteria::kCycleRandom;
             c[3].mode = BParStartCriteria::kOnKey;
         }},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        BProgram& p = plainProgram(v.groups);
        v.setUp(p);
        const SystemScriptTexts texts = generateSystemScripts(p);
        // The order is that of the slots, so the index of a text is also the slot it is compiled
        // for.
        const std::string* const scripts[] = {&texts.pedal, &texts.releaseTrigger, &texts.groupStart};
        // Shared by the three scripts of one variant, so a condition set by the pedal script is
        // still known when the later slots are compiled. It starts empty for the next variant.
        std::vector<BString> conditions;
        for (int32_t slot = 0; slot < 3; ++slot) {
            if (scripts[slot]->empty())
                continue;
            // Compiled twice. Without a list every conditional block is compiled, also those the
            // script itself would switch off; with the list they are left out where the condition
            // is set. An error inside a switched-off block would show only in the first run.
            EXPECT_EQ(compileError(*scripts[slot], p.address, slot), "") << *scripts[slot];
            EXPECT_EQ(compileError(*scripts[slot], p.address, slot, &conditions), "") << *scripts[slot];
        }
        // plainProgram uses the same address for each variant, so the program is removed before
        // the next pass.
        engine->rack().removeInstrument(p.address);
    }
}

} // namespace

// --- The program's system-script slots ------------------------------------

namespace {

// Gives "" for a null source text, so an emptied slot and an empty generated text compare equal.
std::string slotText(const BProgram& p, int32_t k)
{
    const BString& text = p.systemScriptSlot(k).sourceText;
    return text.isNull() ? std::string() : std::string(text.text());
}

// The callbacks form a linked list; a script without any has a null head and counts 0.
int32_t callbackCount(const ScriptProcessor& processor)
{
    int32_t count = 0;
    for (const MPrsCallback* c = processor.callbacks; c; c = c->next)
        ++count;
    return count;
}

// Every group start criterion kind, a beat-machine group, release triggers
// with a monophonic subset, both controller switches and a transposition.
void giveEverySetting(BProgram& p)
{
    // Needs a program with at least six groups, as indices up to 5 are used.
    p.useStdCC_7_10 = true;
    p.useStdCC_120_123 = true;
    p.transpose = -3;
    p.cc64Mode = 3;
    // Lies within the range 24 to 36 given to groups 3 and 4 below.
    p.defaultKeyKeySwitch = 30;
    p.group(0)->releaseTrigger = true;
    p.group(0)->releaseTriggerNoteMonophonic = true;
    p.group(5)->releaseTrigger = true;
    p.group(1)->sourceMode.type = BParSrcMode::kSliceMachine;
    p.group(1)->sourceMode.sliceAutoPlay = false;
    const int32_t zone = p.addZone(1, nullptr);
    // In a helper ASSERT only leaves the helper. The caller goes on, with the settings below this
    // point missing.
    ASSERT_GE(zone, 0);
    giveMixedCriteria(*p.group(2), zone);
    for (int32_t g : {3, 4}) {
        p.group(g)->startCriteria[0].mode = BParStartCriteria::kOnKey;
        p.group(g)->startCriteria[0].key_min = 24;
        p.group(g)->startCriteria[0].key_max = 36;
    }
    // Group 5 is a release trigger as well, so one group takes part in both kinds of generated
    // code.
    p.group(5)->startCriteria[0].mode = BParStartCriteria::kSliceTrigger;
    p.group(5)->startCriteria[0].sequencerOnly = true;
}

} // namespace

TEST_F(SystemScriptsTest, CheckModeReportsADifferenceAndChangesNoText)
{
    BProgram& p = plainProgram(2);
    // Cleared first, so that a flag seen after the check must have been set by it.
    for (int32_t k = 0; k < BProgram::kSystemScriptSlots; ++k)
        p.systemScriptSlot(k).initPending() = false;
    // In check mode true means that at least one slot differs from what the settings would give.
    EXPECT_TRUE(generateSystemScripts(p, true)) << "empty slots differ from the pedal script";
    for (int32_t k = 0; k < BProgram::kSystemScriptSlots; ++k) {
        EXPECT_TRUE(p.systemScriptSlot(k).sourceText.isNull()) << k;
        EXPECT_TRUE(p.systemScriptSlot(k).initPending()) << "flagged by the check too: " << k;
    }

    // Stores the texts. The answer is false although texts changed, so the return value tells
    // something only in check mode.
    EXPECT_FALSE(generateSystemScripts(*engine, p.address, false)) << "normal mode answers false";
    EXPECT_EQ(slotText(p, 0), kPedalOnly);
    EXPECT_EQ(slotText(p, 1), "");
    EXPECT_EQ(slotText(p, 2), kEmptyGroupStart);
    // The same call that answered true above now answers false, because the slots were filled in
    // between.
    EXPECT_FALSE(generateSystemScripts(p, true)) << "the slots hold what the settings give";

    // A difference in the third slot only: the first two are compared
    // equal, nothing is stored.
    p.cc7MaxVolume = 12;
    p.useStdCC_7_10 = true;
    for (int32_t k = 0; k < BProgram::kSystemScriptSlots; ++k)
        p.systemScriptSlot(k).initPending() = false;
    // The setting changes just the group start text, so the comparison has to go on past two equal
    // slots to find it.
    EXPECT_TRUE(generateSystemScripts(*engine, p.address, true));
    EXPECT_EQ(slotText(p, 2), kEmptyGroupStart) << "a check stores nothing";
    for (int32_t k = 0; k < BProgram::kSystemScriptSlots; ++k)
        EXPECT_TRUE(p.systemScriptSlot(k).optionA);

    // Normal mode again: the new text, and a slot whose script became
    // empty is emptied.
    p.group(1)->releaseTrigger = true;
    EXPECT_FALSE(generateSystemScripts(p, false));
    EXPECT_NE(slotText(p, 2).find("%CC[7] * 7874, -1, -1, -1)"), std::string::npos);
    // The text for group 1 must be stored first, so that the emptying below has something to
    // remove.
    EXPECT_NE(slotText(p, 1).find("\tdeclare %rlsTrigGroups_0[1] := (1)\n"), std::string::npos);
    p.group(1)->releaseTrigger = false;
    EXPECT_FALSE(generateSystemScripts(p, false));
    // The slot becomes null again instead of keeping the old release trigger script, which would
    // go on running without any such group.
    EXPECT_TRUE(p.systemScriptSlot(1).sourceText.isNull());
    // An address without a program is answered with false, the same as no difference.
    EXPECT_FALSE(generateSystemScripts(*engine, 5 * 128 + 7, true)) << "no instrument there";
}

TEST_F(SystemScriptsTest, TheRefreshRegeneratesAndCompilesTheSlots)
{
    struct Case {
        const char* name;
        bool everything;
    };
    for (const Case c : {Case{"plain", false}, Case{"every setting", true}}) {
        SCOPED_TRACE(c.name);
        // The two cases use different addresses, 257 and 128, so both programs can exist at once.
        BProgram& program = c.everything ? makeProgram(2 * 128 + 1, 6) : plainProgram(6);
        if (c.everything)
            giveEverySetting(program);
        const int32_t address = program.address;
        // The production refresh: no refresh services are installed.
        engine->refreshScriptSlots(address, false);
        // Computed after the refresh from the same settings, so the test compares the slots with
        // the generator and not with fixed texts.
        const SystemScriptTexts expected = generateSystemScripts(static_cast<const BProgram&>(program));
        EXPECT_EQ(slotText(program, 0), expected.pedal);
        EXPECT_EQ(slotText(program, 1), expected.releaseTrigger);
        EXPECT_EQ(slotText(program, 2), expected.groupStart);
        for (int32_t k = 0; k < BProgram::kSystemScriptSlots; ++k) {
            ScriptProcessor* processor = program.systemScriptProcessor(k);
            // Slot 1 stays without a processor when the text is empty, so code that walks the
            // slots has to expect null.
            if (!c.everything && k == 1) {
                EXPECT_EQ(processor, nullptr) << "no release triggers, no script";
                continue;
            }
            ASSERT_NE(processor, nullptr) << k;
            EXPECT_STREQ(processor->errorText.isNull() ? "" : processor->errorText.text(), "") << k << "\n"
                                                                                               << slotText(program, k);
            // A script whose compile was skipped would have no error text either; the callbacks
            // show that it ran.
            EXPECT_GT(callbackCount(*processor), 0) << k;
            EXPECT_FALSE(program.systemScriptSlot(k).initPending()) << k;
        }
        // With every setting there are four: init sets the pedal condition, note transposes, and
        // controller and release are there as in the plain case.
        if (!c.everything)
            EXPECT_EQ(callbackCount(*program.systemScriptProcessor(0)), 2) << "on controller and on release";
        else
            EXPECT_EQ(callbackCount(*program.systemScriptProcessor(0)), 4);
    }
}

TEST_F(SystemScriptsTest, AParameterWriteWithTheRebuildMarkRegeneratesTheSlots)
{
    constexpr int32_t kAddress = 4 * 128 + 3;
    BProgram& p = makeProgram(kAddress, 2);
    p.useStdCC_7_10 = true;
    p.scriptSlots[0].sourceText = "on init\n\tdeclare $kept := 1\nend on\n";
    engine->refreshScriptSlots(kAddress, false);
    // Kept only to compare the pointer later. A new processor would lose the values of the
    // script's variables.
    ScriptProcessor* const user = p.scriptProcessors[0];
    ASSERT_NE(user, nullptr);
    // The starting factor, so the 7874 expected later must come from the parameter write.
    ASSERT_NE(slotText(p, 2).find("%CC[7] * 4956,"), std::string::npos);

    // Through the engine's own parameter setter and its default services.
    const int32_t twelve = 12;
    // Parameter 379 ends up in cc7MaxVolume. The call returns 0 on success, and the slots are
    // already rebuilt and compiled when it returns; no refresh is called in between.
    EXPECT_EQ(SetEngineParameter(*engine, kAddress, 379, 1, &twelve, 0, -1, -1, true, false, true), 0);
    EXPECT_EQ(p.cc7MaxVolume, 12);
    EXPECT_NE(slotText(p, 2).find("_set_engine_par($ENGINE_PAR_VOLUME, %CC[7] * 7874, -1, -1, -1)"),
              std::string::npos)
        << slotText(p, 2);
    ScriptProcessor* groupStart = p.systemScriptProcessor(2);
    ASSERT_NE(groupStart, nullptr);
    EXPECT_TRUE(groupStart->errorText.isNull() || groupStart->errorText.length() == 0);
    EXPECT_FALSE(p.systemScriptSlot(2).initPending()) << "recompiled";
    EXPECT_EQ(p.scriptProcessors[0], user) << "the instrument's own script keeps its processor and values";

    // The CC64 mode: controller only switches the pedal script's condition on.
    const int32_t controllerOnly = 3;
    EXPECT_EQ(SetEngineParameter(*engine, kAddress, 378, 1, &controllerOnly, 0, -1, -1, true, false, true), 0);
    // rfind with position 0 can match only at the start, so the init callback must be the first
    // thing in the text.
    EXPECT_EQ(slotText(p, 0).rfind("on init\nSET_CONDITION(NO_SYS_SCRIPT_PEDAL)\n\nend on\n\n\n", 0), 0u)
        << slotText(p, 0);
    ASSERT_NE(p.systemScriptProcessor(0), nullptr);
    EXPECT_EQ(callbackCount(*p.systemScriptProcessor(0)), 3) << "init, controller, release";

    // A key-switch criterion of group 1, one field at a time: the group
    // start script selects by its range and the keyboard shows its keys.
    const int32_t onKey = BParStartCriteria::kOnKey, low = 40, high = 42;
    // The index 1 in these calls selects the group. Each write rebuilds the script by itself, so
    // the texts in between hold a half-set range; just the last state is checked.
    EXPECT_EQ(SetEngineParameter(*engine, kAddress, 416, 1, &onKey, 0, 1, -1, true, false, true), 0);
    EXPECT_EQ(SetEngineParameter(*engine, kAddress, 417, 1, &low, 0, 1, -1, true, false, true), 0);
    EXPECT_EQ(SetEngineParameter(*engine, kAddress, 418, 1, &high, 0, 1, -1, true, false, true), 0);
    EXPECT_NE(slotText(p, 2).find("\t\t\tif(in_range($EVENT_NOTE, 40, 42))\n\t\t\t\t$keySelectRange_0 := 1\n"),
              std::string::npos)
        << slotText(p, 2);
    // Group 0 has no criterion and must not be listed in the block.
    EXPECT_NE(slotText(p, 2).find("\tif(not (($keySelectRange_0 = 1)))\n\t\t\tdisallow_group(1)\n"),
              std::string::npos);
    // Key 41 lies within 40 to 42 and key 43 just outside, so the keyboard must have been updated
    // by the same writes.
    EXPECT_EQ(p.keyboardUI.keyColour(41), BKeyboardUI::kColourKeySwitch);
    EXPECT_NE(p.keyboardUI.keyColour(43), BKeyboardUI::kColourKeySwitch);
    ASSERT_NE(p.systemScriptProcessor(2), nullptr);
    EXPECT_TRUE(p.systemScriptProcessor(2)->errorText.isNull() || p.systemScriptProcessor(2)->errorText.length() == 0);

    // A script's write on the audio thread stores the setting but neither
    // locks nor compiles there; the next refresh brings the texts up to date.
    const int32_t minusSix = -6;
    // beginProcess and endProcessing enclose the write, as in an audio callback. Compared with the
    // calls above, the second of the three flags at the end of the argument list is true here.
    std::thread audio([&] {
        engine->jobQueue().beginProcess();
        EXPECT_EQ(SetEngineParameter(*engine, kAddress, 379, 1, &minusSix, 0, -1, -1, true, true, true), 0);
        engine->jobQueue().endProcessing();
    });
    // The join comes before the program is read again, so the two threads do not touch it at the
    // same time.
    audio.join();
    EXPECT_EQ(p.cc7MaxVolume, -6);
    // Setting and text differ for now: the program holds -6 while the script still has the factor
    // for 12.
    EXPECT_NE(slotText(p, 2).find("%CC[7] * 7874,"), std::string::npos) << "not regenerated on the audio thread";
    engine->refreshScriptSlots(kAddress, false);
    EXPECT_NE(slotText(p, 2).find("%CC[7] * 3937,"), std::string::npos) << slotText(p, 2);
}

TEST_F(SystemScriptsTest, TheInstrumentsScriptsConditionsReachTheSystemScripts)
{
    // The system scripts compile after the instrument's own slots, so a
    // condition one of them sets leaves out the system part it replaces.
    const auto pedalControllerBody = [this](const char* userScript) {
        BProgram& p = plainProgram(1);
        p.scriptSlots[0].sourceText = userScript;
        engine->refreshScriptSlots(p.address, false);
        const ScriptProcessor* pedal = p.systemScriptProcessor(0);
        EXPECT_NE(pedal, nullptr);
        // The first callback of the pedal script is "on controller", and its statements all stand
        // within the conditional block. If the condition is set, the callback remains but its body
        // is null.
        const bool hasBody = pedal && pedal->callbacks && pedal->callbacks->body;
        // Removed so that the second call can make its program at the same address without finding
        // the first script's condition.
        engine->removeInstrument(p.address);
        return hasBody;
    };
    // The same path with a script that sets no condition, so the false expected next is due to the
    // condition alone.
    EXPECT_TRUE(pedalControllerBody("on init\n\tdeclare $x := 1\nend on\n")) << "the damping pedal is compiled";
    EXPECT_FALSE(pedalControllerBody("on init\n\tSET_CONDITION(NO_SYS_SCRIPT_PEDAL)\nend on\n"))
        << "the instrument's script took the pedal over";
}

TEST_F(SystemScriptsTest, ARebuildReachesOneInstrumentOrEveryInstrumentOfItsSlot)
{
    BProgram& first = plainProgram(1); // rack slot 1, program 0
    BProgram& second = makeProgram(128 + 1, 1);
    // Both addresses, 128 and 129, divide to slot 1, which is what groups them for the second
    // rebuild.
    ASSERT_EQ(second.address / 128, first.address / 128);
    for (BProgram* p : {&first, &second})
        p->transpose = 5;
    // With true the rebuild stays with the program at this address, although its neighbour has the
    // same changed setting.
    engine->rebuildSystemScript(second.address, true);
    EXPECT_EQ(slotText(first, 0).find("$EVENT_NOTE + 5"), std::string::npos) << "only the one addressed";
    EXPECT_NE(slotText(second, 0).find("\n\tchange_note($EVENT_ID, $EVENT_NOTE + 5)\n\n"), std::string::npos);
    ASSERT_NE(second.systemScriptProcessor(0), nullptr) << "recompiled";

    // Another value than before, so that the text from the first rebuild cannot satisfy the
    // checks.
    for (BProgram* p : {&first, &second})
        p->transpose = -2;
    // With false the address only picks the slot: `first` is rebuilt too, although the address of
    // `second` is passed.
    engine->rebuildSystemScript(second.address, false);
    for (BProgram* p : {&first, &second}) {
        EXPECT_NE(slotText(*p, 0).find("$EVENT_NOTE - 2)"), std::string::npos) << p->address;
        ASSERT_NE(p->systemScriptProcessor(0), nullptr);
        EXPECT_TRUE(p->systemScriptProcessor(0)->errorText.isNull() ||
                    p->systemScriptProcessor(0)->errorText.length() == 0);
    }
}
