// Single samples inside sampler disks, banks and containers converted
// through the session entry, each by its item's type code: sources built by
// python3 struct from the formats' byte layouts (or listed by the session
// from files made by the formats' own builders), results checked against
// the words written, sox, and gigtools' extractors where they read the
// format.

#include "sampleimport/session/tests/session_fixture.h"
#include "sampleimport/support/text_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace morvex::test {
namespace {

namespace fs = std::filesystem;

// One written sample file as python3's wave (or aifc) module reads it.
struct Audio {
    // Frames per second, as the file's own header states it.
    int rate = 0;
    int channels = 0;
    // Bytes per single sample, not bits: 2 for 16-bit audio and 3 for 24-bit.
    int width = 0;
    int frames = 0;
    std::string data; // the frames' bytes, hex, as stored
    // AIFF files also leave this at -1, because the script looks for the chunk in RIFF files only.
    int loops = -1;   // WAV: the "smpl" chunk's loop count (-1 without one)
    int loopStart = 0;
    int loopEnd = 0;
};

// The single quotes keep spaces and shell characters literal, so the path itself must not contain
// a single quote.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Runs a small Python script on the file and parses the one line it prints, so the expected values
// come from a reader that is independent of the converter.
Audio readAudio(const fs::path& file)
{
    // The wave module does not report loops, so the script walks the RIFF chunks itself. Each step
    // adds the 8-byte chunk head, the size and a pad byte when the size is odd. In the "smpl" body
    // the loop count sits at byte 28 and the first loop's start and end at byte 44.
    const std::string script = R"(
import struct, sys, warnings
warnings.simplefilter('ignore')
p = sys.argv[1]
if p.endswith('.aif'):
    import aifc
    w = aifc.open(p)
else:
    import wave
    w = wave.open(p)
out = [w.getframerate(), w.getnchannels(), w.getsampwidth(), w.getnframes()]
data = w.readframes(w.getnframes()).hex()
loops, ls, le = -1, 0, 0
raw = open(p, 'rb').read()
if raw[:4] == b'RIFF':
    at = 12
    while at + 8 <= len(raw):
        tag, size = raw[at:at + 4], struct.unpack('<I', raw[at + 4:at + 8])[0]
        if tag == b'smpl':
            loops = struct.unpack('<I', raw[at + 8 + 28:at + 8 + 32])[0]
            if loops:
                ls, le = struct.unpack('<II', raw[at + 8 + 44:at + 8 + 52])
        at += 8 + size + (size & 1)
print(*out, data or '-', loops, ls, le)
)";
    const fs::path helper = file.parent_path() / "read_audio.py";
    zt::writeFile(helper, script);
    const zt::CommandResult run = zt::runCommandWithErrors("python3 " + quoted(helper) + " " + quoted(file));
    // The script was written beside the sample, so it is removed to leave only the converter's
    // files in the output folder.
    fs::remove(helper);
    Audio audio;
    // The fields are read in the order the script prints them, so a change to one side has to be
    // made on the other.
    std::istringstream in(run.output);
    in >> audio.rate >> audio.channels >> audio.width >> audio.frames >> audio.data >> audio.loops >> audio.loopStart >>
        audio.loopEnd;
    EXPECT_EQ(run.exitCode, 0) << run.transcript();
    // The script prints "-" for a file without frames. An empty word would vanish from the line
    // and the loop count would be read as the data.
    if (audio.data == "-")
        audio.data.clear();
    return audio;
}

// "rate channels bits frames" as sox reads the file.
std::string soxInfo(const fs::path& file)
{
    // Asks sox once per value and joins the answers with spaces. Error text is captured too, so a
    // file sox cannot read shows its reason in the failed comparison.
    std::string out;
    for (const char* option : { "-r", "-c", "-b", "-s" }) {
        const zt::CommandResult run = zt::runCommand(std::string("sox --i ") + option + " " + quoted(file) + " 2>&1");
        std::string value = run.output;
        while (!value.empty() && (value.back() == '\n' || value.back() == ' '))
            value.pop_back();
        out += (out.empty() ? "" : " ") + value;
    }
    return out;
}

// Little-endian (or big-endian) 16-bit words as stored bytes, hex.
std::string wordsHex(const std::vector<int>& words, bool big)
{
    std::string bytes;
    for (int w : words) {
        // The cast keeps the two's complement bits of negative words: -2 becomes 0xFFFE, stored as
        // FE FF little-endian or FF FE big-endian.
        const auto u = static_cast<uint16_t>(w);
        const char lo = static_cast<char>(u & 0xFF);
        const char hi = static_cast<char>(u >> 8);
        bytes += big ? std::string { hi, lo } : std::string { lo, hi };
    }
    return zt::toHex(bytes);
}

