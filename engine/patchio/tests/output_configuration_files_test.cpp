// Output-section presets: the layout a preset is read over, the reader and
// writer of ".cfg" files, the engine's default preset with its fallback, and
// the output channel labels the host is given.
#include "engine/patchio/output_configuration_files.h"

#include "engine/paths/program_folders.h"
#include "engine/instrument/instrument.h"
#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/output_configuration.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/model/tests/fake_host.h"

#include "testsupport/path_test_support.h"
#include "testsupport/python_oracle.h"
#include "testsupport/test_support.h"

#include "varave/gp/message_box.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Builds the value from single bytes, least significant first, so it depends on neither the host's
// byte order nor alignment: 12 90 A8 7F gives 0x7FA89012. Nothing checks the range, so the caller
// must know that at + 3 lies inside the vector.
uint32_t le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// SetUp deletes this folder with all it holds, so a test that wants a file here has to create the
// folder again first.
fs::path defaultFolderOnDisk() { return fs::path(defaultDataFolder().toText(false, BPath::kPosix)); }

// Records what the reader asks of the later layers.
class RecordingServices final : public OutputConfigurationServices {
public:
    // Leaves the engine alone and returns what the test put in textAnswer, so both outcomes of the
    // text reader can be played through.
    bool readTextForm(BEngine&, const BPath& path) override
    {
        textReads.push_back(path.toText(false, BPath::kPosix));
        return textAnswer;
    }
    // Only counts the call and moves no route. A test of the real rerouting has to uninstall this
    // double first.
    void rerouteInstruments(BEngine&) override { ++reroutes; }

    std::vector<std::string> textReads;
    bool textAnswer = true;
    int reroutes = 0;
};

// Gives each test a fresh instrument on a fake host, with the recording services installed. The
// services are registered by address and the instrument holds a raw host pointer, so the order of
// teardown matters.
class OutputPresets : public enginetest::PoolsTest {
protected:
    void SetUp() override
    {
        PoolsTest::SetUp();
        gPreferences.numCPUsInUse = 1;
        host = std::make_unique<enginetest::FakeHost>();
        host->outputChannels = 128;
        instrument = std::make_unique<BInstrument>(host.get());
        // Each test starts without a default preset on disk.
        std::error_code ignored;
        // The error_code overload does not throw, and a folder that does not exist is no error for
        // remove_all.
        fs::remove_all(defaultFolderOnDisk(), ignored);
        setOutputConfigurationServices(&services);
    }
    void TearDown() override
    {
        // The hook goes first because it points at a member of this fixture. The instrument goes
        // before the host it was built on.
        setOutputConfigurationServices(nullptr);
        instrument.reset();
        host.reset();
        PoolsTest::TearDown();
    }

    BOutputConfiguration& outputs() { return instrument->rack().outputs; }

    // Sets only these three fields; volume, effects and the rest keep their values unless the test
    // calls resetPartitions first. An aux of -1 makes the strip a plain output, 0 and up makes it
    // the return of that aux.
    void setStrip(int32_t i, int16_t channels, int16_t aux, const char* name)
    {
        outputs().strips[i].numChannels = channels;
        outputs().strips[i].auxIdx = aux;
        outputs().strips[i].setName(name);
    }

    // The strips as "name:channels:aux" up to the first without channels.
    std::vector<std::string> usedStrips()
    {
        std::vector<std::string> out;
        // Stops at the first strip without channels, so a strip behind a gap never shows up in the
        // result. Tests that care about such strips look at them directly.
        for (const OutputPartition& s : outputs().strips) {
            if (s.numChannels <= 0)
                break;
            // std::string must not be built from a null pointer, so a strip without name text is
            // shown with an empty name.
            out.push_back(std::string(s.name.text() ? s.name.text() : "") + ":" + std::to_string(s.numChannels)
                          + ":" + std::to_string(s.auxIdx));
        }
        return out;
    }

    zt::TempDir dir;
    RecordingServices services;
    std::unique_ptr<enginetest::FakeHost> host;
    std::unique_ptr<BInstrument> instrument;
};

