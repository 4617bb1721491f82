// Pictures, their properties, copies, tiles, nine-piece drawing and device
// contexts.
#include "ui/window/device_context.h"
#include "ui/window/picture.h"
#include "ui/window/picture_combiner.h"

#include "python_oracle.h"
#include "varave/gp/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using QV::UIA::Picture;
using QV::UIA::Rect;

// ASSERT_TRUE can only leave a void function, and it leaves this helper, not the test that called
// it. After a failed resize the test therefore runs on with a picture that was never filled.
void makePicture(Picture& picture, int32_t width, int32_t height, uint32_t colour)
{
    ASSERT_TRUE(picture.resize(width, height, true));
    // The product is formed in std::size_t, so it does not overflow int32_t. One run over the
    // pixels is enough because the rows follow each other without gaps.
    std::fill_n(picture.pixels(), std::size_t(width) * std::size_t(height), colour);
}

// A picture whose pixel (x, y) is 0xFF000000 | (x << 8) | y, so every copied
// pixel tells where it came from.
void makeCoordinatePicture(Picture& picture, int32_t width, int32_t height)
{
    // Column and row get 8 bits each, so both sides must stay at or below 256 for a pixel to name
    // its place. Pixel (3, 2) becomes 0xFF000302. The alpha of 0xFF keeps each copied pixel
    // distinct from a destination filled with 0.
    ASSERT_TRUE(picture.resize(width, height, true));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            picture.at(x, y) = 0xFF000000u | uint32_t(x << 8) | uint32_t(y);
}

// Undoes the packing of makeCoordinatePicture: 0xFF000302 gives column 3 here and row 2 in
// sourceRow.
uint32_t sourceColumn(uint32_t pixel) { return (pixel >> 8) & 0xFF; }
uint32_t sourceRow(uint32_t pixel) { return pixel & 0xFF; }

// The sizes follow one formula, 40 bytes in front of the pixels plus 4 bytes per pixel: 10 x 10
// gives 440, 5 x 5 gives 140, and 0 x 0 still gives 40.
TEST(PictureTest, AllocationAndSize)
{
    Picture empty;
    EXPECT_FALSE(empty.hasBlock());
    EXPECT_EQ(empty.frames(), 1);
    EXPECT_FALSE(empty.clipActive());
    EXPECT_EQ(empty.clipRect(), (Rect{0, 0, 0, 0}));

    // A picture of no size is a success and owns a block, unlike the failed resize further down,
    // which leaves no block at all.
    ASSERT_TRUE(empty.resize(0, 0, false));
    EXPECT_EQ(empty.allocatedSize(), 40u);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(empty.pixels()), empty.block() + 40);

    Picture picture;
    ASSERT_TRUE(picture.resize(10, 10, false));
    EXPECT_EQ(picture.allocatedSize(), 440u);
    picture.at(3, 3) = 0x12345678;
    // A smaller need keeps the block and the pixels; with shrink it is made anew.
    ASSERT_TRUE(picture.resize(5, 5, false));
    EXPECT_EQ(picture.allocatedSize(), 440u);
    // The pixel is looked up again at the old width of 10 on purpose. It lies at index 3 * 10 + 3
    // = 33, beyond the 25 pixels of the 5 x 5 picture, so it survives only if the block was
    // neither replaced nor cleared.
    ASSERT_TRUE(picture.resize(10, 10, false));
    EXPECT_EQ(picture.at(3, 3), 0x12345678u);
    ASSERT_TRUE(picture.resize(5, 5, true));
    EXPECT_EQ(picture.allocatedSize(), 140u);

    // 65536 x 16384 pixels need 4 GiB + 40 bytes: no 32-bit wrap into a
    // small block, the picture ends up empty.
    EXPECT_FALSE(picture.resize(65536, 16384, false));
    // The earlier 5 x 5 block is gone too. A caller that ignores the false result finds size 0 and
    // a null pixel pointer, not the old picture.
    EXPECT_FALSE(picture.hasBlock());
    EXPECT_EQ(picture.width(), 0);
    EXPECT_EQ(picture.allocatedSize(), 0u);
    EXPECT_EQ(picture.pixels(), nullptr);
    EXPECT_FALSE(picture.resize(-1, 4, false));
}

