#pragma once
// The content database's view of the process's content-library map: the
// QV::DB::ContentLibraries implementation over it, and the import of a
// library's pre-built database ("db.cache") into the database.
//
// installRegisteredLibraries installs both at start-up (before the database's
// threads run); removeRegisteredLibraries takes them away again.

#include "varave/gp/file_name.h"

#include <string>

namespace QV::DB {

void installRegisteredLibraries();
void removeRegisteredLibraries();

// A location of a pre-built database: the root "librarydir" is the library's
// folder, whose file URL is `baseUrl` (the text is appended to it); any other
// root goes to the database's location resolver. False when it cannot be
// resolved.
bool resolveLibraryUrl(const std::string& baseUrl, const std::string& root, const std::string& relative,
                       GP::FileName& out);

} // namespace QV::DB
