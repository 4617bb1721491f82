// Kurzweil object files built from their byte layout, their samples written
// as WAV and AIFF files and read back by python3, sox and sndfile-info.

#include "sampleimport/formats/kurzweil/kurzweil_samples.h"
#include "sampleimport/formats/kurzweil/tests/kurzweil_builder.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/samples/tests/sample_file_facts.h"
#include "sampleimport/samples/tests/stereo_settings.h"
#include "sampleimport/support/tests/byte_array_helpers.h"
#include "sampleimport/support/tests/file_test_helpers.h"
#include "sampleimport/writer/wave_map.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace morvex::test {
namespace {

namespace fs = std::filesystem;

// Describes samples as KSample values, turns them into a file image with kurzweilSamples() and has
// KurzweilToWAV write them into a temporary directory. The tests then compare the written files,
// read back through sampleFileFacts(), and the entries of the wave map with the words and settings
// that went in. Each channel gets its own number range, so swapped, mixed or shifted channels show
// in the data. Within one test the directory and the map are shared by successive extractions:
// files of an earlier one stay, while the map is emptied by the next.
struct KSample {
    std::string name;
    int id = 200;
    bool twoChannels = false;
    int frames = 60;
    int rootKey = 60;
    int pitch = 6000; // plays at its root key at 44.1 kHz
    uint32_t period = 0;
    uint8_t flags = 0;
    int loopOffset = 20; // loop address - start address
};

// The file image: each channel's words k = 0 .. frames - 1 hold
// (channel number) × 4096 + k, from the word after the previous channel's
// end address on.
struct KImage {
    KurzweilBytes bytes;
    // The words of each channel in order of the samples (two per stereo
    // sample).
    std::vector<std::vector<uint16_t>> channels;
};

// Lays the channels out one after the other in a single word area and points the headers at them.
// The program comes first in the builder, so the samples have the builder indexes 1, 2 and so on.
KImage kurzweilSamples(const std::vector<KSample>& samples)
{
    KurzweilFileBuilder builder;
    KImage out;
    std::vector<uint16_t> words;
    builder.program(1, {});
    for (const KSample& s : samples) {
        std::vector<KurzweilSampleHeaderSpec> headers;
        for (int c = 0; c < (s.twoChannels ? 2 : 1); ++c) {
            // The addresses count words, not bytes. With 60 frames the first channel starts at 0
            // and ends at 60, and the second starts at 61.
            const auto base = static_cast<int32_t>(words.size());
            std::vector<uint16_t> channel;
            // The first channel holds 4096, 4097 and so on, the second starts at 8192. Values stay
            // distinct up to 15 channels of at most 4096 frames; a sixteenth would wrap to 0 in 16
            // bits.
            for (int k = 0; k < s.frames; ++k)
                channel.push_back(static_cast<uint16_t>((out.channels.size() + 1) * 4096 + k));
            words.insert(words.end(), channel.begin(), channel.end());
            // One word at the end address separates the channels, as the next one starts at end +
            // 1. It is not kept in out.channels because it is not expected in the written file.
            words.push_back(0);
            out.channels.push_back(channel);
            KurzweilSampleHeaderSpec h;
            h.rootKey = s.rootKey;
            h.pitchAdjust = s.pitch;
            h.period = s.period;
            h.flags = s.flags;
            h.startAddress = base;
            h.firstAddress = base;
            h.secondAddress = base + s.frames;
            // An offset of -1 puts the loop address on the start address, and frames - 1 puts it
            // on the end address; the loop tests use both.
            h.loopAddress = base + s.loopOffset + 1;
            headers.push_back(h);
        }
        builder.sample(s.id, headers, s.name);
    }
    builder.setWords(words);
    out.bytes = builder.build();
    return out;
}

// The expected data bytes of a WAV file, low byte first.
Bytes littleEndian(const std::vector<uint16_t>& words)
{
    Bytes out;
    for (uint16_t w : words)
        out.insert(out.end(), { uint8_t(w), uint8_t(w >> 8) });
    return out;
}

// The expected data bytes of an AIFF file, high byte first.
Bytes bigEndian(const std::vector<uint16_t>& words)
{
    Bytes out;
    for (uint16_t w : words)
        out.insert(out.end(), { uint8_t(w >> 8), uint8_t(w) });
    return out;
}

// Both channels must have the same length: the loop runs over left and reads right at the same
// index.
std::vector<uint16_t> interleaved(const std::vector<uint16_t>& left, const std::vector<uint16_t>& right)
{
    std::vector<uint16_t> out;
    for (std::size_t k = 0; k < left.size(); ++k)
        out.insert(out.end(), { left[k], right[k] });
    return out;
}

// GoogleTest makes a new fixture for each test, so a test begins with an empty directory and an
// empty map.
class KurzweilSamples : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so the bodies can rely on the three
        // tools.
        if (!haveSampleFileTools())
            GTEST_SKIP() << "python3, sox and sndfile-info are installed by tools/install-deps";
    }
    // Takes the image by non-const reference because the extraction removes a leading block from
    // it in place. It returns 2 when at least one sample was written and 1 when there was none.
    int32_t extract(ByteArray& image, int32_t type = kSampleTypeWav)
    {
        return KurzweilToWAV(image, 2, u16(dir_.path()) + u"/", map_, type, 0);
    }
    // Works on a copy, so the image can still be compared or extracted again afterwards.
    int32_t extract(const KImage& image, int32_t type = kSampleTypeWav)
    {
        ByteArray bytes = make(image.bytes);
        return extract(bytes, type);
    }
    SampleFileFacts facts(const std::string& name) { return sampleFileFacts(dir_ / name); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // Counts whatever is in the directory, including files a test put there itself.
    std::size_t files() const { return std::size_t(std::distance(fs::directory_iterator(dir_.path()), {})); }

    zt::TempDir dir_;
    CWaveMap map_;
};