// A resize drops whatever origin and clip were set before: the origin goes to 0, the clip becomes
// inactive and its rectangle covers the new size.
TEST(PictureTest, ResizeRebasesThenResetsTheClip)
{
    Picture picture;
    ASSERT_TRUE(picture.resize(100, 100, false));
    picture.setClipRect({10, 10, 20, 20});
    picture.setOrigin(5, 5);
    ASSERT_TRUE(picture.resize(80, 60, false));
    EXPECT_EQ(picture.originX(), 0);
    EXPECT_EQ(picture.originY(), 0);
    EXPECT_FALSE(picture.clipActive());
    EXPECT_EQ(picture.clipRect(), (Rect{0, 0, 80, 60}));
    EXPECT_EQ(picture.resetClip(), 80);

    // rebaseClip keeps an active clip on its pixels.
    picture.setClipRect({10, 10, 30, 30});
    picture.setOrigin(5, 7);
    // The clip is reported relative to the origin, while the pixels it covers stay put: 10 - 5 = 5
    // and 10 - 7 = 3 for the corner, 30 - 5 = 25 and 30 - 7 = 23 for the far edges.
    EXPECT_EQ(picture.clipRect(), (Rect{5, 3, 25, 23}));
    // After rebasing, the rectangle reads as it would with the origin at 0, so the same pixels are
    // named by 10 and 30 again.
    picture.rebaseClip();
    EXPECT_EQ(picture.clipRect(), (Rect{10, 10, 30, 30}));
    EXPECT_TRUE(picture.clipActive());
}

// Frames split the height by default and the width once setHorizontalFrames(true) is called: 12 /
// 3 = 4 rows, or 100 / 4 = 25 columns. A count of 0 or below behaves as one frame, which also
// keeps it from being a divisor.
TEST(PictureTest, Frames)
{
    Picture stacked;
    ASSERT_TRUE(stacked.resize(4, 12, false));
    EXPECT_EQ(stacked.getFrameHeight(), 12u);
    stacked.setFrameCount(0);
    EXPECT_EQ(stacked.getFrameHeight(), 12u);
    stacked.setFrameCount(-3);
    EXPECT_EQ(stacked.getFrameHeight(), 12u);
    stacked.setFrameCount(3);
    EXPECT_EQ(stacked.getFrameWidth(), 4u);
    EXPECT_EQ(stacked.getFrameHeight(), 4u);

    Picture sideBySide;
    ASSERT_TRUE(sideBySide.resize(100, 7, false));
    sideBySide.setHorizontalFrames(true);
    sideBySide.setFrameCount(4);
    EXPECT_EQ(sideBySide.getFrameWidth(), 25u);
    EXPECT_EQ(sideBySide.getFrameHeight(), 7u);

    // Three stacked frames of 4 x 4, each filled with its index; an index
    // past the last draws the last, a negative one the first.
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 4; ++x)
            stacked.at(x, y) = 0xFF000000u | uint32_t(y / 4);
    Picture destination;
    makePicture(destination, 4, 4, 0);
    // Each pair is the index asked for and the frame expected. 7 is held to 2, the last of three
    // frames, and -1 to 0.
    const std::pair<int32_t, uint32_t> cases[] = {{0, 0}, {1, 1}, {2, 2}, {7, 2}, {-1, 0}};
    for (const auto& [index, expected] : cases) {
        QV::UIA::copyPicture(destination, 0, 0, stacked, index);
        // Row 3 is the last row of a frame, so the check also shows that the copy runs to the
        // frame's end and not beyond its start only.
        EXPECT_EQ(destination.at(2, 3), 0xFF000000u | expected) << index;
    }
    // With frame count 0 the whole picture is one frame.
    stacked.setFrameCount(0);
    Picture tall;
    makePicture(tall, 4, 12, 0);
    QV::UIA::copyPicture(tall, 0, 0, stacked, 5);
    // Row 11 was filled with 11 / 4 = 2. Finding it at the bottom shows that index 5 fell back to
    // the one frame that spans all 12 rows.
    EXPECT_EQ(tall.at(0, 11), 0xFF000002u);

    // A source rectangle moves with the frame; one that starts beyond the
    // picture draws nothing.
    stacked.setFrameCount(3);
    makePicture(destination, 4, 4, 0);
    // Right and bottom are exclusive, so this is row 1 alone. For frame 1 it moves down by 4 to
    // row 5, whose pixels hold 5 / 4 = 1, and only one destination row is painted.
    const Rect oneRow{0, 1, 4, 2};
    QV::UIA::copyPicture(destination, 0, 0, stacked, 1, &oneRow);
    EXPECT_EQ(destination.at(0, 0), 0xFF000001u);
    EXPECT_EQ(destination.at(0, 1), 0u);
    // Frame 1 moves row 9 to row 13, past the 12 rows of the picture. The target is row 1, which
    // the copy before left at 0.
    const Rect outside{0, 9, 4, 10};
    QV::UIA::copyPicture(destination, 0, 1, stacked, 1, &outside);
    EXPECT_EQ(destination.at(0, 1), 0u);
}

