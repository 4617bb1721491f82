/*
 * Feeds byte streams to the MIDI parser and compares the short messages and SysEx records it emits
 * with expected text, then checks an event list. Recorder is the link: its two callbacks turn each
 * output into a string in one shared list, so message order is tested along with content. Parser
 * state lasts across feed calls, and several tests split a message over calls or reuse a Recorder
 * to show that. One test generates repeatable random streams and compares the short messages with
 * those of the Python library mido, run as a separate process. The last test follows ownership and
 * links as events are added, removed and put back.
 */
#include "varave/abcore/beat_tick_time_event.h"
#include "varave/abcore/midi_parser.h"

#include "varave/gp/trace.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using QV::AB::MidiParser;
using QV::AB::MidiSysExEvent;

// The bytes a message word stands for: as many data bytes as its status
// calls for, so stale upper bytes do not count.
std::string shortBytes(uint32_t word)
{
    // The status is the lowest byte of the word and data bytes follow upwards, so 0x00643C90 reads
    // "90 3c 64".
    const uint8_t status = uint8_t(word);
    int length = 3;
    // F2 is in neither branch and keeps length 3, since it carries two data bytes.
    if ((status >= 0xC0 && status <= 0xDF) || status == 0xF1 || status == 0xF3)
        length = 2;
    else if (status >= 0xF4)
        length = 1;
    char text[16];
    std::string out;
    for (int i = 0; i < length; ++i) {
        std::snprintf(text, sizeof text, i ? " %02x" : "%02x", unsigned((word >> (8 * i)) & 0xFF));
        out += text;
    }
    return out;
}

std::string hexList(const uint8_t* bytes, size_t count)
{
    std::string out;
    // Exactly a space, two hex digits and the terminator.
    char text[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(text, sizeof text, i ? " %02x" : "%02x", bytes[i]);
        out += text;
    }
    return out;
}

// A parser with the device drop mask whose outputs record what they get:
// "90 3c 64" for a short message, "sysex <id bytes> | <payload> @time" for a
// record.
struct Recorder {
    MidiParser parser { MidiParser::kDeviceDropMask };
    std::vector<std::string> out;
    // Holding the records keeps them alive after the callback, so tests can inspect them and
    // compare their addresses.
    std::vector<std::shared_ptr<MidiSysExEvent>> records;

    // The callbacks capture this, so a Recorder must stay at the address where it was built;
    // copying or moving one would leave them writing to the old object.
    Recorder()
    {
        parser.setShortMessageOutput([this](uint32_t word, uint64_t) { out.push_back(shortBytes(word)); });
        parser.setSysExOutput([this](std::shared_ptr<MidiSysExEvent> record) {
            // The +1 skips the F0 at header[0]. The identifier is one byte, or three when it
            // starts with 00, and is kept apart from the payload.
            out.push_back("sysex " + hexList(record->header + 1, record->identifierLength()) + " | "
                + hexList(record->payload(), record->length) + " @" + std::to_string(record->timestamp));
            // Must come last: the text above still reads the record through this pointer.
            records.push_back(std::move(record));
        });
    }
    // The default time of 7 is the "@7" in the expected SysEx strings.
    void feed(const std::vector<uint8_t>& bytes, uint64_t time = 7, bool passOn = true)
    {
        parser.parse(bytes.data(), uint32_t(bytes.size()), time, passOn);
    }
};

