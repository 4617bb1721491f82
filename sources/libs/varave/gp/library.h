#pragma once
// Start-up and shut-down of the platform library, and who the application is.
//
// The application module calls setLanguage from its first call, init first in
// its start slot and exit last in its stop slot, all on the GUI thread while
// no other thread of the program runs. init checks that the caller was built
// against this library's interface, records the application (code, name,
// module, language) and brings up the library's process-wide services in a
// fixed order; exit takes them down in its own order. Every layered library
// calls checkLibraryVersion from its own start routine.
//
// Each service keeps its own done flag, so exit is safe after a failed start
// or without any start. The functions here take no locks of their own.

#include <cstdint>

namespace platform {
class ResourceModule;
}

namespace QV::GP {

// The interface version and build word this library was built with.
inline constexpr std::uint32_t kLibraryInterfaceVersion = 0x2030000;
inline constexpr std::uint32_t kLibraryBuildWord = 0xF0002;

// Reports a caller built against another interface through the error handler
// (which ends the process): an interface version other than 0x2030000, a
// build word whose low 16 bits are not 2, or one whose upper 16 bits are not
// 0xF, in that order.
void checkLibraryVersion(std::uint32_t interfaceVersion, std::uint32_t buildWord);

// Starts the library. applicationCode packs four characters, the first in the
// highest byte ("QvO5"); applicationName (UTF-8, may be null) keeps at most
// 255 bytes. A second start or a version mismatch is reported through the
// error handler. False, with everything undone by exit(), when a step fails:
// another main-thread object exists, device notifications cannot start, or a
// step runs out of memory.
bool init(std::uint32_t applicationCode, const char* applicationName, std::uint32_t interfaceVersion,
          std::uint32_t buildWord);

// Stops the library; does nothing for services that never started.
void exit();

bool isStarted() noexcept;

// Records the module whose resources hold the catalogues and the language.
// A non-empty code keeps its first 15 bytes. Without a code the user's
// language is chosen when a module is given ("DEU", "SPA", "FRA", "ITA",
// "JPN", anything else "ENG"); with neither, no language is set.
void setLanguage(const platform::ResourceModule* instance, const char* code);
// The language code, or null when no language is set.
const char* language() noexcept;
// The module given to setLanguage, or null.
const platform::ResourceModule* moduleInstance() noexcept;

// The application name: the maker's name "Quorvane" until init stores the
// caller's. Message boxes use it as their default title.
const char* applicationName() noexcept;
std::uint32_t applicationCode() noexcept;

// The volume list is started after device notifications, whose listener keeps
// it current, and stopped before them. The steps are the volume manager's
// initVolumes and exitVolumes; tests hand over their own to watch the order,
// and null steps leave the volume list out of start and stop.
using LibraryStartStep = bool (*)();
using LibraryStopStep = void (*)();
void setVolumeListSteps(LibraryStartStep start, LibraryStopStep stop) noexcept;

} // namespace QV::GP
