// Reloading an instrument's samples from disk: the zone choice, the marks a
// reloaded sample keeps, and zones whose file is gone or that a stop left
// unloaded, which stay mapped and go on the missing-sample list.
#include "engine/samples/sample_reload.h"

#include "engine/services/engine_gui.h"
#include "loaded_instrument_fixture.h"
#include "varave/gp/message_box.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Takes the place of the message box, so that a reload that asks something gets its answer from
// the test and the question is recorded instead of shown.
class SampleReloadTest : public voicestest::LoadedInstrumentTest {
protected:
    void SetUp() override
    {
        LoadedInstrumentTest::SetUp();
        ASSERT_EQ(program->addGroup(-1, nullptr, false), 1);
        // The replacement captures this fixture and must therefore be removed in TearDown, before
        // the fixture is gone. It reads answer at each question, so a test can change the reply
        // between two reloads.
        QV::GP::setMessageBoxReplacement([this](std::string_view text, int, int, int, const char*) {
            questions.emplace_back(text);
            return answer;
        });
    }
    void TearDown() override
    {
        QV::GP::setMessageBoxReplacement(nullptr);
        LoadedInstrumentTest::TearDown();
    }

    // True only for an entry in the state kFileMissing; a file that is listed in some other state
    // does not count.
    bool onMissingList(const fs::path& file)
    {
        const SER::UnresolvedFile* entry = engine->unresolvedFiles().find(diskPath(file));
        return entry && entry->state == SER::kFileMissing;
    }

    int answer = QV::GP::MessageBoxResult::yes;
    std::vector<std::string> questions;
};

TEST_F(SampleReloadTest, OneGroupIsReloadedFromDiskAndTheOthersAreUntouched)
{
    const fs::path a = wav("a.wav", 1000);
    const fs::path b = wav("b.wav", 800);
    const fs::path c = wav("c.wav", 600);
    BZone* az = zonePlaying(a, 0);
    BZone* bz = zonePlaying(b, 0);
    BZone* cz = zonePlaying(c, 1);
    // Neither mark can be read from the WAV file, so a reload has to carry both over from the
    // sample the zone had before.
    bz->sample->isVolatile = true;
    bz->sample->pbnPath = diskPath(dir / "names" / "Original Take.wav");
    const BSamplePoolItem* otherGroupSample = cz->sample;
    // Changed outside the program.
    wav("a.wav", 500);
    // Both files are changed but only group 0 is reloaded, so c must still show its old 600 frames
    // and the very same sample object.
    wav("c.wav", 300);

    EXPECT_EQ(engine->reloadZoneSamples(0, 0, false, nullptr), 0);

    // The samples are looked up through the zones again, since a reload may put another object in
    // place of the one attached before.
    ASSERT_NE(az->sample, nullptr);
    EXPECT_EQ(az->sample->playback.frameCount, 500);
    EXPECT_TRUE(az->sample->audioInMemory());
    ASSERT_NE(bz->sample, nullptr);
    EXPECT_TRUE(bz->sample->isVolatile);
    EXPECT_EQ(nativeText(bz->sample->pbnPath), "Original Take.wav");
    EXPECT_EQ(cz->sample, otherGroupSample);
    EXPECT_EQ(cz->sample->playback.frameCount, 600);
    EXPECT_EQ(program->zoneCount(), 3);
    EXPECT_TRUE(engine->unresolvedFiles().empty());
    EXPECT_FALSE(engine->sampleReload.load());
}

TEST_F(SampleReloadTest, SelectedGroupsOnlyReloadsTheGroupsSelectedForEditing)
{
    const fs::path a = wav("a.wav", 1000);
    const fs::path c = wav("c.wav", 600);
    BZone* az = zonePlaying(a, 0);
    BZone* cz = zonePlaying(c, 1);
    // The selection is the opposite of the job's group number: group 0 is named in the job, group
    // 1 is selected. Only c going from 600 to 300 frames shows that the selection decides.
    program->group(0)->selectedForEdit = false;
    program->group(1)->selectedForEdit = true;
    wav("a.wav", 500);
    wav("c.wav", 300);

    // The group number only says that groups are chosen.
    BSampleReloadJob job;
    job.engine = engine.get();
    job.address = 0;
    job.group = 0;
    job.selectedGroupsOnly = true;
    QGLProgressDialogFrontend progress;
    reloadZoneSamplesJob(progress, &job);

    EXPECT_EQ(job.result, 0);
    EXPECT_EQ(progress.phase(), kSampleReloadPhase);
    EXPECT_EQ(az->sample->playback.frameCount, 1000);
    EXPECT_EQ(cz->sample->playback.frameCount, 300);
}

TEST_F(SampleReloadTest, ZonesThatDoNotComeBackStayMappedAndGoOnTheMissingList)
{
    const fs::path gone = wav("gone.wav", 1000);
    const fs::path broken = wav("broken.wav", 800);
    const fs::path later = wav("later.wav", 600);
    BZone* goneZone = zonePlaying(gone);
    BZone* brokenZone = zonePlaying(broken);
    BZone* laterZone = zonePlaying(later);
    // The key range is set so that the test can see the zone's mapping survive when its file is
    // gone.
    goneZone->lowKey = 36;
    goneZone->highKey = 47;
    goneZone->sample->isVolatile = true;
    fs::remove(gone);
    // This file exists but cannot be read as a WAV, which leads to a question, whereas the removed
    // file goes on the missing list without one.
    zt::writeFile(broken, std::string("RIFF....WAVEjunk"));
    answer = QV::GP::MessageBoxResult::no; // stop at the broken file

    // Group -1 takes in every group. The result is 0 even though the answer stops the reload
    // halfway.
    EXPECT_EQ(engine->reloadZoneSamples(0, -1, false, nullptr), 0);

    EXPECT_EQ(questions.size(), 1u); // only the broken file asks
    ASSERT_EQ(program->zoneCount(), 3);
    struct Kept {
        BZone* zone;
        fs::path file;
        int32_t frames;
    };
    // Three ways of staying unloaded: the file is gone, it cannot be read, or the stop came before
    // its turn. In each case the zone keeps its path and the frame count from the first load, such
    // as 1000 for gone.wav, while the audio is out of memory.
    for (const Kept& k : {Kept{goneZone, gone, 1000}, Kept{brokenZone, broken, 800}, Kept{laterZone, later, 600}}) {
        SCOPED_TRACE(k.file.string());
        EXPECT_EQ(playedFile(k.zone), k.file.string());
        EXPECT_FALSE(k.zone->sample->audioInMemory());
        EXPECT_EQ(k.zone->sample->playback.frameCount, k.frames);
        EXPECT_TRUE(onMissingList(k.file));
    }
    EXPECT_TRUE(goneZone->sample->isVolatile);
    EXPECT_EQ(goneZone->lowKey, 36);
    EXPECT_EQ(goneZone->highKey, 47);

    // Once the file is back, a reload brings the zone back and the other
    // zones' answers do not ask again.
    wav("gone.wav", 400);
    wav("broken.wav", 200);
    answer = QV::GP::MessageBoxResult::yes;
    // Emptied so that the check below sees only the questions of the second reload.
    questions.clear();
    EXPECT_EQ(engine->reloadZoneSamples(0, -1, false, nullptr), 0);
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(goneZone->sample->audioInMemory());
    EXPECT_EQ(goneZone->sample->playback.frameCount, 400);
    EXPECT_TRUE(goneZone->sample->isVolatile);
    EXPECT_EQ(laterZone->sample->playback.frameCount, 600);
}

} // namespace