// Fixture for converting one item at a time. A test builds a source in dataDir(), fills a request
// with item(), adds the location words its type needs, and passes convert()'s results to
// expectInstrumentThenSample(), which hands back the written file for closer checks.
class SampleItems : public SessionTest {
protected:
    // Runs the items builder; its "key=value" words.
    std::map<std::string, std::string> build(const std::string& arguments)
    {
        const fs::path script = zt::sourceDir() / "sampleimport/formats/items/tests/data/items_builder.py";
        const zt::CommandResult run = zt::runCommandWithErrors("python3 " + quoted(script) + " " + arguments);
        EXPECT_EQ(run.exitCode, 0) << run.transcript();
        // Words without "=" are skipped. Tests read the values with at(), so a key the builder did
        // not print throws and fails the test instead of giving an empty value.
        std::map<std::string, std::string> values;
        std::istringstream words(run.output);
        for (std::string word; words >> word;)
            if (const auto at = word.find('='); at != std::string::npos)
                values[word.substr(0, at)] = word.substr(at + 1);
        return values;
    }
    // Already quoted, for use in command lines only; file system calls take dataDir() itself.
    std::string data() const { return quoted(dataDir()); }
    fs::path out() const { return dir_.path() / "out"; }

    // An item request of the type, with both destinations in `out()`.
    void item(Request& request, const fs::path& source, int32_t type, const std::u16string& name)
    {
        // Offset, size, part and volume are left alone here, so the tests set them on
        // request.record afterwards. Both destinations are the same folder, so the instrument and
        // the sample land together.
        request.path(u16(source)).name(name).type(type).translate(1).destProgram(u16(out())).destSample(u16(out()));
    }
    // Converts; the program's copies of the results.
    Program convert(Request& request)
    {
        Program program;
        // The session's answer is dropped here. Tests of successful conversions judge by the
        // result list, and the failure test calls session() itself to check the answer.
        session(request, program);
        return program;
    }
    // The result list of a converted item: the instrument first, the
    // sample file last, of `sampleType`; the sample's path.
    fs::path expectInstrumentThenSample(const Program& program, int32_t sampleType)
    {
        EXPECT_EQ(program.items.size(), 2u);
        // ASSERT macros need a function that returns void, so this one returns an empty path on a
        // wrong count. That also keeps front() and back() off an empty list; callers must test the
        // path before using it.
        if (program.items.size() != 2u)
            return {};
        EXPECT_EQ(program.items.front().typeCode, 271);
        EXPECT_TRUE(fs::exists(program.items.front().path)) << program.items.front().path;
        EXPECT_EQ(program.items.back().typeCode, sampleType);
        EXPECT_TRUE(fs::exists(program.items.back().path)) << program.items.back().path;
        return program.items.back().path;
    }
};

// Splits the builder's comma-separated list, so "5,-3,12" gives 5, -3 and 12. A piece that is not
// a number makes stoi throw, which fails the test.
std::vector<int> numbers(const std::string& list)
{
    std::vector<int> out;
    std::istringstream in(list);
    for (std::string n; std::getline(in, n, ',');)
        out.push_back(std::stoi(n));
    return out;
}

// An E-mu sample chunk, as the bank item (42, from the sample header) and
// as the EOS chunk item (46, from the chunk's head): mono data as stored,
// stereo halves interleaved frame by frame.
TEST_F(SampleItems, EmuChunksComeOutWholeAndStereoInterleaved)
{
    for (const int channels : { 1, 2 }) {
        SCOPED_TRACE(channels);
        const auto built = build("emu " + data() + " 300 " + std::to_string(channels) + " 32000");
        const int size = std::stoi(built.at("size"));
        // Both items describe the same chunk. Type 46 starts at its head and type 42 starts 9
        // bytes further in; the size is reduced by the same 9 bytes, so both ranges end at the
        // same byte.
        for (const auto& [type, offset] : { std::pair { 46, 0 }, std::pair { 42, 9 } }) {
            SCOPED_TRACE(type);
            Request request;
            // The output folder is not cleared between passes, so the type and channel count in
            // the name give each pass a file of its own.
            item(request, dataDir() / "emu.e3s", type, u"Strings " + IntToStr(type) + u"-" + IntToStr(channels));
            request.record.offset = offset;
            request.record.size = size - offset;
            const fs::path sample = expectInstrumentThenSample(convert(request), 198);
            // The failure is already recorded, so the loop goes on and the remaining combinations
            // still run.
            if (sample.empty())
                continue;
            const Audio audio = readAudio(sample);
            EXPECT_EQ(audio.channels, channels);
            EXPECT_EQ(audio.rate, 32000);
            EXPECT_EQ(audio.frames, 300);
            // One list of words serves both layouts: for stereo it has to be in frame order, left
            // and right in turn, since that is how the WAV stores them.
            EXPECT_EQ(audio.data, wordsHex(numbers(built.at("words")), false));
            EXPECT_EQ(soxInfo(sample), "32000 " + std::to_string(channels) + " 16 300");
        }
    }
}

