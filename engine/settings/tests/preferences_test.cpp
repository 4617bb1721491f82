/*
 * Runs the loading, saving and list handling of the preferences against a registry store kept in a
 * temporary folder. A test typically plants raw values with putInt() or putText(), calls open()
 * and LoadPreferences(), checks gPreferences, then calls SavePreferences() and reads the store
 * back with storedInt() or storedText(). The planting and reading helpers go straight to the
 * store, so a check sees what is really held there and not what the preferences code reports.
 * gPreferences, the name prefix, the wave editor path and the hooks are process-wide, which is why
 * the fixture resets them around each test.
 */
#include "engine/settings/preferences.h"

#include "engine/settings/content_libraries.h"

#include "testsupport/path_test_support.h"
#include "varave/gp/registry.h"

#include "platform/registry/registry_store.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace reg = platform::registry;

namespace {

// The two spellings differ only in the letter case of the first element. The install folder test
// creates the user spelling in the machine hive and expects its value to be found there too.
constexpr const char* kKey = "Software\\Quorvane\\Zantrel 5";
constexpr const char* kMachineKey = "SOFTWARE\\Quorvane\\Zantrel 5";

// The registry is not opened here: tests of pure list handling need none, and the others often
// plant values or change the hooks first.
class PreferencesTest : public ::testing::Test {
protected:
    // The folders are named before the store is closed, so that the next access opens hives below
    // this test's own directory and not those of a test that ran earlier in the same process.
    void SetUp() override
    {
        ::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
        ::setenv("QV_MACHINE_DIR", (dir_.path() / "machine").c_str(), 1);
        reg::closeStore();
        gPreferences = Preferences();
        preferencesPrefix.clear();
        setWaveEditorPath(BPath());
        // Fixed answers of 32 processors, 8 GiB of memory and 4096-byte pages. Several defaults
        // are computed from them, so with the real machine's figures the expected numbers would
        // change from one computer to the next.
        setPreferenceHooks({[] { return 32u; }, [] { return uint64_t{8} << 30; }, [] { return uint64_t{4096}; }});
    }
    void TearDown() override
    {
        // The registry is closed before the store it reads from, the same order the tests use when
        // they reopen in the middle.
        QV::GP::closeRegistry();
        reg::closeStore();
        setPreferenceHooks({});
        gPreferences = Preferences();
        preferencesPrefix.clear();
        setWaveEditorPath(BPath());
    }
    // The assertion returns only from this helper. If opening fails, the failure is recorded but
    // the calling test runs on; the same holds for the assertions in putInt() and putText().
    void open() { ASSERT_TRUE(QV::GP::openRegistry("Zantrel 5", "Zantrel 5")); }

    // Creates the key if it is missing, so it also works before open() and on a store that has
    // just been removed. The cast keeps the bit pattern of negative numbers: -3 is stored as
    // 0xFFFFFFFD.
    static void putInt(const char* name, int32_t v, reg::Hive hive = reg::Hive::currentUser,
                       reg::View view = reg::View::bits64)
    {
        reg::Key k;
        ASSERT_EQ(reg::Key::create(hive, view, hive == reg::Hive::currentUser ? kKey : kMachineKey, k), reg::Status::ok);
        ASSERT_EQ(k.setValue(name, reg::ValueType::dword, reg::valueDataFromDword(static_cast<uint32_t>(v))),
                  reg::Status::ok);
    }
    static void putText(const char* name, const std::string& text)
    {
        reg::Key k;
        ASSERT_EQ(reg::Key::create(reg::Hive::currentUser, reg::View::bits64, kKey, k), reg::Status::ok);
        ASSERT_EQ(k.setValue(name, reg::ValueType::sz, reg::valueDataFromText(reg::utf16FromUtf8(text))),
                  reg::Status::ok);
    }
    // The stored user value, as the hive holds it.
    static bool stored(const std::string& name, reg::Value& out)
    {
        reg::Key k;
        return reg::Key::open(reg::Hive::currentUser, reg::View::bits64, kKey, false, k) == reg::Status::ok &&
               k.queryValue(name, out) == reg::Status::ok;
    }
    // A missing value, another type or a length other than four bytes gives nullopt, which
    // compares unequal to every number. A check against 0 therefore fails when nothing was
    // written.
    static std::optional<int32_t> storedInt(const std::string& name)
    {
        reg::Value v;
        if (!stored(name, v) || v.type != reg::ValueType::dword || v.data.size() != 4)
            return std::nullopt;
        // The bytes are stored lowest first. The top one is widened to unsigned before the shift,
        // since a byte of 0x80 or more moved up by 24 would not fit a signed int. For example, 60
        // 79 FE FF becomes 0xFFFE7960, which is -100000.
        return static_cast<int32_t>(v.data[0] | v.data[1] << 8 | v.data[2] << 16 | uint32_t{v.data[3]} << 24);
    }
    // Returns UTF-8 whatever the system code page is, and nullopt when the value is absent or is
    // not a text, so an absent value can be told from one without characters.
    static std::optional<std::string> storedText(const std::string& name)
    {
        reg::Value v;
        if (!stored(name, v) || v.type != reg::ValueType::sz)
            return std::nullopt;
        return reg::utf8FromUtf16(reg::textFromValueData(v.data));
    }

