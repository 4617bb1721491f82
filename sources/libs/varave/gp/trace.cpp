#include "varave/gp/trace.h"

#include "varave/gp/text_encoding.h"

#include <unistd.h>

#include <cerrno>

namespace QV::GP {

bool traceEnabled(const char* category)
{
    return category == nullptr || category[0] == '\0' || category[0] == '+';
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
