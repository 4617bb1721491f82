#pragma once
// Labels: a text in a font over a background (none, a colour, or a frame
// of a picture), registered as "Label".
//
// Every setter changes nothing and repaints nothing when the value is the
// one held. Pictures and fonts are named by resource id and taken from the
// form's managers while the label is attached.
//
// Resource part "LABL" version 1 after the control part: string text (a
// text of the form resources, translated through the "resources" table),
// i32 font id, u8 background mode, u32 background colour, i32 picture id,
// i32 frame, i32 horizontal and vertical layout words, u32 text colour.
//
// Threads: GUI thread.

#include "ui/toolkit/control.h"
#include "ui/toolkit/text_panel.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace QV::QGL {

class Font;

class LabelControl : public Control {
public:
    static const uint32_t kLabelTag;
    static constexpr uint32_t kLabelVersion = 1;
    // Background modes; in mode 3 the label is sized to the picture along
    // the axes the picture cannot stretch.
    static constexpr int32_t kBackgroundNone = DETAIL::TextPanel::kBackgroundNone;
    static constexpr int32_t kBackgroundColour = DETAIL::TextPanel::kBackgroundColour;
    static constexpr int32_t kBackgroundPicture = DETAIL::TextPanel::kBackgroundPicture;
    static constexpr int32_t kBackgroundPictureFitted = DETAIL::TextPanel::kBackgroundPictureFitted;

    static const char* className() noexcept { return "Label"; }
    static Control* create();

    LabelControl() = default;

    // --- Text -------------------------------------------------------------------
    const std::string& text() const noexcept { return panel_.text(); }
    // Null is the empty text.
    void setText(const char* text);
    void setTextString(const std::string& text);
    uint32_t textColour() const noexcept { return panel_.textColour(); }
    void setTextColour(uint32_t colour);
    // The two layout words of the text: horizontal and vertical alignment
    // (DETAIL::TextItem: 0 start, 1 centre, 2 end).
    void setTextLayout(int32_t horizontal, int32_t vertical);
    int32_t horizontalLayout() const noexcept { return panel_.item().horizontal; }
    int32_t verticalLayout() const noexcept { return panel_.item().vertical; }
    const DETAIL::TextItem& textItem() const noexcept { return panel_.item(); }
    // How a line wider than the label is shortened, and what stands where it
    // was cut (DETAIL::TextItem's modes); the text itself stays whole.
    void setElisionMode(int32_t mode);
    void setAlternateText(const std::string& text);

    // --- Font -------------------------------------------------------------------
    int32_t fontId() const noexcept { return panel_.fontId(); }
    void setFont(int32_t id);
    Font* font() const noexcept { return panel_.font(); }
    // The font's line height, and the width of a text's first line in it;
    // 0 without a font.
    int32_t lineHeight() const;
    int32_t textWidth(std::string_view text) const;

    // --- Background -----------------------------------------------------------------
    int32_t backgroundMode() const noexcept { return panel_.backgroundMode(); }
    void setBackgroundMode(int32_t mode);
    uint32_t backgroundColour() const noexcept { return panel_.backgroundColour(); }
    void setBackgroundColour(uint32_t colour);
    int32_t pictureId() const noexcept { return panel_.pictureId(); }
    // In mode 3 the label takes the picture's frame size along the axes the
    // picture has no borders for.
    void setPicture(int32_t id);
    int32_t frame() const noexcept { return frame_; }
    void setFrame(int32_t frame);

    // --- Control -------------------------------------------------------------------
    void attach(Form& form) override;
    void detach() override;
    bool isTransparent() const override;
    void draw(QV::UIA::Picture& picture) override;
    bool readResource(QV::GP::Stream& stream) override;
    bool writeResource(QV::GP::Stream& stream) const override;

private:
    void fitToPicture();

    DETAIL::TextPanel panel_;
    int32_t frame_ = 0;
};

} // namespace QV::QGL
