/*
 * Keeps one table of shared cursor handles, filled from the back end, and answers lookups by kind
 * from it. The same table later tells destroyCursor which handles must be left alone. Cursors made
 * from pictures stay outside the table, so they are the ones that destroyCursor passes on.
 */
#include "ui/window/cursors.h"

#include "ui/window/picture.h"
#include "ui/window/window_platform.h"

#include <algorithm>

#include <array>
#include <optional>

namespace QV::UIA {

namespace pw = platform::window;

namespace {

std::array<pw::CursorHandle, kCursorKindCount> g_cursors{};

// The position is the cursor kind, so the order must match the list in the header. The empty entry
// sits at index 12, kNoCursorKind.
constexpr std::array<std::optional<pw::SystemCursor>, kCursorKindCount> kShapes = {
    pw::SystemCursor::Arrow,  pw::SystemCursor::Cross,    pw::SystemCursor::Hand,   pw::SystemCursor::IBeam,
    pw::SystemCursor::No,     pw::SystemCursor::SizeAll,  pw::SystemCursor::SizeNESW, pw::SystemCursor::SizeNS,
    pw::SystemCursor::SizeNWSE, pw::SystemCursor::SizeWE, pw::SystemCursor::UpArrow, pw::SystemCursor::Wait,
    std::nullopt,             pw::SystemCursor::Hand,     pw::SystemCursor::Hand,   pw::SystemCursor::Arrow,
    pw::SystemCursor::Arrow,
};

} // namespace

bool loadStandardCursors()
{
    // Reset before the back end is looked up, so a repeated call without one leaves no old handles
    // behind.
    g_cursors.fill(pw::kNoCursor);
    pw::Backend* backend = windowPlatform();
    if (!backend)
        return true;
    for (std::size_t kind = 0; kind < kShapes.size(); ++kind) {
        if (kShapes[kind])
            g_cursors[kind] = backend->cursors().loadCursor(*kShapes[kind]);
    }
    return true;
}

pw::CursorHandle getCursor(int32_t kind) noexcept
{
    // The range check precedes the cast, because a negative kind would become a huge index.
    return kind >= 0 && kind < kCursorKindCount ? g_cursors[std::size_t(kind)] : pw::kNoCursor;
}

pw::CursorHandle makeCursorFromPicture(const Picture& picture, int32_t hotSpotX, int32_t hotSpotY)
{
    pw::Backend* backend = windowPlatform();
    if (!backend || !picture.pixels() || picture.width() <= 0 || picture.height() <= 0)
        return pw::kNoCursor;
    // -1 asks for the centre: a picture 32 wide gives 16. Other values are clamped below, so 40
    // becomes 31.
    const int32_t x = hotSpotX == -1 ? picture.width() / 2 : hotSpotX;
    const int32_t y = hotSpotY == -1 ? picture.height() / 2 : hotSpotY;
    return backend->cursors().createCursor(picture.createAlphaBitmap(), std::clamp(x, 0, picture.width() - 1),
                                           std::clamp(y, 0, picture.height() - 1));
}

void destroyCursor(pw::CursorHandle cursor)
{
    if (cursor == pw::kNoCursor || std::find(g_cursors.begin(), g_cursors.end(), cursor) != g_cursors.end())
        return;
    if (pw::Backend* backend = windowPlatform())
        backend->cursors().destroyCursor(cursor);
}

} // namespace QV::UIA
