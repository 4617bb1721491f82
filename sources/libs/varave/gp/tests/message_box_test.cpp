#include "varave/gp/message_box.h"

#include "platform/presenter/message_box_presenter.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using qv::platform::BoxButton;
using qv::platform::BoxIcon;
using qv::platform::HeadlessPresenter;
using Action = HeadlessPresenter::Action;
namespace Buttons = QV::GP::MessageBoxButtons;
namespace Result = QV::GP::MessageBoxResult;
namespace Icon = QV::GP::MessageBoxIcon;

class MessageBox : public testing::Test {
protected:
    void SetUp() override { scopedPresenter.emplace(presenter); }
    void TearDown() override
    {
        scopedPresenter.reset();
        QV::GP::setMessageBoxReplacement({});
        QV::GP::setApplicationNameSource(nullptr);
    }

    HeadlessPresenter::ShownBox lastBox() const
    {
        const auto shown = presenter->shown();
        return shown.empty() ? HeadlessPresenter::ShownBox{} : shown.back();
    }

    std::shared_ptr<HeadlessPresenter> presenter = std::make_shared<HeadlessPresenter>(false);
    // Puts back the presenter the test found.
    std::optional<qv::platform::ScopedMessageBoxPresenter> scopedPresenter;
};

TEST_F(MessageBox, ButtonSetsDefaultButtonsAndIcons)
{
    using B = BoxButton;
    struct Case {
        int buttons, defaultButton, icon;
        std::vector<BoxButton> shown;
        std::size_t defaultIndex;
        BoxIcon shownIcon;
    };
    const Case cases[] = {
        {Buttons::ok, Result::noDefault, Icon::none, {B::ok}, 0, BoxIcon::none},
        {Buttons::okCancel, Result::cancel, Icon::error, {B::ok, B::cancel}, 1, BoxIcon::error},
        {Buttons::okCancel, Result::ok, Icon::warning, {B::ok, B::cancel}, 0, BoxIcon::warning},
        {Buttons::yesNo, Result::no, Icon::question, {B::yes, B::no}, 1, BoxIcon::question},
        {Buttons::yesNo, Result::cancel, Icon::information, {B::yes, B::no}, 0, BoxIcon::information},
        {Buttons::yesNoCancel, Result::no, 5, {B::yes, B::no, B::cancel}, 1, BoxIcon::none},
        {Buttons::yesNoCancel, Result::cancel, -1, {B::yes, B::no, B::cancel}, 2, BoxIcon::none},
        {Buttons::yesNoCancel, Result::yes, Icon::none, {B::yes, B::no, B::cancel}, 0, BoxIcon::none},
        {Buttons::retryCancel, Result::cancel, Icon::none, {B::retry, B::cancel}, 1, BoxIcon::none},
        {Buttons::retryCancel, Result::retry, Icon::none, {B::retry, B::cancel}, 0, BoxIcon::none},
        {Buttons::abortRetryIgnore, Result::retry, Icon::none, {B::abort, B::retry, B::ignore}, 1, BoxIcon::none},
        {Buttons::abortRetryIgnore, Result::ignore, Icon::none, {B::abort, B::retry, B::ignore}, 2, BoxIcon::none},
        {Buttons::abortRetryIgnore, Result::noDefault, Icon::none, {B::abort, B::retry, B::ignore}, 0,
         BoxIcon::none},
        // Unknown sets show OK alone.
        {6, Result::cancel, Icon::none, {B::ok}, 0, BoxIcon::none},
        {-1, Result::ok, Icon::none, {B::ok}, 0, BoxIcon::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "set " << c.buttons << " default " << c.defaultButton);
        EXPECT_EQ(QV::GP::showMessageBox("text", c.buttons, c.defaultButton, c.icon, "T"), Result::ok);
        const auto box = lastBox();
        EXPECT_EQ(box.buttons, c.shown);
        EXPECT_EQ(box.defaultButton, c.defaultIndex);
        EXPECT_EQ(box.icon, c.shownIcon);
    }
}

