// The desktop message box on the headless window layer, answered by keys
// and clicks a timer sends to the focused window while the box runs.
#include "toolkit_window_support.h"

#include "ui/toolkit/message_box_dialog.h"

#include "platform/window/virtual_keys.h"
#include "platform/window/window_styles.h"
#include "varave/gp/message_box.h"

#include <deque>

namespace {

using namespace QV::QGL;
using qv::platform::BoxButton;
using qv::platform::BoxIcon;
namespace pw = platform::window;

// Sends one scripted input per timer tick to the window that has the
// focus (the box's content window once it shows).
class Typist : public QV::UIA::EventTarget {
public:
    explicit Typist(platform::headless::HeadlessBackend& backend) : backend_(backend)
    {
        node_ = QV::UIA::startTimer(this, 40);
    }
    ~Typist() override { QV::UIA::cancelTimer(this, node_); }

    void key(uint32_t virtualKey, uint32_t scanCode)
    {
        script_.push_back([=, this](pw::WindowHandle to) {
            backend_.queue().pushInput({to, pw::WM_KEYDOWN, virtualKey, pw::makeKeyLParam(scanCode, false, false)});
            backend_.queue().pushInput({to, pw::WM_KEYUP, virtualKey, pw::makeKeyLParam(scanCode, false, true)});
        });
    }
    // A click this far from the bottom-right corner of the focused window.
    void clickFromCorner(int32_t dx, int32_t dy)
    {
        script_.push_back([=, this](pw::WindowHandle to) {
            pw::Rect client;
            backend_.windows().getClientRect(to, client);
            const intptr_t at = pw::makePointLParam(client.right - dx, client.bottom - dy);
            backend_.queue().pushInput({to, pw::WM_LBUTTONDOWN, 0, at});
            backend_.queue().pushInput({to, pw::WM_LBUTTONUP, 0, at});
        });
    }
    bool handleEvent(int32_t code, intptr_t) override
    {
        if (code != QV::UIA::kTimerTickEvent)
            return false;
        const pw::WindowHandle focus = backend_.windows().getFocus();
        if (focus == pw::kNoWindow || script_.empty())
            return true;
        ++sent;
        titles.push_back(backend_.windows().getWindowText(backend_.windows().getParent(focus)));
        auto next = std::move(script_.front());
        script_.pop_front();
        next(focus);
        return true;
    }
    // The program's quit (a logout's signal asks for it) while the box waits.
    void quit()
    {
        script_.push_back([this](pw::WindowHandle) { backend_.queue().postQuitMessage(0); });
    }
    // The focused window's client rectangle, as the next input finds it.
    void measure(pw::Rect& into)
    {
        script_.push_back([=, this, &into](pw::WindowHandle to) { backend_.windows().getClientRect(to, into); });
    }
    int32_t sent = 0;
    std::vector<std::string> titles; // of the box each input went to

private:
    platform::headless::HeadlessBackend& backend_;
    QV::UIA::TimerNode* node_ = nullptr;
    std::deque<std::function<void(pw::WindowHandle)>> script_;
};

constexpr uint32_t kEnter[2] = {pw::VK_RETURN, 0x1C};
constexpr uint32_t kEscape[2] = {pw::VK_ESCAPE, 0x01};

using MessageBoxTest = qgl_test::ToolkitWindowTest;

TEST_F(MessageBoxTest, EnterAnswersTheDefaultAndEscapeFollowsTheHeadlessRules)
{
    struct Case {
        std::vector<BoxButton> buttons;
        std::size_t defaultButton;
        std::vector<const uint32_t*> keys;
        BoxButton answer;
        int32_t keysUsed;
    } cases[] = {
        {{BoxButton::yes, BoxButton::no}, 1, {kEnter}, BoxButton::no, 1},
        // Escape is ignored by a Yes/No box: the box stays for the Enter.
        {{BoxButton::yes, BoxButton::no}, 1, {kEscape, kEnter}, BoxButton::no, 2},
        {{BoxButton::ok, BoxButton::cancel}, 0, {kEscape}, BoxButton::cancel, 1},
        {{BoxButton::ok}, 0, {kEscape}, BoxButton::ok, 1},
        {{BoxButton::abort, BoxButton::retry, BoxButton::ignore}, 1, {kEnter}, BoxButton::retry, 1},
    };
    DesktopMessageBoxPresenter presenter;
    for (const Case& c : cases) {
        Typist typist(backend);
        for (const uint32_t* key : c.keys)
            typist.key(key[0], key[1]);
        qv::platform::MessageBoxRequest request{"A question\nin two lines", "Zantrel", c.buttons, c.defaultButton,
                                                BoxIcon::question};
        const auto answer = presenter.present(request);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, c.answer);
        EXPECT_EQ(typist.sent, c.keysUsed);
    }
}

