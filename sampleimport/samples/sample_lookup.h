#pragma once
// Finding a sample file again by name when the place a source stored for it
// no longer holds: the ReCycle and Korg sample links name a file that may
// have moved into a sub-folder of the folder they point to.
//
// Threads: the calling conversion's thread.

#include <string>

namespace morvex {

// The path of the first existing `fileName` in the folders below `folder`,
// searched in listing order, each folder before its own sub-folders;
// `folder` itself is not searched. Names are matched as FileExists does
// (ignoring ASCII case when the exact name is missing). `fileName` must be a
// plain file name: one with a path separator, or "." or "..", could name a
// file outside the folder and is treated as found nowhere. Empty when none
// exists (reported to AssertFailed, source "MachFive").
std::u16string GetKSFCopyFile(const std::u16string& fileName, const std::u16string& folder);

// True for a name that stays inside whatever folder it is joined to: not
// empty, not "." or "..", and without "/", "\" or ":".
bool IsPlainFileName(const std::u16string& fileName);

} // namespace morvex
