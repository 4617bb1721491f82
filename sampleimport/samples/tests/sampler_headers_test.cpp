#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/sampler_headers.h"
#include "sample_bytes.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace morvex {
namespace {

using test::make;
using test::Bytes;
using test::putBe;
using test::setBe32;
using test::setLe32;

CWAVFileInfo readMem(const Bytes& bytes, int32_t type)
{
    CWAVFileInfo info;
    int32_t position = 0;
    GetWAVInfoMEM(make(bytes), info, type, position);
    return info;
}

TEST(SamplerHeaders, AkaiPFileDataEndsTheFile)
{
    zt::TempDir dir;
    Bytes header(192, 0);
    header[2] = 50;
    setLe32(header, 26, 100000);
    setLe32(header, 34, 100000);
    header[48] = 1;
    header[16] = 1;
    header[19] = 2;
    header[138] = 0x44, header[139] = 0xAC;
    Bytes file = header;
    file.resize(192 + 200000 + 7, 0);
    zt::writeFile(dir / "a.p", file);
    const std::string narrow = (dir / "a.p").string();
    CWAVFileInfo info;
    int32_t type = 201;
    ReadWAVFileInfo(std::u16string(narrow.begin(), narrow.end()), info, type);
    EXPECT_EQ(info.sampleEnd, 100000);
    EXPECT_EQ(info.dataOffset, static_cast<int32_t>(file.size()) - 200000);
    EXPECT_EQ(info.loopCount, 0) << "byte 19 = 2: no loop";
    EXPECT_EQ(info.rootKey, 50);
    EXPECT_EQ(info.sampleRate, 44100);

    // A stated size beyond the file: the data are the whole file.
    setLe32(header, 26, 0x40000000);
    file.assign(header.begin(), header.end());
    zt::writeFile(dir / "big.p", file);
    const std::string big = (dir / "big.p").string();
    info = CWAVFileInfo();
    ReadWAVFileInfo(std::u16string(big.begin(), big.end()), info, type);
    EXPECT_EQ(info.dataOffset, 0);
    EXPECT_EQ(info.dataBytes, 192);
}

// Found by fuzzing: a loop end and a loop length of opposite signs near the
// 32-bit limits overflowed the start's subtraction.
TEST(SamplerHeaders, AkaiPLoopLengthFarBeyondTheLoopEnd)
{
    Bytes header(192, 0);
    setLe32(header, 38, 0x60000000);
    setLe32(header, 44, 0xC0000000); // -2^30
    EXPECT_EQ(readMem(header, 201).loopStart, INT32_MAX);
    setLe32(header, 38, 0xB0000000);
    setLe32(header, 44, 0x60000000);
    EXPECT_EQ(readMem(header, 201).loopStart, INT32_MIN);
    setLe32(header, 38, 1000);
    setLe32(header, 44, 400);
    EXPECT_EQ(readMem(header, 201).loopStart, 600);
}

TEST(SamplerHeaders, EmuKorgMpcAndMotif)
{
    Bytes eos(80, 0);
    eos[68] = 0x41;
    setLe32(eos, 30, 1000);
    setLe32(eos, 34, 2000);
    setLe32(eos, 42, 6000);
    setLe32(eos, 62, 48000);
    CWAVFileInfo info = readMem(eos, 210);
    EXPECT_EQ(info.dataOffset, 2014) << "k 2 reads w(34)";
    EXPECT_EQ(info.dataBytes, 3994);
    EXPECT_EQ(info.loopCount, 1);
    EXPECT_EQ(info.loopMode, 2);

    Bytes ksf(80, 0);
    std::copy_n("SMP1", 4, ksf.begin());
    setBe32(ksf, 4, 32);
    setBe32(ksf, 32, 10);
    setBe32(ksf, 36, 90);
    std::copy_n("SMD1", 4, ksf.begin() + 40);
    setBe32(ksf, 44, 20);
    setBe32(ksf, 48, 32000);
    ksf[52] = 0x80;
    setBe32(ksf, 56, 100);
    int32_t type = 217;
    int32_t position = 0;
    info = CWAVFileInfo();
    GetWAVInfoMEM(make(ksf), info, type, position);
    EXPECT_EQ(position, 40) << "left at the SMD1 chunk";
    EXPECT_EQ(info.loopCount, 0);
    EXPECT_EQ(info.loopStart, 10) << "the points are kept";
    EXPECT_EQ(info.loopEnd, 90);
    EXPECT_EQ(info.sampleRate, 32000);
    EXPECT_EQ(info.dataOffset, 60);
    EXPECT_EQ(info.dataBytes, 200);

    Bytes snd(60, 0);
    snd[1] = 4;
    snd[21] = 1;
    setLe32(snd, 26, 500);
    setLe32(snd, 30, 500);
    setLe32(snd, 34, 120);
    snd[38] = 1;
    snd[40] = 0x22, snd[41] = 0x56;
    info = readMem(snd, 240);
    EXPECT_EQ(info.loopStart, 380);
    EXPECT_EQ(info.loopEnd, 500);
    EXPECT_EQ(info.sampleRate, 22050);
    EXPECT_EQ(info.dataOffset, 42);

    Bytes wave(80, 0);
    setBe32(wave, 0, 4000);
    wave[75] = 1;
    wave[74] = 100;
    info = readMem(wave, 470);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.dataBytes, 8000);
    EXPECT_EQ(info.spare7, 0) << "stereo pan";

