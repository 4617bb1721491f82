// MotifToEXS over files written by data/motif_module_builder.py: what each
// request converts, where the samples land and what sox reads in them, a
// sample shared by two voices, drum voices, the X families and a cancel.

#include "sampleimport/formats/motif/tests/motif_module_fixture.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/tests/scripted_presenter.h"

namespace morvex {
namespace {

namespace fs = std::filesystem;
using test::MotifModuleTest;
using test::RecordingWriter;
using test::WriterRecord;
using Strings = std::vector<std::string>;

// Voices A and B share waveform 2 ("Choir"); the drum voice plays two keys.
constexpr const char* kSong = R"("waveforms": [
    {"name": "Strings", "keybanks": [{"lo": 0, "hi": 127, "frames": 100}]},
    {"name": "Brass", "keybanks": [{"lo": 0, "hi": 127, "frames": 100}]},
    {"name": "Choir", "keybanks": [{"lo": 20, "hi": 59, "root": 48, "frames": 441, "loop": [40, 400]},
                                   {"lo": 60, "hi": 100, "root": 72, "frames": 300, "stereo": true}]}],
  "voices": [{"name": "A", "slot": 0, "elements": [{"wave": 2}]},
             {"name": "B", "slot": 1, "elements": [{"wave": 2}, {"wave": 0}]}],
  "drums": [{"name": "Kit", "slot": 0, "keys": [{"key": 0, "wave": 2, "note": 30}, {"key": 1, "wave": 0, "note": 50}]}])";

std::vector<std::u16string> programs(const WriterRecord& record) { return record.programNames; }

using MotifConversion = MotifModuleTest;

// Covers a request for the whole file: two voices become two instruments in a folder named after
// the source. In these tests convert gives 2 when it runs to its end and 1 when it is cancelled,
// as the last test shows.
TEST_F(MotifConversion, AFileConvertsItsNormalVoicesOneInstrumentEach)
{
    const fs::path file = build("Song.w2v", kSong);
    ASSERT_EQ(convert(file, 279), 2);
    ASSERT_EQ(RecordingWriter::recordings().size(), 1u);
    const WriterRecord& record = RecordingWriter::recordings().back();
    EXPECT_EQ(programs(record), (std::vector<std::u16string> { u"A", u"B" })) << "the drum voice is not converted";
    EXPECT_EQ(filesBelow(out()), (Strings { "Song/A.zqi", "Song/B.zqi" }));
    ASSERT_EQ(results.size(), 2u);
    // The number in each name counts from one, so waveform 0 gives U001 and waveform 2 gives U003.
    // Brass, waveform 1, is played by no voice and leaves no file. The second number counts the
    // key banks and starts again in each waveform's folder.
    EXPECT_EQ(filesBelow(samples()), (Strings { "Song/U001Strings 0001/U001Strings 0001.wav",
                                                "Song/U003Choir 0003/U003Choir 0001.wav",
                                                "Song/U003Choir 0003/U003Choir 0002.wav" }))
        << "waveform number 2's samples in its folder; the key banks B shares with A written once";
    // A brings two zones, one for each Choir key bank. B brings the same two and one for Strings,
    // so 2 + 3 = 5, though only three sample files exist.
    ASSERT_EQ(record.zones.size(), 5u);
    EXPECT_EQ(record.zones[0].sampleFile, record.zones[2].sampleFile) << "B's zone points at A's file";
    EXPECT_EQ(record.zones[1].sample.channels, 2);

    // Frames and rate as the key-bank headers give them, the data swapped to
    // little-endian for WAV.
    const fs::path choir = samples() / "Song/U003Choir 0003";
    EXPECT_EQ(soxInfo(choir / "U003Choir 0001.wav", "-s"), "441\n");
    EXPECT_EQ(soxInfo(choir / "U003Choir 0001.wav", "-r"), "44100\n");
    EXPECT_EQ(soxInfo(choir / "U003Choir 0002.wav", "-s"), "300\n");
    const std::string written
        = zt::runCommand("sox '" + (choir / "U003Choir 0001.wav").string() + "' -t raw - | md5sum").output;
    // The reference is 441 frames of a 220 Hz sine at 44,100 Hz, signed 16-bit little-endian mono.
    // The -D option turns off dithering, without which random noise could change the bytes. Both
    // commands emit raw data, so the WAV header takes no part in the checksum.
    const std::string made
        = zt::runCommand("sox -D -r 44100 -n -t raw -r 44100 -e signed -b 16 -L -c 1 - synth 441s sine 220 | md5sum").output;
    EXPECT_EQ(written, made) << "the samples sox made, in the order sox reads them";

    // The same through a waveform item or a key-bank item of the file.
    for (const int32_t code : { 317, 470, 313 }) {
        // The recordings are static and outlive a conversion, so they are cleared before each
        // request. The output folders are left as they are, since this loop compares only the
        // return value and the program names.
        RecordingWriter::recordings().clear();
        results.clear();
        ASSERT_EQ(convert(file, code), 2) << code;
        EXPECT_EQ(programs(RecordingWriter::recordings().back()), (std::vector<std::u16string> { u"A", u"B" })) << code;
    }
}

