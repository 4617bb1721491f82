#pragma once
// The import library's session log: a plain-text record of what the library
// did in a process (each session's start and request, the file types it
// recognised, what it searched and converted, what went wrong). It is
// written, never read back, and never shown to the user.
//
// The log lives in the folder "Morvex Logs" inside a base folder: the one
// the session names, else the target program's install folder, else the
// Windows folder (registry_settings.h). Its file is named after the time of
// opening in seconds since 1970 ("1386000.log"); every session of the
// process writes into it. Opening deletes the folder's old logs: the ".log"
// and ".txt" files directly in it whose path contains "morvexlog" or whose
// name, read as such a time, lies more than seven days before now (a name
// that is no number counts as 0).
//
// A line is the text as given followed by CR LF, each UTF-16 unit written as
// its low byte. Before the log is opened, and whenever the file cannot be
// written, an entry is lost without a report.
//
// Threads: any thread; the log state is process-wide and guarded. Entries
// of concurrent sessions may interleave (sessions do not overlap).

#include <string>

namespace morvex {

// On the first call in the process opens the log below `baseFolder` (empty:
// the install folder or the Windows folder), then writes `firstLine`; on
// later calls only writes the line.
void OpenSessionLog(const std::u16string& firstLine, const std::u16string& baseFolder);

// Appends one entry to the log.
void WriteLog(const std::u16string& text);
// The same; the flag and the object are not read.
inline void WriteLogFlag(const std::u16string& text, int) { WriteLog(text); }
inline void WriteLog(const std::u16string& text, const void*) { WriteLog(text); }

// The log file's path; empty before the log is opened.
std::u16string SessionLogPath();

// Forgets the open log so that the next OpenSessionLog opens a new one.
// For tests only; never while a session runs.
void ResetSessionLogForTests();

} // namespace morvex
