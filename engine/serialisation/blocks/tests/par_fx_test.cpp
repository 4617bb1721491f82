// The effect slot block: its sections, the type and stored-code table, the
// sub-block of every kind, and what a read leaves of the other kinds.

#include "engine/serialisation/blocks/fx_type_codes.h"
#include "engine/serialisation/blocks/par_fx.h"

#include "engine/serialisation/blocks/tests/fx_test_support.h"

#include "engine/serialisation/chunk_ids.h"

#include "engine/memory/pool_mem.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using blocktest::Reader;
using blocktest::recordOf;
using blocktest::serErrorCode;

// Every effect kind: internal type, stored code, sub-block chunk id and
// version, class name.
struct Kind {
    int32_t type;
    // Stored as an int32 at the start of the details section. It often differs from the type: type
    // 5 is stored as 25, and code 5 belongs to type 6.
    int32_t code;
    // Not unique: 29 appears in two rows, so the stored code, not the chunk id, has to pick the
    // sub-block.
    uint16_t chunkId;
    uint16_t version;
    const char* className;
};

const Kind kKinds[] = {
    {32, 18, 16, 0x51, "BParFXDelay"},        {30, 16, 17, 0x51, "BParFXChorus"},
    {29, 15, 18, 0x51, "BParFXFlanger"},      {28, 14, 20, 0x51, "BParFXPhaser"},
    {34, 20, 19, 0x50, "BParFXGainer"},       {31, 17, 21, 0x50, "BParFXReverb"},
    {33, 19, 22, 0x70, "BParFXIRC"},          {3, 3, 28, 0x60, "BParFXLimiter"},
    {2, 2, 25, 0x70, "BParFXCompressor"},     {4, 4, 26, 0x60, "BParFXInverter"},
    {5, 25, 27, 0x60, "BParFXDYX"},           {6, 5, 29, 0x70, "BParFXSurroundPanner"},
    {9, 8, 32, 0x70, "BParFXLoFi"},           {7, 6, 29, 0x80, "BParFXShaper"},
    {10, 9, 31, 0x70, "BParFXStereoSpread"},  {11, 10, 30, 0x60, "BParFXDistortion"},
    {8, 7, 24, 0x92, "BParFXFilter"},         {12, 11, 23, 0x51, "BParFXSendLevels"},
    {13, 21, 33, 0x50, "BParFXZeduzuvi"},     {14, 22, 34, 0x50, "BParFXRotator"},
    {15, 23, 35, 0x51, "BParFXTwang"},        {16, 31, 77, 0x10, "BParFXJump"},
    {17, 32, 82, 0x10, "BParFXZaz51"},        {18, 33, 83, 0x10, "BParFXACBox"},
    {19, 34, 84, 0x10, "BParFXHotSolo"},      {20, 24, 36, 0x50, "BParFXCabinet"},
    {21, 26, 66, 0x10, "BParFXTape"},         {22, 27, 67, 0x10, "BParFXTrans"},
    {23, 30, 76, 0x10, "BParFXFBComp"},       {24, 28, 68, 0x10, "BParFXSSLGEQ"},
    {25, 29, 70, 0x12, "BParFXSSLGBusComp"},
};

