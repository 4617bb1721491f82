// The about dialog run modally on the headless window layer: the program's
// version, the title, the user name, the processor line and the import
// library's version, and its close button. Kept as a screenshot.
#include "app/about_dialog.h"

#include "ui/toolkit/tests/toolkit_window_support.h"
#include "ui/window/timer_manager.h"
#include "ui/window/window_events.h"
#include "varave/gp/registry.h"
#include "platform/registry/registry_store.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs one step on the about dialog once it shows.
class AboutScript : public QV::UIA::EventTarget {
public:
    // The timer starts in the constructor's body, when step_ is already set, so a tick finds a
    // complete object.
    explicit AboutScript(std::function<void(ZantrelAboutDialog&)> step) : step_(std::move(step))
    {
        node_ = QV::UIA::startTimer(this, 40);
    }
    // The timer was given this object's address, so it has to be cancelled before the object goes.
    ~AboutScript() override { QV::UIA::cancelTimer(this, node_); }
    bool handleEvent(int32_t code, intptr_t) override
    {
        ZantrelAboutDialog* dialog = ZantrelAboutDialog::running();
        // Ticks that come before the dialog has its content are let pass and the step waits. The
        // exchange empties step_ before the call, so a tick handled while the step is still
        // running does not start it again.
        if (code == QV::UIA::kTimerTickEvent && dialog && dialog->content() && step_)
            std::exchange(step_, nullptr)(*dialog);
        return code == QV::UIA::kTimerTickEvent;
    }

private:
    QV::UIA::TimerNode* node_ = nullptr;
    std::function<void(ZantrelAboutDialog&)> step_;
};

using AboutDialogTest = qgl_test::ToolkitWindowTest;

TEST_F(AboutDialogTest, ShowsTheVersionsTitleUserAndProcessorAndClosesOnItsButton)
{
    platform::registry::closeStore();
    ASSERT_TRUE(QV::GP::openRegistry("Zantrel 5", "Zantrel 5"));
    ASSERT_TRUE(QV::GP::writeRegistryString("UserName", "Ada", 0));
    // The library text starts as "unset", so the empty string expected below can only have been
    // read from the form.
    std::string version, title, user, processor, library = "unset";
    bool closedByButton = false;
    // The script must exist before runModal, which returns only when the dialog has closed; the
    // step runs from a timer tick in between.
    AboutScript script([&](ZantrelAboutDialog& dialog) {
        ZantrelAboutForm& form = dialog.form();
        version = form.text(ZantrelAboutForm::kVersionId);
        title = form.text(ZantrelAboutForm::kTitleId);
        user = form.text(ZantrelAboutForm::kUserNameId);
        processor = form.text(ZantrelAboutForm::kProcessorId);
        library = form.text(ZantrelAboutForm::kImportLibraryVersionId);
        const auto& frame = backend.queue().lastFrame();
        qgl_test::writePng(qgl_test::artefactFolder() / "about_dialog.png", frame.pixels.data(), frame.width,
                           frame.height);
        // The click goes to the middle of the button: edges at 10 and 50 give 30.
        const QV::GP::Rect at = form.findControl(ZantrelAboutForm::kCloseId)->rect();
        qgl_test::click(dialog.formManager(), (at.left + at.right) / 2, (at.top + at.bottom) / 2);
        closedByButton = true;
    });
    ZantrelAboutDialog dialog(&resources);
    EXPECT_TRUE(dialog.runModal(nullptr));
    EXPECT_TRUE(closedByButton);
    // rfind with position 0 matches only at the start, so text may follow the version number.
    EXPECT_EQ(version.rfind("5.6.6", 0), 0u) << version;
    EXPECT_EQ(title, "Zantrel 5");
    EXPECT_EQ(user, "Ada");
    // The bracket is left open on purpose: "x64 (SSE, SSE2, SSE3)" has to pass as well.
    EXPECT_EQ(processor.rfind("x64 (SSE, SSE2", 0), 0u) << processor; // every x86-64 processor has both
    EXPECT_EQ(library, "") << "no import library loaded";
    QV::GP::closeRegistry();
    platform::registry::closeStore();
    // Without an owner nothing shows.
    showAboutDialog(&resources, nullptr);
    EXPECT_EQ(ZantrelAboutDialog::running(), nullptr);
}

TEST(AboutTexts, TheProcessorLineListsTheLevelsPresent)
{
    EXPECT_EQ(processorLine(true, true, false), "x64 (SSE, SSE2)");
    EXPECT_EQ(processorLine(true, true, true), "x64 (SSE, SSE2, SSE3)");
    // With no level present the brackets go too, not just their content.
    EXPECT_EQ(processorLine(false, false, false), "x64");
}

} // namespace