TEST(MidiParser, ByteStreamsGiveTheirMessages)
{
    const struct {
        std::vector<uint8_t> bytes;
        std::vector<std::string> expected;
    } cases[] = {
        { { 0x90, 0x3C, 0x64, 0x3E, 0x64 }, { "90 3c 64", "90 3e 64" } }, // running status
        { { 0xC0, 0x05, 0x06 }, { "c0 05", "c0 06" } },
        { { 0x90, 0x3C, 0xF8, 0x64 }, { "f8", "90 3c 64" } }, // real time inside a message
        { { 0xFE }, {} }, // active sensing dropped by the mask
        { { 0xFF, 0xFD, 0xF9 }, { "f9" } }, // masked FF and FD; F9 is passed on
        { { 0x90, 0x3C, 0x64, 0xF6, 0x3E, 0x64 }, { "90 3c 64" } }, // F6 dropped, running status ends
        { { 0xF0, 0x41, 0x10, 0x42, 0xF7 }, { "sysex 41 | 10 42 @7" } },
        { { 0xF0, 0x00, 0x20, 0x29, 0x01, 0xF8, 0x02, 0xF7 }, { "f8", "sysex 00 20 29 | 01 02 @7" } },
        { { 0xF0, 0x00, 0x20, 0xF7 }, {} }, // incomplete three-byte identifier
        { { 0xF0, 0x41, 0xF7 }, {} }, // no payload
        { { 0xF0, 0x41, 0x10, 0x90, 0x3C, 0x64 }, { "90 3c 64" } }, // cancelled by a status
        { { 0xF2, 0x10, 0x20, 0xF3, 0x05, 0x06 }, { "f2 10 20", "f3 05" } }, // no running status
        { { 0x3C, 0x64, 0xF7, 0xB0, 0x07 }, {} }, // stray data, lone F7, incomplete message
        { { 0x90, 0x3C, 0x80, 0x3C, 0x00 }, { "80 3c 00" } }, // interrupted message discarded
        { { 0xE0, 0x00, 0x40, 0x7F, 0x7F }, { "e0 00 40", "e0 7f 7f" } },
    };
    for (const auto& c : cases) {
        // A new parser for each case, so running status or a half-read message cannot leak into
        // the next one.
        Recorder r;
        r.feed(c.bytes);
        EXPECT_EQ(r.out, c.expected) << hexList(c.bytes.data(), c.bytes.size());
    }

    // The record of the SysEx case, field by field.
    Recorder r;
    r.feed({ 0xF0, 0x41, 0x10, 0x42, 0xF7 }, 1234);
    ASSERT_EQ(r.records.size(), 1u);
    const MidiSysExEvent& record = *r.records[0];
    EXPECT_EQ(record.kind, 2u);
    EXPECT_EQ(record.header[0], 0xF0);
    EXPECT_EQ(record.header[1], 0x41);
    EXPECT_EQ(record.length, 2u);
    EXPECT_EQ(record.timestamp, 1234u);
    // The size counts the room allocated, not the two bytes used: 128 bytes of initial payload
    // capacity plus 44 for the rest of the record.
    EXPECT_EQ(record.size, 128u + 44u);
    EXPECT_EQ(r.parser.pendingSysExRecord(), nullptr) << "the parser forgets a record it handed on";
}

TEST(MidiParser, FollowingWithoutPassingOnEmitsNothingButKeepsState)
{
    Recorder r;
    r.feed({ 0x90, 0x3C, 0x64, 0xF8, 0xF0, 0x41, 0x01, 0xF7 }, 0, false);
    EXPECT_TRUE(r.out.empty());
    // Running status survived the silent part only up to the SysEx.
    r.feed({ 0x90, 0x3C }, 0, false);
    // The message begun silently is emitted because passOn is true when its last byte arrives. 3E
    // 64 then relies on the running status 90 set during the silent call.
    r.feed({ 0x64, 0x3E, 0x64 });
    EXPECT_EQ(r.out, (std::vector<std::string> { "90 3c 64", "90 3e 64" }));
}

