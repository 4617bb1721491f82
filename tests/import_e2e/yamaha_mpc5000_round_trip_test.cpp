// A Yamaha sampler program and an MPC5000 drum program through the import
// round trip: the Yamaha records (a mono sample, a stereo pair joined into
// one file, a looped pair written as two files) arrive on their keys and
// roots, the drum pads' layers on the pads' notes.
#include "import_round_trip.h"

#include "engine/model/loop.h"

#include <gtest/gtest.h>

#include <string>

namespace import_e2e {
namespace {

constexpr uint32_t kYamahaProgramType = 236;
constexpr uint32_t kMpc5000DrumType = 467;

TEST_F(ImportRoundTrip, YamahaRecordsArriveOnTheirKeys)
{
    const fs::path source = buildSource("sampleimport/formats/yamaha/tests/data/make_yamaha.py", { R"({"root": "tree",
        "programs": [{"file": "P1", "name": "Piano", "banks": ["B1"]}],
        "banks": [{"name": "B1", "file": "B1F", "records": ["Low", "Mid", "High"]}],
        "records": [
          {"name": "Low", "file": "LowF", "left": "WL",
           "bytes": {"214": 40, "227": 21, "226": 47, "283": 1, "282": 127}},
          {"name": "Mid", "file": "MidF", "left": "WML", "right": "WMR",
           "bytes": {"214": 60, "227": 48, "226": 71, "283": 1, "282": 127}},
          {"name": "High", "file": "HighF", "left": "WHL", "right": "WHR",
           "bytes": {"214": 84, "227": 72, "226": 108, "283": 1, "282": 127}}],
        "waves": [{"name": "WL", "file": "WLF", "frames": 400},
                  {"name": "WML", "file": "WMLF", "frames": 300}, {"name": "WMR", "file": "WMRF", "frames": 300},
                  {"name": "WHL", "file": "WHLF", "frames": 200, "loop": 1, "loopStart": 20, "loopLength": 100},
                  {"name": "WHR", "file": "WHRF", "frames": 200, "loop": 1, "loopStart": 30, "loopLength": 100}]})" },
        "tree/PROG/P1");
    const std::vector<LoadedInstrument> instruments = convert(source, kYamahaProgramType);
    ASSERT_EQ(instruments.size(), 1u);
    // The split pair keeps each wave's own loop (start, start + length).
    expectZones(instruments[0], {
        { .lowKey = 21, .highKey = 47, .rootKey = 40, .sample = "Low.wav", .frames = 400 },
        { .lowKey = 48, .highKey = 71, .rootKey = 60, .sample = "Mid.wav", .frames = 300 },
        { .lowKey = 72, .highKey = 108, .rootKey = 84, .loopMode = BLoop::kModeUntilEnd, .loopStart = 20,
          .loopEnd = 120, .sample = "WHL.wav", .frames = 200 },
        { .lowKey = 72, .highKey = 108, .rootKey = 84, .loopMode = BLoop::kModeUntilEnd, .loopStart = 30,
          .loopEnd = 130, .sample = "WHR.wav", .frames = 200 },
    });
}

TEST_F(ImportRoundTrip, Mpc5000PadsArriveOnTheirNotes)
{
    const fs::path source = buildSource("sampleimport/formats/mpc5000/tests/data/make_mpc5000.py", { R"({"out": "kit/Kit.50s",
        "records": [
          {"index": 0, "note": 36, "layers": [{"name": "kick", "lo": 1, "hi": 100}, {"name": "kick2", "lo": 101}]},
          {"index": 2, "note": 38, "layers": [{"name": "snare", "lo": 1}]}],
        "wavs": [{"name": "kick.wav", "frames": 300}, {"name": "kick2.wav", "frames": 250},
                 {"name": "snare.wav", "frames": 200}]})" },
        "kit/Kit.50s");
    const std::vector<LoadedInstrument> instruments = convert(source, kMpc5000DrumType);
    ASSERT_EQ(instruments.size(), 1u);
    // Each velocity window is a group of its own.
    expectZones(instruments[0], {
        { .lowKey = 36, .highKey = 36, .highVelocity = 100, .sample = "kick.wav", .frames = 300 },
        { .lowKey = 36, .highKey = 36, .lowVelocity = 101, .sample = "kick2.wav", .frames = 250, .group = 1 },
        { .lowKey = 38, .highKey = 38, .sample = "snare.wav", .frames = 200, .group = 2 },
    });
}

} // namespace
} // namespace import_e2e