// Channel numbers run on from the stereo strips into the mono ones: two stereo strips take 1 to 4,
// so the first mono strip is "Mono 5".
TEST_F(OutputPresets, DefaultLayoutNamesStereoThenMonoStrips)
{
    struct Case {
        int32_t stereo, mono;
        std::vector<std::string> strips;
    };
    std::vector<std::string> sixteen;
    // Strip i covers channels 2i + 1 and 2i + 2, so i = 0 gives "St 1/2" and i = 15 gives "St
    // 31/32".
    for (int i = 0; i < 16; ++i)
        sixteen.push_back("St " + std::to_string(2 * i + 1) + "/" + std::to_string(2 * i + 2) + ":2:-1");
    const Case cases[] = {
        {2, 2, {"St 1/2:2:-1", "St 3/4:2:-1", "Mono 5:1:-1", "Mono 6:1:-1"}},
        {16, 0, sixteen},
        {0, 1, {"Mono 1:1:-1"}},
    };
    for (const Case& c : cases) {
        // Strip 40 lies past the largest layout here, 16 strips, and behind a gap that usedStrips
        // does not cross. It is filled anew for each case because the reset before it has cleared
        // it.
        setStrip(40, 2, 3, "left over");
        outputs().numOutStereo = c.stereo;
        outputs().numOutMono = c.mono;
        outputs().resetToDefaultLayout();
        EXPECT_EQ(usedStrips(), c.strips) << c.stereo << " stereo, " << c.mono << " mono";
        EXPECT_EQ(outputs().strips[40].numChannels, 0) << "every other strip is reset";
        EXPECT_EQ(outputs().strips[40].auxIdx, -1);
    }
    EXPECT_EQ(sixteen.back(), "St 31/32:2:-1");
    // A section as built has 16 stereo strips.
    EXPECT_EQ(BOutputConfiguration().numOutStereo, 16);
}

TEST_F(OutputPresets, WrittenPresetHasTheKindSixHeaderAndReadsBackEqual)
{
    outputs().resetPartitions();
    // Two plain outputs and the four aux returns 0 to 3. Reading drops returns beyond these four,
    // so a layout with more of them would not come back equal.
    setStrip(0, 2, -1, "Main");
    // The last two bytes are one UTF-8 character, which shows that a name outside ASCII survives
    // the round trip.
    setStrip(1, 6, -1, "Surround \xC3\xA9");
    setStrip(2, 2, 0, "aux 1");
    setStrip(3, 2, 1, "aux 2");
    setStrip(4, 1, 2, "aux 3");
    setStrip(5, 2, 3, "aux 4");
    outputs().strips[1].volume = 0.5f;
    outputs().physOutMapping[3] = 7;
    const BPath file = posixPath((dir / "mine.cfg").string());
    ASSERT_TRUE(writeOutputConfiguration(*instrument, file));

    const std::vector<uint8_t> bytes = zt::readFile(dir / "mine.cfg");
    // The header takes 222 bytes. The check stops the test before the fixed offsets below could
    // read past the end, and shows that some payload follows.
    ASSERT_GT(bytes.size(), 222u);
    EXPECT_EQ(le32(bytes, 0), 0x7FA89012u);
    EXPECT_EQ(le16(bytes, 8), 0x0110);
    EXPECT_EQ(le16(bytes, 14), 6);
    EXPECT_EQ(le32(bytes, 46), 0x05060500u);
    // The field at offset 4 holds the packed size, so header and payload together must account for
    // the whole file.
    EXPECT_EQ(le32(bytes, 4), bytes.size() - 222) << "the packed payload follows the header alone";
    // zlib's CRC-32 of the packed payload, as python computes it.
    const std::vector<std::string> crc = zt::pythonMap(
        "    import zlib, struct\n"
        "    n = struct.unpack_from('<I', b, 4)[0]\n"
        "    return struct.pack('<I', zlib.crc32(b[222:222 + n]))\n",
        {std::string(bytes.begin(), bytes.end())});
    ASSERT_EQ(crc.size(), 1u);
    // The checksum sits at offsets 182 to 185, least significant byte first, as the "<I" format
    // packs it. Comparing as hex keeps a failure readable.
    EXPECT_EQ(zt::toHex(crc[0]), zt::toHex(std::vector<uint8_t>(bytes.begin() + 182, bytes.begin() + 186)));

    const std::vector<std::string> written = usedStrips();
    outputs().resetPartitions();
    // Put back by hand to a value other than the written 7, so that the 7 expected after the read
    // can only come from the file.
    outputs().physOutMapping[3] = 3;
    // With false as the last argument the read does not reroute instruments, hence the count of 0
    // below. The next test passes true and expects 1.
    ASSERT_TRUE(readOutputConfiguration(*instrument, file, false));
    EXPECT_EQ(usedStrips(), written);
    EXPECT_FLOAT_EQ(outputs().strips[1].volume, 0.5f);
    EXPECT_EQ(outputs().physOutMapping[3], 7);
    EXPECT_EQ(services.reroutes, 0);
}