    // As a member it is destroyed after TearDown() has run, and by then the store below it is
    // closed.
    zt::TempDir dir_;
};

// The paths of a list, each as describe() writes it.
template <class List>
std::vector<std::string> described(const List& paths)
{
    std::vector<std::string> out;
    for (const BPath& path : paths)
        out.push_back(describe(path));
    return out;
}

// Splits at any white space, for the name lists below and for the one-name-per-line output of
// sqlite3. It suits only names without blanks.
std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

} // namespace

// Nothing is planted, so the load has to supply each value itself. The save that follows writes
// those defaults out, which lets the second half compare them in their stored units.
TEST_F(PreferencesTest, AnEmptyStoreGivesEveryDefault)
{
    open();
    LoadPreferences(0);
    const Preferences& p = gPreferences;
    EXPECT_EQ(p.numCPUs, 32);
    EXPECT_EQ(p.numCPUsInUse, 16);
    // The barrier is counted in pages: 0x70000000 bytes divided by 4096 gives 0x70000, the number
    // expected in the store further down.
    EXPECT_EQ(p.sampleMemoryBarrier, 0x70000000 / 4096);
    EXPECT_EQ(p.bufferSizeDFD, 196608);
    EXPECT_EQ(p.bufferSizeVoiceDFD, 393216);
    EXPECT_EQ(p.numVoicesDFD, 64);
    EXPECT_FALSE(p.disableOVKM);
    EXPECT_FLOAT_EQ(p.masterTune, 1.0f);
    EXPECT_FLOAT_EQ(p.masterVolume, 1.0f);
    // On the volume scale 3600 stands for a factor of 1 and 600 units for one doubling. The stored
    // default of 2400 lies two halvings below, hence 0.25.
    EXPECT_FLOAT_EQ(p.refToneVolume, 0.25f);
    // The store holds semitones and the member holds octaves, so the stored 2 becomes 2/12.
    EXPECT_FLOAT_EQ(p.pitchBendRange, 2.0f / 12.0f);
    // The stored default here is 600, which gives half gain. It does not follow the scale of
    // masterVolume, where 600 would be five halvings below 1.
    EXPECT_EQ(defaultVolumeGain(), 0.5f);
    EXPECT_EQ(p.defInstAuthor, "Zantrel");
    EXPECT_TRUE(p.lastLoadPath.isEmpty());
    EXPECT_TRUE(p.recentFileNameNr[19].isEmpty());
    EXPECT_TRUE(p.searchDBFolders.empty());
    EXPECT_TRUE(p.installFolderText.empty());
    EXPECT_TRUE(p.installFolderPathText.empty());

    SavePreferences(0);
    // Every integer under its name with the default of the table.
    const struct {
        const char* name;
        int32_t value;
    } integers[] = {
        {"midiChannelAssignment", 0}, {"quickloadHeight", 0}, {"defaultMinSliceDuration", 50},
        {"flatViewBrowserFav", 0}, {"tabIdxInstProperties", 0}, {"refTone", 69}, {"masterTempo", 120000},
        {"kbForMIDIVelo", 100}, {"recentFileCount", 0}, {"numCPUs", 32}, {"sampleMemoryBarrier", 0x70000},
        {"midiOutMode", 1}, {"defMapBaseKey", 12}, {"defMapFadeTime", 4000}, {"interpQualityOffline", 3},
        {"saveDlgMode", 1}, {"sliceDlgMappingBaseKey", 36}, {"sliceDlgMeasureNom", 4}, {"sliceDlgMeasureDenom", 4},
        {"sampleSearchFiles1Location", 0}, {"sampleSearchFiles2Location", 3}, {"sampleSearchFiles3Location", 4},
        {"idxCurOptionPane", 1}, {"defaultRootKey", 60}, {"mapEditMapMode", 0}, {"lastViewSizeMapPopup", 0},
        {"lastViewSizeSamplePopup", 0}, {"lastBrowserView", 0}, {"lastBrowserView3SubItem", 1},
        {"lastBrowserView3SubSubItem_1", 0}, {"lastBrowserView3SubSubItem_2", 0}, {"kbOffsetOct", 2},
        {"mapPopupWidth_A", 633}, {"mapPopupHeight_A", 353}, {"mapPopupWidth_B", 800}, {"mapPopupHeight_B", 600},
        {"mapPopupWidth_C", 1024}, {"mapPopupHeight_C", 700}, {"samplePopupWidth_A", 619},
        {"samplePopupHeight_A", 364}, {"samplePopupWidth_B", 800}, {"samplePopupHeight_B", 600},
        {"samplePopupWidth_C", 1024}, {"samplePopupHeight_C", 700}, {"overrideInstPreloadSize", 61440},
        {"overloadVoiceKillMode", 0}, {"pedalMode", 4}, {"soloMode", 0}, {"previewVolume", 0},
        {"defaultVolume", 600}, {"numAutomatableParameters", 64}, {"numVoicesDFD", 64},
        {"bufferSizeDFD", 196608}, {"bufferSizeVoiceDFD", 393216}, {"DefaultColor", 9},
        {"windowPos_X", -100000}, {"windowPos_Y", -100000}, {"idxLastBrowserPathFiles", 0},
        {"lockStateLastBrowserPathFiles", 0}, {"automapToken0", 0}, {"automapToken5", 0},
        {"browserAuto_widthParameter", 70}, {"browserAuto_widthInst", 70}, {"browserAuto_widthGroup", 70},
        {"browserViewFiles_Sep1PosY", 39}, {"browserViewFiles_Sep2PosY", 69}, {"browserViewLibs_Sep1PosY", 75},
        {"browserViewDB_Sep1PosY", 50}, {"browserViewDB_Sep2PosY", 78}, {"browserViewMonitor_Sep1PosY", 80},
        {"browserViewModules_Sep1PosY", 60}, {"browserViewAuto_Sep1PosY", 80}, {"widthFBColumn1", 93},
        {"widthFBColumn2", 64}, {"widthFBColumn3", 68}, {"widthFBColumn4", 46}, {"widthGLColumn1", 113},
        {"widthGLColumn2", 52}, {"widthZLColumn1", 95}, {"widthZLColumn2", 36}, {"widthZLColumn3", 36},
        {"widthZLColumn4", 36}, {"widthMLColumn1", 100}, {"widthMLColumn2", 50}, {"widthMLColumn3", 40},
        {"widthVLColumn1", 80}, {"widthVLColumn2", 40}, {"widthVLColumn3", 40}, {"widthVLColumn4", 40},
        {"widthVLColumn5", 40}, {"widthVLColumn6", 40}, {"masterTune", 2000}, {"masterVolume", 3600},
        {"refToneVolume", 2400}, {"metronomeVolume", 2400}, {"pitchBendRange", 2},
        {"numSearchDBCustomFolders", 0},
    };
    for (const auto& c : integers)
        EXPECT_EQ(storedInt(c.name), c.value) << c.name;

    // "disableOVKM" is true by default and cleared by the first start.
    for (const auto& name : words(
             "batchCollectDoCompress batchCollectMirrorFolders skipBypassedModules showSampleNames autoSelectGroups "
             "showCrossfades unwindAutomationIDs reWriteWAV showMappingOnMasterKB onlyDrawSelectedGroupsInMapEditor "
             "autoFill loadSamplesInBackground importPreV2ForceDFD_X importMapBulkSamples enableDefaultClick "
             "disableUndo showNetworkDrivesInBrowser addFilesToDB showFilesBeforeFoldersInBrowser "
             "showForeignFormatsInBrowser autoCombineImportedSamples doubleClickOnSampleCreatesInstrument "
             "bypassFilterGiga autoEnableFX saveDlgAbsolutePaths sliceDlgCreateEnv sliceDlgSaveMIDI "
             "sampleSearchFav sampleSearchFiles1 sampleSearchFiles3 autoMoveRootKey browserViewFiles_InfoVisible "
             "browserViewDB_InfoVisible browserViewModules_InfoVisible browserViewLibs_InfoVisible "
             "activateDFDOnLoad_Zantrel activateDFDOnLoad_Giga activateDFDOnLoad_Halion cloneNewGroup "
             "mapEditAutoSelectGroups keyFollow showReplaceMultiDialog"))
        EXPECT_EQ(storedInt(name), 1) << name;
    // A name in this list must be present with the value 0; a missing value would fail. Adjacent
    // literals are joined as they stand, so each one but the last has to end in a blank or two
    // names would merge.
    for (const auto& name : words(
             "disableOVKM z2PMiniView localOff useStdCC_7_10 useStdCC_120_123 keepZ1MIDIChannel lockEditor "
             "quickloadLocked browserAutoPreviewEnabled syncToExtTempo useKBForMIDI useMetaRootKey "
             "importLimitFNames31 importDistKeySW importWriteAbsPaths importSamplesAsAIF useLog2Zoom "
             "useLargeBrowserFont autoRefreshBrowserX playbackAutoScroll showRemovableDrivesInBrowser "
             "startWithStructureView seekRemovableMedia autoMuteNewInstrument dbSearchSamples sliceDlgSetStartCtit "
             "sliceDlgSetIntOnly sampleSearchFiles2 sampleSearchManual sampleSearchInteractive overrideInstDFD "
             "searchScopeInitializedX activateDFDOnLoad_Zorazid activateDFDOnLoad_AKAI activateDFDOnLoad_SF2 "
             "activateDFDOnLoad_LM4 activateDFDOnLoad_EXS latchMidiMode midiClockOut midiClockIn enableZDBExport"))
        EXPECT_EQ(storedInt(name), 0) << name;
    // Read-only preferences are never written.
    reg::Value v;
    // The check is for no value at all, since a stored 0 would count as written.
    for (const auto& name : words("crashDumpMode multiProcessorSupport disableOSDiskCache disableMemMap "
                                  "memoryUsageDebug SnapshotDeveloperMode dfdBlockSize InstallDir lastBrowserPathFiles"))
        EXPECT_FALSE(stored(name, v)) << name;
    EXPECT_EQ(storedText("defInstAuthor"), "Zantrel");
    EXPECT_EQ(storedText("waveEditorAppPath"), "");
    // A lone "@" is the stored form of the empty path, so unused slots are written as well. The
    // last slot of each list is checked, which also fixes the numbering: three digits with leading
    // zeros for lastBrowserPathFiles, no padding for the other two.
    EXPECT_EQ(storedText("lastBrowserPathFav_31"), "@");
    EXPECT_EQ(storedText("recentFileNameNr19"), "@");
    EXPECT_EQ(storedText("lastBrowserPathFiles_009"), "@");
}

