#pragma once
// What the end-to-end tests share: sample files written by sox, and an
// engine made as the program makes one (the global pools, one processing
// thread, the sample pool's services installed) for the length of a test.

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/sample_pool.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/voices/sample_services.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace e2e {

// A mono 16-bit sine of `frames` frames at `rate` Hz and amplitude 0.5
// (−6 dBFS), written by sox; the test fails when sox does.
inline std::filesystem::path soxTone(const std::filesystem::path& file, double hz, int frames, int rate)
{
    const std::string r = std::to_string(rate);
    const std::string command = "sox -n -r " + r + " -b 16 -c 1 '" + file.string() + "' synth " +
        std::to_string(frames) + "s sine " + std::to_string(hz) + " vol 0.5 2>&1";
    const zt::CommandResult result = zt::runCommand(command);
    EXPECT_EQ(result.exitCode, 0) << command << ": " << result.output;
    return file;
}

// The global pools and the sample services for the length of a test; the
// engine itself is made by the test (BEngine or BInstrument).
class ProgramTest : public enginetest::PoolsTest {
protected:
    void SetUp() override
    {
        PoolsTest::SetUp();
        gPreferences.numCPUsInUse = 1;
        installSampleServices();
    }
    void TearDown() override
    {
        samplePool().releaseAll();
        installSampleServices(false);
        PoolsTest::TearDown();
    }

    zt::TempDir dir;
};

// One plain engine for the test.
class EngineTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        engine = std::make_unique<BEngine>();
    }
    void TearDown() override
    {
        engine.reset();
        ProgramTest::TearDown();
    }

    std::unique_ptr<BEngine> engine;
};

} // namespace e2e
