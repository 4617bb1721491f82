/*
 * Checks what a save object holds after construction and setup, and above all what its destructor
 * does to a save that was broken off. The fixture builds one instrument with five zones, each on
 * its own source file, and a sample service that logs what the undo asks for. abortedSave then
 * fills the saver's records by hand, as a half-finished save would leave them, so save itself is
 * not run here. A test adjusts those records and resets the saver, and that reset is the step
 * under test. The service and the fixture share one engine pointer, which is how the lock count at
 * the moment of an undo gets recorded.
 */
#include "engine/patchio/patch_saver.h"

#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/samples/sample_pool.h"
#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include "engine/model/tests/engine_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace {

namespace fs = std::filesystem;
using namespace enginetest;

// The loader's pool as the saver's undo sees it.
class PoolServices final : public BSampleServices {
public:
    // Keeps a reference to the fixture's pointer, not its value: the service is built before the
    // engine, and the pointer is filled in later.
    explicit PoolServices(BEngine*& engine) : engine_(engine) { samplePool().setServices(this); }
    ~PoolServices() override
    {
        // The items are owned here. No zone may still point at them by now, so the fixture
        // destroys the engine first.
        for (BSamplePoolItem* item : items)
            BSamplePoolItem::destroy(item);
        samplePool().setServices(nullptr);
    }
    int32_t loadAudioData(BSample& sample) override
    {
        sample.flags |= BSampleEnums::kAudioInMemory;
        return 0;
    }
    // Logs the flags as they are at the time of the call, so the undo must have put the wanted
    // part bits on the sample before it asks for the load.
    void loadMissingParts(BSample& sample) override { partLoads.push_back(sample.flags & BSampleEnums::kDerivedPartsMask); }
    int32_t acquireSample(BZone& zone, const BPath& path, const BSampleLoadOptions& options) override
    {
        acquired.push_back(nativeText(path));
        // A value of -1 means the call came while there was no engine to ask.
        locksSeen.push_back(engine_ ? engine_->lockCount() : -1);
        lastOptions = options;
        // A refusal comes before the zone is touched, so the zone keeps the sample it had. The
        // attempt is still in the log.
        if (refused.count(nativeText(path)))
            return 2;
        BSamplePoolItem* item = BSamplePoolItem::create(path);
        items.push_back(item);
        // As the pool does, the sample the zone played goes once the new
        // one is the zone's.
        BSamplePoolItem* previous = zone.sample;
        zone.attachSample(item);
        // Another zone may still play the old sample, so it is reported as dropped only at a zone
        // count of zero.
        if (previous && previous->zoneCount() == 0)
            dropUnusedSample(*previous);
        return 0;
    }
    // Writes down the path and leaves the item alive, since items still holds it for the
    // destructor.
    void dropUnusedSample(BSamplePoolItem& sample) override { dropped.push_back(nativeText(sample.path)); }

    std::vector<BSamplePoolItem*> items;
    std::vector<std::string> acquired, dropped;
    // Lock count at each acquire, in step with acquired; the two lists are cleared together.
    std::vector<int32_t> locksSeen;
    std::vector<uint32_t> partLoads;
    std::set<std::string> refused;
    BSampleLoadOptions lastOptions;

private:
    BEngine*& engine_;
};

class PatchSaverTest : public PoolsTest {
protected:
    static constexpr int kZones = 5;

    void SetUp() override
    {
        PoolsTest::SetUp();
        gPreferences.numCPUsInUse = 1;
        // The service has to exist before the zones below acquire their samples through it.
        services = std::make_unique<PoolServices>(enginePointer);
        engine = std::make_unique<BEngine>();
        enginePointer = engine.get();
        engine->setFormManager(&forms);
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(program->addGroup(-1, nullptr, true), 0);
        fs::create_directories(dir / "source");
        for (int i = 0; i < kZones; ++i) {
            // The index check ties zone i to source file s<i>.wav, which the tests rely on when
            // they compare paths.
            ASSERT_EQ(program->addZone(0, nullptr), i);
            const fs::path source = dir / "source" / ("s" + std::to_string(i) + ".wav");
            zt::writeFile(source, std::string("source"));
            services->acquireSample(*program->zone(i), posixPath(source.string()), {});
        }
        // Forget the acquires made while building, so that a test counts those of the undo alone.
        services->acquired.clear();
        services->locksSeen.clear();
    }
    void TearDown() override
    {
        engine->setFormManager(nullptr);
        // The engine goes before the service because its zones point at items the service
        // destroys.
        engine.reset();
        enginePointer = nullptr;
        services.reset();
        PoolsTest::TearDown();
    }

