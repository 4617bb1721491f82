// The run-time warning channel: every statement and evaluator reports its
// problems here, into the engine's status text. Formatting goes through
// fixed buffers on the stack (BString::format takes a lock and heap texts
// allocate, neither of which the audio thread may do).

#include "engine/model/engine.h"
#include "engine/script/script_processor.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kPrefix[] = "SCRIPT WARNING: ";

} // namespace

void ScriptProcessor::warn(const char* message) noexcept
{
    if (!engine)
        return;
    char* const text = engine->scriptMessage.text;
    const size_t capacity = sizeof engine->scriptMessage.text;
    std::snprintf(text, capacity, "%s%s", kPrefix, message ? message : "");
    engine->scriptMessage.changed.store(1, std::memory_order_release);
}

void ScriptProcessor::warnFormat(const char* format, ...) noexcept
{
    if (!format) {
        warn("");
        return;
    }
    char message[sizeof engine->scriptMessage.text];
    va_list arguments;
    va_start(arguments, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::vsnprintf(message, sizeof message, format, arguments);
#pragma GCC diagnostic pop
    va_end(arguments);
    warn(message);
}
