#pragma once
// Shortcut files (".lnk" shell links): resolving one to the file or folder it
// names. Writing one is FileName::createShortcut (file_name.h); both read and
// write the published link layout (platform/shelllink).
//
// Resolving reads the link's local path (its UTF-16 form, else its
// code-page form as Windows-1252), and succeeds only when that absolute path
// exists now: nothing is searched for and no one is asked. A Windows-form
// target reaches the disk as every Windows-form name does (file_system.h).
// A link file larger than kMaxShortcutFileSize, or one that does not read as
// a whole link, does not resolve.
//
// Reentrant; any thread.

#include "varave/gp/file_name.h"

#include <cstddef>
#include <string>

namespace QV::GP {

inline constexpr std::size_t kMaxShortcutFileSize = 1u << 20;

// Resolves the shortcut file at linkPath into out: a folder target as an
// absolute folder, a file target by the strict parse, with the shortcut file
// as out's nested name. False (out cleared) when the file cannot be read or
// is no link, or its target is missing, relative or does not parse. noUi is
// the caller's wish that no one be asked; nobody ever is.
bool resolveShortcut(const std::string& linkPath, FileName& out, bool noUi);

} // namespace QV::GP
