#pragma once
// A private JACK server for the driver tests: `jackd -n <unique name> -r -d
// dummy -r 48000 -p <period>`, which needs no sound card. The object sets
// JACK_DEFAULT_SERVER to its name and JACK_NO_START_SERVER for this process
// and the JACK tools it runs, waits until the server takes clients, and
// stops it by its process id. The server also dies with this process (a
// parent-death signal), so a crashed test never leaves one behind. Where
// the process may mount, its servers keep their state in a /dev/shm of the
// process's own (jackStateIsPrivate), apart from other test processes'.

#include "test_support.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>

namespace zt {

class JackServer {
public:
    explicit JackServer(unsigned period = 256);
    // Stops the server and waits for it.
    ~JackServer();
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool running() const { return pid_ > 0; }
    const std::string& name() const { return name_; }
    // Why the server is not running.
    const std::string& skipReason() const { return reason_; }

private:
    void stop();

    TempDir dir_;
    pid_t pid_ = -1;
    std::string name_;
    std::string reason_;
};

// True when this thread's /dev/shm, where the JACK servers it starts keep
// their state, is not the machine's own.
bool jackStateIsPrivate();
// Why the servers this process starts keep their state in the machine's
// /dev/shm (the system refused the mount: no right to it, or a root that
// is no mount point, as in some chroots); empty when they have their own
// or no server was started yet.
std::string jackStateSharedBecause();

// Keeps the JACK client library loaded until the process ends: it allocates
// two locks in its static constructors and never frees them, so unloading it
// would leave blocks that LeakSanitizer reports. With this reference the
// driver's unload only lets go of its own.
void pinJackLibrary();

// Ends the test process with a report when the scope it guards runs longer
// than `seconds`. A JACK call or tool that waits for a server cycle or a
// notification that never comes would otherwise hold the whole run until its
// outer timeout, with nothing said about where it waits. The report names
// what was guarded, every thread of the process and the kernel wait it sits
// in, the programs the process still waits for, and, with gdb installed,
// every thread's stack.
class HangGuard {
public:
    HangGuard(std::string what, double seconds);
    ~HangGuard();
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    std::thread watcher_;
};

// Polls `done` every few milliseconds for at most `seconds` of real time
// (the server runs on its own clock); true when it became true.
bool waitFor(const std::function<bool()>& done, double seconds = 10.0);

} // namespace zt
