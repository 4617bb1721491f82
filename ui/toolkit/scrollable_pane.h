#pragma once
// Scrollable panes: a view onto content larger than itself, with scroll
// bars.
//
// DETAIL::ScrollablePane keeps the geometry: the view rectangle (in its
// host's coordinates), four margins, the content size and the scroll
// offset, which is 0 or negative ((0, 0) shows the content's top-left
// corner). scrollTo clamps each coordinate to [view - content, 0] (0 when
// the content fits) unless asked not to, and re-lays out and redraws only
// when the offset changes. Bars follow their policy: 0 never, 1 when the
// content does not fit, 2 always; a shown bar takes its thickness (plus the
// thickness offset) from the client rectangle.
//
// The host is a control (ScrollablePaneControl, which draws its content
// itself) or a form (ScrollableForm, whose controls lie in content
// coordinates and are drawn and hit shifted by the offset).
//
// Threads: GUI thread.

#include "ui/toolkit/control.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/resource_ref.h"

#include "platform/window/window_styles.h"

#include <array>
#include <cstdint>

namespace QV::QGL {

using PanePoint = platform::window::Point;

namespace DETAIL {

class ScrollablePane {
public:
    // Scroll-bar policies.
    static constexpr int32_t kNever = 0;
    static constexpr int32_t kWhenNeeded = 1;
    static constexpr int32_t kAlways = 2;
    // Part modes of the thumbs and tracks, numbered as the controls'
    // background modes: a plain colour, or a picture drawn nine-piece (mode
    // 2, the picture drawn to the part, draws the same).
    static constexpr int32_t kPartColour = 1;
    static constexpr int32_t kPartPictureStretched = 2;
    static constexpr int32_t kPartPicture = 3;
    // Pixels scrolled per wheel notch (120 units).
    static constexpr int32_t kWheelStep = 48;

    explicit ScrollablePane(int32_t margin = 3) noexcept : margins_{margin, margin, margin, margin} {}
    virtual ~ScrollablePane() = default;

    // --- Geometry -------------------------------------------------------------------
    const Rect& viewRect() const noexcept { return view_; }
    void setViewRect(const Rect& view);
    // The content's size (what contentExtent answers by default).
    void setContentSize(int32_t width, int32_t height);
    PanePoint contentSize() const noexcept { return contentExtent(); }
    PanePoint scrollOffset() const noexcept { return offset_; }
    // True when the offset changed.
    bool scrollTo(PanePoint offset, bool noClamp = false);
    bool scrollBy(int32_t dx, int32_t dy);
    // The content or the view changed: the offset is clamped again, the
    // pane laid out and redrawn.
    void updateScrollRange();
    // The view less the margins and the shown bars.
    Rect clientRect() const;
    bool verticalBarShown() const;
    bool horizontalBarShown() const;
    // The offset range along each axis: [lowest, 0].
    PanePoint lowestOffset() const;

