// Writing an instrument's samples into a folder: copies, compression into
// ".qcw", expansion into ".wav", the own-file case with the deferred-deletion
// list, preset targets, impulse responses, stops, missing sources and
// distinct names for distinct sources. Sample files by sox; the written
// files are checked with soxi and python3.
#include "engine/samples/instrument_sample_writer.h"

#include "engine/samples/deferred_deletion_list.h"
#include "engine/services/engine_gui.h"
#include "loaded_instrument_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Write = InstrumentSampleWrite;


// A progress front end that records what it is shown and asks to stop once
// `stopAfterReports` files were reported (0: never).
class RecordingProgress final : public QGLProgressDialogFrontend {
public:
    int32_t stopAfterReports = 0;
    std::vector<std::string> reported;
    std::vector<std::string> labels;
    std::vector<float> fractions;

    // The length of this list is also what drives the stop: takeButtonRequest compares it with
    // stopAfterReports, so a stop can only be asked for after a path was shown.
    void showPath(const BPath& path) override { reported.push_back(nativeText(path)); }
    // Only the first bar is recorded. A call without bars adds nothing and a null text becomes an
    // empty label, so labels and fractions stay the same length and can be compared index by
    // index.
    void setBars(const float* values, const char* const* texts, int32_t count) override
    {
        if (count > 0) {
            fractions.push_back(values[0]);
            labels.emplace_back(texts[0] ? texts[0] : "");
        }
    }
    // The answer does not depend on which button is asked about, and it is not used up by asking:
    // with stopAfterReports 1 it is true from the first shown path on, at each later call too.
    bool takeButtonRequest(int32_t) override
    {
        return stopAfterReports > 0 && int32_t(reported.size()) >= stopAfterReports;
    }
};

// Fixture with a target folder `out` beside the source folders under the same temporary `dir`.
// Tests build a table with entry(), run write() and then look at the folder, at the table and at
// the files the zones play.
class InstrumentSampleWriterTest : public voicestest::LoadedInstrumentTest {
protected:
    void SetUp() override
    {
        LoadedInstrumentTest::SetUp();
        out = dir / "out";
        // Creating the sub-folders creates `out` as well. They exist before any write, and
        // filesBelow lists regular files only, so an empty sub-folder never appears in an expected
        // set.
        fs::create_directories(out / Write::kImpulseFolder);
        fs::create_directories(out / Write::kWallpaperFolder);
    }

    // The zones must already play `source`. The entry only points at them, the program owns them,
    // and the preset target and the result path keep their defaults.
    BSampleTableEntry entry(const fs::path& source, std::vector<BZone*> zones)
    {
        BSampleTableEntry e;
        e.sourcePath = diskPath(source);
        e.zones = std::move(zones);
        return e;
    }
    // Short form without impulse responses and wallpapers. The empty impulse list is local, so a
    // test that wants to see the stored paths has to call the long form.
    int32_t write(BSampleTable& table, bool compress, bool presets = false, QGLProgressDialogFrontend* progress = nullptr)
    {
        BImpulseSampleList none;
        return write(table, none, {}, compress, presets, progress);
    }
    // The table and the impulse list are passed by reference because the writer records its
    // results in them: resultPath and targetExisted per sample, storedPath per impulse response.
    int32_t write(BSampleTable& table, BImpulseSampleList& impulses, const BWallpaperList& wallpapers, bool compress,
                  bool presets, QGLProgressDialogFrontend* progress = nullptr)
    {
        return writeInstrumentSamples(*engine, diskPath(out), false, table, impulses, wallpapers, progress, compress,
                                      presets);
    }
    // Every file below `folder`, relative to it.
    static std::set<std::string> filesBelow(const fs::path& folder)
    {
        // A set, because the directory iterator gives no fixed order; comparing it with an
        // expected set also fails on an extra file.
        std::set<std::string> files;
        for (const auto& item : fs::recursive_directory_iterator(folder))
            if (item.is_regular_file())
                files.insert(fs::relative(item.path(), folder).string());
        return files;
    }

    fs::path out;
};

