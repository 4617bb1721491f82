// The picture drawing primitives and cursors made from pictures.
#include "ui/window/cursors.h"
#include "ui/window/picture.h"
#include "ui/window/window_platform.h"

#include "platform/headless/headless_backend.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace {

using QV::UIA::Picture;
using QV::UIA::Rect;
using Points = std::set<std::pair<int, int>>;

// Both colours have alpha 255, so drawing ink replaces paper outright and a pixel is either one or
// the other.
constexpr uint32_t kInk = 0xFF102030;
constexpr uint32_t kPaper = 0xFF000000;

// A width x height picture of paper.
void makePaper(Picture& picture, int32_t width, int32_t height)
{
    // A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_TRUE(picture.resize(width, height, true));
    picture.fill(kPaper);
}

// The absolute positions of every pixel that is not paper.
Points inked(const Picture& picture)
{
    // A set ignores order and repeats, so it shows which pixels changed but not whether one was
    // drawn twice.
    Points points;
    for (int32_t y = 0; y < picture.height(); ++y)
        for (int32_t x = 0; x < picture.width(); ++x)
            if (picture.at(x, y) != kPaper)
                points.insert({x, y});
    return points;
}

// The end x1 is excluded: rowOf(1, 5, 2) is x 1 to 4 on row 2.
Points rowOf(int x0, int x1, int y)
{
    Points points;
    for (int x = x0; x < x1; ++x)
        points.insert({x, y});
    return points;
}

// The end y1 is excluded, as in rowOf.
Points columnOf(int x, int y0, int y1)
{
    Points points;
    for (int y = y0; y < y1; ++y)
        points.insert({x, y});
    return points;
}

// Points in several parts merge into one, so crossing rows and columns can be listed without
// removing the shared pixel.
Points joined(std::initializer_list<Points> parts)
{
    Points all;
    for (const Points& p : parts)
        all.insert(p.begin(), p.end());
    return all;
}

TEST(PictureDrawingTest, RunsOfNoLengthOrNoAlphaDrawNothing)
{
    Picture picture;
    makePaper(picture, 8, 4);
    for (bool clipped : {false, true}) {
        // The clip equals the whole picture, so it must not change the outcome.
        if (clipped)
            picture.setClipRect({0, 0, 8, 4});
        // A negative length is an empty run, not one drawn backwards.
        for (int32_t length : {0, -5}) {
            picture.drawHorizontalLine(1, 1, length, kInk);
            picture.drawVerticalLine(1, 1, length, kInk);
        }
        // White with alpha 0 would show up against the paper if its colour bits were written.
        picture.drawHorizontalLine(1, 1, 3, 0x00FFFFFF);
        picture.fillRect(0, 0, 8, 4, 0x00FFFFFF);
        EXPECT_TRUE(inked(picture).empty()) << "clipped " << clipped;
    }
}

TEST(PictureDrawingTest, RunsAreCutToTheClipAndThePicture)
{
    Picture picture;
    makePaper(picture, 8, 6);
    // The origin shifts what follows: y 0 lands on row 1 and x 3 on column 4. The horizontal run
    // then covers x -4 to 95 and is cut to 0 to 7.
    picture.setOrigin(1, 1);
    picture.drawHorizontalLine(-5, 0, 100, kInk); // far past both sides
    picture.drawVerticalLine(3, -9, 100, kInk);
    EXPECT_EQ(inked(picture), joined({rowOf(0, 8, 1), columnOf(4, 0, 6)}));

    // Sizing the picture again also drops the origin, since the positions expected below are not
    // shifted.
    makePaper(picture, 8, 6);
    // The clip is left, top, right, bottom with the last two excluded, so x 2 to 4 and y 1 to 3
    // can be drawn.
    picture.setClipRect({2, 1, 5, 4});
    picture.drawHorizontalLine(0, 2, 8, kInk);
    picture.drawVerticalLine(4, 0, 6, kInk);
    EXPECT_EQ(inked(picture), joined({rowOf(2, 5, 2), columnOf(4, 1, 4)}));
}

TEST(PictureDrawingTest, Outlines)
{
    struct Case {
        int32_t height;
        Points expected;
    };
    // At height 1 the top and bottom edges are the same row, and at height 2 no row is left for
    // the sides. At height 4 the sides fill only y 2 and 3 between the two edges.
    const Case cases[] = {
        {1, rowOf(1, 5, 1)},
        {2, joined({rowOf(1, 5, 1), rowOf(1, 5, 2)})},
        {4, joined({rowOf(1, 5, 1), rowOf(1, 5, 4), columnOf(1, 2, 4), columnOf(4, 2, 4)})},
    };
    for (const Case& c : cases) {
        Picture picture;
        makePaper(picture, 8, 8);
        picture.drawRect(1, 1, 4, c.height, kInk);
        EXPECT_EQ(inked(picture), c.expected) << "height " << c.height;
    }
}

