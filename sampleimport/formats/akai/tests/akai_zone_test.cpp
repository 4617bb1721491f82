// The Akai zone converter and its modulation on S1000/S3000 volumes and
// .akp programs written byte by byte at the layouts' offsets. Mono zones
// play files that do not exist (the sample reader then describes a mono
// sample); the stereo zones play a small stereo WAV file written here.

#include "sampleimport/formats/akai/akai_zone.h"
#include "sampleimport/samples/akai_text.h"
#include "sampleimport/samples/tests/recording_writer.h"
#include "sampleimport/samples/zone_routings.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/tests/assert_recorder.h"
#include "sampleimport/support/tests/file_test_helpers.h"
#include "sampleimport/writer/mod_codes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace morvex::test {
namespace {

// Finds the first routing with this source and target, or null, so tests assert on the pointer
// before reading it. The result points into the zone's own array and is valid only while that zone
// lives and its routings stay put.
const CMod* akaiRouting(const CZantrelStruct& zone, int32_t source, int32_t target)
{
    for (int32_t i = 0; i < zone.modCount; ++i)
        if (zone.mods[size_t(i)].source == source && zone.mods[size_t(i)].target == target)
            return &zone.mods[size_t(i)];
    return nullptr;
}

// A 16-bit WAV file of `frames` silent frames.
std::u16string writeWav(const std::filesystem::path& path, int channels, int frames)
{
    // Two bytes per sample: 16 stereo frames make 64 data bytes and a file of 108 with the 44-byte
    // header.
    const uint32_t data = uint32_t(frames * channels * 2);
    std::vector<uint8_t> b(44 + data, 0);
    auto put32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i)); };
    auto put16 = [&](size_t at, uint32_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); };
    // The RIFF size leaves out the tag and the size field themselves, hence 36 + data: 100 for 64
    // data bytes.
    std::memcpy(b.data(), "RIFF", 4), put32(4, 36 + data), std::memcpy(b.data() + 8, "WAVEfmt ", 8);
    // Format 1 is plain PCM, and the byte rate follows from the channels: 176400 for stereo. The
    // channel count must be right here, since the stereo test relies on the reader finding two.
    put32(16, 16), put16(20, 1), put16(22, uint32_t(channels)), put32(24, 44100), put32(28, 44100u * 2u * uint32_t(channels));
    put16(32, uint32_t(2 * channels)), put16(34, 16), std::memcpy(b.data() + 36, "data", 4), put32(40, data);
    zt::writeFile(path, std::string(b.begin(), b.end()));
    return u16(path);
}

// An S1000 (112) or S3000 (240) volume: directory from 0, program header
// at P, keygroup at K, sample header at S.
constexpr int64_t kP = 4000, kK = 4200, kS = 5000;

// Holds the bytes, wave map and record positions that one conversion needs. The constructor sets
// up a minimal mono zone, a test pokes single bytes through the accessors, and convert() reads the
// result. Nothing is reset between conversions, so a test can change one byte and convert again
// into a new zone.
struct AkaiVolume {
    ByteArray image;
    CWaveMap waves;
    AkaiZoneRef ref;

    explicit AkaiVolume(int32_t code)
    {
        image.Allocate(8000);
        ref.programPos = kP;
        ref.keygroupPos = kK;
        ref.sampleHeaderPos = kS;
        ref.formatCode = code;
        ref.waveMapIndex = 0;
        waves.Set(0, u"/nowhere/tone.wav", u"TONE", 0, u"");
        // Keys 36 to 96, and 99 at offset 7, the value at which the filter stays off. Tests that
        // want a filter lower it.
        k(3) = 36, k(4) = 96, k(7) = 99;
        // A root key of 60 gives no tuning offset, so tuning tests change this byte.
        s(2) = 60;
    }
    uint8_t& p(int64_t n) { return image[uint64_t(kP + n)]; }
    uint8_t& k(int64_t n) { return image[uint64_t(kK + n)]; }
    uint8_t& s(int64_t n) { return image[uint64_t(kS + n)]; }
    // The four zones are 24 bytes each and start at offset 34 of the keygroup, so zone 2 begins at
    // 34 + 48 = 82.
    uint8_t& z(int32_t zone, int64_t n) { return image[uint64_t(kK + 34 + 24 * zone + n)]; }
    // Fills only the name and the type. The default type is the S3000 sample, so S1000 volumes
    // must pass their own.
    void entry(int32_t i, const std::u16string& name, uint8_t type = kAkaiS3000Sample)
    {
        SetAkaiName(image, 24 * i, name);
        image[uint64_t(24 * i + 16)] = type;
    }
    // Returns the converter's own code: 2 when the zone was made, 1 when it was refused.
    int32_t convert(CZantrelStruct& zone, const AkaiPartSettings& part = {})
    {
        return GetAkaiProgramParams(zone, image, ref, waves, part);
    }
};