TEST_F(InstrumentSampleWriterTest, CompressWritesQcwThatTheZonesPlayAndCopiesCompressedFilesUnchanged)
{
    const fs::path a = wav("in/a.wav", 1000);
    const fs::path b = dir / "in" / "b.qcw";
    voicestest::writeCompressed(b, 700, 1, 16, voicestest::Fill::mixed);
    BZone* a1 = zonePlaying(a);
    BZone* a2 = zonePlaying(a);
    BZone* bz = zonePlaying(b);
    // Set on the sample that plays the source file and checked after the write on the one that
    // plays a.qcw, so the flag has to be carried over when the zones change samples.
    a1->sample->flags |= BSampleEnums::kTransientPart;
    BSampleTable table = {entry(a, {a1, a2}), entry(b, {bz})};
    RecordingProgress progress;

    ASSERT_EQ(write(table, true, false, &progress), Write::kDone);

    // The file a python reader sees: the compressed header with the frames.
    const zt::CommandResult header = zt::runCommand(
        "python3 -c \"import struct,sys; b=open(sys.argv[1],'rb').read(); "
        "m,v,c,bits,r,f=struct.unpack('<IIHHII',b[:20]); print(hex(m),v,c,bits,r,f)\" '" +
        (out / "a.qcw").string() + "'");
    // The format reads 4+4+2+2+4+4 = 20 bytes. Channel count, bits and frames match what wav() was
    // asked for, and the frame count is the real 1000, not 1024, the length padded to whole
    // 512-frame blocks.
    EXPECT_EQ(header.output, "0xd69ea801 305 1 16 44100 1000\n");
    // Equal bytes show that a source which is already compressed is copied and not decoded and
    // encoded again.
    EXPECT_EQ(zt::readFile(out / "b.qcw"), zt::readFile(b));
    EXPECT_FALSE(fs::exists(out / "a.wav"));

    for (BZone* zone : {a1, a2}) {
        EXPECT_EQ(playedFile(zone), (out / "a.qcw").string());
        EXPECT_TRUE(zone->sample->audioInMemory());
        EXPECT_EQ(zone->sample->playback.frameCount, 1000);
        // Together with the frame count this shows that the audio itself was loaded from the new
        // file; a changed path alone would still leave plain PCM here.
        EXPECT_TRUE(isBlockCodedFormat(zone->sample->playback.formatCode));
    }
    // Two zones of one source end up on one shared sample, not on two loads of the same file.
    EXPECT_EQ(a1->sample, a2->sample);
    EXPECT_NE(a1->sample->flags & BSampleEnums::kTransientPart, 0u);
    EXPECT_EQ(playedFile(bz), (out / "b.qcw").string());
    EXPECT_EQ(nativeText(table[0].resultPath), (out / "a.qcw").string());
    EXPECT_FALSE(table[0].targetExisted);

    EXPECT_EQ(progress.phase(), Write::kPhaseCompressing);
    EXPECT_EQ(progress.labels, (std::vector<std::string>{"compressing & writing sample 1 / 2",
                                                         "compressing & writing sample 2 / 2"}));
    // The bar shows the share finished before the current file, 0/2 and then 1/2, while the label
    // counts from 1. Both values are exact in a float, so comparing with == is fine.
    EXPECT_EQ(progress.fractions, (std::vector<float>{0.0f, 0.5f}));
    // The paths shown are those of the written files, not of the sources.
    EXPECT_EQ(progress.reported, (std::vector<std::string>{(out / "a.qcw").string(), (out / "b.qcw").string()}));
}