    Bytes element(80, 0);
    element[2] = 1;
    element[11] = 1;
    setLe32(element, 32, 44100);
    setLe32(element, 48, 10);
    info = readMem(element, 450);
    EXPECT_EQ(info.lowVelocity, 0);
    EXPECT_EQ(info.dataBytes, 20);
}

TEST(SamplerHeaders, SplxFusionAndStereoEos)
{
    Bytes splx(200, 0);
    std::copy_n("FSFSDEV3SPLXSMPL", 16, splx.begin());
    splx[124] = 0x7D, splx[125] = 0x00; // 32000
    splx[126] = 62;
    splx[127] = 0xF6; // -10 cents
    splx[133] = 4;
    setBe32(splx, 146, 1000);
    setBe32(splx, 150, 100);
    setBe32(splx, 154, 50);
    CWAVFileInfo info = readMem(splx, 363);
    EXPECT_EQ(info.sampleRate, 32000);
    EXPECT_EQ(info.fineTune, -10);
    EXPECT_EQ(info.loopMode, 6);
    EXPECT_EQ(info.loopFlag, 1);
    EXPECT_EQ(info.loopEnd, 150);
    EXPECT_EQ(info.dataBytes, 2000);
    EXPECT_EQ(info.dataOffset, 512);

    // Fusion: 16-bit halves swapped in the file, low half first.
    Bytes afs(48, 0);
    afs[13] = 1, afs[12] = 2;     // after the swap: byte 12 = 1 (stereo), 13 = 2 (16 bits)
    afs[15] = 60;                 // root key at 14 of the copy
    afs[16] = 0x00, afs[17] = 0x00, afs[18] = 0x00, afs[19] = 0x00;
    afs[16] = 0xAC, afs[17] = 0x44; // low half 0x44AC swapped to 0xAC44 → 44100
    afs[28] = 0x00, afs[29] = 0x64;   // sample end 100
    info = readMem(afs, 374);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.bitsPerSample, 16);
    EXPECT_EQ(info.rootKey, 60);
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_EQ(info.dataBytes, 400);
    EXPECT_EQ(info.loopCount, 1) << "the Fusion header always counts as looped";

    Bytes eos(80, 0);
    eos[68] = 0x60;
    setLe32(eos, 30, 1000);
    setLe32(eos, 34, 3000);
    setLe32(eos, 38, 2000);
    setLe32(eos, 42, 4000);
    info = readMem(eos, 210);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.dataBytes, 4000 - 1000 - 14);
    EXPECT_EQ(info.loopCount, 0);
}

