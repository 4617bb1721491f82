// The effect sub-blocks with fixed field lists: their default payloads
// against python's struct, older layouts, enumerations, and the after-read
// fix-ups.

#include "engine/serialisation/blocks/par_fx_parts.h"

#include "engine/serialisation/blocks/tests/fx_test_support.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using blocktest::payloadOf;
using blocktest::readPayload;
using fxtest::payloadError;
using fxtest::writeError;

// Default payloads of every fixed-list kind, as the defaults table states
// them. A note value that is off is written as -1.0, 0, 1.0 and mode 0.
struct DefaultPayload {
    // The table owns its blocks through the base class, so one vector can hold kinds of different
    // types.
    std::unique_ptr<SER::BSerializable> block;
    // Python source, not bytes. It is evaluated by the python helper and doubles as the trace
    // label when a row fails.
    std::string expression;
};

// Pairs a reset block of kind T with the python expression for its payload. The text is taken by
// value and moved into the row, so callers can pass a temporary built by concatenation.
template <class T>
DefaultPayload entry(std::string expression)
{
    auto block = std::make_unique<T>();
    // The table compares what reset() leaves behind, not what the constructor leaves behind, so
    // the reset has to come before the row is used.
    block->reset();
    return {std::move(block), std::move(expression)};
}

std::vector<DefaultPayload> defaultPayloads()
{
    // Three floats and a byte make 13 bytes, as '<' packs without padding. The delay row is
    // therefore 16 + 13 = 29 bytes long.
    const std::string off = "struct.pack('<fffB', -1, 0, 1, 0)";
    std::vector<DefaultPayload> out;
    out.push_back(entry<BParFXDelay>("struct.pack('<4f', 500, 0.4, 0.2, 0.2) + " + off));
    out.push_back(entry<BParFXChorus>("struct.pack('<3f', 0.75, 0.85, 0.85) + " + off));
    out.push_back(entry<BParFXFlanger>("struct.pack('<5f', 0.5, 0.5, 0.5, 0.25, 1.5) + " + off));
    out.push_back(entry<BParFXPhaser>("struct.pack('<4f', 0.5, 0.25, 0.6, 0.5) + " + off));
    out.push_back(entry<BParFXGainer>("struct.pack('<f', 1)"));
    out.push_back(entry<BParFXReverb>("struct.pack('<5f', 25, 0.75, 0.8, 0.5, 0.5)"));
    out.push_back(entry<BParFXLimiter>("struct.pack('<2f', 0, 20)"));
    out.push_back(entry<BParFXCompressor>("struct.pack('<i4fB', 0, -24, 0.25, 50, 300, 1)"));
    out.push_back(entry<BParFXInverter>("struct.pack('<BB', 0, 0)"));
    out.push_back(entry<BParFXDYX>("struct.pack('<ffiB', 0, 1, -1, 0)"));
    out.push_back(entry<BParFXLoFi>("struct.pack('<ffBff', 0.5, 0.1, 0, 0, 0.2)"));
    out.push_back(entry<BParFXShaper>("struct.pack('<fi', 0, 0)"));
    out.push_back(entry<BParFXStereoSpread>("struct.pack('<ffB', 0, 0, 0)"));
    out.push_back(entry<BParFXDistortion>("struct.pack('<iff', 0, 0.25, 0)"));
    // Two counted arrays: a 32-bit count of 8 with 8 floats, then a count of 17 with 17 floats, 4
    // + 32 + 4 + 68 = 108 bytes in all.
    out.push_back(entry<BParFXSendLevels>("struct.pack('<I8f', 8, *[1] * 8) + struct.pack('<I17f', 17, *[1] * 17)"));
    out.push_back(entry<BParFXZeduzuvi>("struct.pack('<5f', 0.37, 0.79, 0.5, 0.5, 0)"));
    out.push_back(entry<BParFXRotator>("struct.pack('<6f', 0, 0.5, 0.3, 0.2, 0.3, 1)"));
    out.push_back(entry<BParFXTwang>("struct.pack('<4fBB', 0.75, 0.3, 0.5, 0.4, 1, 1)"));
    out.push_back(entry<BParFXJump>("struct.pack('<6fBB', 0.5, 0.5, 0.5, 0.5, 0.5, 0.4, 1, 1)"));
    out.push_back(entry<BParFXZaz51>("struct.pack('<8f5B', *[0.5] * 8, *[1] * 5)"));
    out.push_back(entry<BParFXACBox>("struct.pack('<7fB', *[0.5] * 7, 1)"));
    out.push_back(entry<BParFXHotSolo>("struct.pack('<8fBB', *[0.5] * 8, 1, 1)"));
    out.push_back(entry<BParFXCabinet>("struct.pack('<4fi', 0.75, 0.3, 0, 0, 0)"));
    out.push_back(entry<BParFXTape>("struct.pack('<3fB', 0, 0.5, 1, 0)"));
    out.push_back(entry<BParFXTrans>("struct.pack('<3fi', 0.5, 0.5, 0.5, 0)"));
    out.push_back(entry<BParFXFBComp>(
        "struct.pack('<7f3B', 0.34, 0.84, 0.398757, 0.130435, 0.157895, 1, 0, 1, 1, 0)"));
    out.push_back(entry<BParFXSSLGEQ>("struct.pack('<ffB8fB', 0.5, 0.5, 0, *[0.5] * 8, 0)"));
    // The last float is the cube root of 0.25, about 0.63. Python works it out in double precision
    // and rounds once when packing, so the default in the block must round to the same float for
    // the bytes to match.
    out.push_back(entry<BParFXSSLGBusComp>(
        "struct.pack('<6fBBf', 0.5, 0.2, 0.5, 0.5, 0.5, 1, 1, 0, 0.25 ** (1 / 3))"));
    return out;
}

