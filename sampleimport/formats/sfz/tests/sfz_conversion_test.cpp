// SFZToEXS: whole .sfz instruments through a recording writer and a
// recording sample locator, through the import driver with the real writer,
// and over the instruments Debian's polyphone exports from a sound font.

#include "sampleimport/formats/sfz/sfz_conversion.h"
#include "sampleimport/samples/sample_locator.h"
#include "sampleimport/samples/tests/recording_writer.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/session/import_driver.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/tests/assert_recorder.h"
#include "sampleimport/support/tests/scripted_presenter.h"
#include "sampleimport/writer/tests/patch_document.h"

#include "platform/registry/registry_store.h"

#include "sfz_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace morvex {
namespace {

namespace fs = std::filesystem;
namespace abi = super_private_interface_to_sample_import_lib;
using test::u16;

std::string utf8(const std::u16string& text)
{
    return WideToUtf8(text);
}

// The arguments of one locator call that the tests compare; the folders, options and lists are not
// kept.
struct LocatorCall {
    std::u16string reference;
    std::u16string targetName;
    int32_t number;
    int32_t sourceType;
    int32_t targetType;
    int32_t sampleType;
};

// The sample locator the tests install: records each call and answers
// `answer`, the located file being "<sample folder>/<name>.wav".
struct Locator {
    static std::vector<LocatorCall>& calls()
    {
        // Static because the locator is installed as a plain function, with no object of the test
        // to hold state. The list outlives a test, so the fixture empties it.
        static std::vector<LocatorCall> all;
        return all;
    }
    // As the tests below show, 2 lets the conversion go on with the located file, 1 makes it go on
    // without one, and 3 ends it with 3 as its result.
    static int32_t& answer()
    {
        static int32_t value = 2;
        return value;
    }
    static int32_t locate(void*, std::u16string& reference, std::u16string& result,
        const std::u16string& targetName, int32_t number, const std::u16string& sampleFolder,
        const std::u16string&, const std::u16string&, int32_t sourceType, int32_t targetType,
        const CImportOptions*, StringVector&, int32_t sampleType)
    {
        calls().push_back({ reference, targetName, number, sourceType, targetType, sampleType });
        // Filled in for each answer, also for 1 and 3, so a test can tell that a conversion does
        // not use the result of a failed call. No file is made at that path.
        result = AddPathSeparator(sampleFolder) + targetName + u".wav";
        return answer();
    }
};

// The progress the host sees; it asks to cancel when a text holds
// `cancelAt`.
struct Host {
    static Host& get()
    {
        static Host host;
        return host;
    }
    std::vector<std::pair<float, std::u16string>> steps;
    std::u16string cancelAt;

    static int32_t progress(abi::CProgressInfo* slots, int32_t, int32_t, void*)
    {
        Host& host = get();
        // The text is copied at once, since the slot points to a buffer that belongs to the
        // caller.
        host.steps.emplace_back(slots[0].percent, std::u16string(slots[0].text));
        // Searching for an empty text succeeds at position 0, so without the first test each
        // conversion would be cancelled at its first step.
        if (!host.cancelAt.empty() && host.steps.back().second.find(host.cancelAt) != std::u16string::npos)
            slots[0].cancel = 1;
        return 0;
    }
};

// Swaps the writer and the locator for recording ones and gives each test its own folders,
// application path and registry store. The destructor puts the earlier writer and locator back.
class SfzConversion : public test::SfzTest {
protected:
    SfzConversion()
    {
        previousFactory_ = SetWriterFactory(&test::RecordingWriter::make);
        previousLocator_ = SetSampleLocator(&Locator::locate);
        test::RecordingWriter::recordings().clear();
        Locator::calls().clear();
        Locator::answer() = 2;
        Host::get() = Host();
        // The conversion makes its "Morvex Temp" folder beside this path, so the override keeps it
        // within the test's own directory.
        SetAppPathOverride(u16(dir_.path() / "bin" / "zantrel"));
        fs::create_directories(out());
        fs::create_directories(samples());
        // The store is closed before its file is removed, so that the next access opens a new one
        // and a setting such as RequireSamples does not carry over from an earlier test.
        // XDG_CONFIG_HOME must be set, because a path cannot be built from a null pointer.
        platform::registry::closeStore();
        fs::remove(fs::path(std::getenv("XDG_CONFIG_HOME")) / "Quorvane" / "registry-user.sqlite");
    }
    ~SfzConversion() override
    {
        SetWriterFactory(previousFactory_);
        SetSampleLocator(previousLocator_);
        SetAppPathOverride(u"");
        platform::registry::closeStore();
    }

