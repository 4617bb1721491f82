/*
 * Checks encodeVariableLength, which writes a number in groups of seven bits, highest group first,
 * with the top bit set on the bytes that have another after them. One test compares fixed values
 * around the changes of length and beyond the limit of four bytes. The other puts encoded values
 * between note messages as delta times and compares the result with a track written by mido, so
 * python3 with that package has to be installed.
 */
#include "engine/midi/midi_variable_length.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

std::string encoded(uint32_t value)
{
    uint8_t buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    const int32_t n = encodeVariableLength(buffer, value);
    // A result of 0 means the value did not fit. The whole buffer is then returned, so the table
    // can show that the 0xAA filling was overwritten with zeros.
    return std::string(reinterpret_cast<const char*>(buffer), 4).substr(0, size_t(n == 0 ? 4 : n));
}

TEST(MidiVariableLength, PublishedVectors)
{
    struct Case {
        uint32_t value;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {0x00, {0x00}},
        {0x7F, {0x7F}},
        {0x80, {0x81, 0x00}},
        {0x2000, {0xC0, 0x00}},
        {0x3FFF, {0xFF, 0x7F}},
        {0x4000, {0x81, 0x80, 0x00}},
        {0x1FFFFF, {0xFF, 0xFF, 0x7F}},
        {0x200000, {0x81, 0x80, 0x80, 0x00}},
        {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
        // Too large: the buffer stays cleared.
        {0x10000000, {0x00, 0x00, 0x00, 0x00}},
        {0xFFFFFFFF, {0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(encoded(c.value), std::string(c.bytes.begin(), c.bytes.end())) << std::hex << c.value;
}

// Random values below 0x10000000 as delta times of a track that mido
// writes: note-on and note-off alternate so that no running status hides a
// status byte.
TEST(MidiVariableLength, TheSameBytesAsDeltaTimesInATrackWrittenByMido)
{
    std::mt19937 random(2718);
    std::vector<uint32_t> values = {0, 0x7F, 0x80, 0x3FFF, 0x4000, 0x0FFFFFFF};
    // The shift runs from 4 to 31, so values stay below 0x10000000, the first that would need a
    // fifth byte, and the shorter lengths turn up as well.
    for (int i = 0; i < 200; ++i)
        values.push_back(random() >> (4 + random() % 28));
    std::string list, expected;
    for (size_t i = 0; i < values.size(); ++i) {
        list += std::to_string(values[i]) + ",";
        expected += encoded(values[i]) + std::string(i % 2 == 0 ? "\x90" : "\x80", 1) + "\x3C\x01";
    }
    // The end-of-track event, with delta time 0. The length is given because the text starts with
    // a zero byte.
    expected += std::string("\x00\xFF\x2F\x00", 4);

    zt::TempDir dir;
    zt::writeFile(dir / "track.py",
                  "import io, mido\n"
                  "mid = mido.MidiFile()\n"
                  "track = mido.MidiTrack()\n"
                  "mid.tracks.append(track)\n"
                  "for i, v in enumerate([" + list + "]):\n"
                  "    track.append(mido.Message('note_on' if i % 2 == 0 else 'note_off', note=60, velocity=1, time=v))\n"
                  "out = io.BytesIO()\n"
                  "mid.save(file=out)\n"
                  "data = out.getvalue()\n"
                  "at = data.index(b'MTrk')\n"
                  "print(data[at + 8:].hex())\n");
    const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const auto result = zt::runCommand(python + " '" + (dir / "track.py").string() + "'");
    ASSERT_EQ(result.exitCode, 0) << "python3 with mido (python3-mido) could not run: " << result.output;
    std::string theirs = result.output;
    while (!theirs.empty() && (theirs.back() == '\n' || theirs.back() == '\r'))
        theirs.pop_back();
    EXPECT_EQ(theirs, zt::toHex(expected));
}

} // namespace