TEST(FxParts, DefaultPayloadsInFieldOrder)
{
    // The vector is const, but the constness of a unique_ptr does not extend to the object it
    // points at, so the loop below can still read into the blocks.
    const std::vector<DefaultPayload> table = defaultPayloads();
    std::vector<std::string> expressions;
    for (const DefaultPayload& row : table)
        expressions.push_back(row.expression);
    // The expressions are evaluated in one call, and the results are matched to the rows by index.
    const std::vector<std::string> expected = blocktest::pythonBytesEach(expressions);
    // An assertion that ends the test, because the loop indexes expected by the row number and a
    // short result would be read past its end.
    ASSERT_EQ(expected.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(table[i].expression);
        EXPECT_EQ(payloadOf(*table[i].block), expected[i]);
        // Every kind reads its own payload back whole.
        EXPECT_EQ(readPayload(expected[i], *table[i].block, table[i].block->version()), 0);
        // Writing again after the read shows that the read left the stored fields at the values
        // the bytes describe.
        EXPECT_EQ(payloadOf(*table[i].block), expected[i]);
    }
}

// In version 80 a note value is a single float, the length. Version 81 stores 13 bytes: the
// length, two more floats and a mode byte. The chorus payload thus grows from 12 + 4 = 16 to 12 +
// 13 = 25 bytes.
TEST(FxParts, Version80NoteValuesAreShort)
{
    const std::vector<std::string> expected = blocktest::pythonBytesEach({
        "struct.pack('<3ff', 0.1, 0.2, 0.3, 0.5)",
        "struct.pack('<3ffffB', 0.1, 0.2, 0.3, 0.5, 0, 1, 1)",
        "struct.pack('<4ffffB', 500, 0.4, 0.2, 0.2, -1, 0, 1, 0)",
    });
    EXPECT_EQ(expected[0].size(), 16u);
    EXPECT_EQ(expected[1].size(), 25u);

    BParFXChorus chorus;
    EXPECT_EQ(readPayload(expected[0], chorus, 80), 0);
    // Exact comparison works here because packing 0.1 as a 32-bit float gives the same value as
    // the literal 0.1f.
    EXPECT_EQ(chorus.depth, 0.1f);
    EXPECT_TRUE(chorus.noteValueSpeed.synced);
    EXPECT_EQ(chorus.noteValueSpeed.length, 0.5f);
    EXPECT_EQ(chorus.noteValueSpeed.mode, 1);
    // The block remembers the version it was read with, yet the write that follows does not use it
    // to choose the layout.
    EXPECT_EQ(chorus.blockVersion, 80);
    // Rewritten in the current layout: the full record.
    EXPECT_EQ(payloadOf(chorus), expected[1]);

    // A time that is not synced stores -1 and reads back as off.
    BParFXDelay delay;
    // Only the length is set and synced stays off, so the 0.25 must not reach the payload: the
    // stored length is -1.
    delay.noteValueTime.length = 0.25f;
    EXPECT_EQ(payloadOf(delay), expected[2]);
    BParFXDelay back;
    // Switched on beforehand, so that finding it off afterwards can only come from the read.
    back.noteValueTime.synced = true;
    EXPECT_EQ(readPayload(expected[2], back, 81), 0);
    EXPECT_FALSE(back.noteValueTime.synced);

    // The bytes are a valid version 81 payload, which leaves the version number as the reason for
    // the refusal. Both direct neighbours of the accepted 80 and 81 are tried.
    for (uint16_t version : {79, 82, 16})
        EXPECT_EQ(payloadError(expected[1], chorus, version), 4) << version;
}