// Requests here are items taken from the listing instead of a type code, so listing and conversion
// must agree on what an item's fields mean.
TEST_F(MotifConversion, OneVoiceOrTheDrumsAreConvertedWhenAsked)
{
    const fs::path file = build("Song.w2v", kSong);
    const SamplerObjectList categories = list(file, 279);
    const SamplerObjectList voices = list(*categories[0]);
    ASSERT_EQ(voices.size(), 2u);
    // voices[1] is B, which plays Choir and Strings. All three samples are therefore written even
    // though A is not converted.
    ASSERT_EQ(convert(file, *voices[1]), 2);
    EXPECT_EQ(filesBelow(out()), (Strings { "B.zqi" })) << "no folder named after the source";
    EXPECT_EQ(filesBelow(samples()), (Strings { "U001Strings 0001/U001Strings 0001.wav",
                                                "U003Choir 0003/U003Choir 0001.wav",
                                                "U003Choir 0003/U003Choir 0002.wav" }));

    // Both destinations are emptied because filesBelow reports whatever lies there, and files from
    // voice B would otherwise count as the drum voice's.
    fs::remove_all(out());
    fs::remove_all(samples());
    RecordingWriter::recordings().clear();
    ASSERT_EQ(convert(file, *categories[1]), 2);
    EXPECT_EQ(programs(RecordingWriter::recordings().back()), (std::vector<std::u16string> { u"Kit" }));
    // Drum samples share one folder and are numbered in the order of the keys, without the
    // waveform's name or number.
    EXPECT_EQ(filesBelow(samples()), (Strings { "MS 0000/MS 0001.wav", "MS 0000/MS 0002.wav" }));
    const WriterRecord& record = RecordingWriter::recordings().back();
    ASSERT_EQ(record.zones.size(), 2u);
    // The zone keeps the key bank's own low key: note 30 selects the bank from 20 to 59, so lowKey
    // is 20, neither the drum key 0 nor the note 30.
    EXPECT_EQ(record.zones[0].sample.lowKey, 20) << "key 0's note 30 falls in Choir's first key bank";
    EXPECT_EQ(soxInfo(samples() / "MS 0000/MS 0002.wav", "-s"), "100\n") << "key 1's note 50 plays Strings";
}

TEST_F(MotifConversion, TwoDrumVoicesNeverShareAFileOfDifferentKeyBanks)
{
    const fs::path file = build("Kits.w2v", R"("waveforms": [
        {"name": "One", "keybanks": [{"frames": 64}]}, {"name": "Two", "keybanks": [{"frames": 80}]}],
      "drums": [{"name": "K1", "slot": 0, "keys": [{"key": 0, "wave": 0}]},
                {"name": "K2", "slot": 1, "keys": [{"key": 0, "wave": 1}, {"key": 1, "wave": 0}]}])");
    ASSERT_EQ(convert(file, *list(file, 279)[1]), 2);
    // Three keys use two different key banks. K1 takes number 0001, K2's first key must go on to
    // 0002, and its second finds 0001 again. A count that started afresh for each drum voice would
    // give K2's first sample the name of K1's.
    EXPECT_EQ(filesBelow(samples()), (Strings { "Kits/MS 0000/MS 0001.wav", "Kits/MS 0000/MS 0002.wav" }));
    const WriterRecord& record = RecordingWriter::recordings().back();
    ASSERT_EQ(record.zones.size(), 3u);
    EXPECT_EQ(record.zones[0].sampleFile, record.zones[2].sampleFile) << "K2's second key is K1's sample";
    EXPECT_NE(record.zones[1].sampleFile, record.zones[0].sampleFile);
    EXPECT_EQ(soxInfo(samples() / "Kits/MS 0000/MS 0002.wav", "-s"), "80\n");
}