TEST_F(KurzweilSamples, LeadingBlockAndImagesWithoutSamples)
{
    KurzweilFileBuilder programOnly;
    programOnly.program(1, {});
    const Bytes pram = programOnly.build();
    Bytes led(512, 7);
    led.insert(led.end(), pram.begin(), pram.end());

    // No sample objects: nothing written, 1, and the leading block gone all
    // the same.
    ByteArray image = make(led);
    // A leftover entry shows that the map is emptied even when there is nothing to extract.
    map_.InsertOne(3, CWaveMap::kName, u"old");
    EXPECT_EQ(extract(image), 1);
    EXPECT_EQ(map_.GetLen(), 0);
    EXPECT_EQ(contents(image), pram);
    // An image that starts with "PRAM" stays as it is.
    image = make(pram);
    EXPECT_EQ(extract(image), 1);
    EXPECT_EQ(contents(image), pram);

    const KImage one = kurzweilSamples({ { "SOLO" } });
    // The block is removed whether it holds sevens, as above, or zeros. assign also drops the
    // earlier image from led.
    led.assign(512, 0);
    led.insert(led.end(), one.bytes.begin(), one.bytes.end());
    image = make(led);
    EXPECT_EQ(extract(image), 2);
    EXPECT_EQ(contents(image), one.bytes);
    EXPECT_EQ(facts("SOLO.wav").data, littleEndian(one.channels[0]));
    EXPECT_EQ(files(), 1u);
}

