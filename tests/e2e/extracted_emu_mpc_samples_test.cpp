// Samples extracted from an Emulator III bank, an EOS bank and an MPC
// bundle (built by the extraction tests' fixture builders, python3), each
// made an instrument of its own by the import library's sample-file path,
// written as ".zqi", loaded as the program loads it and played at the
// sample's root key: it sounds at the pitch its recording, rate and tune
// give.

#include "extracted_sample_playback.h"

#include "sampleimport/formats/emu/eos_samples.h"
#include "sampleimport/formats/emu/esi_samples.h"
#include "sampleimport/formats/mpc/mpc_reader.h"
#include "sampleimport/formats/mpc/mpc_samples.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/writer/wave_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace {

namespace efs = std::filesystem;

class ExtractedEmuMpcSamples : public e2e::ExtractedSamplePlayback {
protected:
    // Runs a fixture builder of the import library's tests over one job.
    void buildFixture(const std::string& script, const std::string& jobs)
    {
        const efs::path list = dir / "fixture_jobs.json";
        zt::writeFile(list, jobs);
        const zt::CommandResult run =
            zt::runCommand("python3 '" + (zt::sourceDir() / script).string() + "' '" + list.string() + "' 2>&1");
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }
    morvex::ByteArray load(const efs::path& file)
    {
        morvex::ByteArray bytes;
        EXPECT_TRUE(morvex::LoadFile(morvex::Utf8ToWide(file.string()), bytes)) << file;
        return bytes;
    }
    std::u16string outFolder(const std::string& name)
    {
        efs::create_directories(dir / name);
        return morvex::Utf8ToWide((dir / name).string()) + u"/";
    }
    static constexpr const char* kEmuBuilder = "sampleimport/formats/emu/tests/data/emu_sample_banks.py";
};

TEST_F(ExtractedEmuMpcSamples, AnEmulatorThreeSamplePlaysAtItsRatesPitch)
{
    // 440 Hz recorded at 32 kHz, root key 60: played at 48 kHz it must
    // still sound at 440 Hz.
    buildFixture(kEmuBuilder, R"([{"kind": "e3", "type": "THREE", "out": "tone.efe", "samples": [
        {"slot": 4, "name": "TONE", "tone": 440, "rate": 32000, "frames": 32000}]}])");
    morvex::CWaveMap map;
    std::u16string bankName;
    ASSERT_EQ(morvex::ESiToWAV(load(dir / "tone.efe"), 2, outFolder("esi"), map, morvex::kSampleTypeWav, bankName, 3),
        2);
    const double hz = playedHz(dir / "esi" / "TONE.wav", "ESi Tone", 60);
    EXPECT_NEAR(centsBetween(hz, 440.0), 0.0, 1.0) << hz;
}

TEST_F(ExtractedEmuMpcSamples, AnEosSamplePlaysAtItsRatesPitch)
{
    buildFixture(kEmuBuilder, R"([{"kind": "eos", "out": "tone.eos", "samples": [
        {"number": 2, "name": "TONE", "tone": 440, "rate": 32000, "frames": 32000}]}])");
    morvex::CWaveMap map;
    ASSERT_EQ(morvex::EmuToWAV(load(dir / "tone.eos"), 2, outFolder("eos"), map, morvex::kSampleTypeWav, 3), 2);
    const double hz = playedHz(dir / "eos" / "TONE.wav", "EOS Tone", 60);
    EXPECT_NEAR(centsBetween(hz, 440.0), 0.0, 1.0) << hz;
}

TEST_F(ExtractedEmuMpcSamples, AnMpcSampleTunedDownPlaysAtItsPitch)
{
    // A ".snd" file with a fine tune of -25 cents, gathered by the MPC
    // reader beside its program.
    buildFixture("sampleimport/formats/mpc/tests/data/mpc_samples.py", R"([{"out": "kit", "samples": [
        {"name": "TONE", "tone": 440, "rate": 32000, "frames": 32000, "tune": -25}]}])");
    morvex::ByteArray bundle;
    int32_t location = 0;
    const std::u16string program = morvex::Utf8ToWide((dir / "kit" / "KIT.pgm").string());
    ASSERT_EQ(morvex::ReadMPC(program, bundle, program, 0, location), 2);
    morvex::CWaveMap map;
    morvex::SamplerObjectList results;
    ASSERT_EQ(morvex::MPCToWAV(bundle, 2, outFolder("mpc"), map, morvex::kSampleTypeWav, results, 0), 2);
    const double hz = playedHz(dir / "mpc" / "TONE.wav", "MPC Tone", 60);
    EXPECT_NEAR(centsBetween(hz, 440.0 * std::exp2(-25.0 / 1200.0)), 0.0, 1.0) << hz;
}

} // namespace
