/*
 * Builds small WAV and AIFF images chunk by chunk and checks which fields the sample reader fills
 * from them. The body helpers write the content of one chunk, and riff() and form() wrap a list of
 * chunks into a whole file, little-endian for WAV and big-endian for AIFF. Images go to the reader
 * straight from memory or through a temporary file, since both ways in are covered. The reader's
 * hooks are shared by the process, so a test that replaces them puts the former set back before it
 * ends.
 */
#include "sampleimport/samples/sample_reader.h"
#include "sample_bytes.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace morvex {
namespace {

using test::make;
using test::Bytes;

using test::chunk;
using test::putBe;
using test::putLe;
using test::putText;

// The 16 bytes of a plain PCM format. Byte rate and block align are derived from the arguments;
// the byte rate is computed in 32 unsigned bits and wraps for huge rates, so 0x40000000 Hz with 4
// bytes a frame writes 0.
Bytes fmtBody(int channels, uint32_t rate, int bits)
{
    Bytes b;
    putLe(b, 1, 2);
    putLe(b, static_cast<uint32_t>(channels), 2);
    putLe(b, rate, 4);
    putLe(b, rate * static_cast<uint32_t>(channels * bits / 8), 4);
    putLe(b, static_cast<uint32_t>(channels * bits / 8), 2);
    putLe(b, static_cast<uint32_t>(bits), 2);
    return b;
}
// Gives 60 bytes: a fixed part of 36 and one loop record of 24. The record is written even when
// the loop count is 0, so the count can be varied on its own.
Bytes smplBody(uint32_t unity, uint32_t fraction, uint32_t loops, uint32_t start, uint32_t end)
{
    Bytes b;
    putLe(b, 0, 4);
    putLe(b, 0, 4);
    // The sample period in nanoseconds for 44,100 Hz. It stays the same whatever rate the fmt
    // chunk states, and the tests expect the rate of the fmt chunk.
    putLe(b, 22675, 4);
    putLe(b, unity, 4);
    putLe(b, fraction, 4);
    putLe(b, 0, 8);
    putLe(b, loops, 4);
    putLe(b, 0, 4);
    putLe(b, 0, 8);
    putLe(b, start, 4);
    putLe(b, end, 4);
    putLe(b, 0, 8);
    return b;
}
// The form type "WAVE" is part of the body, so the size in the RIFF head counts it together with
// the chunks.
Bytes riff(const std::vector<Bytes>& chunks)
{
    Bytes body;
    putText(body, "WAVE");
    for (const Bytes& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    return chunk("RIFF", body, false);
}

TEST(SampleReader, WavFmtAndDataOnly)
{
    const ByteArray bytes = make(riff({chunk("fmt ", fmtBody(2, 44100, 16), false), chunk("data", Bytes(4000, 0), false)}));
    CWAVFileInfo info;
    int32_t type = 198;
    ReadSampleInfo(bytes, info, type);
    // 4000 bytes at 4 bytes a frame are 1000 frames. Without a smpl chunk the loop spans the whole
    // sound, to the last frame 999, while the loop count stays 0. The data begins at 44: 12 bytes
    // of file head, 24 of fmt chunk and 8 of data head.
    EXPECT_EQ(info.sampleEnd, 1000);
    EXPECT_EQ(info.loopStart, 0);
    EXPECT_EQ(info.loopEnd, 999);
    EXPECT_EQ(info.loopCount, 0);
    EXPECT_EQ(info.rootKey, 60);
    EXPECT_EQ(info.spare1, 4) << "block align";
    EXPECT_EQ(info.spare2, 1) << "little-endian";
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.dataOffset, 44);
    EXPECT_EQ(info.dataBytes, 4000);
}

// A rate no file can mean reads as the default 44,100 Hz: 2^30 Hz once
// overflowed the byte rate of a channel split out of the file.
TEST(SampleReader, RatesOutsideTheLargestReadAsTheDefault)
{
    // 768000 is the highest rate taken as stated and 768001 the first to be replaced; 0 is
    // replaced as well, while 1 is kept.
    const struct {
        uint32_t stated;
        int32_t read;
    } cases[] = {{0, 44100}, {1, 1}, {768000, 768000}, {768001, 44100}, {0x40000000, 44100}, {0x80000000, 44100}};
    for (const auto& c : cases) {
        const ByteArray bytes =
            make(riff({chunk("fmt ", fmtBody(2, c.stated, 16), false), chunk("data", Bytes(400, 0), false)}));
        CWAVFileInfo info;
        int32_t type = 198;
        ReadSampleInfo(bytes, info, type);
        EXPECT_EQ(info.sampleRate, c.read) << c.stated;
        // A replaced rate does not stop the walk: the data chunk behind it is still measured.
        EXPECT_EQ(info.dataBytes, 400) << c.stated;
    }
}

TEST(SampleReader, WavSmplTuneOddChunkAndList)
{
    // The name entry states its 5 characters, which makes the list body 17 bytes long. With the 3
    // bytes of "junk" and the 101 bytes of data, three odd chunks stand before the smpl chunk.
    Bytes list;
    putText(list, "INFOINAM");
    putLe(list, 5, 4);
    putText(list, "Piano");
    Bytes isft;
    putText(isft, "INFOISFT");
    putLe(isft, 3, 4);
    putText(isft, "abc");
    const Bytes file = riff({chunk("fmt ", fmtBody(1, 48000, 16), false), chunk("junk", Bytes(3, 7), false),
                             chunk("LIST", list, false), chunk("data", Bytes(101, 0), false),
                             chunk("smpl", smplBody(60, 0x80000000u, 1, 5, 50), false)});
    CWAVFileInfo info;
    int32_t type = 198;
    ReadSampleInfo(make(file), info, type);
    // The unity note is 60 plus half a semitone. The reader rounds up to 61 and tunes down by 50
    // cents.
    EXPECT_EQ(info.rootKey, 61);
    EXPECT_EQ(info.fineTune, -50);
    EXPECT_EQ(info.loopCount, 1) << "the smpl chunk after odd data is found";
    EXPECT_EQ(info.loopMode, 2);
    EXPECT_EQ(info.loopStart, 5);
    EXPECT_EQ(info.loopEnd, 50);
    EXPECT_TRUE(info.name == u"Piano");
    EXPECT_EQ(info.sampleRate, 48000);

    // A list that holds an ISFT entry and no INAM must not supply a name.
    CWAVFileInfo other;
    type = 198;
    ReadSampleInfo(make(riff({chunk("fmt ", fmtBody(1, 44100, 16), false), chunk("LIST", isft, false),
                                 chunk("data", Bytes(8, 0), false)})),
                   other, type);
    EXPECT_TRUE(other.name.empty());
}

TEST(SampleReader, UnityNoteFractions)
{
    struct Case {
        uint32_t fraction;
        int32_t root;
        int32_t cents;
    };
    // The fraction is a part of 2^32 of a semitone. From one half on the root moves up and the
    // rest turns negative: 0xC0000000 is three quarters, so 61 with -25 cents, while 0x40000000
    // stays at 60 with 25.
    const Case cases[] = {{0, 60, 0}, {0x80000000u, 61, -50}, {0xC0000000u, 61, -25}, {0x40000000u, 60, 25}};
    for (const Case& c : cases) {
        Bytes b;
        putText(b, "smpl");
        putLe(b, 36, 4);
        const Bytes body = smplBody(60, c.fraction, 0, 0, 0);
        b.insert(b.end(), body.begin(), body.end());
        CWAVFileInfo info;
        ReadSmplUnityNote(make(b), 0, info);
        EXPECT_EQ(info.rootKey, c.root) << std::hex << c.fraction;
        EXPECT_EQ(info.fineTune, c.cents) << std::hex << c.fraction;
    }
}

// The rate is an 80-bit extended float, of which the exponent and the top 16 bits of the mantissa
// are given. With exponent 0x400E those 16 bits are the rate itself; each step up doubles it and
// each step down halves it.
Bytes commBody(int channels, uint32_t frames, int bits, uint16_t exponent, uint16_t mantissa)
{
    Bytes b;
    putBe(b, static_cast<uint32_t>(channels), 2);
    putBe(b, frames, 4);
    putBe(b, static_cast<uint32_t>(bits), 2);
    putBe(b, exponent, 2);
    putBe(b, mantissa, 2);
    putBe(b, 0, 6);
    return b;
}
// The first six bytes are root key, detune, lowest and highest key, and lowest and highest
// velocity. After the gain comes the sustain loop, whose begin and end are marker ids and not
// positions; the release loop is left zero.
Bytes instBody(int root, int playMode, int begin, int end)
{
    Bytes b = {static_cast<uint8_t>(root), 0, 10, 90, 1, 100};
    putBe(b, 0, 2);
    putBe(b, static_cast<uint32_t>(playMode), 2);
    putBe(b, static_cast<uint32_t>(begin), 2);
    putBe(b, static_cast<uint32_t>(end), 2);
    putBe(b, 0, 6);
    return b;
}
Bytes markBody(const std::vector<std::pair<int, uint32_t>>& markers)
{
    Bytes b;
    putBe(b, static_cast<uint32_t>(markers.size()), 2);
    for (const auto& [id, at] : markers) {
        putBe(b, static_cast<uint32_t>(id), 2);
        putBe(b, at, 4);
        // The marker name is a length byte and three letters, four bytes together, so no padding
        // is needed before the next marker.
        b.push_back(3);
        putText(b, "abc");
    }
    return b;
}
// The offset is stated in the head and then filled with that many extra bytes before the sound, so
// the chunk is 8 + offset + bytes long.
Bytes ssndBody(uint32_t offset, size_t bytes)
{
    Bytes b;
    putBe(b, offset, 4);
    putBe(b, 0, 4);
    b.insert(b.end(), offset + bytes, 0);
    return b;
}
Bytes form(const std::vector<Bytes>& chunks)
{
    Bytes body;
    putText(body, "AIFF");
    for (const Bytes& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    return chunk("FORM", body, true);
}
// Reads with type 199 and drops whatever the reader writes back to it, as these tests look at the
// info alone.
CWAVFileInfo readAiff(const Bytes& file)
{
    CWAVFileInfo info;
    int32_t type = 199;
    ReadSampleInfo(make(file), info, type);
    return info;
}

TEST(SampleReader, AiffRatesMarkersAndData)
{
    // Without data the reader falls back to its placeholder rate, so each
    // form carries a little sound data.
    const Bytes ssnd = chunk("SSND", ssndBody(0, 20), true);
    // Exponent 0x400F doubles 48000 to 96000, and 0x400D halves 44100 to 22050.
    EXPECT_EQ(readAiff(form({chunk("COMM", commBody(1, 10, 16, 0x400F, 48000), true), ssnd})).sampleRate, 96000);
    EXPECT_EQ(readAiff(form({chunk("COMM", commBody(1, 10, 16, 0x400D, 44100), true), ssnd})).sampleRate, 22050);
    EXPECT_EQ(readAiff(form({chunk("COMM", commBody(1, 10, 16, 0x40FF, 44100), true), ssnd})).sampleRate, 44100)
        << "a shift past 32 bits keeps the default";

    // INST without MARK: no loop.
    CWAVFileInfo info = readAiff(form({chunk("COMM", commBody(1, 10, 16, 0x400E, 44100), true),
                                       chunk("INST", instBody(64, 1, 0, 1), true)}));
    // The INST chunk asks for a loop between markers 0 and 1, but there are no markers to give
    // positions. Its root key and key range are taken all the same.
    EXPECT_EQ(info.loopCount, 0);
    EXPECT_EQ(info.loopMode, 0);
    EXPECT_EQ(info.rootKey, 64);
    EXPECT_EQ(info.lowKey, 10);

    // MARK without INST: marker 0 to marker 1. An odd "NAME" before it does
    // not derail the walk.
    info = readAiff(form({chunk("NAME", Bytes(5, 'x'), true), chunk("COMM", commBody(1, 500, 16, 0x400E, 44100), true),
                          chunk("MARK", markBody({{1, 300}, {0, 20}}), true), chunk("SSND", ssndBody(4, 1000), true)}));
    // The markers are stored with id 1 first, so this holds when they are matched by id and not by
    // their order.
    EXPECT_EQ(info.loopStart, 20);
    EXPECT_EQ(info.loopEnd, 300);
    EXPECT_EQ(info.dataBytes, 1000);
    EXPECT_EQ(info.spare2, 2);

    // SSND offset counted in both the data offset and size.
    const Bytes withOffset = form({chunk("COMM", commBody(1, 500, 16, 0x400E, 44100), true),
                                   chunk("SSND", ssndBody(8, 1000), true)});
    info = readAiff(withOffset);
    // 12 bytes of file head, 26 of COMM chunk, 16 for the SSND head with its two fields, and the 8
    // bytes that the offset skips. The size leaves out those 8 bytes too.
    EXPECT_EQ(info.dataOffset, 12 + 26 + 16 + 8);
    EXPECT_EQ(info.dataBytes, 1000);

    // ENSQ before COMM wins over the COMM rate and the INST root key.
    Bytes ensq;
    putText(ensq, "ENSQ");
    putBe(ensq, 0x00000002, 4);
    ensq.insert(ensq.end(), 32, 0);
    info = readAiff(form({chunk("APPL", ensq, true), chunk("COMM", commBody(1, 10, 16, 0x400F, 48000), true),
                          chunk("INST", instBody(70, 1, 0, 1), true), ssnd}));
    // Without the ENSQ block these chunks would give 96000 Hz and root key 70.
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_EQ(info.rootKey, 60);

    // Starts from a copy of the installed hooks, so the one replaced below is the sole difference.
    const SampleReaderHooks before = InstalledSampleReaderHooks();
    SampleReaderHooks hooks = before;
    hooks.extractEnsoniqRate = [](int32_t code, int32_t& rootKey, int32_t& rate) {
        // The code is part of the answer, so the expected root key 42 proves that the 2 from the
        // block reached the hook.
        rootKey = 40 + code;
        rate = 32000;
    };
    SetSampleReaderHooks(hooks);
    info = readAiff(form({chunk("APPL", ensq, true), chunk("COMM", commBody(1, 10, 16, 0x400F, 48000), true),
                          chunk("INST", instBody(70, 1, 0, 1), true), ssnd}));
    // Put back before the checks, so a failing one cannot leave the test's hook installed.
    SetSampleReaderHooks(before);
    EXPECT_EQ(info.sampleRate, 32000);
    EXPECT_EQ(info.rootKey, 42);
}

TEST(SampleReader, AiffMachFiveBlock)
{
    // "Mch5" code 0 gives no loop mode: the sample then ends at the loop end
    // of the markers.
    Bytes mch5;
    putText(mch5, "Mch5");
    putBe(mch5, 0, 4);
    putBe(mch5, 12, 4);
    putBe(mch5, 0, 4);
    const CWAVFileInfo info = readAiff(form({chunk("APPL", mch5, true), chunk("COMM", commBody(1, 500, 16, 0x400E, 44100), true),
                                             chunk("MARK", markBody({{0, 20}, {1, 300}}), true),
                                             chunk("SSND", ssndBody(0, 1000), true)}));
    // The start comes from the block and the loop end from marker 1. The sample end follows that
    // marker at 300, although COMM states 500 frames.
    EXPECT_EQ(info.sampleStart, 12);
    EXPECT_EQ(info.loopMode, 0);
    EXPECT_EQ(info.loopCount, 0);
    EXPECT_EQ(info.loopEnd, 300);
    EXPECT_EQ(info.sampleEnd, 300);
}

TEST(SampleReader, FileDefaultsAndTypeWriteBack)
{
    CWAVFileInfo info;
    int32_t type = 198;
    ReadWAVFileInfo(u"/nonexistent/folder/missing.wav", info, type);
    // A missing file raises no error and leaves defaults that agree with each other: 8192 bytes of
    // 16-bit mono are 4096 frames, the last of them 4095.
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_EQ(info.dataBytes, 8192);
    EXPECT_EQ(info.sampleEnd, 4096);
    EXPECT_EQ(info.loopEnd, 4095);
    EXPECT_EQ(info.loopCount, 0);

    zt::TempDir dir;
    const auto path = dir / "tone.wav";
    zt::writeFile(path, riff({chunk("fmt ", fmtBody(1, 22050, 16), false), chunk("data", Bytes(20, 0), false),
                              chunk("smpl", smplBody(72, 0, 9, 3, 4), false)}));
    // Widening the path byte by byte is right for plain ASCII, so the temporary folder must have
    // such a name.
    const std::string narrow = path.string();
    CWAVFileInfo fromFile;
    // Starts with no valid type, so the 198 found afterwards must have been written by the reader.
    type = -1;
    ReadWAVFileInfo(std::u16string(narrow.begin(), narrow.end()), fromFile, type);
    EXPECT_EQ(type, 198);
    EXPECT_EQ(fromFile.sampleRate, 22050);
    EXPECT_EQ(fromFile.rootKey, 72);
    // The chunk states 9 loops, binary 1001, of which the lowest three bits leave 1.
    EXPECT_EQ(fromFile.loopCount, 1) << "the file walk masks the loop count with 7";
    EXPECT_TRUE(fromFile.shortName == u"TONE");
}

TEST(SampleReader, WavLoopsThatPlayNothingAreNoLoops)
{
    // 1,000 frames. The unlooped mark some writers give every file (0 to
    // 0xFFFFFFFF), a loop that runs backwards and one that ends past the
    // data are no loops; an end one past the last frame still is one.
    struct Case {
        uint32_t start, end;
        int32_t loopCount;
    };
    // The 2000 data bytes are 1000 frames, so the last frame is 999. The loop 500 to 1000 is the
    // limit that still counts, and 900 to 1999 starts inside the data but ends beyond it.
    const Case cases[] = { { 0, 0xFFFFFFFFu, 0 }, { 300, 200, 0 }, { 900, 1999, 0 }, { 100, 199, 1 }, { 500, 1000, 1 } };
    zt::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
        // The same file is written anew for each case, so it must be read before the next round.
        const auto path = dir / "loop.wav";
        zt::writeFile(path, riff({ chunk("fmt ", fmtBody(1, 44100, 16), false), chunk("data", Bytes(2000, 0), false),
                                   chunk("smpl", smplBody(60, 0, 1, c.start, c.end), false) }));
        const std::string narrow = path.string();
        CWAVFileInfo info;
        int32_t type = -1;
        ReadWAVFileInfo(std::u16string(narrow.begin(), narrow.end()), info, type);
        EXPECT_EQ(info.sampleEnd, 1000);
        EXPECT_EQ(info.loopCount, c.loopCount);
        EXPECT_EQ(info.loopMode, c.loopCount == 0 ? 0 : 2);
    }
}

TEST(SampleReader, RolandChunkGoesToItsReader)
{
    // The whole "RLND" chunk, head included, from memory and from a file;
    // without a reader installed it is skipped.
    static Bytes seen;
    // Static, like seen, so that the lambda below can use both without capturing anything.
    static int calls = 0;
    const Bytes body = {1, 2, 3, 4, 5};
    const Bytes wav = riff({chunk("fmt ", fmtBody(1, 44100, 16), false), chunk("RLND", body, false),
                            chunk("data", Bytes(8, 0), false)});
    const SampleReaderHooks before = InstalledSampleReaderHooks();
    // Clears all hooks first, to show that a chunk without a reader is stepped over and the data
    // behind it is still found.
    SetSampleReaderHooks({});
    CWAVFileInfo info;
    int32_t type = 198;
    ReadSampleInfo(make(wav), info, type);
    EXPECT_EQ(info.dataBytes, 8);

    SampleReaderHooks hooks;
    hooks.readRolandChunk = [](const ByteArray& chunkBytes, CWAVFileInfo& into) {
        seen = test::contents(chunkBytes);
        ++calls;
        into.rootKey = 33;
    };
    SetSampleReaderHooks(hooks);
    zt::TempDir dir;
    zt::writeFile(dir / "r.wav", wav);
    CWAVFileInfo fromMemory, fromFile;
    ReadSampleInfo(make(wav), fromMemory, type);
    // Kept apart, because the read from the file overwrites seen.
    const Bytes memorySeen = seen;
    ReadWAVFileInfo(test::u16(dir / "r.wav"), fromFile, type);
    SetSampleReaderHooks(before);
    // Counts one call for the read from memory and one for the read from the file.
    EXPECT_EQ(calls, 2);
    const Bytes whole = chunk("RLND", body, false, false);
    EXPECT_EQ(memorySeen, whole);
    EXPECT_EQ(seen, whole);
    EXPECT_EQ(fromMemory.dataBytes, 8) << "the walk goes on behind the odd chunk";
    EXPECT_EQ(fromFile.dataBytes, 8);
}

TEST(SampleReader, MachFiveAndAkaiSmplExtensions)
{
    // A MachFive smpl: the loop type 40 (mode 10) and the sample start at +84.
    Bytes mach = smplBody(60, 0, 1, 4, 40);
    // Replaces the first eight bytes of the body, which smplBody left zero, with the mark that
    // makes the reader look for the longer form.
    std::copy_n("UVI Mch5", 8, mach.begin());
    // Positions counted from the chunk are 8 higher than those in the body, because of the chunk's
    // id and size.
    mach[40] = 40; // loop type, at +48 of the chunk
    // The plain body ends after 60 bytes, so it must grow before the start value at 76 can be set.
    mach.resize(80, 0);
    mach[76] = 9; // sample start, at +84 of the chunk
    CWAVFileInfo info;
    int32_t type = 198;
    ReadSampleInfo(make(riff({chunk("fmt ", fmtBody(1, 44100, 16), false), chunk("data", Bytes(200, 0), false),
                                 chunk("smpl", mach, false)})),
                   info, type);
    EXPECT_EQ(info.loopMode, 10);
    EXPECT_EQ(info.loopCount, 1);
    EXPECT_EQ(info.sampleStart, 9);

    // The Akai S5000 extension as the writer builds it (chunk size 78).
    Bytes akai = smplBody(0, 0, 1, 0, 0);
    // These bytes of the head take the place of the zeros from smplBody and mark the Akai form.
    akai[0] = 0x47, akai[3] = 0x01;
    akai[4] = 94;
    akai.resize(78, 0);
    akai[62] = 50;   // root key at b + 2 = 70
    akai[63] = 0xFE; // -2 semitones
    akai[66] = 2;    // loop mode
    akai[70] = 5;    // sample start at b + 10 = 78
    akai[74] = 100;  // sample end at b + 14 = 82
    CWAVFileInfo s5000;
    type = 198;
    ReadSampleInfo(make(riff({chunk("fmt ", fmtBody(1, 44100, 16), false), chunk("data", Bytes(400, 0), false),
                                 chunk("smpl", akai, false)})),
                   s5000, type);
    // The extension overrules the plain fields: the unity note in the body is 0, and the 400 data
    // bytes would give an end of 200 instead of 100.
    EXPECT_EQ(s5000.rootKey, 50);
    EXPECT_EQ(s5000.coarseTune, -2);
    EXPECT_EQ(s5000.loopCount, 1);
    EXPECT_EQ(s5000.sampleStart, 5);
    EXPECT_EQ(s5000.sampleEnd, 100);
}

TEST(SampleReader, UpdateLoopTypes)
{
    // The three calls work on one object, and the last depends on the one before: code 99 keeps
    // mode 1 because code 7 set it, while the loop count goes from 0 back to 1.
    CWAVFileInfo info;
    info.update(40, 198);
    EXPECT_EQ(info.loopMode, 10);
    EXPECT_EQ(info.loopCount, 1);
    info.update(7, 199);
    EXPECT_EQ(info.loopMode, 1);
    EXPECT_EQ(info.loopCount, 0);
    info.update(99, 199);
    EXPECT_EQ(info.loopMode, 1) << "an unlisted code keeps the mode";
    EXPECT_EQ(info.loopCount, 1);
}

} // namespace
} // namespace morvex