// Found by fuzzing (import_yamaha_module): a loop start and length whose sum
// passes the 32-bit range. The end is taken in 64 bits, and a loop that does
// not lie inside the sample is no loop.
TEST(SamplerHeaders, ALoopOutsideTheSampleIsNoLoop)
{
    struct Case {
        uint32_t start, length;
        bool kept;
    };
    const Case cases[] = {
        {1145324612u, 1145324612u, false}, // the fuzzer's inputs
        {861098060u, 1481851457u, false},
        {0xFFFFFFF0u, 0x20u, false},       // a start that reads negative
        {100, 900, true},                  // ending on the last frame
        {100, 901, false},
        {0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " + " + std::to_string(c.length));
        // SPLX: 1,000 frames, loop kind 4 (looped, mode 6).
        Bytes splx(200, 0);
        std::copy_n("FSFSDEV3SPLXSMPL", 16, splx.begin());
        splx[133] = 4;
        setBe32(splx, 146, 1000);
        setBe32(splx, 150, c.start);
        setBe32(splx, 154, c.length);
        CWAVFileInfo info = readMem(splx, 363);
        EXPECT_EQ(info.loopCount, c.kept ? 1 : 0);
        EXPECT_EQ(info.loopFlag, c.kept ? 1 : 0);
        EXPECT_EQ(info.loopMode, c.kept ? 6 : 0);
        EXPECT_EQ(info.loopStart, c.kept ? int32_t(c.start) : 0);
        // Without a loop the end is the sample's, as for any header without one.
        EXPECT_EQ(info.loopEnd, c.kept ? int32_t(c.start + c.length) : 1000);
        EXPECT_EQ(info.sampleEnd, 1000) << "the sample stays whole";

        // Motif wave: 2,000 bytes of 16-bit mono are 1,000 frames; the start
        // and length are eight bytes of one digit each.
        Bytes wave(80, 0);
        setBe32(wave, 0, 2000);
        for (int i = 0; i < 8; ++i) {
            wave[56 + i] = uint8_t((c.start >> (28 - 4 * i)) & 0xF);
            wave[30 + i] = uint8_t((c.length >> (28 - 4 * i)) & 0xF);
        }
        info = readMem(wave, 470);
        EXPECT_EQ(info.loopCount, c.kept ? 1 : 0);
        EXPECT_EQ(info.loopStart, c.kept ? int32_t(c.start) : 0);
        EXPECT_EQ(info.loopEnd, c.kept ? int32_t(c.start + c.length) : info.sampleEnd);
    }

    // Kind 5 plays without a loop (mode 7): a loop outside the sample leaves
    // that mode, and its points.
    Bytes splx(200, 0);
    splx[133] = 5;
    setBe32(splx, 146, 1000);
    setBe32(splx, 150, 1145324612u);
    setBe32(splx, 154, 1145324612u);
    const CWAVFileInfo info = readMem(splx, 363);
    EXPECT_EQ(info.loopMode, 7);
    EXPECT_EQ(info.loopEnd, 0);
}

// A Macintosh resource fork in the layout the SD2 reader walks: the map's
// offset at 4; at the map + 28 the type count − 1, then 8-byte type entries
// (type, reference count − 1, offset of its references from the map + 28),
// then the 12-byte references of every type in a row (id, name offset,
// attributes, 24-bit data offset); each resource's data at 256 + its data
// offset: a 32-bit length, then the content.
struct Resource {
    int16_t id;
    Bytes content;
};
struct ResourceType {
    std::string type;
    std::vector<Resource> resources;
};
Bytes resourceFork(const std::vector<ResourceType>& types)
{
    Bytes data;
    Bytes references;
    Bytes typeList;
    putBe(typeList, static_cast<uint32_t>(types.size() - 1), 2);
    uint32_t refOffset = static_cast<uint32_t>(2 + 8 * types.size());
    for (const ResourceType& t : types) {
        typeList.insert(typeList.end(), t.type.begin(), t.type.end());
        putBe(typeList, static_cast<uint32_t>(t.resources.size() - 1), 2);
        putBe(typeList, refOffset, 2);
        refOffset += static_cast<uint32_t>(12 * t.resources.size());
        for (const Resource& r : t.resources) {
            putBe(references, static_cast<uint16_t>(r.id), 2);
            putBe(references, 0xFFFF, 2);
            putBe(references, 0, 1);
            putBe(references, static_cast<uint32_t>(data.size()), 3);
            putBe(references, 0, 4);
            putBe(data, static_cast<uint32_t>(r.content.size()), 4);
            data.insert(data.end(), r.content.begin(), r.content.end());
        }
    }
    const uint32_t map = static_cast<uint32_t>(256 + data.size());
    Bytes fork;
    putBe(fork, 256, 4);
    putBe(fork, map, 4);
    putBe(fork, static_cast<uint32_t>(data.size()), 4);
    putBe(fork, static_cast<uint32_t>(28 + typeList.size() + references.size()), 4);
    fork.resize(256, 0);
    fork.insert(fork.end(), data.begin(), data.end());
    fork.resize(map + 24, 0);
    putBe(fork, 28, 2);                                                        // type list, from the map
    putBe(fork, static_cast<uint32_t>(28 + typeList.size() + references.size()), 2); // name list
    fork.insert(fork.end(), typeList.begin(), typeList.end());
    fork.insert(fork.end(), references.begin(), references.end());
    return fork;
}
Bytes pascal(const std::string& text)
{
    Bytes b{static_cast<uint8_t>(text.size())};
    b.insert(b.end(), text.begin(), text.end());
    return b;
}
Bytes words(std::initializer_list<uint32_t> values)
{
    Bytes b;
    for (uint32_t v : values)
        putBe(b, v, 4);
    return b;
}

