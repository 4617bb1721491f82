/*
 * Keeps one 16-bit state word per virtual key, where held and toggled are separate bits, so
 * changing one leaves the other as it was.
 */
#include "platform/headless/headless_backend.h"

namespace platform::headless {

void HeadlessBackend::setBits(std::uint32_t virtualKey, std::uint16_t bits, bool on) noexcept
{
    // Codes of 256 and up are ignored here and read back as 0.
    if (virtualKey >= keys_.size())
        return;
    std::uint16_t& state = keys_[virtualKey];
    state = on ? std::uint16_t(state | bits) : std::uint16_t(state & ~bits);
}

void HeadlessBackend::setKeyHeld(std::uint32_t virtualKey, bool held) noexcept
{
    setBits(virtualKey, platform::window::kKeyHeld, held);
}

void HeadlessBackend::setKeyToggled(std::uint32_t virtualKey, bool on) noexcept
{
    setBits(virtualKey, platform::window::kKeyToggled, on);
}

std::uint16_t HeadlessBackend::getKeyState(std::uint32_t virtualKey)
{
    return virtualKey < keys_.size() ? keys_[virtualKey] : 0;
}

// Both queries read the same table, so a scripted change shows in both at once.
std::uint16_t HeadlessBackend::getAsyncKeyState(std::uint32_t virtualKey) { return getKeyState(virtualKey); }

} // namespace platform::headless
