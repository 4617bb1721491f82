// The values of a script's persistent variables travel with the instrument:
// saved into its file as the script holds them and given back to the script
// of the loaded copy after its init callback. A snapshot carries them too,
// and its recall gives them back whichever way the scripts take them.

#include "engine/model/program.h"
#include "engine/patchio/snapshot_files.h"
#include "engine/patchio/tests/save_load_fixture.h"
#include "engine/script/script_control_tables.h"
#include "engine/script/script_controls.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_variable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using containertest::pathOf;
using ScriptValuesSaveLoadTest = containertest::SaveLoadTreeTest;
using namespace BScriptParser;

// Three persistent variables of different kinds stand beside $notKept, which shows what happens
// without persistence. The text ends after a complete callback, so tests can append a comment or
// another callback to it.
const char* const kScript = "on init\n"
                            "declare ui_knob $Cutoff (0, 1000, 1)\n"
                            "declare %steps[6]\n"
                            "declare ui_text_edit @label\n"
                            "declare $notKept\n"
                            "make_persistent($Cutoff)\n"
                            "make_instr_persistent(%steps)\n"
                            "make_persistent(@label)\n"
                            "end on\n";

// Finds a script variable by name. Symbol indices of user variables start at kFirstUserIndex while
// resolveVariable counts from 0, hence the subtraction; a lower index gives null.
VariableBase* variable(ScriptProcessor& p, const char* name)
{
    const int32_t index = p.findSymbol(name);
    return index >= VariableBase::kFirstUserIndex ? p.resolveVariable(index - VariableBase::kFirstUserIndex)
                                                  : nullptr;
}

// Goes from name to variable to its place in the control tables, and gives null if either step
// fails. The record belongs to the processor, so callers fetch it again after anything that may
// restart the script.
UIControl* control(ScriptProcessor& p, const char* name)
{
    int32_t list = 0;
    int32_t row = 0;
    VariableBase* v = variable(p, name);
    if (!v || !p.controlTables().locate(*v, list, row))
        return nullptr;
    return p.controlTables().record(list, row);
}

// Changes the values from outside the script, saves, and loads into another slot, so the running
// original and the loaded copy exist side by side. Both the single values and the full list of
// persistent values are compared.
TEST_F(ScriptValuesSaveLoadTest, PersistentKnobArrayAndTextEditComeBackAfterLoading)
{
    BProgram& p = makeProgram(128);
    p.name = "Kept";
    p.scriptSlots[0].sourceText = kScript;
    engine->refreshScriptSlots(128, false);
    ScriptProcessor* running = p.scriptProcessors[0];
    ASSERT_NE(running, nullptr);
    ASSERT_TRUE(!running->errorText.text() || !*running->errorText.text()) << running->errorText.text();
    ASSERT_NE(control(*running, "$Cutoff"), nullptr);
    // The value is written straight into the control's record, and 640 appears nowhere in the
    // script, so the copy cannot get it from its own init callback.
    control(*running, "$Cutoff")->head.value = 640;
    auto& steps = static_cast<VariableArray*>(variable(*running, "%steps"))->cells;
    const std::vector<int32_t> stepValues{4, 8, 15, 16, 23, 42};
    // std::copy does not grow the target, so stepValues must not hold more than the six cells that
    // %steps declares.
    std::copy(stepValues.begin(), stepValues.end(), steps.begin());
    // The two escaped bytes are one UTF-8 character, which checks that text outside ASCII is kept
    // unchanged.
    static_cast<UITextEditControl*>(control(*running, "@label"))->content.set("Warm pad \xc3\xa9");
    // A value other than 0 is needed here: the 0 expected in the copy then shows that the variable
    // was left out of the file.
    static_cast<Variable*>(variable(*running, "$notKept"))->value = 9;
    std::vector<std::string> before;
    running->collectPersistentValues(before);

    const auto file = dir / "Kept.zqi";
    ASSERT_EQ(save(file, 1), 0);
    ASSERT_EQ(LoadPatchFile(*engine, 3 * 128, -1, pathOf(file), true, false, false, false, false, nullptr), 0);
    BProgram* loaded = engine->rack().program(3 * 128);
    ASSERT_NE(loaded, nullptr);
    ScriptProcessor* copy = loaded->scriptProcessors[0];
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(control(*copy, "$Cutoff"), nullptr);
    EXPECT_EQ(control(*copy, "$Cutoff")->head.value, 640);
    const auto& loadedSteps = static_cast<VariableArray*>(variable(*copy, "%steps"))->cells;
    EXPECT_EQ(std::vector<int32_t>(loadedSteps.begin(), loadedSteps.end()), stepValues);
    EXPECT_STREQ(static_cast<UITextEditControl*>(control(*copy, "@label"))->content.text(), "Warm pad \xc3\xa9");
    EXPECT_EQ(static_cast<Variable*>(variable(*copy, "$notKept"))->value, 0);
    std::vector<std::string> after;
    copy->collectPersistentValues(after);
    EXPECT_EQ(after, before) << "byte for byte";
}