// Compares the order in which SavePreferences() writes its names, first for the opening run of
// names and then for the search folder entries.
TEST_F(PreferencesTest, TheWriteOrderIsFixed)
{
    if (!zt::haveProgram("sqlite3"))
        GTEST_SKIP() << "sqlite3 is not installed";
    open();
    LoadPreferences(0);
    // Folder entries are written only for folders in the list, so two are set to make their place
    // in the order visible.
    gPreferences.searchDBFolders = {windowsPath("C:\\a\\"), windowsPath("C:\\b\\")};
    SavePreferences(0);
    // Both are closed before the separate sqlite3 process looks at the hive file, so that it reads
    // a finished file that this process no longer holds.
    QV::GP::closeRegistry();
    reg::closeStore();
    // A fresh hive numbers its rows in the order they were first written.
    const auto names = words(zt::runCommand("sqlite3 '" + reg::hiveFilePath(reg::Hive::currentUser) +
                                            "' \"SELECT name FROM entries ORDER BY rowid\"")
                                 .output);
    std::vector<std::string> expected = {"searchScopeInitializedX", "waveEditorAppPath", "lastLoadPath",
                                         "lastSavePath", "autoFill", "useMetaRootKey", "autoMappingFN"};
    for (int i = 0; i < 20; ++i)
        expected.push_back("recentFileNameNr" + std::to_string(i));
    expected.push_back("recentFileCount");
    for (int i = 0; i < 6; ++i)
        expected.push_back("automapToken" + std::to_string(i));
    for (int i = 0; i < 10; ++i)
        expected.push_back("lastBrowserPathFiles_00" + std::to_string(i));
    expected.push_back("idxLastBrowserPathFiles");
    expected.push_back("lockStateLastBrowserPathFiles");
    // Only the opening names are compared. The smaller of the two sizes keeps the range inside the
    // result when fewer names came back, and the comparison then fails by length.
    const std::vector<std::string> first(names.begin(), names.begin() + std::min(names.size(), expected.size()));
    EXPECT_EQ(first, expected);
    // The folder entries come directly after dbSearchSamples, and their count is written after
    // them, not before.
    const auto at = std::find(names.begin(), names.end(), "dbSearchSamples");
    ASSERT_LE(at + 4, names.end());
    EXPECT_EQ(std::vector<std::string>(at + 1, at + 4),
              (std::vector<std::string>{"searchDBFolderCustom_0000", "searchDBFolderCustom_0001",
                                        "numSearchDBCustomFolders"}));
}

