#pragma once
// The process-wide map of content libraries, keyed by (id, sub-id) in that
// order, and the operations that fill it, look libraries up, register new
// ones, add them to the libraries tab and write them back at exit.
//
// Ids are 16-bit values held in 32 bits: 0 the factory library, 0x0010 to
// 0x0999 and 0x5001 to 0x5049 the libraries listed under the key "Content"
// (the binary-coded decimal form of the number in the value name
// "z2lib0123"), 0x5000 "UserPatches", 0x5001 "Vesk2", ids the product
// registry reports, and 0x7fff the legacy libraries, told apart by their
// sub-id (the legacy code). Ids from 0x5101 up other than 0x7fff are never
// looked up.
//
// Threads: the map changes on the GUI thread (the scan at start, the
// registrations, the release at exit), under the exclusive hold of
// contentLibraryLock. The loader, database and GUI threads look libraries up
// under its shared hold: lookUpContentLibrary copies what they need, so a
// reader never sees a record that is still being built. findContentLibrary
// and nextContentLibrary hand out the records themselves, for the GUI thread.

#include "engine/settings/content_library.h"
#include "engine/base/rw_lock.h"

#include <cstdint>
#include <optional>
#include <string>

// The map's lock.
BRWLock& contentLibraryLock();

// Rebuilds the map from the registry and the product service (nothing when
// flag is 0). The end of LoadPreferences.
void scanContentLibraries(int flag);
// Steps the factory library's "new" mark, writes every library back (with
// flag set), destroys the records and empties the map. The end of
// SavePreferences.
void releaseContentLibraries(int flag);

// GUI thread. None at once for ids from 0x5101 up other than 0x7fff.
ContentLibrary* findContentLibrary(int32_t id, uint32_t subId);
// The library after `after` in map order whose id lies in 1..0x4fff or above
// 0x5100 (the first such for null); null after the last.
ContentLibrary* nextContentLibrary(const ContentLibrary* after);

// What another thread may learn of a registered library.
struct ContentLibraryInfo {
    int32_t id = 0;
    uint32_t subId = 0;
    std::string name;
    BPath folder;
    // The library's description container; none for a legacy library.
    BPath infoFile;
};
// Any thread: a copy of the library (id, subId), with the same rule as
// findContentLibrary.
std::optional<ContentLibraryInfo> lookUpContentLibrary(int32_t id, uint32_t subId);
// Any thread: the copy of the library after (id, subId) in the order of
// nextContentLibrary; from the first with a null key.
std::optional<ContentLibraryInfo> lookUpNextContentLibrary(const ContentLibraryInfo* after);

// Any thread: whether the library's pre-built database awaits its import
// (ContentLibrary::dbCacheImportNeeded on a copy taken under the lock); false
// for a library not registered.
bool contentLibraryDbCacheImportNeeded(int32_t id, uint32_t subId);

// Adds or updates a library; with `write` it also records it in the
// registry ("Content" value, "ContentDir", "Visibility", "ContentVersion").
// False when a registry step failed, the user declined the confirmation, or
// the library is restricted or was stored with a visibility other than 3.
bool registerContentLibrary(int32_t id, const std::string& name, const BPath& folder, bool write);
// Records and adds the legacy library whose code is the identifier's upper
// half; false when the table has no such code (or, for the code 8766, the
// letter is an h).
bool addLegacyLibrary(uint32_t identifier, char firstLetter, const BPath& folder);

bool isRestrictedLibraryId(int32_t id);
// The legacy row whose code is the identifier's upper 16 bits.
std::optional<std::string> legacyLibraryName(uint32_t identifier);
uint32_t legacyLibraryProduct(uint32_t identifier);
// The number 123 becomes 0x123.
int32_t binaryCodedLibraryId(int32_t number);

// Asks once per run (until releaseContentLibraries) whether registry changes may be made with administrator
// rights; true once the user confirmed.
bool confirmPermanentChanges();

// "ContentDir" of "Zantrel 5 Demo Content"; empty when none. Kept for the process.
BPath demoContentFolder();
// The user's documents + "Quorvane" + "User Content"; empty while the
// documents folder is unknown.
BPath userContentFolder();

// --- Adding libraries to the libraries tab --------------------------------------

// The messages (the "%s" filled with a library name).
inline constexpr const char* kReinstallLibraryMessage =
    "A part of '%s' could not be found. Please re-install the library!";
inline constexpr const char* kCannotAddProductMessage = "This product cannot be added to the Zantrel Libraries tab";
inline constexpr const char* kLibraryExistsMessage = "'%s' already exists within the Zantrel Libraries tab";
inline constexpr const char* kCouldNotAddMessage = "Could not add '%s'";

// How many of the messages above the registrations have shown so far: a
// caller tells by it whether a failed registration explained itself.
uint32_t libraryRefusalsShown();

// A library with the info file `infoFile` ("<name>_info.zqx") in `folder`.
bool addLibraryFromInfoFile(const BPath& folder, const BPath& infoFile, bool& recognised);
// A library described by a product's information.
bool addLibraryFromProductInfo(const InstalledContentProduct& product, bool& recognised);
// A legacy library recognised by the instrument files in its folder.
bool addLegacyLibraryFromFolder(const BPath& folder, bool& recognised);
// Looks through the folder's instruments for a library reference; the
// outputs keep what they held until the probe writes them.
bool probeLibraryFolder(const BPath& folder, int32_t& libraryId, uint32_t& legacyIdentifier, char& firstLetter);
