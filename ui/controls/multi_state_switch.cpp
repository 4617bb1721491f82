#include "ui/controls/multi_state_switch.h"

#include <new>

namespace {

constexpr std::array<int32_t, MultiStateSwitch::kStateCount> kButtonFonts{132, 134, 134, 126, 126, 134, 142};
constexpr std::array<int32_t, MultiStateSwitch::kStateCount> kSelectorFonts{132, 134, 134, 134, 134, 134, 142};

} // namespace

QV::QGL::Control* MultiStateSwitch::create()
{
    return new (std::nothrow) MultiStateSwitch;
}

int32_t MultiStateSwitch::visualState() const noexcept
{
    if (!isEnabled())
        return kDisabledState;
    const int32_t on = value() != 0 ? 1 : 0;
    if (pressedCount() > 0)
        return 2 + on;
    if (hoverCount() > 0)
        return 4 + on;
    return on;
}

int32_t MultiStateSwitch::stateFont(int32_t state) const noexcept
{
    return state >= 0 && state < kStateCount ? fonts_[std::size_t(state)] : 0;
}

void MultiStateSwitch::setStateFont(int32_t state, int32_t fontId) noexcept
{
    if (state >= 0 && state < kStateCount)
        fonts_[std::size_t(state)] = fontId;
}

void MultiStateSwitch::applyButtonFonts() noexcept
{
    fonts_ = kButtonFonts;
}

void MultiStateSwitch::applySelectorFonts() noexcept
{
    fonts_ = kSelectorFonts;
}

void MultiStateSwitch::setStateInverted(bool inverted)
{
    setValue(inverted ? 0 : 1);
    updateStateFont();
}

void MultiStateSwitch::updateStateFont()
{
    const int32_t font = fonts_[std::size_t(visualState())];
    if (font != 0 && font != fontId())
        setFont(font);
}

bool MultiStateSwitch::handleEvent(int32_t code, intptr_t data)
{
    // A listener told inside may remove the switch: the form frees it only
    // after this dispatch.
    const bool handled = SwitchControl::handleEvent(code, data);
    if (handled)
        updateStateFont();
    return handled;
}

void MultiStateSwitch::setEnabled(bool enabled)
{
    SwitchControl::setEnabled(enabled);
    updateStateFont();
}
