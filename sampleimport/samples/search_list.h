#pragma once
// The sample search list: the folders in which a sample that an instrument
// refers to by a path that no longer holds is sought. One list serves the
// whole process. CheckSearchDB fills it once, the first time a sample must
// be searched for, from
// - the host's search folders of the session's options or, when the host
//   hands none, the program's own sample-search folders in the registry
//   (current user, key "SOFTWARE\Quorvane\Zantrel2", values
//   "searchDBFolderCustom_0000" to "..._0099", read until the first missing
//   or empty one); a folder in the program's "@" stored form is decoded and
//   a relative one is resolved against the folder of the instrument being
//   converted;
// - the folders of "CustomSearchPaths" in the settings file, separated by
//   ";", each taken only when it exists.
// Every folder is added once (an equal text already listed is not added
// again), followed by all of its sub-folders, depth-first in listing order
// and without a duplicate test. Symbolic links are listed but never entered,
// so a link loop cannot make the walk run forever.
//
// The converters never read the list: they hand it with every sample
// reference to LocateAndConvertSample, which calls CheckSearchDB when the
// list is empty and adds the folder of every sample it finds.
//
// Threads: the list and its done flag are process-wide and unguarded;
// sessions run one at a time (session_entry.h), and only they use them.

#include "sampleimport/abi/session_records.h"
#include "sampleimport/support/array_work.h"

#include <string>

namespace morvex {

// The process-wide list, empty at load.
StringVector& SampleSearchList();

// Fills `searchList` as above on the first call in the process; every later
// call returns at once, even when the first one added nothing. `options`
// may be null (no host folders). `baseFolder` is the folder relative
// folders of the host or the registry are resolved against, with its
// separator. Writes "In checking SearchDB", "Checking <folder>" for each
// registry folder and "Out of checking SearchDB" to the session log.
void CheckSearchDB(const super_private_interface_to_sample_import_lib::CImportOptions* options,
                   const std::u16string& baseFolder, StringVector& searchList);

// Empties the process-wide list and clears the done flag. For tests only
// (ResetSessionForTests calls it); never while a session runs.
void ResetSearchListForTests();

} // namespace morvex
