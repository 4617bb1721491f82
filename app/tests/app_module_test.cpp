// The program's module: the start and stop steps in their order with the
// values each hands over (a recording set of layers), what a failed start
// leaves to stop, and the real layers' denormal mode.
#include "app/app_module.h"
#include "app/control_parameter_table.h"
#include "app/module.h"
#include "app/picture_cache.h"
#include "app/program_layers.h"

#include "engine/memory/scratch_buffer.h"
#include "engine/model/process_state.h"
#include "services/engine/communicator.h"
#include "testsupport/test_support.h"

#include "engine/settings/preferences.h"
#include "engine/paths/program_folders.h"
#include "ui/window/application.h"
#include "varave/gp/file_system.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// Writes capital digits without padding, as the expected lists spell them: 0x2030000, not
// 0x02030000. The longest result, 0xFFFFFFFF with its end mark, takes 11 of the 16 bytes.
std::string hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

// Takes the place of the real layers: a call leaves one line with its name and arguments in calls
// and, apart from createApplication, does nothing more. A whole run can so be compared with a list
// of strings. The two flags at the end choose where a start fails.
class RecordingLayers final : public ProgramLayers {
public:
    void openRegistry(const std::string& name) override { add("openRegistry " + name); }
    void prepareProcess() override { add("prepareProcess"); }
    void initPlatform(uint32_t code, const std::string& name, uint32_t version, uint32_t build) override
    {
        add("initPlatform " + hex(code) + " " + name + " " + hex(version) + " " + hex(build));
    }
    void initWindowLayer(uint32_t v, uint32_t b) override { add("initWindowLayer " + hex(v) + " " + hex(b)); }
    void initToolkit(uint32_t v, uint32_t b) override { add("initToolkit " + hex(v) + " " + hex(b)); }
    void initAudioBridge(uint32_t v, uint32_t b) override { add("initAudioBridge " + hex(v) + " " + hex(b)); }
    void convertEffectTables() override { add("convertEffectTables"); }
    void initXml(uint32_t v, uint32_t b) override { add("initXml " + hex(v) + " " + hex(b)); }
    void registerEngineFileTypes() override { add("registerEngineFileTypes"); }
    void initSoundContainer(int32_t kind, const ProgramVersion& p, const LayerVersion& l) override
    {
        // The five program numbers go in braces and the layer's three follow with dots, which
        // gives "{5, 6, 6, 16, 1} 1.7.14" in the start list.
        add("initSoundContainer " + std::to_string(kind) + " {" + std::to_string(p.major) + ", " +
            std::to_string(p.minor) + ", " + std::to_string(p.micro) + ", " + std::to_string(p.build) + ", " +
            std::to_string(p.kind) + "} " + std::to_string(l.major) + "." + std::to_string(l.minor) + "." +
            std::to_string(l.micro));
    }
    void startProductService(int32_t waitMs) override { add("startProductService " + std::to_string(waitMs)); }
    void initSoundInfo(uint32_t v, uint32_t b) override { add("initSoundInfo " + hex(v) + " " + hex(b)); }
    // The comma records the call before the answer is given, so a refused creation still leaves
    // its line and a test can see where start ended.
    bool createPools() override { return add("createPools"), poolsSucceed; }
    void allocateScratchBuffer() override { add("allocateScratchBuffer"); }
    void loadPreferences() override { add("loadPreferences"); }
    void installCrashHandler(const std::string& caption) override { add("installCrashHandler " + caption); }
    void installDefaultFiles() override { add("installDefaultFiles"); }
    void setDefaultVolume(float gain) override { add("setDefaultVolume " + std::to_string(gain)); }
    void buildControlIndex() override { add("buildControlIndex"); }
    void buildInterpolationTables(const std::vector<InterpolationTableSpec>& specs) override
    {
        std::string text = "buildInterpolationTables";
        for (const InterpolationTableSpec& s : specs) {
            char spec[64];
            // %g drops trailing zeros, so a window of 9.0 reads "9" and the first spec becomes "
            // 25/128/0.9/5.6". The specs share one line because the layer gets them in a single
            // call.
            std::snprintf(spec, sizeof spec, " %d/%d/%g/%g", s.taps, s.phases, s.cutoff, s.window);
            text += spec;
        }
        add(text);
    }
    void buildEngineTables() override { add("buildEngineTables"); }
    void prepareUndoFolder() override { add("prepareUndoFolder"); }
    void registerUiClasses() override { add("registerUiClasses"); }
    void startGuiQueue() override { add("startGuiQueue"); }
    void registerSoundFileType() override { add("registerSoundFileType"); }
    void setGuiFloatingPointMode() override { add("setGuiFloatingPointMode"); }
    void createCursors() override { add("createCursors"); }
    void startMessageRelay(const std::string& caption) override { add("startMessageRelay " + caption); }
    void createPictureCache() override { add("createPictureCache"); }
    void openDatabase() override { add("openDatabase"); }
    void buildFileKindTable() override { add("buildFileKindTable"); }
    QV::UIA::Application* createApplication() override
    {
        add("createApplication");
        // The module takes the new object over and deletes it when it stops, so no pointer is kept
        // here. Null plays a failed creation.
        return makeApplication ? new QV::UIA::Application : nullptr;
    }
    void postCommand(int32_t command) override { add("postCommand " + std::to_string(command)); }
    void runDeferredDeletions(bool forget) override { add(std::string("runDeferredDeletions ") + (forget ? "1" : "0")); }
    void lockProgramPages() override { add("lockProgramPages"); }
    void queueDatabaseStartupJob() override { add("queueDatabaseStartupJob"); }
    void setStatisticsProperties(const std::string& kind) override { add("setStatisticsProperties " + kind); }
    void startStatistics(const std::string& product, const std::string& version) override
    {
        add("startStatistics " + product + " " + version);
    }
    void flushStatistics(int32_t waitMs) override { add("flushStatistics " + std::to_string(waitMs)); }
    void releaseDatabaseJobs() override { add("releaseDatabaseJobs"); }
    void removeSoundFileType() override { add("removeSoundFileType"); }
    void deletePictureCache() override { add("deletePictureCache"); }
    void stopGuiQueue() override { add("stopGuiQueue"); }
    void releaseUndoBuffers() override { add("releaseUndoBuffers"); }
    void freeNameMaps() override { add("freeNameMaps"); }
    void releaseMonolithLists() override { add("releaseMonolithLists"); }
    void freeInterpolationTables() override { add("freeInterpolationTables"); }
    void emptyPresetFolders() override { add("emptyPresetFolders"); }
    void releaseDiskStreamCache() override { add("releaseDiskStreamCache"); }
    void releaseCursors() override { add("releaseCursors"); }
    void stopMessageRelay() override { add("stopMessageRelay"); }
    void savePreferences() override { add("savePreferences"); }
    void releaseSearchFolders() override { add("releaseSearchFolders"); }
    void closeRegistry() override { add("closeRegistry"); }
    void freeScratchBuffer() override { add("freeScratchBuffer"); }
    void exitSoundLayers() override { add("exitSoundLayers"); }
    void exitLibraries() override { add("exitLibraries"); }
    void disarmCrashHandler() override { add("disarmCrashHandler"); }
    void releasePools() override { add("releasePools"); }
    void exitPlatform() override { add("exitPlatform"); }

