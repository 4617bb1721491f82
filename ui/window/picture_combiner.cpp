/*
 * Draws one picture into another by first working out which pixels survive and only then touching
 * memory. A drawing call picks the frame's rectangle in the source, and PictureCopier passes each
 * copy or tile through a clipping step that turns origin-relative positions into absolute spans.
 * The pixel writer takes those spans unchecked, so clipping has to come first. The nine-piece
 * drawing also narrows the clip stored in the destination itself; every piece reads it from there,
 * and a scope object puts it back at the end.
 */
#include "ui/window/picture_combiner.h"

#include <algorithm>
#include <cstring>

namespace QV::UIA {

namespace {

// Rectangles in 64 bits while they are cut, so no caller's numbers wrap.
struct Box {
    int64_t left = 0;
    int64_t top = 0;
    int64_t right = 0;
    int64_t bottom = 0;

    // Also true for edges that have crossed, which is how a cut against a rectangle that does not
    // overlap ends up.
    bool isEmpty() const noexcept { return left >= right || top >= bottom; }
    // Left and top only grow, right and bottom only shrink, so a box that is empty stays empty
    // through later cuts and one test after the last cut is enough.
    void cut(const Rect& r) noexcept
    {
        left = std::max<int64_t>(left, r.left);
        top = std::max<int64_t>(top, r.top);
        right = std::min<int64_t>(right, r.right);
        bottom = std::min<int64_t>(bottom, r.bottom);
    }
};

// The sum is taken in 64 bits: x = 2147483647 with width 10 gives right = 2147483657 instead of
// wrapping. A negative size swaps the edges, so x = 20 with width -10 becomes 10..20.
Box normalised(int32_t x, int32_t y, int32_t width, int32_t height) noexcept
{
    Box box{x, y, int64_t(x) + width, int64_t(y) + height};
    if (box.right < box.left)
        std::swap(box.left, box.right);
    if (box.bottom < box.top)
        std::swap(box.top, box.bottom);
    return box;
}

// The destination area a drawing may cover: the active clip, and always the
// picture itself.
Box drawable(const Picture& destination, Box box) noexcept
{
    box.cut(destination.drawingBounds());
    box.cut(destination.bounds());
    return box;
}

// The weights a and 255 - a keep each sum at or below 65025, so a channel fits its byte after the
// shift. With s = 200, d = 100 and a = 128 the sum is 25600 + 12700 = 38300, which gives 149.
uint32_t blendOpaque(uint32_t s, uint32_t d) noexcept
{
    const uint32_t a = s >> 24;
    if (a == 255)
        return s;
    if (a == 0)
        return d;
    uint32_t result = a << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t sc = (s >> shift) & 0xFF;
        const uint32_t dc = (d >> shift) & 0xFF;
        result |= (((sc * a + dc * (255 - a)) >> 8) & 0xFF) << shift;
    }
    return result;
}

} // namespace

// With origins at 0, a destination starting at 0, x = -10, width 30 and sourceX = 5, the shift is
// 15. The asked -10..20 is cut to 0..20, seen from the source as 15..35. A source 32 wide cuts
// that to 15..32, and shifting back gives destination 0..17, so both sides agree on a width of 17.
bool clipCopy(const Picture& destination, int32_t x, int32_t y, int32_t width, int32_t height,
              const Picture& source, int32_t sourceX, int32_t sourceY, CopySpan& span) noexcept
{
    if (!destination.pixels() || !source.pixels())
        return false;
    const Box asked = normalised(x, y, width, height);
    // From destination to source positions; normalising moves the source
    // with the rectangle's edges, so the shift stays.
    const int64_t shiftX = int64_t(sourceX) - x;
    const int64_t shiftY = int64_t(sourceY) - y;
    Box box = drawable(destination, asked);
    // The same area seen from the source, cut to the source picture.
    Box fromSource{box.left + shiftX, box.top + shiftY, box.right + shiftX, box.bottom + shiftY};
    fromSource.cut(source.bounds());
    if (fromSource.isEmpty())
        return false;
    // Shifting back carries the source's cuts over to the destination, so both rectangles keep the
    // same size.
    box = {fromSource.left - shiftX, fromSource.top - shiftY, fromSource.right - shiftX, fromSource.bottom - shiftY};
    if (box.isEmpty())
        return false;
    // The narrowing casts come after the cuts, when the edges lie within the pictures. Adding each
    // picture's own origin makes the positions absolute.
    span.x = static_cast<int32_t>(box.left + destination.originX());
    span.y = static_cast<int32_t>(box.top + destination.originY());
    span.sourceX = static_cast<int32_t>(fromSource.left + source.originX());
    span.sourceY = static_cast<int32_t>(fromSource.top + source.originY());
    span.width = static_cast<int32_t>(box.right - box.left);
    span.height = static_cast<int32_t>(box.bottom - box.top);
    return true;
}

