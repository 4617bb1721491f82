// Roland objects, S-50 data and S-7x images built from their byte layout
// and converted through the session entry: one instrument of all patches,
// the bulk walk of images and CD folders, the key-map zones, the copies
// left in the temporary folder and the reads that fail.

#include "sampleimport/formats/emu_convert/tests/emu_convert_fixture.h"
#include "sampleimport/formats/roland_convert/roland_converters.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/source_listing.h"
#include "sampleimport/support/text_edit.h"

#include <gtest/gtest.h>

#include <map>

namespace morvex::test {
namespace {

constexpr int32_t kRolType = 211;
constexpr int32_t kOutType = 264;
constexpr int32_t kS50NameType = 517;

// Three patches over two partials and three samples.
const char* kThreePatches = R"({"name": "OBJECT", "patches": [
    {"name": "Piano", "keys": 0, "tune": [1, 0]},
    {"name": "Bass", "keys": 1},
    {"name": "Pad", "keys": 0, "octave": 1}],
  "partials": [{"samples": [0, 1]}, {"samples": [2]}],
  "samples": [{"name": "Low", "frames": 300, "seed": 1}, {"name": "High", "frames": 200, "seed": 2},
              {"name": "Deep", "frames": 100, "seed": 3}]})";

class RolandConversion : public ConverterSession {
protected:
    // Writes one object built from `job` into the data folder and returns its path. The file name
    // is spliced in behind the opening brace at index 0, followed by a comma, so `job` must start
    // with its brace and hold at least one member: an empty object would end in a dangling comma.
    std::u16string object(const std::string& out, const std::string& job)
    {
        std::string withOut = job;
        withOut.insert(1, R"("out": ")" + out + R"(", )");
        build("sampleimport/formats/roland_convert/tests/data/roland_objects.py", "[" + withOut + "]");
        return u16(dataDir() / out);
    }
};

TEST_F(RolandConversion, AnObjectsPatchesMakeOneInstrumentNamedAfterTheItem)
{
    const Program program = convert(object("Object.rol", kThreePatches), kRolType, u"Grand");
    EXPECT_EQ(programNames(), (std::vector<std::u16string> { u"Piano", u"Bass", u"Pad" }));
    // No patch asks for the file to be written when it is added. The single document checked next
    // therefore has to come from one write after the last patch.
    for (const RecordedProgram& p : writers.log.programs)
        EXPECT_EQ(p.writeNow, 0);
    EXPECT_EQ(writers.log.documents, (std::vector<std::u16string> { u"Grand" }));
    ASSERT_EQ(program.items.size(), 1u);
    // Several programs in one file make a multi.
    EXPECT_TRUE(program.items[0].path.ends_with("/Grand.zqm")) << program.items[0].path;
    EXPECT_TRUE(std::filesystem::exists(program.items[0].path));

    const auto& piano = writers.log.programs[0].zones;
    ASSERT_EQ(piano.size(), 2u) << "the two samples of partial 0";
    // The key table has 88 entries starting at key 21, so a patch with one partial on all its keys
    // gives one run, 21 to 21 + 87 = 108.
    EXPECT_EQ(piano[0].lowKey, 21);
    EXPECT_EQ(piano[0].highKey, 108);
    // The zones follow the order of the sample numbers in the partial: sample 0 first, then sample
    // 1, "High".
    EXPECT_TRUE(piano[1].sample.ends_with(u"High.wav")) << WideToUtf8(piano[1].sample);
    // Without a performance every patch's tuning goes into its zones.
    EXPECT_EQ(piano[0].tuneCents, 100);
    EXPECT_EQ(piano[0].programTune, 0);
    ASSERT_EQ(writers.log.programs[1].zones.size(), 1u);
    EXPECT_TRUE(writers.log.programs[1].zones[0].sample.ends_with(u"Deep.wav"));
    ASSERT_EQ(writers.log.programs[2].zones.size(), 2u);
    // The table's first key moves from 21 to 21 - 12 = 9.
    EXPECT_EQ(writers.log.programs[2].zones[0].lowKey, 9) << "an octave up moves the keys down";
}

