#pragma once
// The window layer's own start and stop, run by the program's module start
// after the platform library and before the GUI toolkit, and by its exit
// after the application has been deleted.
//
// Threads: GUI thread; the thread that initialises the layer becomes the
// GUI thread.

#include <cstdint>

namespace QV::UIA {

// The interface version and build word this layer was built with.
inline constexpr uint32_t kInterfaceVersion = 0x4010000;
inline constexpr uint32_t kBuildWord = 0xF0002;

// Checks the platform library's version, then the caller's: the interface
// version must be 0x4010000 and the build word must end in 2 and lie in
// 0xF0000..0xFFFFF (each mismatch is reported to the platform library's
// error handler as coming from "init_uia"). Then builds the key tables and
// adapts them to the layout, guards against a second initialisation, and
// opens the hidden event window on the back end (setWindowPlatform). When a
// step fails, shutdown runs and the answer is false.
bool initialize(uint32_t interfaceVersion, uint32_t buildWord);
// Closes the hidden event window and clears the guard.
void shutdown();
bool isInitialized() noexcept;

// The version test of initialize; the GUI toolkit, which expects the same
// interface version, reports its mismatches under its own source name.
void checkInterfaceVersion(uint32_t interfaceVersion, uint32_t buildWord, const char* source = "init_uia");

} // namespace QV::UIA
