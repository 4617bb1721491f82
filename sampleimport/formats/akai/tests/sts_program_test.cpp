// STS programs into S5000 programs.

#include "sampleimport/formats/akai/sts_program.h"
#include "sampleimport/formats/akai/tests/akai_test_support.h"
#include "sampleimport/samples/tests/sample_bytes.h"

#include <gmock/gmock.h>

namespace morvex::test {
namespace {

using ::testing::ElementsAre;

// The three fixtures differ in what surrounds the keygroups. plain.sts has no name table, so its
// first keygroup sits at 192. named.sts has an extra chunk of 16 bytes that moves it to 208, and a
// name table behind the two keygroups. broken.sts has a table whose length entry cannot be right.
constexpr const char* kStsPrograms = R"([
  {"kind": "sts", "out": "plain.sts", "keygroups": [
    {"low": 36, "high": 52, "zones": [{"name": "A", "low": 5, "high": 100}]}]},
  {"kind": "sts", "out": "named.sts", "cwdt": true, "wersi": 16, "keygroups": [
    {"low": 36, "high": 52, "zones": [{"name": "A", "low": 0, "high": 90}, {"name": "B"}, {"name": "C"}, {"name": "D"}]},
    {"low": 53, "high": 70, "zones": [{"name": "E", "low": 10, "high": 20}]}],
   "long": [["C:\\STS\\Piano Left.wav", "C:\\STS\\Piano Left.wav", "strings.aif",
             "A very long sample file name of more than thirty-two characters.wav"], ["Bass"]],
   "channels": [[0, 1, 0, 0], [1, 0, 0, 0]]},
  {"kind": "sts", "out": "broken.sts", "cwdt": true, "badlength": 0, "keygroups": [{"zones": [{"name": "A"}]}],
   "long": [["lost.wav"]]}])";

class StsProgram : public ::testing::Test {
protected:
    static const AkaiFixtures& fixtures() { return sharedFixtures(kStsPrograms); }
    // Takes the program by value because ConvertSTSToAkp rewrites its argument in place; the
    // caller's bytes stay usable for the next case.
    static ByteArray converted(ByteArray program)
    {
        ConvertSTSToAkp(program);
        return program;
    }
};

// Where the first "kgrp" chunk starts, directly after the header chunks. One keygroup chunk takes
// 8 + 336 = 344 bytes, so a second one starts at 162 + 344 = 506.
constexpr uint64_t kKeygroup = 162;
uint64_t zonePayload(uint64_t keygroup, int z)
{
    // The zone chunks start 128 bytes into the keygroup chunk and repeat every 54 bytes. The 8
    // further bytes up to 136 skip the zone's own tag and size, so offsets added to the result
    // count from the payload.
    return keygroup + 136 + 54 * uint64_t(z);
}

std::string nameOf(const ByteArray& akp, uint64_t payload)
{
    // The name is not zero-terminated here: byte 1 of the payload holds its length and the text
    // starts at byte 2.
    return textAt(akp, payload + 2, akp[payload + 1]);
}

TEST_F(StsProgram, OneKeygroupGivesTheHeaderAndOneChunk)
{
    const ByteArray akp = converted(fixtures().load("plain.sts"));
    // 162 header bytes plus one keygroup chunk of 344. The RIFF size below leaves out its own 8
    // bytes of tag and size, hence 498.
    ASSERT_EQ(akp.size(), 506u);
    EXPECT_EQ(textAt(akp, 0, 4), "RIFF");
    EXPECT_EQ(le32(akp, 4), 498u);
    EXPECT_EQ(textAt(akp, 8, 4), "APRG");
    // The chunk walk of the S5000 file, from the template's sizes.
    std::vector<std::string> tags;
    // Each step uses the size the chunk itself states, so one wrong size in the header shifts all
    // later tags and fails the comparison.
    for (uint64_t at = 12; at + 8 <= 162;) {
        tags.push_back(textAt(akp, at, 4));
        at += 8 + le32(akp, at + 4);
    }
    EXPECT_THAT(tags, ElementsAre("prg ", "out ", "tune", "lfo ", "lfo ", "mods"));
    EXPECT_EQ(textAt(akp, kKeygroup, 4), "kgrp");
    EXPECT_EQ(le32(akp, kKeygroup + 4), 336u);
    for (int z = 0; z < 4; ++z)
        EXPECT_EQ(textAt(akp, kKeygroup + 128 + 54 * uint64_t(z), 4), "zone") << z;
    EXPECT_EQ(akp[22], 1);
    EXPECT_EQ(akp[kKeygroup + 20], 36);
    EXPECT_EQ(akp[kKeygroup + 21], 52);

    // Without "CWDT" no zone has a name: every zone keeps the template.
    for (int z = 0; z < 4; ++z) {
        const uint64_t p = zonePayload(kKeygroup, z);
        EXPECT_EQ(akp[p + 1], 0) << z;
        // The template treats the zones in pairs: the first two are switched on with top velocity
        // 0x7f and opposite values at byte 39 (0xce is -50, 0x32 is +50), the last two are all
        // zero. The fixture's velocity range of 5 to 100 must not show up, since zone A has no
        // name here.
        EXPECT_EQ(akp[p], z < 2 ? 1 : 0) << z;
        EXPECT_EQ(akp[p + 35], z < 2 ? 0x7f : 0) << z;
        EXPECT_EQ(akp[p + 39], z == 0 ? 0xce : z == 1 ? 0x32 : 0) << z;
        EXPECT_EQ(akp[p + 34], 0) << z;
    }
}