TEST(MidiParser, CancelledSysExIsTracedOnItsChannel)
{
    // The trace filter is global to the process, so it is set back below before the silent half of
    // the test and before other tests run.
    QV::GP::setTraceFilter(QV::GP::TraceFilterMode::listed, { "AB.MidiParser" });
    Recorder r;
    testing::internal::CaptureStderr();
    // The status 90 arrives before F7, which cancels the SysEx; the same byte then starts a normal
    // message.
    r.feed({ 0xF0, 0x41, 0x10, 0x90, 0x3C, 0x64 });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "AB.MidiParser: Cancelled invalid SysEx message.\n");
    EXPECT_EQ(r.out, (std::vector<std::string> { "90 3c 64" }));
    QV::GP::setTraceFilter(QV::GP::TraceFilterMode::plusOnly, {});

    // Off in the program: nothing is written.
    testing::internal::CaptureStderr();
    r.feed({ 0xF0, 0x41, 0x10, 0x90, 0x3C, 0x64 });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // The record left from the cancelled message is reused, empty, and the
    // stale payload never leaves with a later message that has none.
    const MidiSysExEvent* left = r.parser.pendingSysExRecord();
    ASSERT_NE(left, nullptr);
    // An identifier without payload gives no record, so the parser keeps the pending one for the
    // next SysEx.
    r.feed({ 0xF0, 0x41, 0xF7 });
    EXPECT_EQ(r.records.size(), 0u);
    r.feed({ 0xF0, 0x42, 0x55, 0xF7 });
    ASSERT_EQ(r.records.size(), 1u);
    // The same address proves reuse, and length 1 proves that the 0x10 of the cancelled message
    // was cleared.
    EXPECT_EQ(r.records[0].get(), left);
    EXPECT_EQ(r.records[0]->length, 1u);
    EXPECT_EQ(r.records[0]->header[1], 0x42);
}

TEST(MidiParser, SysExRecordsGrowByDoublingUpToTheLimit)
{
    // A record takes 44 bytes plus its payload, rounded up to a multiple of 4, with room for at
    // least 4 payload bytes: 5 gives 49, rounded to 52.
    EXPECT_EQ(MidiSysExEvent::sizeFor(0), 48u);
    EXPECT_EQ(MidiSysExEvent::sizeFor(4), 48u);
    EXPECT_EQ(MidiSysExEvent::sizeFor(5), 52u);
    EXPECT_EQ(MidiSysExEvent::sizeFor(128), 172u);
    EXPECT_EQ(MidiSysExEvent::sizeFor(uint64_t(1) << 33), (uint64_t(1) << 33) + 44) << "sizes never wrap";
    for (uint64_t small : { 0, 1, 4 }) {
        MidiSysExEvent* record = MidiParser::createSysExRecord(small);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->size, 48u);
        EXPECT_EQ(record->capacity(), 4u);
        // Writing at an index raises the length to index + 1, so index 3 gives 4 even though bytes
        // 0 to 2 were not set. Index 4 is past the capacity and leaves the length alone.
        MidiParser::setSysExByte(record, 3, 0x11);
        MidiParser::setSysExByte(record, 4, 0x22); // outside: ignored
        EXPECT_EQ(record->length, 4u);
        // A record made directly by createSysExRecord belongs to the caller and is released with
        // destroy.
        MidiSysExEvent::destroy(record);
    }
    EXPECT_EQ(MidiParser::createSysExRecord(MidiSysExEvent::kMaxPayload + 1), nullptr);

    // Resizing keeps the content; the same rounded size changes nothing.
    MidiSysExEvent* record = MidiParser::createSysExRecord(8);
    record->port = 3;
    record->header[1] = 0x41;
    MidiParser::setSysExByte(record, 1, 0x7E);
    MidiSysExEvent* same = record;
    // Both 8 and 7 payload bytes round to a size of 52, so the record stays where it is.
    EXPECT_EQ(MidiParser::resizeSysExRecord(record, 7, true), same);
    // The checks below go through record, not the returned pointer, so the call must leave record
    // pointing at the grown block. The pointer in same may be stale from here on.
    ASSERT_NE(MidiParser::resizeSysExRecord(record, 100, true), nullptr);
    EXPECT_EQ(record->capacity(), 100u);
    EXPECT_EQ(record->port, 3);
    EXPECT_EQ(record->header[1], 0x41);
    EXPECT_EQ(record->length, 2u);
    EXPECT_EQ(record->payload()[1], 0x7E);
    MidiSysExEvent::destroy(record);

    // A 300-byte payload: 128, then 256, then 512.
    Recorder r;
    // No F7 yet: the message stays open while the loop adds one payload byte per call.
    r.feed({ 0xF0, 0x41 });
    std::vector<uint32_t> capacities;
    for (int i = 0; i < 300; ++i) {
        r.feed({ uint8_t(i & 0x7F) });
        // Fetched again after each byte, because growth may move the record. A capacity is noted
        // only when it differs from the last one.
        const uint32_t capacity = r.parser.pendingSysExRecord()->capacity();
        if (capacities.empty() || capacities.back() != capacity)
            capacities.push_back(capacity);
    }
    r.feed({ 0xF7 });
    EXPECT_EQ(capacities, (std::vector<uint32_t> { 128, 256, 512 }));
    ASSERT_EQ(r.records.size(), 1u);
    EXPECT_EQ(r.records[0]->length, 300u);
    // 299 & 0x7F is 43, the last byte written, so content survived both enlargements.
    EXPECT_EQ(r.records[0]->payload()[299], 299 & 0x7F);

    // Exactly the limit passes; one byte more gives the message up.
    for (const uint64_t payload : { MidiSysExEvent::kMaxPayload, MidiSysExEvent::kMaxPayload + 1 }) {
        std::vector<uint8_t> bytes { 0xF0, 0x41 };
        // 0x55 is below 0x80 and so counts as data; a filler with the top bit set would end the
        // SysEx.
        bytes.resize(bytes.size() + payload, 0x55);
        bytes.push_back(0xF7);
        // A short message after the F7 shows whether the parser has recovered from an oversized
        // payload.
        bytes.push_back(0xC0);
        bytes.push_back(0x01);
        Recorder big;
        big.feed(bytes);
        const bool fits = payload <= MidiSysExEvent::kMaxPayload;
        ASSERT_EQ(big.records.size(), fits ? 1u : 0u) << payload;
        if (fits) {
            EXPECT_EQ(big.records[0]->length, payload);
        }
        EXPECT_EQ(big.out.back(), "c0 01") << "the parser goes on after the limit";
    }
}

