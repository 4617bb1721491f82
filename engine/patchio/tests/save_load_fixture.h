#pragma once
// A tree test that saves instruments to files and loads them back as the
// program does at start-up: parameter and modulation names stored by name,
// monolith and sound-item services installed, content library 0 as the
// program's own, samples loaded in the foreground, message boxes answered.

#include "engine/files/monolith.h"
#include "engine/settings/preferences.h"
#include "engine/files/tests/monolith_test_support.h"
#include "engine/parameters/parameter_name_maps.h"
#include "engine/patchio/patch_loading.h"
#include "engine/patchio/patch_services.h"
#include "engine/patchio/tests/container_test_support.h"
#include "engine/serialisation/engine_helpers.h"
#include "testsupport/test_support.h"

#include "varave/gp/message_box.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace containertest {

class SaveLoadTreeTest : public ContainerTreeTest {
protected:
    void SetUp() override
    {
        ContainerTreeTest::SetUp();
        buildParameterNameMap();
        buildModulationTargetKeyMap();
        installMonolithServices();
        installSoundItemHeaderReader();
        SER::setContentLibraryLookup([](uint32_t id, std::string& name) {
            name = "own";
            return id == 0;
        });
        savedPreferences = gPreferences;
        gPreferences.addFilesToDB = false;
        gPreferences.loadSamplesInBackground = false;
        QV::GP::setMessageBoxReplacement(
            [](std::string_view, int, int, int, const char*) { return QV::GP::MessageBoxResult::ok; });
    }
    void TearDown() override
    {
        QV::GP::setMessageBoxReplacement(nullptr);
        SER::setContentLibraryLookup(nullptr);
        gPreferences = savedPreferences;
        mt::removeMonolithServices();
        destroyModulationTargetKeyMap();
        destroyParameterNameMap();
        ContainerTreeTest::TearDown();
    }

    // Saves rack slot `slot`'s instrument to `target`; 0 on success.
    int32_t save(const std::filesystem::path& target, int32_t slot)
    {
        return engine->savePatchFile(slot, pathOf(target), BPath(), 0, false, -1, false, false, nullptr);
    }

    zt::TempDir dir;
    Preferences savedPreferences;
};

} // namespace containertest
