#pragma once
// The one error handler for internal errors and failed consistency checks.
//
// assertionFailed reports the error to the user in a message box ("Error
// file:line", an empty line and the message) and ends the process with exit
// code 1. It never returns to its caller. Any thread may call it; while one
// report is in progress, a second report from another thread is held forever
// so that the first one is shown, and a second report from the same thread
// (a hook or the box itself failing) finishes the first report at once.
//
// For tests and embedding, a throwing mode turns the report into a
// QV::GP::Assertion::exception instead, and two hooks run around the report.
// All of them start off; the program itself never switches them on.

#include <array>
#include <exception>
#include <functional>

namespace QV::GP {

// Reports an internal error. file and message are UTF-8 and may be null; a
// text longer than 1023 bytes is treated as absent, an empty text stays empty.
// Throws Assertion::exception in throwing mode, otherwise never returns.
[[noreturn]] void assertionFailed(const char* file, int line, const char* message = nullptr);

namespace Assertion {

// Thrown by assertionFailed in throwing mode. The file and message pointers are
// kept, not copied: they must outlive the exception (callers pass literals).
// what() gives "Assertion in file:line message", or "Assertion in file:line"
// without a message, cut at 1023 characters; the text lives in the exception
// itself, so exceptions on different threads never share it.
class exception : public std::exception {
public:
    exception(const char* file, int line, const char* message) noexcept;

    const char* what() const noexcept override;

    const char* file() const noexcept { return file_; }
    int line() const noexcept { return line_; }
    const char* message() const noexcept { return message_; }

private:
    const char* file_;
    int line_;
    const char* message_;
    std::array<char, 1024> text_{};
};

// Settings of the handler. Safe to change from any thread, but meant to be
// set once before the code under test runs.
void setThrowing(bool throwing) noexcept;
bool isThrowing() noexcept;
// Called before the report's message box is built and after it has closed;
// an empty function removes the hook.
void setBeforeReportHook(std::function<void()> hook);
void setAfterReportHook(std::function<void()> hook);

} // namespace Assertion
} // namespace QV::GP