    fs::path out() const { return dir_.path() / "out"; }
    fs::path samples() const { return dir_.path() / "samples"; }

    // Runs SFZToEXS directly, without the import driver, with one active progress slot that
    // reports to Host. The results of the previous run are dropped, while locator calls and
    // recordings add up over several runs in a test.
    int32_t convert(const fs::path& sfz, int32_t target = 271)
    {
        abi::CProgressInfo slot {};
        // The size matches textCapacity below, which tells the conversion how much text the slot
        // can take.
        std::vector<char16_t> text(256, 0);
        slot.text = text.data();
        slot.active = 1;
        abi::CProgressInfo* slots = &slot;
        CProgressContext context;
        context.slotCount = 1;
        context.textCapacity = 256;
        context.progressCallback = &Host::progress;
        abi::CImportOptions options {};
        std::u16string source = u16(sfz);
        int32_t type = 345;
        int32_t location = 0;
        uint8_t session = 1;
        results_.clear();
        return SFZToEXS(nullptr, source, type, location, u16(out()), u16(samples()), target, nullptr, context,
            slots, &options, results_, session);
    }
    // Gives the newest recording, so after a second conversion in the same test it shows that one.
    // Callers fetch it again after each run.
    test::WriterRecord& written()
    {
        EXPECT_FALSE(test::RecordingWriter::recordings().empty());
        return test::RecordingWriter::recordings().back();
    }
    std::vector<std::string> resultPaths() const
    {
        std::vector<std::string> paths;
        for (const SamplerObjectPtr& item : results_)
            paths.push_back(WideToUtf8(item->path));
        return paths;
    }
    // Writes the setting as a text value. An ASSERT that fails here leaves just this helper, so
    // the test itself would run on.
    void requireSamples(const std::string& value)
    {
        platform::registry::Key key;
        ASSERT_EQ(
            platform::registry::Key::create(platform::registry::Hive::currentUser,
                platform::registry::View::bits64, "SOFTWARE\\Varnell Systems, Inc.\\Halvenor\\Setup", key),
            platform::registry::Status::ok);
        const std::vector<uint8_t> data = platform::registry::valueDataFromText(Utf8ToWide(value));
        ASSERT_EQ(key.setValue("RequireSamples", platform::registry::ValueType::sz, data),
            platform::registry::Status::ok);
    }

