// Where effects land and which chains refuse them: one surround panner per
// chain, send effects only in the send chain, output strips keeping what
// the text leaves out, and a missing impulse response.

#include "engine/model/output_configuration.h"
#include "engine/patchio/textpatch/tests/z2_reader_fixture.h"
#include "engine/serialisation/file_check.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// An effect element of the typed kind `element` ("Delay", "SurroundPanner", ...).
std::string effect(int index, const std::string& element, const std::string& values = "")
{
    // With no values the typed element closes itself and carries nothing but its version, so
    // whatever else a loaded effect holds did not come from the text.
    const std::string typed = values.empty()
                                ? "<" + element + " version=\"0.50\"/>\n"
                                : "<" + element + " version=\"0.50\">\n" + values + "</" + element + ">\n";
    // The index sits on the outer element and is written unchecked, which lets a test ask for a
    // slot that does not exist, such as 8 or -1.
    return "<Z2_Effect index=\"" + std::to_string(index) + "\" version=\"0.50\">\n" + typed + "</Z2_Effect>\n";
}

const std::string kPanner = "SurroundPanner";
std::string panner() { return kPanner; }

std::string value(const std::string& name, const std::string& text)
{
    // Nothing is escaped here, so name and text must not contain quotes, ampersands or angle
    // brackets.
    return "<V name=\"" + name + "\" value=\"" + text + "\"/>\n";
}

// An instrument whose group insert chain, instrument insert chain and send
// chain hold the given effects.
std::string instrument(const std::string& groupChain, const std::string& insertChain = "",
                       const std::string& sendChain = "")
{
    std::string group = z2test::kGroupBody;
    // The number passed to replace is the length of the empty tag, 16 characters for
    // "<GroupInsertFX/>" and 18 for "<ProgramInsertFX/>", and must change with it. Should the
    // fixture text lose the tag, find gives npos and replace throws, so a case cannot run with its
    // chain silently left empty.
    if (!groupChain.empty())
        group.replace(group.find("<GroupInsertFX/>"), 16, "<GroupInsertFX>\n" + groupChain + "</GroupInsertFX>");
    // The group is completed first because it is only a piece of the document; the two program
    // chains belong to the text around it and are replaced in the whole.
    std::string document = z2test::instrumentDocument(group);
    if (!insertChain.empty())
        document.replace(document.find("<ProgramInsertFX/>"), 18,
                         "<ProgramInsertFX>\n" + insertChain + "</ProgramInsertFX>");
    if (!sendChain.empty())
        document.replace(document.find("<ProgramSendFX/>"), 16, "<ProgramSendFX>\n" + sendChain + "</ProgramSendFX>");
    return document;
}

// A multi whose output bus 0 holds the chain.
std::string multiWithOutputChain(const std::string& chain)
{
    // The slots are empty, so the output section is all that such a multi can bring into the rack.
    return "<?xml version=\"1.0\"?>\n<Z2_Bank name=\"m\" version=\"0.60\">\n<Parameters/>\n<Outputs>\n<Parameters/>\n"
           "<Output index=\"0\" name=\"main\" version=\"0.60\">\n<Parameters/>\n<FXChain>\n"
         + chain + "</FXChain>\n</Output>\n</Outputs>\n<Slots/>\n</Z2_Bank>\n";
}

class Z2ModuleBuilder : public z2test::BuilderTest {
protected:
    // The multi on disk, loaded (merged or not) into the staging's rack.
    int32_t loadMulti(const std::string& document, bool merge)
    {
        z2test::HeaderOptions options;
        options.patchKind = PatchKind::kMulti;
        const std::vector<uint8_t> file = z2test::patchFile(document, options);
        // Built from an iterator range, the string keeps the zero bytes of the binary file.
        zt::writeFile(dir / "multi.zqm", std::string(file.begin(), file.end()));
        return builder->load(pathOf("multi.zqm"), BZ2PatchParser::kLoadMulti, -1, -1, nullptr, false, merge);
    }
    std::string stored(const std::string& leaf) const { return pathOf(leaf).toStoredString().text(); }
};

