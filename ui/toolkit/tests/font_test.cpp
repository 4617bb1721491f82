// TrueType fonts against python3's FreeType binding: advances, pair
// kerning, fixed-width faces, and the coverage of drawn glyphs.
#include "toolkit_test_support.h"

#include "ui/toolkit/truetype_font.h"

#include <sstream>
#include <stdexcept>

namespace {

using namespace QV::QGL;
using QV::UIA::Picture;
using qgl_test::kMono;
using qgl_test::kSans;

// Runs a python3 body with `freetype` imported and `face(path)` giving a
// face at 12 pixels; answers its standard output.
std::string freetype(const std::string& body)
{
    zt::TempDir dir;
    zt::writeFile(dir / "oracle.py", "import sys, freetype\n"
                                     "def face(path):\n"
                                     "    f = freetype.Face(path)\n"
                                     "    f.set_pixel_sizes(0, 12)\n"
                                     "    return f\n" +
                                         body);
    const auto result = zt::runCommand(qgl_test::python() + " '" + (dir / "oracle.py").string() + "'");
    EXPECT_EQ(result.exitCode, 0) << "python3 with the FreeType binding (python3-freetype) failed";
    return result.output;
}

using FontTest = qgl_test::ToolkitTest;

TEST_F(FontTest, WidthsAreFreeTypesAdvancesPlusPairKerning)
{
    auto font = DETAIL::TrueTypeFont::fromFile(kSans, 12);
    ASSERT_NE(font, nullptr);
    // The 'kern' pair of A and V is -131 font units; the width is the sum of
    // the hinted advances and the kerning scaled without grid fitting.
    std::istringstream answers(freetype(
        "f = face('" + std::string(kSans) + "')\n"
        "print(f.get_kerning('A', 'V', freetype.FT_KERNING_UNSCALED).x)\n"
        "def width(text):\n"
        "    pen, prev = 0, None\n"
        "    for c in text:\n"
        "        if prev: pen += f.get_kerning(prev, c, freetype.FT_KERNING_UNFITTED).x\n"
        "        f.load_char(c)\n"
        "        pen += f.glyph.advance.x\n"
        "        prev = c\n"
        "    return (pen + 32) >> 6\n"
        "for t in ['AV', 'A', 'V', 'To Wa', 'Zantrel', 'LT']:\n"
        "    print(width(t))\n"));
    int unscaled = 0, av = 0, a = 0, v = 0, towa = 0, name = 0, lt = 0;
    answers >> unscaled >> av >> a >> v >> towa >> name >> lt;
    EXPECT_EQ(unscaled, -131);
    EXPECT_EQ(font->textWidth(std::string_view("AV")), av);
    EXPECT_LT(av, a + v);
    EXPECT_EQ(font->textWidth(std::string_view("To Wa")), towa);
    EXPECT_EQ(font->textWidth(std::u32string_view(U"Zantrel")), name);
    EXPECT_EQ(font->textWidth(std::string_view("LT")), lt);
    // Measuring stops at a line feed; a range measures its bytes.
    EXPECT_EQ(font->textWidth(std::string_view("AV\nWide second line")), av);
    EXPECT_EQ(font->textWidth(std::u32string_view(U"AV\nx")), av);
    EXPECT_EQ(font->rangeWidth("xxAVyy", 2, 4), av);
    EXPECT_EQ(font->textWidth(std::string_view("")), 0);
}

TEST_F(FontTest, AFixedWidthFaceUsesItsFixedAdvance)
{
    auto font = DETAIL::TrueTypeFont::fromFile(kMono, 12);
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(font->isFixedWidth());
    const int advance = std::stoi(freetype("print(face('" + std::string(kMono) + "').size.max_advance)\n"));
    for (const char* text : {"iiii", "WWWW", "i W\xE4\xB8\x80"}) // the last glyph is missing from the face
        EXPECT_EQ(font->textWidth(std::string_view(text)), (4 * advance + 32) >> 6) << text;
}

TEST_F(FontTest, InvalidUtf8ThrowsTheDecodersError)
{
    auto font = DETAIL::TrueTypeFont::fromFile(kSans, 12);
    ASSERT_NE(font, nullptr);
    EXPECT_THROW(font->textWidth(std::string_view("\xC3\x28")), std::out_of_range);
    Picture picture;
    ASSERT_TRUE(picture.resize(40, 20, true));
    picture.setClipRect({1, 2, 30, 18});
    EXPECT_THROW(font->drawText(picture, 0, 0, 40, 20, 0xFFFFFFFF, std::string_view("ok\xC3\x28")), std::out_of_range);
    EXPECT_TRUE(picture.clipActive()); // the caller's clip is back
    EXPECT_EQ(picture.clipRect(), (QV::GP::Rect{1, 2, 30, 18}));
}

TEST_F(FontTest, WithoutFaceDataAFontMeasuresNothing)
{
    Font font;
    EXPECT_FALSE(font.hasTrueTypeData());
    EXPECT_EQ(font.textWidth(std::u32string_view(U"Zantrel")), 0);
    EXPECT_EQ(font.lineHeight(), 12);
    const uint8_t junk[] = {1, 2, 3, 4};
    EXPECT_FALSE(font.setFaceData(junk));
    EXPECT_EQ(font.textWidth(std::string_view("Zantrel")), 0);
    Picture picture;
    ASSERT_TRUE(picture.resize(8, 8, true));
    picture.fill(0);
    font.drawText(picture, 0, 0, 8, 8, "x");
    EXPECT_EQ(picture.at(4, 4), 0u);
}

// Drawn black onto clear pixels, each pixel's alpha is the glyph coverage
// (composited where kerned glyphs overlap): compare with FreeType's own
// bitmaps placed at the pen positions.
TEST_F(FontTest, DrawnGlyphsAreFreeTypesBitmapsInsideTheBoxAndTheClip)
{
    auto font = DETAIL::TrueTypeFont::fromFile(kSans, 12);
    ASSERT_NE(font, nullptr);
    constexpr int kWidth = 64, kHeight = 20, kX = 3, kY = 2;
    const std::string expected = zt::fromHex(freetype(
        "f = face('" + std::string(kSans) + "')\n"
        "W, H, X, Y = " + std::to_string(kWidth) + ", " + std::to_string(kHeight) + ", " + std::to_string(kX) + ", " +
        std::to_string(kY) + "\n"
        "plane = bytearray(W * H)\n"
        "pen, prev = 0, None\n"
        "for c in 'AVa, Wg':\n"
        "    if prev: pen += f.get_kerning(prev, c, freetype.FT_KERNING_UNFITTED).x\n"
        "    left = X + ((pen + 32) >> 6)\n"
        "    f.load_char(c, freetype.FT_LOAD_RENDER)\n"
        "    g = f.glyph; b = g.bitmap\n"
        "    for r in range(b.rows):\n"
        "        for k in range(b.width):\n"
        "            x, y = left + g.bitmap_left + k, Y + (f.size.ascender >> 6) - g.bitmap_top + r\n"
        "            a = b.buffer[r * b.pitch + k]\n"
        "            if 0 <= x < W and 0 <= y < H and a:\n"
        "                d = plane[y * W + x]\n" // where glyphs overlap, "over" as the picture blends
        "                plane[y * W + x] = a + ((255 - a) * d + 127) // 255\n"
        "    pen += g.advance.x\n"
        "    prev = c\n"
        "print(plane.hex())\n"));
    ASSERT_EQ(expected.size(), std::size_t(kWidth * kHeight));
    Picture picture;
    ASSERT_TRUE(picture.resize(kWidth, kHeight, true));
    picture.fill(0);
    font->drawText(picture, kX, kY, kWidth - kX, kHeight - kY, 0xFF000000, std::string_view("AVa, Wg"));
    int inked = 0;
    for (int i = 0; i < kWidth * kHeight; ++i) {
        ASSERT_EQ(picture.pixels()[i], uint32_t(uint8_t(expected[std::size_t(i)])) << 24) << "pixel " << i;
        inked += expected[std::size_t(i)] != 0;
    }
    EXPECT_GT(inked, 40);

    // A box and a clip: nothing lands outside either, the clip comes back.
    picture.fill(0);
    picture.setClipRect({0, 0, 20, kHeight});
    font->drawText(picture, kX, kY, 30, 9, 0xFF000000, std::string_view("AVa, Wg"));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool inside = x >= kX && x < 20 && y >= kY && y < kY + 9;
            if (!inside)
                ASSERT_EQ(picture.at(x, y), 0u) << x << "," << y;
            else
                ASSERT_EQ(picture.at(x, y), uint32_t(uint8_t(expected[std::size_t(y * kWidth + x)])) << 24);
        }
    EXPECT_EQ(picture.clipRect(), (QV::GP::Rect{0, 0, 20, kHeight}));
    // A range draws as a text of its own.
    Picture range;
    ASSERT_TRUE(range.resize(kWidth, kHeight, true));
    range.fill(0);
    font->drawRange(range, kX, kY, 40, 12, 0xFF000000, "xAVx", 1, 3);
    picture.resetClip();
    picture.fill(0);
    font->drawText(picture, kX, kY, 40, 12, 0xFF000000, std::string_view("AV"));
    EXPECT_TRUE(std::equal(range.pixels(), range.pixels() + kWidth * kHeight, picture.pixels()));
    // Drawing stops once the advance reaches the width, and at a line feed.
    picture.resetClip();
    picture.fill(0);
    font->drawText(picture, 0, 0, 1, kHeight, 0xFF000000, std::string_view("AV"));
    font->drawText(picture, 30, 0, 30, kHeight, 0xFF000000, std::string_view("\nAV"));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 1; x < kWidth; ++x)
            ASSERT_EQ(picture.at(x, y), 0u) << x << "," << y;
}

} // namespace
