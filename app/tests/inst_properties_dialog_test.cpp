// The instrument options dialog as the shell opens it on the headless
// window layer, and its pages over a real instrument of the rack: the
// ranges and the transpose written through the engine's instrument
// settings, the wallpaper shown and cleared, the preload buffer steps and
// the global override, the controller settings through the engine's
// parameter door, and voice stealing and the time-stretch limits. Kept as a
// screenshot of the instrument page.
#include "app/inst_properties_dialog.h"

#include "app/tests/app_test_support.h"

#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include "ui/toolkit/selector_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/value_edit_control.h"
#include "ui/window/timer_manager.h"
#include "ui/window/window_events.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <functional>

namespace {

// Steps run one per timer tick on the instrument options while they show.
class InstOptionsScript : public QV::UIA::EventTarget {
public:
    InstOptionsScript() { node_ = QV::UIA::startTimer(this, 40); }
    ~InstOptionsScript() override { QV::UIA::cancelTimer(this, node_); }
    void then(std::function<void(OptionDialog&, InstPropertiesDialogForm&)> step) { steps_.push_back(std::move(step)); }
    bool done() const noexcept { return steps_.empty(); }
    bool handleEvent(int32_t code, intptr_t) override
    {
        if (code != QV::UIA::kTimerTickEvent)
            return false;
        OptionDialog* dialog = OptionDialog::running();
        if (!dialog || !dialog->content() || steps_.empty())
            return true;
        auto step = std::move(steps_.front());
        steps_.pop_front();
        step(*dialog, static_cast<InstPropertiesDialogForm&>(dialog->form()));
        return true;
    }

private:
    QV::UIA::TimerNode* node_ = nullptr;
    std::deque<std::function<void(OptionDialog&, InstPropertiesDialogForm&)>> steps_;
};

class InstPropertiesTest : public apptest::FormManagerTest {
protected:
    void SetUp() override
    {
        FormManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        setOptionPagesMaker(nullptr);
        make();
        program = addInstrument(3);
    }
    OptionDialogArguments arguments() { return OptionDialogArguments{engine.get(), 3}; }
    static void press(OptionDialog& dialog, QV::QGL::Form& form, int32_t id)
    {
        const QV::GP::Rect at = form.toWindow(form.findControl(id)->rect());
        qgl_test::click(dialog.formManager(), (at.left + at.right) / 2, (at.top + at.bottom) / 2);
    }
    BProgram* program = nullptr;
};

TEST_F(InstPropertiesTest, TheDialogOpensOnTheInstrumentPageAndItsEditsSetTheInstrument)
{
    program->defaultKeyKeySwitch = -1;
    program->lowKey = 10;
    program->highKey = 100;
    program->editor.wallpaperFile = posixPath("/content/wallpaper/Stone.png");
    // The info page is not made here: the stored index falls back.
    gPreferences.tabIdxInstProperties = 3;
    std::string wallpaper, keySwitch, cleared;
    bool infoTab = true;
    InstOptionsScript script;
    script.then([&](OptionDialog& dialog, InstPropertiesDialogForm& form) {
        EXPECT_EQ(form.pageIndex(), 0);
        infoTab = form.findControl(InstPropertiesDialogForm::tabId(3)) != nullptr;
        InstPropertyPage& page = *form.page();
        wallpaper = page.text(InstPropertyPageInst::kWallpaperId);
        keySwitch = page.valueEdit(InstPropertyPageInst::kKeySwitchId)->isUndefined() ? "off" : "on";
        EXPECT_EQ(page.valueEdit(InstPropertyPageInst::kHighKeyId)->value().number, 100);
        const auto& frame = backend.queue().lastFrame();
        qgl_test::writePng(qgl_test::artefactFolder() / "instrument_options_dialog.png", frame.pixels.data(),
                           frame.width, frame.height);
        page.valueEdit(InstPropertyPageInst::kLowKeyId)->setValue(24, true);
        page.valueEdit(InstPropertyPageInst::kTransposeId)->setValue(-30, true);
        page.valueEdit(InstPropertyPageInst::kLowVelocityId)->setValue(20, true);
        press(dialog, page, InstPropertyPageInst::kClearWallpaperId);
        cleared = page.text(InstPropertyPageInst::kWallpaperId);
        press(dialog, form, InstPropertiesDialogForm::kCloseButtonId);
    });
    EXPECT_EQ(openInstrumentOptions(*manager, *engine, 3), 0);
    EXPECT_TRUE(script.done());
    EXPECT_FALSE(infoTab);
    EXPECT_EQ(keySwitch, "off") << "a default key switch below 0 shows as off";
    EXPECT_EQ(wallpaper, "/content/wallpaper/Stone.png");
    EXPECT_EQ(cleared, "<none>");
    EXPECT_TRUE(program->editor.wallpaperFile.isEmpty());
    EXPECT_EQ(program->lowKey, 24);
    EXPECT_EQ(program->highKey, 100) << "only the changed value is passed";
    EXPECT_EQ(program->transpose, -24) << "held to the edit's range";
    EXPECT_EQ(program->lowVelocity, 20);
    EXPECT_EQ(program->defaultKeyKeySwitch, -1);
    EXPECT_EQ(gPreferences.tabIdxInstProperties, 0);
    EXPECT_EQ(OptionDialog::running(), nullptr);
    EXPECT_EQ(modalDialogCount(), 0);
}

TEST_F(InstPropertiesTest, ThePreloadSliderStepsAndTheGlobalOverride)
{
    const struct {
        double position;
        int32_t bytes;
    } steps[] = {{0.0, 6144}, {1.0, 245760}, {0.5, 129024}, {-1.0, 6144}, {2.0, 245760}};
    for (const auto& c : steps)
        EXPECT_EQ(InstPropertyPageDFD::sizeAt(c.position), c.bytes) << c.position;
    EXPECT_DOUBLE_EQ(InstPropertyPageDFD::sliderPosition(245760), 1.0);
    EXPECT_DOUBLE_EQ(InstPropertyPageDFD::sliderPosition(6144), 0.0);

    gPreferences.overrideInstDFD = false;
    InstPropertyPageDFD page(arguments());
    auto* slider = static_cast<QV::QGL::SelectorControl*>(page.findControl(InstPropertyPageDFD::kSliderId));
    slider->setNormalisedValue(1.0);
    slider->notifyListeners(QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(program->dfdChannelPreloadSize, 245760);
    EXPECT_EQ(page.text(InstPropertyPageDFD::kSizeTextId), "240.00 kB");
    EXPECT_FALSE(page.findControl(InstPropertyPageDFD::kOverrideNoteId)->isVisible());

    gPreferences.overrideInstDFD = true;
    gPreferences.overrideInstPreloadSize = 61440;
    page.refresh();
    EXPECT_FALSE(slider->isVisible());
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_TRUE(page.findControl(InstPropertyPageDFD::kOverrideNoteId)->isVisible());
    EXPECT_EQ(page.text(InstPropertyPageDFD::kSizeTextId), "60.00 kB") << "the global size shows";
    // The release reloads the instrument's streamed samples (none here).
    page.sliderReleased();
    EXPECT_EQ(program->dfdChannelPreloadSize, 245760);
}

TEST_F(InstPropertiesTest, TheControllerPageReadsAndWritesTheInstrumentsParameters)
{
    program->cc64Mode = 1;
    program->cc7MaxVolume = 6;
    program->useStdCC_7_10 = true;
    program->useStdCC_120_123 = false;
    InstPropertyPageController page(arguments());
    page.refresh();
    EXPECT_EQ(page.text(InstPropertyPageController::kSustainMenuId), "Pedal w/o CC");
    EXPECT_EQ(page.text(InstPropertyPageController::kVolumeRangeMenuId), "-oo .. 6 dB");
    EXPECT_EQ(page.switchState(InstPropertyPageController::kVolumePanId), 1);
    EXPECT_EQ(page.switchState(InstPropertyPageController::kAllNotesOffId), 0);
    EXPECT_EQ(page.menuChoices(InstPropertyPageController::kSustainMenuId).size(), 3u) << "no mode 2";

    page.chooseMenuEntry(InstPropertyPageController::kSustainMenuId, 2);
    EXPECT_EQ(program->cc64Mode, 3);
    EXPECT_EQ(page.text(InstPropertyPageController::kSustainMenuId), "CC only");
    page.chooseMenuEntry(InstPropertyPageController::kVolumeRangeMenuId, 0);
    EXPECT_EQ(program->cc7MaxVolume, -12);
    page.chooseMenuEntry(InstPropertyPageController::kVolumeRangeMenuId, 9);
    EXPECT_EQ(program->cc7MaxVolume, -12) << "a pick outside the menu changes nothing";
    auto* notesOff = optionpages::switchAt(page, InstPropertyPageController::kAllNotesOffId);
    notesOff->setValue(1);
    notesOff->notifyListeners(QV::QGL::kValueChangedEvent, 0);
    EXPECT_TRUE(program->useStdCC_120_123);
}

TEST_F(InstPropertiesTest, TheVoiceHandlingPageSetsStealingFadeAndTheStretchLimits)
{
    InstPropertyPageVoiceHandling page(arguments());
    page.refresh();
    page.chooseMenuEntry(InstPropertyPageVoiceHandling::kStealingMenuId, 3);
    EXPECT_EQ(program->voiceLimits[0].mode, 3);
    EXPECT_EQ(page.text(InstPropertyPageVoiceHandling::kStealingMenuId), "highest");
    page.valueEdit(InstPropertyPageVoiceHandling::kFadeOutId)->setValue(250, true);
    EXPECT_EQ(program->voiceLimits[0].msFadeTime, 250);
    EXPECT_EQ(program->voiceLimits[0].mode, 3) << "the fade leaves the mode";
    page.valueEdit(InstPropertyPageVoiceHandling::kHqLimitId)->setValue(12, true);
    page.valueEdit(InstPropertyPageVoiceHandling::kStandardLimitId)->setValue(40, true);
    EXPECT_EQ(engine->timeStretchVoiceLimit(3, 1), 12);
    EXPECT_EQ(engine->timeStretchVoiceLimit(3, 0), 40);
}

TEST_F(InstPropertiesTest, ChoosingAWallpaperStartsInItsFolderAndCancelKeepsIt)
{
    zt::TempDir folder;
    const std::filesystem::path stone = folder / "Stone.png";
    std::ofstream(stone) << "png";
    program->editor.wallpaperFile = posixPath(stone.string());
    OptionDialogArguments args = arguments();
    args.manager = manager.get();
    InstPropertyPageInst page(args);
    page.chooseWallpaper();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].kind, 29) << "the picture file dialog";
    EXPECT_EQ(dialogs[0].start.toFileName().fullPath(), folder.path().string() + "/");
    EXPECT_EQ(program->editor.wallpaperFile.toFileName().fullPath(), stone.string()) << "cancelled";

    dialogAnswer = posixPath((folder / "Sand.png").string());
    page.chooseWallpaper();
    EXPECT_EQ(program->editor.wallpaperFile.toFileName().fullPath(), (folder / "Sand.png").string());
    EXPECT_EQ(page.text(InstPropertyPageInst::kWallpaperId), (folder / "Sand.png").string());
}

} // namespace
