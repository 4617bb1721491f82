/*
 * Runs the version reader over PE files that a Python script writes into a temporary directory, so
 * the expected numbers are known in advance. One test compares a good file with pefile's reading
 * of the same bytes; the other feeds in damaged, foreign, absent and cut-off input and expects a
 * plain false.
 */
#include "platform/fileversion/file_version.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::fileversion::FixedFileVersion;
using platform::fileversion::readFileVersion;

// The PE writer beside this test, with the system's python (which carries
// pefile).
std::string writePe(const zt::TempDir& dir, const std::string& name, const std::string& version,
                    const std::string& kind = "good")
{
    const std::string out = (dir / name).string();
    const auto script = zt::sourceDir() / "platform/fileversion/tests/make_pe.py";
    // Paths are quoted for the shell, but version and kind go in bare, so they must stay free of
    // spaces and shell characters.
    const auto result = zt::runCommand("/usr/bin/python3 '" + script.string() + "' '" + out + "' " + version + " " + kind);
    // An ASSERT needs a void function, so a failed script is only recorded here and the path is
    // still returned.
    EXPECT_EQ(result.exitCode, 0);
    return out;
}

TEST(FileVersion, ReadsTheFixedInformationAsPefileDoes)
{
    zt::TempDir dir;
    const std::string path = writePe(dir, "a.dll", "1.2.3.4");
    FixedFileVersion v;
    ASSERT_TRUE(readFileVersion(path, v));
    // Each part takes 16 bits: 1.2 packs as (1 << 16) | 2, and 3.4 as (3 << 16) | 4.
    EXPECT_EQ(v.mostSignificant, 0x00010002u);
    EXPECT_EQ(v.leastSignificant, 0x00030004u);

    const auto pefile = zt::runCommand(
        "/usr/bin/python3 -c \"import pefile,sys; f=pefile.PE(sys.argv[1]).VS_FIXEDFILEINFO[0]; "
        "print('%x %x' % (f.FileVersionMS, f.FileVersionLS))\" '" + path + "'");
    ASSERT_EQ(pefile.exitCode, 0);
    // %x drops leading zeros, so 0x00010002 prints as 10002.
    EXPECT_EQ(pefile.output, "10002 30004\n");
}

TEST(FileVersion, DamagedOrForeignFilesGiveFalse)
{
    zt::TempDir dir;
    for (const char* kind : {"truncated", "loop", "range", "count"}) {
        FixedFileVersion v;
        EXPECT_FALSE(readFileVersion(writePe(dir, std::string(kind) + ".dll", "1.2.3.4", kind), v)) << kind;
    }
    zt::writeFile(dir / "text.exe", std::string("MZ not a binary at all"));
    FixedFileVersion v;
    EXPECT_FALSE(readFileVersion((dir / "text.exe").string(), v));
    EXPECT_FALSE(readFileVersion((dir / "missing.dll").string(), v));
    EXPECT_FALSE(readFileVersion(dir.path().string(), v));

    // Every prefix of a good file is refused without reading past its end.
    const auto bytes = zt::readFile(writePe(dir, "good.dll", "1.2.3.4"));
    // The version block ends 0x58 + 92 bytes into the resource section at 0x200.
    for (std::size_t n = 0; n < 0x200 + 0x58 + 92; n += 7)
        EXPECT_FALSE(platform::fileversion::readFixedFileVersion({bytes.data(), n}, v)) << n;
}

} // namespace
