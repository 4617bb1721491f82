// The stored forms of voice limits, start criteria, source modes, script
// slots and group dynamics, against byte layouts built by python3's struct
// and digests from its hashlib.
#include "engine/memory/pool_mem.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/loop.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/model/zone.h"
#include "engine/model/zone_level_env.h"
#include "engine/serialisation/tests/ser_test_support.h"
#include "engine/voices/voice_limit.h"
#include "varave/gp/digest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using sertest::Buffer;
using sertest::Reader;
using sertest::serErrorCode;

// The python expression of an object record (flag 0, version) whose payload
// the given expression builds. Tests hand all their expressions to one
// python run.
std::string record(int version, const std::string& payloadExpression)
{
    // '<' turns off python's padding, so the header is 3 bytes: record(96, ...) starts 00 60 00.
    // The payload text is pasted in unchecked and must be a python expression that yields bytes.
    return "struct.pack('<BH', 0, " + std::to_string(version) + ") + " + payloadExpression;
}

// Takes a non-const reference because writing can change the object: a script with a password
// digest has its editor flag cleared. The context is new on every call, so no table entries carry
// over between records.
template <class T> std::string written(T& object)
{
    Buffer out;
    SER::WriteContext wc(nullptr, BPath(), 0, 0, 0);
    SER::writeObject(out, object, wc);
    return out.bytes();
}

// consumed is set after readObject returns, so a read that throws leaves the caller's value as it
// was. Callers compare it with the record size to show that no bytes were left over.
template <class T> void readInto(T& object, const std::string& bytes, int64_t* consumed = nullptr)
{
    Reader in(bytes);
    SER::ReadContext rc(nullptr, BPath(), 0, 0, 0);
    SER::readObject(in, object, rc);
    if (consumed)
        *consumed = in.position();
}

// Covers two small records whose stored form differs from the plain members: loop modes, which are
// translated between stored and memory numbers, and a level envelope, which can be stored as not
// present.
TEST(SmallRecordBlocks, LoopModesAndAnUnassignedEnvelope)
{
    // The loop payload '<iiiiBfi' is 16 + 1 + 4 + 4 = 25 bytes; with native alignment python would
    // pad it to 28 and the comparison would fail. The second record is a header and a single zero
    // byte, the stored form of an envelope that isn't assigned.
    const auto bytes = zt::pythonBytes(std::vector<std::string> {
        record(96, "struct.pack('<iiiiBfi', 3, 100, 50, 2, 1, 1.5, 8)"), record(1, "b'\\x00'") });
    BLoop loop;
    readInto(loop, bytes[0]);
    EXPECT_EQ(loop.mode, BLoop::kModeOneShot) << "stored 3 is oneshot";
    EXPECT_EQ(loop.workingStart, 100);
    EXPECT_EQ(loop.workingLength, 50);
    EXPECT_EQ(written(loop), bytes[0]);
    // write is called without writeObject, so the refusal comes from the loop's own mode
    // translation and not from the code that writes the record header.
    loop.mode = 2;
    Buffer refused;
    SER::WriteContext wc(nullptr, BPath(), 0, 0, 0);
    EXPECT_EQ(serErrorCode([&] { loop.write(refused, wc); }), 3) << "memory mode 2 has no stored form";

    BZoneLevelEnv unassigned;
    EXPECT_EQ(written(unassigned), bytes[1]);
    BZoneLevelEnv target;
    // The two members get values before the read; a reader that first reset the object and then
    // found the record not present would lose them.
    target.extModIdx = 4;
    target.loopStart = 9;
    readInto(target, bytes[1]);
    EXPECT_EQ(target.extModIdx, 4) << "a record that is not present changes nothing";
    EXPECT_EQ(target.loopStart, 9);
}

