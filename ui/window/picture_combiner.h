#pragma once
// Copying pictures into pictures: plain copies of a frame, tiles, and
// nine-piece drawing with a picture's border insets.
//
// Positions are relative to each picture's origin: destination positions to
// the destination's, source positions to the source's. Every copy and tile
// is cut to the destination's active clip, and always to both pictures, so
// nothing lands outside a block whatever a caller or a skin asks.
//
// How a source pixel lands (CopySource):
// - source not transparent: copied as it is, alpha included;
// - either picture opaque: source alpha a = 255 copies, a = 0 keeps the
//   destination, otherwise each channel becomes (s * a + d * (255 - a)) >> 8
//   and alpha becomes a;
// - otherwise "over" with straight alpha (result alpha
//   a + ((255 - a) * da + 127) / 255; all zero when that is 0).
//
// Threads: as the pictures (one thread at a time).

#include "ui/window/picture.h"

#include <algorithm>
#include <cstdint>

namespace QV::UIA {

// One copy after clipping, in absolute pixel positions of both pictures.
struct CopySpan {
    int32_t x = 0;       // destination
    int32_t y = 0;
    int32_t sourceX = 0; // source
    int32_t sourceY = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Clips a copy of width x height pixels from (sourceX, sourceY) of `source`
// to (x, y) of `destination`: the rectangle is normalised (negative sizes
// swap its corners), cut to the destination's drawing bounds and to both
// pictures; the source position follows every cut edge. False when nothing
// is left.
bool clipCopy(const Picture& destination, int32_t x, int32_t y, int32_t width, int32_t height,
              const Picture& source, int32_t sourceX, int32_t sourceY, CopySpan& span) noexcept;

// The source rectangle of a frame (or of `sourceRect` inside it):
// with more than one frame the index is limited to the last frame and the
// rectangle moves down (stacked) or right (side by side) by the frame's
// offset; false when the moved rectangle starts at or beyond the picture's
// width or height. With one frame, the given rectangle or the whole picture.
// `frameIndex` is set to the index used.
bool selectFrame(const Picture& source, int32_t& frameIndex, const Rect* sourceRect, Rect& out) noexcept;

// The part of a tiled rectangle that can be drawn (normalised, cut as a
// copy is), in absolute destination positions, and the piece cut to the
// source: its absolute source position and size in piece, and in piece.x
// and piece.y the pattern's anchor moved by whole pieces to at most one
// piece before the area. False when either is empty.
bool clipTileArea(const Picture& destination, int32_t x, int32_t y, int32_t width, int32_t height,
                  const Picture& source, int32_t pieceX, int32_t pieceY, int32_t pieceWidth, int32_t pieceHeight,
                  CopySpan& piece, Rect& area) noexcept;

namespace PictureCombinerFunctors {

// Lands source pixels on the destination by the rules above.
struct CopySource {
    void operator()(Picture& destination, const Picture& source, const CopySpan& span) const noexcept;
};

} // namespace PictureCombinerFunctors

// Holds a destination and a functor for one drawing call; owns nothing.
template <class Functor>
class PictureCombiner {
public:
    explicit PictureCombiner(Picture& destination, Functor functor = Functor()) noexcept
        : destination_(destination), functor_(functor)
    {
    }
    virtual ~PictureCombiner() = default;

    // Copies width x height pixels from (sourceX, sourceY) of the source to
    // (x, y).
    void copyRect(int32_t x, int32_t y, int32_t width, int32_t height, const Picture& source, int32_t sourceX,
                  int32_t sourceY) const noexcept
    {
        CopySpan span;
        if (clipCopy(destination_, x, y, width, height, source, sourceX, sourceY, span))
            functor_(destination_, source, span);
    }

    // Repeats the piece (pieceWidth x pieceHeight at pieceX, pieceY of the
    // source) over the rectangle, anchored at its top-left corner whatever
    // the clip cuts away; tiles at the right and bottom are partial. A piece
    // of no size draws nothing.
    void tileRect(int32_t x, int32_t y, int32_t width, int32_t height, const Picture& source, int32_t pieceX,
                  int32_t pieceY, int32_t pieceWidth, int32_t pieceHeight) const noexcept
    {
        CopySpan tiles;
        Rect area;
        if (!clipTileArea(destination_, x, y, width, height, source, pieceX, pieceY, pieceWidth, pieceHeight, tiles,
                          area))
            return;
        for (int32_t ty = area.top; ty < area.bottom;) {
            const int32_t offsetY = (ty - tiles.y) % tiles.height;
            const int32_t rows = std::min(tiles.height - offsetY, area.bottom - ty);
            for (int32_t tx = area.left; tx < area.right;) {
                const int32_t offsetX = (tx - tiles.x) % tiles.width;
                const int32_t columns = std::min(tiles.width - offsetX, area.right - tx);
                functor_(destination_, source,
                         CopySpan{tx, ty, tiles.sourceX + offsetX, tiles.sourceY + offsetY, columns, rows});
                tx += columns;
            }
            ty += rows;
        }
    }

private:
    Picture& destination_;
    Functor functor_;
};

using PictureCopier = PictureCombiner<PictureCombinerFunctors::CopySource>;

// Copies one frame of the source (or a rectangle of it, in the frame's own
// coordinates moved to the frame) with its natural size to (x, y).
void copyPicture(Picture& destination, int32_t x, int32_t y, const Picture& source, int32_t frameIndex,
                 const Rect* sourceRect = nullptr);

// Draws one frame into a rectangle with the source's border insets: the
// corners copied, the edges and the centre tiled, each of the nine pieces
// unless the frame's mask hides it (bit 0 top-left, 1 top, 2 top-right,
// 3 left, 4 centre, 5 right, 6 bottom-left, 7 bottom, 8 bottom-right).
// Without border flags the frame is copied at the rectangle's corner. A
// centre of no size draws nothing. Drawing is cut to `clip` when given (else
// to the rectangle), and to an active clip; the destination's origin and
// clip are as before afterwards.
void drawPictureNinePiece(Picture& destination, const Rect& rect, const Picture& source, int32_t frameIndex,
                          const Rect* clip = nullptr);

} // namespace QV::UIA
