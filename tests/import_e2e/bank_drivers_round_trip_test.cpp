// E-mu and Roland banks through the import round trip: an EOS bank of two
// presets (one linking the other), an Emulator 3X bank and a Roland object,
// built by the converter tests' struct builders; every zone arrives in the
// loaded instrument with the keys, velocities, root and loop its bank gives
// it, and every sample file holds the bank's sample words (read back by
// python3 from the bank and from the file).
#include "import_round_trip.h"

#include "engine/model/loop.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <map>

namespace import_e2e {
namespace {

constexpr uint32_t kE4bType = 222;
constexpr uint32_t kEsiType = 209;
constexpr uint32_t kRolType = 211;

class BankDriversRoundTrip : public ImportRoundTrip {
protected:
    fs::path bank(const std::string& script, const std::string& jobs, const std::string& out)
    {
        zt::writeFile(dir / "jobs.json", jobs);
        return buildSource(script, { "jobs.json" }, out);
    }
    // The zones' sample files hold the words the bank's sidecar names.
    void expectBankFrames(const fs::path& bank, const std::vector<LoadedInstrument>& instruments)
    {
        std::map<std::string, fs::path> files;
        for (const LoadedInstrument& instrument : instruments)
            for (const LoadedZone& zone : instrument.zones)
                files[fs::path(zone.sample).stem().string()] = zone.samplePath;
        std::string command = "python3 '"
            + (zt::sourceDir() / "sampleimport/formats/emu_convert/tests/data/bank_frames.py").string() + "' '"
            + bank.string() + "' '" + bank.string() + ".json'";
        for (const auto& [name, path] : files)
            command += " '" + name + "=" + path.string() + "'";
        const zt::CommandResult run = zt::runCommand(command + " 2>&1");
        EXPECT_EQ(run.exitCode, 0) << run.output;
    }
};

constexpr const char* kEmuBanks = "sampleimport/formats/emu_convert/tests/data/emu_convert_banks.py";

TEST_F(BankDriversRoundTrip, EosPresetsAndTheirLinkArriveAsTheBankHasThem)
{
    const fs::path source = bank(kEmuBanks, R"([{"kind": "bank", "out": "Keys.e4b", "spans": true, "eos": {
        "toc": true, "chunks": [
        {"tag": "E4P1", "number": 0, "name": "Lead", "voices": [{"link": 1, "keys": [0, 59]},
            {"zones": [{"sample": 1, "root": 72}], "keys": [60, 127], "vel": [0, 100]}]},
        {"tag": "E4P1", "number": 1, "name": "Layer", "voices": [{"zones": [{"sample": 2, "root": 48}]}]},
        {"tag": "E3S1", "number": 1, "name": "Loop", "record": {"mode": 1, "frames": 300, "loop": [8, 291]}},
        {"tag": "E3S1", "number": 2, "name": "Plain", "record": {"frames": 200}}]}}])",
                                 "Keys.e4b");
    // The engine plays velocities from 1: the bank's 0 arrives as 1.
    const std::vector<LoadedInstrument> instruments = convert(source, kE4bType);
    ASSERT_EQ(instruments.size(), 2u);
    EXPECT_EQ(instruments[0].file.stem(), "Lead");
    expectZones(instruments[0], {
        // The linked preset's zone over the link's keys.
        { .lowKey = 0, .highKey = 59, .lowVelocity = 1, .highVelocity = 127, .rootKey = 48, .sample = "Plain.wav",
          .frames = 200 },
        { .lowKey = 60, .highKey = 127, .lowVelocity = 1, .highVelocity = 100, .rootKey = 72,
          .loopMode = BLoop::kModeUntilEnd, .loopStart = 8, .loopEnd = 291, .sample = "Loop.wav", .frames = 300,
          .group = 1 },
    });
    EXPECT_EQ(instruments[1].file.stem(), "Layer");
    expectZones(instruments[1], { { .lowKey = 0, .highKey = 127, .lowVelocity = 1, .highVelocity = 127,
                                    .rootKey = 48, .sample = "Plain.wav", .frames = 200 } });
    expectBankFrames(source, instruments);
}

TEST_F(BankDriversRoundTrip, EmulatorPresetZonesArriveOverTheirKeyRuns)
{
    std::string keys;
    for (int k = 0; k < 88; ++k)
        keys += std::string(k ? ", " : "") + (k < 40 ? "0" : "1");
    const fs::path source = bank(kEmuBanks, R"([{"kind": "bank", "out": "Organ.esi", "efe": true, "spans": true,
        "e3": {"type": "3X", "presets": [{"name": "Organ", "zones": [[255, 0], [255, 1]],
            "voices": [{"sample": 1, "root": 60}, {"sample": 2, "root": 84}], "keymap": [)" + keys + R"(]}],
        "samples": [{"name": "Pipe", "record": {"mode": 1, "frames": 400, "loop": [10, 389]}},
                    {"name": "Flute", "record": {"frames": 150, "mode": 96}}]}}])",
                                 "Organ.esi");
    const std::vector<LoadedInstrument> instruments = convert(source, kEsiType);
    ASSERT_EQ(instruments.size(), 1u);
    EXPECT_EQ(instruments[0].file.stem(), "Organ");
    expectZones(instruments[0], {
        { .lowKey = 21, .highKey = 60, .lowVelocity = 1, .highVelocity = 127, .rootKey = 60,
          // The Emulator zone translation ends the loop one frame before
          // the header's loop end (the sample file keeps 389).
          .loopMode = BLoop::kModeUntilEnd, .loopStart = 10, .loopEnd = 389 - 1, .sample = "Pipe.wav",
          .frames = 400 },
        { .lowKey = 61, .highKey = 108, .lowVelocity = 1, .highVelocity = 127, .rootKey = 84, .sample = "Flute.wav",
          .frames = 150 },
    });
    expectBankFrames(source, instruments);
}

TEST_F(BankDriversRoundTrip, RolandPatchZonesArriveOverTheirKeyRuns)
{
    std::string keys;
    for (int k = 0; k < 88; ++k)
        keys += std::string(k ? ", " : "") + (k < 39 ? "0" : "1");
    const fs::path source = bank("sampleimport/formats/roland_convert/tests/data/roland_objects.py",
                                 R"([{"out": "Strings.rol", "spans": true, "name": "STRINGS", "patches": [
        {"name": "Strings", "keys": [)" + keys + R"(]}],
        "partials": [{"samples": [0]}, {"samples": [1]}],
        "samples": [{"name": "Cello", "frames": 500, "root": 48, "seed": 1},
                    {"name": "Violin", "frames": 300, "root": 79, "seed": 2}]}])",
                                 "Strings.rol");
    const std::vector<LoadedInstrument> instruments = convert(source, kRolType);
    ASSERT_EQ(instruments.size(), 1u);
    expectZones(instruments[0], {
        { .lowKey = 21, .highKey = 59, .lowVelocity = 1, .highVelocity = 127, .rootKey = 48, .sample = "Cello.wav",
          .frames = 500 },
        { .lowKey = 60, .highKey = 108, .lowVelocity = 1, .highVelocity = 127, .rootKey = 79,
          .sample = "Violin.wav", .frames = 300 },
    });
    expectBankFrames(source, instruments);
}

} // namespace
} // namespace import_e2e