// Drawing calls take coordinates relative to the origin, while at() takes plain pixel positions.
// That is why the dot drawn at (-10, -20) under origin (10, 20) is found at (0, 0).
TEST(PictureTest, OriginAndClip)
{
    Picture destination;
    makePicture(destination, 100, 100, 0);
    // The clip is set while the origin is still 0, so it covers pixels 0 to 49 each way. The
    // origin set afterwards changes only the numbers that describe it. The other order would clip
    // different pixels.
    destination.setClipRect({0, 0, 50, 50});
    destination.setOrigin(10, 20);
    EXPECT_TRUE(destination.clipActive());
    EXPECT_EQ(destination.clipRect(), (Rect{-10, -20, 40, 30}));

    Picture dot;
    makePicture(dot, 1, 1, 0xFFABCDEF);
    QV::UIA::copyPicture(destination, -10, -20, dot, 0);
    EXPECT_EQ(destination.at(0, 0), 0xFFABCDEFu);

    // A copy reaching past the clip lands only inside it.
    Picture block;
    makePicture(block, 20, 20, 0xFF00FF00);
    // With the origin added the block starts at pixel (40, 40) and would reach 59. The clip ends
    // before 50, so (49, 49) is the last pixel painted.
    QV::UIA::copyPicture(destination, 30, 20, block, 0);
    EXPECT_EQ(destination.at(49, 49), 0xFF00FF00u);
    EXPECT_EQ(destination.at(50, 49), 0u);
    EXPECT_EQ(destination.at(49, 50), 0u);

    // setClipRect cuts to the picture.
    destination.setOrigin(0, 0);
    destination.setClipRect({-30, 90, 200, 300});
    EXPECT_EQ(destination.clipRect(), (Rect{0, 90, 100, 100}));
}

TEST(PictureTest, CopiesStayInsideBothPictures)
{
    // Without a clip the copy is still cut to the destination and to the
    // source (the sanitizer would see a stray write).
    Picture destination;
    makePicture(destination, 8, 8, 0);
    Picture source;
    makeCoordinatePicture(source, 6, 6);
    const QV::UIA::PictureCopier copier(destination);
    // Cutting 3 columns and 2 rows off the front moves the source start along, so pixel (0, 0)
    // gets source (3, 2). The 6 x 6 source then ends at destination (2, 3), and column 3 would
    // need source column 6.
    copier.copyRect(-3, -2, 100, 100, source, 0, 0);
    EXPECT_EQ(destination.at(0, 0), source.at(3, 2));
    EXPECT_EQ(destination.at(2, 3), source.at(5, 5));
    EXPECT_EQ(destination.at(3, 0), 0u);
    // The source start is negative here. Destination (6, 6) would need source (-1, -1) and is left
    // alone, and source (0, 0) lands one further, at (7, 7).
    copier.copyRect(6, 6, 5, 5, source, -1, -1);
    EXPECT_EQ(destination.at(7, 7), source.at(0, 0));
    EXPECT_EQ(destination.at(6, 6), 0u);
    copier.copyRect(0, 0, 4, 4, source, 1000000, 0);
    // The left edge plus the width is larger than an int32_t can hold, so the edges must not be
    // worked out in plain 32-bit arithmetic before they are cut.
    copier.copyRect(INT32_MAX - 1, INT32_MIN + 1, INT32_MAX, INT32_MAX, source, 0, 0);

    // A negative size swaps the corners, and the source moves with them.
    Picture flipped;
    makePicture(flipped, 8, 8, 0);
    flipped.setClipRect({0, 0, 8, 8});
    // The corner (4, 4) with size -2 becomes the rectangle from 2 up to but not including 4, and
    // the source start 3 becomes 3 - 2 = 1. Pixel (4, 4) is now the exclusive edge and stays
    // clear.
    QV::UIA::PictureCopier(flipped).copyRect(4, 4, -2, -2, source, 3, 3);
    EXPECT_EQ(flipped.at(2, 2), source.at(1, 1));
    EXPECT_EQ(flipped.at(3, 3), source.at(2, 2));
    EXPECT_EQ(flipped.at(4, 4), 0u);
}

