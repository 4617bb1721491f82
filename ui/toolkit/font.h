#pragma once
// A font of the toolkit: how a text looks (its style pair, pixel size,
// kind, rendering flag and four colours) and, when the face's data is
// there, the TrueType face that measures and draws it.
//
// The four colours are the font's colour slots: slot 0 is the text colour
// drawText uses; the others are for the controls that draw with the font
// (selected text and its highlight, shadows).
//
// Threads: GUI thread.

#include "ui/toolkit/truetype_font.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace QV::UIA {
class Picture;
}

namespace QV::QGL {

class Font {
public:
    // Rendering flag values.
    static constexpr uint8_t kRenderTwoLevels = 0;
    static constexpr uint8_t kRenderAntialiased = 1;

    Font() = default;
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // The face's bytes (a TrueType file's), which must outlive the font;
    // empty for a font without TrueType data. The face is made at the
    // current size; false when the bytes do not read as a face.
    bool setFaceData(std::span<const uint8_t> data);
    bool hasTrueTypeData() const noexcept { return trueType_ != nullptr; }
    DETAIL::TrueTypeFont* trueType() const noexcept { return trueType_.get(); }

    int32_t styleA() const noexcept { return style_[0]; }
    int32_t styleB() const noexcept { return style_[1]; }
    void setStyle(int32_t a, int32_t b) noexcept { style_ = {a, b}; }
    // The pixel size; a new size remakes the face at it.
    int32_t size() const noexcept { return size_; }
    void setSize(int32_t pixels);
    int32_t kind() const noexcept { return kind_; }
    void setKind(int32_t kind) noexcept { kind_ = kind; }
    uint8_t rendering() const noexcept { return rendering_; }
    void setRendering(uint8_t rendering) noexcept { rendering_ = rendering; }
    uint32_t colour(int32_t slot) const noexcept { return slot >= 0 && slot < 4 ? colours_[std::size_t(slot)] : 0; }
    void setColours(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) noexcept { colours_ = {c0, c1, c2, c3}; }

    // Pixels from one baseline to the next; the size without a face.
    int32_t lineHeight() const noexcept;
    // The TrueType width of the text (see TrueTypeFont); 0 without data.
    int32_t textWidth(std::u32string_view text) const;
    int32_t textWidth(std::string_view utf8) const;
    // Draws the text in colour slot 0 into the box, as the rendering flag
    // says; nothing without data.
    void drawText(QV::UIA::Picture& picture, int32_t x, int32_t y, int32_t width, int32_t height,
                  std::string_view utf8) const;

private:
    std::span<const uint8_t> face_;
    std::unique_ptr<DETAIL::TrueTypeFont> trueType_;
    std::array<int32_t, 2> style_{0, 0};
    int32_t size_ = 12;
    int32_t kind_ = 0;
    uint8_t rendering_ = kRenderAntialiased;
    std::array<uint32_t, 4> colours_{0xFF000000u, 0xFFFFFFFFu, 0xFF3874D8u, 0};
};

} // namespace QV::QGL
