// Motif voices through the import round trip: a W2 voice of two elements
// and an X0 voice, their sample data made by sox, arrive as one zone per
// key bank with the key bank's key and velocity range, root and loop, and
// the frames sox made (each zone in a group of its own, as the writer
// places zones that name no group).
#include "import_round_trip.h"

#include "engine/model/loop.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace import_e2e {
namespace {

constexpr const char* kMotifBuilder = "sampleimport/formats/motif/tests/data/motif_module_builder.py";

class MotifRoundTrip : public ImportRoundTrip {
protected:
    fs::path buildMotif(const std::string& name, const std::string& job)
    {
        const fs::path jobFile = dir / "motif_job.json";
        std::ofstream(jobFile) << "{\"out\": \"" << name << "\", " << job << "}";
        return buildSource(kMotifBuilder, { jobFile.string() }, name);
    }
};

TEST_F(MotifRoundTrip, AW2VoiceOfTwoElementsArrivesAsItsKeyBanks)
{
    const fs::path source = buildMotif("Song.w2v", R"("waveforms": [
        {"name": "Low", "keybanks": [{"lo": 36, "hi": 59, "root": 48, "vlo": 1, "vhi": 100, "frames": 500,
                                      "loop": [100, 400]}]},
        {"name": "High", "keybanks": [{"lo": 60, "hi": 96, "root": 72, "vlo": 20, "vhi": 127, "frames": 300},
                                       {"lo": 97, "hi": 127, "root": 100, "frames": 200, "stereo": true}]}],
      "voices": [{"name": "Duo", "slot": 0, "elements": [{"wave": 0}, {"wave": 1}]}])");
    const std::vector<LoadedInstrument> instruments = convert(source, 279);
    ASSERT_EQ(instruments.size(), 1u);
    EXPECT_EQ(instruments[0].file.filename(), "Duo.zqi");
    // The key-bank header's fine-tune byte is also the loop start's first
    // digit, 0 in these files: the key banks read 64 cents flat.
    expectZones(instruments[0], {
        { .lowKey = 36, .highKey = 59, .highVelocity = 100, .rootKey = 48, .tuneCents = -64.0,
          .loopMode = BLoop::kModeUntilEnd, .loopStart = 100, .loopEnd = 400, .sample = "U001Low 0001.wav",
          .frames = 500 },
        { .lowKey = 60, .highKey = 96, .lowVelocity = 20, .rootKey = 72, .tuneCents = -64.0,
          .sample = "U002High 0001.wav", .frames = 300, .group = 1 },
        { .lowKey = 97, .highKey = 127, .rootKey = 100, .tuneCents = -64.0, .sample = "U002High 0002.wav",
          .frames = 200, .group = 2 },
    });
}

TEST_F(MotifRoundTrip, AnX0VoiceArrivesAsItsKeyBanks)
{
    const fs::path source = buildMotif("Song.x0v", R"("waveforms": [
        {"name": "Bell", "keybanks": [{"lo": 0, "hi": 63, "root": 60, "vlo": 1, "vhi": 90, "frames": 600,
                                       "loop": [50, 550]},
                                      {"lo": 64, "hi": 127, "root": 76, "vlo": 91, "vhi": 127, "frames": 250,
                                       "stereo": true}]}],
      "voices": [{"name": "USR:Keys:Bell Pad", "slot": 0, "elements": [{"wave": 0}]}])");
    const std::vector<LoadedInstrument> instruments = convert(source, 421);
    ASSERT_EQ(instruments.size(), 1u);
    EXPECT_EQ(instruments[0].file.filename(), "Bell Pad.zqi");
    expectZones(instruments[0], {
        { .lowKey = 0, .highKey = 63, .highVelocity = 90, .rootKey = 60, .loopMode = BLoop::kModeUntilEnd,
          .loopStart = 50, .loopEnd = 550, .sample = "Bell 0001.wav", .frames = 600 },
        { .lowKey = 64, .highKey = 127, .lowVelocity = 91, .rootKey = 76, .sample = "Bell 0002.wav", .frames = 250,
          .group = 1 },
    });
}

} // namespace
} // namespace import_e2e
