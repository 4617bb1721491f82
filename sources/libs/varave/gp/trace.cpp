/*
 * Filters diagnostic lines by category and writes the enabled ones to standard error. One
 * process-wide filter, guarded by its mutex, holds the mode and the listed names. trace() asks
 * traceEnabled() first, which has released the mutex by the time the line is built and written.
 */
#include "varave/gp/trace.h"

#include "varave/gp/text_encoding.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace QV::GP {

namespace {

struct TraceFilter {
    std::mutex mutex;
    TraceFilterMode mode = TraceFilterMode::plusOnly;
    std::vector<std::string> names;
};

TraceFilter& traceFilter()
{
    // Built on first use, so a trace from another file's static initialiser finds a ready filter.
    static TraceFilter filter;
    return filter;
}

// `name` is the whole of `category` or its beginning up to a dot.
bool namesCategory(const std::string& name, const char* category)
{
    const std::size_t length = std::strlen(category);
    // The size test comes before memcmp so that the comparison stays inside both strings.
    if (name.empty() || name.size() > length || std::memcmp(name.data(), category, name.size()) != 0)
        return false;
    // "AB" matches "AB" and "AB.MidiParser" but not "ABC".
    return name.size() == length || category[name.size()] == '.';
}

} // namespace

void setTraceFilter(TraceFilterMode mode, std::vector<std::string> names)
{
    TraceFilter& filter = traceFilter();
    std::lock_guard<std::mutex> guard(filter.mutex);
    filter.mode = mode;
    filter.names = std::move(names);
}

bool traceEnabled(const char* category)
{
    // Settled before the lock is taken, since the filter has no say in these.
    if (category == nullptr || category[0] == '\0' || category[0] == '+')
        return true;
    TraceFilter& filter = traceFilter();
    std::lock_guard<std::mutex> guard(filter.mutex);
    switch (filter.mode) {
    case TraceFilterMode::plusOnly:
        return false;
    case TraceFilterMode::listed: {
        // Only the category loses its "-"; a listed name that starts with one matches nothing in
        // this mode.
        const char* name = category[0] == '-' ? category + 1 : category;
        for (const std::string& listed : filter.names)
            if (namesCategory(listed, name))
                return true;
        return false;
    }
    case TraceFilterMode::allButMinus:
        if (category[0] != '-')
            return true;
        // Here the "-" stays part of the comparison, so listed names must carry it.
        for (const std::string& listed : filter.names)
            if (namesCategory(listed, category))
                return true;
        return false;
    }
    return false;
}

void trace(const char* category, const char* message, std::size_t length)
{
    if (!traceEnabled(category))
        return;
    std::string line;
    if (category && *category) {
        const char* name = (category[0] == '+' || category[0] == '-') ? category + 1 : category;
        if (*name) {
            line = name;
            line += ": ";
        }
    }
    line += makeValidUTF8String(message, message ? length : 0);
    line += '\n';
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        // Interrupted before anything was written, so the same bytes are tried again. A short
        // write continues at the first unsent byte; other failures drop the rest silently.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void trace(const char* category, const std::string& message)
{
    trace(category, message.data(), message.size());
}

} // namespace QV::GP