// An .akp file: "RIFF" header, then chunks appended in order; a chunk's
// offsets count from its tag.
struct AkpFile {
    ByteArray image;
    int64_t size = 12;
    int64_t P = 0, K = 0, Z0 = 0;
    CWaveMap waves;
    AkaiZoneRef ref;

    // The chunks are laid down in file order. With the "out " chunk, K is at 160, Z0 at 270 and
    // the file ends at 486; without it everything after "prg " sits 16 bytes lower, so tests must
    // use K, Z0 and find() and not fixed numbers.
    AkpFile(bool withOut = true)
    {
        image.Allocate(4000);
        image.CopyString(0, "RIFF", 4);
        image.CopyString(8, "APRG", 4);
        P = chunk("prg ", 6);
        if (withOut)
            chunk("out ", 8);
        chunk("tune", 24);
        chunk("lfo ", 12);
        chunk("lfo ", 12);
        chunk("mods", 38);
        // The keygroup encloses the chunks that follow, and its length is unknown here; 0 is a
        // placeholder, filled in once they are all appended.
        K = chunk("kgrp", 0);
        chunk("kloc", 16);
        chunk("env ", 12);
        chunk("env ", 12);
        chunk("env ", 12);
        chunk("filt", 10);
        Z0 = chunk("zone", 46);
        for (int i = 0; i < 3; ++i)
            chunk("zone", 46);
        // Both lengths leave out their own 8-byte chunk header: 486 - 160 - 8 = 318 for the
        // keygroup and 478 for the whole file.
        SetFourIntel(image, K + 4, int32_t(size - K - 8));
        SetFourIntel(image, 4, int32_t(size - 8));
        at(K + 20) = 0, at(K + 21) = 127;
        // Level 85 is the neutral one and converts to 0 dB.
        at(Z0 + 43) = 127, at(Z0 + 50) = 85, at(Z0 + 51) = 1;
        at(filt() + 10) = 100;
        ref.keygroupPos = K;
        ref.formatCode = kAkaiProgramFileCode;
        waves.Set(0, u"/nowhere/a.wav", u"A", 0, u"/nowhere/a.wav");
    }
    // Writes only the tag and length and reserves the payload. It returns the position of the tag,
    // so the first payload byte is at + 8. Lengths should stay even, because RIFF pads odd chunks
    // and no pad byte is added here.
    int64_t chunk(const char* tag, int32_t length)
    {
        const int64_t at = size;
        image.CopyString(uint64_t(at), tag, 4);
        SetFourIntel(image, at + 4, length);
        size += 8 + length;
        return at;
    }
    int64_t find(const char* tag, int nth = 0) const
    {
        // nth goes down only on a match, as && skips the decrement otherwise, so find("env ", 1)
        // gives the second envelope. A missing tag gives 0, the start of the RIFF header, so
        // writing through an unchecked result would damage the header.
        for (int64_t at = 12; at + 4 <= size; ++at)
            if (std::memcmp(image.data() + at, tag, 4) == 0 && nth-- == 0)
                return at;
        return 0;
    }
    int64_t filt() const { return find("filt"); }
    uint8_t& at(int64_t n) { return image[uint64_t(n)]; }
    int32_t convert(CZantrelStruct& zone, const AkaiPartSettings& part = {})
    {
        return GetAkaiProgramParams(zone, image, ref, waves, part);
    }
};