// Compares the written bytes with the python layout first and reads them back second, so an error
// made in the same way by writer and reader still shows.
TEST(SmallRecordBlocks, VoiceLimitMatchesItsLayoutAndReadsBack)
{
    BVoiceLimit limit;
    limit.name = "Hats";
    limit.mode = BVoiceLimit::kKillHighest;
    limit.preferReleased = false;
    limit.maxNumVoices = 12;
    limit.msFadeTime = 25;
    limit.exclusionGroup = 3;
    const std::string bytes = written(limit);
    // The text is a count of characters followed by UTF-16 units: "Hats" is stored as 4 and then 8
    // bytes. With 15 bytes for '<hBiii' and the header the record is 3 + 4 + 8 + 15 = 30 bytes.
    // Mode kKillHighest is stored as 3.
    const auto expected = zt::pythonBytes(
        { record(96,
              "struct.pack('<I', 4) + 'Hats'.encode('utf-16-le') + struct.pack('<hBiii', 3, 0, 12, 25, 3)"),
            record(95, "b''") });
    EXPECT_EQ(bytes, expected[0]);

    BVoiceLimit back;
    readInto(back, bytes);
    EXPECT_STREQ(back.name.text(), "Hats");
    EXPECT_EQ(back.mode, BVoiceLimit::kKillHighest);
    EXPECT_FALSE(back.preferReleased);
    EXPECT_EQ(back.maxNumVoices, 12);
    EXPECT_EQ(back.msFadeTime, 25);
    EXPECT_EQ(back.exclusionGroup, 3);
    // The version 95 record has no payload at all, so code 4 shows that the version is checked
    // before any field is read. Running out of data gives code 5, as the group dynamics test
    // shows.
    EXPECT_EQ(serErrorCode([&] { readInto(back, expected[1]); }), 4);
}

// The same limits on mode and join must hold in both directions: a bad record isn't read, and an
// object with bad members isn't written.
TEST(SmallRecordBlocks, StartCriteriaKeepTheirOrderAndRefuseUnknownModesAndJoins)
{
    // One pair of values to be refused; the same pair is used first as stored bytes and then as
    // members in memory.
    struct Bad {
        const char* what;
        int32_t mode, join;
    };
    // In each row one value is bad and the other is acceptable, so a refusal can be traced to a
    // single check.
    const Bad bads[] = { { "mode 6", 6, 0 }, { "mode -1", -1, 0 }, { "join 3", 1, 3 } };
    // The good record comes first and the bad ones follow in the order of bads, so bads[i] belongs
    // to bytes[i + 1]. The eleven values differ from one another except for small flags and
    // numbers, which lets the checks below catch swapped fields.
    std::vector<std::string> expressions
        = { record(112, "struct.pack('<iihhhhhiiiB', 2, 1, 30, 40, 64, 10, 90, 7, 5, 2, 1)") };
    for (const Bad& b : bads)
        expressions.push_back(record(112,
            "struct.pack('<iihhhhhiiiB', " + std::to_string(b.mode) + ", " + std::to_string(b.join)
                + ", 0, 0, 0, 0, 0, 0, 0, 0, 0)"));
    const auto bytes = zt::pythonBytes(expressions);

    BParStartCriteria c;
    c.reset();
    readInto(c, bytes[0]);
    EXPECT_EQ(c.mode, BParStartCriteria::kOnController);
    EXPECT_EQ(c.nextCriteria, BParStartCriteria::kAndNot);
    EXPECT_EQ(c.key_min, 30);
    EXPECT_EQ(c.key_max, 40);
    EXPECT_EQ(c.controller, 64);
    EXPECT_EQ(c.cc_min, 10);
    EXPECT_EQ(c.cc_max, 90);
    EXPECT_EQ(c.cycleClass, 7);
    EXPECT_EQ(c.sliceZoneIdx, 5);
    EXPECT_EQ(c.sliceZoneSliceIdx, 2);
    EXPECT_TRUE(c.sequencerOnly);
    EXPECT_EQ(written(c), bytes[0]);

    for (size_t i = 0; i < std::size(bads); ++i) {
        const Bad& b = bads[i];
        BParStartCriteria stored;
        stored.reset();
        // Reading is tested before the bad values are put into the members, so this refusal
        // depends on the stored bytes alone.
        EXPECT_EQ(serErrorCode([&] { readInto(stored, bytes[i + 1]); }), 3) << b.what;
        stored.mode = b.mode;
        stored.nextCriteria = b.join;
        Buffer out;
        SER::WriteContext wc(nullptr, BPath(), 0, 0, 0);
        // write is called directly because writeObject would add the record header; here an empty
        // buffer means that mode and join were checked before the first field went out.
        EXPECT_EQ(serErrorCode([&] { stored.write(out, wc); }), 3) << b.what;
        EXPECT_TRUE(out.bytes().empty()) << b.what << ": nothing is written before the check";
    }
}

