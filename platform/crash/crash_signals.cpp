/*
 * Catches fatal signals, passes them to one registered handler and then lets the process die by
 * the same signal. Each thread that wants its own signal stack prepares it beforehand, while the
 * handler is installed once for the process. Inside the handler, report text collects in a
 * Writer's fixed buffer and goes out through a write loop that copes with short writes. The back
 * trace and the memory map go straight to the descriptor, so buffered text has to be flushed ahead
 * of them.
 */
#include "platform/crash/crash_signals.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <pthread.h>

namespace platform::crash {

namespace {

// Big enough for the handler, the back trace and the report writer, which keep
// their buffers on this stack.
constexpr std::size_t kAltStackSize = 256 * 1024;

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT};

// Start of this thread's mapping, or null. It is set only after the system accepted the stack, so
// non-null means there is something to disable and unmap.
thread_local void* tAltStack = nullptr;

Handler gHandler = nullptr;

// Runs the registered handler, if there is one, and does not return to the interrupted code: when
// the handler comes back, the signal is raised again with its default action.
void onSignal(int signal, siginfo_t* info, void* context) {
    Handler h = gHandler;
    if (h != nullptr)
        h(signal, info, context);
    reraiseWithDefaultAction(signal);
}

// Repeats until everything is out: if 1000 of 1024 bytes are taken, the next call offers the
// remaining 24. An interrupted write is tried again; another error gives false, with part of the
// data possibly written.
bool writeAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool installHandler(Handler handler) {
    // The first back trace loads the unwinder, which allocates: do it now.
    void* frames[4];
    (void)backtrace(frames, 4);
    // Set before the actions are installed, so that a signal arriving right after finds it.
    gHandler = handler;
    struct sigaction action {};
    action.sa_sigaction = &onSignal;
    // SA_SIGINFO selects the three-argument form. SA_ONSTACK moves the handler to the thread's
    // alternate stack, without which a stack overflow would leave it no room to run; a thread
    // without one uses its normal stack.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // Stops at the first refusal; the signals before it keep the new action.
    for (int s : kSignals)
        if (sigaction(s, &action, nullptr) != 0)
            return false;
    return true;
}

bool prepareThreadStack() {
    if (tAltStack != nullptr)
        return true;
    void* stack = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED)
        return false;
    stack_t ss{};
    ss.ss_sp = stack;
    ss.ss_size = kAltStackSize;
    // On refusal the mapping is given back and tAltStack stays null, so a later call starts
    // afresh.
    if (sigaltstack(&ss, nullptr) != 0) {
        munmap(stack, kAltStackSize);
        return false;
    }
    tAltStack = stack;
    return true;
}

void releaseThreadStack() {
    if (tAltStack == nullptr)
        return;
    stack_t ss{};
    // Disabled before the unmapping, since a signal in between would otherwise be delivered onto
    // memory that is gone.
    ss.ss_flags = SS_DISABLE;
    sigaltstack(&ss, nullptr);
    munmap(tAltStack, kAltStackSize);
    tAltStack = nullptr;
}

// The default action goes in before the signal is unblocked, so a pending one does not enter
// onSignal again. The unblocking is needed because a signal is blocked while its own handler runs,
// and raise() would only leave it pending. The fallback exit status for SIGSEGV, number 11, is
// 139.
void reraiseWithDefaultAction(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    // A fault signal that was raised, not caused, returns here; end the
    // process the way the signal would.
    _exit(128 + signal);
}

Writer& Writer::text(const char* s) { return text(s, s != nullptr ? std::strlen(s) : 0); }

// Copies in pieces and flushes only when the buffer is full and more is to come: 5000 characters
// cause four flushes of 1024 and leave 904 waiting.
Writer& Writer::text(const char* s, std::size_t length) {
    while (length > 0) {
        if (used_ == sizeof buffer_)
            flush();
        const std::size_t n = std::min(length, sizeof buffer_ - used_);
        std::memcpy(buffer_ + used_, s, n);
        used_ += n;
        s += n;
        length -= n;
    }
    return *this;
}

// Collects digits lowest first, pads with zeros to the minimum (at most 16 digits), then reverses
// them. 0x10 with a minimum of 4 gathers 0, 1, 0, 0 and gives 0x0010. The do loop makes zero yield
// one digit.
Writer& Writer::hex(std::uint64_t value, int minimumDigits) {
    char digits[16];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    while (n < minimumDigits && n < 16)
        digits[n++] = '0';
    char out[18] = {'0', 'x'};
    for (int i = 0; i < n; ++i)
        out[2 + i] = digits[n - 1 - i];
    return text(out, static_cast<std::size_t>(2 + n));
}

Writer& Writer::decimal(std::int64_t value) {
    char out[21];
    int pos = 21;
    // Negated as unsigned, because INT64_MIN has no positive counterpart in the signed type.
    std::uint64_t v = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    do {
        out[--pos] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (value < 0)
        out[--pos] = '-';
    return text(out + pos, static_cast<std::size_t>(21 - pos));
}

// A failure is remembered for good. The buffer is emptied even then, so text() always finds room
// and its loop ends, at the price of the lost text.
bool Writer::flush() {
    if (used_ > 0 && !writeAll(fd_, buffer_, used_))
        ok_ = false;
    used_ = 0;
    return ok_;
}

const char* signalName(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGTRAP: return "SIGTRAP";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

// Either pointer may be null; its part of the report is then left out.
bool writeCrashDetails(int fd, int signal, const void* infoPtr, const void* contextPtr) {
    const auto* info = static_cast<const siginfo_t*>(infoPtr);
    const auto* context = static_cast<const ucontext_t*>(contextPtr);
    Writer w(fd);
    w.text("Signal: ").text(signalName(signal)).text(" (").decimal(signal).text(")");
    if (info != nullptr) {
        w.text(", code ").decimal(info->si_code);
        w.text("\nAddress: ").hex(reinterpret_cast<std::uintptr_t>(info->si_addr), 16);
    }
    w.text("\n");
    if (context != nullptr) {
        const greg_t* r = context->uc_mcontext.gregs;
        struct Reg {
            const char* name;
            int index;
        };
        static constexpr Reg regs[] = {
            {"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX}, {"rbx", REG_RBX},
            {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI}, {"rdi", REG_RDI}, {"r8", REG_R8},
            {"r9", REG_R9},   {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13},
            {"r14", REG_R14}, {"r15", REG_R15}, {"eflags", REG_EFL}};
        w.text("Registers:\n");
        int column = 0;
        // Four registers to a row; the 18 entries leave two on the last row, which the newline
        // after the loop ends.
        for (const Reg& reg : regs) {
            w.text("  ").text(reg.name).text("=").hex(static_cast<std::uint64_t>(r[reg.index]), 16);
            if (++column % 4 == 0)
                w.text("\n");
        }
        w.text("\n");
    }
    w.text("Back trace:\n");
    // backtrace_symbols_fd writes past the Writer's buffer, so unflushed text would land after the
    // trace.
    if (!w.flush())
        return false;
    void* frames[64];
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, fd);
    return w.ok();
}

bool writeMemoryMap(int fd) {
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0)
        return false;
    char buffer[4096];
    bool ok = writeAll(fd, "Memory map:\n", 12);
    // A read of 0 bytes is the end of the map. An interrupted read is repeated; another error
    // breaks out to the close below.
    for (ssize_t n; ok && (n = ::read(maps, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        ok = writeAll(fd, buffer, static_cast<std::size_t>(n));
    }
    ::close(maps);
    return ok;
}

} // namespace platform::crash