TEST(AkaiMods, AkpWithoutOutputChunkStillRunsTheOtherSteps)
{
    AkpFile akp(false);
    const int64_t tune = akp.find("tune"), mods = akp.find("mods"), lfo = akp.find("lfo ");
    akp.at(tune + 26) = 5;              // pressure to pitch
    akp.at(mods + 35) = 7;              // keygroup pitch source 1: LFO 1
    akp.at(mods + 37) = 5;              // source 2: velocity
    akp.at(akp.K + 26) = 50;
    akp.at(akp.K + 27) = 50;
    akp.at(lfo + 15) = 40;              // LFO 1 depth 40: 50 x 0.39999998
    SetTwoIntel(akp.image, akp.Z0 + 52, 300);
    CZantrelStruct zone;
    zone.sample.sampleStart = 10;
    // Called directly and not through convert(), so the zone starts with known values and only the
    // modulation step changes it.
    SetAkaiMods(zone, akp.image, kAkaiProgramFileCode, akp.P, akp.K, akp.Z0, 0);
    const CMod* pressure = akaiRouting(zone, kSourceChannelPressure, kTargetPitch);
    ASSERT_NE(pressure, nullptr);
    EXPECT_EQ(pressure->amount, 5);
    EXPECT_EQ(pressure->amountMin, -12);
    ASSERT_NE(akaiRouting(zone, kSourceLfo1, kTargetPitch), nullptr);
    // 50 x 0.39999998 is just under 20 and is cut to 19, not rounded. The velocity depth of 50 has
    // no such scale and arrives whole.
    EXPECT_EQ(akaiRouting(zone, kSourceLfo1, kTargetPitch)->amount, 19);
    ASSERT_NE(akaiRouting(zone, kSourceVelocity, kTargetPitch), nullptr);
    EXPECT_EQ(akaiRouting(zone, kSourceVelocity, kTargetPitch)->amount, 50);
    // The offset of 300 is added to the start already in the zone, 10 + 300, and the velocity
    // routing of -300 works against it.
    EXPECT_EQ(zone.sample.sampleStart, 310);
    const CMod* start = akaiRouting(zone, kSourceVelocity, kTargetPlayPosition);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->amount, -300);
    EXPECT_EQ(start->amountMin, -9999);
    ASSERT_NE(akaiRouting(zone, kSourceModWheel, kTargetLfo1Depth), nullptr);
    EXPECT_EQ(akaiRouting(zone, kSourceModWheel, kTargetLfo1Depth)->amountMin, -99);
    // The five are pressure, LFO 1 and velocity to pitch, velocity to play position, and the mod
    // wheel to LFO 1 depth.
    EXPECT_EQ(zone.modCount, 5) << "mods source bytes without an output chunk make no volume or pan routing";
}

TEST(AkaiMods, MissingChunksAreSkippedNotReadAtTheirAbsence)
{
    // Only "prg " and a keygroup with its zone: every chunk search fails, and
    // nothing is read from position -1 or 0 (the "RIFF" header).
    ByteArray image;
    image.Allocate(200);
    image.CopyString(0, "RIFF", 4);
    image.CopyString(12, "JUNK", 4);
    // Stepping over this chunk from 12 leads to 12 + 8 + 2147483632 = 2147483652, past the 200
    // bytes and past what a signed 32-bit position can hold.
    SetFourIntel(image, 16, 0x7FFFFFF0); // the walk passes the end: not found
    for (int i = 20; i < 40; ++i)
        image[uint64_t(i)] = 0x55; // would read as amounts at a chunk assumed at -1 or 0
    for (int i = 4; i < 12; ++i)
        image[uint64_t(i)] = 0x55;
    CZantrelStruct zone;
    SetAkaiMods(zone, image, kAkaiProgramFileCode, 12, 100, 150, 0);
    EXPECT_EQ(zone.modCount, 0);
}

