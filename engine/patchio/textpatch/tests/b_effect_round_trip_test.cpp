// One instrument written by hand in both text forms, from their key tables:
// the generation-1 form (format B) and the newer element form. Loaded by
// each form's own reader, every effect kind the two name must end in the
// same parameter block, compared as the bytes the block stores.

#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/patchio/textpatch/b_patch_parser.h"
#include "engine/patchio/textpatch/tests/b_test_support.h"
#include "engine/patchio/textpatch/tests/z2_reader_fixture.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/serializable.h"
#include "engine/serialisation/tests/ser_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

namespace {

// One effect written in both forms; the two texts of a row must describe the same settings and end
// in the same slot. Insert rows therefore carry an executionOrder one above `slot` (slot 2 has
// executionOrder = 3), while the send rows give no order and rely on the slot that belongs to
// their effect number, 16 for slot 0 up to 20 for slot 4.
struct EffectForms {
    const char* name;
    bool send;      // in the send chain (else the group's insert chain)
    int32_t slot;
    // Holds the values as format B spells them, so they can differ from those in `element` for the
    // same stored result: the lo-fi row has bits = 8 here and 0.5 there, the stereo row spread =
    // 0.75 here and 0.5 there.
    std::string formB;      // the object
    // Written without its Z2_Effect wrapper; the loop that builds the document adds that, with
    // `slot` as its index.
    std::string element;    // the typed element of the newer form
};

// Nothing is escaped, so both arguments must be free of quotes, ampersands and angle brackets.
std::string elementValue(const char* name, const char* text)
{
    return std::string("<V name=\"") + name + "\" value=\"" + text + "\"/>";
}

// Reduces a slot to a comparable string: the type number, a colon and the bytes of the part that
// the type makes active. Values of the slot itself, such as outLevel and bypass, stay out of the
// comparison, and so do the parts the type does not use. The number in front keeps two kinds apart
// even if their parts happen to store the same bytes. A type without a case gives just its number
// and the colon.
std::string storedPart(BParFX& slot)
{
    sertest::Buffer out;
    SER::WriteContext context(nullptr, BPath(), 0, 0, 0);
    switch (slot.type) {
    case BParFX::kFilter: SER::writeObject(out, slot.filter, context); break;
    case BParFX::kCompressor: SER::writeObject(out, slot.compressor, context); break;
    case BParFX::kInverter: SER::writeObject(out, slot.inverter, context); break;
    case BParFX::kLoFi: SER::writeObject(out, slot.lofi, context); break;
    case BParFX::kShaper: SER::writeObject(out, slot.shaper, context); break;
    case BParFX::kStereoSpread: SER::writeObject(out, slot.stereoSpread, context); break;
    case BParFX::kDistortion: SER::writeObject(out, slot.distortion, context); break;
    case BParFX::kDelay: SER::writeObject(out, slot.delay, context); break;
    case BParFX::kChorus: SER::writeObject(out, slot.chorus, context); break;
    case BParFX::kFlanger: SER::writeObject(out, slot.flanger, context); break;
    case BParFX::kPhaser: SER::writeObject(out, slot.phaser, context); break;
    case BParFX::kReverb: SER::writeObject(out, slot.reverb, context); break;
    default: break;
    }
    return std::to_string(slot.type) + ":" + out.bytes();
}

class BEffectRoundTrip : public z2test::BuilderTest {};

// Loads the newer form first and keeps its stored parts by effect name, then loads format B into a
// second staging on the same engine and compares slot by slot. Sharing the engine matters because
// the lo-fi rate is converted with the engine's sample rate, so the 0.5 written for downSample =
// 8000 fits one rate alone.
TEST_F(BEffectRoundTrip, BothTextFormsLoadIntoEqualEffectBlocks)
{
    // The newer form's typed parts at version 0.60 convert what format B
    // always converts (compressor threshold, equaliser gains, shape); the
    // lo-fi and stereo values it stores as they are are written converted.
    const EffectForms forms[] = {
        {"compressor", false, 0,
         "Effect 9 0.60 { executionOrder = 1 threshold = 0.5 ratio = 4 attack = 10 release = 100 stereoLink = yes "
         "model = enhanced }",
         "<Compressor version=\"0.60\">" + elementValue("threshold", "0.5") + elementValue("ratio", "4") + elementValue("attack", "10")
             + elementValue("release", "100") + elementValue("stereoLink", "yes") + elementValue("model", "enhanced") + "</Compressor>"},
        {"inverter", false, 1, "Effect 10 0.60 { executionOrder = 2 phase = yes panorama = yes }",
         "<Inverter version=\"0.60\">" + elementValue("phase", "yes") + elementValue("panorama", "yes") + "</Inverter>"},
        {"lo-fi", false, 2, "Effect 11 0.60 { executionOrder = 3 bits = 8 downSample = 8000 noiseLevel = 0.2 "
                            "noiseColor = 0.3 }",
         "<LoFi version=\"0.60\">" + elementValue("bits", "0.5") + elementValue("downSample", "0.5") + elementValue("shIsInteger", "yes")
             + elementValue("noiseLevel", "0.2") + elementValue("noiseColor", "0.3") + "</LoFi>"},
        {"shaper", false, 3, "Effect 12 0.60 { executionOrder = 4 shape = 0.25 }",
         "<Shaper version=\"0.60\">" + elementValue("shape", "0.25") + "</Shaper>"},
        {"stereo spread", false, 4, "Effect 13 0.60 { executionOrder = 5 spread = 0.75 }",
         "<Stereo version=\"0.60\">" + elementValue("spread", "0.5") + "</Stereo>"},
        {"distortion", false, 5, "Effect 14 0.60 { executionOrder = 6 drive = 3 damping = 0.4 type = transistor }",
         "<Distortion version=\"0.60\">" + elementValue("drive", "3") + elementValue("damping", "0.4") + elementValue("type", "transistor")
             + "</Distortion>"},
        {"equaliser", false, 6, "Effect 6 0.60 { executionOrder = 7 type = eq3band freq_1 = 100 bandWidth_1 = 2 "
                                "gain_1 = 2.0 gain_2 = 0.5 gain_3 = 1 }",
         "<Filter type=\"eq3band\" version=\"0.60\">" + elementValue("freq_1", "100") + elementValue("bandWidth_1", "2")
             + elementValue("gain_1", "2.0") + elementValue("gain_2", "0.5") + elementValue("gain_3", "1") + "</Filter>"},
        {"delay", true, 0, "Effect 16 0.60 { time = 200 feedback = 0.3 panning = 0.2 damping = 0.1 noteValue_time = 0.5 }",
         "<Delay version=\"0.60\">" + elementValue("time", "200") + elementValue("feedback", "0.3") + elementValue("panning", "0.2")
             + elementValue("damping", "0.1") + elementValue("noteValue_time", "0.5") + "</Delay>"},
        {"chorus", true, 1, "Effect 17 0.60 { depth = 0.4 speed = 0.3 phase = 0.2 noteValue_speed = 0.25 }",
         "<Chorus version=\"0.60\">" + elementValue("depth", "0.4") + elementValue("speed", "0.3") + elementValue("phase", "0.2")
             + elementValue("noteValue_speed", "0.25") + "</Chorus>"},
        {"flanger", true, 2, "Effect 18 0.60 { depth = 0.4 speed = 0.3 feedback = 0.6 phase = 0.2 color = 0.7 }",
         "<Flanger version=\"0.60\">" + elementValue("depth", "0.4") + elementValue("speed", "0.3") + elementValue("feedback", "0.6")
             + elementValue("phase", "0.2") + elementValue("color", "0.7") + "</Flanger>"},
        {"phaser", true, 3, "Effect 19 0.60 { depth = 0.4 speed = 0.3 feedback = 0.6 phase = 0.2 }",
         "<Phaser version=\"0.60\">" + elementValue("depth", "0.4") + elementValue("speed", "0.3") + elementValue("feedback", "0.6")
             + elementValue("phase", "0.2") + "</Phaser>"},
        {"reverb", true, 4, "Effect 20 0.60 { preDelay = 10 roomsize = 0.6 color = 0.4 stereo = 0.7 filter = 0.3 }",
         "<Reverb version=\"0.60\">" + elementValue("preDelay", "10") + elementValue("roomsize", "0.6") + elementValue("color", "0.4")
             + elementValue("stereo", "0.7") + elementValue("filter", "0.3") + "</Reverb>"},
    };

    // The first pair collects the newer form's elements, the second pair format B's objects; each
    // pair is split into insert and send effects because the two chains sit in different places of
    // the documents.
    std::string groupChain, sendChain, groupObjects, instrumentObjects;
    for (const EffectForms& f : forms) {
        const std::string element = "<Z2_Effect index=\"" + std::to_string(f.slot) + "\" version=\"0.50\">\n"
                                  + f.element + "\n</Z2_Effect>\n";
        (f.send ? sendChain : groupChain) += element;
        (f.send ? instrumentObjects : groupObjects) += "    " + f.formB + "\n";
    }
    std::string group = z2test::kGroupBody;
    // 16 is the length of the empty element being replaced, here and for "<ProgramSendFX/>" below.
    // If a template lacks its element, find returns npos and replace throws, so the effects cannot
    // be dropped silently.
    group.replace(group.find("<GroupInsertFX/>"), 16, "<GroupInsertFX>\n" + groupChain + "</GroupInsertFX>");
    std::string document = z2test::instrumentDocument(group);
    document.replace(document.find("<ProgramSendFX/>"), 16, "<ProgramSendFX>\n" + sendChain + "</ProgramSendFX>");
    ASSERT_EQ(load(document), 0);
    ASSERT_NE(staged(), nullptr);
    // Keyed by the row's name, so names must be unique: a second row of the same name would
    // overwrite the first one's bytes.
    std::map<std::string, std::string> newer;
    for (const EffectForms& f : forms) {
        BParFX* slot = f.send ? staged()->sendBlocks.slot(f.slot) : staged()->group(0)->insertEffects.slot(f.slot);
        ASSERT_NE(slot, nullptr) << f.name;
        newer[f.name] = storedPart(*slot);
    }

    // Declared before the reader that works on its access object, so the reader is destroyed
    // first.
    BPatchStaging older(*engine);
    BFormatBParser reader(older.access());
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the reader opens it. Binary mode keeps the bytes as formatBFile made them.
    std::ofstream(dir / "b.zqi", std::ios::binary) << btest::formatBFile(
        "Instrument 0.60 \"i\" 0 {\n  Group 0.60 \"g\" 0 {\n" + groupObjects + "  }\n" + instrumentObjects + "}\n", {});
    ASSERT_EQ(reader.load(pathOf("b.zqi"), false, 0, -1, false, nullptr), BFormatBParser::kLoaded);
    BProgram* program = older.rack().program(0);
    ASSERT_NE(program, nullptr);
    for (const EffectForms& f : forms) {
        BParFX* slot = f.send ? program->sendBlocks.slot(f.slot) : program->group(0)->insertEffects.slot(f.slot);
        ASSERT_NE(slot, nullptr) << f.name;
        // EXPECT lets the loop go on after a difference, so one run names every effect kind that
        // disagrees.
        EXPECT_EQ(storedPart(*slot), newer[f.name]) << f.name;
    }
    // Has to come before `older` goes out of scope, while its rack still exists.
    adoptSamplesOf(older.rack());
}

TEST_F(BEffectRoundTrip, AFormatBInstrumentEndsInTheEnginesLoFiRateAndOneSendLevelsEffect)
{
    // Kept so that the fixture's engine gets its own rate back after the load.
    const float rate = engine->sampleRate;
    engine->sampleRate = 48000.0f;
    BPatchStaging staging(*engine);
    BFormatBParser reader(staging.access());
    std::ofstream(dir / "rate.zqi", std::ios::binary) << btest::formatBFile(
        "Instrument 0.60 \"i\" 0 {\n  Group 0.60 \"g\" 0 {\n"
        "    Effect 11 0.60 { executionOrder = 1 bits = 8 downSample = 9600 noiseLevel = 0.2 noiseColor = 0.3 }\n"
        "  }\n}\n",
        {});
    ASSERT_EQ(reader.load(pathOf("rate.zqi"), false, 0, -1, false, nullptr), BFormatBParser::kLoaded);
    // The rate matters during the load alone: the block already holds the quotient 9600 / 48000 =
    // 0.2, and the checks below do not depend on the engine's rate any more.
    engine->sampleRate = rate;
    BProgram* program = staging.rack().program(0);
    ASSERT_NE(program, nullptr);
    // executionOrder counts from 1 and slots from 0, so order 1 is found in slot 0.
    const BParFX* lofi = program->group(0)->insertEffects.slot(0);
    ASSERT_NE(lofi, nullptr);
    ASSERT_EQ(lofi->type, BParFX::kLoFi);
    EXPECT_FLOAT_EQ(lofi->lofi.downSample, 0.2f) << "9.6 kHz of 48 kHz";
    // The file contains no send-levels object, so this block in slot 7 of the instrument's insert
    // chain comes from the loading side and not from an entry in the text.
    const BParFX* sends = program->insertBus.effectBlocks.slot(7);
    ASSERT_NE(sends, nullptr) << "one group: its send levels agree with themselves";
    EXPECT_EQ(sends->type, BParFX::kSendLevels);
    adoptSamplesOf(staging.rack());
}

} // namespace
