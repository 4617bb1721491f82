/*
 * Tests UUIDs from three sides: text to bytes and back, the error for a wrong digit count, and the
 * identities that generateUUID draws. Parsing is compared with a fixed byte array. Drawn values
 * are checked by their shape, by a round trip through text and, where python3 is installed, by
 * Python's uuid module. The last test forks the process and sends the child's draw back through a
 * pipe to compare it with the parent's.
 */
#include "varave/gp/uuid.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* kBadCount = "input string cannot be interpreted as UUID (must contain exactly 32 hex digits)";

// Only std::invalid_argument becomes text here; any other exception type escapes and fails the
// calling test.
std::string parseError(const char* text)
{
    try {
        QV::GP::parseUUID(text);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(UUID, ParseAcceptsBracedDashedAndPlainForms)
{
    const QV::GP::UUID expected = {0x12, 0x3e, 0x45, 0x67, 0xe8, 0x9b, 0x12, 0xd3,
                                   0xa4, 0x56, 0x42, 0x66, 0x14, 0x17, 0x40, 0x00};
    EXPECT_EQ(QV::GP::parseUUID("{123E4567-E89B-12D3-A456-426614174000}"), expected);
    EXPECT_EQ(QV::GP::parseUUID("123e4567-e89b-12d3-a456-426614174000"), expected);
    EXPECT_EQ(QV::GP::parseUUID(std::string("123e4567e89b12d3a456426614174000")), expected);
    EXPECT_EQ(QV::GP::uuidToString(expected), "123e4567-e89b-12d3-a456-426614174000");
}

TEST(UUID, ParseRejectsWrongDigitCounts)
{
    EXPECT_EQ(parseError("123e4567-e89b-12d3-a456-42661417400"), kBadCount); // 31 digits
    EXPECT_EQ(parseError("123e4567-e89b-12d3-a456-4266141740000"), kBadCount); // 33 digits
    EXPECT_EQ(parseError(nullptr), kBadCount);
    EXPECT_EQ(parseError("xyz"), kBadCount);
}

TEST(UUID, GeneratedAreVersion4AndAcceptedByPython)
{
    const auto a = QV::GP::generateUUID();
    const auto b = QV::GP::generateUUID();
    EXPECT_NE(a, b);
    for (const auto& u : {a, b}) {
        const std::string text = QV::GP::uuidToString(u);
        ASSERT_EQ(text.size(), 36u);
        // The dashes stand at 8, 13, 18 and 23, so index 14 opens the third group with the version
        // digit. Index 19 opens the fourth, where the variant bits 10 leave only 8, 9, a or b.
        EXPECT_EQ(text[14], '4') << text;
        EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
        EXPECT_EQ(QV::GP::parseUUID(text), u);
    }
    if (zt::haveProgram("python3")) {
        const std::string text = QV::GP::uuidToString(a);
        const auto r = zt::runCommand("python3 -c 'import uuid; u = uuid.UUID(\"" + text +
                                      "\"); print(u.version, u.variant == uuid.RFC_4122, str(u))'");
        EXPECT_EQ(r.output, "4 True " + text + "\n");
    }
}

// Each thread keeps its generator; a forked child must not draw the
// identities its parent draws next.
TEST(UUID, AForkedChildDrawsOtherIdentities)
{
    // Drawing once before the fork gives the child a copy of a generator already in use. Without
    // this draw both sides could start afresh and the test would prove nothing.
    QV::GP::generateUUID();
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const auto drawn = QV::GP::generateUUID();
        // The child leaves through _exit so that it neither runs the remaining tests nor flushes
        // output buffers copied from the parent.
        const bool sent = ::write(pipeEnds[1], drawn.data(), drawn.size()) == ssize_t(drawn.size());
        ::_exit(sent ? 0 : 1);
    }
    const auto mine = QV::GP::generateUUID();
    QV::GP::UUID theirs{};
    const ssize_t got = ::read(pipeEnds[0], theirs.data(), theirs.size());
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    ASSERT_EQ(got, ssize_t(theirs.size()));
    EXPECT_NE(mine, theirs);
}

} // namespace
