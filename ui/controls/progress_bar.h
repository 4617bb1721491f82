#pragma once
// ProgressBar ("ProgressBar"): a bar filled from the left to a fraction
// of its width, with a text over it; or, while busy, a block a fifth of
// the width wide that bounces between the ends by `busyStep` pixels each
// timer tick (40 ms). It sends no notices: the owner sets the fields. The
// shell's dialogs set them through DialogProgressBar.
//
// Threads: GUI thread.

#include "app/dialog_progress_bar.h"

#include "ui/toolkit/control.h"
#include "ui/toolkit/resource_ref.h"

#include <cstdint>
#include <string>

class ProgressBar : public QV::QGL::Control, public DialogProgressBar {
public:
    // The period of the busy block's steps.
    static constexpr int32_t kTickMs = 40;

    static const char* className() noexcept { return "ProgressBar"; }
    static QV::QGL::Control* create();

    float value() const noexcept { return value_; }
    // Shown clamped to 0..1.
    void setValue(float value);
    const std::string& text() const noexcept { return text_; }
    // UTF-8.
    void setText(const std::string& text);
    // A fraction of 0 or more, and the text, as one step of a long task
    // reports it (a negative fraction keeps the bar where it was).
    void setProgress(float fraction, const std::string& text);
    int32_t fontId() const noexcept { return font_.id(); }
    void setFont(int32_t id);
    uint32_t colour() const noexcept { return colour_; }
    void setColour(uint32_t colour);
    bool isBusy() const noexcept { return busy_; }
    void setBusy(bool busy);
    int32_t busyPosition() const noexcept { return busyPos_; }
    void setBusyPosition(int32_t pixels);
    int32_t busyStep() const noexcept { return busyStep_; }
    void setBusyStep(int32_t pixels) noexcept { busyStep_ = pixels; }
    // The filled part's width (not busy), or the busy block's.
    int32_t barWidth() const noexcept;

    // DialogProgressBar.
    void setBarLook(uint32_t colour, int32_t fontId) override;
    void setBarFraction(float fraction) override { setValue(fraction); }
    void setBarText(const std::string& text) override { setText(text); }
    void setBarBusy(bool on, int32_t step) override;

    void attach(QV::QGL::Form& form) override;
    void detach() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    void draw(QV::UIA::Picture& picture) override;

private:
    float value_ = 0.0f;
    std::string text_;
    QV::QGL::DETAIL::FontRef font_;
    uint32_t colour_ = 0xFF3874D8u;
    bool busy_ = false;
    int32_t busyPos_ = 0;
    int32_t busyStep_ = 4;
};