// A type-specific member is stored for its own types and must come back with its default for the
// others. For example smooth = 0.3 survives for types 1 and 2, while type 4 returns the value of a
// new BParSrcMode.
TEST(SmallRecordBlocks, SourceModesRoundTripEveryTypeWithItsOwnMembers)
{
    for (int32_t type = 0; type <= 8; ++type) {
        BParSrcMode mode;
        mode.type = type;
        // 2.0 lies within the 0.5 .. 6 range that type 8 enforces on reading, so one expected
        // speed serves for all nine types.
        mode.speed = 2.0f;
        mode.legato = true;
        mode.sp1200Filter = 4;
        mode.smooth = 0.3f;
        mode.formantShift = 0.7f;
        mode.grainLength = 9.0f;
        mode.hiQuality = false;
        mode.sliceAttack = 5.0f;
        mode.sliceRelease = 6.0f;
        mode.transientSize = 512;
        mode.analysisGrainSize = 3;
        mode.mode8Flags = 0x0100; // flag A off, flag B on
        mode.mode8ValueA = 0.25f;
        mode.mode8ValueB = 0.75f;
        const std::string bytes = written(mode);
        BParSrcMode back;
        int64_t consumed = 0;
        // The type decides how many bytes follow the common part. The consumed count catches a
        // reader and writer that disagree on this length even when the values compared below
        // happen to match.
        readInto(back, bytes, &consumed);
        EXPECT_EQ(consumed, int64_t(bytes.size())) << type;
        EXPECT_EQ(back.type, type);
        EXPECT_EQ(back.speed, 2.0f) << type;
        EXPECT_TRUE(back.legato);
        EXPECT_EQ(back.sp1200Filter, 4);
        const bool smoothStored = type == 1 || type == 2;
        EXPECT_EQ(back.smooth, smoothStored ? 0.3f : BParSrcMode().smooth) << type;
        EXPECT_EQ(back.grainLength, type == 2 ? 9.0f : BParSrcMode().grainLength) << type;
        EXPECT_EQ(back.sliceRelease, type == 4 ? 6.0f : BParSrcMode().sliceRelease) << type;
        EXPECT_EQ(back.analysisGrainSize, type == 5 ? 3 : 0) << type;
        // -1.0, and the flags value 1 below, are what a new object holds. Both differ from the
        // values set above, so a type that stored them by mistake would be noticed.
        EXPECT_EQ(back.mode8ValueB, type == 8 ? 0.75f : -1.0f) << type;
        EXPECT_EQ(back.mode8Flags, type == 8 ? 0x0100 : 1) << type;
    }
    // The common part is 27 bytes behind the record header; types 0, 3, 6
    // and 7 store nothing more.
    BParSrcMode sampler;
    // The 27 bytes are '<ifBiB' with 14 and the note value '<fffB' with 13, the same layout the
    // version 258 records in the next test are built from.
    EXPECT_EQ(written(sampler).size(), 3u + 27u);
}

