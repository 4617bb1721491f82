#include "ui/window/cursors.h"

#include "ui/window/window_platform.h"

#include <array>
#include <optional>

namespace QV::UIA {

namespace pw = platform::window;

namespace {

std::array<pw::CursorHandle, kCursorKindCount> g_cursors{};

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
    return kind >= 0 && kind < kCursorKindCount ? g_cursors[std::size_t(kind)] : pw::kNoCursor;
}

} // namespace QV::UIA