// An instrument saved while its script holds an edit not yet applied comes
// back with that edit as the slot's only text: the loaded copy runs it when
// it compiles, and holds its error when it does not, instead of loading
// with no script and no word why.
TEST_F(ScriptValuesSaveLoadTest, AnUnappliedEditSavedWithTheInstrumentIsCompiledWhenLoaded)
{
    // A comment after the last callback changes the text but not what the script does, so this
    // edit compiles. The other one adds a callback with an unclosed call to an unknown command,
    // which does not.
    const std::string edited = std::string(kScript) + "{ a comment typed later }\n";
    const std::string broken = std::string(kScript) + "on note\nno_such_command(\nend on\n";
    const struct {
        const char* what;
        std::string edit;
        bool compiles;
    } cases[] = {{"an edit that compiles", edited, true}, {"an edit that does not", broken, false}};
    // Each case loads into a slot of its own, address 384 and then 512, so the second case cannot
    // look at the copy left by the first.
    int32_t target = 3 * 128;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BProgram& p = makeProgram(128);
        p.name = "Edited";
        // The last argument decides whether the text is applied at once. With true the script
        // runs; with false, as below, the slot holds the new text while the old script goes on
        // running.
        engine->setScriptSource(128, 0, kScript, true);
        ASSERT_NE(p.scriptProcessors[0], nullptr);
        ASSERT_NE(control(*p.scriptProcessors[0], "$Cutoff"), nullptr) << "applied and running";
        engine->setScriptSource(128, 0, c.edit.c_str(), false);
        ASSERT_TRUE(p.scriptSlots[0].touchedButNotApplied);

        const auto file = dir / "Edited.zqi";
        ASSERT_EQ(save(file, 1), 0);
        ASSERT_EQ(LoadPatchFile(*engine, target, -1, pathOf(file), true, false, false, false, false, nullptr), 0);
        BProgram* loaded = engine->rack().program(target);
        target += 128;
        ASSERT_NE(loaded, nullptr);
        const BParScript& slot = loaded->scriptSlots[0];
        EXPECT_EQ(std::string(slot.sourceText.text() ? slot.sourceText.text() : ""), c.edit) << "the text is kept";
        ScriptProcessor* copy = loaded->scriptProcessors[0];
        // A processor is expected in both cases, since the one whose script fails to compile is
        // what holds the error text.
        ASSERT_NE(copy, nullptr);
        const std::string error = copy->errorText.text() ? copy->errorText.text() : "";
        if (c.compiles) {
            EXPECT_EQ(error, "");
            EXPECT_NE(control(*copy, "$Cutoff"), nullptr) << "the loaded script runs";
            EXPECT_FALSE(slot.touchedButNotApplied) << "what runs is what the editor holds";
        } else {
            EXPECT_NE(error, "") << "the loaded slot says why it does not run";
            EXPECT_TRUE(slot.touchedButNotApplied) << "still marked as not applied";
        }
    }
}

TEST_F(ScriptValuesSaveLoadTest, ARecalledSnapshotGivesTheScriptItsSavedValuesBack)
{
    BProgram& p = makeProgram(128);
    p.name = "Snapped";
    p.scriptSlots[0].sourceText = kScript;
    engine->refreshScriptSlots(128, false);
    ASSERT_NE(p.scriptProcessors[0], nullptr);
    ASSERT_NE(control(*p.scriptProcessors[0], "$Cutoff"), nullptr);
    const auto file = dir / "Snapped.zqi";
    ASSERT_EQ(save(file, 1), 0);
    p.path = pathOf(file);
    // The knob is turned after the instrument file was written, so 640 is in the snapshot but not
    // in that file. Swapping these steps would let the test pass without the snapshot's values.
    control(*p.scriptProcessors[0], "$Cutoff")->head.value = 640;
    const auto snapshot = dir / "Bright.zqsn";
    ASSERT_EQ(saveSnapshotFile(*engine, pathOf(snapshot), 128), 0);

    // Type 0 starts the scripts again from their init callback, type 1
    // hands the values to the running ones: 640 either way, not the value
    // turned to since.
    for (const int32_t type : {0, 1}) {
        SCOPED_TRACE(type);
        p.snapshotType = type;
        // Turned away from 640 in each round. Otherwise the second round would find the value the
        // first one restored and pass even if the recall did nothing.
        control(*p.scriptProcessors[0], "$Cutoff")->head.value = 100;
        ASSERT_EQ(loadSnapshotFile(*engine, pathOf(snapshot), 128), 0);
        // Fetched again after the recall, because restarting the scripts may put another processor
        // in the slot and a pointer from before could be stale.
        ScriptProcessor* running = p.scriptProcessors[0];
        ASSERT_NE(running, nullptr);
        ASSERT_NE(control(*running, "$Cutoff"), nullptr);
        EXPECT_EQ(control(*running, "$Cutoff")->head.value, 640);
    }
}

} // namespace
