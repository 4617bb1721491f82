#include "platform/headless/headless_backend.h"

namespace platform::headless {

void HeadlessBackend::setKeyHeld(std::uint32_t virtualKey, bool held) noexcept
{
    if (virtualKey >= keys_.size())
        return;
    std::uint16_t& state = keys_[virtualKey];
    state = held ? std::uint16_t(state | platform::window::kKeyHeld)
                 : std::uint16_t(state & ~platform::window::kKeyHeld);
}

void HeadlessBackend::setKeyToggled(std::uint32_t virtualKey, bool on) noexcept
{
    if (virtualKey >= keys_.size())
        return;
    std::uint16_t& state = keys_[virtualKey];
    state = on ? std::uint16_t(state | platform::window::kKeyToggled)
               : std::uint16_t(state & ~platform::window::kKeyToggled);
}

std::uint16_t HeadlessBackend::getKeyState(std::uint32_t virtualKey)
{
    return virtualKey < keys_.size() ? keys_[virtualKey] : 0;
}

std::uint16_t HeadlessBackend::getAsyncKeyState(std::uint32_t virtualKey) { return getKeyState(virtualKey); }

} // namespace platform::headless
