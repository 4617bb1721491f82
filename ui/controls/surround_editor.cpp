/*
 * Shows speakers and sound sources as icons in a field whose coordinates run from 0 to 1 on both
 * axes, and lets the user drag the sources. A press picks a source by its icon rectangle, each
 * move is turned back into field coordinates, and applyLinkMode places the other sources by the
 * link mode before the listeners hear of all of them. The release, or the loss of the mouse, sends
 * one closing notice for the dragged source. dragged_ is the whole drag state, −1 when idle.
 * Painting and hit testing share the same geometry helpers, so an icon is grabbed where it is
 * drawn.
 */
#include "ui/controls/surround_editor.h"

#include "ui/controls/control_cursor.h"
#include "ui/controls/graph_drawing.h"

#include "app/cursor_kinds.h"

#include "engine/serialisation/blocks/par_fx_surround.h"

#include "ui/toolkit/font.h"
#include "ui/toolkit/form.h"
#include "ui/window/picture.h"
#include "ui/window/picture_combiner.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <cmath>
#include <new>

using QV::QGL::Rect;

namespace {

constexpr int32_t kCrossCursor = 7;

float toField(float v) noexcept { return std::clamp(v, 0.0f, 1.0f); }
// The reflection through the centre, held to the field.
float mirrored(float v) noexcept { return toField(1.0f - v); }

} // namespace

QV::QGL::Control* SurroundEditor::create() { return new (std::nothrow) SurroundEditor; }

SurroundEditor::~SurroundEditor() = default;

void SurroundEditor::setFonts(int32_t speaker, int32_t source)
{
    // Both calls are made before the test; joined directly with ||, the second would be skipped
    // whenever the first reported a change.
    const bool a = setControlFont(*this, speakerFont_, speaker);
    const bool b = setControlFont(*this, sourceFont_, source);
    if (a || b)
        invalidate();
}

void SurroundEditor::setPictures(int32_t speaker, int32_t source, int32_t reference)
{
    QV::QGL::Form* owner = form();
    // Without a form there is no picture manager to load from. attach sets each reference again
    // from its own id once there is one.
    QV::QGL::PictureManager* pictures = owner ? owner->pictureManager() : nullptr;
    const uint8_t variant = owner ? owner->sizeVariant() : 0;
    const bool a = speakerPicture_.set(speaker, pictures, variant);
    const bool b = sourcePicture_.set(source, pictures, variant);
    const bool c = referencePicture_.set(reference, pictures, variant);
    if (a || b || c)
        invalidate();
}

void SurroundEditor::attach(QV::QGL::Form& form)
{
    Control::attach(form);
    attachControlFont(form, speakerFont_);
    attachControlFont(form, sourceFont_);
    for (QV::QGL::DETAIL::PictureRef* ref : {&speakerPicture_, &sourcePicture_, &referencePicture_})
        ref->set(ref->id(), form.pictureManager(), form.sizeVariant());
}

void SurroundEditor::detach()
{
    // The references are released through the form's picture manager, so this has to happen before
    // the base class detaches.
    if (QV::QGL::Form* owner = form())
        for (QV::QGL::DETAIL::PictureRef* ref : {&speakerPicture_, &sourcePicture_, &referencePicture_})
            ref->release(owner->pictureManager());
    detachControlFont(*this, speakerFont_);
    detachControlFont(*this, sourceFont_);
    Control::detach();
}

// --- Geometry --------------------------------------------------------------------------------------

int32_t SurroundEditor::speakerWidth() const noexcept
{
    const QV::UIA::Picture* p = speakerPicture_.get();
    return p ? p->width() : 0;
}

int32_t SurroundEditor::speakerHeight() const noexcept
{
    const QV::UIA::Picture* p = speakerPicture_.get();
    return p ? p->height() : 0;
}

// The distance an icon cell can travel: the width less half a speaker, rounded up, and two pixels
// on either side. Width 200 with a speaker 21 wide leaves 174. A very small control gives a
// negative result, which dragTo guards against.
int32_t SurroundEditor::usableWidth() const noexcept { return width() - 2 * ((speakerWidth() + 1) / 2) - 4; }

int32_t SurroundEditor::usableHeight() const noexcept { return height() - 2 * ((speakerHeight() + 1) / 2) - 4; }

