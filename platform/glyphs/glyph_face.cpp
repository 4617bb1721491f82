/*
 * Opens a FreeType library and a face as a pair, fixes the pixel size, and then serves bitmaps and
 * advances from two maps filled on demand. Both factories end in open, which hands out an object
 * only when every step succeeded, so the other methods use the face without checking it. FreeType
 * loads each glyph into the face's one slot, so results are copied out before another load
 * replaces them.
 */
#include "platform/glyphs/glyph_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

namespace platform::glyphs {

namespace {

// Limits each of the two maps separately; a full map is emptied whole, not trimmed.
constexpr std::size_t kMaxCachedGlyphs = 4096;

FT_Face faceOf(void* face) { return static_cast<FT_Face>(face); }

} // namespace

std::unique_ptr<GlyphFace> GlyphFace::fromFile(const std::string& path, int32_t pixelSize)
{
    return open(&path, nullptr, 0, pixelSize);
}

std::unique_ptr<GlyphFace> GlyphFace::fromMemory(const uint8_t* data, std::size_t size, int32_t pixelSize)
{
    if (!data || size == 0)
        return nullptr;
    return open(nullptr, data, size, pixelSize);
}

std::unique_ptr<GlyphFace> GlyphFace::open(const std::string* path, const uint8_t* data, std::size_t size,
                                           int32_t pixelSize)
{
    if (pixelSize <= 0 || pixelSize > 4096)
        return nullptr;
    // Handles are stored in the object as soon as they exist, so an early return below frees
    // whatever was opened through the destructor.
    std::unique_ptr<GlyphFace> result(new GlyphFace);
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return nullptr;
    result->library_ = library;
    FT_Face face = nullptr;
    const FT_Error error = path ? FT_New_Face(library, path->c_str(), 0, &face)
                                : FT_New_Memory_Face(library, data, FT_Long(size), 0, &face);
    if (error != 0)
        return nullptr;
    result->face_ = face;
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelSize)) != 0)
        return nullptr;
    result->pixelSize_ = pixelSize;
    Metrics& m = result->metrics_;
    // The shift turns 26.6 into whole pixels, rounding down: 832 gives 13. FreeType's descender is
    // normally negative, so -200 shifts to -4 and is stored as 4.
    m.ascender = int32_t(face->size->metrics.ascender >> 6);
    m.descender = int32_t(-(face->size->metrics.descender >> 6));
    m.lineHeight = int32_t(face->size->metrics.height >> 6);
    m.fixedWidth = FT_IS_FIXED_WIDTH(face);
    m.fixedAdvance = int32_t(face->size->metrics.max_advance);
    m.hasKerning = FT_HAS_KERNING(face);
    return result;
}

GlyphFace::~GlyphFace()
{
    // The face goes first, because closing the library also destroys the faces still open in it.
    if (face_)
        FT_Done_Face(faceOf(face_));
    if (library_)
        FT_Done_FreeType(static_cast<FT_Library>(library_));
}

uint32_t GlyphFace::glyphIndex(char32_t codePoint) const
{
    return FT_Get_Char_Index(faceOf(face_), FT_ULong(codePoint));
}

const GlyphFace::Glyph* GlyphFace::glyph(uint32_t index, bool antialiased)
{
    // Index 5 gives key 10 anti-aliased and 11 in two levels; widening before the shift keeps the
    // index's top bit.
    const uint64_t key = (uint64_t(index) << 1) | (antialiased ? 0 : 1);
    if (auto it = cache_.find(key); it != cache_.end())
        return &it->second;
    FT_Face face = faceOf(face_);
    const FT_Int32 flags = FT_LOAD_RENDER | (antialiased ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
    if (FT_Load_Glyph(face, index, flags) != 0)
        return nullptr;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    Glyph g;
    g.advance = int32_t(slot->advance.x);
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    // Any other pixel mode leaves the size at 0 and the coverage empty, but the glyph is still
    // cached with its advance.
    if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY || bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
        g.width = int32_t(bitmap.width);
        g.rows = int32_t(bitmap.rows);
        g.coverage.resize(std::size_t(g.width) * std::size_t(g.rows));
        const bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
        // At least 2 levels, so the division by grays - 1 below never divides by zero; with 256
        // levels values pass unchanged.
        const int grays = mono ? 2 : std::max<int>(bitmap.num_grays, 2);
        for (int32_t row = 0; row < g.rows; ++row) {
            // Source rows are pitch bytes apart, which may include padding, while the output rows
            // are packed at width.
            const unsigned char* source = bitmap.buffer + std::ptrdiff_t(row) * bitmap.pitch;
            uint8_t* out = g.coverage.data() + std::size_t(row) * std::size_t(g.width);
            for (int32_t column = 0; column < g.width; ++column) {
                // Two-level bitmaps hold eight pixels a byte, leftmost in the high bit: column 10
                // is byte 1, mask 0x20.
                if (mono)
                    out[column] = (source[column >> 3] & (0x80 >> (column & 7))) ? 255 : 0;
                else
                    out[column] = uint8_t(source[column] * 255 / (grays - 1));
            }
        }
    }
    // Clearing comes before the insert so that the new glyph survives; it invalidates every glyph
    // pointer handed out earlier.
    if (cache_.size() >= kMaxCachedGlyphs)
        cache_.clear();
    return &cache_.emplace(key, std::move(g)).first->second;
}

int32_t GlyphFace::advance(uint32_t index)
{
    if (auto it = advances_.find(index); it != advances_.end())
        return it->second;
    FT_Face face = faceOf(face_);
    // A failure is not cached, so the next call tries the load again.
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0)
        return 0;
    const int32_t value = int32_t(face->glyph->advance.x);
    if (advances_.size() >= kMaxCachedGlyphs)
        advances_.clear();
    advances_.emplace(index, value);
    return value;
}

int32_t GlyphFace::kerning(uint32_t left, uint32_t right) const
{
    if (!metrics_.hasKerning || left == 0 || right == 0)
        return 0;
    FT_Vector delta{};
    if (FT_Get_Kerning(faceOf(face_), left, right, FT_KERNING_UNFITTED, &delta) != 0)
        return 0;
    return int32_t(delta.x);
}

} // namespace platform::glyphs