TEST_F(MessageBoxTest, ABoxAQuitEndsUnansweredAnswersWhatChangesNothing)
{
    namespace Buttons = QV::GP::MessageBoxButtons;
    namespace Result = QV::GP::MessageBoxResult;
    const struct {
        int buttons;
        int defaultButton;
        int answer;
    } cases[] = {
        // OK is the default of "Really delete all selected files?": the
        // files went to the trash on a logout nobody answered the box for.
        {Buttons::okCancel, Result::ok, Result::cancel},
        {Buttons::yesNo, Result::yes, Result::no},
        {Buttons::yesNoCancel, Result::yes, Result::cancel},
        {Buttons::abortRetryIgnore, Result::retry, Result::abort},
        {Buttons::ok, Result::ok, Result::ok},
    };
    for (const auto& c : cases) {
        Typist typist(backend);
        typist.quit();
        int result = -1;
        {
            qv::platform::ScopedMessageBoxPresenter desktop(std::make_shared<DesktopMessageBoxPresenter>());
            result = QV::GP::showMessageBox("Really delete all selected files?", c.buttons, c.defaultButton,
                                            QV::GP::MessageBoxIcon::question, "Zantrel");
        }
        EXPECT_EQ(typist.sent, 1) << "buttons " << c.buttons;
        EXPECT_EQ(result, c.answer) << "buttons " << c.buttons;
        // The quit goes on to the program's own loop, which ends the program.
        EXPECT_TRUE(backend.queue().quitPending()) << "buttons " << c.buttons;
        backend.queue().withdrawQuit();
    }
}

TEST_F(MessageBoxTest, AClickAnswersItsButtonAndShowMessageBoxReachesThePresenter)
{
    int result = -1;
    Typist typist(backend);
    {
        // The presenter the test found comes back afterwards.
        qv::platform::ScopedMessageBoxPresenter desktop(std::make_shared<DesktopMessageBoxPresenter>());
        typist.clickFromCorner(30, 29); // inside the last button (No)
        result = QV::GP::showMessageBox("Really quit? (changes will be lost)", QV::GP::MessageBoxButtons::yesNo,
                                        QV::GP::MessageBoxResult::yes, QV::GP::MessageBoxIcon::question, "Zantrel");
    }
    EXPECT_EQ(result, QV::GP::MessageBoxResult::no);
    // The title as the box's caller gave it.
    EXPECT_EQ(typist.titles, std::vector<std::string>{"Zantrel"});

    // Without buttons, or without the window layer, there is no box.
    DesktopMessageBoxPresenter presenter;
    EXPECT_FALSE(presenter.present({"text", "title", {}, 0, BoxIcon::none}).has_value());
    EXPECT_EQ(escapeAnswer({BoxButton::retry, BoxButton::cancel}), BoxButton::cancel);
    EXPECT_EQ(escapeAnswer({BoxButton::yes, BoxButton::no, BoxButton::cancel}), BoxButton::cancel);
    EXPECT_FALSE(escapeAnswer({BoxButton::abort, BoxButton::retry, BoxButton::ignore}).has_value());
}

// A text far wider than the screen (a long path in a sentence) is broken
// into lines so that the box, its buttons with it, fits the work area: the
// box was as wide as the text's one line, its OK off the screen's edge.
// A text of more lines than the work area holds scrolls inside a box that
// fits it.
TEST_F(MessageBoxTest, ALongTextIsWrappedSoTheBoxFitsTheWorkArea)
{
    pw::DesktopInfo desktop;
    desktop.width = 800;
    desktop.height = 600;
    desktop.workArea = QV::GP::Rect{0, 0, 800, 570};
    backend.headlessScreens().setDesktop(desktop);
    const std::string path = "/home/user/" + std::string(150, 'x') + "/" + std::string(150, 'y') + ".zqi";
    std::string deep = "/home/user";
    for (int i = 0; i < 30; ++i)
        deep += "/" + std::string(120, 'd');
    struct Case {
        std::string text;
        bool wider; // than the short text's box
    } cases[] = {
        {"Short.", false},
        {"The file \"" + path + "\" does not exist.", true},
        {std::string(60, 'w') + " " + std::string(400, 'z'), true},
        // A deeply nested folder: wrapped, it would be taller than the
        // screen, its OK below the bottom edge.
        {"The file \"" + deep + "\" does not exist.", true},
    };
    DesktopMessageBoxPresenter presenter;
    int32_t shortWidth = 0, shortHeight = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        Typist typist(backend);
        pw::Rect client{};
        typist.measure(client);
        typist.key(kEnter[0], kEnter[1]);
        const auto answer = presenter.present({c.text, "Zantrel", {BoxButton::ok}, 0, BoxIcon::warning});
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, BoxButton::ok);
        const int32_t width = client.right - client.left;
        const int32_t height = client.bottom - client.top;
        EXPECT_GT(width, 0);
        EXPECT_LE(width, 800);
        if (!c.wider) {
            shortWidth = width;
            shortHeight = height;
            continue;
        }
        EXPECT_GT(width, shortWidth);
        EXPECT_GE(height, shortHeight + 32) << "the text takes several lines";
        EXPECT_LE(height, 570);
    }
}

} // namespace