void SurroundEditor::cellOrigin(float x, float y, int32_t& cx, int32_t& cy) const noexcept
{
    // The result is the top left corner of a speaker-sized cell, not its centre. With 174 usable
    // pixels, x = 1 gives left + 176, and a cell 21 wide ends at left + 197, inside a width of
    // 200.
    cx = rect().left + 2 + int32_t(float(usableWidth()) * x + 0.5f);
    cy = rect().top + 2 + int32_t(float(usableHeight()) * y + 0.5f);
}

Rect SurroundEditor::iconRect(float x, float y) const noexcept
{
    // The icon is centred in the speaker's cell, so a source and a speaker at the same coordinates
    // share a centre. With no picture the rectangle has no area, and beginDrag cannot hit it.
    const QV::UIA::Picture* icon = sourcePicture_.get();
    const int32_t sw = icon ? icon->width() : 0;
    const int32_t sh = icon ? icon->height() : 0;
    int32_t cx = 0, cy = 0;
    cellOrigin(x, y, cx, cy);
    const int32_t left = cx + (speakerWidth() - sw) / 2;
    const int32_t top = cy + (speakerHeight() - sh) / 2;
    return {left, top, left + sw, top + sh};
}

Rect SurroundEditor::sourceRect(int32_t i) const noexcept
{
    return i >= 0 && i < kMaxSources ? iconRect(sourceX[i], sourceY[i]) : Rect{};
}

Rect SurroundEditor::referenceRect(int32_t i) const noexcept
{
    return i >= 0 && i < kMaxSources ? iconRect(referenceX[i], referenceY[i]) : Rect{};
}

// --- Editing ---------------------------------------------------------------------------------------

void SurroundEditor::resetFirstSource() noexcept
{
    // Moves the first source only, without notice or repaint; arrangeFromFirst places the rest
    // around it and reports them.
    const SurroundPoint first = firstSourceAtReset(sourceCount);
    sourceX[0] = first.x;
    sourceY[0] = first.y;
}

void SurroundEditor::arrangeFromFirst()
{
    // Giving the first source its own place leaves it there while the link mode arranges the
    // others. In kLinkSync the shift is zero, so places inside the field stay as they are.
    applyLinkMode(0, sourceX[0], sourceY[0]);
    // Code 0 marks a change that no mouse event caused.
    notifyAll(0, 0);
    invalidate();
}

void SurroundEditor::beginDrag(int32_t x, int32_t y)
{
    // A second press during a drag must not switch to another source.
    if (dragged_ >= 0)
        return;
    const int32_t count = std::clamp(sourceCount, 0, kMaxSources);
    for (int32_t i = 0; i < count; ++i) {
        const Rect r = sourceRect(i);
        // Where icons overlap, the source with the lowest index is taken.
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
            dragged_ = i;
            showControlCursor(*this, kCrossCursor);
            captureMouse();
            // The drag edits the stored places. While an offset turns or
            // moves the image, the icons show the sources where they sound,
            // and the link modes must not write those places back.
            for (int32_t s = 0; s < count; ++s) {
                sourceX[s] = referenceX[s];
                sourceY[s] = referenceY[s];
            }
            invalidate();
            return;
        }
    }
}

void SurroundEditor::dragTo(int32_t x, int32_t y)
{
    if (dragged_ < 0)
        return;
    // Half a speaker cell and the margin: the pointer stands for the centre of the cell, while
    // cellOrigin gives its corner. The source therefore centres itself on the pointer at the first
    // move.
    const int32_t dx = (speakerWidth() + 1) / 2 + 2;
    const int32_t dy = (speakerHeight() + 1) / 2 + 2;
    const int32_t wu = usableWidth(), hu = usableHeight();
    // With width 200, a speaker 21 wide and 174 usable pixels, a pointer at left + 100 gives 87 /
    // 174 = 0.5. The upper limit is the full width, so the result can reach 200 / 174, about 1.15;
    // applyLinkMode brings the places back into the field.
    const float a = wu > 0 ? float(std::min(width(), std::max(0, x - (rect().left + dx)))) / float(wu) : 0.0f;
    const float b = hu > 0 ? float(std::min(height(), std::max(0, y - (rect().top + dy)))) / float(hu) : 0.0f;
    applyLinkMode(dragged_, a, b);
    notifyAll(QV::UIA::kMouseMoveEvent, 0);
    invalidate();
}