    // --- Look -------------------------------------------------------------------------
    void setVerticalScrollbarPolicy(int32_t policy);
    void setHorizontalScrollbarPolicy(int32_t policy);
    int32_t verticalScrollbarPolicy() const noexcept { return vPolicy_; }
    int32_t horizontalScrollbarPolicy() const noexcept { return hPolicy_; }
    void setScrollbarThickness(int32_t pixels);
    int32_t scrollbarThickness() const noexcept { return thickness_; }
    // Added to the thickness where a bar takes room (a bar drawn over the
    // content's edge has a negative one).
    void setThicknessOffset(int32_t pixels);
    // Arrow buttons: style 0 none; style 2 a square button at each end of
    // every bar shown, the track between them. A press on one scrolls the
    // content by `kArrowStep` towards its end.
    static constexpr int32_t kArrowButtons = 2;
    static constexpr int32_t kArrowStep = 16;
    void setScrollbarButtonStyle(int32_t style);
    int32_t scrollbarButtonStyle() const noexcept { return buttonStyle_; }
    // The arrow buttons' part mode and pictures (up, down, left, right);
    // without a picture a button is drawn plain, an arrow on the track
    // colour.
    void setArrowButtonPictures(int32_t mode, int32_t up, int32_t down, int32_t left, int32_t right);
    // The buttons where they show (empty otherwise), host coordinates.
    Rect upButton() const;
    Rect downButton() const;
    Rect leftButton() const;
    Rect rightButton() const;
    void setVerticalThumbMode(int32_t mode);
    void setVerticalTrackMode(int32_t mode);
    void setHorizontalThumbMode(int32_t mode);
    void setHorizontalTrackMode(int32_t mode);
    void setVerticalThumbPicture(int32_t id);
    void setVerticalTrackPicture(int32_t id);
    void setHorizontalThumbPicture(int32_t id);
    void setHorizontalTrackPicture(int32_t id);
    int32_t verticalThumbPictureId() const noexcept { return parts_[kVThumb].picture.id(); }
    // Colours of the thumbs, the tracks and the corner between the bars.
    void setScrollbarColours(uint32_t thumb, uint32_t track, uint32_t corner);
    uint32_t scrollbarThumbColour() const noexcept { return thumbColour_; }
    uint32_t scrollbarTrackColour() const noexcept { return trackColour_; }
    uint32_t scrollbarCornerColour() const noexcept { return cornerColour_; }
    // Insets of the thumb inside its track (left, top, right, bottom).
    void setScrollbarTrackInsets(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Insets of the content inside the client rectangle.
    void setContentInsets(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void setContentInsetLeft(int32_t pixels);
    void setContentInsetRight(int32_t pixels);
    const std::array<int32_t, 4>& contentInsets() const noexcept { return insets_; }
    void setMargins(int32_t left, int32_t top, int32_t right, int32_t bottom);
    const std::array<int32_t, 4>& margins() const noexcept { return margins_; }
    int32_t spacing() const noexcept { return spacing_; }
    void setSpacing(int32_t pixels) noexcept { spacing_ = pixels; }
    uint32_t paneBackgroundColour() const noexcept { return background_; }
    void setPaneBackgroundColour(uint32_t colour);
    // 0: the wheel does not scroll; 1 (default): vertically, Shift
    // horizontally; 2: horizontally. A wheel with Ctrl held never scrolls
    // (it zooms the content under the pointer).
    void setWheelMode(int32_t mode) noexcept { wheelMode_ = mode; }
    int32_t wheelMode() const noexcept { return wheelMode_; }

    // --- Drag tracking ------------------------------------------------------------------
    // A drag of the content or a thumb in progress (the owner is told).
    void beginDragTracking();
    bool isDragTracking() const noexcept { return dragging_; }
    void endDragTracking();

    // --- Slots of the host ---------------------------------------------------------------
    // Lays the content out for the current offset and view (the base does
    // nothing).
    virtual void layout() {}
    // The content's extent.
    virtual PanePoint contentExtent() const { return content_; }
    // Repaints the pane.
    virtual void paneRedraw() = 0;
    // The drag tracking began or ended.
    virtual void dragTrackingChanged(bool /*tracking*/) {}

protected:
    // Handles the wheel and the bars (host coordinates); true when taken.
    bool handlePaneEvent(int32_t code, intptr_t data);
    // Draws the bars and the corner.
    void drawBars(QV::UIA::Picture& picture) const;
    // Pictures come from the host's form.
    void attachPictures(PictureManager* manager);
    void releasePictures(PictureManager* manager);

private:
    enum Part { kVThumb, kVTrack, kHThumb, kHTrack, kUpButton, kDownButton, kLeftButton, kRightButton, kPartCount };
    struct PartLook {
        int32_t mode = kPartColour;
        PictureRef picture;
    };
    // A bar's whole length, its arrow buttons' length (0 without them) and
    // its track between them.
    Rect verticalBar() const;
    Rect horizontalBar() const;
    int32_t buttonLength(int32_t barLength) const noexcept;
    Rect verticalTrack() const;
    Rect horizontalTrack() const;
    void drawArrowButton(QV::UIA::Picture& picture, const Rect& r, Part part) const;
    Rect verticalThumb() const;
    Rect horizontalThumb() const;
    void setPartPicture(Part part, int32_t id);
    void drawPart(QV::UIA::Picture& picture, const Rect& r, const PartLook& look, uint32_t colour) const;
    int32_t barRoom() const noexcept { return std::max(thickness_ + thicknessOffset_, 0); }

    Rect view_;
    std::array<int32_t, 4> margins_;
    std::array<int32_t, 4> insets_{0, 0, 0, 0};
    std::array<int32_t, 4> trackInsets_{2, 2, 2, 2};
    PanePoint content_;
    PanePoint offset_;
    int32_t vPolicy_ = kWhenNeeded;
    int32_t hPolicy_ = kWhenNeeded;
    int32_t thickness_ = 12;
    int32_t thicknessOffset_ = 0;
    int32_t buttonStyle_ = 0;
    int32_t spacing_ = 3;
    int32_t wheelMode_ = 1;
    uint32_t background_ = 0;
    uint32_t thumbColour_ = 0xFF808080u;
    uint32_t trackColour_ = 0xFF303030u;
    uint32_t cornerColour_ = 0xFF303030u;
    std::array<PartLook, kPartCount> parts_;
    PictureManager* pictures_ = nullptr;
    bool dragging_ = false;
    int32_t thumbDrag_ = 0; // 1 vertical, 2 horizontal thumb held
    int32_t dragFrom_ = 0;
    int32_t offsetFrom_ = 0;
};

} // namespace DETAIL

// A control showing scrolled content that it draws itself (lists, trees):
// drawContent draws in content coordinates, clipped to the client
// rectangle.
class ScrollablePaneControl : public Control, public DETAIL::ScrollablePane {
public:
    ScrollablePaneControl() = default;

