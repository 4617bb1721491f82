#pragma once
// What the program says about an argument of its command line that it does
// not open: a file that does not exist, a file of a kind it does not open
// from the command line, an option it does not know, or the files named
// before the last, which alone is opened. Each goes to standard error
// ("zantrel: " and the text) and, while windows show on a display, the same
// text in a message box (error icon, OK).
//
// Threads: GUI thread.

#include <string>
#include <vector>

// "\"<path>\" does not exist."
std::string missingFileText(const std::string& path);
// Names the kinds the program opens from the command line (the form
// manager's load extensions).
std::string unopenedKindText(const std::string& path);
// For an argument that begins with a minus sign and is no option the
// program knows.
std::string unknownOptionText(const std::string& argument);
// For several files named: the last is the one opened, the others are
// listed one a line.
std::string onlyLastFileText(const std::string& opened, const std::vector<std::string>& others);
void reportCommandLineProblem(const std::string& text);