TEST_F(RolandConversion, APerformancesPartsGiveEachPatchItsChannelAndTuningSwitch)
{
    // Part 0 plays patch 1 on channel 3 with the switch set; part 1 patch 0
    // on channel 2 with it clear; part 2 names patch 0 again, unheard.
    const std::u16string path = object("Show.rol", R"({"letter": "A", "parts": [
        {"patch": 1, "channel": 3, "value": 5}, {"patch": 0, "channel": 2, "value": 0},
        {"patch": 0, "channel": 9, "value": 1}],
      "patches": [{"name": "First", "keys": 0, "tune": [1, 0]}, {"name": "Second", "keys": 0, "tune": [1, 0]}],
      "partials": [{"samples": [0]}], "samples": [{"name": "Tone"}]})");
    // The programs must come out in patch order although part 0 plays patch 1. The first part that
    // names a patch decides, so channel 9 of part 2 must not show up. Both patches carry the same
    // tuning of 100 cents, so only the switch can make their zones differ.
    convert(path, kRolType, u"Show");
    ASSERT_EQ(writers.log.programs.size(), 2u);
    ASSERT_EQ(writers.log.programs[0].zones.size(), 1u);
    ASSERT_EQ(writers.log.programs[1].zones.size(), 1u);
    const RecordedZone& first = writers.log.programs[0].zones[0];
    EXPECT_EQ(first.midiChannel, 2);
    EXPECT_EQ(first.programTune, 100) << "a clear switch sends the patch tuning to the instrument";
    EXPECT_EQ(first.tuneCents, 0);
    const RecordedZone& second = writers.log.programs[1].zones[0];
    EXPECT_EQ(second.midiChannel, 3);
    // A set switch (any value but 0, here 5) keeps the tuning in the zone. The 100 cents must
    // appear in exactly one of the two fields, or the patch would sound tuned twice.
    EXPECT_EQ(second.programTune, 0);
    EXPECT_EQ(second.tuneCents, 100);
}

TEST_F(RolandConversion, KeyRunsOfAPartialGiveOneZonePerKnownSample)
{
    // The five empty partials push the used one to number 5. Its 128-byte record starts at 5 * 128
    // = 640, past the first 512-byte sector of the partial table, so a reader that loads only that
    // sector would miss it.
    const std::u16string path = object("Five.rol", R"({"patches": [{"name": "All", "keys": 5}],
        "partials": [{}, {}, {}, {}, {}, {"samples": [0, 1, 2, 3]}],
        "samples": [{"name": "A"}, {"name": "B"}, {"name": "C"}, {"name": "D"}]})");
    ByteArray image;
    ASSERT_TRUE(LoadFile(path, image));
    for (const bool allKnown : { true, false }) {
        SCOPED_TRACE(allKnown);
        CWaveMap map;
        for (int32_t i = 0; i < 4; ++i) {
            map.InsertOne(i, CWaveMap::kName, u16(dataDir() / "missing.wav"));
            // The zones look samples up by the entry's value, not by its index. In the second pass
            // entry 2 carries 9, sample number 2 becomes unknown, and three zones remain of four.
            map.SetValue(i, 0, allKnown || i != 2 ? i : 9);
        }
        drivers::RecordingWriter writer;
        // Both passes record into the same log, so the zones of the first must go before the
        // second is counted.
        writers.log.open.clear();
        EXPECT_TRUE(ConvertRolandKeyMap(writer, image, 0, map, 1, 0));
        ASSERT_EQ(writers.log.open.size(), allKnown ? 4u : 3u);
        for (const RecordedZone& zone : writers.log.open) {
            EXPECT_EQ(zone.lowKey, 21);
            EXPECT_EQ(zone.highKey, 108);
        }
    }
    // With no sample known no zone can be added, which the function has to report as false.
    CWaveMap empty;
    drivers::RecordingWriter writer;
    EXPECT_FALSE(ConvertRolandKeyMap(writer, image, 0, empty, 1, 0));
}

