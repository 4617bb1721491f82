// The engine's clipboard formats on the headless window layer's clipboard:
// the payload layouts byte for byte, round trips, and payloads that another
// program (or a damaged entry) put under the same names.
#include "app/engine_clipboard.h"

#include "engine/model/sample.h"

#include "ui/toolkit/tests/toolkit_window_support.h"

#include "offline_instrument.h"
#include "test_support.h"

#include <cstring>

namespace {

// These tests move group blocks, zone envelope points, zone data and samples through the headless
// clipboard with EngineClipBoardBuffer, which puts its content and gets it back. Beside it, a bare
// EngineClipBoardFormat reads or plants the raw payload under the same name, so the byte layout is
// checked apart from the code that unpacks it. The clipboard is the state shared by the steps
// inside a test: each get sees whatever the latest successful put left there. The byte patterns
// are computed from a seed, so a shifted or truncated copy shows up in a comparison.
std::vector<uint8_t> bytesOf(std::size_t size, uint8_t seed)
{
    std::vector<uint8_t> out(size);
    for (std::size_t i = 0; i < size; ++i)
        out[i] = uint8_t(seed + i * 7);
    return out;
}

// The word is copied in the machine's own byte order, and nothing checks the range, so at + 4 must
// not pass the end of the vector.
void putWord(std::vector<uint8_t>& out, std::size_t at, uint32_t value) { std::memcpy(out.data() + at, &value, 4); }

// Puts raw bytes on the clipboard under a format's name, as another program would.
void putRaw(EngineClipBoardFormat::Kind kind, const std::vector<uint8_t>& bytes)
{
    // An ASSERT in a helper leaves the helper alone, so after a failed put the calling test goes
    // on with the old clipboard content.
    EngineClipBoardFormat format(kind);
    format.setPayload(bytes.data(), bytes.size());
    ASSERT_TRUE(QV::UIA::ClipBoard::setData(format));
}

using EngineClipboardTest = qgl_test::ToolkitWindowTest;

TEST_F(EngineClipboardTest, GroupsPayloadHasTheFramedLayoutAndPastesBackByteEqual)
{
    EngineClipBoardBuffer copy;
    const auto first = bytesOf(100, 1);
    const auto second = bytesOf(5, 9);
    copy.appendGroupBlock(first.data(), first.size());
    copy.appendGroupBlock(second.data(), second.size());
    ASSERT_TRUE(copy.putGroups());
    EXPECT_TRUE(copy.groupBlocks().empty()); // a put empties the buffer

    // Reading through the bare format shows the framing that the buffer's own getGroups would
    // strip.
    EngineClipBoardFormat raw(EngineClipBoardFormat::kGroups);
    ASSERT_TRUE(QV::UIA::ClipBoard::getData(raw));
    const std::vector<uint8_t>& payload = raw.payload();
    ASSERT_EQ(payload.size(), 135u); // 16 + (100 + 7) + (5 + 7)
    uint32_t word;
    std::memcpy(&word, payload.data(), 4);
    EXPECT_EQ(word, 2u);
    // The count takes bytes 0 to 3; the other twelve bytes of the 16-byte header must be zero.
    EXPECT_TRUE(std::all_of(payload.begin() + 4, payload.begin() + 16, [](uint8_t b) { return b == 0; }));
    std::memcpy(&word, payload.data() + 16, 4);
    EXPECT_EQ(word, 100u);
    // The second record begins where the first ends: 16 + 107 = 123, with its length word first.
    std::memcpy(&word, payload.data() + 16 + 107, 4);
    EXPECT_EQ(word, 5u);

    // A fresh buffer holds no blocks of its own, so what it returns must have come from the
    // clipboard.
    EngineClipBoardBuffer paste;
    ASSERT_TRUE(paste.getGroups());
    ASSERT_EQ(paste.groupBlocks().size(), 2u);
    EXPECT_EQ(paste.groupBlocks()[0], first);
    EXPECT_EQ(paste.groupBlocks()[1], second);
    // Registered by name: another copy of the program finds the same id.
    EXPECT_EQ(EngineClipBoardFormat(EngineClipBoardFormat::kGroups).id(),
              QV::UIA::registerClipboardFormat("quorvane.zantrel.groups"));
}

TEST_F(EngineClipboardTest, GroupsPayloadsThatClaimMoreThanTheyHoldPasteNothing)
{
    std::vector<uint8_t> empty(16, 0); // n = 0: an empty list, and true
    std::vector<uint8_t> tooMany(16 + 7, 0);
    // Two records are claimed, but the 7 bytes after the header hold just one of length zero.
    putWord(tooMany, 0, 2);
    std::vector<uint8_t> longRecord(16 + 7 + 4, 0);
    putWord(longRecord, 0, 1);
    putWord(longRecord, 16, 5); // 5 bytes claimed, 4 present
    std::vector<uint8_t> hugeRecord(16 + 7, 0);
    putWord(hugeRecord, 0, 1);
    // 0xFFFFFFF9 + 7 is 0 in 32 bits, so a bounds check on a 32-bit sum would accept this record.
    putWord(hugeRecord, 16, 0xFFFFFFF9u); // wraps a 32-bit length + 7
    // The first record is whole (16 + 3 + 7 = 26 bytes) and the count is then raised to 2. A
    // reader that kept blocks as it went would leave one behind after failing.
    std::vector<uint8_t> goodThenShort = packGroupsPayload({bytesOf(3, 1)});
    putWord(goodThenShort, 0, 2);
    std::vector<uint8_t> hugeCount(16, 0);
    putWord(hugeCount, 0, 0xFFFFFFFFu);
    struct Case {
        const char* what;
        std::vector<uint8_t> payload;
        bool result;
    } cases[] = {
        {"n = 0", empty, true},          {"shorter than the header", std::vector<uint8_t>(15, 0), false},
        {"count past the end", tooMany, false}, {"record past the end", longRecord, false},
        {"wrapping length", hugeRecord, false}, {"second record missing", goodThenShort, false},
        {"huge count", hugeCount, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        putRaw(EngineClipBoardFormat::kGroups, c.payload);
        EngineClipBoardBuffer paste;
        // The buffer starts with a block of its own, so finding it empty afterwards proves that
        // getGroups drops old content on failure as well as on success.
        const auto stale = bytesOf(2, 0);
        paste.appendGroupBlock(stale.data(), stale.size());
        EXPECT_EQ(paste.getGroups(), c.result);
        EXPECT_TRUE(paste.groupBlocks().empty());
    }
}

TEST_F(EngineClipboardTest, PointsTakeWholeTwelveByteRecordsAndZonesKeepThirtyTwoSpareBytes)
{
    // A negative first field and a last field with its top bit set show that the sign and the full
    // 32 bits survive the trip.
    const std::vector<ZoneEnvelopePoint> points{{0, 0.0f, 0}, {-480, 0.75f, 0xDEADBEEFu}};
    EngineClipBoardBuffer buffer;
    ASSERT_TRUE(buffer.putZoneEnvelope(points));
    // The vector starts with an unrelated point, which the paste must replace rather than append
    // to.
    std::vector<ZoneEnvelopePoint> pasted{{1, 1.0f, 1}};
    ASSERT_TRUE(buffer.getZoneEnvelope(pasted));
    EXPECT_EQ(pasted, points);

    // 30 bytes: two points, the 6 trailing bytes ignored.
    std::vector<uint8_t> thirty = packZoneEnvelopePayload(points);
    thirty.insert(thirty.end(), 6, 0xAB);
    putRaw(EngineClipBoardFormat::kZoneEnvelopes, thirty);
    ASSERT_TRUE(buffer.getZoneEnvelope(pasted));
    EXPECT_EQ(pasted, points);

    const auto zones = bytesOf(1000, 3);
    buffer.block() = zones;
    ASSERT_TRUE(buffer.putZones());
    EXPECT_TRUE(buffer.block().empty());
    ASSERT_TRUE(buffer.getZones());
    // 1000 bytes put plus 32 spare ones. The put emptied the block, so these bytes were read back
    // from the clipboard.
    ASSERT_EQ(buffer.block().size(), 1032u);
    EXPECT_TRUE(std::equal(zones.begin(), zones.end(), buffer.block().begin()));
    EXPECT_TRUE(std::all_of(buffer.block().begin() + 1000, buffer.block().end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(EngineClipboardTest, NothingToPublishLeavesTheClipboardAndOtherContentPastesNothing)
{
    EngineClipBoardBuffer buffer;
    buffer.block() = bytesOf(8, 0);
    ASSERT_TRUE(buffer.putZones());
    // Nothing to publish: false, and the zones stay on the clipboard.
    EXPECT_FALSE(buffer.putGroups());
    EXPECT_FALSE(buffer.putZoneEnvelope({}));
    // The first putZones emptied the block, so this second call has nothing to send.
    EXPECT_FALSE(buffer.putZones());
    // Success here shows that the three refused puts did not clear the clipboard. It also fills
    // the block again, which gives the failing getZones below something to empty.
    EXPECT_TRUE(buffer.getZones());

    // Another application replaced the clipboard: every paste answers false
    // with the buffer and the points emptied.
    QV::UIA::TextClipBoardFormat text;
    text.setText("from elsewhere");
    ASSERT_TRUE(QV::UIA::ClipBoard::setData(text));
    EXPECT_FALSE(buffer.getZones());
    EXPECT_TRUE(buffer.block().empty());
    std::vector<ZoneEnvelopePoint> points{{1, 1.0f, 1}};
    EXPECT_FALSE(buffer.getZoneEnvelope(points));
    EXPECT_TRUE(points.empty());
    EXPECT_FALSE(buffer.getGroups());
}

TEST_F(EngineClipboardTest, ASampleTravelsAsAWavImageThatSoxReadsAndPastesBackFrameEqual)
{
    if (!zt::haveProgram("sox"))
        GTEST_SKIP() << "sox is not installed";
    zt::startProgramServices();
    zt::TempDir temp;
    const auto source = temp.path() / "tone.wav";
    ASSERT_EQ(zt::runCommand("sox -n -r 22050 -c 2 -b 16 '" + source.string() +
                             "' synth 0.05 sine 440 sine 660 2>/dev/null")
                  .exitCode,
              0);
    const std::vector<uint8_t> sourceBytes = zt::readFile(source);
    // The empty path stands for a sample that is built from bytes and has no file behind it.
    BPath none;
    BSample copied(none, BSample::kKindWav);
    ASSERT_TRUE(readSamplePayload(sourceBytes.data(), sourceBytes.size(), copied));
    EXPECT_EQ(copied.playback.channelCount, 2);
    EXPECT_EQ(copied.playback.frameCount, 1103); // 0.05 s at 22,050 Hz, rounded up

    EngineClipBoardBuffer buffer;
    ASSERT_TRUE(buffer.putSample(copied));
    EngineClipBoardFormat raw(EngineClipBoardFormat::kSample);
    ASSERT_TRUE(QV::UIA::ClipBoard::getData(raw));
    EXPECT_EQ(EngineClipBoardFormat::formatName(EngineClipBoardFormat::kSample), "quorvane.zantrel.sample");
    // sox reads the image as the same audio, sample for sample.
    const auto image = temp.path() / "image.wav";
    zt::writeFile(image, raw.payload());
    // Raw output drops the WAV header, so two files with different headers still compare equal
    // when their audio is the same.
    const auto rawPcm = [](const std::filesystem::path& file) {
        return zt::runCommand("sox '" + file.string() + "' -t raw -").output;
    };
    const std::string expected = rawPcm(source);
    // A frame is 4 bytes, two channels of 16 bits, so 1103 frames give 4412 bytes.
    ASSERT_EQ(expected.size(), 1103u * 4u);
    EXPECT_EQ(rawPcm(image), expected);

    BSample pasted(none, BSample::kKindWav);
    ASSERT_TRUE(buffer.getSample(pasted));
    EXPECT_EQ(pasted.playback.frameCount, 1103);
    EXPECT_EQ(pasted.playback.sampleRate, 22050);
    // Writing the pasted sample once more must give the clipboard image byte for byte, so repeated
    // copying and pasting does not alter it.
    std::vector<uint8_t> again;
    ASSERT_TRUE(writeSamplePayload(pasted, again));
    EXPECT_EQ(again, raw.payload());

    // A damaged image, another program's bytes, or no image: nothing pastes.
    std::vector<uint8_t> cut(raw.payload().begin(), raw.payload().begin() + 30);
    for (const auto& bytes : {cut, bytesOf(64, 3)}) {
        putRaw(EngineClipBoardFormat::kSample, bytes);
        BSample damaged(none, BSample::kKindWav);
        EXPECT_FALSE(buffer.getSample(damaged));
    }
    QV::UIA::TextClipBoardFormat text;
    text.setText("from elsewhere");
    ASSERT_TRUE(QV::UIA::ClipBoard::setData(text));
    BSample nothing(none, BSample::kKindWav);
    EXPECT_FALSE(buffer.getSample(nothing));
}

} // namespace
