#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/sampler_headers.h"
#include "sample_bytes.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace morvex {
namespace {

using test::bytesOf;
using Bytes = std::vector<uint8_t>;

void le32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
void be32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * (3 - i)));
}

CWAVFileInfo readMem(const Bytes& bytes, int32_t type)
{
    CWAVFileInfo info;
    int32_t position = 0;
    GetWAVInfoMEM(bytesOf(bytes), info, type, position);
    return info;
}

TEST(SamplerHeaders, AkaiPFileDataEndsTheFile)
{
    zt::TempDir dir;
    Bytes header(192, 0);
    header[2] = 50;
    le32(header, 26, 100000);
    le32(header, 34, 100000);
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
}

TEST(SamplerHeaders, EmuKorgMpcAndMotif)
{
    Bytes eos(80, 0);
    eos[68] = 0x41;
    le32(eos, 30, 1000);
    le32(eos, 34, 2000);
    le32(eos, 42, 6000);
    le32(eos, 62, 48000);
    CWAVFileInfo info = readMem(eos, 210);
    EXPECT_EQ(info.dataOffset, 2014) << "k 2 reads w(34)";
    EXPECT_EQ(info.dataBytes, 3994);
    EXPECT_EQ(info.loopCount, 1);
    EXPECT_EQ(info.loopMode, 2);

    Bytes ksf(80, 0);
    std::copy_n("SMP1", 4, ksf.begin());
    be32(ksf, 4, 32);
    be32(ksf, 32, 10);
    be32(ksf, 36, 90);
    std::copy_n("SMD1", 4, ksf.begin() + 40);
    be32(ksf, 44, 20);
    be32(ksf, 48, 32000);
    ksf[52] = 0x80;
    be32(ksf, 56, 100);
    info = readMem(ksf, 217);
    EXPECT_EQ(info.loopCount, 0);
    EXPECT_EQ(info.loopStart, 10) << "the points are kept";
    EXPECT_EQ(info.loopEnd, 90);
    EXPECT_EQ(info.sampleRate, 32000);
    EXPECT_EQ(info.dataOffset, 60);
    EXPECT_EQ(info.dataBytes, 200);

    Bytes snd(60, 0);
    snd[1] = 4;
    snd[21] = 1;
    le32(snd, 26, 500);
    le32(snd, 30, 500);
    le32(snd, 34, 120);
    snd[38] = 1;
    snd[40] = 0x22, snd[41] = 0x56;
    info = readMem(snd, 240);
    EXPECT_EQ(info.loopStart, 380);
    EXPECT_EQ(info.loopEnd, 500);
    EXPECT_EQ(info.sampleRate, 22050);
    EXPECT_EQ(info.dataOffset, 42);

    Bytes wave(80, 0);
    be32(wave, 0, 4000);
    wave[75] = 1;
    wave[74] = 100;
    info = readMem(wave, 470);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.dataBytes, 8000);
    EXPECT_EQ(info.spare7, 0) << "stereo pan";

    Bytes element(80, 0);
    element[2] = 1;
    element[11] = 1;
    le32(element, 32, 44100);
    le32(element, 48, 10);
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
    be32(splx, 146, 1000);
    be32(splx, 150, 100);
    be32(splx, 154, 50);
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
    le32(eos, 30, 1000);
    le32(eos, 34, 3000);
    le32(eos, 38, 2000);
    le32(eos, 42, 4000);
    info = readMem(eos, 210);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.dataBytes, 4000 - 1000 - 14);
    EXPECT_EQ(info.loopCount, 0);
}

TEST(SamplerHeaders, SoundDesignerResources)
{
    // A fork with one "STR " type holding resource 1000 = "3" (bytes per sample).
    Bytes fork(400, 0);
    const size_t map = 300;
    be32(fork, 4, map);
    fork[map + 28] = 0, fork[map + 29] = 0; // one type
    std::copy_n("STR ", 4, fork.begin() + map + 30);
    fork[map + 34] = 0, fork[map + 35] = 0; // one reference
    const size_t ref = map + 38;
    fork[ref] = 0x03, fork[ref + 1] = 0xE8;  // id 1000
    fork[ref + 7] = 10;                      // data offset 10 → 266
    be32(fork, 266, 2);
    fork[270] = 1;
    fork[271] = '3';
    CWAVFileInfo info = readMem(fork, 218);
    EXPECT_EQ(info.bitsPerSample, 24);

    // A reference count far beyond the fork is bounded by it.
    fork[map + 34] = 0x7F, fork[map + 35] = 0xFF;
    info = readMem(fork, 218);
    EXPECT_EQ(info.bitsPerSample, 24);
}

} // namespace
} // namespace morvex
