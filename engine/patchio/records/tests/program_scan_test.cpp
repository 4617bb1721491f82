#include "engine/patchio/records/program_scan.h"

#include "engine/serialisation/ser_errors.h"
#include "engine/serialisation/tests/ser_test_support.h"
#include "testsupport/python_oracle.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using sertest::Reader;
using sertest::serErrorCode;

// Python helpers for the trees below: ch(id, payload) is a chunk,
// st(version, children) a structured record with empty details and basics,
// and PROGRAM the bytes a program record starts with.
std::string tree(const std::string& expression)
{
    return zt::pythonBytes(
        "(lambda ch, st: " + expression + ")("
        "lambda i, p: struct.pack('<HI', i, len(p)) + p, "
        "lambda v, c: struct.pack('<BHII', 1, v, 0, 0) + struct.pack('<I', len(c)) + c)");
}

// A multi whose first container holds no program and whose second holds
// program 5, followed by a marker where that program's record begins.
constexpr const char* kMulti =
    "ch(3, st(115, ch(71, b'xx') + ch(55, bytes([3, 0, 0, 0, 0, 0, 0, 0])"
    " + ch(41, st(81, ch(43, b'v') + ch(54, struct.pack('<H', 0))))"
    " + ch(41, st(81, ch(54, struct.pack('<Hh', 1, 5) + b'PROGRAM'))))))";

TEST(ProgramScan, FindsTheFirstProgramPastAnEmptyContainer)
{
    const std::string bytes = tree(kMulti);
    ASSERT_FALSE(bytes.empty());
    Reader r(bytes);
    ASSERT_TRUE(SER::seekFirstProgram(r));
    EXPECT_EQ(size_t(r.position()), bytes.find("PROGRAM"));
}

TEST(ProgramScan, TreesWithAndWithoutAProgram)
{
    struct Case {
        const char* expression;
        bool found;
        const char* standsAt; // the bytes that follow the position when found
    };
    const Case cases[] = {
        {"ch(40, b'PROGRAM')", true, "PROGRAM"},
        {"ch(41, st(81, ch(43, b'v') + ch(54, struct.pack('<Hh', 1, 0) + b'PROGRAM')))", true, "PROGRAM"},
        {"ch(41, st(81, ch(54, struct.pack('<H', 0))))", false, nullptr},
        {"ch(3, st(115, ch(55, bytes(8)) + ch(72, b'')))", false, nullptr},
        {"ch(75, b'table')", false, nullptr},
    };
    for (const Case& c : cases) {
        const std::string bytes = tree(c.expression);
        ASSERT_FALSE(bytes.empty()) << c.expression;
        Reader scan(bytes);
        EXPECT_EQ(SER::seekFirstProgram(scan), c.found) << c.expression;
        if (c.found) {
            EXPECT_EQ(size_t(scan.position()), bytes.find(c.standsAt)) << c.expression;
        }
        Reader probe(bytes);
        EXPECT_EQ(SER::hasProgramChunk(probe), c.found) << c.expression;
        EXPECT_EQ(probe.position(), 0) << c.expression;
    }
}

TEST(ProgramScan, DamagedTreesAreRefusedNotFollowed)
{
    // A container nested far deeper than any stored tree.
    std::string deep = "ch(40, b'P')";
    for (int i = 0; i < 12; ++i)
        deep = "ch(41, st(81, " + deep + "))";
    const std::string nested = tree(deep);
    ASSERT_FALSE(nested.empty());
    Reader r1(nested);
    EXPECT_EQ(serErrorCode([&] { SER::seekFirstProgram(r1); }), 3);

    // A child chunk that claims more than its container holds.
    const std::string escaping = tree("ch(41, st(81, struct.pack('<HI', 54, 1000) + b'\\x01\\x00'))");
    ASSERT_FALSE(escaping.empty());
    Reader r2(escaping);
    EXPECT_EQ(serErrorCode([&] { SER::seekFirstProgram(r2); }), 5);

    // A truncated header.
    Reader r3(std::string("\x03\x00\x10", 3));
    EXPECT_EQ(serErrorCode([&] { SER::seekFirstProgram(r3); }), 5);
    Reader r4(nested);
    EXPECT_FALSE(SER::hasProgramChunk(r4));
    EXPECT_EQ(r4.position(), 0);
}

} // namespace