TEST_F(OutputPresets, ReadResetsEffectsAndLeavesExactlyFourActiveStrips)
{
    outputs().resetPartitions();
    setStrip(0, 2, -1, "main");
    // Writes returns 0 to 5 on strips 1 to 6. Return 2 is mono, so the comparison also shows that
    // each kept strip has its own channel count.
    for (int16_t k = 0; k < 6; ++k)
        setStrip(1 + k, k == 2 ? 1 : 2, k, ("ret " + std::to_string(k)).c_str());
    // Strip 3 holds return 2, which survives the read. The defaults found there later therefore
    // come from the effect reset and not from a dropped strip.
    outputs().strips[3].effects[0].outLevel = 0.25f;
    outputs().strips[3].effects[0].bypass = true;
    const BPath file = posixPath((dir / "six.cfg").string());
    ASSERT_TRUE(writeOutputConfiguration(*instrument, file));

    ASSERT_TRUE(readOutputConfiguration(*instrument, file, true));
    // Seven strips were written and five come back: the main output and returns 0 to 3. Returns 4
    // and 5 are cleared.
    EXPECT_EQ(usedStrips(),
              (std::vector<std::string>{"main:2:-1", "ret 0:2:0", "ret 1:2:1", "ret 2:1:2", "ret 3:2:3"}));
    // usedStrips ends at strip 5, so the loop looks at everything behind it as well.
    for (int32_t i = 5; i < BOutputConfiguration::kStrips; ++i)
        EXPECT_EQ(outputs().strips[i].numChannels, 0) << "strip " << i;
    EXPECT_EQ(outputs().strips[5].auxIdx, -1);
    EXPECT_FLOAT_EQ(outputs().strips[3].effects[0].outLevel, 1.0f) << "effects go back to their defaults";
    EXPECT_FALSE(outputs().strips[3].effects[0].bypass);
    EXPECT_EQ(services.reroutes, 1);
}