bool clipTileArea(const Picture& destination, int32_t x, int32_t y, int32_t width, int32_t height,
                  const Picture& source, int32_t pieceX, int32_t pieceY, int32_t pieceWidth, int32_t pieceHeight,
                  CopySpan& piece, Rect& area) noexcept
{
    if (!destination.pixels() || !source.pixels() || pieceWidth <= 0 || pieceHeight <= 0)
        return false;
    // The piece is cut before its size is used as the tiling period, so a piece reaching past the
    // source repeats only the part that exists.
    Box cutPiece{pieceX, pieceY, int64_t(pieceX) + pieceWidth, int64_t(pieceY) + pieceHeight};
    cutPiece.cut(source.bounds());
    if (cutPiece.isEmpty())
        return false;
    const Box asked = normalised(x, y, width, height);
    const Box box = drawable(destination, asked);
    if (box.isEmpty())
        return false;
    // Both periods are at least 1 after the empty test, which the remainders below depend on.
    const int64_t pw = cutPiece.right - cutPiece.left;
    const int64_t ph = cutPiece.bottom - cutPiece.top;
    area = {static_cast<int32_t>(box.left + destination.originX()), static_cast<int32_t>(box.top + destination.originY()),
            static_cast<int32_t>(box.right + destination.originX()),
            static_cast<int32_t>(box.bottom + destination.originY())};
    piece.sourceX = static_cast<int32_t>(cutPiece.left + source.originX());
    piece.sourceY = static_cast<int32_t>(cutPiece.top + source.originY());
    piece.width = static_cast<int32_t>(pw);
    piece.height = static_cast<int32_t>(ph);
    // Moves the anchor to the last tile start at or before the visible area, so clipping does not
    // shift the pattern. Asked from 10, visible from 37, period 8: (37 - 10) % 8 = 3, the anchor
    // is 34, and tileRect starts 3 columns into the piece. The difference is never negative, since
    // cutting only raises left and top.
    piece.x = static_cast<int32_t>(area.left - (box.left - asked.left) % pw);
    piece.y = static_cast<int32_t>(area.top - (box.top - asked.top) % ph);
    return true;
}

bool selectFrame(const Picture& source, int32_t& frameIndex, const Rect* sourceRect, Rect& out) noexcept
{
    const int32_t frames = source.frames();
    if (frames <= 1) {
        frameIndex = 0;
        out = sourceRect ? *sourceRect : Rect{0, 0, source.width(), source.height()};
        return true;
    }
    // An index outside the range picks the nearest frame: with 4 frames, 9 becomes 3 and -1
    // becomes 0. Writing it back lets the nine-piece drawing ask for the mask of the frame it
    // really draws.
    frameIndex = std::clamp(frameIndex, 0, frames - 1);
    const auto frameWidth = static_cast<int32_t>(source.getFrameWidth());
    const auto frameHeight = static_cast<int32_t>(source.getFrameHeight());
    out = sourceRect ? *sourceRect : Rect{0, 0, frameWidth, frameHeight};
    if (source.frameLayout() == PictureProperties::kFramesStacked) {
        out.top += frameIndex * frameHeight;
        out.bottom += frameIndex * frameHeight;
    } else {
        // Side by side, frame 3 of width 16 turns 0..16 into 48..64.
        out.left += frameIndex * frameWidth;
        out.right += frameIndex * frameWidth;
    }
    // Only the start is tested; a rectangle that runs past the far edge is shortened later by the
    // clipping.
    return out.left < source.width() && out.top < source.height();
}