// An Ensoniq wave: loop mode 3 is unrolled into a forward loop; the rate
// byte picks the rate; AIFF keeps the big-endian words, WAV swaps them.
TEST_F(SampleItems, EnsoniqWavesUnrollAlternatingLoopsAndKeepTheirByteOrderInAiff)
{
    struct Case {
        int loopMode;
        int rateByte;
        int rate;
        bool aiff;
    };
    // Between them the cases cover an alternating, a forward and no loop, both rate bytes and both
    // file types. The alternating loop runs once as WAV and once as AIFF, so the unrolling is
    // checked in both byte orders.
    for (const Case& c : { Case { 3, 1, 44100, false }, Case { 3, 0, 48000, true }, Case { 0, 1, 44100, true },
                           Case { 2, 1, 44100, false } }) {
        SCOPED_TRACE(std::to_string(c.loopMode) + (c.aiff ? " aiff" : " wav"));
        // The cases share one item name, so files of the previous case are removed before they can
        // be mistaken for this one's.
        fs::remove_all(out());
        const auto built = build("ensoniq " + data() + " 100 " + std::to_string(c.loopMode) + " " +
                                 std::to_string(c.rateByte) + " 64 20 60");
        std::vector<int> words = numbers(built.at("words"));
        // The loop runs from word 20 to word 60. The expected data is words 0 to 60, then 59 down
        // to 21, which is 61 + 39 = 100 words. Words 60 and 20 are not repeated at the turns:
        // after 21 the forward loop jumps back to 20 by itself.
        if (c.loopMode == 3) {
            // Cut after the loop's end, then back down to one past its start.
            std::vector<int> unrolled(words.begin(), words.begin() + 61);
            for (int f = 59; f >= 21; --f)
                unrolled.push_back(words[static_cast<std::size_t>(f)]);
            words = unrolled;
        }
        // The options belong to the fixture and last across passes, so the value is set for both
        // file types every time.
        options.writeAiff = c.aiff ? 1 : 0;
        Request request;
        item(request, dataDir() / "wave.efe", 81, u"Bell: 1/2");
        request.record.offset = std::stoi(built.at("offset"));
        const fs::path sample = expectInstrumentThenSample(convert(request), c.aiff ? 199 : 198);
        if (sample.empty())
            continue;
        // The colon and the slash in "Bell: 1/2" each become an underscore, while the spaces stay.
        EXPECT_EQ(sample.filename(), c.aiff ? "Bell_ 1_2.aif" : "Bell_ 1_2.wav") << "sanitised";
        const Audio audio = readAudio(sample);
        EXPECT_EQ(audio.rate, c.rate);
        EXPECT_EQ(audio.frames, static_cast<int>(words.size()));
        EXPECT_EQ(audio.data, wordsHex(words, c.aiff));
        EXPECT_EQ(soxInfo(sample), std::to_string(c.rate) + " 1 16 " + std::to_string(words.size()));
        // Loop points are checked for WAV only, since readAudio finds none in an AIFF file.
        if (!c.aiff) {
            EXPECT_EQ(audio.loops, c.loopMode >= 2 ? 1 : 0);
            // For mode 3 only the loop's presence is checked here; the unrolled words were
            // compared above. Mode 2 needs no unrolling, so its points must come through as built.
            if (c.loopMode == 2) {
                EXPECT_EQ(audio.loopStart, 20);
                EXPECT_EQ(audio.loopEnd, 60);
            }
        }
    }
}

