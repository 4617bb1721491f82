// The output section's dialogs and the surround panner options over the
// program's main window on a private Xvfb server, each opened by the
// program's own opener on its form resource: xwd reads back the dialog's
// background, the output configuration's list and the create dialog's
// output menu, and for the panner options a hidden routing button. Kept as
// build/artefacts/x11_output_configuration_dialog.png,
// x11_create_outputs_dialog.png, x11_surround_panner_options.png and
// x11_surround_panner_group_counts.png; the output menu of a row of a
// scrolled routing list as x11_routing_menu_scrolled.png.
#include "ui/mainwindow/tests/x11_dialog_test.h"

#include "app/option_dialogs.h"
#include "app/option_pages.h"
#include "app/program/program_panels.h"
#include "app/tests/dialog_script.h"
#include "ui/mainwindow/output_dialogs.h"

#include "engine/effects/speaker_layouts.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/output_configuration.h"
#include "engine/model/program.h"

#include "ui/controls/dialog_list.h"
#include "ui/toolkit/label_control.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kOutputDialogBackground = 0xFF243635u;
constexpr uint32_t kDialogButtonColour = 0xFFD8D4C8u;

class X11OutputDialogsTest : public apptest::X11DialogTest {
protected:
    void SetUp() override
    {
        X11DialogTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        engine = std::make_unique<BEngine>();
        engine->rack().outputs.applyEmptyMultiLayout();
    }
    void TearDown() override
    {
        closeWindow();
        engine.reset();
        X11DialogTest::TearDown();
    }
    // The program's main window with the engine, shown.
    void show()
    {
        manager = std::make_unique<ZantrelFormManager>(FormManagerHooks{}, makeProgramPanels);
        frame = std::make_unique<QV::QGL::Window<QV::UIA::StandaloneWindow>>(nullptr, manager.get());
        engine->setFormManager(manager.get());
        manager->setEngine(engine.get());
        ASSERT_NO_FATAL_FAILURE(openMainWindow(*manager, *frame));
        frame->impl()->show(true);
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);
    }
    template <class DialogType>
    static QV::UIA::Point middleOf(DialogType& dialog, QV::QGL::Form& form, int32_t id)
    {
        (void)dialog;
        const QV::GP::Rect r = form.toWindow(form.findControl(id)->rect());
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }

    std::unique_ptr<BEngine> engine;
};

TEST_F(X11OutputDialogsTest, TheRoutingDialogShowsItsChannelListOverTheMainWindow)
{
    ASSERT_NO_FATAL_FAILURE(show());
    std::string background, emptyList, ok;
    apptest::DialogScript<ResourceFormDialog> script;
    script.then([](ResourceFormDialog&) {});
    script.then([&](ResourceFormDialog& dialog) {
        const std::string id = windowOf(dialog);
        background = screenPixel(id, {150, 62});
        // Below the two rows of the stereo channel the list is empty.
        const QV::GP::Rect list = dialog.form().toWindow(dialog.form().findControl(OutputDialog::kListId)->rect());
        emptyList = screenPixel(id, {(list.left + list.right) / 2, list.bottom - 30});
        keepScreenshot(id, "x11_output_configuration_dialog.png");
        dialog.finish(OutputDialog::kCancelled);
    });
    EXPECT_EQ(openOutputConfigurationDialog(*manager, 0), OutputDialog::kCancelled);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(background, rgb(kOutputDialogBackground));
    EXPECT_EQ(emptyList, rgb(OutputDialog::kListColour));
}

TEST_F(X11OutputDialogsTest, TheCreateDialogShowsItsOutputMenuOverTheMainWindow)
{
    ASSERT_NO_FATAL_FAILURE(show());
    std::string background, menu;
    apptest::DialogScript<ResourceFormDialog> script;
    script.then([](ResourceFormDialog&) {});
    script.then([&](ResourceFormDialog& dialog) {
        const std::string id = windowOf(dialog);
        background = screenPixel(id, {200, 190});
        // Right of the menu's caption, "-- not connected --".
        QV::UIA::Point inMenu = middleOf(dialog, dialog.form(), CreateOutputsDialog::kOutputMenuId);
        inMenu.x += 70;
        menu = screenPixel(id, inMenu);
        keepScreenshot(id, "x11_create_outputs_dialog.png");
        dialog.finish(CreateOutputsDialog::kCancel);
    });
    EXPECT_EQ(openCreateOutputsDialog(*manager), CreateOutputsDialog::kCancel);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(background, rgb(kOutputDialogBackground));
    EXPECT_EQ(menu, rgb(kDialogButtonColour));
    EXPECT_EQ(engine->rack().outputs.strips[5].numChannels, 0) << "cancel creates nothing";
}

TEST_F(X11OutputDialogsTest, TheSurroundPannerOptionsHideTheRoutingButtonWithoutTheOpenersLeave)
{
    BProgram* program = engine->rack().createInstrument(0);
    ASSERT_NE(program, nullptr);
    BParFX* block = program->insertBus.effectBlocks.resetSlot(0);
    ASSERT_NE(block, nullptr);
    block->type = BParFX::kSurroundPanner;
    ASSERT_NO_FATAL_FAILURE(show());
    std::string close, routing, caption;
    apptest::DialogScript<OptionDialog> script;
    script.then([](OptionDialog&) {});
    script.then([&](OptionDialog& dialog) {
        const std::string id = windowOf(dialog);
        QV::QGL::Form& form = dialog.form();
        QV::UIA::Point inClose = middleOf(dialog, form, SurroundPage::kCloseButtonId);
        inClose.x -= 30;
        close = screenPixel(id, inClose);
        QV::UIA::Point inRouting = middleOf(dialog, form, SurroundPage::kRoutingButtonId);
        inRouting.x -= 70;
        routing = screenPixel(id, inRouting);
        caption = static_cast<SurroundPage&>(form).text(SurroundPage::kOutputCaptionId);
        keepScreenshot(id, "x11_surround_panner_options.png");
        dialog.form().finish(1);
    });
    EXPECT_EQ(openSurroundPannerOptions(*manager, *engine, 0, -1, -1, 0, false), 1);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(close, rgb(kDialogButtonColour));
    EXPECT_EQ(routing, rgb(kOutputDialogBackground)) << "no routing button without the opener's leave";
    EXPECT_EQ(caption, "Output Channels (to Instrument Output)");
}