TEST_F(MotifConversion, XFilesConvertThroughTheirVoicesCategory)
{
    const std::string job = R"("waveforms": [{"name": "Bell", "keybanks": [
            {"lo": 0, "hi": 63, "root": 60, "frames": 500, "loop": [10, 490]},
            {"lo": 64, "hi": 127, "root": 70, "frames": 120, "stereo": true}]}],
        "voices": [{"name": "USR:Keys:Bell Pad", "slot": 0, "elements": [{"wave": 0}]},
                   {"name": "USR:Keys:Second", "slot": 1, "elements": [{"wave": 0}]}])";
    // The last file's wave data are not its last block.
    for (const char* name : { "Song.x0v", "Song.x3v", "Song.x3a", "Song.x0a" }) {
        // All four files are called Song and write to the same paths, so leftovers of the previous
        // round could satisfy the checks of this one.
        fs::remove_all(out());
        fs::remove_all(samples());
        RecordingWriter::recordings().clear();
        const fs::path file = build(name, job + (name == std::string("Song.x0a") ? ", \"after_wave_data\": true" : ""));
        // The type code comes from the extension, so each round also checks that the extension
        // leads to a code the converter accepts.
        const int32_t code = GetTypeFromExtension(GetExtension(Utf8ToWide(file.string()), true));
        ASSERT_EQ(convert(file, code), 2) << name;
        // The program name is the third part of the stored name: "USR:Keys:Bell Pad" gives "Bell
        // Pad".
        EXPECT_EQ(programs(RecordingWriter::recordings().back()), (std::vector<std::u16string> { u"Bell Pad", u"Second" }))
            << name;
        const fs::path bell = samples() / "Song" / "Bell 0001";
        EXPECT_EQ(soxInfo(bell / "Bell 0001.wav", "-s"), "500\n") << name;
        EXPECT_EQ(soxInfo(bell / "Bell 0002.wav", "-c"), "2\n") << name;
        EXPECT_EQ(soxInfo(bell / "Bell 0002.wav", "-s"), "120\n") << name;
    }
    // AIFF samples carry big-endian data.
    RecordingWriter::recordings().clear();
    const fs::path file = build("Aiff.x0v", job);
    ASSERT_EQ(convert(file, *item(file, 421), true), 2);
    EXPECT_EQ(soxInfo(samples() / "Aiff" / "Bell 0001" / "Bell 0001.aif", "-s"), "500\n");
}

TEST_F(MotifConversion, NamesFromTheFileStayInsideTheSampleFolder)
{
    const fs::path file = build("Up.x0v", R"("waveforms": [{"name": "../../Up", "keybanks": [{"frames": 20}]}],
        "voices": [{"name": "USR:A:..", "slot": 0, "elements": [{"wave": 0}]}])");
    ASSERT_EQ(convert(file, 421), 2);
    // The slashes become underscores while the dots stay, so "../../Up" is a single folder name
    // that cannot climb out of the sample folder.
    EXPECT_EQ(filesBelow(samples()), (Strings { ".._.._Up 0001/.._.._Up 0001.wav" }));
    // The instrument is named ".." and gets the extension ".zqi", which makes the plain file name
    // "...zqi". Comparing the whole temporary directory also covers files written beside the two
    // destinations; a sample that landed further up would be absent from this list.
    EXPECT_EQ(filesBelow(dir.path()), (Strings { "job.json", "out/...zqi", "samples/.._.._Up 0001/.._.._Up 0001.wav",
                                                 "src/Up.x0v" }))
        << "nothing outside the two destinations";
}

TEST_F(MotifConversion, ACancelAfterTheFirstVoiceKeepsItsInstrument)
{
    const fs::path file = build("Song.w2v", kSong);
    test::ScriptedPresenter presenter;
    presenter.answers = { MessageAnswer::yes };
    // The text names voice B, the second to be converted, so A's instrument is already complete
    // when the cancel comes.
    test::MotifHost::cancelAt = "Converting Motif Voice \"B\"...";
    EXPECT_EQ(convert(file, 279), 1);
    // The source's folder is used although one instrument remains.
    EXPECT_EQ(filesBelow(out()), (Strings { "Song/A.zqi" }));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(WideToUtf8(WCharToStr(results[0]->path)), (out() / "Song" / "A.zqi").string());
}

} // namespace
} // namespace morvex
