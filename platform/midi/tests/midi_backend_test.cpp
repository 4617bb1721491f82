/*
 * Feeds hand-built blocks of little-endian words to a StreamPlayer and checks what is played,
 * when, and which blocks come back; a last test checks how VirtualMidi numbers its ports. No extra
 * thread or real clock is involved, as the tests pass each stream position themselves.
 */
#include "platform/midi/stream_player.h"
#include "platform/midi/virtual_midi.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace platform::midi;

// Serves as sink and handler at once; headers are kept by address, so the order of return can be
// compared.
struct Collected : EventSink, StreamHandler {
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> played;
    std::vector<StreamHeader*> done_;
    void play(uint32_t time, const uint8_t* bytes, uint32_t length) override
    {
        // Copied, since a short message's bytes lie in an Event local to the player's play.
        played.push_back({ time, std::vector<uint8_t>(bytes, bytes + length) });
    }
    void done(StreamHeader& header) noexcept override { done_.push_back(&header); }
};

void word(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

TEST(StreamPlayer, PlaysEventsAtTheirStreamTimesAcrossBlocks)
{
    // Block 1: a note after 10 ms, a program change after 5 more. Block 2: a
    // SysEx of 5 bytes (padded to 8) at once, then a clock after 20 ms.
    std::vector<uint8_t> one;
    // The low byte is the status: 0x7F3C90 unpacks to 90 3C 7F.
    word(one, 10), word(one, 0), word(one, 0x7F3C90);
    word(one, 5), word(one, 0), word(one, 0x11C0);
    std::vector<uint8_t> two;
    word(two, 0), word(two, 0), word(two, 0x80000005);
    // Three zero bytes fill the 5 up to 8; without them the next event would be read from the
    // wrong offset.
    two.insert(two.end(), { 0xF0, 0x41, 0x01, 0x02, 0xF7, 0, 0, 0 });
    word(two, 20), word(two, 0), word(two, 0xF8);
    StreamHeader first;
    first.data = one.data();
    first.length = uint32_t(one.size());
    StreamHeader second;
    second.data = two.data();
    second.length = uint32_t(two.size());

    Collected sink;
    // Made after the blocks and the sink, because its destructor may still call done on them.
    StreamPlayer player(sink);
    player.queue(first);
    player.queue(second);
    uint32_t next = 0;
    ASSERT_TRUE(player.nextEventTime(next));
    EXPECT_EQ(next, 10u);
    player.play(9, sink);
    EXPECT_TRUE(sink.played.empty());
    player.play(15, sink);
    ASSERT_EQ(sink.played.size(), 3u) << "the SysEx follows the program change at once";
    EXPECT_EQ(sink.played[0], (std::pair<uint32_t, std::vector<uint8_t>> { 10, { 0x90, 0x3C, 0x7F } }));
    EXPECT_EQ(sink.played[1], (std::pair<uint32_t, std::vector<uint8_t>> { 15, { 0xC0, 0x11 } }));
    EXPECT_EQ(
        sink.played[2], (std::pair<uint32_t, std::vector<uint8_t>> { 15, { 0xF0, 0x41, 0x01, 0x02, 0xF7 } }));
    // first came back when play looked for the event after the program change; second still holds
    // the clock.
    EXPECT_EQ(sink.done_, (std::vector<StreamHeader*> { &first }));
    // The clock is due at 15 + 20 = 35.
    player.play(100, sink);
    ASSERT_EQ(sink.played.size(), 4u);
    EXPECT_EQ(sink.played[3], (std::pair<uint32_t, std::vector<uint8_t>> { 35, { 0xF8 } }));
    EXPECT_EQ(sink.done_, (std::vector<StreamHeader*> { &first, &second }));
    EXPECT_FALSE(player.nextEventTime(next));
}

TEST(StreamPlayer, MalformedAndDiscardedBlocksAreHandedBack)
{
    std::vector<uint8_t> bad;
    word(bad, 0), word(bad, 0), word(bad, 0x80000100); // a 256-byte message in 4 bytes
    word(bad, 0);
    std::vector<uint8_t> later;
    word(later, 1000), word(later, 0), word(later, 0x90);
    StreamHeader broken;
    broken.data = bad.data();
    broken.length = uint32_t(bad.size());
    StreamHeader pending;
    pending.data = later.data();
    pending.length = uint32_t(later.size());

    Collected sink;
    StreamPlayer player(sink);
    player.queue(broken);
    player.queue(pending);
    // The broken block ends without moving stream time, and the event at 1000 is not due at 10.
    player.play(10, sink);
    EXPECT_TRUE(sink.played.empty());
    EXPECT_EQ(sink.done_, (std::vector<StreamHeader*> { &broken }));
    player.discard();
    EXPECT_EQ(sink.done_, (std::vector<StreamHeader*> { &broken, &pending }));
}

TEST(VirtualMidi, PortsRenumberWhenOneIsUnplugged)
{
    VirtualMidi ports;
    const int a = ports.addInput("A");
    ports.addOutput("Out");
    ports.addInput("B");
    ASSERT_EQ(ports.inputCount(), 2u);
    ASSERT_EQ(ports.outputCount(), 1u);
    std::string name;
    EXPECT_TRUE(ports.inputName(1, name));
    EXPECT_EQ(name, "B");
    // unplug takes the key from addInput while the name calls take a position, so B moves from 1
    // to 0.
    ports.unplug(a);
    EXPECT_EQ(ports.inputCount(), 1u);
    EXPECT_TRUE(ports.inputName(0, name));
    EXPECT_EQ(name, "B");
    EXPECT_FALSE(ports.inputName(1, name));
    EXPECT_TRUE(name.empty());
}

} // namespace