TEST_F(PreferencesTest, StoredValuesAreClampedAndTheClampedValueIsSaved)
{
    const struct {
        const char* name;
        int32_t stored;
        // A pointer to member lets one table plant a value by name and check the matching field,
        // so a new case needs only one more row.
        int32_t Preferences::*member;
        // Expected twice: in gPreferences after the load, and in the store after the save. In the
        // numVoicesDFD row a stored 0 reads as 32, although an absent value gives 64.
        int32_t read;
    } cases[] = {
        {"refTone", 5, &Preferences::refTone, 24},
        {"masterTempo", 500000, &Preferences::masterTempo, 400000},
        {"DefaultColor", -3, &Preferences::DefaultColor, 0},
        {"mapPopupWidth_A", 100, &Preferences::mapPopupWidth_A, 619},
        {"samplePopupHeight_B", 2000, &Preferences::samplePopupHeight_B, 1200},
        {"recentFileCount", 35, &Preferences::recentFileCount, 20},
        {"midiOutMode", 0x7F, &Preferences::midiOutMode, 0x1F},
        {"defMapBaseKey", 200, &Preferences::defMapBaseKey, 127},
        {"quickloadHeight", -77, &Preferences::quickloadHeight, -77}, // no clamp: as stored
        // Sizes that later size allocations: at or below 0 the default, above the maximum capped.
        {"numVoicesDFD", 0, &Preferences::numVoicesDFD, 32},
        {"bufferSizeDFD", 0x7FFFFFFF, &Preferences::bufferSizeDFD, 4 * 1024 * 1024},
        {"bufferSizeVoiceDFD", 100000, &Preferences::bufferSizeVoiceDFD, 100000},
        {"overrideInstPreloadSize", -1, &Preferences::overrideInstPreloadSize, 61440},
        {"dfdBlockSize", 0x40000000, &Preferences::dfdBlockSize, 4 * 1024 * 1024},
        {"numCPUs", 0, &Preferences::numCPUs, 32},
    };
    for (const auto& c : cases)
        putInt(c.name, c.stored);
    // Found in the machine hive's 32-bit view when the user has no value.
    putInt("kbForMIDIVelo", 77, reg::Hive::localMachine, reg::View::bits32);
    // With no stored flag the load would treat this as a first start. Storing 0 keeps the kill
    // mode from being reset, and the planted 9 is then only limited to 3, the top of its range.
    putInt("disableOVKM", 0);
    putInt("overloadVoiceKillMode", 9);
    open();
    LoadPreferences(0);
    for (const auto& c : cases)
        EXPECT_EQ(gPreferences.*c.member, c.read) << c.name;
    EXPECT_EQ(gPreferences.kbForMIDIVelo, 77);
    EXPECT_EQ(gPreferences.overloadVoiceKillMode, 3); // kept once the old flag is off

    SavePreferences(0);
    for (const auto& c : cases) {
        // Compared as std::string because two char pointers would compare by address. This name is
        // left out since a save does not write it: the store still holds 0x40000000 while the
        // member was capped at 4 MiB.
        if (std::string(c.name) != "dfdBlockSize") {
            EXPECT_EQ(storedInt(c.name), c.read) << c.name;
        }
    }
    EXPECT_EQ(storedInt("dfdBlockSize"), 0x40000000); // read only: left as it was

    // A preload size below the smallest the options page offers reads as
    // that one.
    putInt("overrideInstPreloadSize", 100);
    // The registry is still open from before, so this also shows that a load reads the store again
    // and keeps no earlier values. The preload size has two limits at the low end: -1 gives the
    // default 61440, while the positive 100 is raised to 6144.
    LoadPreferences(0);
    EXPECT_EQ(gPreferences.overrideInstPreloadSize, 6144);
}

