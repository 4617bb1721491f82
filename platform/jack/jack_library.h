#pragma once
// The JACK client library, reached at run time: the 17 entry points the audio
// driver needs, declared over opaque handles, and their lookup by exported name
// in a library opened through platform::module, with the optional setter of
// the period-length callback beside them. Nothing above the platform
// layer includes a JACK header; the program does not link the library, so a
// machine without it simply has no JACK device.
//
// Threads: the table is filled once by the thread that binds the library and
// only read afterwards; which entry points may be called on which thread is
// the library's own rule (the process callback runs on the server's thread).

#include <cstdint>
#include <string>
#include <vector>

namespace platform::module {
class Module;
}

namespace platform::jack {

// Opaque handles of the library.
struct Client;
struct Port;

// Frames of one server period, and sample rates.
using Frames = uint32_t;

// Called by the server once per period on its process thread: (frames of
// the period, the argument given at registration) → 0, or non-zero to
// report a failure to the server.
using ProcessCallback = int (*)(Frames frames, void* argument);
using SampleRateCallback = int (*)(Frames rate, void* argument);
using ShutdownCallback = void (*)(void* argument);

// Options of jack_client_open: 0 lets the library start a server when none
// runs; JackNoStartServer only asks a running one.
inline constexpr int kStartServerIfNeeded = 0;
inline constexpr int kNoStartServer = 0x01;

// Port flags of jack_port_register.
inline constexpr unsigned long kPortIsInput = 0x1;
inline constexpr unsigned long kPortIsOutput = 0x2;
// The port type of 32-bit float mono audio.
inline constexpr const char* kDefaultAudioType = "32 bit float mono audio";

// The entry points, in the order in which they are resolved. Only the
// argument and result types the program relies on are spelt out; the
// transport position of jack_transport_query stays opaque.
struct JackFunctions {
    Client* (*clientOpen)(const char* name, int options, int* status, ...) = nullptr;
    int (*clientClose)(Client* client) = nullptr;
    int (*setProcessCallback)(Client* client, ProcessCallback callback, void* argument) = nullptr;
    int (*setSampleRateCallback)(Client* client, SampleRateCallback callback, void* argument) = nullptr;
    void (*onShutdown)(Client* client, ShutdownCallback callback, void* argument) = nullptr;
    int (*activate)(Client* client) = nullptr;
    int (*deactivate)(Client* client) = nullptr;
    Port* (*portRegister)(
        Client* client, const char* name, const char* type, unsigned long flags, unsigned long bufferSize)
        = nullptr;
    int (*portUnregister)(Client* client, Port* port) = nullptr;
    // The port's samples for this period; only valid inside the process
    // callback. Null on failure.
    void* (*portGetBuffer)(Port* port, Frames frames) = nullptr;
    // The full names of the ports connected to `port`, null-terminated, or
    // null when there are none. Released with freeConnectionList.
    const char** (*portGetConnections)(const Port* port) = nullptr;
    Frames (*getSampleRate)(Client* client) = nullptr;
    Frames (*getBufferSize)(Client* client) = nullptr;
    Frames (*portGetTotalLatency)(Client* client, Port* port) = nullptr;
    void (*transportStart)(Client* client) = nullptr;
    void (*transportStop)(Client* client) = nullptr;
    int (*transportQuery)(const Client* client, void* position) = nullptr;
};

// The exported names of the table's entries, in its order.
const std::vector<const char*>& jackFunctionNames();

// The file names under which the library is looked for, in order: the
// versioned name of the run-time package ("libjack.so.0"); the unversioned
// name exists only with the development files.
const std::vector<std::string>& jackLibraryNames();

// Resolves every entry of `table` from `library` by its exported name, in the
// table's order. False when any one is missing; the table is then all null.
bool resolveJackFunctions(const platform::module::Module& library, JackFunctions& table);

// Keeps the library opened as `name` loaded until the process ends (one more
// reference of the loader's, never released). Its static constructors make
// two locks it never frees: every unload would lose them, and a leak checker
// at exit would find them unreachable. Once per name; any thread.
void keepJackLibraryLoaded(const std::string& name);

// Silences the library's error and information messages (which it writes
// to standard error), or with false gives them back to the library's own
// writers. The two setters are not part of the table: a library without them
// keeps its messages. GUI thread (the setting is the library's, process-wide).
void setJackMessagesQuiet(const platform::module::Module& library, bool quiet) noexcept;

// jack_set_buffer_size_callback, which the table does not hold: the way a
// client hears that the server's period length changes while it runs (a
// patchbay or jack_bufsize sets it). The callback runs on one of the
// library's threads, not the process thread, before the first period of the
// new length; it is set only while the client is inactive, and a null
// callback removes it. The setter is null when the library lacks it: the
// client then never hears of a change.
using BufferSizeCallback = int (*)(Frames frames, void* argument);
using SetBufferSizeCallback = int (*)(Client* client, BufferSizeCallback callback, void* argument);
SetBufferSizeCallback bufferSizeCallbackSetter(const platform::module::Module& library) noexcept;

// jack_port_name and jack_connect, which the table does not hold: how a
// client that left the server's graph for a while, which took every
// connection of its ports with it, makes them again once it is back. The
// port's full name ("client:port"); connect answers 0, or non-zero when the
// connection cannot be made (a port that is gone). Both null when the
// library lacks either: the connections are then lost.
struct ConnectionFunctions {
    const char* (*portName)(const Port* port) = nullptr;
    int (*connect)(Client* client, const char* source, const char* destination) = nullptr;
};
ConnectionFunctions connectionFunctions(const platform::module::Module& library) noexcept;

// Releases a list returned by portGetConnections (the library allocates it
// with the C library's malloc). Safe on null.
void freeConnectionList(const char** list) noexcept;

// Runs `callback(frames, argument)` for a process callback, with the calling
// thread's cancellation disabled, and answers its result. The library
// cancels its process thread asynchronously when the client is deactivated
// or closed: a cancellation that landed inside the callback would leave its
// work half done, or end the program where a frame may not unwind
// ("terminate called without an active exception"). One requested
// meanwhile takes effect when this call enables cancellation again at its
// end, from where the thread unwinds into the library's frames: this
// function, and the callback the library calls that calls it, must
// therefore not be noexcept. No allocation, no lock.
int runUncancelled(ProcessCallback callback, Frames frames, void* argument);

} // namespace platform::jack