TEST_F(KurzweilSamples, PairsStereoObjectsNamesAndEntryValues)
{
    // Takes the file name that the second "Choir" would get, which forces a second change of name.
    zt::writeFile(dir_ / "Choir1.wav", std::string("not ours"));
    KSample flute { "FLUTE", 200 };
    KSample left { "PIANO-L", 201 };
    KSample right { "PIANO-R", 202 };
    KSample organ { "ORGAN", 203 };
    // Two channels in one object: the "-L" is dropped from the name although no partner is looked
    // for.
    KSample strings { "STRINGS-L", 204, true };
    KSample choir { "Choir", 205 };
    KSample choir2 { "Choir", 206 };
    KSample wide { "WIDE", 207, true };
    const KImage image = kurzweilSamples({ flute, left, right, organ, strings, choir, choir2, wide });
    ASSERT_EQ(extract(image), 2);

    struct Entry {
        int number;
        const char* file;
        const char* name;
        int value;
    };
    // Mono, stereo, mono: 0, 1, 3; then the stereo STRINGS counts two.
    for (const Entry& e : { Entry { 200, "FLUTE.wav", "FLUTE", 0 }, Entry { 201, "PIANO.wav", "PIANO", 1 },
                            Entry { 203, "ORGAN.wav", "ORGAN", 3 }, Entry { 204, "STRINGS.wav", "STRINGS", 4 },
                            Entry { 205, "Choir.wav", "Choir", 6 }, Entry { 206, "Choir1 1.wav", "Choir1", 7 },
                            Entry { 207, "WIDE.wav", "WIDE", 8 } }) {
        SCOPED_TRACE(e.number);
        EXPECT_EQ(utf8(map_.Get(e.number, CWaveMap::kName)), path(e.file));
        EXPECT_EQ(utf8(map_.Get(e.number, CWaveMap::kName2)), e.name);
        // The value is the number of channels before this sample, so it is also the index of its
        // first channel in image.channels: ORGAN comes after one mono and one pair, 1 + 2 = 3.
        EXPECT_EQ(map_.GetValue(e.number), e.value);
    }
    // The right half went into the file of 201 and gets no entry of its own.
    EXPECT_FALSE(map_.Active(202));
    EXPECT_EQ(readText(dir_ / "Choir1.wav"), "not ours");

    const auto all = sampleFileFacts({ dir_ / "PIANO.wav", dir_ / "STRINGS.wav", dir_ / "FLUTE.wav" });
    ASSERT_EQ(all.size(), 3u);
    const SampleFileFacts& piano = all.at(path("PIANO.wav"));
    EXPECT_TRUE(piano.toolsAgree);
    EXPECT_EQ(piano.channels, 2);
    EXPECT_EQ(piano.frames, 60);
    // The object met first gives the first channel of each frame.
    EXPECT_EQ(piano.data, littleEndian(interleaved(image.channels[1], image.channels[2])));
    const SampleFileFacts& stereo = all.at(path("STRINGS.wav"));
    EXPECT_EQ(stereo.channels, 2);
    EXPECT_EQ(stereo.data, littleEndian(interleaved(image.channels[4], image.channels[5])));
    EXPECT_EQ(all.at(path("FLUTE.wav")).channels, 1);
    EXPECT_EQ(files(), 8u); // seven written and the one that was there
}

TEST_F(KurzweilSamples, PartnersThatDoNotAgreeOrPairingOff)
{
    KSample left { "PIANO-L", 201 };
    KSample right { "PIANO-R", 202 };
    // One differing root key is enough to keep the two halves apart, and both keep their full
    // names.
    right.rootKey = 61;
    ASSERT_EQ(extract(kurzweilSamples({ left, right })), 2);
    EXPECT_EQ(utf8(map_.Get(202, CWaveMap::kName)), path("PIANO-R.wav"));

    right.rootKey = 60;
    right.loopOffset = 21;
    ASSERT_EQ(extract(kurzweilSamples({ left, right })), 2);
    // An active entry for 202 means that it was written as a file of its own. The loop offsets are
    // 20 and 21 here.
    EXPECT_TRUE(map_.Active(202));
    // Without a loop the loop offsets are not compared.
    left.flags = right.flags = 0x80;
    ASSERT_EQ(extract(kurzweilSamples({ left, right })), 2);
    EXPECT_FALSE(map_.Active(202));

    // The same two samples that were just joined must now stay apart, so the setting alone makes
    // the difference.
    const StereoSettings off("0", "0");
    // The earlier extractions left PIANO files behind, and a taken file name leads to another one.
    // The directory has to be empty for the plain names expected below.
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    ASSERT_EQ(extract(kurzweilSamples({ left, right })), 2);
    EXPECT_EQ(utf8(map_.Get(201, CWaveMap::kName)), path("PIANO-L.wav"));
    EXPECT_EQ(utf8(map_.Get(202, CWaveMap::kName)), path("PIANO-R.wav"));
    EXPECT_EQ(facts("PIANO-L.wav").channels, 1);
}

