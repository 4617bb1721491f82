#pragma once
// An engine whose instrument 0 plays real sample files: sox writes them into
// a temporary folder and each zone loads its file through the sample pool,
// as a loaded instrument's zones do.

#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/model/zone.h"
#include "engine/samples/sample_pool.h"
#include "engine/samples/sample_services.h"
#include "engine/samples/zone_sample_loader.h"
#include "sample_file_fixtures.h"
#include "testsupport/path_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace voicestest {

class LoadedInstrumentTest : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        installSampleServices();
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
    }
    void TearDown() override
    {
        for (int32_t address : {0, 128, 129})
            if (BProgram* p = engine->rack().program(address))
                p->reset();
        samplePool().releaseAll();
        installSampleServices(false);
        OneEngineTest::TearDown();
    }

    // A sine of `frames` frames at dir / name.
    std::filesystem::path wav(const std::string& name, int32_t frames, const std::string& options = "-b 16 -c 1")
    {
        const std::filesystem::path file = dir / name;
        std::filesystem::create_directories(file.parent_path());
        soxSine(file, options, frames);
        return file;
    }
    // A new zone of `group` of `instrument` (instrument 0 when null) that
    // plays `file`.
    BZone* zonePlaying(const std::filesystem::path& file, int32_t group = 0, BProgram* instrument = nullptr)
    {
        BProgram& p = instrument ? *instrument : *program;
        const int32_t z = p.addZone(group, nullptr);
        EXPECT_GE(z, 0);
        if (z < 0)
            return nullptr;
        BZone* zone = p.zone(z);
        EXPECT_EQ(loadZoneSample(*engine, p, *zone, diskPath(file), false, false, nullptr, nullptr),
                  ZoneSampleLoad::kLoaded)
            << file;
        return zone;
    }
    static std::string playedFile(const BZone* zone)
    {
        return zone && zone->sample ? nativeText(zone->sample->path) : std::string("<none>");
    }

    zt::TempDir dir;
    BProgram* program = nullptr;
};

} // namespace voicestest