// Copies the bytes instead of casting the pointer, since fields in a record sit at unaligned
// offsets such as 3 and 7. The caller keeps offset + sizeof(T) inside the string, and the value is
// taken in the host's byte order.
template <class T>
T load(const std::string& bytes, size_t offset)
{
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// The sections of a structured record.
struct Sections {
    std::string details;
    std::string basics;
    std::string children;
};

// Splits a record into its three sections, each a 32-bit size followed by that many bytes. For the
// empty slot this gives 3 + (4 + 4) + 4 + 4 = 19 bytes, with a details section of 4 bytes and two
// empty ones.
Sections sectionsOf(const std::string& record)
{
    Sections out;
    // Skips the leading byte and the 16-bit version.
    size_t at = 3;
    for (std::string* section : {&out.details, &out.basics, &out.children}) {
        const uint32_t size = load<uint32_t>(record, at);
        *section = record.substr(at + 4, size);
        at += 4 + size;
    }
    // The sizes must add up to the whole record; bytes left over or a size that is too large both
    // fail here.
    EXPECT_EQ(at, record.size());
    return out;
}

BParFX defaultBlock()
{
    BParFX block;
    block.setDefaults();
    return block;
}

void readInto(const std::string& record, BParFX& block)
{
    blocktest::readRecord(record, block);
}

class ParFX : public fxtest::CatalogueTest {};

TEST_F(ParFX, EmptySlotIsCodeZeroAndTwoEmptySections)
{
    // Byte 1, version 80, a details section of 4 bytes that holds code 0, then zero sizes for the
    // basics and the children.
    const std::string expected = zt::pythonBytes("struct.pack('<BHIiII', 1, 80, 4, 0, 0, 0)");
    BParFX block = defaultBlock();
    EXPECT_EQ(recordOf(block), expected);
    EXPECT_EQ(expected.size(), 19u);
    // Types without a parameter part store code 0 as well.
    for (int32_t type : {26, 27, 1, 35, -4}) {
        // 1, 26 and 27 are gaps in the type table, 35 lies just above its highest type, and -4 is
        // negative.
        block.type = type;
        EXPECT_EQ(recordOf(block), expected) << type;
    }

    BParFX back = defaultBlock();
    back.type = BParFX::kGainer;
    // Given a value other than the default so that the check below can tell a field left alone
    // from one that was reset.
    back.classId = 9;
    readInto(expected, back);
    EXPECT_EQ(back.type, 0);
    EXPECT_EQ(back.classId, 9); // nothing further was read
}

TEST_F(ParFX, DetailsFollowANonZeroCode)
{
    // The details take 4 + 1 + 4 + 1 + 4 + 4 + 4 = 22 bytes. The child chunk takes 13: a 6-byte
    // header with id 19 and size 7, then a zero byte, the 16-bit version and the gain, which are
    // the 7 bytes counted.
    const std::string expected = zt::pythonBytes(
        "struct.pack('<BHI', 1, 80, 22) + struct.pack('<iBiBffi', 20, 1, 7, 1, 0.5, 0.25, 3) + "
        "struct.pack('<II', 0, 13) + struct.pack('<HIBHf', 19, 7, 0, 0x50, 2.0)");
    BParFX block = defaultBlock();
    block.type = BParFX::kGainer;
    block.routersOpen = true;
    block.classId = 7;
    block.bypass = true;
    block.outLevel = 0.5f;
    block.outLevelDry = 0.25f;
    block.outPartition = 3;
    block.gainer.gain = 2.0f;
    EXPECT_EQ(recordOf(block), expected);

    BParFX back = defaultBlock();
    readInto(expected, back);
    EXPECT_EQ(back.type, BParFX::kGainer);
    EXPECT_TRUE(back.routersOpen);
    EXPECT_EQ(back.classId, 7);
    EXPECT_TRUE(back.bypass);
    EXPECT_EQ(back.outLevel, 0.5f);
    EXPECT_EQ(back.outLevelDry, 0.25f);
    EXPECT_EQ(back.outPartition, 3);
    EXPECT_EQ(back.gainer.gain, 2.0f);
}

TEST(FxTypeCodes, OneTableServesBothDirections)
{
    for (const Kind& kind : kKinds) {
        EXPECT_EQ(SER::storedEffectCode(kind.type), kind.code) << kind.className;
        EXPECT_EQ(SER::effectTypeFromCode(kind.code), kind.type) << kind.className;
    }
    // Types outside the table map to code 0, the code of an empty slot. The codes below do the
    // same in the other direction, which is why an unknown effect reads as type 0.
    for (int32_t type : {0, 1, 26, 27, 35, -1})
        EXPECT_EQ(SER::storedEffectCode(type), 0) << type;
    for (int32_t code : {0, 1, 12, 13, 35, -1, 1000})
        EXPECT_EQ(SER::effectTypeFromCode(code), 0) << code;
}

// setDefaults, write, read into a fresh block, write again: the same bytes,
// with the kind's code, chunk id and version in their places.
TEST_F(ParFX, EveryKindRoundTripsFromItsDefaults)
{
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.className);
        BParFX block = defaultBlock();
        block.type = kind.type;
        // Ends the test on a type without a sub-block, since the pointer is dereferenced below.
        ASSERT_NE(block.part(), nullptr);
        // Ties the table to the catalogue: the sub-block, the entry found by class name and the
        // bytes written must agree on id and version.
        const SER::ClassChunk* landed = SER::findClassChunk(kind.className);
        ASSERT_NE(landed, nullptr);
        EXPECT_EQ(block.part()->chunkId(), landed->id);
        EXPECT_EQ(block.part()->version(), landed->version);

        const std::string first = recordOf(block);
        const Sections sections = sectionsOf(first);
        EXPECT_EQ(load<int32_t>(sections.details, 0), kind.code);
        EXPECT_TRUE(sections.basics.empty());
        EXPECT_EQ(load<uint16_t>(sections.children, 0), kind.chunkId);
        // The chunk's size field leaves out its own 6-byte header (id and size), and the children
        // section holds this one chunk and nothing more.
        EXPECT_EQ(load<uint32_t>(sections.children, 2) + 6, sections.children.size());
        EXPECT_EQ(uint8_t(sections.children[6]), 0);
        EXPECT_EQ(load<uint16_t>(sections.children, 7), kind.version);

        BParFX fresh = defaultBlock();
        readInto(first, fresh);
        EXPECT_EQ(fresh.type, kind.type);
        // Comparing the rewritten bytes covers the stored fields of a kind without naming them one
        // by one.
        EXPECT_EQ(recordOf(fresh), first);
    }
}