TEST_F(KurzweilSamples, RatesAndTuning)
{
    struct Case {
        uint32_t period;
        int rootKey;
        int pitch;
        int rate;
        int writtenRoot;
        int cents;
    };
    // The rate is 1e9 / period: 22675 gives about 44101, written as 44100. A period of 0, or one
    // so long that the rate falls below 1 Hz, gives 44100 too. Twice the period of 20833 gives
    // half the rate and a root key an octave lower, 48. Pitch 5970 becomes key 60 with 30 cents,
    // since 5970 + 30 = 6000. Root key 64 with pitch 6000 is written as 60, so the pitch decides.
    const Case cases[] = {
        { 22675, 60, 6000, 44100, 60, 0 },  { 20833, 60, 6000, 48000, 60, 0 },
        { 0, 60, 6000, 44100, 60, 0 },      { 2000000000, 60, 6000, 44100, 60, 0 },
        { 41666, 60, 6000, 24000, 48, 0 },  { 0, 60, 5970, 44100, 60, 30 },
        { 0, 64, 6000, 44100, 60, 0 },
    };
    std::vector<KSample> samples;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        KSample s { "S" + std::to_string(i), int(200 + i) };
        s.period = cases[i].period;
        s.rootKey = cases[i].rootKey;
        s.pitch = cases[i].pitch;
        samples.push_back(s);
    }
    ASSERT_EQ(extract(kurzweilSamples(samples)), 2);
    std::vector<fs::path> paths;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        paths.push_back(dir_ / ("S" + std::to_string(i) + ".wav"));
    const auto all = sampleFileFacts(paths);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const std::string file = "S" + std::to_string(i) + ".wav";
        ASSERT_EQ(all.count(path(file)), 1u);
        const SampleFileFacts& f = all.at(path(file));
        EXPECT_TRUE(f.toolsAgree);
        EXPECT_EQ(f.rate, cases[i].rate);
        EXPECT_EQ(f.rootKey, cases[i].writtenRoot);
        // The tuning is read with ReadWAVFileInfo, so this also checks that the project's own
        // reader understands what the writer stored.
        CWAVFileInfo read;
        int32_t type = -1;
        ReadWAVFileInfo(u16(dir_ / file), read, type);
        EXPECT_EQ(read.TuneCents(), cases[i].cents);
    }
}

TEST_F(KurzweilSamples, ARateTheEngineCannotPlaySkipsOnlyItsSample)
{
    // 1,000 ns is 1 MHz, above the 768,000 Hz any reader plays; 1,302 ns
    // is just below it, 1,303 ns just inside.
    KSample fast { "Fast", 200 };
    fast.period = 1000;
    KSample edge { "Edge", 201 };
    // 1e9 / 1302 is about 768,049, just over the limit.
    edge.period = 1302;
    KSample inside { "Inside", 202 };
    inside.period = 1303;
    // The sample that can be played comes last, so the result 2 also shows that the two refused
    // ones did not end the walk.
    ASSERT_EQ(extract(kurzweilSamples({ fast, edge, inside })), 2);
    EXPECT_FALSE(fs::exists(dir_ / "Fast.wav"));
    EXPECT_FALSE(fs::exists(dir_ / "Edge.wav"));
    // A refused sample must leave no name in the map, or it would point to a file that does not
    // exist.
    EXPECT_TRUE(map_.Get(200, CWaveMap::kName).empty());
    EXPECT_TRUE(map_.Get(201, CWaveMap::kName).empty());
    EXPECT_EQ(utf8(map_.Get(202, CWaveMap::kName)), path("Inside.wav"));
    EXPECT_EQ(facts("Inside.wav").rate, 767459) << "1e9 / 1,303 ns, truncated";
}

TEST_F(KurzweilSamples, Loops)
{
    struct Case {
        uint8_t flags;
        int loopOffset;
        int loops;
        int start;
        int end;
        int frames;
    };
    // 60 frames; the loop address is start + offset + 1 and the end address
    // start + 60, so a loop runs from the offset to frame 59.
    const Case cases[] = {
        { 0, 20, 1, 20, 59, 60 },   // a plain loop
        { 0x80, 20, 0, -1, -1, 60 }, // bit 7: no loop
        { 0, -1, 1, 0, 59, 60 },    // loop address = start: loop start -1, limited to 0
        { 0, 59, 0, -1, -1, 60 },   // loop address = end: no loop
        { 0x02, 20, 1, 20, 97, 98 }, // forward-backward: frames 58 .. 21 appended
    };
    std::vector<KSample> samples;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        KSample s { "L" + std::to_string(i), int(200 + i) };
        s.flags = cases[i].flags;
        s.loopOffset = cases[i].loopOffset;
        samples.push_back(s);
    }
    ASSERT_EQ(extract(kurzweilSamples(samples)), 2);
    std::vector<fs::path> paths;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        paths.push_back(dir_ / ("L" + std::to_string(i) + ".wav"));
    const auto all = sampleFileFacts(paths);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(all.count(paths[i].string()), 1u);
        const SampleFileFacts& f = all.at(paths[i].string());
        EXPECT_EQ(f.frames, cases[i].frames);
        EXPECT_EQ(f.loops, cases[i].loops);
        // The -1 values of the cases without a loop are fillers and are not compared.
        if (cases[i].loops) {
            EXPECT_EQ(f.loopStart, cases[i].start);
            EXPECT_EQ(f.loopEnd, cases[i].end);
        }
    }
}