    SamplerObjectList results_;

private:
    WriterFactory previousFactory_;
    SampleLocator previousLocator_;
};

// Three regions share one sample, so it has to be located once and stored as one wave that all
// three zones point to. The blocks are control 0, group 1 and regions 2 to 4: the locator gets
// number 2, and the first progress step is 2/5 with the text "Region 3", one above the index.
TEST_F(SfzConversion, OneSampleForEveryRegion)
{
    const fs::path sfz = write("lib/Kit.sfz",
        "<control> default_path=Samples\\\n"
        "<group> lovel=10\n"
        "<region> sample=a.wav lokey=36 hikey=40\n"
        "<region> sample=a.wav lokey=41 hikey=50\n"
        "<region> sample=a.wav lokey=51\n");
    ASSERT_EQ(convert(sfz), 2);
    // The default path ends in a backslash, which has to come out as "/" in a path of this system.
    const std::u16string resolved = u16(dir_.path() / "lib/Samples/a.wav");
    ASSERT_EQ(Locator::calls().size(), 1u);
    EXPECT_EQ(Locator::calls()[0].reference, resolved);
    EXPECT_EQ(Locator::calls()[0].targetName, u"a");
    EXPECT_EQ(Locator::calls()[0].number, 2) << "the block index of the first region";
    EXPECT_EQ(Locator::calls()[0].sourceType, 345);
    EXPECT_EQ(Locator::calls()[0].targetType, 271);
    EXPECT_EQ(Locator::calls()[0].sampleType, 198);

    const test::WriterRecord& w = written();
    ASSERT_EQ(w.waves.size(), 1u);
    EXPECT_EQ(w.waves[0].name, resolved);
    // The short name comes from the located file and has its extension; samples referenced in
    // place are named "a" instead, as the RequireSamples test shows.
    EXPECT_EQ(w.waves[0].name2, u"a.wav");
    EXPECT_EQ(w.waves[0].number, 2);
    EXPECT_EQ(w.waves[0].path, u16(samples() / "a.wav"));
    ASSERT_EQ(w.zones.size(), 3u);
    for (const CZantrelStruct& zone : w.zones) {
        EXPECT_EQ(zone.sample.csoIndex, 0);
        EXPECT_EQ(zone.sampleFile, u16(samples() / "a.wav"));
        EXPECT_EQ(zone.sample.lowVelocity, 10);
        EXPECT_EQ(zone.groupIndex, 0);
    }
    EXPECT_EQ(w.zones[1].sample.lowKey, 41);
    EXPECT_EQ(w.sourceType, 345);
    ASSERT_EQ(w.programNames.size(), 1u);
    EXPECT_EQ(w.programNames[0], u"Kit");
    EXPECT_EQ(w.programFolders[0], AddPathSeparator(u16(out())));
    EXPECT_EQ(resultPaths(), (std::vector<std::string> { (out() / "Kit.zqi").string() }));
    EXPECT_TRUE(fs::is_directory(dir_.path() / "bin" / "Morvex Temp"));

    // Verifying, then converting, each region at its block index of 5.
    const std::vector<std::pair<float, std::u16string>> expected = {
        { 2 / 5.0f, u"Translating SFZ Instrument \"Kit\"; Verifying Region 3..." },
        { 3 / 5.0f, u"Translating SFZ Instrument \"Kit\"; Verifying Region 4..." },
        { 4 / 5.0f, u"Translating SFZ Instrument \"Kit\"; Verifying Region 5..." },
        { 2 / 5.0f, u"Translating SFZ Instrument \"Kit\"; Converting Region 3..." },
        { 3 / 5.0f, u"Translating SFZ Instrument \"Kit\"; Converting Region 4..." },
        { 4 / 5.0f, u"Translating SFZ Instrument \"Kit\"; Converting Region 5..." },
    };
    // An ASSERT, because the loop below indexes both lists by the same number.
    ASSERT_EQ(Host::get().steps.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_FLOAT_EQ(Host::get().steps[i].first, expected[i].first);
        EXPECT_EQ(Host::get().steps[i].second, expected[i].second);
    }
}

// Follows the group number through five regions: none before the first <group>, then 0 and 1, and
// none again after <master>. The names count from 1, so group 0 is "SFZ Group 1". The last header
// is not a known one because of its capital, so e.wav makes neither a zone nor a wave.
TEST_F(SfzConversion, GroupsAndRegionsOutsideThem)
{
    const fs::path sfz = write("lib/Groups.sfz",
        "<region> sample=a.wav\n"
        "<group> lokey=30\n<region> sample=b.wav\n"
        "<group> hikey=90\n<region> sample=c.wav\n"
        "<master>\n<region> sample=d.wav\n"
        "<Region> sample=e.wav\n");
    // Has to exist before the conversion starts in order to count what it reports.
    test::AssertRecorder asserts;
    ASSERT_EQ(convert(sfz), 2);
    EXPECT_EQ(asserts.count("SFZToEXS"), 1u) << "the upper-case header";
    const test::WriterRecord& w = written();
    ASSERT_EQ(w.zones.size(), 4u);
    EXPECT_EQ(w.waves.size(), 4u);
    EXPECT_EQ(w.zones[0].groupIndex, -1);
    EXPECT_EQ(w.zones[1].groupIndex, 0);
    EXPECT_EQ(w.zones[1].groupName, u"SFZ Group 1");
    EXPECT_EQ(w.zones[1].sample.lowKey, 30);
    EXPECT_EQ(w.zones[2].groupIndex, 1);
    EXPECT_EQ(w.zones[2].groupName, u"SFZ Group 2");
    EXPECT_EQ(w.zones[2].sample.lowKey, 0) << "a group inherits nothing from the group before";
    EXPECT_EQ(w.zones[2].sample.highKey, 90);
    EXPECT_EQ(w.zones[3].groupIndex, -1) << "<master> ends the group";
    // Each region names a different sample, so the waves are numbered in the order of the zones.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(w.zones[i].sample.csoIndex, static_cast<int32_t>(i));
}

// With the setting at "1" the locator is not asked, and the zones play the files where the text
// places them: "../Samples/a.wav" seen from "lib" is "Samples/a.wav" in the test's folder.
TEST_F(SfzConversion, RequireSamplesReferencesThemWhereTheyAre)
{
    requireSamples("1");
    const fs::path sfz = write("lib/Kit.sfz", "<region> sample=../Samples/a.wav\n<region> sample=b.wav\n");
    ASSERT_EQ(convert(sfz), 2);
    EXPECT_TRUE(Locator::calls().empty());
    const test::WriterRecord& w = written();
    ASSERT_EQ(w.waves.size(), 2u);
    EXPECT_EQ(w.waves[0].name, u16(dir_.path() / "Samples/a.wav"));
    EXPECT_EQ(w.waves[0].name2, u"a");
    EXPECT_EQ(w.waves[0].path, w.waves[0].name);
    EXPECT_EQ(w.zones[0].sampleFile, u16(dir_.path() / "Samples/a.wav"));
    EXPECT_EQ(w.zones[1].sampleFile, u16(dir_.path() / "lib/b.wav"));

    // Changed between two runs without closing the store, which shows that a conversion reads the
    // setting anew. The first run made no calls, so the two counted here are those for a.wav and
    // b.wav.
    requireSamples("0");
    ASSERT_EQ(convert(sfz), 2);
    EXPECT_EQ(Locator::calls().size(), 2u);
}

// The host asks to stop while samples are still being verified, and the scripted "yes" answers the
// one question that follows. There are no other headers, so region 3 is block index 2, c.wav.
TEST_F(SfzConversion, CancelledAtTheThirdRegion)
{
    test::ScriptedPresenter presenter;
    presenter.answers = { MessageAnswer::yes };
    Host::get().cancelAt = u"Verifying Region 3...";
    const fs::path sfz = write("lib/Kit.sfz",
        "<region> sample=a.wav\n<region> sample=b.wav\n<region> sample=c.wav\n"
        "<region> sample=d.wav\n");
    EXPECT_EQ(convert(sfz), 1);
    EXPECT_EQ(presenter.messages.size(), 1u);
    EXPECT_TRUE(results_.empty());
    // A recording exists even so, because the writer is created before the regions are verified;
    // it has to be empty of programs and zones.
    EXPECT_TRUE(written().programNames.empty());
    EXPECT_TRUE(written().zones.empty());
    EXPECT_FALSE(fs::exists(out() / "Kit.zqi"));
}

// Covers the two answers that provide no sample. With 3 the conversion ends at the first region,
// so b.wav is not asked for and no program is written.
TEST_F(SfzConversion, TheLocatorGivesUp)
{
    Locator::answer() = 3;
    const fs::path sfz = write("lib/Kit.sfz", "<region> sample=a.wav\n<region> sample=b.wav\n");
    EXPECT_EQ(convert(sfz), 3);
    EXPECT_EQ(Locator::calls().size(), 1u);
    EXPECT_TRUE(written().programNames.empty());
    EXPECT_TRUE(results_.empty());

    // A sample that cannot be provided keeps the path the text gives.
    Locator::answer() = 1;
    ASSERT_EQ(convert(sfz), 2);
    // No wave is stored, and the zone falls back on the resolved path, not on the one the locator
    // filled in.
    EXPECT_TRUE(written().waves.empty());
    EXPECT_EQ(written().zones[0].sampleFile, u16(dir_.path() / "lib/a.wav"));
}

// The ranges become positions of 1e8 x hirand: 50,000,000 for a and b, 100,000,000 for c (lorand
// alone counts as hirand 1) and 25,000,000 for d. Ranked from the lowest, d is 1, a and b share 2,
// and c is 3 with no gap after the tie. The seq_position of e stays 7 and is marked by mode 0
// instead of 1.
TEST_F(SfzConversion, RandomRangesBecomePositions)
{
    // The region without a sample makes no zone and takes no place among
    // the ranks (counted, it would push c.wav to 4).
    const fs::path sfz = write("lib/Kit.sfz",
        "<region> sample=a.wav hirand=0.5\n<region> sample=b.wav hirand=0.5\n"
        "<region> hirand=0.75 lokey=60\n"
        "<region> sample=c.wav lorand=0.5\n<region> sample=d.wav hirand=0.25\n"
        "<region> sample=e.wav seq_position=7\n");
    ASSERT_EQ(convert(sfz), 2);
    std::vector<std::pair<int32_t, int32_t>> positions;
    for (const CZantrelStruct& zone : written().zones)
        positions.emplace_back(zone.cycleClass, zone.cycleMode);
    EXPECT_EQ(positions,
        (std::vector<std::pair<int32_t, int32_t>> { { 2, 1 }, { 2, 1 }, { 3, 1 }, { 1, 1 }, { 7, 0 } }));
}

// The file has groups 0 and 1, so split-off groups are numbered from 2 in the order they appear.
// In the first group a keeps 0, b gets 2, and c returns to 0 because it shares a's position; its
// other key range does not count as a start condition. In the second, d keeps 1, e gets 3, the
// release trigger gives f 4, and g, without sw_last, gets 5.
TEST_F(SfzConversion, RegionsThatStartApartFromTheirGroupGetGroupsOfTheirOwn)
{
    // Round robins, a key switch and a release trigger set per region: each
    // other set of conditions of a <group> goes to a group after the file's
    // own; regions that share them stay together.
    const fs::path sfz = write("lib/Sets.sfz",
        "<group> seq_length=2\n<region> sample=a.wav seq_position=1\n<region> sample=b.wav seq_position=2\n"
        "<region> sample=c.wav seq_position=1 lokey=70\n"
        "<group> sw_lokey=36 sw_hikey=37\n<region> sample=d.wav sw_last=36\n<region> sample=e.wav sw_last=37\n"
        "<region> sample=f.wav sw_last=36 trigger=release\n"
        "<region> sample=g.wav\n");
    ASSERT_EQ(convert(sfz), 2);
    std::vector<int32_t> groups;
    for (const CZantrelStruct& zone : written().zones)
        groups.push_back(zone.groupIndex);
    EXPECT_EQ(groups, (std::vector<int32_t> { 0, 2, 0, 1, 3, 4, 5 }));
    // Checked before zones[1] is read below.
    ASSERT_EQ(written().zones.size(), 7u);
    EXPECT_EQ(written().zones[1].groupName, u"SFZ Group 1") << "a split-off keeps its group's name";
}

// An empty file is a valid instrument: it gives a program named after the file, one wave map call
// and no zones. A missing file and a target other than 271 both give 1, but just the wrong target
// is reported to AssertFailed.
TEST_F(SfzConversion, EmptyUnreadableAndForeignTargets)
{
    ASSERT_EQ(convert(write("lib/Empty.sfz", "")), 2);
    EXPECT_EQ(written().waveMapCalls, 1);
    EXPECT_EQ(written().programNames, (std::vector<std::u16string> { u"Empty" }));
    EXPECT_TRUE(written().zones.empty());

    EXPECT_EQ(convert(dir_.path() / "lib/Missing.sfz"), 1);
    EXPECT_TRUE(written().programNames.empty()) << "nothing is written for a file that cannot be read";

    test::AssertRecorder asserts;
    EXPECT_EQ(convert(write("lib/Kit.sfz", "<region> sample=a.wav\n"), 272), 1);
    EXPECT_EQ(asserts.count("SFZToEXS"), 1u);
    EXPECT_TRUE(Locator::calls().empty());
}

// Through the import driver and the real writer: a ".zqi" the program reads
// (zlib payload, well-formed XML) with one zone per region.
TEST_F(SfzConversion, ThroughTheDriverWithTheRealWriter)
{
    if (!zt::haveProgram("sox") || !zt::haveProgram("python3"))
        GTEST_SKIP() << "needs sox and python3 (tools/install-deps)";
    // Null selects the real writer and locator in place of the fixture's recorders. The destructor
    // still restores what was installed before the test.
    SetWriterFactory(nullptr);
    SetSampleLocator(nullptr);
    fs::create_directories(dir_.path() / "lib");
    for (const char* name : { "low", "high" })
        ASSERT_EQ(zt::runCommand("sox -n -r 44100 -b 16 -c 1 '" + (dir_.path() / "lib" / name).string()
                      + ".wav' synth 0.05 sine 220")
                      .exitCode,
            0);
    const fs::path sfz = write("lib/Duo.sfz",
        "<group> loop_mode=one_shot\n"
        "<region> sample=low.wav hikey=59\n"
        "<region> sample=high.wav lokey=60 pitch_keycenter=72 volume=-3\n");
    CSamplerObject request;
    InitSamplerObject(request);
    SetItemNameAndPath(request, u"Duo.sfz", u16(sfz));
    request.typeCode = 345;
    // No slots and a default context, so this run reports no progress.
    abi::CProgressInfo* slots = nullptr;
    CProgressContext context;
    abi::CImportOptions options {};
    CImportOptions* optionsPointer = &options;
    std::u16string source = u16(sfz);
    int32_t type = 345;
    int32_t location = 0;
    int32_t target = 271;
    uint8_t session = 1;
    ASSERT_EQ(SendToImportDriver(nullptr, &request, source, type, location, u16(out()), u16(samples()),
                  target, nullptr, context, slots, &optionsPointer, results_, session),
        2);
    // The request is cleared after each run and initialised again before the next, so no state of
    // the first run reaches the second.
    ClearSamplerObject(request);
    ASSERT_EQ(results_.size(), 1u);
    const fs::path zqi = out() / "Duo.zqi";
    EXPECT_EQ(WideToUtf8(results_[0]->path), zqi.string());
    EXPECT_EQ(results_[0]->typeCode, 271);

    const fs::path xml = dir_.path() / "Duo.xml";
    // The inflated text is returned for the searches below and also written to the xml path, where
    // xmllint reads it.
    const std::string document = test::InflatedPatchDocument(zqi, xml);
    ASSERT_FALSE(document.empty());
    if (zt::haveProgram("xmllint")) {
        EXPECT_EQ(zt::runCommand("xmllint --noout '" + xml.string() + "'").exitCode, 0);
    }
    // The blank after the name keeps longer element names that begin the same way out of the
    // count.
    const std::size_t zones = test::CountElements(document, "<Z2_Zone ");
    EXPECT_EQ(zones, 2u);
    EXPECT_NE(document.find("SFZ Group 1"), std::string::npos);

    // Converted into a folder that holds an instrument of its name (the
    // user's own), that one is kept and the new one is numbered beside it.
    zt::writeFile(zqi, std::string("the user's own Duo"));
    // Needed here because the driver is called directly; convert would empty the list itself.
    results_.clear();
    InitSamplerObject(request);
    SetItemNameAndPath(request, u"Duo.sfz", u16(sfz));
    request.typeCode = 345;
    ASSERT_EQ(SendToImportDriver(nullptr, &request, source, type, location, u16(out()), u16(samples()),
                  target, nullptr, context, slots, &optionsPointer, results_, session),
        2);
    ClearSamplerObject(request);
    ASSERT_EQ(results_.size(), 1u);
    EXPECT_EQ(WideToUtf8(results_[0]->path), (out() / "Duo 1.zqi").string());
    EXPECT_TRUE(zt::readTextFile(zqi) == "the user's own Duo") << "replaced";
}

// Debian's polyphone exports every preset of a General MIDI sound font as an
// SFZ instrument: each converts, and every zone's key range and loop points
// are those python3 reads from the text, its sample a file that exists.
TEST_F(SfzConversion, PolyphoneExportsOfASoundFont)
{
    const fs::path font = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (!zt::haveProgram("polyphone") || !zt::haveProgram("python3") || !fs::exists(font))
        GTEST_SKIP() << "needs polyphone, python3 and timgm6mb-soundfont (tools/install-deps)";
    // Only the locator is the real one here. The recording writer stays, so the zones can be
    // inspected while the samples have to be found on disk.
    SetSampleLocator(nullptr);
    const fs::path exported = dir_.path() / "export";
    fs::create_directories(exported);
    // The offscreen platform lets the Qt program run on a machine without a display.
    ASSERT_EQ(zt::runCommand("QT_QPA_PLATFORM=offscreen polyphone -3 -i '" + font.string() + "' -d '"
                  + exported.string() + "' >/dev/null 2>&1")
                  .exitCode,
        0);
    // Per region: file, lokey, hikey, loop_start, loop_end (-1 when not
    // written), with the <group> opcodes inherited.
    zt::writeFile(dir_.path() / "regions.py",
        "import os, re, sys\n"
        "for root, _, files in os.walk(sys.argv[1]):\n"
        "  for f in sorted(files):\n"
        "    if not f.endswith('.sfz'): continue\n"
        "    p = os.path.join(root, f)\n"
        "    group, region, regions = {}, None, []\n"
        "    for line in open(p, encoding='utf-8', errors='replace'):\n"
        "      line = line.split('//')[0].strip()\n"
        "      if not line: continue\n"
        "      if line.startswith('<'):\n"
        "        if region is not None: regions.append(region)\n"
        "        region = None\n"
        "        if line == '<group>': group = {}\n"
        "        elif line == '<region>': region = dict(group)\n"
        "        continue\n"
        "      target = region if region is not None else group\n"
        "      if line.startswith('sample='): continue\n"
        "      for name, value in re.findall(r'(\\w+)=(\\S+)', line): target[name] = value\n"
        "    if region is not None: regions.append(region)\n"
        "    for r in regions:\n"
        "      print('\\t'.join([p, r.get('lokey', r.get('key', '0')), r.get('hikey', r.get('key', '127')),\n"
        "                        r.get('loop_start', '-1'), r.get('loop_end', '-1')]))\n");
    // The script is a second, independent reading of the same text. It prints one line per region
    // with five fields split by tabs: path, lokey, hikey, loop_start and loop_end. A region with
    // key=60 and no range counts as 60 to 60.
    const zt::CommandResult listed = zt::runCommand(
        "python3 '" + (dir_.path() / "regions.py").string() + "' '" + exported.string() + "'");
    ASSERT_EQ(listed.exitCode, 0);
    std::map<std::string, std::vector<std::vector<std::string>>> expected;
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');)
            fields.push_back(field);
        ASSERT_EQ(fields.size(), 5u) << line;
        // Regions stay in file order within each path, which the comparison by index below depends
        // on.
        expected[fields[0]].push_back(fields);
    }
    // Guards against an empty pass: if the export or the script gave nothing, the loop below would
    // check nothing and still succeed.
    ASSERT_GT(expected.size(), 100u);
    std::size_t zones = 0;
    for (const auto& [file, regions] : expected) {
        // Names the instrument in any failure below, since the same checks run for each exported
        // file.
        SCOPED_TRACE(file);
        ASSERT_EQ(convert(file), 2);
        const test::WriterRecord& w = written();
        ASSERT_EQ(w.zones.size(), regions.size());
        for (std::size_t i = 0; i < regions.size(); ++i) {
            const CZantrelStruct& zone = w.zones[i];
            EXPECT_EQ(zone.sample.lowKey, std::stoi(regions[i][1])) << i;
            EXPECT_EQ(zone.sample.highKey, std::stoi(regions[i][2])) << i;
            const int32_t loopStart = std::stoi(regions[i][3]);
            const int32_t loopEnd = std::stoi(regions[i][4]);
            // Loop points are compared when both are written and the end lies after the start.
            // With -1 for a missing start, or an end of 0, the zone's loop is left unchecked.
            if (loopStart >= 0 && loopEnd > loopStart) {
                EXPECT_EQ(zone.sample.loopStart, loopStart) << i;
                EXPECT_EQ(zone.sample.loopEnd, loopEnd) << i;
            }
            EXPECT_TRUE(fs::exists(fs::path(zone.sampleFile))) << utf8(zone.sampleFile);
        }
        zones += w.zones.size();
        // Each conversion adds a recording, so they are dropped to keep memory from growing with
        // the number of presets. This comes after the last use of w, which refers into the list.
        test::RecordingWriter::recordings().clear();
    }
    // Like the count of files above, this makes sure that the loop compared a real number of
    // zones.
    EXPECT_GT(zones, 500u);
}

} // namespace
} // namespace morvex