// A Kurzweil sample: always a swapped WAV; its period gives the rate; flag
// bit 7 takes the loop away.
TEST_F(SampleItems, KurzweilSamplesTakeTheirRateAndLoopFromTheHeader)
{
    struct Case {
        int period;
        int rate;
        int flags;
    };
    // AIFF is asked for on purpose: the expected type stays 198, which shows that this converter
    // does not follow the option.
    options.writeAiff = 1;
    // Taken as nanoseconds, a period of 22675 gives about 44101 Hz and 20833 about 48001 Hz. The
    // file must state 44100 and 48000, so a plain division would not pass.
    for (const Case& c : { Case { 22675, 44100, 0 }, Case { 20833, 48000, 0 }, Case { 22675, 44100, 0x80 } }) {
        SCOPED_TRACE(std::to_string(c.period) + " flags " + std::to_string(c.flags));
        fs::remove_all(out());
        // The sample has 200 frames. The loop position given as 50 is expected as frame 49 in the
        // file, and the loop's end as frame 199, the last one.
        const auto built = build("kurzweil " + data() + " 200 50 " + std::to_string(c.period) + " " +
                                 std::to_string(c.flags) + " 60");
        Request request;
        item(request, dataDir() / "sample.krz", 245, u"Piano");
        request.record.offset = std::stoi(built.at("offset"));
        const fs::path sample = expectInstrumentThenSample(convert(request), 198);
        if (sample.empty())
            continue;
        const Audio audio = readAudio(sample);
        EXPECT_EQ(audio.rate, c.rate);
        EXPECT_EQ(audio.frames, 200);
        EXPECT_EQ(audio.data, wordsHex(numbers(built.at("words")), false));
        EXPECT_EQ(soxInfo(sample), std::to_string(c.rate) + " 1 16 200");
        // Zero, not -1: the "smpl" chunk is still expected, with no loop in it.
        if (c.flags & 0x80) {
            EXPECT_EQ(audio.loops, 0) << "no loop";
        } else {
            EXPECT_EQ(audio.loops, 1);
            EXPECT_EQ(audio.loopStart, 49);
            EXPECT_EQ(audio.loopEnd, 199);
        }
    }
}

// A float block: 24-bit frames, the channels interleaved.
TEST_F(SampleItems, FloatBlocksBecomeTwentyFourBitFiles)
{
    const auto built = build("float " + data() + " 120 2");
    Request request;
    item(request, dataDir() / "block.dat", 414, u"Loop|1");
    request.record.offset = std::stoi(built.at("offset"));
    const fs::path sample = expectInstrumentThenSample(convert(request), 198);
    ASSERT_FALSE(sample.empty());
    // The bar in "Loop|1" cannot stand in a file name on every platform and is replaced by an
    // underscore.
    EXPECT_EQ(sample.filename(), "Loop_1.wav");
    // Checks the shape only, 120 frames of two 24-bit channels; the sample values are not
    // compared.
    EXPECT_EQ(soxInfo(sample), "44100 2 24 120");
}

// A sample stored in a Drovane map, listed by the session and converted.
TEST_F(SampleItems, DrovaneStoredSamplesAreWrittenFromTheirListing)
{
    build("drovane " + data() + " new little 400 int:pad.wav:36:60");
    // The first request only lists the map. Its offset and size then go into the conversion, so
    // the test also shows that the listing and the converter agree on what these fields mean.
    Request listing;
    listing.path(u16(dataDir() / "map.map")).type(221).translate(2);
    Program listed;
    session(listing, listed);
    // These have to be ASSERTs, because items[0] is read right after them.
    ASSERT_EQ(listed.items.size(), 1u);
    ASSERT_EQ(listed.items[0].typeCode, 439);
    Request request;
    item(request, dataDir() / "map.map", 439, u"pad");
    request.record.offset = listed.items[0].offset;
    request.record.size = listed.items[0].size;
    const fs::path sample = expectInstrumentThenSample(convert(request), 198);
    ASSERT_FALSE(sample.empty());
    // The stored floats as 24-bit frames (how many is the rewrapping's to
    // say).
    EXPECT_TRUE(soxInfo(sample).starts_with("44100 1 24 ")) << soxInfo(sample);
}

