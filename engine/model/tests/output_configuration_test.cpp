/*
 * Checks the strip table of BOutputConfiguration: the built-in layouts, the lookup from output
 * channel to strip, what a reset clears and what it keeps, and the stored form. The tests build
 * their own configuration on the heap and share only the pools that PoolsTest sets up. Storage is
 * checked from two sides: against bytes packed separately by Python, and by writing one object and
 * reading it into another that was filled with leftovers first.
 */
#include "engine/model/output_configuration.h"

#include "engine/serialisation/tests/ser_test_support.h"
#include "engine_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace enginetest;
using sertest::Buffer;
using sertest::Reader;

using OutputConfigurationTest = PoolsTest;

TEST_F(OutputConfigurationTest, TheTwoBuiltInLayoutsAndTheChannelLookup)
{
    auto config = std::make_unique<BOutputConfiguration>();
    EXPECT_EQ(config->numOutStereo, 16);
    EXPECT_EQ(config->numOutMono, 0);
    EXPECT_EQ(config->stripRecords[127].cleared, 1);

    config->applyEmptyMultiLayout();
    EXPECT_EQ(config->strips[5].numChannels, 0);
    EXPECT_EQ(config->strips[5].auxIdx, -1);
    EXPECT_EQ(config->physOutMapping[77], 77);
    struct Lookup {
        int32_t channel, strip;
    };
    // Five strips of two channels cover 0 to 9, so channel 9 gives 9 / 2 = 4 and channel 10
    // belongs to no strip. The last two rows lie just outside 0 to 127 and must also give -1.
    const Lookup emptyMulti[] = {{0, 0}, {1, 0}, {2, 1}, {4, 2}, {9, 4}, {10, -1}, {127, -1}, {-1, -1}, {128, -1}};
    for (const Lookup& l : emptyMulti)
        EXPECT_EQ(config->partitionOfChannel(l.channel), l.strip) << l.channel;
    EXPECT_STREQ(config->strips[2].name.text(), "aux 2");
    EXPECT_STREQ(config->strips[2].nameCopy.text(), "aux 2");
    // Equal text would not show where the copy lives, so its pool is compared as well.
    EXPECT_EQ(config->strips[2].nameCopy.pool(), globalStringPool());

    config->applyDefaultLayout();
    // Applied over the empty multi, so anything left from that layout would show. Strip 2 now
    // spans the six channels 4 to 9, strips 3 to 6 share 10 to 17, and 18 is the first free one.
    const Lookup builtIn[] = {{3, 1}, {4, 2}, {9, 2}, {10, 3}, {17, 6}, {18, -1}};
    for (const Lookup& l : builtIn)
        EXPECT_EQ(config->partitionOfChannel(l.channel), l.strip) << l.channel;
    EXPECT_STREQ(config->strips[2].name.text(), "surr. 5.1");
    EXPECT_STREQ(config->strips[3].name.text(), "aux 1");
    EXPECT_EQ(config->strips[6].auxIdx, 3);
}

TEST_F(OutputConfigurationTest, AStripResetKeepsTheNames)
{
    auto config = std::make_unique<BOutputConfiguration>();
    config->strips[7].setName("drums");
    config->strips[7].numChannels = 2;
    config->strips[7].volume = 0.25f;
    config->strips[7].latency = 64;
    config->strips[7].effects[1].type = 5;
    // The mapping belongs to the configuration, not to a strip, yet the same reset must bring it
    // back to the identity.
    config->physOutMapping[7] = 3;
    config->resetPartitions();
    const OutputPartition& s = config->strips[7];
    EXPECT_STREQ(s.name.text(), "drums");
    EXPECT_STREQ(s.nameCopy.text(), "drums");
    EXPECT_EQ(s.numChannels, 0);
    EXPECT_FLOAT_EQ(s.volume, 1.0f);
    EXPECT_EQ(s.latency, 0);
    EXPECT_EQ(s.effects[1].type, 0);
    EXPECT_EQ(config->physOutMapping[7], 7);
}

TEST_F(OutputConfigurationTest, AnUnusedConfigurationStoresTheMappingAndSixteenZeroMaskBytes)
{
    auto config = std::make_unique<BOutputConfiguration>();
    config->resetPartitions();
    Buffer out;
    SER::WriteContext wc(nullptr, BPath(), 0, 0, 0);
    config->write(out, wc);
    // A count of 128, the identity mapping as 128 ints, then one mask bit per strip: 4 + 512 + 16
    // = 532 bytes. With no strip in use no strip record follows.
    const std::string expected =
        zt::pythonBytes("struct.pack('<I128i', 128, *range(128)) + bytes(16)");
    EXPECT_EQ(zt::toHex(out.bytes()), zt::toHex(expected));
}

TEST_F(OutputConfigurationTest, ReadingResetsEachStripAndRoundTrips)
{
    auto written = std::make_unique<BOutputConfiguration>();
    written->applyDefaultLayout();
    written->strips[1].volume = 0.75f;
    written->physOutMapping[0] = 5;
    Buffer out;
    SER::WriteContext wc(nullptr, BPath(), 0, 0, 0);
    SER::writeObject(out, *written, wc);

    auto read = std::make_unique<BOutputConfiguration>();
    read->strips[9].numChannels = 2;   // not stored: reset by the reader
    read->strips[9].setName("kept");   // names are not reset
    Reader in(out.bytes());
    SER::ReadContext rc(nullptr, BPath(), 0, 0, 0);
    SER::readObject(in, *read, rc);
    EXPECT_EQ(read->physOutMapping[0], 5);
    EXPECT_EQ(read->strips[9].numChannels, 0);
    EXPECT_STREQ(read->strips[9].name.text(), "kept");
    // The default layout uses strips 0 to 6. Both names of the read strip are compared with the
    // one written name.
    for (int32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(read->strips[i].numChannels, written->strips[i].numChannels) << i;
        EXPECT_EQ(read->strips[i].auxIdx, written->strips[i].auxIdx) << i;
        EXPECT_STREQ(read->strips[i].name.text(), written->strips[i].name.text()) << i;
        EXPECT_STREQ(read->strips[i].nameCopy.text(), written->strips[i].name.text()) << i;
    }
    EXPECT_FLOAT_EQ(read->strips[1].volume, 0.75f);
}

TEST_F(OutputConfigurationTest, OtherVersionsAreRefused)
{
    auto config = std::make_unique<BOutputConfiguration>();
    SER::ReadContext rc(nullptr, BPath(), 0, 0, 0);
    std::string message;
    Reader in1(std::string(64, '\0'));
    EXPECT_EQ(sertest::serErrorCode([&] { config->read(in1, 1, rc); }, &message), 4);
    EXPECT_EQ(message, "unknown struct version");
    Reader in2(std::string(64, '\0'));
    EXPECT_EQ(sertest::serErrorCode([&] { config->strips[0].read(in2, 1, rc); }, &message), 4);
    EXPECT_EQ(sertest::serErrorCode([&] { config->strips[0].read(in2, 111, rc); }), 4);
    // Both refused reads used this reader, so position 0 shows that the version is checked before
    // any byte is taken.
    EXPECT_EQ(in2.position(), 0);
}

} // namespace
