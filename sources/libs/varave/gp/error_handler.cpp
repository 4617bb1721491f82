#include "varave/gp/error_handler.h"

#include "varave/gp/message_box.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace QV::GP {

namespace {

constexpr std::size_t kTextLimit = 1024; // a kept text and a report hold at most 1023 characters

std::atomic<bool> g_throwing{false};
std::mutex g_hookMutex;
std::function<void()> g_beforeReport;
std::function<void()> g_afterReport;

// Starts at 1; the one report that takes it to 0 is shown, every later one is
// held. It is never raised again, because that report ends the process.
std::atomic<int> g_reentry{1};
std::atomic<std::thread::id> g_reportingThread{};
std::atomic<bool> g_boxStarted{false};
char g_report[kTextLimit]; // written only by the one report that got through

const char* keptText(const char* text) noexcept
{
    if (text == nullptr || ::strnlen(text, kTextLimit) >= kTextLimit)
        return nullptr;
    return text;
}

// A null file prints as "(null)", the way the C runtime prints a null "%s".
const char* printable(const char* text) noexcept
{
    return text ? text : "(null)";
}

std::function<void()> currentHook(const std::function<void()>& which)
{
    std::lock_guard lock(g_hookMutex);
    return which;
}

// A hook or a presenter that throws must not carry the report back to the
// caller, which relies on the handler never returning.
template <typename F>
void runGuarded(F&& f) noexcept
{
    try {
        f();
    } catch (...) {
    }
}

void showReport() noexcept
{
    g_boxStarted.store(true);
    runGuarded([] {
        showMessageBox(std::string_view(g_report), MessageBoxButtons::ok, MessageBoxResult::noDefault,
                       MessageBoxIcon::none, nullptr);
    });
}

[[noreturn]] void endProcess() noexcept
{
    ::fcloseall();
    std::_Exit(1);
}

[[noreturn]] void holdForever() noexcept
{
    for (;;)
        ::pause();
}

} // namespace

void assertionFailed(const char* file, int line, const char* message)
{
    file = keptText(file);
    message = keptText(message);

    if (g_throwing.load())
        throw Assertion::exception(file, line, message);

    if (g_reentry.fetch_sub(1) - 1 < 0) {
        g_reentry.fetch_add(1);
        // The thread that is already reporting cannot wait for itself: a hook
        // or the box failed inside the first report, so finish that report.
        if (g_reportingThread.load() == std::this_thread::get_id()) {
            if (!g_boxStarted.load())
                showReport();
            endProcess();
        }
        holdForever();
    }
    g_reportingThread.store(std::this_thread::get_id());

    // Formatted before the hook runs, so that the report can still be shown
    // if the hook itself fails.
    if (message)
        std::snprintf(g_report, sizeof g_report, "Error %s:%d\n\n%s", printable(file), line, message);
    else
        std::snprintf(g_report, sizeof g_report, "Error %s:%d", printable(file), line);

    if (auto before = currentHook(g_beforeReport))
        runGuarded(before);
    showReport();
    if (auto after = currentHook(g_afterReport))
        runGuarded(after);
    endProcess();
}

namespace Assertion {

exception::exception(const char* file, int line, const char* message) noexcept
    : file_(file), line_(line), message_(message)
{
    if (message)
        std::snprintf(text_.data(), text_.size(), "Assertion in %s:%d %s", printable(file), line, message);
    else
        std::snprintf(text_.data(), text_.size(), "Assertion in %s:%d", printable(file), line);
}

const char* exception::what() const noexcept
{
    return text_.data();
}

void setThrowing(bool throwing) noexcept
{
    g_throwing.store(throwing);
}

bool isThrowing() noexcept
{
    return g_throwing.load();
}

void setBeforeReportHook(std::function<void()> hook)
{
    std::lock_guard lock(g_hookMutex);
    g_beforeReport = std::move(hook);
}

void setAfterReportHook(std::function<void()> hook)
{
    std::lock_guard lock(g_hookMutex);
    g_afterReport = std::move(hook);
}

} // namespace Assertion
} // namespace QV::GP
