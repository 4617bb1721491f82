// The Motif listing over files written by data/motif_module_builder.py:
// which W files list anything, the voice slots and their texts, the key
// banks of drum keys and waveforms, the X-family categories, names and
// drum voices, and numbers from the file that point outside it.

#include "sampleimport/formats/motif/motif_blocks.h"
#include "sampleimport/formats/motif/tests/motif_module_fixture.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/source_listing.h"

namespace morvex {
namespace {

namespace fs = std::filesystem;
using test::MotifModuleTest;
using Strings = std::vector<std::string>;

// Two key banks of waveform 0 cover note 40 (velocity layers); waveform 1
// holds a stereo key bank between two mono ones.
constexpr const char* kWaveforms = R"("waveforms": [
    {"name": "Layers", "keybanks": [{"lo": 36, "hi": 47, "vlo": 1, "vhi": 64, "frames": 64},
                                    {"lo": 36, "hi": 47, "vlo": 65, "vhi": 127, "frames": 64},
                                    {"lo": 48, "hi": 60, "frames": 64}]},
    {"name": "Wide", "keybanks": [{"lo": 0, "hi": 40, "frames": 32}, {"lo": 41, "hi": 80, "frames": 48, "stereo": true},
                                  {"lo": 81, "hi": 127, "frames": 32}]}])";

using MotifListing = MotifModuleTest;

// Checks the limit from both sides: a wave file of exactly 24,000 bytes lists nothing, and one
// byte more brings all three categories.
TEST_F(MotifListing, AWFileListsOnlyBesideAWaveFileOfMoreThan24000Bytes)
{
    const std::string job = std::string(kWaveforms) + R"(, "voices": [{"name": "Pad", "slot": 0, "elements": [{"wave": 0}]}])";
    struct Case {
        int wave;
        Strings listed;
    };
    for (const Case& c : { Case { -1, {} }, Case { 24000, {} }, Case { 24001, { "Voices", "Drums", "Waveforms" } } }) {
        const fs::path file = build("Song.w2v", job + ", \"wave_size\": " + std::to_string(c.wave));
        EXPECT_EQ(names(list(file, 279)), c.listed) << "wave file of " << c.wave << " bytes; never \"Favorites\"";
        // Removing a file that does not exist merely returns false, so this line also holds for a
        // case that has no wave file.
        fs::remove(dir.path() / "src" / "Song.W3V");
    }
    // The wave file is found in whatever case its name was copied.
    const fs::path file = build("Song.w2v", job);
    EXPECT_EQ(WideToUtf8(MotifWaveFilePath(Utf8ToWide(file.string()))), (dir.path() / "src" / "Song.W3V").string());
    // On a file system that tells upper from lower case, the exact name Song.W3V no longer exists
    // after this, so the listing must compare names without regard to case.
    fs::rename(dir.path() / "src" / "Song.W3V", dir.path() / "src" / "song.w3v");
    EXPECT_EQ(list(file, 279).size(), 3u);
}