    void add(const std::string& line) { calls.push_back(line); }
    std::vector<std::string> calls;
    bool poolsSucceed = true;
    bool makeApplication = true;
};

// Keeps the global default volume across a test, because gPreferences outlives the fixture and one
// test changes it. TearDown also runs after a fatal assertion, so the value comes back then too.
// The start list expects a gain of 0.500000 and so relies on the preference being 600 when its
// test begins.
class BAppModuleTest : public ::testing::Test {
protected:
    void SetUp() override { savedVolume = gPreferences.defaultVolume; }
    void TearDown() override { gPreferences.defaultVolume = savedVolume; }
    int32_t savedVolume = 600;
    RecordingLayers layers;
};

// The 31 start steps leave 36 lines, so a step can make several layer calls and a line's place
// here is not its step number. openRegistry is absent because init makes that call. The order
// matters: createPools has to come before buildEngineTables, which takes its disk stream blocks
// from the pools.
const std::vector<std::string> kStartCalls{
    "prepareProcess",
    "initPlatform 0x51764F35 Zantrel 5 0x2030000 0xF0002",
    "initWindowLayer 0x4010000 0xF0002",
    "initToolkit 0x4010000 0xF0002",
    "initAudioBridge 0x3020000 0xF0002",
    "convertEffectTables",
    "initXml 0x2000000 0xF0002",
    "registerEngineFileTypes",
    "initSoundContainer 2 {5, 6, 6, 16, 1} 1.7.14",
    "startProductService 30000",
    "initSoundInfo 0x1000000 0xF0002",
    "createPools",
    "allocateScratchBuffer",
    "loadPreferences",
    "installCrashHandler Zantrel 5",
    "installDefaultFiles",
    "setDefaultVolume 0.500000",
    "buildControlIndex",
    "buildInterpolationTables 25/128/0.9/5.6 25/128/1.03/9 9/128/0.82/6.6 9/128/1.03/9",
    "buildEngineTables",
    "prepareUndoFolder",
    "registerUiClasses",
    "startGuiQueue",
    "registerSoundFileType",
    "setGuiFloatingPointMode",
    "createCursors",
    "startMessageRelay Zantrel 5",
    "createPictureCache",
    "openDatabase",
    "buildFileKindTable",
    "createApplication",
    "runDeferredDeletions 1",
    "lockProgramPages",
    "queueDatabaseStartupJob",
    "setStatisticsProperties Standalone",
    "startStatistics Zantrel 5 5.6.6",
};

