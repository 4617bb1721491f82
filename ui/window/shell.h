#pragma once
// Shell services: opening files and documents with the programs the desktop
// associates with them, and loading dynamic libraries.
//
// Threads: GUI thread for opening (it waits for the desktop's opener);
// libraries from any thread.

#include "varave/gp/file_name.h"

namespace platform::module {
class Module;
}

namespace QV::UIA {

// Opens the file or folder with its associated program. False for an empty
// name, when no program takes it, or when the opener fails. There is no
// "open with" chooser here.
bool openFile(const QV::GP::FileName& name);
// Opens a document or an address (UTF-8, handed on unchanged). False for
// null or an empty text and when the opener fails.
bool openDocument(const char* text);

// A loaded library; null for none.
using LibraryHandle = platform::module::Module*;
// Loads a library by path (UTF-8; a bare name is searched in the system's
// folders); null when it does not load.
LibraryHandle loadLibrary(const char* path);
// An export of the library; null when it has none or the handle is null.
void* getLibrarySymbol(LibraryHandle library, const char* name);
// Unloads; null is ignored. The handle and its symbols are invalid after.
void freeLibrary(LibraryHandle library);

} // namespace QV::UIA