TEST(AkaiMods, S3000DepthScalesAndFilterEnvelopeAmounts)
{
    AkaiVolume volume(kAkaiS3000Code);
    volume.p(34) = 99;
    volume.p(87) = 7; // LFO 1
    volume.k(154) = 60;
    volume.p(84) = 10; // filter envelope to cutoff
    volume.k(151) = 40;
    volume.p(26) = uint8_t(-50);
    CZantrelStruct zone;
    // A starting intensity makes the sum visible: 100 + 40 = 140 is held at 127, and further down
    // 100 - 100 = 0 switches the envelope off.
    zone.filterEnvIntensity = 100;
    SetAkaiMods(zone, volume.image, kAkaiS3000Code, kP, kK, kK + 34, 0);
    const CMod* depth = akaiRouting(zone, kSourceLfo1, kTargetLfo1Depth);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->amount, 60) << "99 x 0.01010101 is 1.0 in single precision";
    EXPECT_EQ(zone.filterEnvIntensity, 127);
    EXPECT_EQ(zone.filterEnvOn, 1);
    EXPECT_EQ(zone.filterOn, 1);
    // The byte at 26 is signed: -50 lands at the bottom of the range, -127.
    EXPECT_EQ(zone.velToVolume, -127);

    volume.k(151) = uint8_t(-100);
    CZantrelStruct down;
    down.filterEnvIntensity = 100;
    SetAkaiMods(down, volume.image, kAkaiS3000Code, kP, kK, kK + 34, 0);
    EXPECT_EQ(down.filterEnvIntensity, 0);
    EXPECT_EQ(down.filterEnvOn, 0);
}

TEST(AkaiMods, RoutingsPastTheCapAreDropped)
{
    // Every mods byte on a distinct source, and a model already holding 99
    // routings: one more fits, the rest are dropped.
    AkpFile akp;
    const int64_t out = akp.find("out "), mods = akp.find("mods");
    for (int i = 0; i < 6; ++i)
        akp.at(out + 10 + i) = 10;
    for (int i = 0; i < 5; ++i)
        akp.at(mods + 13 + 2 * i) = uint8_t(1 + i);
    CZantrelStruct zone;
    // The sources 1000 to 1098 are all different, so each call adds a routing of its own; the
    // assert on 99 confirms that none were merged.
    for (int i = 0; i < 99; ++i)
        zone.MergeMod(MakeZoneRouting(kTargetVolume, 1000 + i, kScale127, 1));
    ASSERT_EQ(zone.modCount, 99);
    // The recorder must exist before the conversion, as the dropped routings are seen only through
    // the reports made while it runs.
    AssertRecorder reports;
    SetAkaiMods(zone, akp.image, kAkaiProgramFileCode, akp.P, akp.K, akp.Z0, 0);
    EXPECT_EQ(zone.modCount, CZantrelStruct::kMaxMods);
    EXPECT_GE(reports.count("CZantrelStruct::MergeMod"), 1u);
}

TEST(AkaiMods, OverlappingKeygroupsCrossfade)
{
    // Two S3000 keygroups of 192 bytes after the header: 36..60 and 50..80.
    AkaiVolume volume(kAkaiS3000Code);
    // Here the keygroups follow the program header at their regular 192-byte steps. The k() and
    // z() helpers still address kK, 8 bytes into the first of them, so this test writes through
    // the image directly.
    const int64_t first = kP + 192, second = kP + 384;
    SetTwoIntel(volume.image, kP + 42, 2);
    volume.p(41) = 1;
    volume.image[uint64_t(first)] = 2;
    volume.image[uint64_t(second)] = 2;
    volume.image[uint64_t(first + 3)] = 36, volume.image[uint64_t(first + 4)] = 60;
    volume.image[uint64_t(second + 3)] = 50, volume.image[uint64_t(second + 4)] = 80;
    volume.ref.keygroupPos = first;
    CZantrelStruct zone;
    ASSERT_EQ(volume.convert(zone), 2);
    EXPECT_EQ(zone.fadeLowKey, 0);
    // Keys 50 to 60 are shared, which is 60 - 50 + 1 = 11 keys of fade at the top. No keygroup
    // overlaps from below, so the low fade is 0.
    EXPECT_EQ(zone.fadeHighKey, 11);
    const CMod* fade = akaiRouting(zone, kSourceKeyPosition, kTargetVolume);
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->amount, 127);
    // The breakpoints repeat the zone's low key, high key, low fade and high fade.
    EXPECT_EQ(fade->breakpoints, (std::array<int32_t, 4> { 36, 60, 0, 11 }));

    // Without the program's crossfade flag the overlap makes nothing.
    volume.p(41) = 0;
    CZantrelStruct plain;
    ASSERT_EQ(volume.convert(plain), 2);
    EXPECT_EQ(plain.fadeHighKey, 0);
    EXPECT_EQ(akaiRouting(plain, kSourceKeyPosition, kTargetVolume), nullptr);
}