TEST_F(StsProgram, TuneWordsSplitIntoSemitonesAndCents)
{
    const ByteArray named = fixtures().load("named.sts");
    // The first keygroup of named.sts: 192 plus the 16-byte chunk.
    const uint64_t k = 208;
    const uint64_t zone = k + 34;
    struct Case {
        int word;
        int semitones;
        int cents;
    };
    // The word counts 1/256 semitone. 0x0140 is 320, or 1.25: 1 semitone and 25 cents. 0x0180 is
    // exactly 1.5 and stays at 1 and 50, while 0x01C0 is 1.75 and becomes 2 semitones less 25
    // cents, so the cents stay within -50 to 50.
    for (const Case& c : { Case { 0x0140, 1, 25 }, Case { -0x0140, -1, -25 }, Case { 0x0180, 1, 50 },
             Case { 0x01C0, 2, -25 }, Case { 0, 0, 0 } }) {
        ByteArray program = named;
        SetTwoIntel(program, 65, c.word);
        SetTwoIntel(program, k + 5, c.word);
        SetTwoIntel(program, zone + 14, c.word);
        const ByteArray akp = converted(program);
        const int8_t semitones = static_cast<int8_t>(c.semitones);
        const int8_t cents = static_cast<int8_t>(c.cents);
        // Semitones first in the header and the keygroup, cents first in
        // the zone.
        EXPECT_EQ(int8_t(akp[51]), semitones) << c.word;
        EXPECT_EQ(int8_t(akp[52]), cents) << c.word;
        EXPECT_EQ(int8_t(akp[kKeygroup + 22]), semitones) << c.word;
        EXPECT_EQ(int8_t(akp[kKeygroup + 23]), cents) << c.word;
        EXPECT_EQ(int8_t(akp[zonePayload(kKeygroup, 0) + 36]), cents) << c.word;
        EXPECT_EQ(int8_t(akp[zonePayload(kKeygroup, 0) + 37]), semitones) << c.word;
    }
}

TEST_F(StsProgram, ValuesGoThroughTheSamplersConversions)
{
    ByteArray program = fixtures().load("plain.sts");
    // plain.sts has no extra chunk, so its first keygroup is at 192 and not at 208 as in
    // named.sts.
    const uint64_t k = 192;
    struct Poke {
        uint64_t at;
        uint8_t value;
    };
    for (const Poke& p : std::initializer_list<Poke> {
             { 25, 100 }, // x1.01: 100 becomes 101
             { 33, 99 }, // 99 stays
             { 92, 0xFD }, // 2s: -3 becomes -6
             { 97, 3 }, // wave 3 is 8
             { 98, 7 }, // an unknown wave keeps the template
             { 79, 11 }, // modulation source 11 is 12
             { 80, 20 }, // one beyond the table keeps the template
             { k + 12, 69 }, // 1 s on the S3000 scale, 50 on the S5000 scale
             { k + 16, 0x05 }, // -2s: 5 becomes -10
             { k + 149, 100 }, // x 0.8
             { k + 160, 0xFF }, // s + 1
         })
        program[p.at] = p.value;
    const ByteArray akp = converted(program);
    EXPECT_EQ(akp[35], 101);
    // 99 x 1.01 is 99.99; a conversion that rounded instead of cutting would give 100 here.
    EXPECT_EQ(akp[82], 99);
    EXPECT_EQ(int8_t(akp[36]), -6);
    EXPECT_EQ(akp[81], 8);
    EXPECT_EQ(akp[103], 0x00); // the template's second LFO wave
    EXPECT_EQ(akp[129], 12);
    EXPECT_EQ(akp[130], 0x02); // the template's source
    EXPECT_EQ(akp[151], 7);
    EXPECT_EQ(akp[kKeygroup + 41], 50);
    EXPECT_EQ(int8_t(akp[kKeygroup + 50]), -10);
    EXPECT_EQ(akp[kKeygroup + 121], 80);
    EXPECT_EQ(akp[kKeygroup + 29], 0);
    EXPECT_EQ(akp[kKeygroup + 119], 0);
}