TEST_F(PreferencesTest, ProcessorCountAndMemoryComeFromTheMachine)
{
    // Replaces the fixture's hooks before the load, which is when they are asked. 0x90000000 bytes
    // are 2.25 GiB, and the page size is four times the usual one here.
    setPreferenceHooks({[] { return 4u; }, [] { return uint64_t{0x90000000}; }, [] { return uint64_t{16384}; }});
    putInt("numCPUs", 8);
    open();
    LoadPreferences(0);
    EXPECT_EQ(gPreferences.numCPUs, 8);
    // The stored count of 8 is kept as the user's setting, and only the number in use is held to
    // the 4 processors present.
    EXPECT_EQ(gPreferences.numCPUsInUse, 4);
    // 2.25 GiB falls in the step that starts at 2 GiB, whose barrier is 0x30000000 bytes. With
    // 16384-byte pages that makes 49152 pages.
    EXPECT_EQ(gPreferences.sampleMemoryBarrier, 0x30000000 / 16384);

    // The rows stand on the edges of the steps. Exactly 6 GiB gives 0x70000 pages and one byte
    // less gives 0x60000, the same as 4 GiB. Below 1.5 GiB the result stays at 0x10000, even for a
    // memory size of 0.
    const struct {
        uint64_t memory;
        int32_t pages;
    } rows[] = {{0x180000000ull, 0x70000}, {0x17FFFFFFFull, 0x60000}, {0x100000000ull, 0x60000},
                {0xC0000000ull, 0x50000},  {0x80000000ull, 0x30000},   {0x60000000ull, 0x20000},
                {0x5FFFFFFFull, 0x10000},  {0, 0x10000}};
    for (const auto& r : rows)
        EXPECT_EQ(defaultSampleMemoryBarrier(r.memory, 4096), r.pages) << std::hex << r.memory;

    // Without multiprocessor support the default is one processor.
    QV::GP::closeRegistry();
    // The store has to be closed before its folder goes. Removing the folder drops the stored
    // numCPUs of 8, which would otherwise hide the default under test.
    reg::closeStore();
    std::filesystem::remove_all(dir_ / "config");
    putInt("multiProcessorSupport", 0);
    open();
    LoadPreferences(0);
    EXPECT_EQ(gPreferences.numCPUs, 1);
}