    // A save with samples into `samples` that wrote the first `written` of
    // the five files (the zones then play them) before it was aborted.
    std::unique_ptr<BEngine::PatchSaverWithSamples> abortedSave(const fs::path& samples, int written)
    {
        auto saver = std::make_unique<BEngine::PatchSaverWithSamples>(engine.get());
        saver->setup(0, -1, posixPath((dir / "Inst.zqi").string()), BPath(), 1, false, true, -1, false, false,
                     nullptr);
        saver->samplesDir = posixPath(samples.string());
        saver->samplesDir.markAsFolder();
        // create_directories returns true only when it made something. A folder that was there
        // already is therefore not listed in foldersMade, and the undo must leave it alone.
        if (fs::create_directories(samples))
            saver->foldersMade.push_back(saver->samplesDir);
        // Nothing here unlocks again: the release is left to the saver's destructor.
        saver->lockEngineForSampleWriting();
        for (int i = 0; i < kZones; ++i) {
            BEngine::PatchSaverWithSamples::SampleRecord record;
            record.users.push_back(program->zone(i));
            // Has to be read before the acquire below moves the zone to the written file, or the
            // way back to the source would be lost.
            record.previousPath = program->zone(i)->sample->path;
            if (i < written) {
                const fs::path target = samples / ("s" + std::to_string(i) + ".wav");
                zt::writeFile(target, std::string("written"));
                record.writtenPath = posixPath(target.string());
                services->acquireSample(*program->zone(i), record.writtenPath, {});
                // A derived part bit put on the written sample, so a test can see whether the undo
                // carries it over to the source sample.
                program->zone(i)->sample->flags |= 0x4000;
            }
            // Zones past `written` get a record too, but with an empty writtenPath, which leaves
            // the undo nothing to take back for them.
            saver->sampleRecords.push_back(record);
        }
        saver->aborted = true;
        services->acquired.clear();
        services->dropped.clear();
        services->locksSeen.clear();
        return saver;
    }

    zt::TempDir dir;
    CountingFormManager forms;
    BEngine* enginePointer = nullptr;
    std::unique_ptr<PoolServices> services;
    std::unique_ptr<BEngine> engine;
    BProgram* program = nullptr;
};

TEST_F(PatchSaverTest, ConstructionSetupAndDerivedSampleFolder)
{
    BEngine::PatchSaver plain(engine.get());
    EXPECT_EQ(plain.fileKindCode, 0x7FFFu);
    EXPECT_EQ(plain.engine, engine.get());
    EXPECT_FALSE(plain.aborted);
    EXPECT_TRUE(plain.folderPrefix.isNull() || *plain.folderPrefix.text() == '\0');
    const BSamplePathMap map;
    const BPath target = posixPath((dir / "Lib" / "Inst.zqi").string());
    plain.setup(3, 2, target, BPath(), 0, true, true, 5, true, false, &map);
    EXPECT_EQ(plain.slot, 3);
    EXPECT_EQ(plain.group, 2);
    EXPECT_EQ(plain.targetPath, target);
    EXPECT_EQ(plain.kind, 0);
    EXPECT_TRUE(plain.absolutePaths);
    EXPECT_EQ(plain.program, 5);
    EXPECT_TRUE(plain.compressSamples);
    EXPECT_EQ(plain.samplePathMap, &map);
    // The slots form a half-open range: slot 3 alone gives 3 up to, not including, 4.
    EXPECT_EQ(plain.firstSlot, 3);
    EXPECT_EQ(plain.endSlot, 4);
    // The folder lies beside the target and takes its name without the extension, plus " Samples".
    // With mapped sample paths the suffix falls away, and a monolith puts its prefix in front.
    EXPECT_EQ(nativeText(plain.derivedSampleFolder()), (dir / "Lib" / "Inst Samples").string() + "/");
    plain.mappedSamplePaths = true;
    EXPECT_EQ(nativeText(plain.derivedSampleFolder()), (dir / "Lib" / "Inst").string() + "/");

    BEngine::PatchSaverMonolith monolith(engine.get());
    EXPECT_STREQ(monolith.folderPrefix.text(), "~tmp__");
    EXPECT_EQ(monolith.fileKindCode, 0x7FFFu);
    EXPECT_FALSE(monolith.samplesInside);
    monolith.setup(0, -1, target, BPath(), 2, false, false, -1, false, false, nullptr);
    EXPECT_EQ(nativeText(monolith.derivedSampleFolder()), (dir / "Lib" / "~tmp__Inst Samples").string() + "/");

    BatchCollect::BatchCollectorKeepStructure collector(engine.get(), posixPath("/src/"), posixPath("/dst/"), 2,
                                                        stdout);
    EXPECT_EQ(collector.pass, 2);
    EXPECT_EQ(collector.sourceFolder, posixPath("/src/"));
    EXPECT_EQ(collector.destinationFolder, posixPath("/dst/"));
    EXPECT_EQ(collector.log, stdout);
    EXPECT_GE(collector.handledSources.capacity(), 100u);
    EXPECT_GE(collector.handledDestinations.capacity(), 100u);
}