// Version 256 is still accepted, but two parts have another layout and the type 8 values need
// converting; the reader has to pick the layout from the version before it reaches them.
TEST(SmallRecordBlocks, AVersion256TimeStretchRecordIsConvertedOnReading)
{
    // Type 8 with the short note value and an i32 in place of flag B; the
    // current form; a speed beyond the mode's range; a type and a filter
    // outside their lists; an unknown version.
    const auto bytes
        = zt::pythonBytes({ record(256,
                                "struct.pack('<ifBiBf', 8, 2.5, 0, 1, 0, 4.0) + struct.pack('<Bi', 1, 77) + "
                                "struct.pack('<ff', 0.5, 0.125)"),
            record(258,
                "struct.pack('<ifBiB', 8, 2.5, 0, 1, 0) + struct.pack('<fffB', 4.0, 0, 1, 1) + "
                "struct.pack('<BBff', 1, 1, 0.5, 0.125)"),
            record(258,
                "struct.pack('<ifBiB', 8, 10.0, 0, 1, 0) + struct.pack('<fffB', -1, 0, 1, 1) + "
                "struct.pack('<BBff', 0, 0, 0, 0)"),
            record(258, "struct.pack('<ifBiB', 9, 1, 0, 1, 0)"),
            record(258, "struct.pack('<ifBiB', 0, 1, 0, 6, 0)"), record(255, "b''") });
    const std::string& v256 = bytes[0];
    const std::string& v258 = bytes[1];
    // Note value: '<fffB' is 13 bytes against 4 for the single float. Type 8 part: '<BBff' is 10
    // bytes against 13 for '<Bi' and '<ff'. In full the records are 40 and 34 bytes, a difference
    // of 6.
    EXPECT_EQ(v258.size() - v256.size(), 9u - 3u) << "9 bytes more note value, 3 bytes less mode-8 part";

    BParSrcMode old;
    // Both flags are set beforehand because a new object already holds 0x0001; without this the
    // check below would pass even if the reader left the flags alone. The stored 1 sets the low
    // byte, and the 77 that follows doesn't end up in the high byte.
    old.mode8Flags = 0x0101;
    int64_t consumed = 0;
    readInto(old, v256, &consumed);
    EXPECT_EQ(consumed, int64_t(v256.size()));
    EXPECT_EQ(old.type, BParSrcMode::kTimeMachine3);
    EXPECT_EQ(old.mode8ValueB, -0.5f) << "value B is negated";
    EXPECT_EQ(old.mode8ValueA, 0.125f);
    EXPECT_EQ(old.mode8Flags, 0x0001) << "flag A set clears flag B";
    EXPECT_EQ(old.noteValue_speed.length, 4.0f);

    // The same 0.5 and two set flags in version 258 come through unchanged, so the negation and
    // the clearing of flag B belong to the old version alone.
    BParSrcMode current;
    readInto(current, v258);
    EXPECT_EQ(current.mode8ValueB, 0.5f);
    EXPECT_EQ(current.mode8Flags, 0x0101);

    // A stored speed of 10.0 is brought to the upper limit and the record accepted, unlike a type
    // or filter outside its list, which makes the whole record fail.
    BParSrcMode fast;
    readInto(fast, bytes[2]);
    EXPECT_EQ(fast.speed, 6.0f) << "the newest stretching mode keeps its speed in 0.5 .. 6";

    BParSrcMode bad;
    // Index 3 is type 9 and index 4 is filter 6, both code 3; index 5 is version 255, code 4. The
    // records at 3 and 4 end after 14 bytes, so they must be refused before the note value is
    // read. One object is used for all three, and the check after the loop covers them together.
    for (size_t i = 3; i < bytes.size(); ++i)
        EXPECT_EQ(serErrorCode([&] { readInto(bad, bytes[i]); }), i == 5 ? 4 : 3) << i;
    EXPECT_EQ(bad.type, BParSrcMode::kSampler) << "a refused record changes nothing";
}

// Reading a streaming source mode can depend on the samples of the group it belongs to, so these
// reads need an engine and an address, where the tests above manage with a null engine.
class SourceModeStreamingTest : public enginetest::OneEngineTest { };