// A clip edge across the rectangle is no edge of it: only what lies on the
// rectangle's own edges is drawn.
TEST(PictureDrawingTest, OutlineHalfOutsideTheClipDrawsOnlySurvivingEdges)
{
    Picture picture;
    makePaper(picture, 12, 12);
    picture.setClipRect({0, 0, 5, 12}); // cuts the rectangle's right half
    // The rectangle covers x 1 to 8 and y 2 to 7. Its right edge at x 8 is clipped away, and no
    // column may appear at x 4, where the clip ends.
    picture.drawRect(1, 2, 8, 6, kInk);
    EXPECT_EQ(inked(picture), joined({rowOf(1, 5, 2), rowOf(1, 5, 7), columnOf(1, 3, 7)}));

    makePaper(picture, 12, 12);
    picture.setClipRect({0, 4, 12, 12}); // cuts the top
    picture.drawRect(1, 2, 8, 6, kInk);
    // The top edge at y 2 is lost, and row 4 holds only the two side pixels.
    EXPECT_EQ(inked(picture), joined({rowOf(1, 9, 7), columnOf(1, 4, 7), columnOf(8, 4, 7)}));

    makePaper(picture, 12, 12);
    picture.setClipRect({20, 20, 30, 30}); // outside: nothing
    picture.drawRect(1, 2, 8, 6, kInk);
    EXPECT_TRUE(inked(picture).empty());
}

TEST(PictureDrawingTest, BresenhamLeavesTheEndPoint)
{
    struct Case {
        int32_t x0, y0, x1, y1;
        Points expected;
    };
    // The start is drawn and the end is not, so joined lines do not paint their shared point
    // twice. From (0, 0) to (3, 1) the height is 1/3 at x 1 and 2/3 at x 2, which round to 0 and
    // 1. The reverse line has the same middle pixels but the other end. A line of no length draws
    // nothing.
    const Case cases[] = {
        {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}}},
        {3, 1, 0, 0, {{3, 1}, {2, 1}, {1, 0}}},
        {1, 0, 1, 3, {{1, 0}, {1, 1}, {1, 2}}},
        {0, 0, 2, 2, {{0, 0}, {1, 1}}},
        {2, 2, 2, 2, {}},
    };
    for (const Case& c : cases) {
        Picture picture;
        makePaper(picture, 6, 6);
        picture.drawLine(c.x0, c.y0, c.x1, c.y1, kInk);
        EXPECT_EQ(inked(picture), c.expected) << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1;
        // The unclipped walk is the same one.
        makePaper(picture, 6, 6);
        // All the points lie inside the 6 x 6 picture, so leaving out the clip cannot write
        // outside it.
        picture.drawLineUnclipped(c.x0, c.y0, c.x1, c.y1, kInk);
        EXPECT_EQ(inked(picture), c.expected);
    }
}

TEST(PictureDrawingTest, ClippedLinesDrawExactlyTheirPartInsideTheBounds)
{
    Picture whole;
    makePaper(whole, 20, 20);
    whole.drawLine(0, 1, 19, 9, kInk);
    Picture clipped;
    makePaper(clipped, 20, 20);
    // A clipped line must keep the steps of the whole one. Restarting the walk at the clip edge
    // would round differently and shift some pixels, so the expected set is cut out of the
    // unclipped drawing.
    clipped.setClipRect({4, 0, 11, 20});
    clipped.drawLine(0, 1, 19, 9, kInk);
    Points expected;
    for (auto [x, y] : inked(whole))
        if (x >= 4 && x < 11)
            expected.insert({x, y});
    EXPECT_EQ(inked(clipped), expected);
    // An empty expected set would let the comparison pass without proving anything.
    ASSERT_FALSE(expected.empty());

    // Both ends beyond one side: nothing, even from far away.
    clipped.fill(kPaper);
    // This line spans the clip from left to right, but its y stays negative throughout; the next
    // one lies wholly to the right.
    clipped.drawLine(-100, -3, 500, -1, kInk);
    clipped.drawLine(30, 0, 40, 19, kInk);
    // Crossing from outside the picture.
    clipped.resetClip();
    clipped.drawLine(-10, 5, 30, 5, kInk);
    EXPECT_EQ(inked(clipped), rowOf(0, 20, 5));
}

