// The system scripts of a saved instrument are not stored with it: the
// loaded copy regenerates them from its settings and compiles them.

#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/patchio/system_scripts.h"
#include "engine/patchio/tests/save_load_fixture.h"
#include "engine/script/script_processor.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

using containertest::pathOf;
using SystemScriptsLoadTest = containertest::SaveLoadTreeTest;

// An empty slot holds a null string, which is turned into "" so that it can be compared with a
// generated text.
std::string systemSlotText(const BProgram& p, int32_t k)
{
    const BString& text = p.systemScriptSlot(k).sourceText;
    return text.isNull() ? std::string() : std::string(text.text());
}

TEST_F(SystemScriptsLoadTest, ALoadedInstrumentRegeneratesAndCompilesItsSystemScripts)
{
    BProgram& p = makeProgram(128, 2);
    p.name = "Organ";
    p.useStdCC_7_10 = true;
    p.cc7MaxVolume = 12;
    p.group(1)->releaseTrigger = true;
    p.scriptSlots[0].sourceText = "on init\n\tdeclare $storedWithTheInstrument\nend on\n";
    // Generates the system scripts before saving. Without this the check that they are absent from
    // the file would prove nothing.
    engine->refreshScriptSlots(128, false);
    ASSERT_NE(systemSlotText(p, 1), "");

    const auto file = dir / "Organ.zqi";
    ASSERT_EQ(save(file, 1), 0);
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(bytes.empty());
    // Shows that script text can be found in the bytes by a plain search, which the next check
    // depends on.
    ASSERT_NE(bytes.find("storedWithTheInstrument"), std::string::npos) << "script texts are stored readable";
    EXPECT_EQ(bytes.find("NO_SYS_SCRIPT"), std::string::npos) << "the generated texts are not stored";

    // Loaded at another address than the original, so the checks below cannot pass on the saved
    // program's own slots.
    ASSERT_EQ(LoadPatchFile(*engine, 3 * 128, -1, pathOf(file), true, false, false, false, false, nullptr), 0);
    BProgram* loaded = engine->rack().program(3 * 128);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->cc7MaxVolume, 12);
    // The expected texts are computed from the loaded program's settings and passed as const, so
    // this call leaves its slots alone.
    const SystemScriptTexts expected = generateSystemScripts(static_cast<const BProgram&>(*loaded));
    // 7874 is the factor for a maximum of 12, so the setting reached the generator.
    EXPECT_NE(expected.groupStart.find("%CC[7] * 7874,"), std::string::npos);
    EXPECT_EQ(systemSlotText(*loaded, 0), expected.pedal);
    EXPECT_EQ(systemSlotText(*loaded, 1), expected.releaseTrigger);
    EXPECT_EQ(systemSlotText(*loaded, 2), expected.groupStart);
    for (int32_t k = 0; k < BProgram::kSystemScriptSlots; ++k) {
        const ScriptProcessor* processor = loaded->systemScriptProcessor(k);
        ASSERT_NE(processor, nullptr) << k;
        EXPECT_TRUE(processor->errorText.isNull() || processor->errorText.length() == 0)
            << k << ": " << processor->errorText.text();
        // No error text is not enough: a slot that was not compiled would have none either, so
        // callbacks must exist.
        EXPECT_NE(processor->callbacks, nullptr) << k;
    }
}

} // namespace