TEST(AkaiZone, KeysVelocitiesAndZoneOffsets)
{
    AkaiVolume volume(kAkaiS3000Code);
    // The byte counts octaves: -1 moves the keys 36 to 96 down to 24 to 84 and tunes by -12.
    volume.p(21) = uint8_t(-1);
    volume.z(2, 12) = 20, volume.z(2, 13) = 90;
    volume.ref.zoneNumber = 2;
    CZantrelStruct zone;
    ASSERT_EQ(volume.convert(zone), 2);
    EXPECT_EQ(zone.sample.lowKey, 24);
    EXPECT_EQ(zone.sample.highKey, 84);
    EXPECT_EQ(zone.sample.lowVelocity, 20) << "zone 2 lies at K + 82";
    EXPECT_EQ(zone.sample.highVelocity, 90);
    EXPECT_EQ(zone.sample.coarseTune, -12);
    EXPECT_EQ(zone.filterOn, 0);

    // Six octaves down would put the low key at 36 - 72 = -36; it is held at 0.
    volume.p(21) = uint8_t(-6);
    CZantrelStruct low;
    ASSERT_EQ(volume.convert(low), 2);
    EXPECT_EQ(low.sample.lowKey, 0);
}

TEST(AkaiZone, StereoHalvesAndMonoNamesInTheDirectory)
{
    zt::TempDir dir;
    AkaiVolume stereo(kAkaiS3000Code);
    // This file has to exist, because the converter learns from it that the sample is stereo and
    // then looks for both halves.
    const std::u16string file = writeWav(dir.path() / "piano.wav", 2, 16);
    stereo.waves.Set(0, file, u"PIANO", 0, u"");
    // A near miss: it starts like the wanted name and ends in -L, but must not be taken for the
    // left half of PIANO.
    stereo.entry(0, u"PIANO 2-L");
    stereo.entry(1, u"PROGRAM", kAkaiS3000Program);
    stereo.entry(2, u"DRUM");
    stereo.entry(3, u"PIANO-L");
    stereo.entry(4, u"PIANO-R");
    stereo.z(0, 18) = 20;
    CZantrelStruct zone;
    ASSERT_EQ(stereo.convert(zone), 2);
    // The index counts sample entries only. PIANO 2-L is 0, the program is passed over, DRUM is 1,
    // so PIANO-L is 2 and PIANO-R 3.
    EXPECT_EQ(zone.sample.csoIndex, 2) << "the third sample entry";
    EXPECT_EQ(zone.sample.csoIndex2, 3);
    // A stereo pair stays centred although the zone's pan byte is 20; the mono case below uses
    // that same byte.
    EXPECT_EQ(zone.pan, 0);
    EXPECT_EQ(zone.sample.channels, 2);

    AkaiVolume mono(kAkaiS1000Code);
    mono.entry(0, u"DRUM", kAkaiS1000Sample);
    mono.entry(1, u"TONE", kAkaiS1000Sample);
    mono.entry(2, u"TONE", kAkaiS1000Sample);
    mono.z(0, 18) = 20;
    CZantrelStruct one;
    ASSERT_EQ(mono.convert(one), 2);
    // Of two entries with the same name the first is taken, and a mono sample has no second half,
    // hence -1.
    EXPECT_EQ(one.sample.csoIndex, 1);
    EXPECT_EQ(one.sample.csoIndex2, -1);
    // 39.6 is cut to 39.
    EXPECT_EQ(one.pan, 39) << "20 x 1.98";
}