// Random streams of complete messages, every one with its status (mido knows
// no running status), clock and other real-time bytes between messages and
// inside SysEx payloads: our short messages must be mido's.
TEST(MidiParser, AgreesWithMidoOnRandomStreams)
{
    // The fixed seed and the plain modulo in pick give the same streams on every platform, which
    // the standard distributions do not promise.
    std::mt19937 random(54);
    auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    // The order matters: pick(4) leaves out the last entry, FE, inside SysEx payloads, while
    // pick(5) includes it between messages.
    const uint8_t realTime[] = { 0xF8, 0xFA, 0xFB, 0xFC, 0xFE };
    std::vector<std::vector<uint8_t>> streams(40);
    for (auto& stream : streams) {
        const int messages = 20 + pick(60);
        for (int m = 0; m < messages; ++m) {
            // Of ten values, 0 to 5 give channel messages, 6 system common, 7 SysEx, and 8 and 9 a
            // single real-time byte.
            const int kind = pick(10);
            if (kind < 6) {
                // Covers 0x80 to 0xEF: a first pick of 3 and a second of 5 give 0xB5.
                const uint8_t status = uint8_t(0x80 + pick(7) * 0x10 + pick(16));
                stream.push_back(status);
                stream.push_back(uint8_t(pick(128)));
                if (status < 0xC0 || status >= 0xE0)
                    stream.push_back(uint8_t(pick(128)));
            } else if (kind == 6) {
                const uint8_t status = uint8_t(0xF1 + pick(3));
                stream.push_back(status);
                stream.push_back(uint8_t(pick(128)));
                if (status == 0xF2)
                    stream.push_back(uint8_t(pick(128)));
            } else if (kind == 7) {
                stream.push_back(0xF0);
                // The identifier is never 0, which would start a three-byte one.
                stream.push_back(uint8_t(1 + pick(127)));
                const int payload = pick(20);
                for (int i = 0; i < payload; ++i) {
                    if (pick(5) == 0)
                        stream.push_back(realTime[pick(4)]);
                    stream.push_back(uint8_t(pick(128)));
                }
                stream.push_back(0xF7);
            } else {
                stream.push_back(realTime[pick(5)]);
            }
        }
    }

    std::vector<std::string> ours;
    for (const auto& stream : streams) {
        Recorder r;
        r.feed(stream);
        std::string line;
        // SysEx is left out on both sides. The comma after each message must match the one the
        // script prints.
        for (const std::string& message : r.out)
            if (message.rfind("sysex", 0) != 0)
                line += message + ",";
        ours.push_back(line);
    }

    zt::TempDir dir;
    std::string input;
    // One line of hex per stream, so line numbers in the script's output match stream indexes.
    for (const auto& stream : streams)
        input += zt::toHex(std::string(stream.begin(), stream.end())) + "\n";
    zt::writeFile(dir / "streams.txt", input);
    zt::writeFile(dir / "check.py",
        "import sys, mido\n"
        "for line in open(sys.argv[1]):\n"
        "    parser = mido.Parser()\n"
        "    parser.feed(bytes.fromhex(line.strip()))\n"
        "    out = ''\n"
        "    for message in parser:\n"
        "        # sysex leaves as a record; the device mask drops active sensing\n"
        "        if message.type in ('sysex', 'active_sensing'):\n"
        "            continue\n"
        "        out += ' '.join('%02x' % b for b in message.bytes()) + ','\n"
        "    print(out)\n");
    // The python3-mido package installs for the system interpreter, which need not be the first
    // python3 on the path.
    const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const auto result = zt::runCommand(
        python + " '" + (dir / "check.py").string() + "' '" + (dir / "streams.txt").string() + "'");
    // Without mido the test fails rather than being skipped.
    ASSERT_EQ(result.exitCode, 0) << "python3 with mido (python3-mido) could not run";
    std::vector<std::string> theirs;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);)
        theirs.push_back(line);
    // Has to stop the test on a mismatch, since the loop indexes theirs by the size of ours.
    ASSERT_EQ(theirs.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_EQ(ours[i], theirs[i]) << "stream " << i;
}

