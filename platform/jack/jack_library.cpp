/*
 * Looks up JACK's exports by name in a loaded module and turns them into typed function pointers.
 * The main table is filled completely or left empty, while later additions to the interface are
 * looked up separately and may be absent. The remaining helpers silence the library's messages,
 * free its lists, keep it mapped and shield callbacks from thread cancellation.
 */
#include "platform/jack/jack_library.h"

#include "platform/module/module.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace platform::jack {

namespace {

// Stores a resolved export in a function-pointer entry.
template <class F> void setEntry(F& entry, void* address) noexcept
{
    // The address is copied as bytes, since casting an object pointer to a function pointer is not
    // guaranteed by the language; both must have the same size.
    static_assert(sizeof(F) == sizeof(void*));
    std::memcpy(&entry, &address, sizeof entry);
}

void discardMessage(const char*) noexcept
{
}

} // namespace

const std::vector<const char*>& jackFunctionNames()
{
    // The order is a contract: resolveJackFunctions picks addresses by position in this list.
    static const std::vector<const char*> names = {
        "jack_client_open",
        "jack_client_close",
        "jack_set_process_callback",
        "jack_set_sample_rate_callback",
        "jack_on_shutdown",
        "jack_activate",
        "jack_deactivate",
        "jack_port_register",
        "jack_port_unregister",
        "jack_port_get_buffer",
        "jack_port_get_connections",
        "jack_get_sample_rate",
        "jack_get_buffer_size",
        "jack_port_get_total_latency",
        "jack_transport_start",
        "jack_transport_stop",
        "jack_transport_query",
    };
    return names;
}

const std::vector<std::string>& jackLibraryNames()
{
    static const std::vector<std::string> names = { "libjack.so.0" };
    return names;
}

bool resolveJackFunctions(const platform::module::Module& library, JackFunctions& table)
{
    const auto& names = jackFunctionNames();
    // A new entry point needs a name, a larger array, a table field and a setEntry line together;
    // the assert compares only the table with the array.
    void* addresses[17] = {};
    static_assert(sizeof(JackFunctions) == sizeof addresses, "one pointer per entry point");
    for (size_t i = 0; i < names.size(); ++i) {
        addresses[i] = library.symbol(names[i]);
        // One missing export clears the table, so a caller never sees a partly filled one.
        if (addresses[i] == nullptr) {
            table = JackFunctions {};
            return false;
        }
    }
    JackFunctions resolved;
    // Each index is the name's place in the list: addresses[9] is jack_port_get_buffer.
    setEntry(resolved.clientOpen, addresses[0]);
    setEntry(resolved.clientClose, addresses[1]);
    setEntry(resolved.setProcessCallback, addresses[2]);
    setEntry(resolved.setSampleRateCallback, addresses[3]);
    setEntry(resolved.onShutdown, addresses[4]);
    setEntry(resolved.activate, addresses[5]);
    setEntry(resolved.deactivate, addresses[6]);
    setEntry(resolved.portRegister, addresses[7]);
    setEntry(resolved.portUnregister, addresses[8]);
    setEntry(resolved.portGetBuffer, addresses[9]);
    setEntry(resolved.portGetConnections, addresses[10]);
    setEntry(resolved.getSampleRate, addresses[11]);
    setEntry(resolved.getBufferSize, addresses[12]);
    setEntry(resolved.portGetTotalLatency, addresses[13]);
    setEntry(resolved.transportStart, addresses[14]);
    setEntry(resolved.transportStop, addresses[15]);
    setEntry(resolved.transportQuery, addresses[16]);
    table = resolved;
    return true;
}

void setJackMessagesQuiet(const platform::module::Module& library, bool quiet) noexcept
{
    using MessageFunction = void (*)(const char*);
    using Setter = void (*)(MessageFunction);
    // The two setters are independent; one the library lacks is skipped.
    for (const char* name : { "jack_set_error_function", "jack_set_info_function" }) {
        Setter set = nullptr;
        setEntry(set, library.symbol(name));
        // Null gives the messages back to the library's default writer.
        if (set != nullptr)
            set(quiet ? &discardMessage : nullptr);
    }
}

SetBufferSizeCallback bufferSizeCallbackSetter(const platform::module::Module& library) noexcept
{
    // Stays null when the library has no such export, so callers must test it before use.
    SetBufferSizeCallback set = nullptr;
    setEntry(set, library.symbol("jack_set_buffer_size_callback"));
    return set;
}

ConnectionFunctions connectionFunctions(const platform::module::Module& library) noexcept
{
    ConnectionFunctions found;
    setEntry(found.portName, library.symbol("jack_port_name"));
    setEntry(found.connect, library.symbol("jack_connect"));
    // Both or neither, so testing one field is enough.
    if (found.portName == nullptr || found.connect == nullptr)
        return {};
    return found;
}

void freeConnectionList(const char** list) noexcept
{
    // Frees the array alone, not the strings it points to.
    std::free(static_cast<void*>(list));
}

void keepJackLibraryLoaded(const std::string& name)
{
    static std::mutex lock;
    // Reachable for the life of the process, so never unloaded.
    static auto* kept = new std::map<std::string, platform::module::Module>;
    std::lock_guard guard(lock);
    // Indexing creates the entry before open runs, so each name is opened at most once, and a
    // failed open is not repeated.
    if (kept->count(name) == 0)
        (*kept)[name].open(name);
}

int runUncancelled(ProcessCallback callback, Frames frames, void* argument)
{
    // A cancel request arriving during the callback stays pending until the state is restored, so
    // the callback is not cut off halfway. Restoring the previous state instead of enabling keeps
    // cancellation off for a caller that had already disabled it.
    int previous = PTHREAD_CANCEL_ENABLE;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous);
    const int result = callback(frames, argument);
    pthread_setcancelstate(previous, nullptr);
    return result;
}

} // namespace platform::jack