// Every wave of a GigaStudio pool, listed by the session, equals the file
// gigextract writes of it.
TEST_F(SampleItems, GigaWavesEqualGigextract)
{
    if (!zt::haveProgram("gigextract") || !zt::haveProgram("sox"))
        GTEST_SKIP() << "gigtools and sox are installed by tools/install-deps";
    // The commands use bare file names, so they run from inside the data folder.
    const std::string in = "cd " + data() + " && ";
    // The -D option turns off sox's random dither, so the same tones give the same samples on
    // every run. The mono and stereo waves differ in rate as well, so mixing the two up would show
    // in the comparison.
    ASSERT_EQ(zt::runCommand(in + "sox -D -n -r 44100 -b 16 -c 1 mono.wav synth 0.05 sine 440 && "
                                  "sox -D -n -r 22050 -b 16 -c 2 stereo.wav synth 0.03 sine 300 sine 500 && python3 " +
                             quoted(zt::sourceDir() / "sampleimport/formats/giga/tests/data/make_giga.py") +
                             " v3 . mono.wav stereo.wav > /dev/null && mkdir theirs && gigextract v3.gig theirs"
                             " > /dev/null 2>&1")
                  .exitCode,
              0);
    Request listing;
    listing.path(u16(dataDir() / "v3.gig")).type(202).translate(2);
    Program listed;
    session(listing, listed);
    std::vector<Item> waves;
    // The listing may hold entries of other types, so only the waves are kept.
    for (const Item& entry : listed.items)
        if (entry.typeCode == 371)
            waves.push_back(entry);
    ASSERT_EQ(waves.size(), 2u);
    for (std::size_t i = 0; i < waves.size(); ++i) {
        SCOPED_TRACE(waves[i].name);
        Request request;
        item(request, waves[i].path, 371, Utf8ToWide(waves[i].name));
        request.record.offset = waves[i].offset;
        request.record.size = waves[i].size;
        const fs::path sample = expectInstrumentThenSample(convert(request), 198);
        ASSERT_FALSE(sample.empty());
        // The extractor's files are matched by a number counted from 1 and the wave's name, so the
        // waves must be listed in the same order as the extractor writes them.
        const fs::path theirs = dataDir() / "theirs" / (std::to_string(i + 1) + "_" + waves[i].name + ".wav");
        ASSERT_TRUE(fs::exists(theirs)) << theirs;
        // The data comparison covers the sample bytes; the sox line adds rate, channels, bits and
        // frame count, which equal bytes alone would not prove.
        EXPECT_EQ(readAudio(sample).data, readAudio(theirs).data);
        EXPECT_EQ(soxInfo(sample), soxInfo(theirs));
    }
}

// Every sample of a SoundFont bank, listed by the session, holds the points
// sf2extract writes of it.
TEST_F(SampleItems, SoundFontSamplesEqualSf2extract)
{
    if (!zt::haveProgram("sf2extract") || !zt::haveProgram("sox"))
        GTEST_SKIP() << "gigtools and sox are installed by tools/install-deps";
    const fs::path bank = dataDir() / "bank.sf2";
    // The commands are chained, so a failing builder or extractor stops the test here rather than
    // as a puzzling mismatch later.
    ASSERT_EQ(zt::runCommand("python3 " + quoted(zt::sourceDir() / "tests/import_e2e/data/round_trip_soundfont.py") +
                             " " + quoted(bank) + " && mkdir " + quoted(dataDir() / "theirs") + " && sf2extract " +
                             quoted(bank) + " " + quoted(dataDir() / "theirs") + " > /dev/null 2>&1")
                  .exitCode,
              0);
    Request listing;
    listing.path(u16(bank)).type(206).translate(2);
    Program listed;
    session(listing, listed);
    std::vector<Item> samples;
    for (const Item& entry : listed.items)
        if (entry.typeCode == 247)
            samples.push_back(entry);
    ASSERT_EQ(samples.size(), 2u);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(samples[i].name);
        Request request;
        item(request, bank, 247, Utf8ToWide(samples[i].name));
        // All four location words are copied from the listing, unlike the Giga test, which needs
        // just offset and size.
        request.record.part = samples[i].part;
        request.record.volume = samples[i].volume;
        request.record.offset = samples[i].offset;
        request.record.size = samples[i].size;
        const fs::path sample = expectInstrumentThenSample(convert(request), 198);
        ASSERT_FALSE(sample.empty());
        // As with the Giga waves, the number in the name relies on both sides keeping the bank's
        // order.
        const fs::path theirs = dataDir() / "theirs" / (std::to_string(i + 1) + "_" + samples[i].name + ".wav");
        ASSERT_TRUE(fs::exists(theirs)) << theirs;
        EXPECT_EQ(readAudio(sample).data, readAudio(theirs).data);
        EXPECT_EQ(soxInfo(sample), soxInfo(theirs));
    }
}