// A slot's text comes from its index: 128 slots to a bank, 16 to a letter. Slot 129 is 128 + 1,
// the second slot of the second bank, hence USR2(A02). The voice "Preset" has a user waveform only
// in an element that is switched off, which does not count.
TEST_F(MotifListing, WVoiceSlotsShowBankLetterAndNumberAndSkipEmptyAndPresetVoices)
{
    const fs::path file = build("All.w7a", std::string(kWaveforms) + R"(, "voices": [
        {"name": "First", "slot": 0, "elements": [{"wave": 1}]},
        {"name": "Preset", "slot": 5, "elements": [{"bank": 0, "wave": 1}, {"on": 0, "bank": 1, "wave": 1}]},
        {"name": "Far", "slot": 129, "elements": [{"on": 0}, {"wave": 0}]}])");
    const SamplerObjectList categories = list(file, 427);
    ASSERT_EQ(names(categories), (Strings { "Voices", "Drums", "Waveforms" }));
    const SamplerObjectList voices = list(*categories[0]);
    EXPECT_EQ(names(voices), (Strings { "USR1(A01) : First", "USR2(A02) : Far" }))
        << "the \"Init Voice\" slots between them and the voice of preset waveforms are not shown";
    ASSERT_EQ(voices.size(), 2u);
    EXPECT_EQ(voices[1]->typeCode, 314);
    EXPECT_EQ(voices[1]->volume, 129) << "the slot's index word";
    EXPECT_EQ(WideToUtf8(WCharToStr(voices[1]->reference)), file.string());
    EXPECT_EQ(voices[1]->isContainer, 1);
    EXPECT_EQ(voices[1]->hasContent, 0);
    // The second argument sets the stop byte. One entry of the two still comes back, so the byte
    // ends the walk after an entry has been added, not before the first.
    EXPECT_EQ(list(*categories[0], true).size(), 1u) << "the stop byte ends the listing after one entry";

    const SamplerObjectList waveforms = list(*voices[1]);
    ASSERT_EQ(waveforms.size(), 1u) << "only the switched-on element";
    EXPECT_EQ(WideToUtf8(WCharToStr(waveforms[0]->name)), "U001Layers");
    // The part field holds the element's index in its lowest seven bits. Far's element 0 is
    // switched off, and the waveform that is listed keeps index 1 instead of being renumbered to
    // 0.
    EXPECT_EQ(waveforms[0]->part % 128, 1) << "element 1";
    EXPECT_EQ(waveforms[0]->offset, 0);
    EXPECT_EQ(names(list(*categories[2])), (Strings { "001 Layers", "002 Wide" }));
}

// Key 3 plays note 40, which lies in the two velocity layers from 36 to 47 but not in the third
// bank from 48 to 60. Key 4 differs from it by its bank value of 1 and is left out.
TEST_F(MotifListing, KeyBanksOfADrumKeyAndOfAWaveformCountAStereoPairOnce)
{
    const fs::path file = build("Kit.w2v", std::string(kWaveforms) + R"(, "drums": [{"name": "Kit", "slot": 0, "keys": [
        {"key": 3, "wave": 0, "note": 40}, {"key": 4, "wave": 0, "note": 40, "bank": 1}, {"key": 5, "wave": 7, "note": 40}]}])");
    const SamplerObjectList drums = list(*list(file, 279)[1]);
    ASSERT_EQ(names(drums), (Strings { "USR1(A01) : Kit" }));
    const SamplerObjectList banks = list(*drums[0]);
    // Note 36 is written C1, which makes note 0 C-2. The first layer's low velocity of 1 is shown
    // as 0.
    EXPECT_EQ(names(banks), (Strings { "Sample 001; C1-B1 0-64", "Sample 002; C1-B1 65-127" }))
        << "key 4 is no user key, key 5's waveform is beyond the file's two";
    ASSERT_EQ(banks.size(), 2u);
    EXPECT_EQ(banks[0]->typeCode, 470);
    // The drum voice's offset and the key are packed into one number, 128 to a voice, so part %
    // 128 gives the key back.
    EXPECT_EQ(banks[0]->part, drums[0]->offset * 128 + 3);
    EXPECT_EQ(banks[0]->size, 128) << "64 frames of 16 bits";
    // Key banks follow one another as an 80-byte header and then the data: 80 + 128 puts the
    // second header 208 bytes behind the first.
    EXPECT_EQ(banks[1]->offset, banks[0]->offset + 80 + 128);

    const SamplerObjectList wide = list(*list(*list(file, 279)[2])[1]);
    ASSERT_EQ(names(wide), (Strings { "Sample 001; C-2-E1 0-127", "Sample 002; F1-G#4 0-127", "Sample 003; A4-G8 0-127" }));
    EXPECT_EQ(wide[1]->volume, 2) << "the stereo pair";
    EXPECT_EQ(wide[0]->volume, 1);
    // A stereo bank is two headers, each with its own data. With 48 frames of 2 bytes that is 2 *
    // (80 + 96) = 352 bytes to the next bank. A step of 176 would land on the right channel and
    // list it as a sample of its own.
    EXPECT_EQ(wide[2]->offset, wide[1]->offset + 2 * (80 + 96)) << "past the right channel's header";
}

