// The option dialogs run modally over the form manager on the headless
// window layer: their titles, that they close leaving no dialog behind,
// the options' change flags applied in their order, the surround panner
// result and the undo and redo lists' results.
#include "app/option_dialogs.h"

#include "app/about_dialog.h"
#include "app/tests/app_test_support.h"

#include "ui/window/timer_manager.h"
#include "ui/window/window_events.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A page that ends its dialog with `result` on the first tick once shown,
// recording the dialog's title.
class ScriptedPage : public OptionDialogForm, public QV::UIA::EventTarget {
public:
    ScriptedPage(int32_t result, std::string& title, platform::headless::HeadlessBackend& backend)
        : result_(result), title_(title), backend_(backend)
    {
        // Starting the timer here means ticks can arrive before any dialog runs, so handleEvent
        // has to check for one itself.
        node_ = QV::UIA::startTimer(this, 40);
    }
    // The timer holds a pointer to this page, so it is cancelled before the page goes away.
    ~ScriptedPage() override { QV::UIA::cancelTimer(this, node_); }
    bool handleEvent(int32_t code, intptr_t) override
    {
        OptionDialog* dialog = OptionDialog::running();
        // Ticks that come too early, or after the page has finished, are still reported as handled
        // but do nothing; any other event code returns false.
        if (code != QV::UIA::kTimerTickEvent || !dialog || !dialog->content() || done_)
            return code == QV::UIA::kTimerTickEvent;
        // Set before finish() so that a further tick cannot end the dialog a second time.
        done_ = true;
        // The title is read from the window while the dialog is still running, and goes into the
        // fixture's string, which outlives the page.
        title_ = backend_.windows().getWindowText(dialog->getHandle());
        finish(result_);
        return true;
    }
    using OptionDialogForm::handleEvent;

private:
    int32_t result_;
    std::string& title_;
    platform::headless::HeadlessBackend& backend_;
    QV::UIA::TimerNode* node_ = nullptr;
    bool done_ = false;
};

class OptionDialogsTest : public apptest::FormManagerTest {
protected:
    void SetUp() override
    {
        FormManagerTest::SetUp();
        hooks.rerunAudioSetup = [this] { calls.push_back("audio setup"); };
        hooks.refreshBrowser = [this] { calls.push_back("browser"); };
        hooks.checkSampleRate = [this] {
            // The suffix records order: it appears only if the panel refresh for {-1, 0} was
            // already pending when this hook ran.
            calls.push_back(std::string("sample rate") + (manager->editContext().hasPending({-1, 0}) ? " after panels" : ""));
        };
        hooks.showSurroundPanner = [this](int32_t address, int32_t group) {
            calls.push_back("surround " + std::to_string(address) + " " + std::to_string(group));
        };
    }
    void TearDown() override
    {
        // The maker set by answer() captures this fixture, so it is dropped before the base tears
        // down.
        setOptionPagesMaker(nullptr);
        FormManagerTest::TearDown();
    }
    // Every dialog ends with `result`; the kinds asked for are recorded.
    void answer(int32_t result)
    {
        // The maker stays in place until replaced, so one answer() serves every dialog opened
        // after it.
        setOptionPagesMaker([this, result](OptionDialogKind kind, const OptionDialogArguments& arguments) {
            kinds.push_back(kind);
            lastArguments = arguments;
            return std::make_unique<ScriptedPage>(result, title, backend);
        });
    }
    void expectNoDialogLeft()
    {
        EXPECT_EQ(OptionDialog::running(), nullptr);
        EXPECT_EQ(modalDialogCount(), 0);
    }

    std::vector<OptionDialogKind> kinds;
    OptionDialogArguments lastArguments;
    std::string title;
};

TEST_F(OptionDialogsTest, TheOptionsApplyTheirChangeFlagsInOrderAndNoFlagsChangeNothing)
{
    make();
    answer(0);
    manager->ZantrelFormManager::showOptions();
    EXPECT_EQ(title, "Options");
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(manager->editContext().hasPending({-1, 0}));
    expectNoDialogLeft();

    // All four flags at once: three show up as hook calls, while the panel refresh shows only as
    // the pending {-1, 0} edit and the sample rate suffix.
    answer(kOptionsAudioSetup | kOptionsRefreshBrowser | kOptionsRefreshPanels | kOptionsCheckSampleRate);
    manager->ZantrelFormManager::showOptions();
    EXPECT_EQ(calls, (std::vector<std::string>{"audio setup", "browser", "sample rate after panels"}));
    EXPECT_TRUE(manager->editContext().hasPending({-1, 0}));
    expectNoDialogLeft();
}

TEST_F(OptionDialogsTest, EachDialogHasItsTitleAndItsResultRule)
{
    make();
    addInstrument(3);
    // Only result 2 with a real group shows the panner: {2, 1} does, {1, 1} has the wrong result
    // and {2, -1} has no group.
    const struct {
        int32_t result, group;
        bool shows;
    } surround[] = {{2, 1, true}, {1, 1, false}, {2, -1, false}};
    for (const auto& c : surround) {
        calls.clear();
        answer(c.result);
        EXPECT_EQ(openSurroundPannerOptions(*manager, *engine, 3, c.group, 2, 4, true), c.result);
        EXPECT_EQ(title, "Surround Panner Options");
        EXPECT_EQ(lastArguments.bus, 2);
        EXPECT_EQ(calls.size(), c.shows ? 1u : 0u);
        EXPECT_EQ(manager->editContext().hasPending({3, 0}), c.shows);
        // Empties the pending edits, or the {3, 0} left by the first row would fail the next row's
        // check.
        manager->editContext().deliverPending(true);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{}));

    answer(5);
    EXPECT_EQ(openUndoRedoList(*manager, 3, true), 5) << "the result goes back unchanged";
    EXPECT_EQ(title, "Redo List");
    answer(-2);
    EXPECT_EQ(openUndoRedoList(*manager, 3, false), -2);
    EXPECT_EQ(title, "Undo List");
    // Unlike the undo and redo lists, the instrument options do not pass the page's result on: 7
    // comes back as 0.
    answer(7);
    EXPECT_EQ(openInstrumentOptions(*manager, *engine, 3), 0);
    EXPECT_EQ(title, "Instrument Options");
    EXPECT_EQ(kinds.back(), OptionDialogKind::kInstrumentOptions);
    expectNoDialogLeft();
}

} // namespace