// A preset with fewer strips: instruments, groups and buses on strips it no
// longer offers as outputs (gone, or now an aux return) are routed again to
// where the output menus can show them.
TEST_F(OutputPresets, ReadingAPresetReroutesWhatPlayedIntoVanishedStrips)
{
    // The preset offers strip 0 as its only output, since strips 1 to 4 are aux returns. Whatever
    // plays into strips 1 to 6 loses its target once the file is read.
    outputs().resetPartitions();
    setStrip(0, 2, -1, "main");
    for (int16_t k = 0; k < 4; ++k)
        setStrip(1 + k, 2, k, ("ret " + std::to_string(k)).c_str());
    const BPath file = posixPath((dir / "few.cfg").string());
    ASSERT_TRUE(writeOutputConfiguration(*instrument, file));

    outputs().resetPartitions();
    // Before the read strips 0 to 6 are all plain outputs, so the routes set up below start from
    // valid targets.
    for (int32_t i = 0; i < 7; ++i)
        setStrip(i, 2, -1, ("s" + std::to_string(i)).c_str());
    BBank& rack = instrument->rack();
    BProgram* first = rack.createInstrument(0);
    // A slot spans 128 program addresses, so address 128 lands in slot 1, whose output strip is
    // set below.
    BProgram* second = rack.createInstrument(128);
    ASSERT_TRUE(first && second);
    rack.slot(1)->setOutputStrip(6, true);
    struct Route {
        int32_t before, after;
        const char* what;
    };
    // Targets from kBusTargetBase on name a bus, not a strip, and must come through untouched. A
    // lost strip turns into -1, the instrument's own output.
    const Route groups[] = {
        {6, -1, "a strip past the new ones"},
        {1, -1, "a strip that is now an aux return"},
        {0, 0, "a strip the preset keeps"},
        {BGroup::kBusTargetBase + 2, BGroup::kBusTargetBase + 2, "a bus"},
        {-1, -1, "the instrument's output"},
    };
    // Strip 5 is gone and strip 3 has become a return, so both fall back to -1. The value -2 names
    // no strip and has to stay.
    const Route buses[] = {{5, -1, "gone"}, {3, -1, "aux return"}, {0, 0, "kept"}, {-2, -2, "past the inserts"}};
    for (const Route& r : groups) {
        // The check loop further down uses indices 0 to 4, so it counts on a new program having no
        // groups and on each call appending one.
        const int32_t g = first->addGroup(-1, nullptr, false);
        ASSERT_GE(g, 0);
        first->group(g)->outputTarget = r.before;
    }
    for (size_t b = 0; b < std::size(buses); ++b)
        second->buses[b].output = buses[b].before;

    // The recording double would only count the call and leave the routes as they are.
    setOutputConfigurationServices(nullptr); // the engine's own re-attachment
    ASSERT_TRUE(readOutputConfiguration(*instrument, file, true));
    EXPECT_EQ(usedStrips().size(), 5u);
    // A slot falls back to strip 0, unlike groups and buses, which fall back to -1.
    EXPECT_EQ(rack.slot(1)->outputStrip, 0);
    for (int32_t g = 0; g < int32_t(std::size(groups)); ++g)
        EXPECT_EQ(first->group(g)->outputTarget, groups[g].after) << "group on " << groups[g].what;
    for (size_t b = 0; b < std::size(buses); ++b)
        EXPECT_EQ(second->buses[b].output, buses[b].after) << "bus on " << buses[b].what;
}

TEST_F(OutputPresets, TextFormGoesToItsReaderInEitherByteOrder)
{
    // A hex escape goes on for as long as hex digits follow, so the text behind it has to start
    // with a letter such as r. The second string has the same four signature bytes in reverse.
    const std::string little("\x73\xA6\x0F\x11rest", 8);
    const std::string big("\x11\x0F\xA6\x73rest", 8);
    int n = 0;
    for (const std::string& head : {little, big}) {
        const fs::path p = dir / ("old" + std::to_string(n++) + ".cfg");
        zt::writeFile(p, head);
        // n was already raised when the file name was made, so the first pass answers true and the
        // second false.
        services.textAnswer = n == 1;
        EXPECT_EQ(readOutputConfiguration(*instrument, posixPath(p.string()), true), services.textAnswer);
        ASSERT_EQ(services.textReads.size(), size_t(n));
        EXPECT_EQ(services.textReads.back(), p.string());
        // Stays at 1 in both passes: the first read succeeds and reroutes, the second fails and
        // must not add to the count.
        EXPECT_EQ(services.reroutes, 1) << "instruments attached again after the read, not after a failure";
    }
    // Without a text reader installed the older form cannot be read.
    setOutputConfigurationServices(nullptr);
    // This same file was accepted above while the reader was installed, so the refusal comes from
    // the missing reader alone.
    EXPECT_FALSE(readOutputConfiguration(*instrument, posixPath((dir / "old0.cfg").string()), false));
}