TEST_F(MessageBox, PressedButtonGivesItsResult)
{
    struct Case {
        int buttons, defaultButton;
        std::vector<Action> actions;
        int result;
    };
    const Case cases[] = {
        {Buttons::ok, Result::noDefault, {Action::press(BoxButton::ok)}, Result::ok},
        {Buttons::okCancel, Result::ok, {Action::press(BoxButton::cancel)}, Result::cancel},
        {Buttons::yesNo, Result::no, {Action::press(BoxButton::yes)}, Result::yes},
        {Buttons::yesNo, Result::no, {Action::enter()}, Result::no},
        {Buttons::yesNoCancel, Result::no, {Action::escape()}, Result::cancel},
        {Buttons::retryCancel, Result::cancel, {Action::press(BoxButton::retry)}, Result::retry},
        {Buttons::abortRetryIgnore, Result::ignore, {Action::enter()}, Result::ignore},
        {Buttons::abortRetryIgnore, Result::retry, {Action::press(BoxButton::abort)}, Result::abort},
        // Escape does nothing on Yes/No; the next action answers.
        {Buttons::yesNo, Result::yes, {Action::escape(), Action::press(BoxButton::no)}, Result::no},
        // Nobody answers: the box cannot be shown, which counts as OK.
        {Buttons::yesNoCancel, Result::no, {}, Result::ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "set " << c.buttons << " default " << c.defaultButton);
        for (const auto& a : c.actions)
            presenter->script(a);
        EXPECT_EQ(QV::GP::showMessageBox("q", c.buttons, c.defaultButton, Icon::question, nullptr), c.result);
    }
}

TEST_F(MessageBox, TextIsAViewAndTitleFallsBackToTheApplicationName)
{
    const std::string buffer = "Hello World";
    QV::GP::showMessageBox(std::string_view(buffer).substr(0, 5), Buttons::ok, Result::ok, Icon::none, "Given");
    EXPECT_EQ(lastBox().text, "Hello");
    EXPECT_EQ(lastBox().title, "Given");

    QV::GP::showMessageBox("t", Buttons::ok, Result::ok, Icon::none, nullptr);
    EXPECT_EQ(lastBox().title, "Quorvane");

    QV::GP::setApplicationNameSource([]() -> const char* { return "Zantrel 5"; });
    QV::GP::showMessageBox("t", Buttons::ok, Result::ok, Icon::none, nullptr);
    EXPECT_EQ(lastBox().title, "Zantrel 5");

    QV::GP::setApplicationNameSource([]() -> const char* { return nullptr; });
    QV::GP::showMessageBox("t", Buttons::ok, Result::ok, Icon::none, nullptr);
    EXPECT_EQ(lastBox().title, "Quorvane");
}

TEST_F(MessageBox, ReplacementTakesOverTheWholeCall)
{
    std::string seenText;
    int seenButtons = -1, seenDefault = -1, seenIcon = -1;
    const char* seenTitle = "unset";
    QV::GP::setMessageBoxReplacement([&](std::string_view text, int buttons, int def, int icon, const char* title) {
        seenText = text;
        seenButtons = buttons;
        seenDefault = def;
        seenIcon = icon;
        seenTitle = title;
        return 42; // passed back as it stands, even outside the result table
    });
    EXPECT_EQ(QV::GP::showMessageBox("why", 9, 8, 7, nullptr), 42);
    EXPECT_EQ(seenText, "why");
    EXPECT_EQ(seenButtons, 9);
    EXPECT_EQ(seenDefault, 8);
    EXPECT_EQ(seenIcon, 7);
    EXPECT_EQ(seenTitle, nullptr);
    EXPECT_TRUE(presenter->shown().empty());

    QV::GP::setMessageBoxReplacement({});
    presenter->script(Action::press(BoxButton::yes));
    EXPECT_EQ(QV::GP::showMessageBox("again", Buttons::yesNo, Result::no, Icon::none, nullptr), Result::yes);
    EXPECT_EQ(presenter->shown().size(), 1u);
}

} // namespace