// Slots are numbered as in the W files: slot 3 is A04, and slot 17 is 16 + 1, so B02. "Plain" has
// no colons and hence no third part, yet its voice is still listed, with an empty name.
TEST_F(MotifListing, XFilesListTheirCategoriesNamesAndDrumVoices)
{
    const std::string waveforms = R"("waveforms": [{"name": "Bell", "keybanks": [{"lo": 0, "hi": 72, "frames": 40}]},
        {"name": "Unusable", "keybanks": [{"usable": false}]},
        {"name": "Initialized Wave", "keybanks": [{"frames": 16}]}])";
    const fs::path x0 = build("Song.x0v", waveforms + R"(, "voices": [
        {"name": "USR:Keys:Bell Pad", "slot": 3, "elements": [{"wave": 0}]},
        {"name": "Plain", "slot": 17, "elements": [{"wave": 0}]},
        {"name": "USR:Keys:Initialized", "slot": 4, "elements": [{"wave": 0}]},
        {"name": "USR:Keys:Silent", "slot": 5, "elements": [{"wave": 1}]}])");
    const SamplerObjectList categories = list(x0, 421);
    ASSERT_EQ(names(categories), (Strings { "Voices", "Drums", "Waveforms" }));
    EXPECT_EQ(categories[0]->typeCode, 443);
    EXPECT_EQ(names(list(*categories[0])), (Strings { "USR1(A04) : Bell Pad", "USR1(B02) : " }))
        << "no third name part shows empty; \"Initialized\" and a voice of unusable key banks are skipped";
    const SamplerObjectList waves = list(*categories[2]);
    // Neither the waveform without a usable key bank nor the one whose name begins with
    // "Initialized" is shown.
    EXPECT_EQ(names(waves), (Strings { "0001: Bell" }));

    const fs::path x3 = build("Kit.x3v", waveforms + R"(, "drums": [{"name": "UDR:Kit:Kit One", "slot": 0, "keys": [
        {"key": 0, "wave": 0, "note": 30}, {"key": 72, "wave": 0, "note": 72}, {"key": 10, "wave": 9, "note": 30}]}])");
    const SamplerObjectList x3Categories = list(x3, 507);
    ASSERT_EQ(x3Categories.size(), 3u);
    const SamplerObjectList kits = list(*x3Categories[1]);
    ASSERT_EQ(names(kits), (Strings { "UDR1(A01) : Kit One" }));
    EXPECT_EQ(kits[0]->typeCode, 503);
    const SamplerObjectList keys = list(*kits[0]);
    // Key 72 plays note 72, the top of Bell's range from 0 to 72, so the upper limit of a key bank
    // belongs to it. Key 10 asks for waveform 9 of three.
    ASSERT_EQ(keys.size(), 2u) << "keys 0 and 72; key 10's waveform is beyond the count";
    EXPECT_EQ(keys[0]->typeCode, 505);
    EXPECT_EQ(keys[1]->part % 128, 72);
    EXPECT_EQ(WideToUtf8(WCharToStr(keys[1]->name)), "Sample 001; C-2-C4 0-127");

    const SamplerObjectList bell = list(*list(*kits[0])[0]);
    EXPECT_TRUE(bell.empty()) << "a key bank lists nothing";
    const SamplerObjectList bellBanks = list(*waves[0]);
    ASSERT_EQ(bellBanks.size(), 1u);
    EXPECT_EQ(bellBanks[0]->typeCode, 450);
    // 40 frames of 2 bytes.
    EXPECT_EQ(bellBanks[0]->size, 80) << "the key bank's data size from its chunk";
}