TEST_F(SourceModeStreamingTest, AStreamingGroupPlayingAnotherSampleKindReadsAsASamplerGroup)
{
    struct Case {
        const char* path;
        int32_t expected;
    };
    // The two plain audio files keep the streaming type and the .rex file turns it into the
    // sampler type. The upper-case .AIFF shows that the case of the extension doesn't matter.
    for (const Case& c : { Case { "/samples/a.wav", BParSrcMode::kStreaming },
             Case { "/samples/a.AIFF", BParSrcMode::kStreaming },
             Case { "/samples/loop.rex", BParSrcMode::kSampler } }) {
        BProgram* p = engine->rack().createInstrument(0);
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(p->ensureOneGroup());
        ASSERT_EQ(p->addGroup(-1, nullptr, true), 1);
        // The group numbers are crossed on purpose: zone 0 goes into group 1, whose source mode is
        // read below, and zone 1 into group 0. The .rex sample of zone 1 would turn the .wav case
        // into a sampler group if the reader looked at zones of other groups.
        ASSERT_EQ(p->addZone(1, nullptr), 0);
        ASSERT_EQ(p->addZone(0, nullptr), 1);
        BSamplePoolItem* own = BSamplePoolItem::create(BPath(c.path));
        BSamplePoolItem* other = BSamplePoolItem::create(BPath("/samples/other.rex"));
        ASSERT_TRUE(own && other);
        p->zone(0)->sample = own;
        p->zone(1)->sample = other; // a zone of another group does not count

        BParSrcMode streaming;
        streaming.type = BParSrcMode::kStreaming;
        const std::string bytes = written(streaming);
        Reader in(bytes);
        SER::ReadContext rc(engine.get(), BPath(), 0, 0, 0);
        rc.currentAddress = 0;
        // The record goes straight into the member of group 1 and not into a local object, because
        // the outcome depends on the zones of that group.
        SER::readObject(in, p->group(1)->sourceMode, rc);
        EXPECT_EQ(p->group(1)->sourceMode.type, c.expected) << c.path;

        // The zones point at the pool items without owning them here, so the pointers are cleared
        // before the items are destroyed; otherwise the program would be left with dangling
        // samples.
        p->zone(0)->sample = nullptr;
        p->zone(1)->sample = nullptr;
        BSamplePoolItem::destroy(own);
        BSamplePoolItem::destroy(other);
    }
}

// Version 80 holds the password as readable text, while the object keeps an MD5 digest of it. The
// conversion happens on reading, and the text isn't kept in the current form.
TEST(SmallRecordBlocks, AVersion80ScriptTurnsItsPasswordIntoTheDigest)
{
    // Items 1 to 4, the password as a text, the description, the file name
    // and one persistent variable.
    auto v80 = [](const std::string& password) {
        // Texts in this version are a signed 32-bit byte count and the bytes; a count of -1 stands
        // for a null text, which is how the file name is stored here. The variables are a 32-bit
        // count, 1, followed by the text "x 5" with length 3.
        return record(80,
            "struct.pack('<i', 2) + b'on' + struct.pack('<BBB', 1, 0, 1) + struct.pack('<i', "
                + std::to_string(password.size()) + ") + b'" + password
                + "' + struct.pack('<i', 1) + b'd' + struct.pack('<i', -1) + struct.pack('<Ii', 1, 3) + b'x "
                  "5'");
    };
    // Not all entries are records to read: index 2 is the reference digest of "ab" and index 3
    // just the 3-byte header expected on writing. The module is imported inside the expression
    // because python evaluates expressions here, not statements.
    const auto bytes = zt::pythonBytes(std::vector<std::string> { v80("ab"), v80("a"),
        "__import__('hashlib').md5(b'ab').digest()", "struct.pack('<BH', 0, 96)", record(81, "b''") });
    BParScript two;
    readInto(two, bytes[0]);
    EXPECT_EQ(std::string(two.passwordDigest.begin(), two.passwordDigest.end()), bytes[2]);
    EXPECT_STREQ(two.sourceText.text(), "on");
    EXPECT_TRUE(two.sourceEditorOpen);
    EXPECT_TRUE(two.bypass);
    EXPECT_STREQ(two.description.text(), "d");
    EXPECT_TRUE(two.textFileName.isNull());
    ASSERT_EQ(two.storedVariables.size(), 1u);
    EXPECT_STREQ(two.storedVariables[0].text(), "x 5");
    EXPECT_TRUE(two.justLoaded);

    BParScript one;
    readInto(one, bytes[1]);
    EXPECT_TRUE(one.passwordDigest.empty()) << "a one-character password gives no digest";

    // Written back it is a version-96 record with the 16-byte digest.
    const std::string current = written(two);
    EXPECT_EQ(current.substr(0, 3), bytes[3]);
    BParScript again;
    readInto(again, current);
    EXPECT_EQ(again.passwordDigest, two.passwordDigest);
    // 81 lies between the accepted versions 80 and 96 and is still refused, so the reader goes by
    // a list of known versions and not by a range.
    EXPECT_EQ(serErrorCode([&] { readInto(again, bytes[4]); }), 4);
}

