// The editable copy of a sample, through the sample pool and the engine's
// own sample services: a compressed sample written from a sox WAV, copied
// to WAV beside it, the copy read back by soxi. The message boxes answer
// from a script.
#include "engine/edit/sample_edit_services.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/samples/sample_file_cache.h"
#include "engine/samples/sample_frame_cache.h"
#include "engine/samples/sample_pool.h"
#include "engine/samples/sample_services.h"
#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"
#include "varave/gp/message_box.h"

#include "engine/model/tests/engine_test_support.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Runs the editable sample copy against the real sample pool and files in a temporary directory.
// SetUp installs the sample services and a message box replacement that records each box and takes
// its answer from a queue, then builds a program with two zones. compressedZone gives a zone a
// freshly written compressed sample to copy. TearDown empties the program before it removes the
// services and caches.
class EditableSampleCopy : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        installSampleServices();
        QV::GP::setMessageBoxReplacement([this](std::string_view text, int, int, int icon, const char*) {
            boxes.push_back({std::string(text), icon});
            // A test that scripts no answer gets ok for each box, so only a cancel has to be
            // queued.
            if (answers.empty())
                return QV::GP::MessageBoxResult::ok;
            const int a = answers.front();
            answers.pop_front();
            return a;
        });
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
        ASSERT_EQ(program->addZone(0, nullptr), 0);
        ASSERT_EQ(program->addZone(0, nullptr), 1);
    }
    void TearDown() override
    {
        // The zones go first, while the sample services they were loaded through are still
        // installed.
        program->reset();
        // The replacement captures this fixture, so it must not outlive it.
        QV::GP::setMessageBoxReplacement({});
        installSampleServices(false);
        clearSampleFrameCache();
        closeCachedSampleFile();
        OneEngineTest::TearDown();
    }
    // "a/loop.qcw", made from a sox WAV, played by the zone.
    BZone& compressedZone(int32_t index = 0)
    {
        fs::create_directories(dir / "a");
        const auto source = dir / "source.wav";
        // The "3000s" is a length in samples, not seconds. With two channels it gives the values
        // that soxi must report for the copy.
        EXPECT_EQ(zt::runCommand("sox -r 44100 -n -b 16 -c 2 '" + source.string() + "' synth 3000s sine 440").exitCode,
                  0);
        {
            // The inner scope ends the WAV object's life before the pool acquires the compressed
            // file.
            BSample wav(diskPath(source), BSample::kKindWav);
            EXPECT_EQ(wav.load(), 0);
            EXPECT_TRUE(wav.exportToFile(diskPath(dir / "a" / "loop.qcw"), true, false));
        }
        BZone& zone = *program->zone(index);
        PlaybackState request(0, 0);
        int32_t error = 0;
        EXPECT_TRUE(samplePool().acquireSample(zone, diskPath(dir / "a" / "loop.qcw"), &request, false, nullptr, error,
                                               nullptr))
            << error;
        return zone;
    }
    struct Box {
        std::string text;
        int icon;
    };
    zt::TempDir dir;
    std::vector<Box> boxes;
    std::deque<int> answers;
    BProgram* program = nullptr;
};

TEST_F(EditableSampleCopy, ACompressedSampleIsCopiedToWavBesideIt)
{
    BZone& zone = compressedZone();
    ASSERT_NE(zone.sample, nullptr);
    BSamplePoolItem* old = zone.sample;
    // Set by hand so that the flag check after the copy has something to find.
    old->flags |= 0x4000; // a part the copy must carry over
    ASSERT_TRUE(sampleEditServices().makeEditableCopy(*engine, zone));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "loop.qcw can not be edited directly.\nZantrel 5 will now create an editable copy of the sample");
    EXPECT_EQ(boxes[0].icon, 2);
    ASSERT_NE(zone.sample, nullptr);
    EXPECT_EQ(nativeText(zone.sample->path), (dir / "a" / "loop.wav").string());
    EXPECT_TRUE(zone.sample->modified);
    EXPECT_NE(zone.sample->flags & BSample::kEditableCopy, 0u);
    EXPECT_NE(zone.sample->flags & 0x4000, 0u);
    // The last zone left the old sample: it is no longer in the pool.
    bool oldListed = false;
    // Compares addresses only. The old item may be gone by now, so the pointer must not be
    // dereferenced.
    samplePool().forEachInSet([&](const BSamplePoolItem& s) { oldListed |= &s == old; });
    EXPECT_FALSE(oldListed);
    EXPECT_EQ(samplePool().count(), 1);
    EXPECT_TRUE(fs::exists(dir / "a" / "auto.ndl"));
    const std::string copy = "'" + (dir / "a" / "loop.wav").string() + "'";
    // The two soxi calls print the sample count and then the channel count, one line each.
    const zt::CommandResult r = zt::runCommand("soxi -s " + copy + " && soxi -c " + copy);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "3000\n2\n");
}

TEST_F(EditableSampleCopy, CancelChangesNothingAndAUsersFileStays)
{
    BZone& zone = compressedZone();
    BSamplePoolItem* old = zone.sample;
    // Used up by the first call; the second call below finds the queue empty and gets ok.
    answers = {QV::GP::MessageBoxResult::cancel};
    EXPECT_FALSE(zone.makeEditableSampleCopy());
    EXPECT_EQ(zone.sample, old);
    EXPECT_FALSE(fs::exists(dir / "a" / "loop.wav"));

    zt::writeFile(dir / "a" / "loop.wav", std::string("the user's own file"));
    ASSERT_TRUE(zone.makeEditableSampleCopy());
    // The text is 19 characters long, so the size shows that the existing file was not
    // overwritten. The copy takes a numbered name instead.
    EXPECT_EQ(zt::readFile(dir / "a" / "loop.wav").size(), 19u);
    EXPECT_EQ(nativeText(zone.sample->path), (dir / "a" / "loop-[1].wav").string());
}

TEST_F(EditableSampleCopy, ACopyOfASampleInAContainerGoesBesideTheContainer)
{
    BZone& zone = *program->zone(1);
    // Both a compressed and a WAV sample inside the container must give the same path, next to
    // kit.zqx. Only the path is computed, so no container file has to exist.
    for (const char* inner : {"snare.qcw", "snare.wav"}) {
        BPath inside;
        ASSERT_TRUE(inside.setContainerPath(diskPath(dir / "b" / "kit.zqx"), BPath(inner)));
        BSamplePoolItem* item = BSamplePoolItem::create(inside);
        zone.sample = item;
        EXPECT_EQ(nativeText(zone.editableCopyPath()), (dir / "b" / "snare.wav").string()) << inner;
        // Detached before the item is destroyed, so that TearDown does not meet a zone pointing at
        // a dead sample.
        zone.sample = nullptr;
        BSamplePoolItem::destroy(item);
    }
}

} // namespace