// Loads stored integers into factors and saves them again. The saved numbers must equal the
// planted ones exactly, or settings would drift a little with each start and end of the program.
TEST_F(PreferencesTest, ConvertedValuesRoundTrip)
{
    putInt("masterTune", 2000);
    // 3000 is 600 units below 3600, one halving, so it loads as 0.5.
    putInt("refToneVolume", 3000);
    putInt("pitchBendRange", 12);
    open();
    LoadPreferences(0);
    EXPECT_FLOAT_EQ(gPreferences.masterTune, 1.0f);
    EXPECT_FLOAT_EQ(gPreferences.refToneVolume, 0.5f);
    EXPECT_FLOAT_EQ(gPreferences.pitchBendRange, 1.0f);
    SavePreferences(0);
    EXPECT_EQ(storedInt("masterTune"), 2000);
    EXPECT_EQ(storedInt("refToneVolume"), 3000);
    EXPECT_EQ(storedInt("pitchBendRange"), 12);

    // These factors are set directly in gPreferences, so only the conversion on saving is tested.
    // By the scale, a volume of 1e30 would come to about 63,400 and is cut to 7200, and 1e-30
    // would be far below zero and becomes 0. NaN and infinity must also end inside the range.
    const struct {
        float tune;
        float volume;
        int32_t storedTune;
        int32_t storedVolume;
    } cases[] = {
        {2.0f, 2.0f, 4000, 4200},               // an octave up is clamped; one doubling is 600
        {0.5f, 1e-30f, 0, 0},                   // clamped below
        {0.0f, std::numeric_limits<float>::quiet_NaN(), 0, 0}, // no factor leaves the range
        {std::numeric_limits<float>::infinity(), 1e30f, 4000, 7200},
    };
    for (const auto& c : cases) {
        gPreferences.masterTune = c.tune;
        gPreferences.masterVolume = c.volume;
        SavePreferences(0);
        EXPECT_EQ(storedInt("masterTune"), c.storedTune) << c.tune;
        EXPECT_EQ(storedInt("masterVolume"), c.storedVolume) << c.volume;
    }
}

TEST_F(PreferencesTest, PathsAreReadFromTheirStoredForm)
{
    // Stored texts spelled by the element codes: "v" a drive, "d" a folder,
    // "F00000" LLL "000" a file, with LLL the length of the escaped text.
    const struct {
        // In the first row "v001C" is a drive of one character, "d005Music" a folder of five, and
        // "F00000008000kick.wav" a file of eight.
        const char* stored;
        // In the output of describe() 1 marks a drive, 2 a folder and 4 a file.
        const char* path;
    } cases[] = {
        {"@v001Cd005MusicF00000008000kick.wav", "1:C|2:Music|4:kick.wav"},
        {"@", ""},
        {"C:\\plain", ""},                                      // no stored form
        {"@v001Cd014M%00fcller 5%%", "1:C|2:M\xC3\xBCller 5%"}, // escaped
        {"@v001Cd006M\xC3\xBCller", "1:C|2:M\xC3\xBCller"},     // as code-page text
    };
    open();
    // The same value is overwritten and loaded again for each row. The "@" row follows a full
    // path, so a load that left the previous path in place would fail there.
    for (const auto& c : cases) {
        putText("lastLoadPath", c.stored);
        LoadPreferences(0);
        EXPECT_EQ(describe(gPreferences.lastLoadPath), c.path) << c.stored;
    }

    // What is written reads back as the same path, whatever its characters.
    const BPath awkward = windowsPath("C:\\M\xC3\xBCller 100%\\\xE2\x82\xAC take.wav");
    gPreferences.lastSavePath = awkward;
    SavePreferences(0);
    // An escape is "%" with four hex digits, and a percent sign is doubled. The folder thus counts
    // 16 characters: 1 for M, 5 for the escaped letter, 8 for "ller 100" and 2 for the percent
    // sign. The file counts 14.
    EXPECT_EQ(storedText("lastSavePath"), "@v001Cd016M%00fcller 100%%F00000014000%20ac take.wav");
    LoadPreferences(0);
    EXPECT_EQ(describe(gPreferences.lastSavePath), describe(awkward));
    EXPECT_TRUE(gPreferences.lastSavePath.equals(awkward, false));
}

