#pragma once
// A minimal diagnostic channel: one line of text per call, for a named
// category. Categories are dot-separated words; one that begins with "+" is
// always printed, any other is off (no filter is ever configured). Lines go
// to the standard error stream, which stands for the debugger's output here.
// May be called from any thread; each line is written with one system call.

#include <cstddef>
#include <string>

namespace QV::GP {

// True for a null or empty category or one that begins with "+".
bool traceEnabled(const char* category);

// When the category is enabled, writes the category without its leading "+"
// or "-" followed by ": " (both left out when nothing remains of it), then
// the UTF-8 message (invalid sequences left out), then a line feed.
void trace(const char* category, const char* message, std::size_t length);
void trace(const char* category, const std::string& message);

} // namespace QV::GP
