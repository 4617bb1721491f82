#pragma once
// What the patch data code needs of the engine's editing layer and the
// content-library registry. Those layers install their implementation at
// start-up (setPatchServices, setContentLibraryLookup); until then the
// defaults below serve, and tests install doubles.
//
// Threads: the calls come from the thread of the copy, paste or save that
// needs them (GUI, loader or "Script" thread); an implementation may be
// called from several such threads at once.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class BBank;
class BEngine;
class BProgram;

namespace SER {

class PatchServices {
public:
    virtual ~PatchServices() = default;

    // The engine's error hook: a copy export failed with `what` (the text of
    // the exception). The default ignores it: nothing is handed out either.
    virtual void reportError(BEngine& engine, const char* what);
    // The instrument at `address` changed through a paste. The default does
    // nothing.
    virtual void instrumentChanged(BEngine& engine, int32_t address);
};

// The installed services (the defaults when none is).
PatchServices& patchServices();
// Installs `services` (null: the defaults). The caller keeps it alive while
// it is installed; set once at start-up, before other threads use it.
void setPatchServices(PatchServices* services);

// The content-library registry as the patch data code sees it: true, with the
// library's name, when a library is registered under `libraryId` (the header's
// library id in hexadecimal-digit form) and sub-id 0. Without an installed
// lookup the process's content-library map answers (content_libraries.h);
// tests install their own. Any thread; the lookup itself must be safe to call
// from several threads at once.
// Setting one answers the lookup it replaces, so that a test can put it
// back.
using ContentLibraryLookup = std::function<bool(uint32_t libraryId, std::string& name)>;
ContentLibraryLookup setContentLibraryLookup(ContentLibraryLookup lookup);
bool findContentLibrary(uint32_t libraryId, std::string& name);

// The messages of failed loads.
inline constexpr const char* kCorruptPatchMessage = "This patch is corrupt and cannot be loaded.";
inline constexpr const char* kProgramTooOldMessage =
    "Your version of Zantrel is too old to load this file.\nPlease update to the latest version.";

// Shows the message that belongs to a load outcome in a message box
// (BMessageBox::show, any thread): 3, 5 and 7 the corrupt-patch message
// (error icon); 4 and 8 the too-old message (information icon); no box for
// others. Returns the outcome.
int32_t showLoadResult(int32_t outcome);

// The library id and flags word of the last instrument that has a library
// id, in slot order and within a slot in the order of its program list: of
// slot `slot` (0 .. 63), or of the whole rack for -1. Both 0 when none has
// one. Control thread; the rack is not changed meanwhile.
void instrumentLibraryIds(const BEngine& engine, int32_t slot, uint16_t& libraryId, uint32_t& flags);
// The same over a rack that is not (yet) the engine's, such as a load's
// staging.
void instrumentLibraryIds(const BBank& rack, int32_t slot, uint16_t& libraryId, uint32_t& flags);

// Serialises the writers of sound-item repositories (undo snapshots, preset
// and snapshot files): taken before a repository is built, released on every
// path out. Recursive, so that a writer may call another while holding it.
std::recursive_mutex& repositoryLock();

} // namespace SER
