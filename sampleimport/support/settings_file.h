#pragma once
// The library's settings file: "morvex.ini" in the folder of the host
// process's executable (GetAppPath). Nothing writes it; a user or an
// installer may put it there to tune behaviour that the session records do
// not carry. Without it every setting takes its built-in default.
//
// Format: 8-bit text (LoadTextFile), lines ended by CR LF (a file with bare
// LF ends reads as one line), each line trimmed of the codes 1 to 32. A line
// without "=" is ignored, and so is one that starts with ";", "'", "\" or
// "//". Otherwise the text before the first "=" is the key (lower-cased) and
// the text up to a second "=" the value, both trimmed; a value that starts
// and ends with a double quote loses that one pair.
//
// The file is read once per process, on the first lookup; a change takes
// effect only in a new process.
//
// Threads: any thread; the table is process-wide and built under a lock.

#include <string>

namespace morvex {

// The value of `key` (any letter case): the first line's value when the key
// occurs twice; kNotThere (collection.h) when the key is not set or there
// is no file. Values keep their case: callers compare them exactly.
std::u16string ReadIniValue(const std::u16string& key);

// Forgets the table so that the next lookup reads the file again. For tests
// only; never while a session runs.
void ResetSettingsForTests();

} // namespace morvex