TEST(PictureDrawingTest, FilledRectanglesBlendByTheRule)
{
    Picture picture;
    makePaper(picture, 4, 3);
    picture.at(1, 1) = 0xFF204060;
    picture.setOpaque(1);
    picture.fillRect(0, 0, 4, 3, 0x00FFFFFF); // alpha 0: nothing in either mode
    picture.setOpaque(0);
    picture.fillRect(0, 0, 4, 3, 0x00FFFFFF);
    EXPECT_EQ(picture.at(1, 1), 0xFF204060u);
    EXPECT_EQ(inked(picture), (Points{{1, 1}}));

    // Alpha 128 onto an opaque-flagged picture: (c * 128 + d * 128) >> 8 and
    // alpha 0.
    picture.setOpaque(1);
    // Red is (255 + 32) * 128 >> 8 = 143, green (192 + 64) * 128 >> 8 = 128 and blue (32 + 96) *
    // 128 >> 8 = 64, giving 0x008F8040.
    picture.fillRect(1, 1, 1, 1, 0x80FFC020);
    EXPECT_EQ(picture.at(1, 1), (((0xFFu + 0x20) * 128 >> 8) << 16) | (((0xC0u + 0x40) * 128 >> 8) << 8) |
                                    ((0x20u + 0x60) * 128 >> 8));
    // Onto a clear pixel of a picture with alpha: the colour itself.
    picture.setOpaque(0);
    picture.fill(0);
    picture.fillRect(0, 0, 4, 1, 0x80FFC020);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(picture.at(x, 0), 0x80FFC020u);
    EXPECT_EQ(picture.at(0, 1), 0u);
    // Opaque colours are stored; the whole-width rectangle is one run.
    picture.fillRect(-2, 1, 10, 5, kInk);
    // The rectangle spans x -2 to 7 and y 1 to 5, cut to x 0 to 3 and y 1 to 2. The two checks
    // look at opposite corners of what remains.
    EXPECT_EQ(picture.at(3, 2), kInk);
    EXPECT_EQ(picture.at(0, 1), kInk);
}

// Runs and filled rectangles blend every pixel exactly as blendPixel does,
// for every colour alpha, in both modes, over pixels of every kind.
TEST(PictureDrawingTest, RunsBlendEveryPixelByBlendPixelsRule)
{
    // The destinations cover alpha 255, 0 and 128 as well as 1 and 254, next to the ends of the
    // range where rounding is most likely to differ.
    const uint32_t pixels[] = {0xFF000000, 0xFFFFFFFF, 0xFF3264FA, 0x00000000, 0x80102030, 0x01FFFFFF, 0xFE7F0080};
    constexpr int32_t kCount = int32_t(std::size(pixels));
    for (bool opaque : {false, true}) {
        for (uint32_t alpha = 0; alpha < 256; ++alpha) {
            const uint32_t colour = alpha << 24 | 0xC8641E;
            Picture run, single;
            ASSERT_TRUE(run.resize(kCount, 2, true));
            ASSERT_TRUE(single.resize(kCount, 2, true));
            // Both pictures must start out identical, or a later difference would say nothing
            // about the blending.
            for (int32_t x = 0; x < kCount; ++x)
                for (int32_t y = 0; y < 2; ++y)
                    run.at(x, y) = single.at(x, y) = pixels[x];
            run.setOpaque(opaque ? 1 : 0);
            single.setOpaque(opaque ? 1 : 0);
            run.fillRect(0, 0, kCount, 1, colour);
            // A run of one pixel in the last column puts the vertical path through the same
            // comparison; the rest of row 1 must stay as it was.
            run.drawVerticalLine(kCount - 1, 1, 1, colour);
            // Alpha 0 is included here, so blendPixel has to leave the pixel unchanged, just as
            // the rectangle does.
            for (int32_t x = 0; x < kCount; ++x)
                single.blendPixel(x, 0, colour);
            if (alpha != 0)
                single.blendPixel(kCount - 1, 1, colour);
            for (int32_t x = 0; x < kCount; ++x)
                for (int32_t y = 0; y < 2; ++y)
                    ASSERT_EQ(run.at(x, y), single.at(x, y))
                        << std::hex << "colour " << colour << " on " << pixels[x] << " opaque " << opaque;
        }
    }
}

TEST(PictureDrawingTest, InvertedRectanglesKeepAlphaAndAreNormalised)
{
    Picture picture;
    ASSERT_TRUE(picture.resize(6, 4, true));
    picture.fill(0x80123456);
    picture.setClipRect({0, 0, 3, 4});
    picture.invertRect(4, 3, -3, -2); // corners (1, 1) to (4, 3), cut at x 3
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x) {
            // The right and bottom corners are excluded, and the clip takes x 3, leaving the 2 x 2
            // block from (1, 1) to (2, 2).
            const bool inverted = x >= 1 && x < 3 && y >= 1 && y < 3;
            // Only the colour bits flip: 0x123456 xor 0xFFFFFF is 0xEDCBA9, while alpha 0x80
            // stays.
            EXPECT_EQ(picture.at(x, y), inverted ? 0x80EDCBA9u : 0x80123456u) << x << "," << y;
        }
    picture.resetClip();
    picture.invertRect(-5, -5, 100, 100); // cut to the picture
    // This corner lay outside the first rectangle, so it has been inverted once; a pixel inverted
    // twice would be back at its old value.
    EXPECT_EQ(picture.at(5, 3), 0x80EDCBA9u);
}