// Akai samples: an ".s" file whole, a sample of a volume image by the
// directory entry at `part`, and a sample of a disk image equal to what
// akaiextract writes of the same image.
TEST_F(SampleItems, AkaiSamplesOfFilesVolumeImagesAndDisks)
{
    const fs::path builder = zt::sourceDir() / "sampleimport/formats/akai/tests/data/akai_builder.py";
    // One builder run makes all three sources: a lone ".s" file, a volume image with two samples,
    // and a disk image with one sample in a named volume.
    zt::writeFile(dataDir() / "jobs.json", R"([
      {"kind": "sample", "out": "BASS.s", "name": "BASS", "frames": 700, "seed": 3, "s1000": true},
      {"kind": "volume", "out": "volume.ak1", "entries": [
        {"name": "ONE", "type": 115, "blocks": [2], "sample": {"frames": 200, "seed": 1, "s1000": true}},
        {"name": "TWO", "type": 115, "blocks": [3], "sample": {"frames": 300, "seed": 2, "s1000": true}}]},
      {"kind": "disk", "out": "s1000.img", "sizes": [256], "partitions": {
        "0": {"volumes": [{"name": "VOLUME 1", "kind": 1, "dir": 3, "entries": [
          {"name": "PIANO", "type": 115, "blocks": [7, 8], "sample": {"frames": 9000, "seed": 1, "s1000": true}}]}]}}}])");
    ASSERT_EQ(zt::runCommand("python3 " + quoted(builder) + " " + quoted(dataDir() / "jobs.json") + " 2>&1").exitCode, 0);

    Request file;
    // The item name must not show up in the output, since the converter takes the name from the
    // sample header.
    item(file, dataDir() / "BASS.s", 201, u"ignored");
    const fs::path bass = expectInstrumentThenSample(convert(file), 198);
    ASSERT_FALSE(bass.empty());
    EXPECT_EQ(bass.filename(), "BASS.wav") << "named from the sample header";
    EXPECT_EQ(soxInfo(bass), "44100 1 16 700");

    Request second;
    item(second, dataDir() / "volume.ak1", 37, u"ignored");
    // The directory entries are 24 bytes long, so position 24 is the second one, TWO. Its 300
    // frames also tell it apart from ONE, which has 200.
    second.record.part = 24;
    const fs::path two = expectInstrumentThenSample(convert(second), 198);
    ASSERT_FALSE(two.empty());
    EXPECT_EQ(two.filename(), "TWO.wav");
    EXPECT_EQ(readAudio(two).frames, 300);

    // The skip comes this late so that the file and volume checks above still run without the
    // extractor.
    if (!zt::haveProgram("akaiextract"))
        GTEST_SKIP() << "gigtools is installed by tools/install-deps";
    Request disk;
    item(disk, u16(dataDir() / "s1000.img"), 37, u"PIANO");
    // Replaces the plain path set by item(). The braces enclose the image file, and the partition,
    // volume and sample names follow as folders inside it.
    disk.path(u"{" + u16(dataDir() / "s1000.img") + u"}\\Partition A\\VOLUME 1\\PIANO");
    disk.record.volume = 48;
    const fs::path piano = expectInstrumentThenSample(convert(disk), 198);
    ASSERT_FALSE(piano.empty());
    // The piped "y" answers the extractor's prompt and the timeout ends a run that hangs. Its exit
    // code is not checked; the listing of its folder goes into the failure message if the expected
    // file is absent.
    const zt::CommandResult theirs = zt::runCommand("cd " + data() + " && mkdir theirs && echo y | timeout 60 akaiextract "
                                                    "s1000.img theirs > /dev/null 2>&1; ls theirs");
    const fs::path extracted = dataDir() / "theirs" / "PIANO.wav";
    ASSERT_TRUE(fs::exists(extracted)) << theirs.output;
    const Audio ours = readAudio(piano);
    EXPECT_EQ(ours.frames, 9000);
    EXPECT_EQ(ours.data, readAudio(extracted).data);
}

