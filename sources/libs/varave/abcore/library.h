#pragma once
// Start and end of the audio bridge library.
//
// The program calls initAudioBridge once at start, after the GUI toolkit's
// start, and exitAudioBridge at the end, both on the GUI thread while no
// audio runs.

#include <cstdint>

namespace QV::AB {

// The interface version callers of this library are built against.
inline constexpr std::uint32_t kAudioBridgeInterfaceVersion = 0x3020000;

// Checks the platform library this one was built against, then the caller:
// its expected version must be 0x3020000 and its build word must have 2 in
// the low 16 bits and 0xF in the high 16 bits. A second start without
// exitAudioBridge, or a failed check, goes to the platform library's error
// handler, which does not return (it throws in its throwing mode). True.
bool initAudioBridge(std::uint32_t expectedVersion, std::uint32_t buildWord);

// Clears the started flag; nothing else is released.
void exitAudioBridge() noexcept;

bool isAudioBridgeStarted() noexcept;

} // namespace QV::AB