TEST_F(PreferencesTest, SearchFoldersEndAtTheFirstMissingEntry)
{
    // No count is stored, so the load has to find the end of the list by itself. Single digits
    // keep the suffix at four places.
    for (int i = 0; i < 5; ++i)
        putText(("searchDBFolderCustom_000" + std::to_string(i)).c_str(), "@v001Dd007folder" + std::to_string(i));
    open();
    LoadPreferences(0);
    EXPECT_EQ(described(gPreferences.searchDBFolders),
              (std::vector<std::string>{"1:D|2:folder0", "1:D|2:folder1", "1:D|2:folder2", "1:D|2:folder3",
                                        "1:D|2:folder4"}));
    // A load fills both lists: the one being edited and the one that lookups use.
    EXPECT_EQ(described(gPreferences.searchDBFoldersApplied), described(gPreferences.searchDBFolders));

    // Entries 3 and 4 stay in the store but lie behind the gap, so only the first two are loaded.
    ASSERT_TRUE(QV::GP::deleteRegistryValue("searchDBFolderCustom_0002", false));
    LoadPreferences(0);
    EXPECT_EQ(described(gPreferences.searchDBFolders), (std::vector<std::string>{"1:D|2:folder0", "1:D|2:folder1"}));

    // A stored count limits the list; a text that is no stored path reads as the empty path.
    putInt("numSearchDBCustomFolders", 1);
    putText("searchDBFolderCustom_0000", "C:\\plain");
    // Reads the folder list alone, without a full load. Entry 1 is still stored, yet the count of
    // 1 stops before it. The unreadable text keeps its place as an empty path and does not end the
    // list.
    loadSearchDBFolders();
    ASSERT_EQ(gPreferences.searchDBFolders.size(), 1u);
    EXPECT_TRUE(gPreferences.searchDBFolders[0].isEmpty());
}

// Works on gPreferences alone, so no registry is opened. The drum folder lies inside the first
// entry: kick.wav is below both, and the lower index wins over the closer folder.
TEST_F(PreferencesTest, APathFindsTheFirstAppliedSearchFolderItLiesIn)
{
    gPreferences.searchDBFoldersApplied = {windowsPath("C:\\Samples\\"), windowsPath("C:\\Samples\\Drums\\"),
                                           windowsPath("D:\\")};
    // The list being edited does not count until it is applied.
    gPreferences.searchDBFolders = {windowsPath("E:\\")};
    const struct {
        const char* path;
        int index;
    } cases[] = {
        {"C:\\Samples\\Drums\\kick.wav", 0},
        {"D:\\x.wav", 2},
        {"C:\\samples\\a.wav", -1}, // letter case counts
        {"C:\\Sample.wav", -1},
        {"E:\\x.wav", -1},
        {"Samples\\a.wav", -1}, // relative
    };
    for (const auto& c : cases)
        EXPECT_EQ(searchDBFolderIndex(windowsPath(c.path)), c.index) << c.path;
}

// While no history index is stored, the single old value takes the place of entry 0, even when
// that entry has a value of its own.
TEST_F(PreferencesTest, TheOldHistoryValueBecomesTheFirstEntry)
{
    putText("lastBrowserPathFiles", "@v001Cd003old");
    putText("lastBrowserPathFiles_000", "@v001Cd003new");
    open();
    LoadPreferences(0);
    EXPECT_EQ(describe(gPreferences.lastBrowserPathFiles[0]), "1:C|2:old");

    // A stored index, even 0, marks the history as kept in the numbered entries, so the old value
    // is passed over. A save writes this index, so after the first one the old value no longer
    // replaces the newer entry.
    putInt("idxLastBrowserPathFiles", 0);
    LoadPreferences(0);
    EXPECT_EQ(describe(gPreferences.lastBrowserPathFiles[0]), "1:C|2:new");
    SavePreferences(0);
    EXPECT_EQ(storedText("lastBrowserPathFiles"), "@v001Cd003old"); // never written
    EXPECT_EQ(storedText("lastBrowserPathFiles_000"), "@v001Cd003new");
}

TEST_F(PreferencesTest, RecentFilesMoveToTheFront)
{
    auto& files = gPreferences.recentFileNameNr;
    // Without a trailing backslash windowsPath() makes the last element a file, which is why the
    // results show it with a 4.
    const auto file = [](const std::string& name) { return windowsPath(("C:\\" + name).c_str()); };
    const auto front = [&](int n) {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i)
            out.push_back(describe(files[i]));
        return out;
    };
    addRecentFile(file("a"));
    addRecentFile(file("b"));
    addRecentFile(file("c"));
    EXPECT_EQ(gPreferences.recentFileCount, 3);
    // The list was c, b, a. Adding a path it already holds moves that entry to the front and
    // closes the gap, so the count stays at 3 and the fourth slot stays empty.
    addRecentFile(file("a"));
    EXPECT_EQ(front(4), (std::vector<std::string>{"1:C|4:a", "1:C|4:c", "1:C|4:b", ""}));
    EXPECT_EQ(gPreferences.recentFileCount, 3);
    addRecentFile(file("A")); // letter case counts
    EXPECT_EQ(front(2), (std::vector<std::string>{"1:C|4:A", "1:C|4:a"}));
    EXPECT_EQ(gPreferences.recentFileCount, 4);
    // A folder of the same name is another path.
    addRecentFile(windowsPath("C:\\a\\"));
    EXPECT_EQ(front(3), (std::vector<std::string>{"1:C|2:a", "1:C|4:A", "1:C|4:a"}));
    EXPECT_EQ(gPreferences.recentFileCount, 5);
    // Thirty new names overfill the 20 slots. f29 was added last and comes first, slot 19 holds
    // f10, and everything older has dropped off the end.
    for (int i = 0; i < 30; ++i)
        addRecentFile(file("f" + std::to_string(i)));
    EXPECT_EQ(gPreferences.recentFileCount, 20);
    EXPECT_EQ(describe(files[0]), "1:C|4:f29");
    EXPECT_EQ(describe(files[19]), "1:C|4:f10");

    // Only the save needs the registry; the list functions before it work in memory.
    open();
    SavePreferences(0);
    EXPECT_EQ(storedText("recentFileNameNr0"), "@v001CF00000003000f29");
    EXPECT_EQ(storedInt("recentFileCount"), 20);
    releasePathPreferences();
    EXPECT_TRUE(files[0].isEmpty());
    EXPECT_TRUE(gPreferences.searchDBFolders.empty());
}