// A slice an earlier grid conversion wrote becomes an instrument; no sample
// is written and no sample entry made.
TEST_F(SampleItems, ZeroXSlicesUseTheSliceFileAlreadyWritten)
{
    if (!zt::haveProgram("sox"))
        GTEST_SKIP() << "sox is installed by tools/install-deps";
    // The converter is expected to find the slice already in the destination, so the folder and
    // the file are made before the session runs.
    fs::create_directories(out());
    ASSERT_EQ(zt::runCommand("sox -n -r 44100 -b 16 -c 1 " + quoted(out() / "Groove Slice 2.wav") + " synth 300s sine 440")
                  .exitCode,
              0);
    // The text in this file is no real grid, so the conversion can succeed only by working from
    // the slice file.
    zt::writeFile(dataDir() / "Groove.zgr", std::string("grid"));
    Request request;
    // The item name must equal the slice's file name without its extension.
    item(request, dataDir() / "Groove.zgr", 226, u"Groove Slice 2");
    const Program program = convert(request);
    // One result instead of the usual two, so expectInstrumentThenSample() does not fit here.
    ASSERT_EQ(program.items.size(), 1u);
    EXPECT_EQ(program.items[0].typeCode, 271);
}

// Items that cannot be decoded answer 1: no result, nothing written.
TEST_F(SampleItems, UndecodableItemsWriteNothing)
{
    // Run for the emu.e3s file it leaves behind, which the first two cases use. That source is
    // valid, so those cases fail because of their location words alone.
    const auto built = build("emu " + data() + " 100 1 44100");
    // Forty equal bytes carry no format's signature and are too short for the size the MPC case
    // claims.
    zt::writeFile(dataDir() / "short.bin", std::string(40, 'x'));
    struct Case {
        const char* what;
        fs::path file;
        int32_t type;
        int32_t offset;
        int32_t size;
    };
    for (const Case& c : { Case { "a size past the file", dataDir() / "emu.e3s", 46, 0, 1 << 30 },
                           Case { "a negative offset", dataDir() / "emu.e3s", 46, -5, 100 },
                           Case { "no Ensoniq wave", dataDir() / "short.bin", 81, 0, 0 },
                           Case { "no Kurzweil object area", dataDir() / "short.bin", 245, 0, 0 },
                           Case { "no float block", dataDir() / "short.bin", 414, 0, 0 },
                           Case { "a blank item", dataDir() / "short.bin", 412, 0, 0 },
                           Case { "no Drovane entry", dataDir() / "short.bin", 439, 0, 40 },
                           Case { "no SoundFont bank", dataDir() / "short.bin", 247, 0, 10 },
                           Case { "no wave list", dataDir() / "short.bin", 371, 0, 40 },
                           Case { "no Akai sample", dataDir() / "short.bin", 201, 0, 0 },
                           Case { "no Roland disk", dataDir() / "short.bin", 64, 0, 0 },
                           Case { "an MPC sound past the image", dataDir() / "short.bin", 240, 0, 1000 } }) {
        SCOPED_TRACE(c.what);
        Request request;
        item(request, c.file, c.type, u"Broken");
        // The Roland and MPC items are read from a disk image, so their path needs the braces that
        // mark a virtual path.
        if (c.type == 64 || c.type == 240)
            request.path(u"{" + u16(c.file) + u"}");
        request.record.offset = c.offset;
        request.record.size = c.size;
        Program program;
        // The session answers 0 for a failed item; the status 1 belongs to the converter behind
        // it.
        EXPECT_EQ(session(request, program), 0);
        EXPECT_TRUE(program.items.empty());
        if (fs::exists(out())) {
            // An empty folder left by a failed item is accepted; only regular files count as
            // something written.
            for (const auto& entry : fs::recursive_directory_iterator(out()))
                EXPECT_FALSE(entry.is_regular_file()) << entry.path() << " written";
        }
        // Clears the folder so that one case's leftovers are not blamed on the next.
        fs::remove_all(out());
    }
}

} // namespace
} // namespace morvex::test

namespace morvex::test {
namespace {

// The two rows of samples on sampler disks that their own extractions
// read: each writes the file it reports.
class DiskSampleItems : public SampleItems {};

TEST_F(DiskSampleItems, ARolandDiskSampleIsWrittenAndReported)
{
    zt::writeFile(dataDir() / "jobs.json", R"([{"out": "disk.img", "layout": "large", "name": "DISK",
      "samples": [{"n": 0, "name": "FLUTE", "start": 0, "loop": 100, "end": 9000, "clusters": [2, 3], "seed": 1}]}])");
    ASSERT_EQ(zt::runCommand("python3 " + quoted(zt::sourceDir() / "sampleimport/formats/roland/tests/data/roland_builder.py") +
                             " " + quoted(dataDir() / "jobs.json") + " " + data() + " 2>&1")
                  .exitCode,
              0);
    Request request;
    item(request, dataDir() / "disk.img", 64, u"FLUTE");
    // Overrides the plain path, since this converter takes the disk as a virtual path.
    request.path(u"{" + u16(dataDir() / "disk.img") + u"}");
    request.record.offset = 0x255800;
    const fs::path sample = expectInstrumentThenSample(convert(request), 198);
    ASSERT_FALSE(sample.empty());
    EXPECT_EQ(sample.filename(), "FLUTE.wav");
    const Audio audio = readAudio(sample);
    EXPECT_EQ(audio.channels, 1);
    // Two 16-bit words take 8 hex digits. The check stops the test before a shorter string is
    // compared.
    ASSERT_GE(audio.data.size(), 8u);
    // Word w of the built sample is 4096 + w.
    EXPECT_EQ(audio.data.substr(0, 8), "00100110");
}

