#pragma once
// The binding to the import library morvex64, which reads the formats of
// other samplers and converts them into the program's own files. It is a
// shared object loaded at run time, "morvex64.so" in the running program's
// folder, whose entry is GetSamplerObject; sessions with it are
// RunSampleImport (sample_import_session.h). Without the library, or without
// its export, foreign formats are simply unavailable.
//
// Converted instruments are written into the temporary-conversions folder
// ("Temporary Conversions" below localAppDataFolder), which is emptied when
// the library is bound and again when it is let go.
//
// Threads: the first engine's start loads the library and the last engine's
// destruction unloads it, while no session runs; sessions and queries may
// then run on any one thread at a time. The state itself is safe to read from
// any thread.

#include "engine/paths/path.h"

#include "sampleimport/abi/session_records.h"

#include <string>
#include <string_view>

// Loads and binds the library and readies the temporary-conversions folder.
// A second call while the library is bound does nothing more than forget the
// folder's cached path. An export that is missing unloads the library again.
void LoadSampleImportLibrary();
// Empties the temporary-conversions folder (sub-folders included), then lets
// the library go. Safe when nothing is loaded.
void UnloadSampleImportLibrary();

// The program's dialogs, with which the library asks its questions (the
// cancel question of a conversion among them) and lets the user choose a
// folder or a file. The record is the caller's and must stay valid while it
// is installed; null removes it. A bound library gets it at once, every
// later load gets it too, and an unload takes it back before the library
// goes. A library without the export for it keeps its own answers (the
// session log). Not while a session runs.
void setSampleImportDialogs(const super_private_interface_to_sample_import_lib::CSessionDialogs* dialogs);

// The library's entry point; null while it is not bound.
super_private_interface_to_sample_import_lib::GetSamplerObjectFunction sampleImportEntryPoint();
// The library's file version, shown by the about dialog: the version note the
// loaded library carries (at most 63 characters); empty while no library is
// loaded or when it carries none.
std::string sampleImportLibraryVersion();

// The file LoadSampleImportLibrary loads (a native path). An empty text
// restores the default, "morvex64.so" beside the running program. Tests point
// it at a library of their own; set it while nothing is loaded.
void setSampleImportLibraryPath(const std::string& nativePath);
std::string sampleImportLibraryPath();

// Whether this process has the library at all (default true). Off,
// LoadSampleImportLibrary binds nothing and touches no folder, as in a build
// without the library: a process that only plays its own instrument files
// (the offline render benchmark) neither maps the library's code nor pays
// for its load. Set it before the first engine starts.
void setSampleImportLibraryIncluded(bool included);

// "Temporary Conversions" below localAppDataFolder, kept once computed; the
// empty path while the local application-data folder is unknown.
BPath temporaryConversionsFolder();
inline BPath importTempFolder() { return temporaryConversionsFolder(); }

// The extensions (upper case, without dot) of the files the library reads:
// 65 entries in ascending byte order, searched by binary search.
bool isForeignSamplerExtension(std::string_view upperExtension);