// The last byte changed its meaning between versions: in version 80 it is 1 for polyphonic, later
// 1 for monophonic. A stored 0 read as version 80 becomes monophonic = true and is written back as
// 1.
TEST(FxParts, TwinAmpVersion80StoredPolyphonic)
{
    const std::vector<std::string> expected = blocktest::pythonBytesEach({
        "struct.pack('<4fBB', 0.1, 0.2, 0.3, 0.4, 1, 0)",
        "struct.pack('<4fBB', 0.1, 0.2, 0.3, 0.4, 1, 1)",
    });
    BParFXTwang twang;
    twang.monophonic = false;
    EXPECT_EQ(readPayload(expected[0], twang, 80), 0);
    EXPECT_TRUE(twang.monophonic);
    EXPECT_EQ(payloadOf(twang), expected[1]);
    // The current bytes, read as version 80, give the opposite setting, so the version passed in
    // alone decides how the byte is understood.
    EXPECT_EQ(readPayload(expected[1], twang, 80), 0);
    EXPECT_FALSE(twang.monophonic);
}

TEST(FxParts, CabinetTypeIsClampedAfterReading)
{
    // The valid range is 0 to 10. 12 and -3 move to the nearer end, while both ends and a value
    // between them stay as they are.
    const std::vector<std::pair<int32_t, int32_t>> cases = {{12, 10}, {-3, 0}, {10, 10}, {4, 4}, {0, 0}};
    for (const auto& [stored, expected] : cases) {
        BParFXCabinet cabinet;
        cabinet.cabinetType = stored;
        blocktest::readRecord(blocktest::recordOf(cabinet), cabinet);
        EXPECT_EQ(cabinet.cabinetType, expected) << stored;
    }
}