// Checks what happens to the state a slot already has when a protected script is loaded over it:
// the unlock, the entered digest and the stored variables.
TEST(SmallRecordBlocks, AScriptKeepsItsUnlockOnlyForTheSameDigestAndIsStoredWithItsEditorClosed)
{
    BParScript locked;
    locked.sourceText = "on init";
    locked.passwordDigest = QV::GP::digestOfBytes("secret", 6, QV::GP::kDigestMD5);
    locked.sourceEditorOpen = true;
    const std::string bytes = written(locked);
    EXPECT_FALSE(locked.sourceEditorOpen) << "a password-protected script is stored with its editor closed";

    BParScript open;
    open.sourceEditorOpen = true;
    // The returned bytes aren't needed; the call is made for its effect on the object, which
    // writing would have changed had there been a digest.
    written(open);
    EXPECT_TRUE(open.sourceEditorOpen) << "without a digest the flag is kept";

    // before is the digest the slot holds prior to the read, and unlocked the state expected after
    // it.
    struct Case {
        const char* what;
        std::vector<uint8_t> before;
        bool unlocked;
    };
    for (const Case& c : { Case { "same digest", locked.passwordDigest, true },
             Case { "other digest", QV::GP::digestOfBytes("other", 5, QV::GP::kDigestMD5), false },
             Case { "no digest before", {}, false } }) {
        BParScript slot;
        slot.passwordDigest = c.before;
        // The slot starts unlocked in all three cases, so a false afterwards means that the read
        // withdrew the unlock. The stored script has no variables, which means the stale one has
        // to be cleared and not merely overwritten.
        slot.unlocked = true;
        slot.storedVariables = { BString("stale 1") };
        readInto(slot, bytes);
        EXPECT_EQ(slot.unlocked, c.unlocked) << c.what;
        EXPECT_EQ(slot.passwordDigest, locked.passwordDigest) << c.what;
        EXPECT_TRUE(slot.enteredDigest.empty()) << c.what;
        EXPECT_TRUE(slot.storedVariables.empty()) << c.what << ": no stale values survive";
    }
}

// The record has no count: 64 floats follow the header directly, giving 3 + 256 = 259 bytes.
TEST(SmallRecordBlocks, GroupDynamicsAreSixtyFourFloatsInOrder)
{
    BParGroupDynamics d;
    // Multiples of 0.5 are exact in a float, so the bytes can be compared with python's and the
    // last value, 63 * 0.5 = 31.5, without a tolerance.
    for (int32_t i = 0; i < BParGroupDynamics::kValues; ++i)
        d.values[i] = float(i) * 0.5f;
    const std::string bytes = written(d);
    EXPECT_EQ(bytes, zt::pythonBytes(record(16, "struct.pack('<64f', *[i * 0.5 for i in range(64)])")));
    BParGroupDynamics back;
    readInto(back, bytes);
    EXPECT_EQ(back.value(63), 31.5f);
    BParGroupDynamics shortRecord;
    // Cutting 4 bytes leaves 63 whole floats, and the missing last one is reported with code 5.
    EXPECT_EQ(serErrorCode([&] { readInto(shortRecord, bytes.substr(0, bytes.size() - 4)); }), 5);
    EXPECT_EQ(shortRecord.value(0), 0.0f) << "a short record changes nothing";
}

} // namespace