TEST_F(MotifListing, NumbersThatPointOutsideTheFileEndTheWalk)
{
    const fs::path file = build("Song.w2v", std::string(kWaveforms) + R"(, "voices": [{"name": "Pad", "slot": 0,
        "elements": [{"wave": 0}]}], "drums": [{"name": "Kit", "slot": 0, "keys": [{"key": 0, "wave": 1, "note": 50}]}])");
    // Voice offsets, counts and directory positions anywhere in or past the
    // file: every entry found lies inside the file it names.
    const auto length = static_cast<int64_t>(std::max(fs::file_size(file), fs::file_size(dir.path() / "src" / "Song.W3V")));
    for (const int32_t code : { 310, 311, 313, 314, 315, 317 })
        for (const int32_t offset : { 0, 48, 5000, 0x7FFFFFF0, -16 })
            for (const auto& entry : list(*item(file, code, 0, 0, offset)))
                EXPECT_TRUE(entry->offset >= 0 && entry->offset < length) << code << " at " << offset;

    // Cut the wave file inside the second waveform's stereo key bank.
    const SamplerObjectList waveforms = list(*list(file, 279)[2]);
    // The items are fetched before the file is cut, because afterwards the file itself lists
    // nothing and they could not be reached.
    ASSERT_EQ(waveforms.size(), 2u);
    const SamplerObjectList wide = list(*waveforms[1]);
    ASSERT_EQ(wide.size(), 3u);
    // This leaves 40 bytes of the stereo bank's 80-byte header, while the first bank stays whole.
    fs::resize_file(dir.path() / "src" / "Song.W3V", static_cast<uintmax_t>(wide[1]->offset + 40));
    EXPECT_TRUE(list(file, 279).empty()) << "the wave file is no longer above 24,000 bytes";
    // The size limit applies when the file is listed, not when a waveform item from it is, so the
    // walk still runs here and must stop by itself.
    EXPECT_EQ(names(list(*waveforms[1])), (Strings { "Sample 001; C-2-E1 0-127" })) << "the header cut short ends the walk";

    // An X file whose entry block claims more entries than it holds.
    const fs::path x0 = build("Cut.x0v", R"("waveforms": [{"name": "Bell", "keybanks": [{"frames": 40}]}],
        "voices": [{"name": "USR:A:Voice", "slot": 0, "elements": [{"wave": 0}]}])");
    ByteArray image;
    ASSERT_TRUE(LoadFile(Utf8ToWide(x0.string()), image));
    const int32_t entries = GetMotifBlockLoc(image, u"EVCE");
    // Skipping the tag and the length, 4 bytes each, leads to the start of the block's body. There
    // the top byte of the big-endian entry count becomes 0x7F, a claim of more than two billion
    // entries.
    image[static_cast<uint64_t>(entries + 8)] = 0x7F;
    // The listing reads from disk, so the changed image has to be saved before it can have an
    // effect.
    ASSERT_EQ(SaveFileReplace(Utf8ToWide(x0.string()), image), 2);
    const SamplerObjectList categories = list(x0, 421);
    ASSERT_FALSE(categories.empty());
    const Strings voices = names(list(*categories[0]));
    ASSERT_FALSE(voices.empty());
    // The genuine first entry must still be listed; the number of entries is left open.
    EXPECT_EQ(voices[0], "USR1(A01) : Voice");
}

TEST_F(MotifListing, AFileOfManyWaveformEntriesIsWalkedOnce)
{
    // Found by the fuzzer: every waveform's lookup walked the entries before
    // it, thousands of times over.
    const fs::path file = zt::sourceDir() / "sampleimport/formats/motif/tests/data/waveform_entries_walked_again.x3a";
    // Only the results are compared. Walking the entries again for every waveform would show in
    // the running time, not in a failed check.
    EXPECT_FALSE(ValidMotifFile(Utf8ToWide(file.string()), 508));
    EXPECT_TRUE(list(file, 508).empty());
}

TEST_F(MotifListing, TheSourceListingRoutesMotifCodesHere)
{
    // The route needs its listing function before SubDirs is called below, since that call
    // receives only the request and no function.
    InstallListingIfEmpty(ListingRoute::motif, ListMotif);
    const fs::path file = build("Song.w2v", std::string(kWaveforms) + R"(, "voices": [{"name": "Pad", "slot": 0,
        "elements": [{"wave": 0}]}])");
    const SamplerObjectPtr request = item(file, 279);
    const uint8_t stop = 1;
    EXPECT_EQ(names(SubDirs(*request, nullptr, nullptr, nullptr)), (Strings { "Voices", "Drums", "Waveforms" }));
    // The byte is already 1 when the call begins, and still one category comes back, the same rule
    // as when the Motif listing is called directly.
    EXPECT_EQ(SubDirs(*request, nullptr, &stop, nullptr).size(), 1u);
}

} // namespace
} // namespace morvex