// Expects a span already clipped to both pictures and in absolute positions; nothing is checked
// here.
void PictureCombinerFunctors::CopySource::operator()(Picture& destination, const Picture& source,
                                                     const CopySpan& span) const noexcept
{
    // Rows follow each other without padding, so the width in pixels is also the step from one row
    // to the next.
    const std::size_t destinationPitch = std::size_t(destination.width());
    const std::size_t sourcePitch = std::size_t(source.width());
    uint32_t* d = &destination.at(span.x, span.y);
    const uint32_t* s = source.pixels() + std::size_t(span.sourceY) * sourcePitch + std::size_t(span.sourceX);
    const std::size_t count = std::size_t(span.width);
    if (!source.transparent()) {
        for (int32_t row = 0; row < span.height; ++row, d += destinationPitch, s += sourcePitch)
            std::memmove(d, s, count * 4);
        return;
    }
    const bool opaque = destination.opaque() || source.opaque();
    for (int32_t row = 0; row < span.height; ++row, d += destinationPitch, s += sourcePitch) {
        if (opaque) {
            for (std::size_t i = 0; i < count; ++i)
                d[i] = blendOpaque(s[i], d[i]);
        } else {
            for (std::size_t i = 0; i < count; ++i)
                d[i] = compositeOver(s[i], d[i]);
        }
    }
}

// The index is a copy, so the limiting done by selectFrame does not reach the caller.
void copyPicture(Picture& destination, int32_t x, int32_t y, const Picture& source, int32_t frameIndex,
                 const Rect* sourceRect)
{
    Rect rect;
    if (!selectFrame(source, frameIndex, sourceRect, rect))
        return;
    PictureCopier(destination)
        .copyRect(x, y, rect.right - rect.left, rect.bottom - rect.top, source, rect.left, rect.top);
}

namespace {

// Narrows the destination's clip for a drawing and puts origin and clip
// back when it ends.
class ClipScope {
public:
    // The members save origin and clip before the body changes the clip. An active clip is
    // intersected with the new one, so a drawing can narrow the caller's clip but not widen it.
    ClipScope(Picture& picture, const Rect& narrowTo)
        : picture_(picture), originX_(picture.originX()), originY_(picture.originY()), clip_(picture.clipRect()),
          active_(picture.clipActive())
    {
        Rect clip = narrowTo;
        if (active_)
            clip.intersect(clip_);
        picture.setClipRect(clip);
    }
    ~ClipScope()
    {
        // The clip is written again after setOrigin, so the saved state is what remains whatever
        // moving the origin does to it.
        picture_.restoreClip(clip_, false);
        picture_.setOrigin(originX_, originY_);
        if (active_)
            picture_.restoreClip(clip_, true);
        else
            picture_.resetClip();
    }
    // A copy would restore the picture a second time, possibly over later changes.
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;

private:
    Picture& picture_;
    int32_t originX_;
    int32_t originY_;
    Rect clip_;
    bool active_;
};

} // namespace