TEST(BeatTickTimeEventList, OwnsItsEventsInOrder)
{
    QV::AB::BeatTickTimeEventList<QV::AB::MidiEvent> list;
    list.addShortMessage(QV::AB::BeatTickTime(0, 120000), 0x90, 60, 100);
    // The returned pointer refers to the event inside the list, which still owns it.
    auto* middle = list.addShortMessage(QV::AB::BeatTickTime(1, 0), 0x80, 60, 0);
    list.addShortMessage(QV::AB::BeatTickTime(2, 0), 0xC0, 5, 0);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.first()->event.kind, 1u);
    EXPECT_EQ(list.first()->event.size, 40u);
    EXPECT_EQ(list.first()->time.ticks, 120000u);
    EXPECT_EQ(list.first()->next(), middle);
    EXPECT_EQ(list.last()->previous(), middle);

    // Removing hands ownership to taken, so the event outlives its place in the list while its
    // neighbours are joined to each other.
    auto taken = list.remove(middle);
    EXPECT_EQ(taken->event.status, 0x80);
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(list.first()->next(), list.last());
    EXPECT_EQ(list.last()->previous(), list.first());
    // The returned owner is dropped at once. One event is then left, both first and last, and
    // removing it must clear both ends.
    list.remove(list.first());
    list.remove(list.last());
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.first(), nullptr);
    EXPECT_EQ(list.last(), nullptr);
    // Ownership goes back to the list by move. An event that has been removed can be appended
    // again, and alone it is both ends.
    list.append(std::move(taken));
    EXPECT_EQ(list.first(), list.last());
}

} // namespace
