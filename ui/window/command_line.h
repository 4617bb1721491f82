#pragma once
// The process's command line: what start-up opens or does.
//
// Switches ("-register", "-pt") select a command; plain arguments fill the
// file name or, after "pt", three further strings. Only '-' marks a switch:
// a leading '/' begins an absolute path here.
//
// Threads: GUI thread.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace QV::UIA {

// The command line as the program received it: the program's name first.
// enterModule stores it; set before parseCommandLine runs.
void setProcessArguments(std::vector<std::string> arguments);
const std::vector<std::string>& processArguments();

// The long form of a path (UTF-8). Paths here have one form only, so the
// path is its own long form.
void toLongPath(const std::string& path, std::string& longPath);

class CommandLineInfo {
public:
    // Values of `command`.
    static constexpr int32_t kNothingParsed = 4;
    static constexpr int32_t kOpenFile = 8;
    static constexpr int32_t kNoFile = 0;
    // Switch values, ORed into `command` after 4.
    static constexpr int32_t kRegister = 1;
    static constexpr int32_t kUnregister = 2;
    static constexpr int32_t kPrint = 16;
    static constexpr int32_t kPrintTo = 32;

    virtual ~CommandLineInfo() = default;

    // One argument: a switch (without its '-') sets the current switch and is
    // ORed into the command ("register"/"regserver" 1, "unregister"/
    // "unregserver" 2, "p" 16, "pt" 32, anything else 0; compared with case).
    // A plain argument becomes the file name (current switch 0, 4, 8 or 16)
    // or the first empty further string (32); with nowhere to go it is
    // refused (false). After the last argument a command still at 4 becomes
    // 8 with a file name and 0 without.
    virtual bool parseParam(const std::string& text, bool isSwitch, bool isLast);

    int32_t command = kNothingParsed;
    int32_t currentSwitch = 0;
    std::string fileName;                     // UTF-8
    std::array<std::string, 3> arguments;     // after "pt"
};

} // namespace QV::UIA