TEST_F(DiskSampleItems, AnMpcDiskSoundIsWrittenAndReported)
{
    if (!zt::haveProgram("mkfs.fat") || !zt::haveProgram("mcopy"))
        GTEST_SKIP() << "dosfstools and mtools are installed by tools/install-deps";
    // A mono sound: its header (version 4, 44.1 kHz, 300 frames), then the
    // words.
    std::string sound(42, '\0');
    sound[0] = 1;
    sound[1] = 4;
    // The name is padded to exactly 16 characters. Any other length would shift the rest of the
    // 42-byte header and break the fixed positions used below.
    sound.replace(2, 16, "KICK            ");
    sound[21] = 0;
    // Writes a 32-bit value low byte first at a fixed place in the header.
    const auto put32 = [&](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            sound[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    };
    put32(26, 300);
    put32(30, 300);
    // 44100 is 0xAC44, so byte 40 holds 44 and byte 41 holds AC.
    sound[40] = static_cast<char>(44100 & 0xFF);
    sound[41] = static_cast<char>(44100 >> 8);
    std::vector<int> words;
    for (int f = 0; f < 300; ++f) {
        // The ramp starts at -10000, rises by 97 a frame and wraps before it reaches 10000. Word
        // 206 is 9982 and word 207 is -9921, so both signs occur and each value fits 16 bits.
        words.push_back((f * 97) % 20000 - 10000);
        sound += static_cast<char>(words.back() & 0xFF);
        sound += static_cast<char>((words.back() >> 8) & 0xFF);
    }
    zt::writeFile(dataDir() / "KICK.SND", sound);
    const fs::path image = dataDir() / "mpc.img";
    // Makes a FAT16 image, copies the sound into it and writes "MPC2000" at byte 3, the boot
    // sector's system name field. The conv=notrunc option keeps dd from cutting the image off
    // after those bytes.
    ASSERT_EQ(zt::runCommand("mkfs.fat -C -F 16 -a -R 1 -f 2 -r 512 --invariant -s 2 " + quoted(image) +
                             " 10200 > /dev/null 2>&1 && MTOOLS_SKIP_CHECK=1 mcopy -i " + quoted(image) + " " +
                             quoted(dataDir() / "KICK.SND") + " ::KICK.SND && printf 'MPC2000' | dd of=" + quoted(image) +
                             " bs=1 seek=3 conv=notrunc 2> /dev/null")
                  .exitCode,
              0);
    Request listing;
    listing.path(u"{" + u16(image) + u"}").type(326).translate(2);
    Program listed;
    session(listing, listed);
    // The sound is looked up by type, so other entries in the listing do no harm. The ASSERT after
    // it must stay ahead of any use of the iterator.
    const auto kick = std::find_if(listed.items.begin(), listed.items.end(), [](const Item& i) { return i.typeCode == 240; });
    ASSERT_NE(kick, listed.items.end()) << listed.items.size() << " listed";
    Request request;
    // The source is left empty because the listed path is a virtual one; it is set as text on the
    // next line instead of passing through a file system path.
    item(request, fs::path(), 240, Utf8ToWide(kick->name));
    request.path(Utf8ToWide(kick->path));
    // The location words are taken from the listing, so the test does not depend on where the FAT
    // tools placed the file.
    request.record.part = kick->part;
    request.record.offset = kick->offset;
    request.record.size = kick->size;
    const fs::path sample = expectInstrumentThenSample(convert(request), 198);
    ASSERT_FALSE(sample.empty());
    EXPECT_EQ(sample.filename(), "KICK.wav");
    const Audio audio = readAudio(sample);
    EXPECT_EQ(audio.frames, 300);
    EXPECT_EQ(audio.data, wordsHex(words, false));
}

} // namespace
} // namespace morvex::test