// Chunk id 29 fits both kinds, so the read has to choose the part by the type taken from the
// details. Choosing by id would put one kind's values into the other's part.
TEST_F(ParFX, ShaperAndSurroundPannerShareChunk29AndReadIntoTheirOwnParts)
{
    BParFX shaper = defaultBlock();
    shaper.type = BParFX::kShaper;
    shaper.shaper.shape = 0.3f;
    shaper.shaper.type = 5;
    BParFX panner = defaultBlock();
    panner.type = BParFX::kSurroundPanner;
    panner.surroundPanner.size = 0.2f;
    const std::string shaperRecord = recordOf(shaper);
    const std::string pannerRecord = recordOf(panner);
    EXPECT_EQ(load<uint16_t>(sectionsOf(shaperRecord).children, 0), 29);
    EXPECT_EQ(load<uint16_t>(sectionsOf(pannerRecord).children, 0), 29);

    BParFX back = defaultBlock();
    readInto(shaperRecord, back);
    EXPECT_EQ(back.shaper.shape, 0.3f);
    EXPECT_EQ(back.shaper.type, 5);
    EXPECT_EQ(back.surroundPanner.size, 1.0f);
    // The same block is read into a second time on purpose. The shaper values from the first
    // record must survive, as the second record is of another kind.
    readInto(pannerRecord, back);
    EXPECT_EQ(back.type, BParFX::kSurroundPanner);
    EXPECT_EQ(back.surroundPanner.size, 0.2f);
    EXPECT_EQ(back.shaper.shape, 0.3f);
}

TEST_F(ParFX, OnlyTheActiveKindChangesOnARead)
{
    BParFX block = defaultBlock();
    block.type = BParFX::kCompressor;
    block.compressor.threshold = -12.0f;
    // Changing the type is a plain assignment that clears nothing, so the compressor's threshold
    // is still there when the type is switched back.
    block.type = BParFX::kDelay;
    block.delay.time = 250.0f;
    block.type = BParFX::kCompressor;
    EXPECT_EQ(block.compressor.threshold, -12.0f);
    EXPECT_EQ(block.delay.time, 250.0f);
    const std::string record = recordOf(block);

    BParFX other = defaultBlock();
    // These values differ from both the defaults and the record, so a reset and a stray copy would
    // each be noticed. Only the compressor's value is replaced, as the record carries just the
    // active kind.
    other.compressor.threshold = -6.0f;
    other.delay.time = 100.0f;
    other.reverb.roomsize = 0.1f;
    readInto(record, other);
    EXPECT_EQ(other.type, BParFX::kCompressor);
    EXPECT_EQ(other.compressor.threshold, -12.0f);
    EXPECT_EQ(other.delay.time, 100.0f);
    EXPECT_EQ(other.reverb.roomsize, 0.1f);
}

// A slot of an effect this program does not know reads as empty, and the
// rest of its details and its child chunk are passed over by their sizes.
TEST_F(ParFX, UnknownCodeIsSkippedBySectionSizes)
{
    // The details claim 26 bytes: the usual 22 and 4 extra ones. The children claim 9: a 6-byte
    // header with the unlisted id 99 and 3 bytes of content. Code 77 is not in the table.
    const std::string record = zt::pythonBytes(
        "struct.pack('<BHI', 1, 80, 26) + struct.pack('<iBiBffi', 77, 1, 5, 0, 1, 1, -1) + b'\\x01\\x02\\x03\\x04' + "
        "struct.pack('<II', 0, 9) + struct.pack('<HI', 99, 3) + b'abc'");
    // These four bytes read as 0xDEADBEEF in little-endian order. Placed right behind the record,
    // they show that the reader stopped exactly at its end.
    const std::string sentinel = "\xEF\xBE\xAD\xDE";
    BParFX block = defaultBlock();
    block.classId = 4;
    Reader in(record + sentinel);
    SER::ReadContext context(nullptr, BPath(), 0, 0, 0);
    SER::readObject(in, block, context);
    EXPECT_EQ(block.type, 0);
    // The record stores 5 here, but after an unknown code the remaining details are not applied,
    // so the block keeps its own 4.
    EXPECT_EQ(block.classId, 4);
    EXPECT_EQ(in.position(), int64_t(record.size()));
    EXPECT_EQ(in.readUInt32(), 0xDEADBEEFu);

    // A section that claims more than the stream holds is a read failure.
    const std::string cut = zt::pythonBytes("struct.pack('<BHIi', 1, 80, 400, 77)");
    BParFX other = defaultBlock();
    // The details claim 400 bytes, but only the 4 of the code follow. The read must fail even
    // though the code itself can be read.
    EXPECT_EQ(serErrorCode([&] { readInto(cut, other); }), 5);
}

