/*
 * Keeps the process arguments and interprets them one at a time; currentSwitch carries the meaning
 * of the last switch over to the plain arguments after it.
 */
#include "ui/window/command_line.h"

namespace QV::UIA {

namespace {

std::vector<std::string>& storedArguments()
{
    // Created on first call, so it can be used even during static initialisation.
    static std::vector<std::string> arguments;
    return arguments;
}

} // namespace

void setProcessArguments(std::vector<std::string> arguments) { storedArguments() = std::move(arguments); }

const std::vector<std::string>& processArguments() { return storedArguments(); }

void toLongPath(const std::string& path, std::string& longPath) { longPath = path; }

bool CommandLineInfo::parseParam(const std::string& text, bool isSwitch, bool isLast)
{
    if (isSwitch) {
        if (text == "register" || text == "regserver")
            currentSwitch = kRegister;
        else if (text == "unregister" || text == "unregserver")
            currentSwitch = kUnregister;
        else if (text == "p")
            currentSwitch = kPrint;
        else if (text == "pt")
            currentSwitch = kPrintTo;
        else
            currentSwitch = 0;
        // Switches accumulate: "-p" turns 4 into 20. An unknown one adds nothing, but it resets
        // currentSwitch, so the next plain argument is a file name again.
        command |= currentSwitch;
    } else {
        switch (currentSwitch) {
        case 0:
        case kNothingParsed:
        case kOpenFile:
        case kPrint:
            toLongPath(text, fileName);
            break;
        case kPrintTo: {
            std::string* empty = nullptr;
            for (std::string& argument : arguments) {
                if (argument.empty()) {
                    empty = &argument;
                    break;
                }
            }
            // All three strings are taken, so a fourth plain argument after "pt" is refused.
            if (!empty)
                return false;
            toLongPath(text, *empty);
            break;
        }
        default:
            return false;
        }
    }
    // Only an untouched 4 is resolved here; after "-p a.txt" the command stays 20.
    if (isLast && command == kNothingParsed)
        command = fileName.empty() ? kNoFile : kOpenFile;
    return true;
}

} // namespace QV::UIA