TEST_F(OutputPresets, ReaderRefusesWhatIsNotAPreset)
{
    const fs::path shortFile = dir / "short.cfg";
    zt::writeFile(shortFile, std::string("1234567"));
    const fs::path junk = dir / "junk.cfg";
    // At 400 bytes the junk is longer than the 222-byte header, so it has to be refused for its
    // content and not for its length.
    zt::writeFile(junk, std::string(400, 'x'));
    // A good preset whose payload was damaged after writing.
    const BPath good = posixPath((dir / "good.cfg").string());
    ASSERT_TRUE(writeOutputConfiguration(*instrument, good));
    std::vector<uint8_t> bytes = zt::readFile(dir / "good.cfg");
    // The payload runs to the end of the file, so the third byte from the end belongs to it. Xor
    // with a nonzero value is sure to change the byte, and the header with its checksum stays as
    // written.
    bytes[bytes.size() - 3] ^= 0x5A;
    zt::writeFile(dir / "bad.cfg", bytes);
    for (const char* name : {"missing.cfg", "short.cfg", "junk.cfg", "bad.cfg"})
        EXPECT_FALSE(readOutputConfiguration(*instrument, posixPath((dir / name).string()), false)) << name;
    // None of the four files may be taken for the older text form.
    EXPECT_TRUE(services.textReads.empty());
}

