#pragma once
// The picture a form's manager holds loaded for an id, read without
// counting a use: for controls that measure a picture another part of the
// toolkit acquired (a switch's, a label's). Null when detached, without a
// manager, or while the picture is not loaded.
//
// Threads: GUI thread.

#include <cstdint>

namespace QV::QGL {
class Form;
}
namespace QV::UIA {
class Picture;
}

const QV::UIA::Picture* heldPicture(const QV::QGL::Form* form, int32_t id) noexcept;
