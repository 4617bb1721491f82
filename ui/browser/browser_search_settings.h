#pragma once
// The browser's settings in the user's preferences, and among them the
// stored search layouts: the values
// "BrowserSearchSettingsSize" (the blob's length) and
// "BrowserSearchSettingsData" (the blob as Base64 text) under the program's
// key ("Software\Quorvane\" and the application's name). The blob's form
// is search_layouts.h's.
//
// Threads: GUI thread.

#include "ui/browser/model/search_layouts.h"

namespace QV::GP {
class RegistryKey;
}

namespace BRWS {

// The program's key of the user's preferences, where the browser keeps its
// settings, opened for reading or for writing; true on success.
bool openBrowserSettingsKey(QV::GP::RegistryKey& key, bool write);

// Fills the layouts from the preferences; a key or value that is missing or
// does not read gives the default layouts. True when the stored layouts
// were taken.
bool loadSearchSettings(SearchLayouts& layouts);
// Writes every setting of the four layouts; false, nothing written, when the
// key cannot be opened for writing.
bool saveSearchSettings(const SearchLayouts& layouts);

} // namespace BRWS