TEST(SamplerHeaders, SoundDesignerResources)
{
    // The width, rate and channels texts; a loop record whose loop count is
    // the 16-bit word at content + 6, its points at + 8 and + 12; and a
    // MachFive block: sample start at + 8, loop type (8: mode 10) at + 12.
    Bytes loop = words({0, 0, 20, 900});
    loop[6] = 0, loop[7] = 1;
    const Bytes fork = resourceFork({
        {"STR ", {{1000, pascal("3")}, {1001, pascal("48000.000000")}, {1002, pascal("2")}}},
        {"sdLL", {{1000, loop}}},
        {"UviA", {{1000, words({0, 0, 7, 8})}}},
    });
    CWAVFileInfo info;
    info.dataBytes = 6 * 1000;
    CWAVFileInfo read = info;
    int32_t type = 218;
    int32_t position = 0;
    GetWAVInfoMEM(make(fork), read, type, position);
    EXPECT_EQ(read.bitsPerSample, 24);
    EXPECT_EQ(read.sampleRate, 48000);
    EXPECT_EQ(read.channels, 2);
    EXPECT_EQ(read.loopStart, 20);
    EXPECT_EQ(read.loopEnd, 900);
    EXPECT_EQ(read.loopCount, 1);
    EXPECT_EQ(read.sampleStart, 7);
    EXPECT_EQ(read.loopMode, 10);
    EXPECT_EQ(read.sampleEnd, 1000);
    EXPECT_EQ(read.spare2, 2);

    // A loop count of 0 reads no loop: it spans the whole sample.
    loop[7] = 0;
    read = info;
    GetWAVInfoMEM(make(resourceFork({{"STR ", {{1000, pascal("2")}}}, {"sdLL", {{1000, loop}}}})), read, type,
                  position);
    EXPECT_EQ(read.bitsPerSample, 16);
    EXPECT_EQ(read.loopEnd, 3000 - 1);
    EXPECT_EQ(read.loopCount, 0);

    // Counts far beyond the fork are bounded by the entries it holds.
    Bytes huge = resourceFork({{"STR ", {{1000, pascal("3")}}}});
    const size_t map = (static_cast<size_t>(huge[4]) << 24) | (huge[5] << 16) | (huge[6] << 8) | huge[7];
    huge[map + 34] = 0x7F, huge[map + 35] = 0xFF;
    read = info;
    GetWAVInfoMEM(make(huge), read, type, position);
    EXPECT_EQ(read.bitsPerSample, 24);
    huge[map + 28] = 0x7F, huge[map + 29] = 0xFF;
    read = info;
    GetWAVInfoMEM(make(huge), read, type, position);
    EXPECT_EQ(read.channels, 1);
}

TEST(SamplerHeaders, SoundDesignerForkWrittenByLibsndfile)
{
    if (!zt::haveProgram("sox") || !zt::haveProgram("sndfile-convert"))
        GTEST_SKIP() << "sox and sndfile-programs are installed by tools/install-deps";
    // libsndfile keeps an SD2 file's resource fork beside it, as "._<name>".
    zt::TempDir dir;
    const auto wav = dir / "tone.wav";
    const auto sd2 = dir / "tone.sd2";
    ASSERT_EQ(zt::runCommand("sox -n -r 32000 -c 2 -b 24 '" + wav.string() + "' synth 0.01 sine 440").exitCode, 0);
    ASSERT_EQ(zt::runCommand("sndfile-convert '" + wav.string() + "' '" + sd2.string() + "'").exitCode, 0);
    const Bytes fork = zt::readFile(dir / "._tone.sd2");
    ASSERT_FALSE(fork.empty());
    CWAVFileInfo info;
    info.dataBytes = static_cast<int32_t>(zt::readFile(sd2).size());
    int32_t type = 218;
    int32_t position = 0;
    GetWAVInfoMEM(make(fork), info, type, position);
    EXPECT_EQ(info.bitsPerSample, 24);
    EXPECT_EQ(info.sampleRate, 32000);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.sampleEnd, 320);
}