// The 25 stop steps leave 23 lines; deleting the application, for one, goes through no layer
// function. This is not the start list reversed, so a new step needs its place chosen.
// releaseDiskStreamCache has to stay ahead of releasePools, because its blocks come from the
// pools.
const std::vector<std::string> kStopCalls{
    "flushStatistics 10000", "releaseDatabaseJobs",     "removeSoundFileType", "deletePictureCache",
    "stopGuiQueue",          "releaseUndoBuffers",      "freeNameMaps",        "releaseMonolithLists",
    "freeInterpolationTables", "emptyPresetFolders",    "releaseDiskStreamCache", "runDeferredDeletions 0",
    "releaseCursors",        "stopMessageRelay",        "savePreferences",     "releaseSearchFolders",
    "closeRegistry",         "freeScratchBuffer",       "exitSoundLayers",     "exitLibraries",
    "disarmCrashHandler",    "releasePools",            "exitPlatform",
};

TEST_F(BAppModuleTest, StartAndStopRunEveryStepInOrder)
{
    // The counts notice a step added or dropped that makes no layer call, which the recorded lines
    // alone would not show.
    EXPECT_EQ(BAppModule::startSteps().size(), 31u);
    EXPECT_EQ(BAppModule::stopSteps().size(), 25u);
    BAppModule module(layers);
    EXPECT_TRUE(module.init(nullptr, {"zantrel"}));
    EXPECT_EQ(applicationNameBuffer(), "Zantrel 5");
    EXPECT_EQ(layers.calls, std::vector<std::string>{"openRegistry Zantrel 5"});
    // The registry is opened by init, not by start; clearing the list keeps that line out of the
    // comparison with kStartCalls.
    layers.calls.clear();

    EXPECT_TRUE(module.start());
    EXPECT_TRUE(module.isStarted());
    EXPECT_EQ(layers.calls, kStartCalls);
    ASSERT_TRUE(module.hasApplication());

    layers.calls.clear();
    module.exit(true);
    EXPECT_EQ(layers.calls, kStopCalls);
    EXPECT_FALSE(module.hasApplication()) << "stop deletes the application";
    EXPECT_FALSE(module.isStarted());
}

