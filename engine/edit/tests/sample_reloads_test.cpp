// An instrument's samples reloaded as the commands and the streaming switch
// run it: through the progress runner or with the wait cursor.

#include "engine/parameters/parameter_write_services.h"
#include "engine/samples/tests/loaded_instrument_fixture.h"
#include "engine/services/engine_gui.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

class CountingDialogs final : public BEngineDialogs {
public:
    void runWithProgress(ProgressTask task, void* context, const char* title) override
    {
        ++runs;
        lastTitle = title ? title : "";
        BEngineDialogs::runWithProgress(task, context, title);
    }
    int32_t runs = 0;
    std::string lastTitle;
};

class InstrumentReloadTest : public voicestest::LoadedInstrumentTest {};

TEST_F(InstrumentReloadTest, TheStreamingSwitchReloadsThroughTheProgressRunner)
{
    const std::filesystem::path a = wav("a.wav", 1000);
    BZone* zone = zonePlaying(a, 0);
    ASSERT_NE(zone->sample, nullptr);
    wav("a.wav", 400); // changed outside the program
    auto owned = std::make_unique<CountingDialogs>();
    CountingDialogs& dialogs = *owned;
    engine->setEngineDialogs(std::move(owned));

    parameterWriteServices(*engine).reloadInstrumentSamples(*engine, 0, -1, false);
    EXPECT_EQ(dialogs.runs, 1);
    EXPECT_EQ(dialogs.lastTitle, "Reloading Samples");
    ASSERT_NE(zone->sample, nullptr);
    EXPECT_EQ(zone->sample->playback.frameCount, 400);

    // Without the dialog it runs here.
    wav("a.wav", 300);
    EXPECT_EQ(engine->reloadInstrumentSamples(0, -1, false, true), 0);
    EXPECT_EQ(dialogs.runs, 1);
    ASSERT_NE(zone->sample, nullptr);
    EXPECT_EQ(zone->sample->playback.frameCount, 300);
    // No instrument there: nothing runs.
    EXPECT_EQ(engine->reloadInstrumentSamples(128, -1, false, false), 0);
    EXPECT_EQ(dialogs.runs, 1);
}

TEST_F(InstrumentReloadTest, PlayedMarksAreResetInTheirScopeOnly)
{
    BZone* here = zonePlaying(wav("a.wav", 100), 0);
    BProgram* second = engine->rack().createInstrument(1);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->addGroup(-1, nullptr, false), 0);
    BZone* sameSlot = zonePlaying(wav("b.wav", 100), 0, second);
    BProgram* elsewhere = engine->rack().createInstrument(128);
    ASSERT_NE(elsewhere, nullptr);
    ASSERT_EQ(elsewhere->addGroup(-1, nullptr, false), 0);
    BZone* otherSlot = zonePlaying(wav("c.wav", 100), 0, elsewhere);
    auto markAll = [&] {
        here->played = sameSlot->played = otherSlot->played = 1;
        engine->rack().slot(0)->activity.store(2);
        engine->rack().slot(1)->activity.store(2);
    };

    markAll();
    engine->resetPlayedMarks(1, true); // one instrument address
    EXPECT_EQ(here->played, 1);
    EXPECT_EQ(sameSlot->played, 0);
    EXPECT_EQ(otherSlot->played, 1);
    EXPECT_FALSE(engine->takeSlotActivity(0)) << "the instrument's own slot";
    EXPECT_TRUE(engine->takeSlotActivity(1));

    markAll();
    engine->resetPlayedMarks(0, false); // rack slot 0: both of its programs
    EXPECT_EQ(here->played, 0);
    EXPECT_EQ(sameSlot->played, 0);
    EXPECT_EQ(otherSlot->played, 1);
    EXPECT_FALSE(engine->takeSlotActivity(0));
    EXPECT_TRUE(engine->takeSlotActivity(1));

    markAll();
    engine->resetPlayedMarks(-1, false);
    EXPECT_EQ(here->played + sameSlot->played + otherSlot->played, 0);
    EXPECT_FALSE(engine->takeSlotActivity(0));
    EXPECT_FALSE(engine->takeSlotActivity(1));
}

} // namespace