TEST_F(InstrumentSampleWriterTest, WithoutCompressQcwIsExpandedIntoWavAndWavIsCopied)
{
    const fs::path b = dir / "in" / "b.qcw";
    // The compressed file is written before the first wav() call, which would otherwise have
    // created this folder.
    fs::create_directories(b.parent_path());
    voicestest::writeCompressed(b, 700, 2, 16, voicestest::Fill::noise);
    const fs::path a = wav("in/a.wav", 900, "-b 24 -c 2");
    BZone* bz = zonePlaying(b);
    BZone* az = zonePlaying(a);
    // The same file streamed from disk: its copy streams with the same
    // preload.
    BZone* streamed = program->zone(program->addZone(0, nullptr));
    PlaybackState request(6144, 512);
    ASSERT_EQ(loadZoneSample(*engine, *program, *streamed, diskPath(a), false, false, &request, nullptr),
              ZoneSampleLoad::kLoaded);
    // One file with two different preloads must give two samples, or the preload checks below
    // would look at the same object twice.
    ASSERT_NE(streamed->sample, az->sample);
    // Both zones sit in one entry: the file is written once, but each zone has to be loaded again
    // with its own preload.
    BSampleTable table = {entry(b, {bz}), entry(a, {az, streamed})};
    RecordingProgress progress;

    ASSERT_EQ(write(table, false, false, &progress), Write::kDone);

    EXPECT_FALSE(fs::exists(out / "b.qcw"));
    ASSERT_TRUE(fs::exists(out / "b.wav"));
    // 700 frames fill one 512-frame block and part of a second; the padding of the second one must
    // not reach the WAV.
    EXPECT_EQ(voicestest::soxInfo(out / "b.wav", "-s"), 700);
    EXPECT_EQ(voicestest::soxInfo(out / "b.wav", "-c"), 2);
    EXPECT_EQ(playedFile(bz), (out / "b.wav").string());
    EXPECT_EQ(bz->sample->playback.frameCount, 700);
    EXPECT_EQ(zt::readFile(out / "a.wav"), zt::readFile(a));
    EXPECT_EQ(playedFile(az), (out / "a.wav").string());
    // A preload size of 0 means the whole sample is kept in memory, so this zone must not take
    // over the streamed zone's 6144.
    EXPECT_EQ(az->sample->playback.preloadSize, 0);
    EXPECT_EQ(playedFile(streamed), (out / "a.wav").string());
    EXPECT_EQ(streamed->sample->playback.preloadSize, 6144);
    EXPECT_EQ(streamed->sample->playback.preloadStart, 512);
    EXPECT_EQ(progress.phase(), Write::kPhaseWriting);
    EXPECT_EQ(progress.labels.front(), "writing sample 1 / 2");
}

TEST_F(InstrumentSampleWriterTest, OwnFileIsLeftAloneAndLeavesTheDeferredDeletionList)
{
    const fs::path own = wav("out/take.wav", 800);
    // The time is kept along with the bytes because a rewrite with identical content would pass a
    // comparison of bytes alone.
    const auto before = fs::last_write_time(own);
    const std::vector<uint8_t> ownBytes = zt::readFile(own);
    BZone* zone = zonePlaying(own);
    zone->sample->isVolatile = true;
    const BSamplePoolItem* played = zone->sample;

    // The list as the program writes it; the expected result drops exactly
    // the middle entry and keeps the bytes of the others.
    const fs::path listFile = nativeText(BDeferredDeletionList::standard().file());
    // Starts from no list, so that the sizes measured below belong to this test's entries alone.
    // Removing a file that does not exist is no error here.
    fs::remove(listFile);
    appendDeferredDeletionEntry(diskPath(dir / "first.wav"), BDeferredDeletionList::kFile);
    // The file size after each append marks where the next entry begins, so the own file's entry
    // takes up the bytes from headAndFirst up to withOwn, and the expected list is the two pieces
    // around it.
    const size_t headAndFirst = zt::readFile(listFile).size();
    appendDeferredDeletionEntry(diskPath(own), BDeferredDeletionList::kFile);
    const size_t withOwn = zt::readFile(listFile).size();
    appendDeferredDeletionEntry(diskPath(dir / "later"), BDeferredDeletionList::kFolderTree);
    const std::vector<uint8_t> list = zt::readFile(listFile);
    std::vector<uint8_t> expected(list.begin(), list.begin() + long(headAndFirst));
    expected.insert(expected.end(), list.begin() + long(withOwn), list.end());

    BSampleTable table = {entry(own, {zone})};
    ASSERT_EQ(write(table, false), Write::kDone);

    EXPECT_EQ(zt::readFile(own), ownBytes);
    EXPECT_EQ(fs::last_write_time(own), before);
    // No "take 1.wav" either: a source that already lies in the target folder does not count as a
    // name clash with itself.
    EXPECT_EQ(filesBelow(out), (std::set<std::string>{"take.wav"}));
    EXPECT_EQ(zone->sample, played) << "a zone already on its file keeps its sample";
    ASSERT_NE(zone->sample, nullptr);
    EXPECT_FALSE(zone->sample->isVolatile);
    EXPECT_EQ(playedFile(zone), own.string());
    // The file was there before the write, yet as the entry's own source it is not reported as an
    // existing target.
    EXPECT_FALSE(table[0].targetExisted);
    EXPECT_EQ(zt::readFile(listFile), expected);
    fs::remove(listFile);
}