TEST_F(BAppModuleTest, FailingPoolsEndStartAndStopUndoesOnlyWhatExists)
{
    layers.poolsSucceed = false;
    BAppModule module(layers);
    EXPECT_FALSE(module.start());
    // The refusal ends start at once: allocateScratchBuffer, the next call of a full run, is not
    // reached.
    EXPECT_EQ(layers.calls.back(), "createPools");
    EXPECT_FALSE(module.hasApplication());
    layers.calls.clear();
    module.exit(false);
    // Four of the 23 lines of a full stop remain. The scratch buffer, the preferences and the
    // crash handler were not reached and the pools were not made, so their stop calls are left
    // out. closeRegistry is called even though this test never ran init.
    EXPECT_EQ(layers.calls, (std::vector<std::string>{"closeRegistry", "exitSoundLayers", "exitLibraries",
                                                      "exitPlatform"}));
}

TEST_F(BAppModuleTest, ASecondApplicationIsRefusedAndTheQuitPosted)
{
    BAppModule module(layers);
    auto* first = new QV::UIA::Application;
    // With an application already registered, start has to fail when it comes to register its own.
    // The module owns this object from here on and its stop deletes it, so the test does not.
    ASSERT_TRUE(module.setApplication(first));
    EXPECT_FALSE(module.start());
    EXPECT_EQ(layers.calls.back(), "postCommand 30002");
    EXPECT_EQ(module.getApplication(), first) << "the registered application stays";
    layers.calls.clear();
    module.exit(false);
    // Everything up to the file-kind table is undone; the statistics never
    // started.
    EXPECT_EQ(layers.calls.front(), "releaseDatabaseJobs");
    EXPECT_FALSE(module.hasApplication());

    RecordingLayers none;
    // The other way to the same end: the layers give no application, so there is none to register,
    // and start posts the same command and answers false.
    none.makeApplication = false;
    BAppModule second(none);
    EXPECT_FALSE(second.start());
    EXPECT_EQ(none.calls.back(), "postCommand 30002");
    second.exit(false);
}

TEST_F(BAppModuleTest, DefaultVolumeFromItsPreference)
{
    // The volume is an attenuation, and the three pairs fit a gain of 2^(-volume / 600): 0 gives
    // 1, 600 gives 0.5 and 1200 gives 0.25. The gains are text because std::to_string puts six
    // decimals into the recorded line.
    for (auto [volume, gain] : {std::pair{600, "0.500000"}, {1200, "0.250000"}, {0, "1.000000"}}) {
        // This must be set before start, which turns it into the gain. The recording
        // loadPreferences loads nothing and so cannot overwrite it.
        gPreferences.defaultVolume = volume;
        RecordingLayers recorded;
        BAppModule module(recorded);
        module.start();
        EXPECT_NE(std::find(recorded.calls.begin(), recorded.calls.end(), std::string("setDefaultVolume ") + gain),
                  recorded.calls.end())
            << volume;
        module.exit(true);
    }
}

TEST_F(BAppModuleTest, TheProgramsLayersBuildAndFreeTheFourKernels)
{
    // Start step 13 and stop step 10 as the program runs them.
    ProgramLayers& real = programLayers();
    real.buildInterpolationTables(interpolationTableSpecs());
    // Half the taps beside the middle one, times the phases: 25 taps and 128 phases give 12 * 128
    // = 1536, 9 taps give 4 * 128 = 512.
    const int32_t halfLengths[4] = {1536, 1536, 512, 512};
    for (int32_t k = 0; k < 4; ++k) {
        ASSERT_TRUE(interpolationKernel(k)->isBuilt()) << k;
        EXPECT_EQ(interpolationKernel(k)->halfLength(), halfLengths[k]) << k;
    }
    // The first impulse value is the cutoff of the kernel's spec, 0.9 for the first and 0.82 for
    // the third. The comparison is exact, so a change that scales the impulse shows here.
    EXPECT_EQ(gInterpolationKernelA.impulse()[0], 0.9f);
    EXPECT_EQ(gInterpolationKernelC.impulse()[0], 0.82f);
    // The kernels are global, so without this they would stay built for the tests that run later
    // in the process.
    real.freeInterpolationTables();
    for (int32_t k = 0; k < 4; ++k)
        EXPECT_FALSE(interpolationKernel(k)->isBuilt()) << k;
}

