/*
 * Keeps the back end in one process-wide atomic pointer, which is borrowed and never deleted here.
 */
#include "ui/window/window_platform.h"

#include <atomic>

namespace QV::UIA {

namespace {
std::atomic<platform::window::Backend*> g_backend{nullptr};
}

void setWindowPlatform(platform::window::Backend* backend) noexcept { g_backend.store(backend); }

platform::window::Backend* windowPlatform() noexcept { return g_backend.load(); }

} // namespace QV::UIA
