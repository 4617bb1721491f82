#include "platform/jack/jack_library.h"

#include "platform/module/module.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

using platform::jack::JackFunctions;
using platform::module::Module;

namespace {

// The JACK library allocates two locks in its static constructors and never
// frees them, so unloading it leaves blocks that LeakSanitizer reports. One
// reference kept for the life of the process keeps it mapped and its
// globals reachable.
void pinJackLibrary()
{
    static auto* pinned = new Module;
    if (!pinned->isOpen())
        pinned->open(platform::jack::jackLibraryNames().front());
}

} // namespace

TEST(JackLibraryTest, ResolvesEveryEntryOfTheRunTimeLibrary)
{
    ASSERT_EQ(platform::jack::jackFunctionNames().size(), 17u);
    ASSERT_EQ(platform::jack::jackLibraryNames().front(), "libjack.so.0");

    pinJackLibrary();
    Module library;
    ASSERT_TRUE(library.open(platform::jack::jackLibraryNames().front()))
        << "the JACK run-time library (libjack-jackd2-0) is missing: " << library.error();
    JackFunctions table;
    ASSERT_TRUE(platform::jack::resolveJackFunctions(library, table));
    // Every entry holds the library's own export of that name.
    const void* entries[17];
    std::memcpy(entries, &table, sizeof entries);
    for (size_t i = 0; i < 17; ++i)
        EXPECT_EQ(entries[i], library.symbol(platform::jack::jackFunctionNames()[i]))
            << platform::jack::jackFunctionNames()[i];
    // The period-length setter, outside the table, is the library's too.
    EXPECT_EQ(reinterpret_cast<void*>(platform::jack::bufferSizeCallbackSetter(library)),
        library.symbol("jack_set_buffer_size_callback"));
    EXPECT_NE(platform::jack::bufferSizeCallbackSetter(library), nullptr);
    // So are the two that make connections again.
    const platform::jack::ConnectionFunctions connections = platform::jack::connectionFunctions(library);
    EXPECT_EQ(reinterpret_cast<void*>(connections.portName), library.symbol("jack_port_name"));
    EXPECT_EQ(reinterpret_cast<void*>(connections.connect), library.symbol("jack_connect"));
    EXPECT_NE(connections.connect, nullptr);
}

TEST(JackLibraryTest, ALibraryWithoutTheEntryPointsLeavesTheTableEmpty)
{
    Module library;
    ASSERT_TRUE(library.open("libz.so.1")) << library.error();
    JackFunctions table;
    std::memset(static_cast<void*>(&table), 0xAB, sizeof table);
    EXPECT_FALSE(platform::jack::resolveJackFunctions(library, table));
    const void* entries[17];
    std::memcpy(entries, &table, sizeof entries);
    for (const void* entry : entries)
        EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(platform::jack::bufferSizeCallbackSetter(library), nullptr);
    EXPECT_EQ(platform::jack::connectionFunctions(library).portName, nullptr);
    EXPECT_EQ(platform::jack::connectionFunctions(library).connect, nullptr);

    Module closed;
    EXPECT_FALSE(platform::jack::resolveJackFunctions(closed, table));
}

namespace {

// A process callback that the test holds inside itself: it says when it has
// entered, waits (calling out, so that its noexcept frame could not unwind)
// until released, and notes that it finished.
struct HeldCallback {
    std::atomic<bool> entered{false};
    std::atomic<bool> released{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> pastTheCall{false};
};
void (*volatile gPause)() = [] { std::this_thread::yield(); };

int heldProcess(platform::jack::Frames, void* argument) noexcept
{
    auto& held = *static_cast<HeldCallback*>(argument);
    held.entered = true;
    while (!held.released.load())
        gPause();
    held.finished = true;
    return 0;
}

// The library's process thread: asynchronous cancellation, as the library
// sets it on its own threads.
void* processThread(void* argument)
{
    pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
    auto& held = *static_cast<HeldCallback*>(argument);
    platform::jack::runUncancelled(&heldProcess, 256, argument);
    held.pastTheCall = true;
    return nullptr;
}

} // namespace

// The library cancels its process thread when the client is deactivated,
// whatever the thread is doing: a cancellation that arrives while the
// callback runs waits until the callback is done, then ends the thread
// before it goes on (without the guard the program ends in
// std::terminate).
TEST(JackLibraryTest, ACancellationDuringTheProcessCallbackWaitsForItsEnd)
{
    HeldCallback held;
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, &processThread, &held), 0);
    while (!held.entered.load())
        std::this_thread::yield();
    ASSERT_EQ(pthread_cancel(thread), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the request is delivered meanwhile
    EXPECT_FALSE(held.finished.load());
    held.released = true;
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    EXPECT_TRUE(held.finished.load()) << "the callback ran to its end";
    EXPECT_FALSE(held.pastTheCall.load()) << "the thread ended once cancellation was enabled again";
}
