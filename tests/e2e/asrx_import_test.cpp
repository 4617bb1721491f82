// An ASR-X instrument (the import tests' python-made fixture: two AIFF
// samples, a key map whose records play in layers 0 and 2) converted by the
// import library with its real writer, loaded as the program loads the
// ".zqi" and played: its zones sound at their pitch, and a layer the
// controller 70 value does not select stays silent.

#include "e2e_support.h"

#include "engine/model/program.h"
#include "sampleimport/formats/asrx/asrx_conversion.h"
#include "sampleimport/support/code_page.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace abi = super_private_interface_to_sample_import_lib;

constexpr uint32_t kAsrxPlayRate = 44100;
constexpr uint32_t kAsrxPlayBlock = 512;

class AsrxImportTest : public e2e::ProgramTest {
protected:
    // The note `key` held for half a second after controller 70 is set to
    // `layerValue`; the left channel.
    std::vector<float> play(const fs::path& zqi, int key, int layerValue)
    {
        auto player = e2e::loadInstrument(zqi, kAsrxPlayRate, kAsrxPlayBlock);
        player->queueMidi(0, 0xB0, 70, uint8_t(layerValue));
        player->queueMidi(0, 0x90, uint8_t(key), 127);
        std::vector<float> out;
        while (out.size() < kAsrxPlayRate / 2) {
            player->process(kAsrxPlayBlock);
            out.insert(out.end(), player->output(0), player->output(0) + kAsrxPlayBlock);
        }
        return out;
    }
};

TEST_F(AsrxImportTest, ConvertsLoadsAndPlaysByLayer)
{
    ASSERT_TRUE(zt::haveProgram("python3"));
    const fs::path fixture = dir / "asrx";
    const zt::CommandResult made = zt::runCommand("python3 '"
        + (zt::sourceDir() / "sampleimport/formats/asrx/tests/data/make_sou.py").string() + "' '" + fixture.string()
        + "' 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const fs::path out = dir / "converted";
    fs::create_directories(out / "Samples");

    abi::CProgressInfo* slots = nullptr;
    morvex::CProgressContext context;
    abi::CImportOptions options {};
    std::u16string source = morvex::Utf8ToWide((fixture / "root" / "INSTR" / "Test.sou").string());
    int32_t type = 220;
    int32_t location = 0;
    int32_t target = 271;
    uint8_t session = 1;
    morvex::SamplerObjectList results;
    ASSERT_EQ(morvex::ASRXToEXS(nullptr, source, type, location, morvex::Utf8ToWide(out.string()),
                  morvex::Utf8ToWide((out / "Samples").string()), target, nullptr, context, slots, &options, results,
                  session),
        2);
    ASSERT_EQ(results.size(), 1u);
    const fs::path zqi = morvex::WideToUtf8(results[0]->path);
    EXPECT_EQ(zqi, out / "Test.zqi");

    {
        auto loaded = e2e::loadInstrument(zqi, kAsrxPlayRate, kAsrxPlayBlock);
        const BProgram* program = loaded->instrument().rack().program(0);
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(program->zoneCount(), 5);
    }
    EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);

    // Key 60 in layer 0: the looped 440 Hz sample at its root, and the other
    // sample an octave above its root of 48.
    const std::vector<float> layer0 = play(zqi, 60, 0);
    const e2e::Tone tone = e2e::measureTone(layer0, kAsrxPlayRate);
    EXPECT_NEAR(1200.0 * std::log2(tone.hz / 440.0), 0.0, 10.0) << tone.hz;
    EXPECT_GT(tone.peak, 0.01);

    // Controller 70 at 40 selects layer 1, which has no zones.
    const std::vector<float> layer1 = play(zqi, 60, 40);
    float loudest = 0.0f;
    for (const float v : layer1)
        loudest = std::max(loudest, std::fabs(v));
    EXPECT_LT(loudest, 1e-4f);
}

} // namespace
