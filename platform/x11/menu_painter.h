#pragma once
// Draws menus for the X11 back end, which has no menus of its own: the menu
// bar in the strip above a frame window's client area and the pop-ups, in
// DejaVu Sans through FreeType, into 32-bit pixel buffers (0x00RRGGBB, top
// row first). Without the font the layout still works (a fixed width per
// character) and no text is drawn.
//
// Texts are menu texts: "&x" underlines x, "&&" is one ampersand, a tab
// starts the right-aligned accelerator text.
//
// Threads: one thread at a time (the GUI thread).

#include "platform/glyphs/glyph_face.h"
#include "platform/window/window_styles.h"

#include <memory>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::x11 {

class MenuPainter {
public:
    // Metrics in pixels.
    static constexpr int kItemHeight = 20;
    static constexpr int kSeparatorHeight = 7;
    static constexpr int kBarPadding = 8; // each side of a bar item's text
    static constexpr int kPopupMargin = 20; // left (check mark) and right (submenu arrow)
    static constexpr int kAcceleratorGap = 24;
    static constexpr int kBorder = 1;

    // Colours.
    static constexpr std::uint32_t kBackground = 0xF0F0F0;
    static constexpr std::uint32_t kText = 0x000000;
    static constexpr std::uint32_t kGreyedText = 0x8C8C8C;
    static constexpr std::uint32_t kHighlight = 0x3874D8;
    static constexpr std::uint32_t kHighlightText = 0xFFFFFF;
    static constexpr std::uint32_t kLine = 0xA0A0A0;

    struct Entry {
        std::u16string text;
        bool separator = false;
        bool greyed = false;
        bool checked = false;
        bool submenu = false;
    };

    // A pixel buffer to draw into; not owned.
    struct Canvas {
        std::uint32_t* pixels = nullptr;
        int width = 0;
        int height = 0;
        void fill(const platform::window::Rect& area, std::uint32_t colour);
    };

    // Loads the font (`fontFile`: a font file; empty for DejaVu Sans from
    // fonts-dejavu-core).
    explicit MenuPainter(const std::string& fontFile = {});
    ~MenuPainter();
    MenuPainter(const MenuPainter&) = delete;
    MenuPainter& operator=(const MenuPainter&) = delete;

    bool hasFont() const noexcept { return face_ != nullptr; }
    // The width of a label as drawn (no '&' markers, no accelerator).
    int textWidth(std::u16string_view text) const;

    // The items of a bar of `height` pixels, left to right from x = 0.
    std::vector<platform::window::Rect> layoutBar(const std::vector<Entry>& entries, int height) const;
    // The items of a pop-up inside its border, top to bottom; `width` and
    // `height` receive the pop-up's size, border included.
    std::vector<platform::window::Rect> layoutPopup(
        const std::vector<Entry>& entries, int& width, int& height) const;
    // Paints a bar or a pop-up laid out as above; `selected` is highlighted
    // (-1: none).
    void paintBar(Canvas& canvas, const std::vector<Entry>& entries,
        const std::vector<platform::window::Rect>& items, int selected) const;
    void paintPopup(Canvas& canvas, const std::vector<Entry>& entries,
        const std::vector<platform::window::Rect>& items, int selected) const;

private:
    // Draws a label from `x` on the baseline `baseline`, the mnemonic
    // underlined; answers the width drawn.
    int drawText(Canvas& canvas, int x, int baseline, std::u16string_view text, std::uint32_t colour,
        bool mnemonics) const;
    // The label and accelerator parts of a menu text.
    static std::u16string_view labelOf(std::u16string_view text);
    static std::u16string_view acceleratorOf(std::u16string_view text);
    int baselineIn(const platform::window::Rect& item) const;

    std::unique_ptr<platform::glyphs::GlyphFace> face_;
    int ascender_ = 10;
    int descender_ = 3;
};

} // namespace platform::x11