TEST(AkaiZone, S1000FilterTuningAndLoop)
{
    AkaiVolume volume(kAkaiS1000Code);
    // One step below the constructor's 99 is enough to turn the filter on.
    volume.k(7) = 98;
    volume.z(0, 17) = 5;
    // The root key is an octave below 60, so the sample is tuned up by 12 semitones, or 1200
    // cents.
    volume.s(2) = 48;
    volume.k(132) = 1; // no key tracking
    volume.s(16) = 1;  // a loop that the loop word turns off
    volume.z(0, 19) = 1;
    CZantrelStruct zone;
    ASSERT_EQ(volume.convert(zone), 2);
    EXPECT_EQ(zone.filterOn, 1);
    EXPECT_EQ(zone.filterCutoff, 19999);
    EXPECT_EQ(zone.filterPoles, 1);
    EXPECT_EQ(zone.keyTracking, 0);
    EXPECT_EQ(zone.sample.TuneCents(), 1200);
    EXPECT_EQ(zone.sample.loopCount, 0);

    // Only the loop word changes between the two conversions, so it alone decides whether the loop
    // count in the sample header takes effect.
    SetTwoIntel(volume.image, kS + 48, 1);
    CZantrelStruct looped;
    ASSERT_EQ(volume.convert(looped), 2);
    EXPECT_EQ(looped.sample.loopCount, 1);
    EXPECT_EQ(looped.sample.loopMode, 2);
}

TEST(AkaiZone, ProgramLoudnessAndZoneLevel)
{
    struct Case {
        uint8_t loudness;
        int32_t db;
    };
    // The table covers both ends and the cap: a loudness of 200 gives the same 8 dB as 99.
    for (const Case c : { Case { 0, -96 }, Case { 51, -22 }, Case { 99, 8 }, Case { 200, 8 } }) {
        AkaiVolume volume(kAkaiS3000Code);
        volume.p(25) = c.loudness;
        volume.z(0, 16) = uint8_t(-10);
        CZantrelStruct zone;
        ASSERT_EQ(volume.convert(zone), 2);
        EXPECT_EQ(zone.volumeDb, c.db) << int(c.loudness);
        EXPECT_EQ(zone.volumeAbsolute, 1);
        // The zone level is kept apart from the program loudness: -10 x 0.96 = -9.6 in every case.
        EXPECT_FLOAT_EQ(zone.zoneVolume, -9.6f);
    }
}

