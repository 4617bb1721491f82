/*
 * Checks how an insert bus is stored and read back, in its current form and in two older ones. The
 * current form goes through a chunk written from one bus of a program and read into another. The
 * older records are built by python around an effect chain record that the current writer
 * produces, so only the layout around the chain is old. A version between the known ones must be
 * refused.
 */
#include "engine/serialisation/chunk_ids.h"
#include "engine/serialisation/serializable.h"
#include "testsupport/python_oracle.h"

#include "engine/patchio/tests/patchio_test_support.h"

namespace {

using patchiotest::TreeTest;
using sertest::Buffer;
using sertest::Reader;
using sertest::serErrorCode;

class BusRecordTest : public TreeTest {};

TEST_F(BusRecordTest, ABusReadsBackItsNameLevelsRoutingAndChain)
{
    BProgram& p = makeProgram(0);
    // Bus 3 is written and bus 5 is read, so what the checks find must have come through the
    // stream.
    BInsertBus& bus = p.buses[3];
    bus.name = "Drums";
    bus.volume = 0.25f;
    bus.pan = -0.5f;
    bus.output = 7;
    // Puts a block into slot 2 alone, so the read must restore the slot's position as well as its
    // type, leaving slot 0 null. The next line dereferences the slot, hence the assertion.
    ASSERT_NE(bus.effectBlocks.resetSlot(2), nullptr);
    bus.effectBlocks.slot(2)->type = BParFX::kDelay;

    auto wc = writeContext();
    Buffer out;
    SER::writeObjectChunk(out, bus, *wc);

    BInsertBus& back = p.buses[5];
    auto rc = readContext(*wc);
    Reader in(out.bytes());
    EXPECT_EQ(SER::readObjectChunk(in, back, *rc), SER::ChunkId::BInsertBus);
    EXPECT_EQ(size_t(in.position()), out.bytes().size());
    EXPECT_STREQ(back.name.text(), "Drums");
    EXPECT_FLOAT_EQ(back.volume, 0.25f);
    EXPECT_FLOAT_EQ(back.pan, -0.5f);
    EXPECT_EQ(back.output, 7);
    ASSERT_NE(back.effectBlocks.slot(2), nullptr);
    EXPECT_EQ(back.effectBlocks.slot(2)->type, BParFX::kDelay);
    EXPECT_EQ(back.effectBlocks.slot(0), nullptr);
}

TEST_F(BusRecordTest, OlderBusesByVersion)
{
    BProgram& p = makeProgram(0);
    // The chain record as the current writer stores it, taken from an empty
    // bus, to embed in hand-built older records.
    auto wc = writeContext();
    Buffer chain;
    SER::writeObject(chain, p.buses[0].effectBlocks, *wc);
    const std::string array = chain.bytes();
    auto hex = [](const std::string& b) {
        std::string h;
        // The unsigned type matters: a negative char would be widened with its sign, and 0x80
        // would print as "ffffff80", cut to "ff" by the three-byte buffer.
        for (unsigned char c : b) {
            char d[3];
            std::snprintf(d, sizeof d, "%02x", c);
            h += d;
        }
        return h;
    };
    // name "B1" as a wide string, levels 0.5 and 0.125.
    const std::string basics = "struct.pack('<I2Hff', 2, 0x42, 0x31, 0.5, 0.125)";
    // Version 1 stores the chain bare behind its length. Version 16 wraps it in a chunk with id
    // 58, whose 2-byte id and 4-byte length account for the 6 added to the outer length.
    const std::string v1 = zt::pythonBytes(
        "(lambda b, c: struct.pack('<BHI', 1, 1, 0) + struct.pack('<I', len(b)) + b"
        " + struct.pack('<I', len(c)) + c)(" + basics + ", bytes.fromhex('" + hex(array) + "'))");
    const std::string v16 = zt::pythonBytes(
        "(lambda b, c: struct.pack('<BHI', 1, 16, 0) + struct.pack('<I', len(b)) + b"
        " + struct.pack('<I', len(c) + 6) + struct.pack('<HI', 58, len(c)) + c)(" + basics + ", bytes.fromhex('"
        + hex(array) + "'))");
    for (const std::string& stored : {v1, v16}) {
        ASSERT_FALSE(stored.empty());
        BInsertBus& back = p.buses[1];
        // Set before each read to a value the record does not hold, so that 9 afterwards proves
        // the routing was left alone.
        back.output = 9;
        auto rc = readContext(*wc);
        Reader in(stored);
        SER::readObject(in, back, *rc);
        EXPECT_EQ(size_t(in.position()), stored.size());
        EXPECT_STREQ(back.name.text(), "B1");
        EXPECT_FLOAT_EQ(back.volume, 0.5f);
        EXPECT_FLOAT_EQ(back.pan, 0.125f);
        EXPECT_EQ(back.output, 9); // versions before 17 store no routing
    }
    std::string unknown = v16;
    // Byte 0 is the leading flag and byte 1 the low byte of the little-endian version, so this
    // turns 16 into 15 and changes nothing else.
    unknown[1] = 15;
    Reader in(unknown);
    auto rc = readContext(*wc);
    EXPECT_EQ(serErrorCode([&] { SER::readObject(in, p.buses[1], *rc); }), 4);
}

} // namespace
