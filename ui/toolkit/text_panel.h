#pragma once
// What labels and switches draw: a background (none, a colour, or a frame
// of a picture) with a text item in a font over it. Pictures and fonts are
// named by resource id and taken from the form's managers while the owning
// control is attached.
//
// Threads: GUI thread.

#include "ui/toolkit/resource_ref.h"
#include "ui/toolkit/text_item.h"

#include "varave/gp/region.h"

#include <cstdint>
#include <string>

namespace QV::UIA {
class Picture;
}

namespace QV::QGL {

class Font;
class Form;

namespace DETAIL {

class TextPanel {
public:
    // Background modes.
    static constexpr int32_t kBackgroundNone = 0;
    static constexpr int32_t kBackgroundColour = 1;
    static constexpr int32_t kBackgroundPicture = 2;       // a frame of the picture drawn to the rectangle
    static constexpr int32_t kBackgroundPictureFitted = 3; // the same, the control sized to the picture

    // Each setter answers whether the value changed: the control repaints
    // then. `form` is the owning control's form (null while detached).
    bool setText(const std::string& text);
    bool setTextColour(uint32_t colour);
    bool setFont(int32_t id, Form* form);
    bool setPicture(int32_t id, Form* form);
    bool setBackgroundMode(int32_t mode);
    bool setBackgroundColour(uint32_t colour);

    const std::string& text() const noexcept { return item_.text; }
    uint32_t textColour() const noexcept { return item_.colour; }
    int32_t fontId() const noexcept { return font_.id(); }
    Font* font() const noexcept { return font_.get(); }
    int32_t pictureId() const noexcept { return picture_.id(); }
    const QV::UIA::Picture* picture() const noexcept { return picture_.get(); }
    int32_t backgroundMode() const noexcept { return mode_; }
    uint32_t backgroundColour() const noexcept { return colour_; }
    bool drawsPicture() const noexcept
    {
        return (mode_ == kBackgroundPicture || mode_ == kBackgroundPictureFitted) && picture_;
    }
    // The layout of the text (alignment, insets); its setters are the
    // controls'.
    TextItem& item() noexcept { return item_; }
    const TextItem& item() const noexcept { return item_; }

    // The owning control was attached to or is leaving the form.
    void attach(Form& form);
    void detach(Form* form);
    // True unless the background covers the rectangle with opaque colour.
    bool isTransparent() const;
    // Draws the colour or the picture frame into the rectangle.
    void drawBackground(QV::UIA::Picture& picture, const QV::GP::Rect& rect, int32_t frame) const;
    // Lays the disabled look over what a control drew on a plain colour:
    // plate and caption sink toward the dark panels, so a control
    // that takes no input never looks like one that does. Pictures carry
    // their own disabled frame and other backgrounds are left as drawn.
    void drawDisabledLook(QV::UIA::Picture& picture, const QV::GP::Rect& rect) const;
    // Fills the part of the rectangle the picture can show. Rectangles come
    // from files: cut first, a rectangle reaching the integer limits keeps
    // the edges that lie in the picture.
    static void fillRect(QV::UIA::Picture& picture, const QV::GP::Rect& rect, uint32_t colour);

private:
    TextItem item_;
    FontRef font_;
    PictureRef picture_;
    int32_t mode_ = kBackgroundNone;
    uint32_t colour_ = 0;
};

} // namespace DETAIL
} // namespace QV::QGL
