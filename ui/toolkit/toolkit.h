#pragma once
// The GUI toolkit's own start and stop, run by the program's module start
// after the window layer and by its exit before the window layer ends.
//
// Threads: GUI thread.

#include <cstdint>

namespace QV::QGL {

// The interface version and build word this toolkit was built with.
inline constexpr uint32_t kInterfaceVersion = 0x4010000; // the window layer's too
inline constexpr uint32_t kBuildWord = 0xF0002;

// Takes a reference on the region node pool first, then checks the
// platform library's version and the caller's: the interface version must
// be 0x4010000 and the build word must end in 2 and lie in 0xF0000..0xFFFFF
// (each mismatch goes to the platform library's error handler as coming
// from "init_qgl"). When a step fails or throws (the error handler throws in
// its throwing mode) the pool reference is given back and the answer is
// false. A successful start registers the toolkit's own control classes
// ("Label", "Switch", "SubForm", "PopupMenu") when they are not registered.
// Every successful start needs one exitToolkit.
bool initToolkit(uint32_t interfaceVersion, uint32_t buildWord);
// Empties the control and form factory tables and gives back the pool
// reference of the matching start.
void exitToolkit();
// How many starts have not been ended yet.
int32_t toolkitStarts() noexcept;

} // namespace QV::QGL