TEST_F(OutputPresets, FailedWriteLeavesTheOldFile)
{
    // The folder "no" does not exist, and the write must fail instead of creating it. The entry
    // count below would notice it too.
    EXPECT_FALSE(writeOutputConfiguration(*instrument, posixPath((dir / "no" / "such.cfg").string())));
    zt::writeFile(dir / "kept.cfg", std::string("keep me"));
    // The last argument forbids replacing an existing file.
    EXPECT_FALSE(writeOutputConfiguration(*instrument, posixPath((dir / "kept.cfg").string()), false));
    EXPECT_EQ(zt::readFile(dir / "kept.cfg"), std::vector<uint8_t>({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    // A default-built directory_iterator is the end marker, so the distance is the number of
    // entries. One entry means kept.cfg alone.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "no temporary file is left behind";

    // A preset marked read-only is not replaced, even when replacing is asked for.
    const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(dir / "kept.cfg", readOnly);
    EXPECT_FALSE(writeOutputConfiguration(*instrument, posixPath((dir / "kept.cfg").string()), true));
    EXPECT_EQ(zt::readFile(dir / "kept.cfg"), std::vector<uint8_t>({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    EXPECT_EQ(fs::status(dir / "kept.cfg").permissions() & fs::perms::all, readOnly);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_F(OutputPresets, MissingDefaultGetsTheFallbackWrittenOnce)
{
    // Building the instrument does not load the preset yet. The channel query below is what
    // triggers it.
    ASSERT_FALSE(instrument->outputConfigurationLoaded);
    QV::AB::ChannelInfo info;
    instrument->getOutputChannelInfo(0, info);
    EXPECT_TRUE(instrument->outputConfigurationLoaded);
    EXPECT_EQ(instrument->outputConfigFile.toText(false, BPath::kNativeStyle), "outputs_sta.cfg");
    EXPECT_STREQ(outputs().name.text(), "New (default)");
    const std::vector<std::string> fallback = {"st. 1:2:-1", "st. 2:2:-1", "surr. 5.1:6:-1", "aux 1:2:0",
                                               "aux 2:2:1", "aux 3:2:2", "aux 4:2:3"};
    EXPECT_EQ(usedStrips(), fallback);
    const fs::path written = defaultFolderOnDisk() / "outputs_sta.cfg";
    ASSERT_TRUE(fs::exists(written));

    const std::vector<uint8_t> fallbackBytes = zt::readFile(written);

    // The written fallback reads back as the same layout.
    outputs().resetPartitions();
    // Without clearing the flag the next call would return early and leave the strips empty, as
    // the end of this test shows.
    instrument->outputConfigurationLoaded = false;
    instrument->loadDefaultOutputConfiguration("outputs_sta.cfg");
    EXPECT_EQ(usedStrips(), fallback);
    EXPECT_EQ(zt::readFile(written), fallbackBytes) << "a readable default is not written again";

    // Loaded once per engine: a later change of the file is not read.
    outputs().resetPartitions();
    // The flag is set again by the load above, so this call leaves the emptied strips alone
    // although a readable file is there.
    instrument->loadDefaultOutputConfiguration("outputs_sta.cfg");
    EXPECT_TRUE(usedStrips().empty());
}

TEST_F(OutputPresets, DamagedDefaultStaysByteForByte)
{
    // SetUp removed the folder, and a preset cannot be written into a folder that does not exist.
    fs::create_directories(defaultFolderOnDisk());
    const fs::path file = defaultFolderOnDisk() / "outputs_sta.cfg";
    // A preset whose header was changed after writing (it asks for a newer
    // reader, and its digest no longer matches).
    ASSERT_TRUE(writeOutputConfiguration(*instrument, posixPath(file.string())));
    std::vector<uint8_t> bytes = zt::readFile(file);
    // The field at 46 is stored least significant byte first, so offset 49 is its top byte:
    // 0x05060500 becomes 0x7F060500.
    bytes[46 + 3] = 0x7F;
    zt::writeFile(file, bytes);
    // One strip before the load, so the seven found afterwards must be the fallback layout.
    setStrip(0, 2, -1, "before");

    instrument->loadDefaultOutputConfiguration("outputs_sta.cfg");
    // A missing default is written to disk, but a damaged one is kept as it is. The fallback is
    // then used in memory only.
    EXPECT_EQ(zt::readFile(file), bytes);
    EXPECT_EQ(usedStrips().size(), 7u) << "the fallback layout is used meanwhile";
    EXPECT_STREQ(outputs().name.text(), "New (default)");
    // Set even though the file could not be read, so the load is not tried again at every query.
    EXPECT_TRUE(instrument->outputConfigurationLoaded);
}

TEST_F(OutputPresets, ChannelInfoDescribesThePortsForTheHost)
{
    // Keeps the first channel query from loading the default preset over the strips set up here.
    instrument->outputConfigurationLoaded = true;
    outputs().resetPartitions();
    const std::string longName = "Forty characters of a rather long name!!";
    const struct {
        int16_t channels;
        const char* name;
    } strips[] = {{1, "mono"}, {2, "stereo"}, {3, "three"}, {4, "quad"},
                  {5, "five"}, {6, "six"},      {7, "seven"}, {8, "eight"}};
    for (int32_t i = 0; i < 8; ++i)
        setStrip(i, strips[i].channels, -1, strips[i].name);
    setStrip(8, 2, -1, longName.c_str());
    // 31 ASCII bytes, then a two-byte character across the 32-byte limit.
    setStrip(9, 2, -1, (std::string(31, 'a') + "\xC3\xA9z").c_str());

    // Up to two channels the value equals the channel count, and from three on it is one higher:
    // stereo gives 2, three gives 4, quad gives 5.
    const int32_t arrangement[] = {1, 2, 4, 5, 6, 7, 8, 9};
    for (uint32_t port = 0; port < 8; ++port) {
        QV::AB::ChannelInfo info;
        info.nameRoom = 16;
        EXPECT_TRUE(instrument->getOutputChannelInfo(port, info));
        EXPECT_EQ(info.channelConfig, arrangement[port]) << strips[port].name;
        EXPECT_EQ(info.name, strips[port].name);
    }
    QV::AB::ChannelInfo info;
    // The name limit is the given room but at least 32 bytes. The long name has 40, so a room of 8
    // cuts it to 32 and a room of 64 leaves it whole.
    info.nameRoom = 8;
    EXPECT_TRUE(instrument->getOutputChannelInfo(8, info));
    EXPECT_EQ(info.name, longName.substr(0, 32)) << "a small room still gets 32 characters";
    info.nameRoom = 64;
    EXPECT_TRUE(instrument->getOutputChannelInfo(8, info));
    EXPECT_EQ(info.name, longName);
    info.nameRoom = 8;
    EXPECT_TRUE(instrument->getOutputChannelInfo(9, info));
    // The two-byte character would fill bytes 32 and 33 and so cross the limit. It is dropped
    // whole, with the z behind it.
    EXPECT_EQ(info.name, std::string(31, 'a')) << "never cut inside a character";

    EXPECT_FALSE(instrument->getOutputChannelInfo(10, info)) << "past the configured ports";
    // A refused port still gets a defined configuration value, 1, in place of the one left from
    // the call before.
    EXPECT_EQ(info.channelConfig, 1);
    // This port number turns negative as a signed 32-bit index, so a check of the upper bound
    // alone would let it through.
    EXPECT_FALSE(instrument->getOutputChannelInfo(0x80000000u, info));
}

} // namespace

// The user's load of a preset and the saving of the default one, with the
// messages the user sees.
class UserOutputPresets : public OutputPresets {
protected:
    void SetUp() override
    {
        OutputPresets::SetUp();
        // The replacement captures this fixture and has to be removed before the fixture goes. The
        // text arrives as a view, so a copy is stored.
        QV::GP::setMessageBoxReplacement([this](std::string_view text, int, int, int icon, const char*) {
            messages.emplace_back(text);
            icons.push_back(icon);
            return QV::GP::MessageBoxResult::ok;
        });
    }
    void TearDown() override
    {
        QV::GP::setMessageBoxReplacement(nullptr);
        OutputPresets::TearDown();
    }
    std::vector<std::string> messages;
    std::vector<int> icons;
};

TEST_F(UserOutputPresets, ADamagedFileFallsBackToTheDefaultAndSaysSo)
{
    // The default on disk is a known layout.
    outputs().resetPartitions();
    // One output and four returns, a shape that reads back unchanged, so the strips can be
    // compared with the saved ones.
    setStrip(0, 2, -1, "def main");
    setStrip(1, 2, 0, "r1");
    setStrip(2, 2, 1, "r2");
    setStrip(3, 2, 2, "r3");
    setStrip(4, 2, 3, "r4");
    ASSERT_TRUE(saveDefaultOutputConfiguration(*instrument));
    ASSERT_TRUE(fs::exists(defaultFolderOnDisk() / "outputs_def.cfg"));
    const std::vector<std::string> defaults = usedStrips();

    // A user file cut short behind its header.
    const fs::path user = dir / "user.cfg";
    setStrip(0, 2, -1, "user main");
    ASSERT_TRUE(writeOutputConfiguration(*instrument, posixPath(user.string())));
    std::vector<uint8_t> bytes = zt::readFile(user);
    // Leaves the 222-byte header intact with just 8 bytes of payload behind it, so the damage only
    // shows once the payload is read.
    bytes.resize(230);
    zt::writeFile(user, bytes);
    // Differs from both the saved default and the user file, so the comparison tells which layout
    // ended up in use.
    setStrip(0, 2, -1, "current");

    // The result is false although a layout was loaded: it speaks for the requested file, not for
    // the default that stepped in.
    EXPECT_FALSE(loadOutputConfigurationFile(*instrument, posixPath(user.string())));
    EXPECT_EQ(usedStrips(), defaults);
    ASSERT_EQ(messages, std::vector<std::string>{"loading of output configuration failed. rewinding to default"});
    EXPECT_EQ(icons[0], QV::GP::MessageBoxIcon::error);

    messages.clear();
    // A file that does not exist has its own message, distinct from the one for a file that cannot
    // be read.
    EXPECT_FALSE(loadOutputConfigurationFile(*instrument, posixPath((dir / "none.cfg").string())));
    EXPECT_EQ(messages, std::vector<std::string>{"output configuration file not found"});
}

TEST_F(UserOutputPresets, TheSavedDefaultLoadsBackEqualWithoutAMessage)
{
    outputs().resetPartitions();
    setStrip(0, 6, -1, "Surround");
    setStrip(1, 2, 0, "a");
    setStrip(2, 2, 1, "b");
    setStrip(3, 1, 2, "c");
    setStrip(4, 2, 3, "d");
    // usedStrips does not include the volume, so it is compared on its own after the load.
    outputs().strips[0].volume = 0.25f;
    ASSERT_TRUE(saveDefaultOutputConfiguration(*instrument));
    const fs::path file = defaultFolderOnDisk() / "outputs_def.cfg";
    ASSERT_TRUE(fs::exists(file)) << "the engine's default name in the default data folder";
    const std::vector<std::string> saved = usedStrips();
    outputs().resetPartitions();
    EXPECT_TRUE(loadOutputConfigurationFile(*instrument, posixPath(file.string())));
    EXPECT_EQ(usedStrips(), saved);
    EXPECT_FLOAT_EQ(outputs().strips[0].volume, 0.25f);
    EXPECT_TRUE(messages.empty());
}
