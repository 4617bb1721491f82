#pragma once
// "Add Library": the search of a folder the user chose for the libraries
// it holds. First every product descriptor in it (file names containing
// ".qvcnt"), whose product entries the product service reads; when none
// gave a library, every description file ("_info.zqx"); when still nothing
// was found, or a description failed, the folder itself. Only the folder's
// own files count (not its sub-folders), and names beginning with "." are
// passed over. The registrations show their own messages; a folder where
// nothing was registered and no registration said why says "No library
// found.", or, when a descriptor or description in it cannot be read, which
// one and why. A folder that cannot be listed says so and is not searched.
//
// Threads: GUI thread (the library map changes).

#include "engine/settings/content_library.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Reads the product entries a descriptor describes: 0 when read (the
// entries appended to `out`), 3 while the product service has no facade, 4
// while it is not ready, other values for other failures.
using LibraryDescriptorReader
    = std::function<uint32_t(const BPath& descriptor, std::vector<InstalledContentProduct>& out)>;

inline constexpr const char* kNoLibraryFoundMessage = "No library found.";

// True when every registration it made succeeded and at least one library
// was registered; false for a path that names a file. `registered`, when
// given, receives the number of libraries it did register: a folder of two
// where one was refused answers false, yet the other one is in the list.
bool addLibraryFromFolder(const BPath& folder, const LibraryDescriptorReader& readDescriptor,
                          int32_t* registered = nullptr);

// The folder's own files (no sub-folders, no names beginning with "."),
// sorted by name, whose names contain `part` compared without case.
std::vector<std::string> folderFilesContaining(const std::string& folder, const std::string& part);