TEST_F(RolandConversion, SourcesThatCannotBeReadFailWithALogLine)
{
    // 100 bytes are less than one sector, so the file exists and passes the session but cannot be
    // read as an object. "Gone.rol" is never created and takes the other way out.
    zt::writeFile(dataDir() / "Short.rol", std::string(100, 'x'));
    for (const char* name : { "Short.rol", "Gone.rol" }) {
        SCOPED_TRACE(name);
        const std::u16string path = u16(dataDir() / name);
        const Program program = convert(path, kRolType, u"Broken");
        EXPECT_TRUE(program.items.empty());
        EXPECT_TRUE(writers.log.documents.empty()) << "no instrument without zones is reported";
        // A source that is not there is refused by the session before.
        if (std::filesystem::exists(dataDir() / name)) {
            EXPECT_TRUE(logHas("Roland source could not be read: " + WideToUtf8(path)));
        }
    }
}

TEST_F(RolandConversion, AnS7ImageIsWalkedWholeIntoTheRolandCdFolders)
{
    build("sampleimport/formats/roland/tests/data/roland_builder.py", R"([
     {"out": "Disk.out", "layout": "large", "name": "MY DISK",
      "patches": [{"n": 0, "name": "PATCH X", "keys": [0, 0, 1]}, {"n": 1, "name": "PATCH Y", "keys": [1]}],
      "partials": [{"n": 0, "name": "PART 0", "samples": [0]}, {"n": 1, "name": "PART 1", "samples": [1]}],
      "samples": [{"n": 0, "name": "SAMP 0", "clusters": [2], "seed": 1},
                  {"n": 1, "name": "SAMP 1", "clusters": [3], "seed": 2}]}])");
    std::vector<uint8_t> bytes = zt::readFile(dataDir() / "Disk.out");
    // Puts the "S7" mark at byte 4, which sends the image to the bulk walk instead of the S-50
    // conversion. The length stays the same, so the layout behind the mark is untouched.
    std::copy_n("S770", 4, bytes.begin() + 4);
    zt::writeFile(dataDir() / "Disk.out", std::string(bytes.begin(), bytes.end()));
    const Program program = convert(u16(dataDir() / "Disk.out"), kOutType, u"Disk");
    std::vector<std::string> files;
    for (const Item& item : program.items) {
        EXPECT_NE(item.path.find("/Roland CD/"), std::string::npos) << item.path;
        files.push_back(std::filesystem::path(item.path).filename().string());
    }
    // Sorted because the test makes no claim about the order of the walk. Each patch is an item of
    // its own here, so the files hold one program and end in ".zqi", not ".zqm".
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string> { "PATCH X.zqi", "PATCH Y.zqi" }));
}

TEST_F(RolandConversion, S50DataIsConvertedAndItsObjectLeftInTheTemporaryFolder)
{
    // An S-50 sound file: the file head, then patch "S50PATCH" and tone 1
    // with one packed segment.
    std::string file(0xFC00 + 9216 + 2 * 18432, '\0');
    // Any text other than "S7" at byte 4 keeps the file on the S-50 route.
    file.replace(4, 6, "S-550 ");
    const std::size_t sound = 0xFC00;
    file.replace(sound, 8, "S50PATCH");
    // The tone records are 128 bytes each from 4608 on, so 4608 + 128 is tone 1. Tone 0 stays all
    // zero.
    file[sound + 4608 + 128 + 14] = 1;
    file[sound + 4608 + 128 + 15] = 1;
    file.replace(sound + 4608 + 128, 6, "PACKED");
    zt::writeFile(dataDir() / "Sound.out", file);
    convert(u16(dataDir() / "Sound.out"), kOutType, u"Sound");
    // The object built on the way is kept under the item's name with the ending ".rol", and the
    // instrument is then made from it.
    EXPECT_TRUE(std::filesystem::is_regular_file(tempFolder() / "Sound.rol"));
    EXPECT_EQ(writers.log.documents, (std::vector<std::u16string> { u"Sound" }));
}