// Three flags choose the path. A source that is not transparent is copied as it is, alpha
// included. A transparent one is composited with both alphas, unless either picture is marked
// opaque, which selects a simpler mix.
TEST(PictureTest, Compositing)
{
    struct Case {
        const char* name;
        uint32_t source;
        uint32_t destination;
        bool opaqueSource;
        bool opaqueDestination;
        bool transparentSource;
        uint32_t expected;
    };
    // Half black over white with both alphas: the result alpha is 128 + 127 = 255 and each channel
    // (127 + 255 * 127) / 255 = 127, or 0x7F. The opaque mix shifts instead of dividing: 255 * 127
    // >> 8 = 126, or 0x7E. Two clear pixels give 0 with alpha, so their hidden colours vanish, but
    // the opaque mix leaves the destination as it was.
    const Case cases[] = {
        {"black half over white", 0x80000000, 0xFFFFFFFF, false, false, true, 0xFF7F7F7F},
        {"black half over white, destination opaque", 0x80000000, 0xFFFFFFFF, false, true, true, 0x807E7E7E},
        {"black half over white, source opaque", 0x80000000, 0xFFFFFFFF, true, false, true, 0x807E7E7E},
        {"clear over clear", 0x00123456, 0x00654321, false, false, true, 0x00000000},
        {"clear over clear, opaque", 0x00123456, 0x00654321, false, true, true, 0x00654321},
        {"full alpha, opaque", 0xFF010203, 0x80FFFFFF, false, true, true, 0xFF010203},
        {"not transparent copies verbatim", 0x00112233, 0xFFFFFFFF, false, false, false, 0x00112233},
        {"over a clear pixel keeps the colour", 0x80C08040, 0x00000000, false, false, true, 0x80C08040},
    };
    for (const Case& c : cases) {
        // New pictures for each case keep flags and pixels of one case out of the next. The
        // destination's transparent flag is left alone, since the source's flag is the one under
        // test.
        Picture source;
        makePicture(source, 1, 1, c.source);
        source.setTransparent(c.transparentSource ? 1 : 0);
        source.setOpaque(c.opaqueSource ? 1 : 0);
        Picture destination;
        makePicture(destination, 1, 1, c.destination);
        destination.setOpaque(c.opaqueDestination ? 1 : 0);
        QV::UIA::copyPicture(destination, 0, 0, source, 0);
        EXPECT_EQ(destination.at(0, 0), c.expected) << c.name;
    }
}

// Uses a 256 x 256 picture as a table: the column is the source alpha and the row the destination
// alpha, so one copy meets all 65536 pairs.
TEST(PictureTest, OverCompositingFollowsTheRuleForEveryAlphaPair)
{
    // The rule with plain integer divisions, against every source and
    // destination alpha, with channel values that change from pixel to pixel.
    auto rule = [](uint32_t s, uint32_t d) {
        const uint32_t sa = s >> 24;
        const uint32_t da = d >> 24;
        // Adding 127 before the division by 255 rounds to the nearest value. A source alpha of 0
        // gives back exactly the destination alpha, and 255 gives 255.
        const uint32_t ra = sa + ((255 - sa) * da + 127) / 255;
        // This happens only when both alphas are 0, and it must come before the loop, which
        // divides by the result alpha.
        if (ra == 0)
            return 0u;
        uint32_t result = ra << 24;
        for (int shift = 0; shift < 24; shift += 8) {
            const uint32_t sc = (s >> shift) & 0xFF;
            const uint32_t dc = (d >> shift) & 0xFF;
            // The cap is needed because the result alpha is itself rounded. White with alpha 254
            // over white with alpha 127 has result alpha 254 + 254 / 255 = 254, and the channel
            // becomes (127 + 127 + 64770) / 254 = 256. Without the cap that bit would spill into
            // the next channel.
            result |= std::min<uint32_t>((ra / 2 + (da * dc * (255 - sa) + 127) / 255 + sc * sa) / ra, 255) << shift;
        }
        return result;
    };
    // Each seed gives the same alpha pairs other channel values, so a rounding slip that needs a
    // certain colour has more chances to show.
    for (const uint32_t seed : {0u, 0x5A3C96u, 0xFFFFFFu}) {
        Picture source;
        Picture destination;
        ASSERT_TRUE(source.resize(256, 256, true));
        ASSERT_TRUE(destination.resize(256, 256, true));
        source.setTransparent(1);
        for (uint32_t y = 0; y < 256; ++y) {
            for (uint32_t x = 0; x < 256; ++x) {
                // The mask keeps the colour sum out of the top byte. Without it a carry would
                // alter the alpha, and the table would no longer cover each pair once.
                source.at(int32_t(x), int32_t(y)) = x << 24 | ((seed + x * 0x010305u + y * 0x070B0Du) & 0xFFFFFF);
                destination.at(int32_t(x), int32_t(y)) = y << 24 | ((seed ^ (x * 0x0D0B07u + y * 0x050301u)) & 0xFFFFFF);
            }
        }
        // The destination must be saved before the copy, because copyPicture overwrites it. The
        // vector first holds the old destination pixels, and the loop then replaces each one with
        // the rule's answer.
        std::vector<uint32_t> expected(destination.pixels(), destination.pixels() + 256 * 256);
        for (std::size_t i = 0; i < expected.size(); ++i)
            expected[i] = rule(source.pixels()[i], expected[i]);
        QV::UIA::copyPicture(destination, 0, 0, source, 0);
        int mismatches = 0;
        // Stops after five mismatches per seed, so a broken rule does not print tens of thousands
        // of failures.
        for (std::size_t i = 0; i < expected.size() && mismatches < 5; ++i) {
            if (destination.pixels()[i] != expected[i]) {
                ++mismatches;
                ADD_FAILURE() << std::hex << "source " << source.pixels()[i] << " gave " << destination.pixels()[i]
                              << ", the rule " << expected[i];
            }
        }
    }
}

