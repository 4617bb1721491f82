/*
 * Draws the program's own cursors cell by cell and maps cursor kinds to handles. An image starts
 * clear, gets black strokes and then a white border, and is kept for the life of the program;
 * buildCursor turns it into a picture and then a cursor. The handles sit in one shared table
 * governed by a use count, which createOwnCursors raises and releaseOwnCursors lowers.
 * cursorForKind reads that table for the own kinds and asks the window layer for the standard
 * ones.
 */
#include "app/cursor_kinds.h"

#include "ui/toolkit/form.h"
#include "ui/toolkit/sub_form_control.h"

#include "ui/window/cursors.h"
#include "ui/window/picture.h"

#include <array>
#include <cstdlib>

namespace {

constexpr int32_t kN = kOwnCursorSize;
constexpr uint8_t kBlack = 0;
constexpr uint8_t kWhite = 1;
constexpr uint8_t kClear = 2;

using Image = std::array<uint8_t, std::size_t(kN * kN)>;

// `kind` selects the drawing in draw and is also the slot in OwnTable::cursors, so it must stay
// below 16. The hot spot is in image cells from the top left.
struct OwnCursor {
    int32_t kind;
    int32_t hotX;
    int32_t hotY;
};

// In the order the images are stored.
constexpr std::array<OwnCursor, kOwnCursorCount> kOwn{{{8, 15, 15}, {9, 16, 15}, {12, 0, 0},
                                                       {13, 15, 15}, {14, 15, 15}, {15, 15, 15}}};

// Cells outside the image are dropped, so strokes may run past the edge without writing out of
// bounds.
void dot(Image& image, int32_t x, int32_t y)
{
    if (x >= 0 && x < kN && y >= 0 && y < kN)
        image[std::size_t(y * kN + x)] = kBlack;
}

// Both ends are drawn; x0 greater than x1 draws nothing.
void hLine(Image& image, int32_t x0, int32_t x1, int32_t y)
{
    for (int32_t x = x0; x <= x1; ++x)
        dot(image, x, y);
}

void vLine(Image& image, int32_t x, int32_t y0, int32_t y1)
{
    for (int32_t y = y0; y <= y1; ++y)
        dot(image, x, y);
}

// A filled arrowhead whose tip is at (x, y); (dx, dy) is the way it points.
void head(Image& image, int32_t x, int32_t y, int32_t dx, int32_t dy)
{
    // Each step back from the tip widens the head by two cells: 1, 3, 5, 7, 9. For the tip (4, 15)
    // pointing left, d = 4 fills column 8 from y = 11 to 19. When dx is not 0, dy is ignored.
    for (int32_t d = 0; d < 5; ++d) {
        if (dx != 0)
            vLine(image, x - dx * d, y - d, y + d);
        else
            hLine(image, x - d, x + d, y - dy * d);
    }
}

// Every clear cell beside a black one (eight neighbours) becomes white.
void outline(Image& image)
{
    const Image strokes = image;
    for (int32_t y = 0; y < kN; ++y)
        for (int32_t x = 0; x < kN; ++x) {
            if (strokes[std::size_t(y * kN + x)] != kClear)
                continue;
            bool beside = false;
            // Only black neighbours count, not the white ones added in this pass, so the border
            // stays one cell thick. The break leaves the inner loop and `!beside` ends the outer
            // one.
            for (int32_t ny = y - 1; ny <= y + 1 && !beside; ++ny)
                for (int32_t nx = x - 1; nx <= x + 1; ++nx)
                    if (nx >= 0 && nx < kN && ny >= 0 && ny < kN && strokes[std::size_t(ny * kN + nx)] == kBlack) {
                        beside = true;
                        break;
                    }
            if (beside)
                image[std::size_t(y * kN + x)] = kWhite;
        }
}

Image draw(int32_t kind)
{
    Image image;
    image.fill(kClear);
    switch (kind) {
    case 8: // column divider: two close vertical bars, a horizontal double arrow
        vLine(image, 13, 8, 22);
        vLine(image, 17, 8, 22);
        hLine(image, 5, 25, 15);
        head(image, 4, 15, -1, 0);
        head(image, 26, 15, 1, 0);
        break;
    case 9: // row divider: two close horizontal bars, a vertical double arrow
        hLine(image, 9, 23, 13);
        hLine(image, 9, 23, 17);
        vLine(image, 16, 5, 25);
        head(image, 16, 4, 0, -1);
        head(image, 16, 26, 0, 1);
        break;
    case 12: { // magnifier: a ring at the top left, a handle to the bottom right
        for (int32_t y = 0; y < kN; ++y)
            for (int32_t x = 0; x < kN; ++x) {
                // Squared distance from the centre (7, 7) avoids a square root. Along the row y =
                // 7, x = 11 (16) and x = 12 (25) belong to the ring, x = 10 (9) and x = 13 (36) do
                // not.
                const int32_t d2 = (x - 7) * (x - 7) + (y - 7) * (y - 7);
                if (d2 >= 16 && d2 <= 30)
                    dot(image, x, y);
            }
        // The handle starts at (11, 11), squared distance 32, just outside the ring but touching
        // its cell (11, 10). The two extra dots of each step thicken the diagonal.
        for (int32_t i = 11; i <= 18; ++i) {
            dot(image, i, i);
            dot(image, i + 1, i);
            dot(image, i, i + 1);
        }
        break;
    }
    case 13: // stretch between limits: heads pointing at two vertical bars
        vLine(image, 4, 9, 21);
        vLine(image, 26, 9, 21);
        hLine(image, 7, 23, 15);
        head(image, 6, 15, -1, 0);
        head(image, 24, 15, 1, 0);
        break;
    case 14: // move sideways: a vertical line, a head on each side pointing away
        vLine(image, 15, 6, 24);
        hLine(image, 9, 13, 15);
        hLine(image, 17, 21, 15);
        head(image, 8, 15, -1, 0);
        head(image, 22, 15, 1, 0);
        break;
    case 15: // vertical double arrow
        vLine(image, 15, 5, 25);
        head(image, 15, 4, 0, -1);
        head(image, 15, 26, 0, 1);
        break;
    default:
        break;
    }
    // Must follow all strokes, since a stroke drawn later would have no border. An unknown kind
    // has no strokes and stays wholly clear.
    outline(image);
    return image;
}

const std::array<Image, kOwnCursorCount>& images()
{
    // Drawn once, on the first call; the array then stays put, so pointers given out by
    // ownCursorImage remain valid.
    static const std::array<Image, kOwnCursorCount> all = [] {
        std::array<Image, kOwnCursorCount> made{};
        for (std::size_t i = 0; i < kOwn.size(); ++i)
            made[i] = draw(kOwn[i].kind);
        return made;
    }();
    return all;
}

// Slots are indexed by kind, not by image index; those of the standard kinds are not read by
// cursorForKind.
struct OwnTable {
    std::array<platform::window::CursorHandle, 16> cursors{};
    int32_t uses = 0;
};

OwnTable& ownTable()
{
    static OwnTable table;
    return table;
}

platform::window::CursorHandle buildCursor(std::size_t index)
{
    QV::UIA::Picture picture;
    // A failure here costs only this one cursor; the others are still built.
    if (!picture.resize(kN, kN, true))
        return platform::window::kNoCursor;
    picture.setTransparent(1);
    const Image& cells = images()[index];
    for (int32_t y = 0; y < kN; ++y)
        for (int32_t x = 0; x < kN; ++x) {
            const uint8_t cell = cells[std::size_t(y * kN + x)];
            // Pixels have alpha in the top byte: opaque black, opaque white, or 0 for a clear
            // cell.
            picture.at(x, y) = cell == kBlack ? 0xFF000000u : cell == kWhite ? 0xFFFFFFFFu : 0u;
        }
    return QV::UIA::makeCursorFromPicture(picture, kOwn[index].hotX, kOwn[index].hotY);
}

} // namespace