// The path entries of the header kinds: each reads its block from the file.
class SamplerHeaderFiles : public ::testing::Test {
protected:
    CWAVFileInfo readFile(const std::string& name, const Bytes& bytes, int32_t type, int32_t position = 0)
    {
        const auto path = dir_ / name;
        zt::writeFile(path, bytes);
        CWAVFileInfo info;
        ReadWAVFileInfoAt(test::u16(path), info, type, position);
        return info;
    }
    zt::TempDir dir_;
};

TEST_F(SamplerHeaderFiles, KorgSplxAndFusion)
{
    Bytes ksf(600, 0);
    std::copy_n("SMP1", 4, ksf.begin());
    setBe32(ksf, 4, 32);
    std::copy_n("Korg Piano", 10, ksf.begin() + 8);
    setBe32(ksf, 32, 10);
    setBe32(ksf, 36, 90);
    std::copy_n("SMD1", 4, ksf.begin() + 40);
    setBe32(ksf, 44, 20);
    setBe32(ksf, 48, 32000);
    setBe32(ksf, 56, 100);
    CWAVFileInfo info = readFile("a.ksf", ksf, 217);
    EXPECT_EQ(info.name, u"Korg Piano");
    EXPECT_EQ(info.sampleRate, 32000);
    EXPECT_EQ(info.loopCount, 1);
    EXPECT_EQ(info.dataOffset, 60);
    EXPECT_EQ(info.dataBytes, 200);
    EXPECT_EQ(info.shortName, u"A");

    Bytes splx(512 + 400, 0);
    std::copy_n("FSFSDEV3SPLXSMPL", 16, splx.begin());
    std::copy_n("Strings", 7, splx.begin() + 50);
    splx[124] = 0xAC, splx[125] = 0x44;
    splx[133] = 2;
    setBe32(splx, 146, 200);
    setBe32(splx, 150, 10);
    setBe32(splx, 154, 100);
    info = readFile("b.splx", splx, 363);
    EXPECT_EQ(info.name, u"Strings");
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_EQ(info.loopMode, 2);
    EXPECT_EQ(info.loopEnd, 110);
    EXPECT_EQ(info.dataOffset, 512);
    EXPECT_EQ(info.dataBytes, 400);

    Bytes afs(48 + 400, 0);
    afs[13] = 0, afs[12] = 2;     // mono, 16 bits after the word swap
    afs[16] = 0x7D, afs[17] = 0x00; // 32000
    afs[28] = 0x00, afs[29] = 0xC8; // 200 frames
    info = readFile("Fusion Bass.afs", afs, 374);
    EXPECT_EQ(info.name, u"Fusion Bass") << "the name is the file's";
    EXPECT_EQ(info.sampleRate, 32000);
    EXPECT_EQ(info.dataBytes, 400);
    EXPECT_EQ(info.loopCount, 1) << "a Fusion sample always counts as looped";
    EXPECT_EQ(info.loopEnd, 0);
}

TEST_F(SamplerHeaderFiles, KindsWithoutAMemoryReaderKeepTheDefaults)
{
    for (int32_t type : {309, 407, 210}) {
        const CWAVFileInfo info = readFile("x" + std::to_string(type), Bytes(600, 0x41), type);
        EXPECT_EQ(info.channels, 1) << type;
        EXPECT_EQ(info.sampleRate, 44100) << type;
        EXPECT_EQ(info.dataBytes, 8192) << type;
        EXPECT_EQ(info.sampleEnd, 4096) << type;
        EXPECT_EQ(info.loopEnd, 4095) << type;
    }
}