TEST(PictureDrawingTest, AntialiasedLinesShareEachColumnsCoverage)
{
    Picture picture;
    ASSERT_TRUE(picture.resize(16, 8, true));
    picture.fill(0);
    // The line rises 3 over 12 columns, a quarter pixel each, so it usually falls between two
    // rows.
    picture.drawLineAntialiased(1.5f, 2.25f, 13.5f, 5.25f, 0xFFFF0000);
    // The end columns are left out because the line covers them only in part.
    for (int32_t x = 3; x <= 12; ++x) { // inner columns
        uint32_t alphas = 0;
        int lit = 0;
        for (int32_t y = 0; y < 8; ++y) {
            alphas += picture.at(x, y) >> 24;
            lit += picture.at(x, y) != 0 ? 1 : 0;
        }
        // The two pixels share one full coverage of 255; the tolerance of 2 allows for rounding
        // each share.
        EXPECT_NEAR(alphas, 255, 2) << "column " << x;
        EXPECT_LE(lit, 2) << "column " << x;
    }
    EXPECT_EQ(picture.at(0, 2), 0u);
    EXPECT_EQ(picture.at(15, 5), 0u);

    // Only pixels inside the clip change; a line whose box misses it draws
    // nothing at all.
    picture.fill(0);
    picture.setClipRect({0, 0, 6, 8});
    picture.drawLineAntialiased(1.5f, 2.25f, 13.5f, 5.25f, 0xFFFF0000);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 6; x < 16; ++x)
            EXPECT_EQ(picture.at(x, y), 0u);
    picture.drawLineAntialiased(8.0f, 0.0f, 15.0f, 7.0f, 0xFFFF0000);
    // Coordinates this large do not fit an integer, so they must be cut down before any
    // conversion. The line crosses the clip and may draw there; only the columns from 6 on are
    // checked.
    picture.drawLineAntialiased(-1e30f, 0.0f, 1e30f, 7.0f, 0xFFFF0000);
    uint32_t right = 0;
    // Or-ing the pixels together keeps any set bit, so a single stray pixel makes the result
    // nonzero.
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 6; x < 16; ++x)
            right |= picture.at(x, y);
    EXPECT_EQ(right, 0u);
}

TEST(PictureDrawingTest, CursorsFromPictures)
{
    platform::headless::HeadlessBackend backend;
    // The cursor functions reach the backend through this global, so it must be set before the
    // first cursor is made.
    QV::UIA::setWindowPlatform(&backend);
    Picture picture;
    ASSERT_TRUE(picture.resize(32, 32, true));
    picture.fill(0x80FF0000);
    struct Case {
        int32_t x, y, expectedX, expectedY;
    };
    // A hot spot of -1 means the centre, 32 / 2 = 16, for each axis on its own. Other values are
    // clamped to 0 to 31, so 40 becomes 31 and -7 becomes 0, not the centre.
    for (const Case& c : {Case{-1, 5, 16, 5}, Case{40, 40, 31, 31}, Case{3, -1, 3, 16}, Case{-7, 2, 0, 2}}) {
        const auto cursor = QV::UIA::makeCursorFromPicture(picture, c.x, c.y);
        const auto* made = backend.headlessCursors().madeCursor(cursor);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->hotSpotX, c.expectedX);
        EXPECT_EQ(made->hotSpotY, c.expectedY);
        EXPECT_EQ(made->image.width, 32);
        // Index 100 is x 4 on row 3. The red is still 0xFF beside alpha 0x80, so the colours were
        // not multiplied by alpha.
        EXPECT_EQ(made->image.pixels.at(100), 0x80FF0000u);
        QV::UIA::destroyCursor(cursor);
        // The backend no longer knows a destroyed cursor and answers null.
        EXPECT_EQ(backend.headlessCursors().madeCursor(cursor), nullptr);
    }
    Picture empty;
    // A picture that was never sized has no pixels to make a cursor from.
    EXPECT_EQ(QV::UIA::makeCursorFromPicture(empty, 0, 0), platform::window::kNoCursor);
    // The backend is a local object, so the global pointer is cleared before it goes out of scope
    // and would dangle.
    QV::UIA::setWindowPlatform(nullptr);
}

} // namespace