const uint8_t* ownCursorImage(int32_t index) noexcept
{
    return index >= 0 && index < kOwnCursorCount ? images()[std::size_t(index)].data() : nullptr;
}

int32_t ownCursorKind(int32_t index) noexcept
{
    return index >= 0 && index < kOwnCursorCount ? kOwn[std::size_t(index)].kind : 0;
}

void createOwnCursors()
{
    OwnTable& table = ownTable();
    // Only the call that raises the count from 0 builds. Two creates need two releases, and a
    // create after the last release builds everything again.
    if (table.uses++ != 0)
        return;
    table.cursors.fill(platform::window::kNoCursor);
    // Built in the order 9, 8, 12, 13, 14, 15.
    for (std::size_t index : {std::size_t(1), std::size_t(0), std::size_t(2), std::size_t(3), std::size_t(4),
                              std::size_t(5)})
        table.cursors[std::size_t(kOwn[index].kind)] = buildCursor(index);
}

void releaseOwnCursors()
{
    OwnTable& table = ownTable();
    // A surplus release is ignored, so the count cannot go negative and spoil the next create.
    if (table.uses <= 0)
        return;
    if (--table.uses == 0)
        table.cursors.fill(platform::window::kNoCursor);
}

int32_t ownCursorUseCount() noexcept { return ownTable().uses; }

platform::window::CursorHandle cursorForKind(int32_t kind) noexcept
{
    // The window layer's standard kinds for kinds 1 to 7, 10 and 11.
    switch (kind) {
    case 1: return QV::UIA::getCursor(0);
    case 2: return QV::UIA::getCursor(8);
    case 3: return QV::UIA::getCursor(6);
    case 4: return QV::UIA::getCursor(7);
    case 5: return QV::UIA::getCursor(9);
    case 6: return QV::UIA::getCursor(5);
    case 7: return QV::UIA::getCursor(1);
    case 10: return QV::UIA::getCursor(2);
    case 11: return QV::UIA::getCursor(11);
    case 8:
    case 9:
    case 12:
    case 13:
    case 14:
    // Filled by createOwnCursors; after the last release these kinds answer kNoCursor.
    case 15: return ownTable().cursors[std::size_t(kind)];
    default: return platform::window::kNoCursor;
    }
}

void setControlCursor(int32_t kind, QV::QGL::SubFormControl* control)
{
    if (control)
        control->setCursor(cursorForKind(kind));
}

// Keeps the pointer without owning the form, so the form must outlive this object. A null form
// makes both ends do nothing.
ScopedCursor::ScopedCursor(int32_t kind, QV::QGL::Form* form) : form_(form)
{
    if (form_)
        form_->setCursor(cursorForKind(kind));
}

ScopedCursor::~ScopedCursor()
{
    // Sets the arrow rather than the cursor shown before: when a scope nested in another on the
    // same form ends, the form shows the arrow although the outer scope still runs.
    if (form_)
        form_->setCursor(cursorForKind(kArrowCursor));
}

// The caller owns the result and ends the scope with deleteScopedCursor, which also takes the null
// returned when `create` is false.
ScopedCursor* makeScopedCursor(int32_t kind, bool create, QV::QGL::Form* form)
{
    return create ? new ScopedCursor(kind, form) : nullptr;
}

void deleteScopedCursor(ScopedCursor* cursor) { delete cursor; }