void SurroundEditor::applyLinkMode(int32_t k, float a, float b) noexcept
{
    const int32_t n = std::clamp(sourceCount, 0, kMaxSources);
    if (k < 0 || k >= n)
        return;
    const float ca = toField(a), cb = toField(b);
    switch (linkMode) {
    case kLinkMono:
        for (int32_t i = 0; i < n; ++i) {
            sourceX[i] = ca;
            sourceY[i] = cb;
        }
        return;
    case kLinkSync: {
        // The shift is taken before the loop, because the loop overwrites the dragged source's own
        // place as well.
        const float dx = a - sourceX[k], dy = b - sourceY[k];
        for (int32_t i = 0; i < n; ++i) {
            // Each source is held to the field on its own, so one that meets the border loses its
            // distance to the others: 0.2 and 0.9 moved by 0.2 become 0.4 and 1.0, and moved back
            // they are 0.2 and 0.8.
            sourceX[i] = toField(sourceX[i] + dx);
            sourceY[i] = toField(sourceY[i] + dy);
        }
        return;
    }
    case kLinkCentreMirror:
        // The new place is stored first, since the helper is handed only the index, the count and
        // the arrays.
        sourceX[k] = ca;
        sourceY[k] = cb;
        spreadSourcesAround(k, n, sourceX, sourceY);
        return;
    case kLinkXMirror:
    case kLinkYMirror:
    case kLinkXYMirror: {
        sourceX[k] = ca;
        sourceY[k] = cb;
        for (int32_t step = 1; step < n; ++step) {
            // Counts onward from the dragged source and wraps round, so the pattern depends on
            // which one is dragged. With four sources and source 1 dragged, 2 and 0 are mirrored
            // and 3 shares its place.
            const int32_t i = (k + step) % n;
            bool flipX = false, flipY = false;
            if (linkMode == kLinkXMirror) {
                flipX = step % 2 == 1;
            } else if (linkMode == kLinkYMirror) {
                flipY = step % 2 == 1;
            } else {
                // (mirrored, mirrored), (a, mirrored), (mirrored, b), (a, b).
                const int32_t phase = (step - 1) % 4;
                // With the first source at (0.2, 0.3) the next ones go to (0.8, 0.7), (0.2, 0.7),
                // (0.8, 0.3) and (0.2, 0.3), then the cycle repeats.
                flipX = phase == 0 || phase == 2;
                flipY = phase == 0 || phase == 1;
            }
            sourceX[i] = flipX ? mirrored(a) : ca;
            sourceY[i] = flipY ? mirrored(b) : cb;
        }
        return;
    }
    default:
        sourceX[k] = ca;
        sourceY[k] = cb;
        return;
    }
}

// Sends one notice per source, moved or not, since a link mode may have changed any of them. Each
// notice exists only during its call.
void SurroundEditor::notifyAll(int32_t code, intptr_t data)
{
    const int32_t n = std::clamp(sourceCount, 0, kMaxSources);
    for (int32_t i = 0; i < n; ++i) {
        SurroundEditNotice notice{code, data, 0, i, sourceX[i], sourceY[i]};
        notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
    }
}

void SurroundEditor::endDrag(intptr_t release)
{
    showControlCursor(*this, kArrowCursor);
    // A drag must be running, because the index is used without a check; both callers test
    // dragged_ first. It is cleared before the listeners are called, so they find the control
    // idle.
    const int32_t ended = dragged_;
    dragged_ = -1;
    // The drag's end, with the release as its event: the panel makes the
    // whole drag one edit.
    SurroundEditNotice notice{QV::UIA::kMouseButtonEvent, release, 0, ended, sourceX[ended], sourceY[ended]};
    notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
}

bool SurroundEditor::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::UIA::kCaptureLostEvent) {
        // A menu or a dialog took the mouse: the drag ends as its release
        // would end it, without the release's record.
        if (dragged_ >= 0)
            endDrag(0);
        // Returns before the base class is asked, so the drag also ends when the base would have
        // consumed the event.
        return false;
    }
    if (Control::handleEvent(code, data))
        return true;
    if (code == QV::UIA::kMouseButtonEvent && data) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        if (mouse.button == QV::UIA::MouseButton::Left) {
            if (mouse.action == QV::UIA::kMousePress) {
                beginDrag(mouse.x, mouse.y);
            } else if (mouse.action == QV::UIA::kMouseRelease && dragged_ >= 0) {
                releaseMouse();
                endDrag(data);
            }
            // Left button events are consumed even when the press hit no source.
            return true;
        }
        // Right clicks stop here: the panel has no menu of its own for them.
        return mouse.button == QV::UIA::MouseButton::Right &&
               (mouse.action == QV::UIA::kMousePress || mouse.action == QV::UIA::kMouseRelease);
    }
    if (code == QV::UIA::kMouseMoveEvent && data) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
        dragTo(mouse.x, mouse.y);
        return true;
    }
    return false;
}