TEST_F(PatchSaverTest, AbortedSaveIsUndoneBeforeTheEngineIsUnlocked)
{
    const fs::path samples = dir / "Inst Samples";
    auto saver = abortedSave(samples, 2);
    EXPECT_EQ(engine->lockCount(), 1);
    EXPECT_EQ(forms.busyOn.load(), 1);
    // Destroying the saver runs the undo, then gives up the lock.
    saver.reset();

    // The two written files are gone, their zones play their sources again
    // with the parts the written samples carried, and the empty folder went.
    EXPECT_FALSE(fs::exists(samples));
    // Two acquires for five records: zones without a written file are not loaded again.
    ASSERT_EQ(services->acquired.size(), 2u);
    for (int i = 0; i < kZones; ++i)
        EXPECT_EQ(nativeText(program->zone(i)->sample->path),
                  (dir / "source" / ("s" + std::to_string(i) + ".wav")).string());
    EXPECT_EQ(services->partLoads, (std::vector<uint32_t>{0x4000, 0x4000}));
    // Once a zone is back on its source, the written sample has no zone left and is dropped.
    EXPECT_EQ(services->dropped.size(), 2u);
    // The set-up acquires passed default options, so these values come from the undo itself.
    EXPECT_TRUE(services->lastOptions.formatSet);
    EXPECT_EQ(services->lastOptions.note, 60);
    // The lock was still held during the undo and released afterwards.
    EXPECT_EQ(services->locksSeen, (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(engine->lockCount(), 0);
    EXPECT_EQ(forms.busyOff.load(), 1);
}

TEST_F(PatchSaverTest, AbortedSaveKeepsWhatWasThereBefore)
{
    const fs::path samples = dir / "Shared Samples";
    fs::create_directories(samples);
    zt::writeFile(samples / "other.wav", std::string("someone else's"));
    // Three written files, three outcomes: s0 is undone fully, s1 cannot return to its source, and
    // s2 returns but its file must stay.
    auto saver = abortedSave(samples, 3);
    // The third file was written over a file that was there before.
    saver->sampleRecords[2].writtenOverExisting = true;
    // The second zone cannot go back: it stays on the written file.
    services->refused.insert((dir / "source" / "s1.wav").string());
    saver.reset();

    // The folder was made by the test, not by the save, so it stays along with the unrelated file
    // in it.
    EXPECT_TRUE(fs::exists(samples / "other.wav"));
    EXPECT_FALSE(fs::exists(samples / "s0.wav"));
    EXPECT_TRUE(fs::exists(samples / "s1.wav"));
    EXPECT_EQ(nativeText(program->zone(1)->sample->path), (samples / "s1.wav").string());
    EXPECT_TRUE(fs::exists(samples / "s2.wav"));
    EXPECT_EQ(nativeText(program->zone(2)->sample->path), (dir / "source" / "s2.wav").string());
    EXPECT_EQ(engine->lockCount(), 0);
}

TEST_F(PatchSaverTest, SaversThatChangedNothingUndoNothing)
{
    // A plain saver whose overwrite question was declined.
    {
        auto saver = std::make_unique<BEngine::PatchSaver>(engine.get());
        // The target is a real source file, so an undo that deleted its target would show up in
        // the check for s0.wav below.
        saver->setup(0, -1, posixPath((dir / "source" / "s0.wav").string()), BPath(), 0, false, true, -1, false,
                     false, nullptr);
        saver->aborted = true;
    }
    // A successful save with samples keeps the zones on the written files
    // and still releases the lock.
    const fs::path samples = dir / "Done Samples";
    auto saver = abortedSave(samples, 5);
    // The records are complete and look just like those of an aborted save; this flag alone
    // decides that nothing is undone.
    saver->aborted = false;
    saver.reset();
    EXPECT_TRUE(services->acquired.empty());
    EXPECT_EQ(nativeText(program->zone(4)->sample->path), (samples / "s4.wav").string());
    EXPECT_TRUE(fs::exists(samples / "s4.wav"));
    EXPECT_TRUE(fs::exists(dir / "source" / "s0.wav"));
    EXPECT_EQ(engine->lockCount(), 0);
    // The count covers both savers: the plain one never locked the engine for sample writing.
    EXPECT_EQ(forms.busyOn.load(), 1);
    EXPECT_EQ(forms.busyOff.load(), 1);
}

} // namespace
