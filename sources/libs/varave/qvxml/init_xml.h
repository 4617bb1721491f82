#pragma once
// Start and end of the XML document wrapper and of the XML library under it.
//
// The wrapper's start and end run on the GUI thread at start-up and
// teardown, while no document is in use; documents may be used on any thread
// in between. The XML library under it starts with the first document made
// or parsed (startXmlLibrary, on whichever thread that is) and ends with the
// wrapper only when it was started.

#include <cstdint>

namespace QV::XML {

// The wrapper's interface version and the build word its callers pass.
inline constexpr std::uint32_t kXmlInterfaceVersion = 0x2000000;
inline constexpr std::uint32_t kXmlBuildWord = 0xF0002;

// Starts the wrapper once per process. Each failed check goes to the platform
// error handler with the source "init_xml", which never returns (it throws in
// its throwing mode): line 48 when already started; the platform library's
// version check (0x2030000, 0xF0002); line 106 for an interface version other
// than 0x2000000; line 109 when the build word's low 16 bits are not 2; line
// 112 when its high 16 bits are not 0xF.
void initXmlSubsystem(std::uint32_t interfaceVersion, std::uint32_t buildWord);
// Starts the XML library once (thread-safe); the wrapper's document
// operations call it before their first use of the library. An error of the
// library's own start is swallowed: documents then fail one by one.
void startXmlLibrary();
// Ends the wrapper, and the XML library when it was started. No document may
// be used afterwards.
void terminateXmlSubsystem();
bool isXmlSubsystemStarted() noexcept;
// Whether the XML library has been started (a document made or parsed since
// the last end).
bool isXmlLibraryStarted() noexcept;

} // namespace QV::XML