TEST_F(KurzweilSamples, AiffKeepsBigEndianWords)
{
    const KImage image = kurzweilSamples({ { "MONO", 200 }, { "PAIR-L", 201 }, { "PAIR-R", 202 } });
    ASSERT_EQ(extract(image, kSampleTypeAiff), 2);
    const auto all = sampleFileFacts({ dir_ / "MONO.aif", dir_ / "PAIR.aif" });
    ASSERT_EQ(all.size(), 2u);
    EXPECT_TRUE(all.at(path("MONO.aif")).toolsAgree);
    EXPECT_EQ(all.at(path("MONO.aif")).data, bigEndian(image.channels[0]));
    // The bytes within a word change places compared with WAV, but the order of the channels does
    // not.
    EXPECT_EQ(all.at(path("PAIR.aif")).data, bigEndian(interleaved(image.channels[1], image.channels[2])));
    EXPECT_EQ(all.at(path("MONO.aif")).rootKey, 60);
}

TEST_F(KurzweilSamples, RangesBeyondTheImageAndWalksThatStall)
{
    // The second object's data run past the image: no file and no entry;
    // the first is still extracted.
    KImage image = kurzweilSamples({ { "A", 200 }, { "B", 201 }, { "C", 202 } });
    // KImage keeps no positions, so a second builder with the same order of objects supplies them.
    // Both must lay the objects out alike for the patches below to hit the right fields.
    KurzweilFileBuilder positions;
    positions.program(1, {});
    for (int i = 0; i < 3; ++i)
        positions.sample(200 + i, { {} });
    // Index 2 is the second sample, as index 0 is the program. Its first header begins 12 bytes
    // into the data.
    const std::size_t b = std::size_t(positions.data(2)) + 12;
    // Sets the end address to 1,048,576 words, while the three samples take up 3 x 61 = 183.
    kurzweilPut(image.bytes, b + 20, 0x100000, 4);
    // The third's end address before its start: no entry either.
    const std::size_t c = std::size_t(positions.data(3)) + 12;
    // The third sample starts at word 122 and ends at 182. With 200 as its start, the end lies
    // before it.
    kurzweilPut(image.bytes, c + 8, 200, 4);
    ASSERT_EQ(extract(image), 2);
    EXPECT_TRUE(map_.Active(200));
    EXPECT_FALSE(map_.Active(201));
    EXPECT_FALSE(map_.Active(202));

    // A stereo object whose second channel runs past the image (the first
    // made 130 words long, the second starting behind its 60): skipped.
    KImage stereo = kurzweilSamples({ { "WIDE", 200, true } });
    KurzweilFileBuilder one;
    one.program(1, {});
    one.sample(200, { {}, {} });
    // The image holds 2 x 61 = 122 words, and 130 words from the second channel's start at 61
    // would reach 191.
    kurzweilPut(stereo.bytes, std::size_t(one.data(1)) + 12 + 20, 130, 4);
    EXPECT_EQ(extract(stereo), 1);
    // Sample 200 was active after the first extraction, so an empty map also shows that old
    // entries do not survive a run that writes nothing.
    EXPECT_EQ(map_.GetLen(), 0);

    // An object whose stored length is 0 ends the walk there.
    KImage stalled = kurzweilSamples({ { "A", 200 }, { "B", 201 } });
    // Object 0 is the program in front of the samples. The walk cannot get past it, so neither
    // sample is reached and the result is 1.
    kurzweilPut(stalled.bytes, std::size_t(positions.object(0)), 0, 4);
    EXPECT_EQ(extract(stalled), 1);
    EXPECT_EQ(map_.GetLen(), 0);
}

} // namespace
} // namespace morvex::test