TEST_F(InstrumentSampleWriterTest, PresetTargetsKeepExistingFilesAndCopyNoWallpaper)
{
    const fs::path a = wav("in/a.wav", 1000);
    // 500 frames against the source's 1000, so the length tells which of the two files a zone
    // plays.
    const fs::path kept = wav("out/custom/a.wav", 500); // an earlier run's copy
    const std::vector<uint8_t> keptBytes = zt::readFile(kept);
    const fs::path picture = dir / "pictures" / "wall.png";
    fs::create_directories(picture.parent_path());
    zt::writeFile(picture, std::string("png"));
    program->editor.wallpaperFile = diskPath(picture);
    BZone* zone = zonePlaying(a);
    BSampleTable table = {entry(a, {zone})};
    table[0].presetTarget = diskPath(kept);
    BImpulseSampleList impulses;

    ASSERT_EQ(write(table, impulses, {program}, false, true), Write::kDone);

    EXPECT_EQ(zt::readFile(kept), keptBytes);
    EXPECT_TRUE(table[0].targetExisted);
    EXPECT_EQ(playedFile(zone), kept.string());
    // The zone was loaded again from the kept file: 500 frames, although its source has 1000. An
    // existing preset target wins over the source.
    EXPECT_EQ(zone->sample->playback.frameCount, 500);
    EXPECT_FALSE(fs::exists(out / Write::kWallpaperFolder / "wall.png"));
    // Since nothing was copied, the instrument must go on pointing at the original picture.
    EXPECT_EQ(nativeText(program->editor.wallpaperFile), picture.string());
}

TEST_F(InstrumentSampleWriterTest, ImpulseResponsesAndWallpapersGoIntoTheirSubFolders)
{
    const fs::path hall = wav("rooms/hall.wav", 300);
    BSampleTable table;
    BImpulseSampleList impulses = {{diskPath(hall), BPath(), false}};
    ASSERT_EQ(write(table, impulses, {}, false, false), Write::kDone);
    // The folder name is spelled out here while SetUp uses the constant, so a change of
    // kImpulseFolder makes this check fail.
    EXPECT_EQ(filesBelow(out), (std::set<std::string>{"IR Samples/hall.wav"}));
    EXPECT_EQ(zt::readFile(out / "IR Samples" / "hall.wav"), zt::readFile(hall));
    EXPECT_EQ(nativeText(impulses[0].storedPath), (out / "IR Samples" / "hall.wav").string());

    // Compressed, the same response is converted; a wallpaper is copied and
    // the instrument points at the copy.
    const fs::path picture = dir / "pictures" / "wall.png";
    fs::create_directories(picture.parent_path());
    zt::writeFile(picture, std::string("png bytes"));
    program->editor.wallpaperFile = diskPath(picture);
    // A fresh list, because the first run filled in storedPath.
    impulses = {{diskPath(hall), BPath(), false}};
    ASSERT_EQ(write(table, impulses, {program}, true, false), Write::kDone);
    EXPECT_EQ(nativeText(impulses[0].storedPath), (out / "IR Samples" / "hall.qcw").string());
    EXPECT_TRUE(fs::exists(out / "IR Samples" / "hall.qcw"));
    EXPECT_EQ(zt::readFile(out / "Wallpaper" / "wall.png"), zt::readFile(picture));
    EXPECT_EQ(nativeText(program->editor.wallpaperFile), (out / "Wallpaper" / "wall.png").string());
}

TEST_F(InstrumentSampleWriterTest, StopAfterTheFirstSampleSwitchesOnlyThatOne)
{
    const fs::path a = wav("in/a.wav", 400);
    const fs::path b = wav("in/b.wav", 500);
    BZone* az = zonePlaying(a);
    BZone* bz = zonePlaying(b);
    BSampleTable table = {entry(a, {az}), entry(b, {bz})};
    // The impulse response uses a source that does exist, so its absence from the folder at the
    // end can only come from the stop.
    BImpulseSampleList impulses = {{diskPath(a), BPath(), false}};
    const BWallpaperList wallpapers;
    RecordingProgress progress;
    progress.stopAfterReports = 1;

    // Through the progress runner's job form.
    BInstrumentSampleWriteJob job;
    // The job holds plain pointers to the locals above, which must outlive the call. Compression
    // is left at the job's default, and the a.wav expected below shows that this is off.
    job.engine = engine.get();
    job.targetFolder = diskPath(out);
    job.sampleTable = &table;
    job.impulseList = &impulses;
    job.wallpaperList = &wallpapers;
    writeInstrumentSamplesJob(progress, &job);

    EXPECT_EQ(job.result, Write::kStopped);
    // The stop takes effect between files: the sample already reported is complete and its zone
    // switched, while the second entry is left with its old file and an empty resultPath.
    EXPECT_EQ(playedFile(az), (out / "a.wav").string());
    EXPECT_EQ(playedFile(bz), b.string());
    EXPECT_TRUE(table[1].resultPath.isEmpty());
    EXPECT_EQ(filesBelow(out), (std::set<std::string>{"a.wav"}));
}

