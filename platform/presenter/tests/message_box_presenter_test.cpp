#include "platform/presenter/message_box_presenter.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using qv::platform::BoxButton;
using qv::platform::BoxIcon;
using qv::platform::HeadlessPresenter;
using qv::platform::MessageBoxRequest;
using Action = HeadlessPresenter::Action;

MessageBoxRequest request(std::vector<BoxButton> buttons, std::size_t defaultButton = 0)
{
    MessageBoxRequest r;
    r.text = "text";
    r.title = "title";
    r.buttons = std::move(buttons);
    r.defaultButton = defaultButton;
    return r;
}

TEST(HeadlessPresenter, AnswersAsAPersonAtTheKeyboard)
{
    using B = BoxButton;
    struct Case {
        std::vector<BoxButton> buttons;
        std::size_t defaultButton;
        std::vector<Action> script;
        std::optional<BoxButton> answer;
    };
    const Case cases[] = {
        {{B::ok}, 0, {Action::escape()}, B::ok},
        {{B::ok, B::cancel}, 0, {Action::escape()}, B::cancel},
        {{B::retry, B::cancel}, 0, {Action::escape()}, B::cancel},
        {{B::yes, B::no, B::cancel}, 1, {Action::escape()}, B::cancel},
        {{B::yes, B::no}, 1, {Action::escape()}, std::nullopt},
        {{B::abort, B::retry, B::ignore}, 0, {Action::escape()}, std::nullopt},
        {{B::abort, B::retry, B::ignore}, 2, {Action::enter()}, B::ignore},
        {{B::yes, B::no}, 0, {Action::press(B::ok), Action::press(B::no)}, B::no},
        {{B::yes, B::no}, 0, {}, std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        HeadlessPresenter presenter(false);
        for (const auto& a : cases[i].script)
            presenter.script(a);
        EXPECT_EQ(presenter.present(request(cases[i].buttons, cases[i].defaultButton)), cases[i].answer);
    }
}

TEST(HeadlessPresenter, EachActionAnswersOneBox)
{
    HeadlessPresenter presenter(false);
    presenter.script(Action::press(BoxButton::no));
    presenter.script(Action::press(BoxButton::yes));
    EXPECT_EQ(presenter.present(request({BoxButton::yes, BoxButton::no})), BoxButton::no);
    EXPECT_EQ(presenter.present(request({BoxButton::yes, BoxButton::no})), BoxButton::yes);
    EXPECT_EQ(presenter.present(request({BoxButton::yes, BoxButton::no})), std::nullopt);
    EXPECT_EQ(presenter.shown().size(), 3u);
}

TEST(HeadlessPresenter, WritesTheBoxToStandardError)
{
    HeadlessPresenter presenter;
    auto r = request({BoxButton::yes, BoxButton::no, BoxButton::cancel}, 1);
    r.text = "Save changes?\nAll of them";
    r.title = "Zantrel 5";
    r.icon = BoxIcon::question;
    testing::internal::CaptureStderr();
    presenter.present(r);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[message box] Zantrel 5 (question)\nSave changes?\nAll of them\n[buttons] Yes <No> Cancel\n");
}

TEST(HeadlessPresenter, NullRestoresAnUnscriptedDefault)
{
    auto mine = std::make_shared<HeadlessPresenter>(false);
    qv::platform::setMessageBoxPresenter(mine);
    EXPECT_EQ(qv::platform::messageBoxPresenter(), mine);
    qv::platform::setMessageBoxPresenter(nullptr);
    const auto current = qv::platform::messageBoxPresenter();
    ASSERT_NE(current, nullptr);
    EXPECT_NE(current, mine);
}

TEST(HeadlessPresenter, AScopedPresenterPutsBackTheOneItFound)
{
    auto outer = std::make_shared<HeadlessPresenter>(false);
    auto inner = std::make_shared<HeadlessPresenter>(false);
    const auto before = qv::platform::messageBoxPresenter();
    {
        qv::platform::ScopedMessageBoxPresenter base(outer);
        {
            qv::platform::ScopedMessageBoxPresenter first(inner);
            EXPECT_EQ(qv::platform::messageBoxPresenter(), inner);
            {
                qv::platform::ScopedMessageBoxPresenter second(nullptr);
                EXPECT_NE(qv::platform::messageBoxPresenter(), inner) << "null installs a fresh headless one";
                EXPECT_NE(qv::platform::messageBoxPresenter(), outer);
            }
            EXPECT_EQ(qv::platform::messageBoxPresenter(), inner);
        }
        EXPECT_EQ(qv::platform::messageBoxPresenter(), outer) << "not a default: the one found";
    }
    EXPECT_EQ(qv::platform::messageBoxPresenter(), before);
}

} // namespace
