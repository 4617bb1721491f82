#pragma once
// A minimal diagnostic channel: one line of text per call, for a named
// category. Categories are dot-separated words; one that begins with "+" is
// always printed, any other is off unless the process-wide filter enables it
// (the program never sets one; tests and diagnostics may). Lines go to the
// standard error stream, which stands for the debugger's output here.
// May be called from any thread; each line is written with one system call.

#include <cstddef>
#include <string>
#include <vector>

namespace QV::GP {

// The filter's modes.
enum class TraceFilterMode : int {
    // Only "+" (and empty) categories print. The mode a process starts in.
    plusOnly = 0,
    // A category also prints when a listed name equals it, or equals its
    // beginning up to a dot ("AB" enables "AB.MidiParser"); a leading "-"
    // of the category is ignored.
    listed = 1,
    // Every category without a leading "-" prints; a "-" category prints
    // when it is listed that way ("-QSA.MIDI.Clock", or a beginning of it up
    // to a dot).
    allButMinus = 2,
};

// Replaces the filter. Any thread.
void setTraceFilter(TraceFilterMode mode, std::vector<std::string> names);

// True for a null or empty category or one that begins with "+", and for a
// category the filter enables.
bool traceEnabled(const char* category);

// When the category is enabled, writes the category without its leading "+"
// or "-" followed by ": " (both left out when nothing remains of it), then
// the UTF-8 message (invalid sequences left out), then a line feed.
void trace(const char* category, const char* message, std::size_t length);
void trace(const char* category, const std::string& message);

} // namespace QV::GP