    // Content coordinates of a point of the form, and back (where a cell of
    // the content is seen, for a menu opened at it).
    PanePoint toContent(int32_t x, int32_t y) const;
    PanePoint fromContent(int32_t x, int32_t y) const;

    void setRect(const Rect& rect) override;
    void attach(Form& form) override;
    void detach() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    void draw(QV::UIA::Picture& picture) override;
    void paneRedraw() override { invalidate(); }

protected:
    // Draws the content; the picture's origin is the content's top-left
    // corner, the clip the client rectangle.
    virtual void drawContent(QV::UIA::Picture& picture) = 0;
    // A mouse event the pane did not take, in content coordinates.
    virtual bool handleContentEvent(int32_t code, intptr_t data, int32_t x, int32_t y);
};

// A form whose controls lie in content coordinates, seen through the
// form's area less its bars; its pane has no margins.
class ScrollableForm : public Form, public DETAIL::ScrollablePane {
public:
    ScrollableForm() : ScrollablePane(0) {}
    ~ScrollableForm() override;

    // The view is the form's area.
    void setSize(int32_t width, int32_t height) override;
    void setViewSize(int32_t width, int32_t height) { setSize(width, height); }
    void open() override;
    // Gives the bars' pictures back, as the controls give theirs: a form
    // opened and closed again and again must not pile up their uses.
    void close() override;
    // Bar events first, then mouse events inside the view shifted into
    // content coordinates; keys as any form.
    bool handleEvent(int32_t code, intptr_t data) override;
    void draw(QV::UIA::Picture& picture) override;
    // The controls' regions shifted by the offset and cut to the view.
    void collectUpdateRegion(QV::GP::Region& region) const override;
    void paneRedraw() override { invalidate(); }

protected:
    // The whole content is drawn (the view clips it).
    Rect drawArea() const override;
    // The content's top-left corner in the form.
    void controlOrigin(int32_t& x, int32_t& y) const override;
    // A held thumb takes the mouse through the form's container, so the
    // release reaches the form wherever the pointer is let go.
    void dragTrackingChanged(bool tracking) override;
};

} // namespace QV::QGL
