#pragma once
// What the mapping views' and edit menus' tests share: the program's
// classes on a real engine whose instrument 0 is built from sox tones, and
// a zone map or zone list made by its class name on the test's panel,
// bound to the engine and instrument 0.
#include "controls_test_support.h"

#include "ui/controls/zone_list.h"
#include "ui/controls/zone_map.h"

#include "engine/model/group.h"
#include "engine/model/zone.h"

#include "instrument_builder.h"
#include "offline_instrument.h"
#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include <filesystem>
#include <string>
#include <vector>

namespace mappingtest {

class MappingViewsTest : public controlstest::ControlsPanelTest {
protected:
    void SetUp() override
    {
        ControlsPanelTest::SetUp();
        if (HasFatalFailure())
            return;
        zt::startProgramServices();
        gPreferences.loadSamplesInBackground = false;
        gPreferences.addFilesToDB = false;
        gPreferences.showSampleNames = false;
        tone = temp.path() / "tone.wav";
        ASSERT_TRUE(writeTone(tone));
    }
    static bool writeTone(const std::filesystem::path& wav)
    {
        return zt::runCommand("sox -n -r 22050 -c 1 -b 16 '" + wav.string() + "' synth 0.02 sine 440").exitCode == 0;
    }
    // Instrument 0 with one group and a zone per range (low key, high key,
    // low velocity, high velocity) playing the tone.
    BProgram* build(const std::vector<std::array<int32_t, 4>>& ranges)
    {
        zt::InstrumentRecipe recipe;
        for (const auto& r : ranges) {
            zt::BuiltZone zone{tone};
            zone.lowKey = r[0];
            zone.highKey = r[1];
            zone.lowVelocity = r[2];
            zone.highVelocity = r[3];
            zone.rootKey = r[0];
            recipe.zones.push_back(zone);
        }
        std::string error;
        program = zt::buildInstrument(*engine, recipe, 0, error);
        EXPECT_NE(program, nullptr) << error;
        return program;
    }
    static BEngine* engineOf(void* context) { return static_cast<MappingViewsTest*>(context)->engine.get(); }
    static int32_t instrumentOf(void* context) { return static_cast<MappingViewsTest*>(context)->address; }

    template <class T>
    T& addView(const char* className, const QV::GP::Rect& rect, int32_t id = 1)
    {
        if (!panel)
            makePanel(-1, 0, 300, 160);
        std::unique_ptr<QV::QGL::Control> made = QV::QGL::createControl(className);
        EXPECT_NE(made, nullptr) << className;
        auto* typed = dynamic_cast<T*>(made.get());
        EXPECT_NE(typed, nullptr) << className;
        typed->setId(id);
        typed->setRect(rect);
        panel->addControl(std::move(made));
        return *typed;
    }
    // The map of 256 × 128 at the panel's top-left: two pixels a key, one
    // a velocity step (velocity v on row 127 − v).
    ZoneMap& addMap(int32_t width = 256, int32_t height = 128)
    {
        ZoneMap& map = addView<ZoneMap>("ZoneMap", {0, 0, width, height});
        map.bind(this, &engineOf, &instrumentOf);
        map.addListener(&notices);
        return map;
    }
    BZone& zone(int32_t i) { return *program->zone(i); }

    zt::TempDir temp;
    std::filesystem::path tone;
    int32_t address = 0;
    controlstest::NoticeRecorder<ZoneMapNotice> notices;
};

} // namespace mappingtest