TEST(AkaiZone, AkpLevelFilterAndPart)
{
    struct Level {
        uint8_t level;
        float db;
    };
    for (const Level c : { Level { 85, 0.0f }, Level { 100, 12.0f }, Level { 0, -96.0f } }) {
        AkpFile akp;
        akp.at(akp.Z0 + 50) = c.level;
        CZantrelStruct zone;
        ASSERT_EQ(akp.convert(zone), 2);
        EXPECT_NEAR(zone.zoneVolume, c.db, 1e-4) << int(c.level);
    }

    AkpFile closed;
    // At 99 the filter still counts as open, so it stays off, and the envelope depth of 50 set
    // below is dropped with it.
    closed.at(closed.filt() + 10) = 99;
    const int64_t env2 = closed.find("env ", 1);
    closed.at(env2 + 17) = 50;
    CZantrelStruct noFilter;
    ASSERT_EQ(closed.convert(noFilter), 2);
    EXPECT_EQ(noFilter.filterOn, 0);
    EXPECT_EQ(noFilter.filterEnvOn, 0);

    AkpFile open;
    open.at(open.filt() + 10) = 50;
    open.at(open.filt() + 9) = 4;
    open.at(open.Z0 + 46) = uint8_t(-10);
    open.at(open.find("env ", 1) + 17) = 50;
    CZantrelStruct filtered;
    ASSERT_EQ(open.convert(filtered), 2);
    EXPECT_EQ(filtered.filterOn, 1);
    EXPECT_EQ(filtered.filterCutoff, 8000);
    EXPECT_EQ(filtered.filterPoles, 4);
    EXPECT_EQ(filtered.filterType, 2);
    // 50 x 1.27 = 63.5, cut to 63.
    EXPECT_EQ(filtered.filterEnvIntensity, 63);
    EXPECT_EQ(filtered.filterEnvOn, 1);

    // A part of a multi: keys shifted and clipped, or the zone refused.
    AkpFile multi;
    // Transposed by 12, the keys 40 to 60 become 52 to 72; the part's range of 50 to 64 then clips
    // them to 52 to 64.
    multi.at(multi.K + 20) = 40, multi.at(multi.K + 21) = 60;
    multi.at(multi.Z0 + 47) = 20;
    AkaiPartSettings part;
    part.isPart = 1;
    part.transpose = 12;
    part.keyLow = 50;
    part.keyHigh = 64;
    part.level = 50;
    part.panOffset = 100;
    part.midiChannel = 3;
    part.output = 2;
    part.fineTuneOffset = 30;
    multi.at(multi.Z0 + 50) = 100;
    CZantrelStruct inPart;
    ASSERT_EQ(multi.convert(inPart, part), 2);
    EXPECT_EQ(inPart.sample.lowKey, 52);
    EXPECT_EQ(inPart.sample.highKey, 64);
    EXPECT_EQ(inPart.midiChannel, 3);
    EXPECT_EQ(inPart.progOutput, 2);
    // Level 100 alone gives 12 dB; with the part at level 50 it comes out as 6.
    EXPECT_FLOAT_EQ(inPart.zoneVolume, 6.0f);
    // The zone's own pan and the part's offset of 100 together pass the top of the range and are
    // held at 127.
    EXPECT_EQ(inPart.pan, 127);
    EXPECT_EQ(inPart.sample.fineTune, 30);

    // The shifted keys 52 to 72 lie wholly below 80, so no key is left: the call returns 1 and the
    // writer must receive nothing.
    part.keyLow = 80;
    part.keyHigh = 100;
    WriterRecord record;
    RecordingWriter writer(record);
    EXPECT_EQ(AddAkaiProgramSample(writer, multi.image, multi.ref, multi.waves, part), 1);
    EXPECT_TRUE(record.zones.empty());
    // The same zone with default part settings is added, which shows that the part's key range
    // caused the refusal and not the record.
    EXPECT_EQ(AddAkaiProgramSample(writer, multi.image, multi.ref, multi.waves, AkaiPartSettings {}), 2);
    EXPECT_EQ(record.zones.size(), 1u);
}

TEST(AkaiZone, TheSampleFileAndNameGoToTheLog)
{
    // convert() is given no log, so the log is shared state: it has to be fresh and opened in this
    // test's folder before the conversion writes to it.
    FreshSessionLog fresh;
    zt::TempDir dir;
    OpenSessionLog(u"session", u16(dir.path()));
    AkaiVolume volume(kAkaiS1000Code);
    CZantrelStruct zone;
    ASSERT_EQ(volume.convert(zone), 2);
    const std::string log = readText(utf8(SessionLogPath()));
    // The path comes from the wave map as it stands and is logged even though no such file exists.
    EXPECT_NE(log.find("Akai SampleFile: /nowhere/tone.wav\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Akai SampleName: TONE\r\n"), std::string::npos) << log;
}

TEST(AkaiZone, RecordsOutsideTheBytesAreRefused)
{
    AkaiVolume volume(kAkaiS3000Code);
    // A keygroup takes 192 bytes, and 7900 + 192 = 8092.
    volume.ref.keygroupPos = 7900; // the keygroup runs past the 8000 bytes
    CZantrelStruct zone;
    EXPECT_EQ(volume.convert(zone), 1);
    volume.ref.keygroupPos = kK;
    // Zones run from 0 to 3. Number 4 would start at keygroup offset 130, still inside the image,
    // so the number itself has to be checked and not just the end of the bytes.
    volume.ref.zoneNumber = 4;
    EXPECT_EQ(volume.convert(zone), 1);

    AkpFile akp;
    // The chunk's length field still promises 46 bytes, so the converter has to compare it with
    // the real end of the array.
    akp.image.ResizePreserve(uint64_t(akp.Z0 + 20)); // the zone chunk is cut short
    CZantrelStruct cut;
    EXPECT_EQ(akp.convert(cut), 1);
}

} // namespace
} // namespace morvex::test