// Checks a single blended pixel against the two kinds of mixing, chosen here by the picture's own
// opaque flag, since a plain colour has no flags.
TEST(PictureTest, BlendPixel)
{
    struct Case {
        uint32_t colour;
        uint32_t pixel;
        bool opaque;
        uint32_t expected;
    };
    // Holds for a colour alpha of 128 only: both sides weigh 128 and the sum is shifted by 8. Red
    // 0xC8 on 0x32 gives (200 * 128 + 50 * 128) >> 8 = 125. The result has a top byte of 0.
    auto opaqueMix = [](uint32_t c, uint32_t d) {
        uint32_t result = 0;
        for (int shift = 0; shift < 24; shift += 8)
            result |= ((((c >> shift) & 0xFF) * 128 + ((d >> shift) & 0xFF) * 128) >> 8) << shift;
        return result;
    };
    // In an opaque picture alpha 0 keeps the pixel and alpha 255 stores the colour, top byte
    // included. In the others the full rule applies: red at 128 over opaque blue gives red (127 +
    // 255 * 128) / 255 = 128 and blue (127 + 255 * 127) / 255 = 127, hence 0xFF80007F.
    const Case cases[] = {
        {0x80C8641E, 0xFF3264FA, true, opaqueMix(0xC8641E, 0x3264FA)},
        {0x00C8641E, 0xFF3264FA, true, 0xFF3264FA},
        {0xFFC8641E, 0x003264FA, true, 0xFFC8641E},
        {0x80C8641E, 0x003264FA, false, 0x80C8641E},
        {0x80000000, 0xFFFFFFFF, false, 0xFF7F7F7F},
        {0x00FFFFFF, 0x00000000, false, 0x00000000},
        // The controls' own cases: red at alpha 128 over opaque blue, with
        // and without alpha; alpha 0 keeps a visible pixel and clears a
        // clear one.
        {0x80FF0000, 0xFF0000FF, false, 0xFF80007F},
        {0x80FF0000, 0xFF0000FF, true, 0x007F007F},
        {0x00FF0000, 0x80123456, false, 0x80123456},
        {0x00FF0000, 0x00123456, false, 0x00000000},
    };
    for (const Case& c : cases) {
        Picture picture;
        makePicture(picture, 2, 2, c.pixel);
        picture.setOpaque(c.opaque ? 1 : 0);
        // With this origin the call for (0, 0) must change pixel (1, 1). Pixel (0, 0) is checked
        // as well, because it would change if the origin were ignored.
        picture.setOrigin(1, 1);
        picture.blendPixel(0, 0, c.colour);
        EXPECT_EQ(picture.at(1, 1), c.expected) << std::hex << c.colour << " on " << c.pixel;
        EXPECT_EQ(picture.at(0, 0), c.pixel);
        // Outside the picture nothing happens.
        picture.blendPixel(1, 0, c.colour);
        // With the origin added this is column -1 of row 1. Taken as a bare index into the 2 x 2
        // pixels it would hit the end of row 0, so the column needs its own check.
        picture.blendPixel(-2, 0, c.colour);
    }
}

TEST(PictureTest, Tiling)
{
    // A 10-pixel piece tiled into a rectangle that starts 3 pixels left of
    // the clip: the clip edge shows the piece's fourth column.
    Picture source;
    makeCoordinatePicture(source, 10, 10);
    Picture destination;
    makePicture(destination, 40, 10, 0);
    destination.setClipRect({5, 0, 40, 10});
    const QV::UIA::PictureCopier copier(destination);
    // Tiles are counted from the rectangle's left edge at 2, not from the clip. Pixel 5 shows
    // column (5 - 2) % 10 = 3, pixel 12 starts the second tile, and pixel 31 is the last one with
    // column 29 % 10 = 9.
    copier.tileRect(2, 0, 30, 10, source, 0, 0, 10, 10);
    EXPECT_EQ(destination.at(4, 0), 0u);
    EXPECT_EQ(sourceColumn(destination.at(5, 0)), 3u);
    EXPECT_EQ(sourceColumn(destination.at(11, 4)), 9u);
    EXPECT_EQ(sourceColumn(destination.at(12, 4)), 0u);
    EXPECT_EQ(sourceRow(destination.at(12, 4)), 4u);
    EXPECT_EQ(sourceColumn(destination.at(31, 0)), 9u);
    EXPECT_EQ(destination.at(32, 0), 0u);

    // A partial tile at the bottom, a piece inside the source, and pieces
    // of no size.
    Picture tall;
    makePicture(tall, 4, 7, 0);
    // The piece is source columns 2 to 4 and rows 5 to 7. Rows 0, 3 and 6 each start a tile and
    // show source row 5, and the third tile has only that one row left. Column 3 starts over at
    // source column 2.
    QV::UIA::PictureCopier(tall).tileRect(0, 0, 4, 7, source, 2, 5, 3, 3);
    EXPECT_EQ(sourceRow(tall.at(0, 0)), 5u);
    EXPECT_EQ(sourceRow(tall.at(0, 3)), 5u);
    EXPECT_EQ(sourceRow(tall.at(0, 6)), 5u);
    EXPECT_EQ(sourceColumn(tall.at(3, 2)), 2u);
    Picture untouched;
    makePicture(untouched, 4, 4, 0);
    // A piece of width 0 would never move a tiling loop forward, so it has to be turned away
    // first. The next call's piece starts at (20, 20), outside the 10 x 10 source.
    QV::UIA::PictureCopier(untouched).tileRect(0, 0, 4, 4, source, 0, 0, 0, 5);
    QV::UIA::PictureCopier(untouched).tileRect(0, 0, 4, 4, source, 20, 20, 3, 3);
    EXPECT_EQ(untouched.at(0, 0), 0u);
}

