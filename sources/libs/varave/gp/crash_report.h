#pragma once
// Crash reports: when the program dies of a fault (an invalid memory access,
// an illegal instruction, an abort), it writes a report into the user's crash
// folder and tells the user where the file is.
//
// Everything that needs memory, folders or formatting is prepared when reports
// are enabled; at the crash only async-signal-safe calls run. Only the first
// crash of a process is reported: a thread that crashes while another one is
// reporting waits for the report to end the process. After the report the
// signal's default action runs, so the process still ends by the signal.
//
// The report lies in <Documents>/Quorvane/<application>/Crashlogs (the local
// application-data folder stands in when there is no Documents folder) and is
// named "<start date and time> - <application>[ (<version>)]-mini.qvcrash"
// (or "-full.qvcrash"), with \ / : * ? " < > | in the name replaced by "_".
// A name already taken gets a running number: "... - Zantrel 5 (2)-mini.qvcrash".

#include <cstdint>
#include <string>

namespace QV::GP {

// Report kinds (a bit set).
namespace CrashDumpKind {
inline constexpr std::uint32_t small = 1; // signal, address, registers, back trace
inline constexpr std::uint32_t full = 2;  // the same and the process's memory map
} // namespace CrashDumpKind

// Enables reports once per process (later calls do nothing) and returns true.
// Installs the signal handler, gives the calling thread an alternate signal
// stack and makes every QV::GP::Thread body run under crashFilter().
bool enableCrashReports(const char* applicationName, std::uint32_t kinds);

// Prepares the folder, the report names and the message. Called by
// enableCrashReports with an empty version text.
void prepareCrashReport(const char* applicationName, const char* version, std::uint32_t kinds);

// Switches reports off and returns the state it held (0 off, 1 on, 2 a report
// is being written). A later enableCrashReports prepares everything again.
std::uint32_t disableCrashReports();

// Runs a thread body with an alternate signal stack, so that even a stack
// overflow on the thread is reported. Matches the thread procedure's hook.
void crashFilter(void (*body)(void*), void* context);

// What was prepared, for the caller's information: the folder, the path of
// the report the message names, and the message shown after a report was
// written. Empty before a preparation.
std::string crashFolder();
std::string crashReportPath();
std::string crashMessage();

} // namespace QV::GP