TEST_F(PreferencesTest, TextsPrefixAndHooks)
{
    putText("waveEditorAppPath", "/opt/Wav\xC3\xA9/edit");
    putText("defInstAuthor", "M\xC3\xBCller");
    // Lacks the leading "@", so it has to load as an empty path and not as a literal file name.
    putText("lastSavePath", "no stored form");
    open();
    setPreferenceHooks({[] { return 2u; }, [] { return uint64_t{1} << 30; }, [] { return uint64_t{4096}; }});
    putInt("refTone", 70);
    // The 7 is handed on to the scan for content libraries, so the lookup below can succeed only
    // after this call.
    LoadPreferences(7);
    EXPECT_EQ(waveEditorPathText(), "/opt/Wav\xE9/edit"); // the system code page
    EXPECT_EQ(gPreferences.defInstAuthor, "M\xC3\xBCller");
    EXPECT_TRUE(gPreferences.lastSavePath.isEmpty());
    // The content libraries come last: scanned with the flag, then released.
    EXPECT_NE(findContentLibrary(kFactoryContentLibraryId, 0), nullptr);
    // The save also releases the content libraries, which is why the same lookup finds nothing two
    // lines later.
    SavePreferences(3);
    EXPECT_EQ(storedText("waveEditorAppPath"), "/opt/Wav\xC3\xA9/edit");
    EXPECT_EQ(findContentLibrary(kFactoryContentLibraryId, 0), nullptr);

    // The prefix goes in front of the name on reads and writes alike, while storedInt() needs the
    // full name. Reading back 5 and not the given default of 1 shows that the value was found.
    preferencesPrefix = "Test_";
    EXPECT_TRUE(writePreferenceInt("x", 5));
    EXPECT_EQ(storedInt("Test_x"), 5);
    int32_t n = 0;
    EXPECT_TRUE(readPreferenceInt("x", 1, n));
    EXPECT_EQ(n, 5);
    // The prefix counts towards the length limit: 5 + 315 = 320 characters are refused, and one
    // fewer, 319, are accepted.
    const std::string longName(320 - preferencesPrefix.size(), 'n');
    EXPECT_FALSE(writePreferenceString(longName.c_str(), "t"));
    EXPECT_TRUE(writePreferenceString(longName.substr(1).c_str(), "t"));
}

TEST_F(PreferencesTest, TheInstallFolderIsReadFromAnyHive)
{
    // With or without its trailing backslash the text names the same folder.
    for (const char* stored : {"C:\\Zantrel\\", "C:\\Zantrel"}) {
        SCOPED_TRACE(stored);
        reg::Key k;
        ASSERT_EQ(reg::Key::create(reg::Hive::localMachine, reg::View::bits32, kKey, k), reg::Status::ok);
        ASSERT_EQ(k.setValue("InstallDir", reg::ValueType::sz, reg::valueDataFromText(reg::utf16FromUtf8(stored))),
                  reg::Status::ok);
        open();
        LoadPreferences(0);
        EXPECT_EQ(gPreferences.installFolderText, stored);
        EXPECT_EQ(describe(installFolderPath()), "1:C|2:Zantrel");
        EXPECT_EQ(gPreferences.installFolderPathText, "/C:/Zantrel/");
        // Closed in each round so that the second text is read through a newly opened registry.
        QV::GP::closeRegistry();
        reg::closeStore();
    }
    // A key without the value empties both texts.
    ASSERT_GT(std::filesystem::remove_all(dir_ / "machine"), 0u);
    // Creates the user's key with some other value, so a key exists but holds no InstallDir.
    // gPreferences still has the texts of the last round, and the load must clear them.
    putInt("refTone", 69);
    open();
    LoadPreferences(0);
    EXPECT_TRUE(gPreferences.installFolderText.empty());
    EXPECT_TRUE(gPreferences.installFolderPathText.empty());
    EXPECT_TRUE(installFolderPath().isEmpty());
}