TEST_F(SamplerHeaderFiles, HeadersAtAPosition)
{
    // MPC ".snd" at a position; 12 stands for the file's start.
    Bytes snd(100 + 60, 0);
    snd[100 + 1] = 2;
    snd[100 + 21] = 2;
    setLe32(snd, 100 + 26, 7);
    setLe32(snd, 100 + 30, 7);
    CWAVFileInfo info = readFile("a.snd", snd, 240, 100);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.dataBytes, 28);
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_EQ(info.dataOffset, 38) << "relative to the header read";
    snd.erase(snd.begin(), snd.begin() + 100);
    EXPECT_EQ(readFile("b.snd", snd, 240, 12).dataBytes, 28);

    // Motif wave of the second layout: its data follow the 80-byte header.
    Bytes wave(300 + 80, 0);
    setBe32(wave, 300, 1000);
    wave[300 + 17] = 48;
    info = readFile("w.x0w", wave, 470, 300);
    EXPECT_EQ(info.dataOffset, 380);
    EXPECT_EQ(info.dataBytes, 1000);
    EXPECT_EQ(info.rootKey, 48);
}

bool locateAt4096(const std::u16string&, int32_t position, int32_t& dataOffset)
{
    dataOffset = 4096 + position;
    return true;
}

TEST_F(SamplerHeaderFiles, MotifElementDataThroughTheCatalogue)
{
    Bytes element(200 + 68, 0);
    element[200 + 8] = 55;
    element[200 + 11] = 1;
    setLe32(element, 200 + 32, 44100);
    setLe32(element, 200 + 48, 10);
    CWAVFileInfo info = readFile("e.x0v", element, 450, 200);
    EXPECT_EQ(info.rootKey, 55);
    EXPECT_EQ(info.dataBytes, 20);
    EXPECT_EQ(info.dataOffset, 0) << "not found: kept";

    SetMotifDataLocator(&locateAt4096);
    info = readFile("e.x0v", element, 450, 200);
    SetMotifDataLocator(nullptr);
    EXPECT_EQ(info.dataOffset, 4296);
}

TEST_F(SamplerHeaderFiles, SoundDesignerDataForkAlone)
{
    // No resource fork here: the data fork with the caller's width.
    const auto path = dir_ / "a.sd2";
    zt::writeFile(path, Bytes(3000, 0));
    CWAVFileInfo info;
    info.bitsPerSample = 24;
    int32_t type = 218;
    ReadWAVFileInfo(test::u16(path), info, type);
    EXPECT_EQ(info.dataOffset, 0);
    EXPECT_EQ(info.dataBytes, 3000);
    EXPECT_EQ(info.bitsPerSample, 24);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.sampleEnd, 1000);
    EXPECT_EQ(info.loopEnd, 999) << "nothing read: a loop over the whole sample";
    EXPECT_EQ(info.loopCount, 0);
}

TEST_F(SamplerHeaderFiles, EmulatorXBank)
{
    Bytes vaz(292 + 4000, 0);
    setBe32(vaz, 4, 292 + 4000);
    setLe32(vaz, 182, 182 + 2 * 3);
    setLe32(vaz, 198, 182 + 2 * 100);
    setLe32(vaz, 206, 182 + 2 * 900);
    setLe32(vaz, 214, 48000);
    vaz[220] = 1;
    vaz[224] = 3;
    CWAVFileInfo info = readFile("bank.vaz", vaz, 303);
    EXPECT_EQ(info.dataOffset, 292);
    EXPECT_EQ(info.dataChunkPosition, 292);
    EXPECT_EQ(info.dataBytes, 4000);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.sampleEnd, 999) << "the last frame, not the count";
    EXPECT_EQ(info.sampleStart, 3);
    EXPECT_EQ(info.loopStart, 100);
    EXPECT_EQ(info.loopEnd, 900);
    EXPECT_EQ(info.loopCount, 1);
    EXPECT_EQ(info.loopMode, 2);
    EXPECT_EQ(info.sampleRate, 48000);
    EXPECT_EQ(info.bitsPerSample, 16);

    // A size beyond the file is cut to the bytes present.
    vaz[224] = 0;
    vaz[220] = 0;
    setBe32(vaz, 4, 0x7FFFFFF0);
    info = readFile("big.vaz", vaz, 303);
    EXPECT_EQ(info.dataBytes, 4000);
    EXPECT_EQ(info.sampleEnd, 1999);
    EXPECT_EQ(info.loopCount, 0);
}

} // namespace
} // namespace morvex