void drawPictureNinePiece(Picture& destination, const Rect& rect, const Picture& source, int32_t frameIndex,
                          const Rect* clip)
{
    const int32_t flags = source.borderFlags();
    // Here the rectangle gives only the position; its size neither stretches nor cuts the frame.
    if ((flags & (PictureProperties::kTopBottomBorders | PictureProperties::kLeftRightBorders)) == 0) {
        if (!clip) {
            copyPicture(destination, rect.left, rect.top, source, frameIndex);
            return;
        }
        ClipScope scope(destination, *clip);
        copyPicture(destination, rect.left, rect.top, source, frameIndex);
        return;
    }
    Rect frame;
    if (!selectFrame(source, frameIndex, nullptr, frame))
        return;
    const bool leftRight = (flags & PictureProperties::kLeftRightBorders) != 0;
    const bool topBottom = (flags & PictureProperties::kTopBottomBorders) != 0;
    // A direction without its flag counts as having no insets, so the centre takes the frame's
    // full extent there and the side pieces drop out for lack of size.
    const int32_t left = leftRight ? source.leftInset() : 0;
    const int32_t right = leftRight ? source.rightInset() : 0;
    const int32_t top = topBottom ? source.topInset() : 0;
    const int32_t bottom = topBottom ? source.bottomInset() : 0;
    const int64_t frameWidth = int64_t(frame.right) - frame.left;
    const int64_t frameHeight = int64_t(frame.bottom) - frame.top;
    // A frame 16 wide with insets 5 and 5 leaves a centre of 6; in a rectangle 40 wide the inner
    // width is 30, so the centre repeats 5 times.
    const int64_t centreWidth = frameWidth - left - right;
    const int64_t centreHeight = frameHeight - top - bottom;
    if (centreWidth <= 0 || centreHeight <= 0)
        return;
    const int32_t mask = source.frameMask(frameIndex);
    // Has to live until the last piece is drawn, because each copy and tile reads the clip from
    // the destination.
    ClipScope scope(destination, clip ? *clip : rect);
    const PictureCopier combiner(destination);
    const auto cw = static_cast<int32_t>(centreWidth);
    const auto ch = static_cast<int32_t>(centreHeight);
    // Goes negative when the rectangle is narrower than its two borders: width 8 with insets 5 and
    // 5 gives -2. The stretch between the borders is then left out and the side columns overlap.
    const int32_t innerWidth = rect.right - rect.left - left - right;
    const int32_t innerHeight = rect.bottom - rect.top - top - bottom;
    const int32_t fx = frame.left;
    const int32_t fy = frame.top;
    const int32_t rightX = rect.right - right;
    const int32_t bottomY = rect.bottom - bottom;
    const int32_t sourceRight = fx + left + cw;
    const int32_t sourceBottom = fy + top + ch;
    // A set bit hides its piece, so a mask of 16 leaves out only the centre, bit 4.
    auto shown = [mask](int bit) { return (mask & (1 << bit)) == 0; };
    auto tile = [&](int bit, int32_t x, int32_t y, int32_t w, int32_t h, int32_t px, int32_t py, int32_t pw,
                    int32_t ph) {
        // The size test must come before tileRect, since clipping would normalise a negative width
        // into a real area and draw tiles there.
        if (shown(bit) && w > 0 && h > 0 && pw > 0 && ph > 0)
            combiner.tileRect(x, y, w, h, source, px, py, pw, ph);
    };
    auto corner = [&](int bit, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy) {
        if (shown(bit) && w > 0 && h > 0)
            combiner.copyRect(x, y, w, h, source, sx, sy);
    };
    if (top > 0) {
        corner(0, rect.left, rect.top, left, top, fx, fy);
        tile(1, rect.left + left, rect.top, innerWidth, top, fx + left, fy, cw, top);
        corner(2, rightX, rect.top, right, top, sourceRight, fy);
    }
    tile(3, rect.left, rect.top + top, left, innerHeight, fx, fy + top, left, ch);
    tile(4, rect.left + left, rect.top + top, innerWidth, innerHeight, fx + left, fy + top, cw, ch);
    tile(5, rightX, rect.top + top, right, innerHeight, sourceRight, fy + top, right, ch);
    if (bottom > 0) {
        corner(6, rect.left, bottomY, left, bottom, fx, sourceBottom);
        tile(7, rect.left + left, bottomY, innerWidth, bottom, fx + left, sourceBottom, cw, bottom);
        corner(8, rightX, bottomY, right, bottom, sourceRight, sourceBottom);
    }
}

} // namespace QV::UIA