TEST_F(Z2ModuleBuilder, ChainsRefuseWhatTheyCannotRun)
{
    // This local hides the function of the same name, so the table below uses panner without a
    // call.
    const std::string panner = kPanner;
    struct Case {
        const char* what;
        std::string document;
        bool loads;
    };
    // The accepted and refused cases form pairs around each rule: two panners in slot 2 load
    // because the later one replaces the earlier, while panners in slots 0 and 3 would both remain
    // and are refused.
    const Case cases[] = {
        {"one panner in a group chain", instrument(effect(0, panner) + effect(1, "Compressor")), true},
        {"the panner replaced in its own slot", instrument(effect(2, panner) + effect(2, panner)), true},
        {"a second panner in another slot", instrument(effect(0, panner) + effect(3, panner)), false},
        {"a second panner in the instrument chain", instrument("", effect(0, panner) + effect(5, panner)), false},
        {"a send effect in a group chain (its type, 32, is above 27)", instrument(effect(0, "Delay")), false},
        {"a non-send effect in the send chain", instrument("", "", effect(0, "Compressor")), false},
        {"send effects in the send chain", instrument("", "", effect(0, "Delay") + effect(1, "Reverb")), true},
        // The rules look at the effect type, not at the list's kind number.
        {"send levels (kind 45, type 12) in a group chain", instrument(effect(0, "SendLevels")), true},
        {"a gainer (kind 28, type 34) in the send chain", instrument("", "", effect(0, "Gainer")), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Accepted cases come after refused ones, so each needs a staging that the last load has
        // not touched.
        restage();
        EXPECT_EQ(load(c.document), c.loads ? BZ2PatchParser::kLoaded : BZ2PatchParser::kFailed);
        // A refusal has to show in three places: the result, the abort flag and the flag that
        // gives the reason. An accepted case must leave both flags false.
        EXPECT_EQ(builder->aborted, !c.loads);
        EXPECT_EQ(builder->notAllowedHere, !c.loads);
    }
}

TEST_F(Z2ModuleBuilder, EffectsLandInTheChainOfTheirBlock)
{
    // The three chains use different indices, 1, 3 and 2, so an effect sent to the wrong chain
    // would leave the expected slot empty.
    ASSERT_EQ(load(instrument(effect(1, panner()), effect(3, "Compressor"), effect(2, "Delay"))),
              BZ2PatchParser::kLoaded);
    const BProgram& p = *staged();
    ASSERT_NE(p.group(0)->insertEffects.slot(1), nullptr);
    EXPECT_EQ(p.group(0)->insertEffects.slot(1)->type, BParFX::kSurroundPanner);
    EXPECT_EQ(p.group(0)->insertEffects.slot(0), nullptr);
    ASSERT_NE(p.insertBus.effectBlocks.slot(3), nullptr);
    EXPECT_EQ(p.insertBus.effectBlocks.slot(3)->type, BParFX::kCompressor);
    ASSERT_NE(p.sendBlocks.slot(2), nullptr);
    EXPECT_EQ(p.sendBlocks.slot(2)->type, BParFX::kDelay);
    // Indices outside a chain's table name no slot.
    restage();
    // The chains have slots 0 to 7, so 8 and -1 lie just beyond either end. Such an effect is
    // dropped without failing the load.
    ASSERT_EQ(load(instrument(effect(8, "Compressor"), "", effect(-1, "Delay"))), BZ2PatchParser::kLoaded);
    for (int slot = 0; slot < 8; ++slot) {
        // The program is asked for again because p refers to the one staged by the load before.
        EXPECT_EQ(staged()->group(0)->insertEffects.slot(slot), nullptr) << slot;
        EXPECT_EQ(staged()->sendBlocks.slot(slot), nullptr) << slot;
    }
}

TEST_F(Z2ModuleBuilder, OutputStripEffectsKeepWhatTheTextLeavesOutAndMergesLeaveThemAlone)
{
    BOutputConfiguration::OutputPartition& strip = staging->rack().outputs.strips[0];
    // Neither value appears in the document loaded next, so both must survive while the type
    // changes to delay.
    strip.effects[1].outLevel = 0.25f;
    strip.effects[1].bypass = true;
    ASSERT_EQ(loadMulti(multiWithOutputChain(effect(1, "Delay")), false), BZ2PatchParser::kLoaded);
    EXPECT_EQ(strip.effects[1].type, BParFX::kDelay);
    EXPECT_FLOAT_EQ(strip.effects[1].outLevel, 0.25f);
    EXPECT_TRUE(strip.effects[1].bypass);

    // A second panner refuses the strip chain as any other.
    restage();
    EXPECT_EQ(loadMulti(multiWithOutputChain(effect(0, panner()) + effect(2, panner())), false),
              BZ2PatchParser::kFailed);
    EXPECT_TRUE(builder->notAllowedHere);

    // Merged into free slots, the file's output section is not the rack's.
    restage();
    // The same document as in the first load, now merged: the load still succeeds, but the strip's
    // effect stays at none.
    ASSERT_EQ(loadMulti(multiWithOutputChain(effect(1, "Delay")), true), BZ2PatchParser::kLoaded);
    EXPECT_EQ(staging->rack().outputs.strips[0].effects[1].type, BParFX::kNone);

    // An output configuration of the older text form fills the strips the
    // same way (its text starts inside the multi's block).
    restage();
    const std::string outputs = "<?xml version=\"1.0\"?>\n<Outputs>\n<Parameters/>\n"
                                "<Output index=\"2\" name=\"st. 3\" version=\"0.60\">\n<Parameters/>\n<FXChain>\n"
                              + effect(3, "Reverb") + "</FXChain>\n</Output>\n</Outputs>\n";
    // These eight bytes go in front of the deflated text with nothing between them.
    std::vector<uint8_t> bytes = {0x73, 0xA6, 0x0F, 0x11, 0x00, 0x10, 0x01, 0x00};
    const std::vector<uint8_t> body = z2test::deflate(outputs);
    bytes.insert(bytes.end(), body.begin(), body.end());
    zt::writeFile(dir / "outputs.cfg", std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(builder->loadOutputConfiguration(pathOf("outputs.cfg")));
    // The output's index picks the strip and the effect's index the slot within it, here 2 and 3.
    EXPECT_EQ(staging->rack().outputs.strips[2].effects[3].type, BParFX::kReverb);
}

TEST_F(Z2ModuleBuilder, AMissingImpulseResponseTakesTheUsersReplacementOrNone)
{
    // The test needs the files to exist, not to hold sound, so four bytes are enough.
    zt::writeFile(dir / "found.wav", std::string("RIFF"));
    zt::writeFile(dir / "chosen.wav", std::string("RIFF"));
    // Pairs the missing file with the one chosen in its place. Of the three files used below,
    // found.wav exists, lost.wav has this entry, and gone.wav has neither a file nor an entry.
    engine->unresolvedFiles().insert(
        SER::UnresolvedFile{pathOf("lost.wav"), pathOf("chosen.wav"), SER::kNoTime, SER::kFileMissing});
    const auto convolution = [&](int index, const std::string& leaf) {
        return effect(index, "IRC", value("irFile", stored(leaf)));
    };
    // All three go into one load, so a path that cannot be resolved must not fail it or disturb
    // its neighbours.
    ASSERT_EQ(load(instrument("", "", convolution(0, "found.wav") + convolution(1, "lost.wav")
                                          + convolution(2, "gone.wav"))),
              BZ2PatchParser::kLoaded);
    const BProgram& p = *staged();
    for (int slot = 0; slot < 3; ++slot)
        ASSERT_NE(p.sendBlocks.slot(slot), nullptr) << slot;
    EXPECT_TRUE(p.sendBlocks.slot(0)->irc.irPath == pathOf("found.wav"));
    EXPECT_TRUE(p.sendBlocks.slot(1)->irc.irPath == pathOf("chosen.wav"));
    // The effect itself stays in its slot; only its path is empty.
    EXPECT_TRUE(p.sendBlocks.slot(2)->irc.irPath.isEmpty());
    // The list is reached through the engine and not through the staged program, so the entry is
    // taken out here.
    engine->unresolvedFiles().clear();
}

} // namespace