// --- Painting ----------------------------------------------------------------------------------------

void SurroundEditor::drawLabel(QV::UIA::Picture& picture, const QV::QGL::Font* font, const Rect& box,
                               const std::string& text) const
{
    if (!font || text.empty())
        return;
    const int32_t w = font->textWidth(text);
    const int32_t h = font->lineHeight();
    // Text wider than its box gets a negative offset and overhangs on both sides.
    font->drawText(picture, box.left + (box.width() - w) / 2 + 1, box.top + (box.height() - h) / 2, w + 2, h, text);
}

void SurroundEditor::draw(QV::UIA::Picture& picture)
{
    Rect clip = picture.drawingBounds();
    clip.intersect(rect());
    if (clip.isEmpty())
        return;
    const int32_t pw = speakerWidth(), ph = speakerHeight();
    const int32_t wu = usableWidth(), hu = usableHeight();
    // The speaker field's outline, the scaled field centred in the usable one.
    const int32_t wf = int32_t(float(wu) * fieldScale + 0.5f);
    const int32_t hf = int32_t(float(hu) * fieldScale + 0.5f);
    // The outline marks where cell centres can lie, not the control's border, hence the half
    // speaker and the margin. With 174 usable pixels and a fieldScale of 0.5 it is 87 wide and
    // inset by a further 43.
    const int32_t gx = rect().left + (pw + 1) / 2 + 2 + (wu - wf) / 2;
    const int32_t gy = rect().top + (ph + 1) / 2 + 2 + (hu - hf) / 2;
    // The lines run one pixel outside the field, and the two extra pixels of length close the
    // corners.
    drawDottedLine(picture, clip, gx - 1, gy - 1, wf + 2, true, 2, kOutlineColour);
    drawDottedLine(picture, clip, gx - 1, gy + hf, wf + 2, true, 2, kOutlineColour);
    drawDottedLine(picture, clip, gx - 1, gy - 1, hf + 2, false, 2, kOutlineColour);
    drawDottedLine(picture, clip, gx + wf, gy - 1, hf + 2, false, 2, kOutlineColour);

    if (const QV::UIA::Picture* speaker = speakerPicture_.get()) {
        const int32_t count = std::clamp(speakerCount, 0, kMaxSpeakers);
        for (int32_t i = 0; i < count; ++i) {
            // A hidden speaker still uses up its number, so the default labels of the others do
            // not shift.
            if (!speakerVisible[i])
                continue;
            int32_t cx = 0, cy = 0;
            cellOrigin(speakerX[i], speakerY[i], cx, cy);
            QV::UIA::copyPicture(picture, cx, cy, *speaker, 0);
            drawLabel(picture, speakerFont_.get(), {cx, cy, cx + pw, cy + ph},
                      speakerNames[i].empty() ? std::to_string(i + 1) : speakerNames[i]);
        }
    }
    const QV::UIA::Picture* source = sourcePicture_.get();
    const QV::UIA::Picture* reference = referencePicture_.get();
    const int32_t count = std::clamp(sourceCount, 0, kMaxSources);
    // Sources are painted after the speakers and so stay visible on top of them.
    for (int32_t i = 0; i < count && source; ++i) {
        const Rect r = sourceRect(i);
        QV::UIA::copyPicture(picture, r.left, r.top, *source, 0);
        drawLabel(picture, sourceFont_.get(), r, std::to_string(i + 1));
    }
    for (int32_t i = 0; i < count && reference; ++i) {
        const Rect s = sourceRect(i), r = referenceRect(i);
        // A reference icon appears only when it lies at least kReferenceDistance from its source
        // on one axis; nearer than that it would cover the source, being painted later.
        if (std::abs(r.left - s.left) < kReferenceDistance && std::abs(r.top - s.top) < kReferenceDistance)
            continue;
        QV::UIA::copyPicture(picture, r.left, r.top, *reference, 0);
        drawLabel(picture, sourceFont_.get(), r, std::to_string(i + 1));
    }
}
