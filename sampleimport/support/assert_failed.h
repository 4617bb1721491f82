#pragma once
// The import library's failed-check hook. Every internal check that fails
// (an index outside an array, a range past its end, a width the operation
// does not know) calls AssertFailed with the source module, the function's
// name and the line, and then goes on with its own safe fallback: the hook
// itself never stops, throws or changes anything.
//
// By default a report has no effect at all. Tests (and a debugging session)
// may install a sink that sees every report.
//
// Threads: any thread may report. The sink is process-wide; install and
// remove it while no import session runs.

namespace morvex {

// Receives every report. `source` and `function` are never null and stay
// valid only for the duration of the call.
class AssertSink {
public:
    virtual ~AssertSink() = default;
    virtual void report(const char* source, const char* function, int line) noexcept = 0;
};

// Reports a failed check. Null texts are reported as empty texts.
void AssertFailed(const char* source, const char* function, int line) noexcept;

// Installs `sink` (null removes it) and returns the one it replaces.
AssertSink* SetAssertSink(AssertSink* sink) noexcept;

} // namespace morvex