TEST_F(StsProgram, ZonesTakeTheLongNamesOfTheNameTable)
{
    const ByteArray sts = fixtures().load("named.sts");
    int64_t table = 0;
    EXPECT_EQ(GetSTSNameTablePos(sts, table), 192 + 16);
    // The name table follows the last keygroup: 208 plus two keygroups of 192 bytes gives 592.
    EXPECT_EQ(table, 192 + 16 + 2 * 192);

    // 9 occurs nowhere in the fixture's channel lists, so the 1 expected below can only come from
    // the call.
    uint8_t channel = 9;
    table = 0;
    // Keygroup and zone count from 0: (0, 1) is the second name of the first list, with channel 1
    // from the same place in "channels".
    EXPECT_EQ(
        utf8(STSFileNameChange(u"x", sts, kStsFormat, 0, 1, table, channel)), "C:\\STS\\Piano Left.wav");
    EXPECT_EQ(channel, 1);
    EXPECT_EQ(utf8(STSFileNameChange(u"x", sts, kStsFormat, 1, 0, table, channel)), "Bass");
    EXPECT_EQ(channel, 1);

    const ByteArray akp = converted(sts);
    ASSERT_EQ(akp.size(), 162u + 2 * 344);
    const uint64_t second = kKeygroup + 344;
    // The second zone names the first zone's file again: one stereo file,
    // named once. A name beyond 32 characters is cut.
    EXPECT_EQ(nameOf(akp, zonePayload(kKeygroup, 0)), "Piano Left");
    EXPECT_EQ(nameOf(akp, zonePayload(kKeygroup, 1)), "");
    EXPECT_EQ(nameOf(akp, zonePayload(kKeygroup, 2)), "strings");
    // The cut falls right after the 32nd character, which is the space behind "of".
    EXPECT_EQ(nameOf(akp, zonePayload(kKeygroup, 3)), "A very long sample file name of ");
    EXPECT_EQ(nameOf(akp, zonePayload(second, 0)), "Bass");
    EXPECT_EQ(akp[zonePayload(kKeygroup, 0) + 35], 90);
    EXPECT_EQ(akp[zonePayload(kKeygroup, 1) + 39], 0x32); // the template's
    EXPECT_EQ(akp[zonePayload(second, 0) + 34], 10);
    EXPECT_EQ(akp[zonePayload(second, 0) + 35], 20);
    EXPECT_EQ(akp[second + 20], 53);
}

TEST_F(StsProgram, AnImplausibleNameLengthEndsTheNameTable)
{
    AssertRecorder reports;
    const ByteArray sts = fixtures().load("broken.sts");
    int64_t table = 0;
    uint8_t channel = 0;
    // With the table unusable, the name passed in comes back unchanged and the problem is reported
    // once.
    EXPECT_EQ(utf8(STSFileNameChange(u"fallback", sts, kStsFormat, 0, 0, table, channel)), "fallback");
    EXPECT_EQ(reports.count("STSFileNameChange"), 1u);
    EXPECT_EQ(utf8(STSFileNameChange(u"fallback", sts, 258, 0, 0, table, channel)), "fallback");
    EXPECT_EQ(reports.count("STSFileNameChange"), 2u);
    const ByteArray akp = converted(sts);
    // The broken table costs only the names: the file still has its full size for one keygroup,
    // and the first zone stays unnamed.
    EXPECT_EQ(akp.size(), 506u);
    EXPECT_EQ(akp[zonePayload(kKeygroup, 0) + 1], 0);
}

} // namespace
} // namespace morvex::test