class NinePieceTest : public ::testing::Test {
protected:
    // Both border flags are set along with the insets, because a picture without the flags is
    // drawn as a plain copy, as the end of MasksInsetsAndClips shows.
    void SetUp() override
    {
        // A 9 x 9 frame with 3-pixel borders on every side.
        makeCoordinatePicture(source, 9, 9);
        source.setTopBottomBorders(true);
        source.setLeftRightBorders(true);
        source.setTopInset(3);
        source.setBottomInset(3);
        source.setLeftInset(3);
        source.setRightInset(3);
        makePicture(destination, 20, 20, 0);
    }
    Picture source;
    Picture destination;
};

TEST_F(NinePieceTest, PiecesLandAtTheCornersAndTile)
{
    // The right and bottom edges are exclusive, so the last pixel is (15, 13). With 3-pixel
    // borders the middle spans columns 4 to 12 and rows 4 to 10. Pixel (12, 10) therefore shows
    // source column 3 + 8 % 3 = 5 and row 3 + 6 % 3 = 3.
    QV::UIA::drawPictureNinePiece(destination, {1, 1, 16, 14}, source, 0);
    EXPECT_EQ(destination.at(1, 1), source.at(0, 0));
    EXPECT_EQ(destination.at(15, 1), source.at(8, 0));
    EXPECT_EQ(destination.at(1, 13), source.at(0, 8));
    EXPECT_EQ(destination.at(15, 13), source.at(8, 8));
    // Top edge tiles columns 3..5, the centre columns and rows 3..5.
    EXPECT_EQ(destination.at(4, 1), source.at(3, 0));
    EXPECT_EQ(destination.at(7, 1), source.at(3, 0));
    EXPECT_EQ(destination.at(7, 7), source.at(3, 3));
    EXPECT_EQ(destination.at(12, 10), source.at(5, 3));
    EXPECT_EQ(destination.at(8, 8), source.at(4, 4));
    // Nothing outside the rectangle.
    EXPECT_EQ(destination.at(0, 0), 0u);
    EXPECT_EQ(destination.at(16, 5), 0u);
    EXPECT_EQ(destination.at(5, 14), 0u);
    // Origin and the (inactive) clip are as before.
    EXPECT_FALSE(destination.clipActive());
    EXPECT_EQ(destination.clipRect(), (Rect{0, 0, 20, 20}));
}