TEST_F(InstrumentSampleWriterTest, MissingSourceAnswersFailureAfterWritingTheRestButNoImpulse)
{
    const fs::path gone = wav("in/gone.wav", 400);
    const fs::path b = wav("in/b.wav", 500);
    const fs::path hall = wav("rooms/hall.wav", 300);
    BZone* goneZone = zonePlaying(gone);
    BZone* bz = zonePlaying(b);
    // Removed only after the zone was loaded, since zonePlaying needs the file. The missing entry
    // also comes first in the table, so b.wav is written only if the writer carries on past it.
    fs::remove(gone);
    BSampleTable table = {entry(gone, {goneZone}), entry(b, {bz})};
    BImpulseSampleList impulses = {{diskPath(hall), BPath(), false}};
    RecordingProgress progress;
    progress.stopAfterReports = 1; // a stop after a missing source still answers failure

    EXPECT_EQ(write(table, impulses, {}, false, false, &progress), Write::kMissingSource);
    EXPECT_EQ(playedFile(bz), (out / "b.wav").string());
    EXPECT_EQ(playedFile(goneZone), gone.string());
    EXPECT_FALSE(fs::exists(out / "IR Samples" / "hall.wav"));

    // The second run has no stop, which shows that the missing source alone holds back the impulse
    // response. The paths recorded earlier do not matter, as 0 switches the stop off whatever
    // their number.
    progress.stopAfterReports = 0;
    // Cleared so that the last check speaks for the second run only.
    impulses[0].storedPath = BPath();
    EXPECT_EQ(write(table, impulses, {}, false, false, &progress), Write::kMissingSource);
    EXPECT_FALSE(fs::exists(out / "IR Samples" / "hall.wav"));
    EXPECT_TRUE(impulses[0].storedPath.isEmpty());
}

TEST_F(InstrumentSampleWriterTest, DistinctSourcesOfOneNameGetDistinctFiles)
{
    const fs::path kick1 = wav("drums1/kick.wav", 1000);
    const fs::path kick2 = wav("drums2/kick.wav", 600);
    // A snare already in the target folder is a source itself: a second
    // snare of that name must not overwrite it before it is reached.
    const fs::path otherSnare = wav("drums2/snare.wav", 300);
    const fs::path ownSnare = wav("out/snare.wav", 700);
    const std::vector<uint8_t> ownSnareBytes = zt::readFile(ownSnare);
    BZone* k1 = zonePlaying(kick1);
    BZone* k2 = zonePlaying(kick2);
    BZone* s1 = zonePlaying(otherSnare);
    BZone* s2 = zonePlaying(ownSnare);
    // The order matters: the foreign snare comes before the one in the target folder. It must find
    // "snare.wav" taken by a later entry and become "snare 1.wav", just as the second kick becomes
    // "kick 1.wav".
    BSampleTable table = {entry(kick1, {k1}), entry(kick2, {k2}), entry(otherSnare, {s1}), entry(ownSnare, {s2})};

    ASSERT_EQ(write(table, false), Write::kDone);

    EXPECT_EQ(filesBelow(out), (std::set<std::string>{"kick.wav", "kick 1.wav", "snare.wav", "snare 1.wav"}));
    EXPECT_EQ(voicestest::soxInfo(out / "kick.wav", "-s"), 1000);
    EXPECT_EQ(voicestest::soxInfo(out / "kick 1.wav", "-s"), 600);
    EXPECT_EQ(voicestest::soxInfo(out / "snare 1.wav", "-s"), 300);
    EXPECT_EQ(zt::readFile(ownSnare), ownSnareBytes);
    EXPECT_EQ(playedFile(k1), (out / "kick.wav").string());
    EXPECT_EQ(playedFile(k2), (out / "kick 1.wav").string());
    // The four sources have different lengths, so 600 frames prove that this zone plays its own
    // copy and not the other kick's 1000.
    EXPECT_EQ(k2->sample->playback.frameCount, 600);
    EXPECT_EQ(playedFile(s1), (out / "snare 1.wav").string());
    EXPECT_EQ(playedFile(s2), ownSnare.string());
}

} // namespace
