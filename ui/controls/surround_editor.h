#pragma once
// SurroundEditor ("SurroundEditor"): the surround panner's field. The
// speakers of the output layout and the panner's sources sit as icons on a
// square field; the user drags a source and, by the link mode, the others
// follow: all together, mirrored, rotated around the centre, or not at all.
// Every drag step reports the position of every source to the listeners
// (100001 with a SurroundEditNotice), and the panel writes them into the
// panner's parameters.
//
// Positions are normalised, 0 .. 1 each way, (0, 0) the field's top-left and
// (0.5, 0.5) its centre. The panel fills the public fields directly:
// speaker positions already scaled around the centre by the field scale,
// source positions (where the sources sound, which an offset of the image
// can move) and the reference positions it last wrote.
//
// Layout, for the control's width W and height H and the speaker picture's
// size pw × ph: usable Wu = W − 2 × ((pw + 1) ÷ 2) − 4, Hu alike; a position
// (x, y) has its cell at (left + 2 + trunc(Wu × x + 0.5), top + 2 +
// trunc(Hu × y + 0.5)), a speaker icon drawn there and a source icon
// centred in the speaker-sized cell.
//
// Threads: GUI thread.

#include "ui/toolkit/control.h"
#include "ui/toolkit/resource_ref.h"

#include <cstdint>
#include <string>

// The record of the surround editor's 100001: the event (code 0 and no
// record for an arrangement the panel asked for; the button event once,
// for the dragged source, when a drag ends), kind 0, the source and its
// new position.
struct SurroundEditNotice {
    int32_t code = 0;
    intptr_t data = 0;
    int32_t kind = 0;
    int32_t index = 0;
    float x = 0.0f;
    float y = 0.0f;
};

class SurroundEditor : public QV::QGL::Control {
public:
    static constexpr int32_t kMaxSpeakers = 16;
    static constexpr int32_t kMaxSources = 16;
    static constexpr uint32_t kOutlineColour = 0xFF2C4F55u;
    // A reference marker shows once its source is this many pixels away.
    static constexpr int32_t kReferenceDistance = 4;

    // How the other sources follow the dragged one, in the panel menu's
    // order.
    enum LinkMode : int32_t {
        kLinkMono = 0,
        kLinkSync = 1,
        kLinkCentreMirror = 2,
        kLinkXMirror = 3,
        kLinkYMirror = 4,
        kLinkXYMirror = 5,
        kLinkIndividual = 6,
    };

    static QV::QGL::Control* create();

    SurroundEditor() = default;
    ~SurroundEditor() override;

    void setFonts(int32_t speaker, int32_t source);
    void setPictures(int32_t speaker, int32_t source, int32_t reference);
    int32_t speakerFontId() const noexcept { return speakerFont_.id(); }
    int32_t sourceFontId() const noexcept { return sourceFont_.id(); }
    int32_t speakerPictureId() const noexcept { return speakerPicture_.id(); }
    int32_t sourcePictureId() const noexcept { return sourcePicture_.id(); }
    int32_t referencePictureId() const noexcept { return referencePicture_.id(); }

    // --- What the panel sets directly ---------------------------------------------------------
    int32_t linkMode = kLinkMono;
    int32_t speakerCount = 0;
    float speakerX[kMaxSpeakers] = {};
    float speakerY[kMaxSpeakers] = {};
    // Empty: the speaker's number is shown.
    std::string speakerNames[kMaxSpeakers];
    bool speakerVisible[kMaxSpeakers] = {};
    int32_t sourceCount = 0;
    float sourceX[kMaxSources] = {};
    float sourceY[kMaxSources] = {};
    float referenceX[kMaxSources] = {};
    float referenceY[kMaxSources] = {};
    float fieldScale = 1.0f;

    int32_t draggedSource() const noexcept { return dragged_; }

    // Source 0 to where a reset puts it (firstSourceAtReset, as a new
    // panner places it): (0.5, 0.2) when it is the only one, else (0.2, 0.2).
    void resetFirstSource() noexcept;
    // The link mode applied as if source 0 had been dragged to where it is;
    // then a notice per source (code 0) and a repaint.
    void arrangeFromFirst();
    // The first source whose icon holds the point (window pixels) is
    // dragged, with the cross cursor and the mouse captured; every source
    // goes back to its reference, the place the drag edits.
    void beginDrag(int32_t x, int32_t y);
    // Moves the dragged source to the point by the link mode; a notice per
    // source (code 1002) and a repaint.
    void dragTo(int32_t x, int32_t y);

    // Geometry in window pixels.
    int32_t usableWidth() const noexcept;
    int32_t usableHeight() const noexcept;
    QV::GP::Rect sourceRect(int32_t i) const noexcept;
    QV::GP::Rect referenceRect(int32_t i) const noexcept;

    void attach(QV::QGL::Form& form) override;
    void detach() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    void draw(QV::UIA::Picture& picture) override;

private:
    // The dragged source stops, with the arrow cursor, and the listeners hear
    // the end (code 1000 with the release's record, or none).
    void endDrag(intptr_t release);
    int32_t speakerWidth() const noexcept;
    int32_t speakerHeight() const noexcept;
    // The cell origin of a position.
    void cellOrigin(float x, float y, int32_t& cx, int32_t& cy) const noexcept;
    QV::GP::Rect iconRect(float x, float y) const noexcept;
    void applyLinkMode(int32_t k, float a, float b) noexcept;
    void notifyAll(int32_t code, intptr_t data);
    void drawLabel(QV::UIA::Picture& picture, const QV::QGL::Font* font, const QV::GP::Rect& box,
                   const std::string& text) const;

    QV::QGL::DETAIL::FontRef speakerFont_;
    QV::QGL::DETAIL::FontRef sourceFont_;
    QV::QGL::DETAIL::PictureRef speakerPicture_;
    QV::QGL::DETAIL::PictureRef sourcePicture_;
    QV::QGL::DETAIL::PictureRef referencePicture_;
    int32_t dragged_ = -1;
};