TEST_F(BAppModuleTest, TheProgramsLayersBuildTheControlIndexWithThePresetFoldersAndEmptyThemAtStop)
{
    // Start step 12 and the stop's "preset folders" step as the program
    // runs them.
    clearPresetFolderTable();
    // Building the control index also fills the preset folder table; as the table was cleared just
    // before, a size above 0 can only come from this call.
    programLayers().buildControlIndex();
    EXPECT_GT(presetFolderTableSize(), 0u);
    int32_t tag = 0;
    int32_t secondary = 0;
    // The results come back through the last two arguments. Both start at 0, so the values
    // expected below prove that the lookup found an entry and wrote them.
    lookupControlParameter(105, 14, tag, secondary);
    EXPECT_EQ(tag, 251);
    EXPECT_EQ(secondary, 489);
    programLayers().emptyPresetFolders();
    EXPECT_EQ(presetFolderTableSize(), 0u) << "a stopped program keeps no preset folders";
    clearPresetFolderTable();
}

TEST_F(BAppModuleTest, TheProgramsLayersHoldThePictureCacheBetweenStartAndStop)
{
    // Start step 22 and stop step 5 as the program runs them.
    ProgramLayers& real = programLayers();
    // The cache is one for the process, so this also requires that an earlier test left none
    // behind.
    EXPECT_EQ(pictureCache(), nullptr);
    real.createPictureCache();
    // A fatal check, because the lines below go through the pointer.
    ASSERT_NE(pictureCache(), nullptr);
    BPath user = documentsFolder();
    ASSERT_TRUE(user.append(BPath("pictures", true)));
    EXPECT_TRUE(pictureCache()->userFolder().equals(user, false));
    BPath common = commonProgramFilesFolder();
    ASSERT_TRUE(common.append(BPath("pictures", true)));
    EXPECT_TRUE(pictureCache()->commonFolder().equals(common, false));
    real.deletePictureCache();
    EXPECT_EQ(pictureCache(), nullptr);
}

TEST_F(BAppModuleTest, TheProgramsFirstStepLetsAWritePastTheFileSizeLimitFailWithoutEndingTheProgram)
{
    // A child process with a 4 KiB file size limit runs start step 1, then
    // writes a file twice that size.
    zt::TempDir dir;
    const std::string target = (dir.path() / "big.zqi").string();
    // The limit is set in a child because it holds for the whole process, and a lowered hard limit
    // cannot be raised again without privilege. The test process keeps its own limits.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // By default the system ends a process that writes past its file size limit, with the
        // signal SIGXFSZ. This step has to change that, so that the write returns an error
        // instead.
        programLayers().prepareProcess();
        // The savers' own loop, which goes on after a short write: the write
        // that starts at the limit is the one the system stops.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            ::_exit(3);
        const std::vector<uint8_t> bytes(8192, 7);
        // 8192 bytes against a limit of 4096: the first write stores half, the next one starts at
        // the limit and must fail. A true result would mean that the limit did not hold, hence
        // exit code 2. The child leaves with _exit so that it does not run the test program's exit
        // handlers or flush its copied output.
        const bool written = QV::GP::writeFully(fd, bytes.data(), bytes.size());
        ::close(fd);
        ::_exit(written ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // This comes before the exit code is read, because WEXITSTATUS has a meaning only for a child
    // that ended by itself.
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the write past the limit was not refused; 3: no file";
    EXPECT_EQ(std::filesystem::file_size(target), 4096u) << "the bytes up to the limit are written";
}

TEST_F(BAppModuleTest, TheProgramsLayersLendTheScratchBufferBetweenStartAndStop)
{
    // Start step 9 and stop step 19 as the program runs them.
    ProgramLayers& real = programLayers();
    // The borrow is a temporary and ends with the statement, so it is over before the buffer is
    // allocated.
    EXPECT_EQ(ScratchBufferBorrow().data(), nullptr) << "none before start";
    real.allocateScratchBuffer();
    {
        ScratchBufferBorrow borrow;
        ASSERT_NE(borrow.data(), nullptr);
        EXPECT_EQ(borrow.size(), 128u * 1024u);
        // Reading the last byte, at index 131071, shows that the buffer is cleared up to its full
        // size.
        EXPECT_EQ(borrow.data()[borrow.size() - 1], 0);
        // A mark for the check after the second allocation: a new, cleared buffer would read 0
        // there, the kept one still reads 0x5A.
        borrow.data()[0] = 0x5A;
    }
    real.allocateScratchBuffer();
    EXPECT_EQ(ScratchBufferBorrow().data()[0], 0x5A) << "a second start keeps the one buffer";
    real.freeScratchBuffer();
    EXPECT_EQ(ScratchBufferBorrow().size(), 0u);
    // Freeing again with no buffer left must do nothing; the test passes by getting past this
    // line.
    real.freeScratchBuffer();
}

TEST_F(BAppModuleTest, TheProgramsEngineTablesTakeTheDiskStreamBlocksFromThePools)
{
    // Start step 14 after the pools, stop steps 8 and 12 before they go.
    ProgramLayers& real = programLayers();
    // The pools come first because buildEngineTables takes the blocks from them; without them the
    // checks below would have nothing to look at.
    ASSERT_TRUE(real.createPools());
    real.buildEngineTables();
    const BProcessState& state = processState();
    for (const unsigned char* block : state.workBlocks) {
        // The null check is fatal because the next line reads a byte inside the block.
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block[BProcessState::kInUseOffset], 0) << "free for the first request";
    }
    // No REX library exists on this platform, so building the tables must leave REX marked as
    // unavailable.
    EXPECT_FALSE(state.rexAvailable);
    real.freeNameMaps();
    // This gives up the blocks and sets their pointers to null. It has to come before
    // releasePools, or the process state would keep pointers into pools that are gone.
    real.releaseDiskStreamCache();
    for (const unsigned char* block : state.workBlocks)
        EXPECT_EQ(block, nullptr);
    real.releasePools();
}

