#pragma once
// One TrueType (or other FreeType-readable) face at one pixel size: glyph
// lookup, advances, kerning and coverage bitmaps, the glyphs' rendering
// kept once per face.
//
// Distances are in 26.6 fixed point (1/64 pixel) unless a name says pixels.
// Advances are the hinted ones FreeType loads; kerning is the face's pair
// kerning scaled to the size without grid fitting, so that a pair moves by
// its true fraction of a pixel.
//
// Threads: a face belongs to one thread at a time (each face has a FreeType
// library of its own, so different faces may be used at once).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::glyphs {

class GlyphFace {
public:
    struct Metrics {
        int32_t ascender = 0;   // pixels above the baseline
        int32_t descender = 0;  // pixels below it (positive)
        int32_t lineHeight = 0; // pixels from one baseline to the next
        bool fixedWidth = false;
        int32_t fixedAdvance = 0; // 26.6; the advance of every glyph of a fixed-width face
        bool hasKerning = false;
    };

    // A rendered glyph: `width` x `rows` coverage bytes (0 to 255), the
    // bitmap's top-left corner at (left, -top) from the pen on the baseline.
    struct Glyph {
        int32_t advance = 0; // 26.6
        int32_t left = 0;
        int32_t top = 0;
        int32_t width = 0;
        int32_t rows = 0;
        std::vector<uint8_t> coverage;
    };

    // The face of a font file, or of bytes that must outlive the face; null
    // when FreeType cannot read them or the size cannot be set.
    static std::unique_ptr<GlyphFace> fromFile(const std::string& path, int32_t pixelSize);
    static std::unique_ptr<GlyphFace> fromMemory(const uint8_t* data, std::size_t size, int32_t pixelSize);
    ~GlyphFace();
    GlyphFace(const GlyphFace&) = delete;
    GlyphFace& operator=(const GlyphFace&) = delete;

    const Metrics& metrics() const noexcept { return metrics_; }
    int32_t pixelSize() const noexcept { return pixelSize_; }
    // The glyph of a code point; 0 (the face's missing-glyph symbol) when it
    // has none.
    uint32_t glyphIndex(char32_t codePoint) const;
    // The glyph rendered anti-aliased (grey levels) or in two levels (0 or
    // 255); null when FreeType cannot load it. Valid until the next call.
    const Glyph* glyph(uint32_t index, bool antialiased);
    // The hinted advance of a glyph, 0 when it cannot be loaded.
    int32_t advance(uint32_t index);
    // The pair kerning between two glyphs (0 without kerning).
    int32_t kerning(uint32_t left, uint32_t right) const;

private:
    GlyphFace() = default;
    static std::unique_ptr<GlyphFace> open(const std::string* path, const uint8_t* data, std::size_t size,
                                           int32_t pixelSize);

    void* library_ = nullptr; // FT_Library
    void* face_ = nullptr;    // FT_Face
    int32_t pixelSize_ = 0;
    Metrics metrics_;
    // Rendered glyphs by index and mode (bit 0: two levels); emptied when it
    // grows past a few thousand entries.
    std::unordered_map<uint64_t, Glyph> cache_;
    std::unordered_map<uint32_t, int32_t> advances_;
};

} // namespace platform::glyphs
