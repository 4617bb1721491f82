/*
 * Checks the crash report writers by sending their output through a pipe and comparing the text,
 * and checks the installed handler in a child process that is meant to die.
 */
#include "platform/crash/crash_signals.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace {

using platform::crash::Writer;

// Everything written to a pipe, as text.
template <class F> std::string captured(F&& write) {
    // The writing finishes before the reading begins, so the output has to fit into the pipe.
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    write(fds[1]);
    // Without this close the read loop would not see the end of the data and would wait forever.
    close(fds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    return out;
}

TEST(CrashWriter, FormatsNumbersWithoutTheLibrary) {
    struct Case {
        std::uint64_t hex;
        int digits;
        std::int64_t dec;
        const char* expected;
    };
    const Case cases[] = {
        {0, 1, 0, "0x0 0"},
        {0x10, 16, -1, "0x0000000000000010 -1"},
        {0xFFFFFFFFFFFFFFFFull, 4, INT64_MIN, "0xffffffffffffffff -9223372036854775808"},
        {0xabc, 2, 1234567890123, "0xabc 1234567890123"},
    };
    for (const Case& c : cases) {
        // The Writer's destructor flushes as the lambda ends, while the descriptor is still open.
        const std::string out = captured([&](int fd) {
            Writer w(fd);
            w.hex(c.hex, c.digits).text(" ").decimal(c.dec);
        });
        EXPECT_EQ(out, c.expected);
    }
    // Longer than the buffer: written in pieces, nothing lost.
    const std::string longText(5000, 'x');
    EXPECT_EQ(captured([&](int fd) { Writer(fd).text(longText.c_str()); }), longText);
    Writer closed(-1);
    // Only buffered here; the bad descriptor shows at the flush.
    closed.text("lost");
    EXPECT_FALSE(closed.flush());
}

TEST(CrashWriter, DetailsWithoutContextStillNameTheSignalAndTrace) {
    const std::string out = captured([](int fd) { EXPECT_TRUE(platform::crash::writeCrashDetails(fd, SIGBUS, nullptr, nullptr)); });
    // rfind at position 0 tests for a prefix. With null info and context the code, address and
    // registers are missing, so the trace follows the first line directly.
    EXPECT_EQ(out.rfind("Signal: SIGBUS (7)\nBack trace:\n", 0), 0u) << out;
    EXPECT_GT(out.size(), 30u); // at least one frame
    const std::string map = captured([](int fd) { EXPECT_TRUE(platform::crash::writeMemoryMap(fd)); });
    EXPECT_NE(map.find("[stack]"), std::string::npos);
}

TEST(CrashSignals, ReraisedSignalEndsTheProcessByThatSignal) {
    // The statement runs in a child, so neither the handler nor the death touches the other tests.
    // The handler returns, which leaves the killing to the re-raise, and its output goes to
    // descriptor 2 because the death test matches standard error.
    EXPECT_EXIT(
        {
            platform::crash::installHandler(+[](int, void*, void*) { (void)!write(2, "handled\n", 8); });
            raise(SIGILL);
        },
        ::testing::KilledBySignal(SIGILL), "handled");
}

} // namespace
