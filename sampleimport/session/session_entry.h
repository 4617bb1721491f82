#pragma once
// The session entry: GetSamplerObject (declared in abi/session_records.h),
// the import library's entry and the one way in from the program. Each
// call runs one session on the caller's thread: it lists what a source holds
// (drives, disk images, folders, files, the objects inside sampler disks and
// containers), identifies one file, or hands a conversion to the dispatcher.
//
// Process-wide state: the first session of the process opens the session log
// and clears the library's temporary folder ("Morvex Temp"), keeping only
// "Macintosh Indexes.ini" files; it also reads "ShowTopLevelContainerFiles"
// once. Every session reconsiders "CheckForLoopFiles". A drive listing
// remembers the disk images it found, which the listings of the "Virtual
// Drives" group (338) and of one family (304) read later.
//
// Virtual paths: a CD drive is the six-decimal text of its CD-ROM number
// plus 64 times its device type, then "\" ("640.000000\" for drive 0 with an
// Akai disc); a disk image is its file's path in braces. They never reach
// the file system here.
//
// Threads: sessions may come from any thread; each takes one process-wide
// recursive lock for its whole length, so they run one at a time (a callback
// may start a nested session on the same thread).

#include "sampleimport/support/sampler_objects.h"

#include <cstdint>

namespace morvex {

// Session type codes of requests and results.
inline constexpr int32_t kIdentifyType = 0;       // request: identify the file at `path`
inline constexpr int32_t kDriveRootType = 1;      // result: a drive root
inline constexpr int32_t kFamilyType = 304;       // a family of disk images, named by `name`
inline constexpr int32_t kVirtualDrivesType = 338; // the "Virtual Drives" group
inline constexpr int32_t kDriveListingType = 65536; // request: list the drives (and up)
inline constexpr int32_t kDriveLettersBit = 0x20000; // with the drive listing: the drive roots too

// Whether sample files are examined for loop data, as the last session
// decided.
bool LoopChecksEnabled();

// Forgets every process-wide session state (the first session runs its
// start-up steps again, the image lists and the sample search list are
// empty, loop checks are on).
// For tests only; never while a session runs.
void ResetSessionForTests();

} // namespace morvex