TEST(FxParts, EnumeratedCodesAreCheckedBothWays)
{
    BParFXCompressor compressor;
    compressor.model = 3;
    std::string written;
    EXPECT_EQ(writeError(compressor, &written), 3);
    // A refused write must hand back no bytes, not a partial payload.
    EXPECT_TRUE(written.empty());
    // 2 is the highest model accepted; 3 above is the first one refused.
    compressor.model = 2;
    const std::string pro = payloadOf(compressor);
    EXPECT_EQ(readPayload(pro, compressor, 112), 0);

    std::string bad = pro;
    // The model is the leading little-endian int32, so changing byte 0 turns the stored 2 into 3
    // while the upper three bytes stay 0.
    bad[0] = 3;
    EXPECT_EQ(payloadError(bad, compressor, 112), 3);

    BParFXDistortion distortion;
    const std::string dist = payloadOf(distortion);
    bad = dist;
    bad[0] = 2;
    EXPECT_EQ(payloadError(bad, distortion, 96), 3);
    distortion.type = -1;
    EXPECT_EQ(writeError(distortion), 3);

    BParFXTrans trans;
    trans.mode = 1;
    bad = payloadOf(trans);
    EXPECT_EQ(readPayload(bad, trans, 16), 0);
    // The mode follows three floats, so its low byte is at offset 3 * 4 = 12. The stored 1 becomes
    // 2, the first refused value.
    bad[12] = 2;
    EXPECT_EQ(payloadError(bad, trans, 16), 3);

    // The shaper's type is stored unchecked.
    BParFXShaper shaper;
    shaper.type = 77;
    BParFXShaper shaperBack;
    EXPECT_EQ(readPayload(payloadOf(shaper), shaperBack, 128), 0);
    EXPECT_EQ(shaperBack.type, 77);
}

// The payload grew at its end: version 16 has six floats and one switch, 17 adds switch2, and the
// current layout adds trailingValue. A field absent from the version being read keeps the value
// the block already had.
TEST(FxParts, BusCompressorVersions)
{
    const std::vector<std::string> stored = blocktest::pythonBytesEach({
        "struct.pack('<6fB', 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0)",
        "struct.pack('<6fBB', 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0, 1)",
    });
    BParFXSSLGBusComp comp;
    // Both values differ from the defaults, so a read that reset the absent fields would show up
    // below.
    comp.switch2 = true;
    comp.trailingValue = 0.9f;
    EXPECT_EQ(readPayload(stored[0], comp, 16), 0);
    EXPECT_EQ(comp.threshold, 0.1f);
    EXPECT_FALSE(comp.switch1);
    EXPECT_TRUE(comp.switch2);
    EXPECT_EQ(comp.trailingValue, 0.9f);

    // Cleared first, because the version 17 payload stores 1 here and the change has to come from
    // the read.
    comp.switch2 = false;
    EXPECT_EQ(readPayload(stored[1], comp, 17), 0);
    EXPECT_TRUE(comp.switch2);
    EXPECT_EQ(comp.trailingValue, 0.9f);
    EXPECT_EQ(payloadError(stored[1], comp, 19), 4);
}

// Switch 3 of the feedback compressor and switch 2 of the bus compressor
// clear the restricted-switch flag of the program being read.
TEST(FxParts, SwitchesClearTheProgramsRestrictedFlag)
{
    fxtest::FakeEngine engine;
    const auto readWith = [&](SER::BSerializable& block) {
        SER::ReadContext context(&engine, BPath(), 0, 0, 0);
        // The address tells the engine which program is being read; it comes back as the 130 in
        // the cleared list.
        context.currentAddress = 130;
        EXPECT_EQ(fxtest::readRecordWith(blocktest::recordOf(block), block, context), 0);
    };

    BParFXFBComp fb;
    readWith(fb);
    BParFXSSLGBusComp bus;
    readWith(bus);
    // With both switches at their defaults, off, a read must not touch the program's flag.
    EXPECT_TRUE(engine.cleared.empty());

    fb.switch3 = true;
    readWith(fb);
    EXPECT_EQ(engine.cleared, (std::vector<int32_t>{130}));
    bus.switch2 = true;
    readWith(bus);
    // One entry is added per read with the switch on. The same address appears twice because the
    // calls are recorded without merging.
    EXPECT_EQ(engine.cleared, (std::vector<int32_t>{130, 130}));

    // Without an engine the read still succeeds.
    blocktest::readRecord(blocktest::recordOf(bus), bus);
}

} // namespace