TEST_F(RolandConversion, ANameBlockItemKeepsOnlyItsOwnBlockOfTheHead)
{
    // The data read starts at sector 512 of the image.
    std::string image((512 + 1748) * 512, '\0');
    // Everything from sector 512 on, byte 262144, is 0xAA. A zero found in the copy must therefore
    // have been put there by the converter.
    std::fill(image.begin() + 512 * 512, image.end(), '\xAA');
    zt::writeFile(dataDir() / "s50.img", image);
    const std::u16string path = u"{" + u16(dataDir() / "s50.img") + u"}\\VOICE";
    // The last argument is the location, the sector at which the S-50 data starts. The path has
    // the form of an item inside an image: the image in braces, then the item's name.
    convert(path, kS50NameType, u"VOICE", 0, 512);
    const std::vector<uint8_t> copy = zt::readFile(tempFolder() / "VOICE.out");
    ASSERT_EQ(copy.size(), 1748u * 512);
    // Of the first 4096 bytes only 512 to 767, this item's own block, keep what was read; the rest
    // is cleared.
    for (std::size_t i = 0; i < 4096; ++i)
        ASSERT_EQ(copy[i], i >= 512 && i < 768 ? 0xAA : 0) << i;
    // The clearing stops exactly at 4096, and the data behind it arrives unchanged.
    EXPECT_EQ(copy[4096], 0xAA);
}

// A listing double for the bulk walk: entries by the listed path.
std::map<std::u16string, std::vector<std::tuple<std::u16string, std::u16string, int32_t>>>& listed()
{
    // A static map, because the listing function is handed nothing but the call and has to find
    // its entries from there.
    static std::map<std::u16string, std::vector<std::tuple<std::u16string, std::u16string, int32_t>>> entries;
    return entries;
}

SamplerObjectList listedEntries(const ListingCall& call)
{
    SamplerObjectList list;
    // The index operator adds an empty list for a path nobody entered, so an unexpected folder
    // reads as empty and the walk goes on.
    for (const auto& [name, path, code] : listed()[WCharToStr(call.request.path)]) {
        SamplerObjectPtr entry = NewListingEntry(name, path);
        entry->typeCode = code;
        list.push_back(std::move(entry));
    }
    return list;
}

TEST_F(RolandConversion, CdFoldersOpenThePatchesOrThePerformancesFolders)
{
    const std::u16string rol = object("Object.rol", kThreePatches);
    const std::filesystem::path cd = dataDir() / "CD";
    const std::filesystem::path performances = dataDir() / "Performances";
    std::filesystem::create_directories(cd);
    std::filesystem::create_directories(performances);
    const std::u16string parts = u16(cd / "Parts");
    const std::u16string patches = u16(cd / "Patches");
    // Each folder holds one entry the walk must take and others it must leave. In "Performances"
    // the "Patches" folder (67) stays closed and the object "Alone" is converted; in "CD" only
    // "Patches" is opened, while "Parts" (66) and the entry of code 63 are passed over.
    listed() = {
        { u16(performances), { { u"Patches", patches, 67 }, { u"Alone", rol, 62 } } },
        { u16(cd), { { u"Parts", parts, 66 }, { u"Patches", patches, 67 }, { u"Other", rol, 63 } } },
        { parts, { { u"InParts", rol, 61 } } },
        { patches, { { u"InPatches", rol, 62 } } },
    };
    // Plain folders of these codes are listed by the import driver's route.
    const ListingFunction previous = SetListing(ListingRoute::importDriver, listedEntries);
    convert(u16(performances), 66, u"Performances");
    EXPECT_EQ(writers.log.documents, (std::vector<std::u16string> { u"Alone" }));
    // The log keeps growing across conversions, so the first walk's name is removed before the
    // second walk.
    writers.log.documents.clear();
    convert(u16(cd), 14, u"CD");
    EXPECT_EQ(writers.log.documents, (std::vector<std::u16string> { u"InPatches" }));
    EXPECT_TRUE(std::filesystem::exists(out() / "instruments" / "CD" / "Roland CD" / "InPatches.zqm"))
        << "the walk writes into the Roland CD folder";
    // The listing is shared by the whole process and must be put back for the tests that follow.
    // The checks above are EXPECTs, which do not leave the test early, so this line is reached
    // after a failed one too.
    SetListing(ListingRoute::importDriver, previous);
    listed().clear();
}

} // namespace
} // namespace morvex::test
