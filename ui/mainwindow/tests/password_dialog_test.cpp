// The script password dialog run modally from its form resource and
// scripted by clicks: set mode refusing two different texts and asking
// before an empty password removes the old one, enter mode handing an
// empty text on, the code-page conversion of the text, closing by the
// window, and the length bound. Kept as screenshots.
#include "ui/mainwindow/password_dialog.h"

#include "ui/mainwindow/tests/resource_dialog_test.h"

#include "ui/toolkit/text_edit_control.h"

namespace {

using qv::platform::BoxButton;
using qv::platform::BoxIcon;
using Action = qv::platform::HeadlessPresenter::Action;
using Mode = PasswordDialog::Mode;

// The helpers reach the controls by id in the running dialog. Their ASSERTs end only the helper,
// so a missing control does not stop the script step that called it.
class PasswordDialogTest : public apptest::ResourceDialogTest {
protected:
    static void type(ResourceFormDialog& dialog, int32_t id, const std::string& text)
    {
        auto* edit = dialog.control<QV::QGL::TextEditControl>(id, "TextEdit");
        ASSERT_NE(edit, nullptr);
        // Sets the text directly and sends no keys, so the tests do not depend on which field has
        // the typing.
        edit->setTextString(text);
    }
    static bool shown(ResourceFormDialog& dialog, int32_t id)
    {
        const QV::QGL::Control* control = dialog.form().findControl(id);
        // A control that is missing counts as not shown. A false from here is therefore no proof
        // that a control is hidden, and the enter mode test looks at the controls itself.
        return control && control->isVisible() && control->isEnabled();
    }
};

TEST_F(PasswordDialogTest, SetModeNeverClosesOnTwoDifferentTexts)
{
    // The steps are queued before the dialog runs, since the call that opens it returns only when
    // it has closed. They note what they see in locals, which are checked afterwards.
    Script script;
    bool retypeShown = false;
    bool stillOpen = false;
    std::string title;
    script.then([&](ResourceFormDialog& dialog) {
        title = titleOf(dialog);
        retypeShown = shown(dialog, PasswordDialog::kRetypeId) && shown(dialog, PasswordDialog::kRetypeCaptionId) &&
                      shown(dialog, PasswordDialog::kRetypeLabelId) && shown(dialog, PasswordDialog::kRetypeFrameId);
        type(dialog, PasswordDialog::kPasswordId, "secret");
        // Only the case of the last letter differs, so the comparison has to be case-sensitive to
        // refuse it.
        type(dialog, PasswordDialog::kRetypeId, "secreT");
    });
    script.then([&](ResourceFormDialog& dialog) {
        screenshot("password_dialog_set.png");
        press(dialog, PasswordDialog::kOkId);
    });
    // Both are typed again: emptied, the typing in the password field.
    std::string left = "unread";
    // `left` and this flag start with values that fail the checks, so a third step that never ran
    // cannot pass for emptied fields.
    bool typingInPassword = false;
    script.then([&](ResourceFormDialog& dialog) {
        // Reached only if the dialog outlived the OK of the step before.
        stillOpen = true;
        auto* first = dialog.control<QV::QGL::TextEditControl>(PasswordDialog::kPasswordId, "TextEdit");
        auto* second = dialog.control<QV::QGL::TextEditControl>(PasswordDialog::kRetypeId, "TextEdit");
        if (first && second) {
            left = first->text() + second->text();
            typingInPassword = first->isEditing() && !second->isEditing();
        }
        // Ends the modal run; the refused OK has left the dialog open.
        press(dialog, PasswordDialog::kCancelId);
    });
    // Not empty at the start, so the check below shows that cancelling empties the caller's text
    // as well as returning false.
    std::string password = "old";
    EXPECT_FALSE(askScriptPassword(&resources, nullptr, Mode::set, password));
    EXPECT_TRUE(script.done());
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(left, "") << "the two texts are typed again";
    EXPECT_TRUE(typingInPassword) << "the typing goes to the password field without a click";
    EXPECT_TRUE(retypeShown);
    EXPECT_EQ(title, "Enter Password");
    EXPECT_EQ(password, "");
    ASSERT_EQ(presenter->shown().size(), 1u);
    EXPECT_EQ(presenter->shown()[0].text, "The two passwords do not match!");
    EXPECT_EQ(presenter->shown()[0].icon, BoxIcon::error);
}

// Both fields empty in set mode ask first: No keeps the dialog, Yes
// removes (an empty password). Enter mode asks nothing.
TEST_F(PasswordDialogTest, AnEmptyPasswordIsQuestionedOnlyInSetMode)
{
    // Answers are used in order: No for the first OK, Yes for the second.
    presenter->script(Action::press(BoxButton::no));
    presenter->script(Action::press(BoxButton::yes));
    Script script;
    int32_t pressesSeen = 0;
    // Two equal steps, each pressing OK. The second gets its turn only if No kept the dialog open.
    for (int i = 0; i < 2; ++i)
        script.then([&](ResourceFormDialog& dialog) {
            ++pressesSeen;
            press(dialog, PasswordDialog::kOkId);
        });
    std::string password = "old";
    EXPECT_TRUE(askScriptPassword(&resources, nullptr, Mode::set, password));
    EXPECT_EQ(pressesSeen, 2) << "No kept the dialog open";
    EXPECT_EQ(password, "");
    ASSERT_EQ(presenter->shown().size(), 2u);
    for (const auto& box : presenter->shown()) {
        EXPECT_EQ(box.text, "Leaving this empty will remove your password.\nReally remove the password?");
        EXPECT_EQ(box.icon, BoxIcon::question);
        ASSERT_EQ(box.buttons.size(), 2u);
        // The default is an index into the box's buttons, so Enter would confirm the removal.
        EXPECT_EQ(box.buttons[box.defaultButton], BoxButton::yes);
    }

    Script entering;
    bool retypeHidden = false;
    entering.then([&](ResourceFormDialog& dialog) {
        for (int32_t id : {PasswordDialog::kRetypeId, PasswordDialog::kRetypeCaptionId, PasswordDialog::kRetypeLabelId,
                           PasswordDialog::kRetypeFrameId}) {
            const QV::QGL::Control* control = dialog.form().findControl(id);
            // Asks for the control to exist before calling it hidden. The loop stops at the first
            // that fails, or a later control would overwrite the false.
            retypeHidden = control && !control->isVisible() && !control->isEnabled();
            if (!retypeHidden)
                break;
        }
        screenshot("password_dialog_enter.png");
        press(dialog, PasswordDialog::kOkId);
    });
    password = "old";
    EXPECT_TRUE(askScriptPassword(&resources, nullptr, Mode::enter, password));
    EXPECT_TRUE(retypeHidden);
    EXPECT_EQ(password, "");
    // The list still holds the two questions from set mode; a count of 2 means that enter mode
    // added none.
    EXPECT_EQ(presenter->shown().size(), 2u) << "no question in enter mode";
}

// A character the code page lacks becomes "_": what was set in set mode is
// what the same typing gives in enter mode, so the engine's check matches.
TEST_F(PasswordDialogTest, TheTextIsHandedOnInTheCodePageTheSameWayEachTime)
{
    // UTF-8, with two letters of two bytes each. The first has no place in the code page and
    // becomes "_"; the second becomes the single byte E4.
    const std::string typed = "p\xC5\x82sswort \xC3\xA4";
    std::string set, entered;
    Script setting;
    setting.then([&](ResourceFormDialog& dialog) {
        type(dialog, PasswordDialog::kPasswordId, typed);
        type(dialog, PasswordDialog::kRetypeId, typed);
        press(dialog, PasswordDialog::kOkId);
    });
    // An ASSERT, because the second half compares against the text set here.
    ASSERT_TRUE(askScriptPassword(&resources, nullptr, Mode::set, set));
    Script entering;
    entering.then([&](ResourceFormDialog& dialog) {
        type(dialog, PasswordDialog::kPasswordId, typed);
        press(dialog, PasswordDialog::kOkId);
    });
    ASSERT_TRUE(askScriptPassword(&resources, nullptr, Mode::enter, entered));
    EXPECT_EQ(set, "p_sswort \xE4");
    EXPECT_EQ(entered, set);
    EXPECT_TRUE(presenter->shown().empty());
}

TEST_F(PasswordDialogTest, ClosingTheWindowOrCancelHandsNothingOn)
{
    // 0 is no button: it stands for closing by the window.
    for (const int32_t button : {int32_t(PasswordDialog::kCancelId), int32_t(0)}) {
        SCOPED_TRACE(button);
        // Made directly and not through `askScriptPassword`, whose bool cannot tell Cancel from a
        // closed window; `result()` can.
        PasswordDialog dialog(&resources, Mode::enter);
        Script script;
        script.then([&](ResourceFormDialog& shown) {
            // Without something typed, an empty password afterwards would prove nothing.
            type(shown, PasswordDialog::kPasswordId, "typed");
            if (button)
                press(shown, button);
            else
                closeByWindow(shown);
        });
        ASSERT_TRUE(dialog.runModal(nullptr, "Enter Password", true));
        EXPECT_EQ(dialog.result(), button ? PasswordDialog::kCancel : PasswordDialog::kClosed);
        EXPECT_EQ(dialog.password(), "");
    }
}

TEST_F(PasswordDialogTest, ThePasswordFieldsAreMaskedAndHoldAtMost255Bytes)
{
    // Not run at all: the controls are there once the dialog is constructed.
    PasswordDialog dialog(&resources, Mode::set);
    for (int32_t id : {PasswordDialog::kPasswordId, PasswordDialog::kRetypeId}) {
        auto* edit = dialog.control<QV::QGL::TextEditControl>(id, "TextEdit");
        ASSERT_NE(edit, nullptr);
        EXPECT_TRUE(edit->isMasked());
        // One byte for each character, so 300 bytes go in and 255 stay. The bound also holds for
        // text set by the program.
        edit->setTextString(std::string(300, 'x'));
        EXPECT_EQ(edit->text().size(), PasswordDialog::kMaxPasswordBytes);
    }
}

TEST(PasswordText, WipingOverwritesTheBytesAndEmptiesTheText)
{
    // Short texts can be kept inside the string object itself; this one is long enough to need a
    // buffer of its own.
    std::string secret = "a secret long enough to live on the heap";
    // Address and length are taken before the wipe, as the emptied string reports a size of 0.
    const char* bytes = secret.data();
    const std::size_t size = secret.size();
    wipeText(secret);
    EXPECT_TRUE(secret.empty());
    // Clearing keeps the buffer: its old bytes are zero now.
    ASSERT_EQ(secret.data(), bytes);
    // Compares the full old length: merely clearing the string would put a zero in the first byte
    // and leave the rest readable.
    EXPECT_EQ(std::string(bytes, size), std::string(size, '\0'));
}

} // namespace