// The program sets the service facade as its product service: the layers'
// start step brings the process-wide facade up and waits for its start-up
// scan, the stop step closes it.
TEST_F(BAppModuleTest, TheProgramsProductServiceRunsTheServiceFacade)
{
    // Declared first and so destroyed last, after the four environment guards that point into it.
    zt::TempDir sandbox;
    zt::ScopedEnv user("XDG_CONFIG_HOME", (sandbox / "user").c_str());
    zt::ScopedEnv machine("QV_MACHINE_DIR", (sandbox / "machine").c_str());
    zt::ScopedEnv documents("XDG_DOCUMENTS_DIR", (sandbox / "documents").c_str());
    zt::ScopedEnv desktop("XDG_DESKTOP_DIR", (sandbox / "desktop").c_str());
    // The facade is one for the process; were it already up, the check after the start would prove
    // nothing.
    ASSERT_FALSE(QV::PA::communicatorReady());
    // This has to come before the start step, which works on whichever product service is set at
    // that moment.
    setProductServices(&facadeProductServices());
    programLayers().startProductService(30000);
    EXPECT_TRUE(QV::PA::communicatorReady());
    // The scan has ended: the queries answer at once, and the sandbox holds
    // no installed product.
    std::vector<QV::PA::ProductHandle> products;
    EXPECT_EQ(QV::PA::communicatorGetInstalledProducts(11, qv::commons::VersionNumber(5, 6, 6), products), 0u);
    EXPECT_TRUE(products.empty());
    productServices().stopProductService();
    EXPECT_FALSE(QV::PA::communicatorReady());
    // Taken back only after the stop, because the stop itself goes through productServices().
    setProductServices(nullptr);
}

TEST_F(BAppModuleTest, TheGuiThreadFlushesDenormals)
{
    // The control register belongs to the thread, and later tests run on this same one, so its
    // value is kept here and loaded back at the end.
    const uint32_t before = readSseControl();
    setDenormalsToZero();
    // 0x8840 is three bits of the register: 0x8000 flushes tiny results to zero, 0x0800 masks the
    // underflow exception and 0x0040 reads denormal inputs as zero. The mask lets the other bits,
    // such as the rounding mode, have any value.
    EXPECT_EQ(readSseControl() & 0x8840u, 0x8840u);
    __asm__ volatile("ldmxcsr %0" : : "m"(before));
}

} // namespace
