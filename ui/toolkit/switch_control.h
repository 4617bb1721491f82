#pragma once
// Switches: buttons, toggles and picture switches, registered as
// "Switch". A switch has a value (its state index, 0 off), a caption in a
// font, a background (none, a colour, or a picture whose frames show the
// states) and reports presses to its listeners as value changes (100001,
// with the mouse record of the release).
//
// Pictures hold, per value, the frames normal, highlighted, pressed and
// disabled one after another (four frames per value), or normal and
// pressed only with two-state frames.
//
// Every setter changes nothing and repaints nothing when the value is the
// one held.
//
// Resource part "SWCH" version 1 after the control part: i32 value, string
// caption (translated through the "resources" table), i32 font id, i32
// picture id, u8 background mode, u32 background colour, u32 text colour,
// u8 toggles, u8 left button only, u8 double click as press, i32 mode, u8
// two-state frames, u8 show on state, i32 text insets (left, right, top,
// bottom), i32 text alignment.
//
// Threads: GUI thread.

#include "ui/toolkit/control.h"
#include "ui/toolkit/text_panel.h"

#include <cstdint>
#include <string>

namespace QV::QGL {

class Font;

class SwitchControl : public Control {
public:
    static const uint32_t kSwitchTag;
    static constexpr uint32_t kSwitchVersion = 1;
    // Background modes, as a label's.
    static constexpr int32_t kBackgroundNone = DETAIL::TextPanel::kBackgroundNone;
    static constexpr int32_t kBackgroundColour = DETAIL::TextPanel::kBackgroundColour;
    static constexpr int32_t kBackgroundPicture = DETAIL::TextPanel::kBackgroundPicture;
    static constexpr int32_t kBackgroundPictureFitted = DETAIL::TextPanel::kBackgroundPictureFitted;
    // Modes.
    static constexpr int32_t kModeNormal = 0;
    // Every mouse event on the switch goes to the listeners as 100001 with
    // its mouse record; the switch itself changes nothing.
    static constexpr int32_t kModeReportMouse = 3;

    static const char* className() noexcept { return "Switch"; }
    static Control* create();

    SwitchControl() = default;

    // --- Value ----------------------------------------------------------------------
    int32_t value() const noexcept { return value_; }
    void setValue(int32_t value);
    // A press toggles the value between 0 and 1 (else it stays: a button).
    bool toggles() const noexcept { return toggles_; }
    void setToggles(bool toggles);
    // A release on the switch tells the listeners (else only the value
    // changes).
    bool notifies() const noexcept { return notifies_; }
    void setNotifies(bool notifies) noexcept { notifies_ = notifies; }
    bool leftButtonOnly() const noexcept { return leftOnly_; }
    void setLeftButtonOnly(bool on) noexcept { leftOnly_ = on; }
    // A double-click counts as a press (a switch that toggles takes it so
    // whatever this says).
    bool doubleClickAsPress() const noexcept { return doubleClickPress_; }
    void setDoubleClickAsPress(bool on) noexcept { doubleClickPress_ = on; }
    int32_t mode() const noexcept { return mode_; }
    void setMode(int32_t mode) noexcept { mode_ = mode; }

    // --- Look ------------------------------------------------------------------------
    const std::string& text() const noexcept { return panel_.text(); }
    void setText(const char* text);
    void setTextString(const std::string& text);
    uint32_t textColour() const noexcept { return panel_.textColour(); }
    void setTextColour(uint32_t colour);
    int32_t fontId() const noexcept { return panel_.fontId(); }
    void setFont(int32_t id);
    Font* font() const noexcept { return panel_.font(); }
    int32_t pictureId() const noexcept { return panel_.pictureId(); }
    void setPicture(int32_t id);
    int32_t backgroundMode() const noexcept { return panel_.backgroundMode(); }
    void setBackgroundMode(int32_t mode);
    uint32_t backgroundColour() const noexcept { return panel_.backgroundColour(); }
    void setBackgroundColour(uint32_t colour);
    // Two frames per value (normal, pressed) instead of four (normal,
    // hover, pressed, disabled).
    bool twoStateFrames() const noexcept { return twoStateFrames_; }
    void setTwoStateFrames(bool on);
    // With two frames per value: a third, the hover look, follows them
    // (the four-frame layout always has one).
    bool extraFrameRun() const noexcept { return extraFrameRun_; }
    void setExtraFrameRun(bool on);
    // Whether a value other than 0 shows the on frames (else the switch
    // always looks off: a push button).
    bool showsOnState() const noexcept { return showOnState_; }
    void setShowOnState(bool on);
    // Whether the on state also looks highlighted.
    void setHighlightOnState(bool on);
    // The caption's insets (left, right, top, bottom) and alignment (0
    // left, 1 centre, 2 right).
    void setTextInsets(int32_t left, int32_t right, int32_t top, int32_t bottom);
    void setTextInsetLeft(int32_t pixels);
    void setTextInsetRight(int32_t pixels);
    void setTextInsetTop(int32_t pixels);
    void setTextInsetBottom(int32_t pixels);
    const DETAIL::TextItem& textItem() const noexcept { return panel_.item(); }
    // The caption's whole look, for an edit that stands in for the switch.
    const DETAIL::TextPanel& panel() const noexcept { return panel_; }
    void setTextAlignment(int32_t alignment);
    // A caption wider than the switch is drawn cut to fit and ending in
    // `alternate` (DETAIL::TextItem's modes); the text itself stays whole.
    void setElisionMode(int32_t mode, const std::string& alternate);
    // How far the caption moves while the switch looks pressed.
    void setPressedCaptionShift(int32_t x, int32_t y);

    // --- State ------------------------------------------------------------------------
    // Counted: each true raises the count, each false lowers it (not below
    // 0); highlighted while the count is above 0.
    void setHighlighted(bool on);
    bool isHighlighted() const noexcept { return highlights_ > 0; }
    // The pressed look: raised by an accepted press, lowered by its
    // release; 0 (with the hover count) when the switch is enabled,
    // disabled or hidden.
    int32_t pressedCount() const noexcept { return pressed_; }
    void raisePressedCount();
    void lowerPressedCount();
    int32_t hoverCount() const noexcept { return hovers_; }
    // The picture frame the switch shows now.
    int32_t currentFrame() const;

    // --- Control -----------------------------------------------------------------------
    void setEnabled(bool enabled) override;
    void setVisible(bool visible) override;
    void attach(Form& form) override;
    void detach() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    bool isTransparent() const override;
    void draw(QV::UIA::Picture& picture) override;
    bool readResource(QV::GP::Stream& stream) override;
    bool writeResource(QV::GP::Stream& stream) const override;

private:
    static void drawTick(QV::UIA::Picture& picture, const Rect& r, uint32_t colour);
    bool reportMouse(int32_t code, intptr_t data);
    bool acceptsButton(int32_t button) const noexcept;

    int32_t value_ = 0;
    DETAIL::TextPanel panel_;
    bool toggles_ = false;
    bool notifies_ = true;
    bool leftOnly_ = true;
    bool doubleClickPress_ = false;
    int32_t mode_ = kModeNormal;
    bool twoStateFrames_ = false;
    bool extraFrameRun_ = false;
    bool showOnState_ = true;
    bool highlightOnState_ = false;
    int32_t shiftX_ = 1;
    int32_t shiftY_ = 1;
    int32_t highlights_ = 0;
    int32_t pressed_ = 0;
    int32_t hovers_ = 0;
    bool tracking_ = false; // a press is held on the switch
    bool inside_ = false;   // the pointer is on it while tracking
};

} // namespace QV::QGL
