// The quick-load system as the program runs it: the form manager with the
// real hooks, a saved instrument linked from the instruments folder, its
// entry picked in popup 2 and loaded into the rack.
#include "quick_load_test_support.h"

#include "ui/quickload/quick_load_data.h"
#include "ui/quickload/quick_load_hooks.h"
#include "ui/quickload/quick_load_views.h"

#include "app/tests/app_test_support.h"
#include "engine/model/bank.h"
#include "testsupport/path_test_support.h"

#include "instrument_builder.h"
#include "offline_instrument.h"


namespace {

using namespace qltest;

class QuickLoadHooksTest : public apptest::FormManagerTest {
protected:
    void SetUp() override
    {
        FormManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        files.setUp();
        if (HasFatalFailure())
            return;
        queue.start();
        zt::startProgramServices();
        gPreferences.addFilesToDB = false;
        gPreferences.loadSamplesInBackground = false;
        hooks = {};
        installQuickLoadHooks(hooks);
    }
    void TearDown() override
    {
        manager.reset();
        queue.stop();
        files.tearDown();
        FormManagerTest::TearDown();
    }
    // A one-zone instrument saved as `file`.
    void saveInstrument(const fs::path& file)
    {
        const fs::path wav = files.dir / "tone.wav";
        ASSERT_EQ(zt::runCommand("sox -n -r 22050 -c 1 -b 16 '" + wav.string() + "' synth 0.05 sine 440").exitCode, 0);
        zt::InstrumentRecipe recipe;
        recipe.name = "Quick piano";
        recipe.zones.push_back({wav});
        std::string error;
        ASSERT_NE(zt::buildInstrument(*engine, recipe, 40 * BProgramContainer::kPrograms, error), nullptr) << error;
        ASSERT_EQ(engine->savePatchFile(40, diskPath(file), BPath(), 0, false, -1, false, false, nullptr), 0);
        engine->rack().removeBank(40);
    }
    std::string nameAt(int32_t slot) const
    {
        const BProgram* program = engine->rack().program(slot * BProgramContainer::kPrograms);
        return program ? std::string(program->name.text()) : std::string();
    }
    QuickLoadFiles files;
    TestGuiQueue queue;
    QV::QGL::Form owner;
};

// What the header does with a pick in a quick-load popup: the chosen entry
// goes to the panel's quick-load load, into the slot the popup was opened
// for.
class PickLoader : public QV::QGL::ControlListener {
public:
    PickLoader(QuickLoadViews& views, Module& panel, int32_t slot) : views_(views), panel_(panel), slot_(slot) {}
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override
    {
        if (controlId != QuickLoadViews::kPopupIds[2] || code != QV::QGL::kValueChangedEvent)
            return false;
        const auto& path = *reinterpret_cast<const QV::QGL::MenuPath*>(data);
        if (const QL::Leaf* leaf = views_.chosenItem(2, path)) {
            ++loads;
            panel_.loadQuickLoadLeaf(BPath::fromFileName(leaf->target()), slot_ * BProgramContainer::kPrograms);
        }
        return true;
    }
    int32_t loads = 0;

private:
    QuickLoadViews& views_;
    Module& panel_;
    int32_t slot_;
};

TEST_F(QuickLoadHooksTest, APickInTheInstrumentsPopupLoadsTheEntryIntoItsSlot)
{
    make();
    ASSERT_NO_FATAL_FAILURE(saveInstrument(files.dir / "Quick piano.zqi"));
    files.touch(files.dir / "Gone.zqi");
    files.link(files.dir / "Quick piano.zqi", files.base() / "Instr/Quick piano.zqi.lnk");
    files.link(files.dir / "Gone.zqi", files.base() / "Instr/Gone.zqi.lnk");
    EXPECT_EQ(quickLoadViews(*manager), nullptr);
    ASSERT_NO_FATAL_FAILURE(queue.runUntilLoaded([&] { manager->tick(40); }));
    QuickLoadViews* views = quickLoadViews(*manager);
    ASSERT_NE(views, nullptr);
    EasyPopupMenuControl& popup = *views->popup(2);
    ASSERT_EQ(popup.childCount({}), 2);
    EXPECT_EQ(popup.entryAt({1})->label, "Quick piano.zqi");

    // A panel of the main window, as the header is; the popup shows over a
    // form that outlives the views, as the main window's panels do.
    auto panel = std::make_unique<apptest::RecordingPanel>("header");
    apptest::RecordingPanel& header = *panel;
    apptest::buildBound(manager->editContext(), header);
    ASSERT_EQ(header.engine(), engine.get());
    PickLoader loader(*views, header, 0);
    views->setSelectionListener(2, &loader);
    ASSERT_TRUE(views->showPopup(2, {100, 100}, owner));
    ASSERT_TRUE(popup.isOpen());
    ASSERT_TRUE(popup.pick(0, 1));
    EXPECT_EQ(loader.loads, 1);
    EXPECT_EQ(nameAt(0), "Quick piano");

    EXPECT_TRUE(files.presenter->shown().empty());

    // An entry whose file is gone says so and loads nothing.
    std::filesystem::remove(files.dir / "Gone.zqi");
    PickLoader second(*views, header, 1);
    views->setSelectionListener(2, &second);
    ASSERT_TRUE(views->showPopup(2, {100, 100}, owner));
    ASSERT_TRUE(popup.pick(0, 0));
    EXPECT_EQ(loader.loads, 1);
    EXPECT_EQ(second.loads, 1);
    ASSERT_EQ(files.presenter->shown().size(), 1u);
    EXPECT_EQ(files.presenter->shown()[0].text, "File was not found. Please check if your database is up to date");
    EXPECT_EQ(nameAt(1), "");
    views->setSelectionListener(2, nullptr);

    // The manager's end ends the thread and frees the trees.
    panel.reset();
    manager.reset();
    EXPECT_FALSE(QL::QuickLoadData::isStarted());
    EXPECT_EQ(QL::QuickLoadData::tree(2), nullptr);
    EXPECT_EQ(quickLoadThreads(), 0);
}

} // namespace