TEST_F(NinePieceTest, MasksInsetsAndClips)
{
    // Mask 0x10 leaves the centre empty.
    source.frameMasks() = {0x10};
    QV::UIA::drawPictureNinePiece(destination, {0, 0, 12, 12}, source, 0);
    EXPECT_EQ(destination.at(0, 0), source.at(0, 0));
    EXPECT_EQ(destination.at(5, 1), source.at(5 % 3 + 3, 1));
    EXPECT_EQ(destination.at(5, 5), 0u);
    // This is the first column and last row of the middle, which spans 3 to 8 both ways, so the
    // check covers the corner of the emptied area as well as its inside.
    EXPECT_EQ(destination.at(3, 8), 0u);
    EXPECT_EQ(destination.at(11, 11), source.at(8, 8));

    // Insets that sum to the frame width draw nothing.
    Picture empty;
    makePicture(empty, 20, 20, 0);
    // 5 + 4 = 9 uses up the whole width and leaves no column to tile. The mask is still set, but
    // it only takes out the centre, so the missing corners come from the insets.
    source.setLeftInset(5);
    source.setRightInset(4);
    QV::UIA::drawPictureNinePiece(empty, {0, 0, 12, 12}, source, 0);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x)
            ASSERT_EQ(empty.at(x, y), 0u);

    // An active clip and a given clip both limit the drawing, and both come
    // back afterwards.
    source.setLeftInset(3);
    source.setRightInset(3);
    source.frameMasks().clear();
    Picture clipped;
    makePicture(clipped, 20, 20, 0);
    // Here the origin comes first, so the clip is given relative to it: pixels 2 to 7 across and
    // from row 2 down. The lower edge of 22 is cut to the picture's 20, which is why the clip
    // reads 18 at the end.
    clipped.setOrigin(2, 2);
    clipped.setClipRect({0, 0, 6, 20});
    // This rectangle is relative to the origin too: its bottom of 4 stops the drawing before pixel
    // row 6. The picture's own clip stops it before column 8, so the last painted pixel is (7, 5).
    const Rect given{-10, -10, 20, 4};
    QV::UIA::drawPictureNinePiece(clipped, {0, 0, 12, 12}, source, 0, &given);
    EXPECT_EQ(clipped.at(2, 2), source.at(0, 0));
    EXPECT_EQ(clipped.at(7, 5), source.at(5, 3));
    EXPECT_EQ(clipped.at(8, 2), 0u);
    EXPECT_EQ(clipped.at(2, 6), 0u);
    EXPECT_TRUE(clipped.clipActive());
    EXPECT_EQ(clipped.clipRect(), (Rect{0, 0, 6, 18}));
    EXPECT_EQ(clipped.originX(), 2);

    // Without border flags the frame is copied at the corner, cut to the
    // given clip.
    Picture plain;
    makeCoordinatePicture(plain, 4, 4);
    Picture target;
    makePicture(target, 10, 10, 0);
    const Rect narrow{0, 0, 7, 7};
    QV::UIA::drawPictureNinePiece(target, {5, 5, 9, 9}, plain, 0, &narrow);
    EXPECT_EQ(target.at(5, 5), plain.at(0, 0));
    EXPECT_EQ(target.at(6, 6), plain.at(1, 1));
    EXPECT_EQ(target.at(7, 7), 0u);
    // The given clip was needed during the drawing only. The target had no active clip before and
    // must have none afterwards, or later copies would be cut without notice.
    EXPECT_FALSE(target.clipActive());
}

// Compares the written bytes with Python's struct module, in both byte orders. The form takes 4 +
// 1 + 3 * 4 + 4 * 4 = 33 bytes, because the '<' and '>' formats add no padding after the single
// byte.
TEST(PicturePropertiesTest, StreamFormAgainstPythonStruct)
{
    Picture properties;
    properties.setTransparent(1);
    properties.setHorizontalFrames(true);
    properties.setFrameCount(4);
    properties.setTopBottomBorders(true);
    properties.setLeftRightBorders(true);
    // Setting and clearing the same flag must leave the other one in place, hence border flags of
    // 1 in the expected bytes.
    properties.setLeftRightBorders(false);
    properties.setTopInset(3);
    properties.setBottomInset(-4);
    properties.setLeftInset(5);
    properties.setRightInset(6);
    const auto expected = zt::pythonBytes(std::vector<std::string>{"struct.pack('<IBIIIiiii', 1, 1, 2, 4, 1, 3, -4, 5, 6)",
                                           "struct.pack('>IBIIIiiii', 1, 1, 2, 4, 1, 3, -4, 5, 6)"});
    const int32_t orders[] = {QV::GP::Stream::kLittleEndian, QV::GP::Stream::kBigEndian};
    for (int i = 0; i < 2; ++i) {
        QV::GP::MemoryStream stream;
        ASSERT_TRUE(stream.memoryStorage().open(QV::GP::kModeReadWrite, 64, 2.0f));
        stream.setByteOrder(orders[i]);
        ASSERT_TRUE(properties.write(stream));
        const std::string written(reinterpret_cast<const char*>(stream.memoryStorage().data()), 33);
        EXPECT_EQ(zt::toHex(written), zt::toHex(expected[std::size_t(i)]));

        // Writing left the position behind the last byte, so reading must start over. The stream
        // keeps its byte order, which has to match the one used for writing.
        stream.memoryStorage().seek(0, QV::GP::kSeekStart);
        QV::UIA::PictureProperties back;
        ASSERT_TRUE(back.read(stream));
        EXPECT_EQ(back.transparent(), 1);
        EXPECT_EQ(back.frameLayout(), 2);
        EXPECT_EQ(back.frameCount(), 4);
        EXPECT_EQ(back.borderFlags(), 1);
        EXPECT_EQ(back.bottomInset(), -4);
        EXPECT_EQ(back.rightInset(), 6);
    }

    // A cut stream reads nothing and changes nothing.
    std::string cut = expected[0].substr(0, 32);
    QV::GP::MemoryStream stream;
    ASSERT_TRUE(stream.memoryStorage().openExternal(QV::GP::kModeRead, cut.data(), cut.size()));
    QV::UIA::PictureProperties untouched;
    EXPECT_FALSE(untouched.read(stream));
    EXPECT_EQ(untouched.frameLayout(), 1);
    EXPECT_EQ(untouched.topInset(), 0);
    EXPECT_EQ(untouched.transparent(), 0);
}