// A group's panner of the default layout, over a group of as many channels:
// the input and output counts show the same number, drawn the same, where
// the output count once showed the two channels its base starts with.
TEST_F(X11OutputDialogsTest, TheSurroundPannerOptionsCountTheLayoutsSpeakersOut)
{
    installSpeakerLayouts(true);
    const std::unique_ptr<void, void (*)(void*)> uninstall(this, [](void*) { installSpeakerLayouts(false); });
    BProgram* program = engine->rack().createInstrument(0);
    ASSERT_NE(program, nullptr);
    ASSERT_GE(program->addGroup(-1, nullptr, true), 0);
    ASSERT_TRUE(engine->setGroupEffectType(0, 1, BParFX::kSurroundPanner, 0, 0));
    const int32_t speakers = program->group(0)->insertEffects.slot(1)->surroundPanner.speakers.count;
    ASSERT_GT(speakers, 2);
    program->group(0)->channelCount = speakers;
    ASSERT_NO_FATAL_FAILURE(show());
    std::string output;
    int32_t inputBackground = -1, outputBackground = -1;
    apptest::DialogScript<OptionDialog> script;
    script.then([](OptionDialog&) {});
    script.then([&](OptionDialog& dialog) {
        const std::string id = windowOf(dialog);
        QV::QGL::Form& form = dialog.form();
        output = static_cast<SurroundPage&>(form).text(SurroundPage::kOutputCountId);
        const auto background = [&](int32_t control) {
            const QV::GP::Rect r = form.toWindow(form.findControl(control)->rect());
            // Both labels are read over the same width from their left.
            return pixelsOf(id, kOutputDialogBackground & 0xFFFFFF, r.left, r.top, 24, r.bottom - r.top);
        };
        inputBackground = background(SurroundPage::kInputCountId);
        outputBackground = background(SurroundPage::kOutputCountId);
        keepScreenshot(id, "x11_surround_panner_group_counts.png");
        dialog.form().finish(1);
    });
    EXPECT_EQ(openSurroundPannerOptions(*manager, *engine, 0, 0, -1, 1, true), 1);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(output, std::to_string(speakers));
    ASSERT_GT(inputBackground, 0);
    EXPECT_EQ(outputBackground, inputBackground) << "the two counts are drawn as the same number";
}

// A channel of 16 audio channels, its list scrolled to the end: a real
// click on a row near the list's bottom opens the output menu right below
// that row, not as far below as the rows scrolled away.
TEST_F(X11OutputDialogsTest, TheRoutingMenuOfAScrolledListOpensAtTheClickedRow)
{
    engine->setOutputChannelCount(0, 16);
    ASSERT_EQ(engine->rack().outputs.strips[0].numChannels, 16);
    ASSERT_NO_FATAL_FAILURE(show());
    std::string belowRow, listColour;
    QV::UIA::Point clicked{};
    apptest::DialogScript<ResourceFormDialog> script;
    script.then([](ResourceFormDialog&) {});
    script.then([&](ResourceFormDialog& dialog) {
        auto* rows = dialog.control<DialogList>(OutputDialog::kListId, DialogList::className());
        ASSERT_NE(rows, nullptr);
        rows->scrollTo({0, -100000});
        ASSERT_LT(rows->scrollOffset().y, 0) << "sixteen rows scroll";
        const QV::GP::Rect list = dialog.form().toWindow(rows->rect());
        clicked = {(list.left + list.right) / 2, list.bottom - 48};
        const std::string id = windowOf(dialog);
        listColour = screenPixel(id, {clicked.x, clicked.y + 20});
        const QV::UIA::Point screen = dialog.content()->window()->clientToScreen(clicked);
        run("xdotool mousemove " + std::to_string(screen.x) + " " + std::to_string(screen.y) + " click 1");
        clicked = screen;
    });
    for (int i = 0; i < 8; ++i)
        script.then([](ResourceFormDialog&) {});
    script.then([&](ResourceFormDialog& dialog) {
        belowRow = run("xwd -silent -root | " + std::string(zt::kXwdPixel) + " " + std::to_string(clicked.x) + " " +
                       std::to_string(clicked.y + 20))
                       .output;
        run("xwd -silent -root | convert xwd:- -crop 700x600+" + std::to_string(std::max(clicked.x - 350, 0)) + "+" +
            std::to_string(std::max(clicked.y - 400, 0)) + " png:'" +
            (qgl_test::artefactFolder() / "x11_routing_menu_scrolled.png").string() + "'");
        dialog.finish(OutputDialog::kCancelled);
    });
    EXPECT_EQ(openOutputConfigurationDialog(*manager, 0), OutputDialog::kCancelled);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(listColour, rgb(OutputDialog::kListColour)) << "the list lies under the row before the click";
    EXPECT_EQ(belowRow, rgb(0xFFF8F8F8u)) << "the menu's first entry lies right below the clicked row";
}

} // namespace
