#pragma once
// SmoothWFDisplay ("SmoothWFDisplay"): the wave-form control instrument
// scripts place on their performance view. It shows one zone's sample
// fitted to its width as a density-shaded wave and, by its flags, the
// zone's slice markers, a bar per slice segment whose value the user drags
// (at most 256 segments), a play line and a button that drags the slices out
// as a standard MIDI file. Value edits go to the listener (the script's
// panel, SliceValueNotice, event 100001: code 1000 the press, 1002 every
// drag step); the control changes nothing in the engine.
//
// The MIDI file is written beside the program's local data, named after the
// sample's file with the extension "mid", and listed for deferred deletion;
// only a file that was written is offered to the drag.
//
// Threads: GUI thread.

#include "ui/controls/sample_edit_ops.h"

#include "ui/toolkit/control.h"
#include "ui/toolkit/resource_ref.h"

#include <array>
#include <cstdint>

class BEngine;
class BPath;

struct SliceValueNotice {
    int32_t code = 0;
    intptr_t event = 0;
    int32_t segment = 0;
    float value = 0.0f;
};

class SmoothWFDisplay : public QV::QGL::Control {
public:
    // Flag bits.
    static constexpr int32_t kShowSlices = 1;
    static constexpr int32_t kEditValues = 2;
    static constexpr int32_t kBipolar = 4;
    static constexpr int32_t kMidiButton = 8;
    static constexpr int32_t kMaxSegments = 256;
    static constexpr int32_t kButtonPicture = 95;
    static constexpr int32_t kButtonSize = 13;
    static constexpr uint32_t kBackground = 0xFF1C1C1Cu;
    static constexpr uint32_t kPlayLineColour = 0xAFFFFFFFu;
    static constexpr uint32_t kBarColour = 0x3690FFu;
    static constexpr uint32_t kHighlightAlpha = 0x66u;
    static constexpr uint32_t kBarAlpha = 0x35u;

    static const char* className() noexcept { return "SmoothWFDisplay"; }
    static QV::QGL::Control* create();

    SmoothWFDisplay() = default;
    ~SmoothWFDisplay() override;

    void setEditOps(SampleEditOps* ops) noexcept { ops_ = ops; }
    const QV::QGL::Rect& buttonRect() const noexcept { return button_; }
    int32_t selectedSegment() const noexcept { return selected_; }
    // The segment (0 .. 255) whose markers hold pixel x (form coordinates),
    // −1 for none.
    int32_t segmentAt(int32_t x) const;
    // Writes the drag-out file for the current zone into `path`: false (and
    // nothing to drag) when the zone is unknown or the file was not written.
    bool writeMidiFile(BPath& path) const;

    void setRect(const QV::QGL::Rect& rect) override;
    void attach(QV::QGL::Form& form) override;
    void detach() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    void draw(QV::UIA::Picture& picture) override;

    // Set by the script panel.
    BEngine* engine = nullptr;
    int32_t address = -1;
    int32_t zoneId = -1;
    int32_t flags = 0;
    // Microseconds; negative: no line.
    int32_t playPosition = -1;
    uint32_t barColour = kBarColour;
    int32_t highlightedSegment = -1;
    std::array<float, kMaxSegments> values{};
    int32_t firstNote = 60;

private:
    SampleEditOps* ops() const noexcept { return sampleEditOpsOr(ops_); }
    // The zone's index, −1 when the engine, instrument or id is unknown.
    int32_t zoneIndex() const;
    // The pixel of a marker at `frame` (form coordinates).
    int32_t markerPixel(int64_t frame, int64_t frames) const noexcept;
    void startMidiDrag();
    void notifyValue(int32_t code, intptr_t event);

    SampleEditOps* ops_ = nullptr;
    QV::QGL::DETAIL::PictureRef picture_;
    QV::QGL::Rect button_{0, 0, 0, 0};
    int32_t selected_ = -1;
    int32_t pressX_ = 0;
    int32_t pressY_ = 0;
    float valueAtPress_ = 0.0f;
    bool buttonPressed_ = false;
};
