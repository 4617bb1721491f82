#include "app/quit_signals.h"

#include <atomic>
#include <csignal>

namespace {

std::atomic<int> gQuitSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler stores without a lock");

void recordQuitSignal(int signal)
{
    gQuitSignal.store(signal, std::memory_order_relaxed);
}

} // namespace

void installQuitSignalHandlers() noexcept
{
    struct sigaction action {};
    action.sa_handler = recordQuitSignal;
    sigemptyset(&action.sa_mask);
    // The threads it interrupts go on with what they were waiting for.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        // A signal ignored when the program was started stays ignored: one
        // started with nohup outlives its terminal, one started in the
        // background of a script is not ended by the script's Ctrl+C.
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
    }
}

int takeQuitSignal() noexcept
{
    return gQuitSignal.exchange(0, std::memory_order_relaxed);
}
