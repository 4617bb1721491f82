/*
 * Generates the files by script, then loads the instrument and parses its header, so each test
 * starts with its own folder, bytes and offsets. Failures in the constructor are EXPECTs, since
 * ASSERT cannot be used there, and the test body still runs after one.
 */
#pragma once
// The ASR-X fixture of make_sou.py (an instrument, its samples, one sample
// outside the root folder) in a temporary folder, and its bytes.

#include "sampleimport/formats/asrx/asrx_file.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/tests/file_test_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace morvex::test {

class AsrxFixture : public ::testing::Test {
protected:
    AsrxFixture()
    {
        // The log outlives any one fixture, so it is reset before opening and again in the
        // destructor, whose body runs before dir_ is destroyed.
        ResetSessionLogForTests();
        OpenSessionLog(u"ASR-X test", u16(dir_.path()));
        const zt::CommandResult made
            = zt::runCommand("python3 '" + (zt::testDataDir() / "make_sou.py").string() + "' '" + dir_.path().string() + "' 2>&1");
        EXPECT_EQ(made.exitCode, 0) << made.output;
        EXPECT_TRUE(LoadFile(u16(instrument()), bytes_));
        std::u16string problem;
        EXPECT_TRUE(ReadASRXHeader(bytes_, header_, problem)) << utf8(problem);
    }
    ~AsrxFixture() override { ResetSessionLogForTests(); }

    std::filesystem::path root() const { return dir_.path() / "root"; }
    std::filesystem::path instrument() const { return root() / "INSTR" / "Test.sou"; }
    std::filesystem::path sampleSource(const std::string& name) const { return root() / "SOUNDS" / "PIANO" / name; }
    int64_t soundAt(int32_t n) const { return ASRXSoundHeader(bytes_, header_, n); }

    std::string log() const { return readText(std::filesystem::path(WideToUtf8(SessionLogPath()))); }

    zt::TempDir dir_;
    ByteArray bytes_;
    ASRXHeader header_;
};

} // namespace morvex::test