TEST(PicturePropertiesTest, SettersTellTheHook)
{
    // Counts the calls of the virtual hook. Each of the eleven setter calls below adds one,
    // including setHorizontalFrames(false), which asks for the stacked layout a new object already
    // has.
    struct Counting : QV::UIA::PictureProperties {
        void changed() override { ++changes; }
        int changes = 0;
    } properties;
    properties.setTransparent(1);
    properties.setHorizontalFrames(false);
    properties.setFrameLayout(2);
    properties.setFrameCount(3);
    properties.setTopBottomBorders(true);
    properties.setLeftRightBorders(true);
    properties.setTopBottomBorders(false);
    EXPECT_EQ(properties.borderFlags(), 2);
    properties.setTopInset(1);
    properties.setBottomInset(1);
    properties.setLeftInset(1);
    properties.setRightInset(1);
    EXPECT_EQ(properties.changes, 11);
}

// A device context stores colour without alpha: what is drawn or painted on it ends with a top
// byte of 0xFF, so 0x10203040 is stored as 0xFF203040.
TEST(DeviceContextTest, PictureDCCopiesColourOnly)
{
    Picture source;
    makeCoordinatePicture(source, 6, 4);
    source.at(1, 1) = 0x10203040;
    source.setFrameCount(2);
    source.setHorizontalFrames(true);
    QV::UIA::PictureDC dc(8, 8);
    ASSERT_NE(dc.bitmap(), nullptr);
    EXPECT_EQ(*dc.handleCell(), dc.surface());
    dc.setOffset(2, 1);
    // The offset (2, 1) is added to the position. Two side-by-side frames are 3 columns wide each,
    // so frame 0 covers columns 2 to 4, and column 5 keeps the opaque black of a new bitmap.
    dc.drawPicture(0, 0, source, 0);
    const Picture& bitmap = *dc.bitmap();
    EXPECT_EQ(bitmap.at(3, 2), 0xFF203040u);
    EXPECT_EQ(bitmap.at(2, 1), source.at(0, 0));
    EXPECT_EQ(bitmap.at(5, 1), 0xFF000000u);
    // Frame 1 starts at source column 3 and lands at (6, 5). Its third column would fall on column
    // 8, outside the bitmap, and is cut off.
    dc.drawPicture(4, 4, source, 1);
    EXPECT_EQ(bitmap.at(6, 5), source.at(3, 0));
    EXPECT_EQ(bitmap.at(7, 7), source.at(4, 2));

    // Painting needs a paint event; the area's right of 0 means everything.
    Picture back;
    makePicture(back, 8, 8, 0x00ABCDEF);
    dc.setOffset(0, 0);
    dc.paintPicture(back);
    EXPECT_EQ(bitmap.at(0, 0), 0xFF000000u);
    QV::UIA::PaintStruct paint{{0, 0, 0, 8}};
    // The context is handed the address of a local, which must stay alive as long as the context
    // may paint with it.
    dc.setPaintStruct(&paint);
    dc.paintPicture(back);
    EXPECT_EQ(bitmap.at(7, 7), 0xFFABCDEFu);

    // The cell is fetched before the bitmap is taken. It is shared with the context, so its holder
    // sees the surface turn null instead of keeping a stale pointer.
    auto cell = dc.handleCell();
    std::unique_ptr<Picture> taken = dc.takeBitmap();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(*cell, nullptr);
    EXPECT_EQ(taken->at(7, 7), 0xFFABCDEFu);
    // The context has given its bitmap away, so this call has no surface to draw on and must
    // simply return.
    dc.drawPicture(0, 0, source, 0);
}

TEST(DeviceContextTest, AlphaBitmapIsAnOwnedCopy)
{
    Picture picture;
    makePicture(picture, 3, 2, 0x80112233);
    const platform::window::ArgbImage image = picture.createAlphaBitmap();
    // The picture is changed before the image is checked, so an image that still pointed at the
    // picture's pixels would show 0 in its first entry.
    picture.at(0, 0) = 0;
    ASSERT_EQ(image.pixels.size(), 6u);
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.pixels[0], 0x80112233u);
    Picture empty;
    EXPECT_TRUE(empty.createAlphaBitmap().isEmpty());
}

} // namespace
