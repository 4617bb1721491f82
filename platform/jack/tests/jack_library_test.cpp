#include "platform/jack/jack_library.h"

#include "platform/module/module.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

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

    Module closed;
    EXPECT_FALSE(platform::jack::resolveJackFunctions(closed, table));
}
