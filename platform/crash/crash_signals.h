#pragma once
// The signal layer under crash reports: one process-wide handler for the
// fatal signals, an alternate signal stack per thread so that a stack
// overflow can still be reported, and async-signal-safe writers for what a
// crash report holds (signal, faulting address, registers, back trace).
//
// Everything callable from the handler (the Writer, writeCrashDetails,
// reraiseWithDefaultAction) uses only async-signal-safe calls and allocates
// nothing.

#include <cstddef>
#include <cstdint>

namespace platform::crash {

// Called on the faulting thread, on its alternate stack when it has one.
// `info` and `context` are the siginfo_t and ucontext_t of the signal.
using Handler = void (*)(int signal, void* info, void* context);

// Installs `handler` for SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP and SIGABRT,
// to run on the alternate stack. Loads what the back trace needs first, so the
// handler never has to. Returns false when the system refuses.
bool installHandler(Handler handler);

// Gives the calling thread an alternate signal stack; false when none could be
// mapped. releaseThreadStack() takes it away again (call it on the same thread
// before the thread ends).
bool prepareThreadStack();
void releaseThreadStack();

// Restores the signal's default action and raises it again, so the process
// ends by the signal as it would have without a handler.
[[noreturn]] void reraiseWithDefaultAction(int signal);

// Async-signal-safe text into a fixed buffer, flushed to a file descriptor.
class Writer {
public:
    explicit Writer(int fd) : fd_(fd) {}
    ~Writer() { flush(); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    Writer& text(const char* s);
    Writer& text(const char* s, std::size_t length);
    Writer& hex(std::uint64_t value, int minimumDigits = 1); // "0x" and lower-case digits
    Writer& decimal(std::int64_t value);
    // False once any write has failed.
    bool flush();
    bool ok() const { return ok_; }

private:
    int fd_;
    bool ok_ = true;
    std::size_t used_ = 0;
    char buffer_[1024];
};

// The name of a signal ("SIGSEGV"), or "signal" for another one.
const char* signalName(int signal);

// Writes the signal with its code, the faulting address, the general
// registers and a back trace of the faulting thread.
bool writeCrashDetails(int fd, int signal, const void* info, const void* context);

// Copies the process's memory map (/proc/self/maps) into fd.
bool writeMemoryMap(int fd);

} // namespace platform::crash