TEST_F(ParFX, OtherMainVersionsAreRefused)
{
    // The rest of the record is a valid empty slot, so only the version can cause the error. 0x4F
    // is directly below the accepted 0x50: there are no older layouts of the slot block to fall
    // back on.
    for (int version : {0x4F, 0x40}) {
        const std::string record = zt::pythonBytes("struct.pack('<BHIiII', 1, " + std::to_string(version) +
                                                   ", 4, 0, 0, 0)");
        BParFX block = defaultBlock();
        std::string message;
        EXPECT_EQ(serErrorCode([&] { readInto(record, block); }, &message), 4);
        EXPECT_EQ(message, "unknown struct version");
    }
}

TEST_F(ParFX, DefaultsAndPoolBlocks)
{
    BParFX block = defaultBlock();
    EXPECT_EQ(block.type, 0);
    EXPECT_EQ(block.classId, 0);
    EXPECT_EQ(block.outLevel, 1.0f);
    EXPECT_EQ(block.outLevelDry, 1.0f);
    EXPECT_EQ(block.runtimeValues[0], -1.0f);
    EXPECT_EQ(block.runtimeValues[1], -1.0f);
    EXPECT_FALSE(block.bypass);
    EXPECT_EQ(block.outPartition, -1);
    EXPECT_FALSE(block.routersOpen);
    EXPECT_EQ(block.blockVersion, 0x50);
    // The upper bound depends on the owner of the note value: 5800 for the delay's time, 8 for the
    // three speeds.
    EXPECT_EQ(block.delay.noteValueTime.maximum, 5800.0f);
    EXPECT_EQ(block.chorus.noteValueSpeed.maximum, 8.0f);
    EXPECT_EQ(block.flanger.noteValueSpeed.maximum, 8.0f);
    EXPECT_EQ(block.phaser.noteValueSpeed.maximum, 8.0f);

    // setDefaults puts back every kind, the run-time request included.
    block.type = BParFX::kReverb;
    block.resetRequest = true;
    block.reverb.preDelay = 3.0f;
    block.filter.type = 22;
    block.irc.irPath = BPath("/ir/hall.wav");
    block.sendLevels.levels[2] = 0.0f;
    // The active type is the reverb at this point, yet the filter, impulse response and send
    // levels must return to their defaults too. The reset cannot stop at the active part.
    block.setDefaults();
    EXPECT_EQ(block.type, 0);
    EXPECT_FALSE(block.resetRequest);
    EXPECT_EQ(block.reverb.preDelay, 25.0f);
    EXPECT_EQ(block.filter.type, 0);
    EXPECT_TRUE(block.irc.irPath.isEmpty());
    EXPECT_EQ(block.sendLevels.levels[2], 1.0f);

    BPoolMemInstance<PMThreadSync::None> pool;
    pool.reserve(64 * 1024);
    BParFX* slots[4] = {};
    // An empty slot gets a new block from the pool, and the same pointer is both stored in the
    // slot and returned.
    BParFX* made = resetEffectSlot(slots, 2, &pool);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(slots[2], made);
    made->type = BParFX::kDelay;
    // A filled slot keeps its block, so pointers to it stay valid across a reset while its
    // contents go back to the defaults.
    EXPECT_EQ(resetEffectSlot(slots, 2, &pool), made); // reused, and reset
    EXPECT_EQ(made->type, 0);
    // The valid indices are 0 to 3; one past the end yields null instead of a block.
    EXPECT_EQ(resetEffectSlot(slots, 4, &pool), nullptr);
    // A block made for a slot is released as an array of one.
    BParFX::freeArray(&pool, made, 1);

    // Blocks allocated as an array are constructed, note-value bounds set.
    BParFX* array = BParFX::allocateArray(&pool, 3);
    ASSERT_NE(array, nullptr);
    // The last element is checked, since it would be missed if just the first block were
    // constructed. setDefaults is not called here, so the bounds must come from the allocation
    // itself.
    EXPECT_EQ(array[2].delay.noteValueTime.maximum, 5800.0f);
    EXPECT_EQ(array[2].phaser.noteValueSpeed.maximum, 8.0f);
    EXPECT_EQ(array[2].type, 0);
    BParFX::freeArray(&pool, array, 3);
    // Nothing may remain in use after both releases, so the single block and the array of 3 have
    // each been returned in full.
    EXPECT_EQ(pool.bytesInUse(), 0u);
}

} // namespace
