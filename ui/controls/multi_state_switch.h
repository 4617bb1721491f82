#pragma once
// MultiStateSwitch ("MultiStateSwitch"): a switch whose caption font
// follows its look. Seven font resource ids, one per state (0 leaves the
// font as it is):
//   0 off, 1 on (enabled, neither pressed nor hovered), 2 pressed off,
//   3 pressed on, 4 hovered off, 5 hovered on, 6 disabled.
// "On" is a value other than 0; pressed wins over hovered. After every
// event it handles as a switch, and after an enable change, the switch
// works out its state and takes that state's font when it is set and not
// the one shown.
//
// Threads: GUI thread.

#include "ui/toolkit/switch_control.h"

#include <array>
#include <cstdint>

class MultiStateSwitch : public QV::QGL::SwitchControl {
public:
    static constexpr int32_t kStateCount = 7;
    static constexpr int32_t kDisabledState = 6;

    static const char* className() noexcept { return "MultiStateSwitch"; }
    static QV::QGL::Control* create();

    // The state the switch shows now (the table above).
    int32_t visualState() const noexcept;
    // 0 for a state outside 0..6.
    int32_t stateFont(int32_t state) const noexcept;
    // Stores the id (states outside 0..6 are ignored); the font follows at
    // the next event or enable change.
    void setStateFont(int32_t state, int32_t fontId) noexcept;
    // The two fixed sets of the browser views: their buttons (132, 134,
    // 134, 126, 126, 134, 142) and their tab and mode switches (132, 134,
    // 134, 134, 134, 134, 142). The font follows later, as above.
    void applyButtonFonts() noexcept;
    void applySelectorFonts() noexcept;
    // Value 1 for false, 0 for true, then the state's font at once.
    void setStateInverted(bool inverted);
    // Takes the state's font when it is set and differs from the caption's.
    void updateStateFont();

    bool handleEvent(int32_t code, intptr_t data) override;
    void setEnabled(bool enabled) override;

private:
    std::array<int32_t, kStateCount> fonts_{};
};
