/*
 * Checks on which thread a message box appears and what answer its caller gets. A box asked for on
 * the GUI thread is shown at once; one asked for on a worker becomes a request that the GUI loop
 * shows when pumped, while the worker blocks for the answer. If the loop or the relay is stopped,
 * the worker gets the cancelling answer instead. The fixture declares the test's thread the GUI
 * thread and records boxes in a headless presenter, so workers run through std::async or
 * std::thread while the test pumps.
 */
#include "engine/base/message_box.h"

#include "engine/base/gui_calls.h"

#include "platform/presenter/message_box_presenter.h"
#include "varave/gp/error_handler.h"
#include "varave/gp/message_box.h"
#include "varave/gp/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

using qv::platform::BoxButton;
using qv::platform::HeadlessPresenter;
namespace Buttons = QV::GP::MessageBoxButtons;
namespace Result = QV::GP::MessageBoxResult;
namespace Icon = QV::GP::MessageBoxIcon;

namespace {

// Each test starts the relay itself, because several need to see the state before the start or
// pass another thread as the GUI thread.
class MessageRelayTest : public testing::Test {
protected:
    void SetUp() override
    {
        QV::UIA::startAsyncEvents();
        presenter = std::make_shared<HeadlessPresenter>(false);
        scopedPresenter.emplace(presenter);
        gui.setToCurrentThread();
    }
    // Stops the relay first, then runs the loop once to flush leftover commands while the headless
    // presenter is still installed. The replacement and the throwing assertions are process-wide
    // and would otherwise carry over into later tests.
    void TearDown() override
    {
        stopMessageRelay();
        QV::UIA::startAsyncEvents();
        QV::UIA::pumpAsyncEvents();
        scopedPresenter.reset();
        QV::GP::setMessageBoxReplacement(nullptr);
        QV::GP::Assertion::setThrowing(false);
    }

    // Pumps the GUI loop until the future is ready; false when it never is.
    template <class T>
    bool pumpUntil(std::future<T>& future)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The 1 ms wait gives the worker time to post between pumps. The future is only watched
        // here; the caller still fetches the answer with get.
        while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            QV::UIA::pumpAsyncEvents();
        }
        return true;
    }

    std::shared_ptr<HeadlessPresenter> presenter;
    // Puts back the presenter the test found.
    std::optional<qv::platform::ScopedMessageBoxPresenter> scopedPresenter;
    QV::GP::ThreadHandle gui;
};

TEST_F(MessageRelayTest, TheGuiThreadShowsAtOnceAndPostsNothing)
{
    startMessageRelay(gui, "Zantrel 5");
    presenter->script(HeadlessPresenter::Action::press(BoxButton::no));
    const BMessageBox box;
    EXPECT_EQ(box.show("Replace?", Icon::question, Buttons::yesNo, Result::no), Result::no);
    ASSERT_EQ(presenter->shown().size(), 1u);
    EXPECT_EQ(presenter->shown()[0].text, "Replace?");
    // The caller's default, Result::no, is passed on as a button position: yes is 0 and no is 1.
    EXPECT_EQ(presenter->shown()[0].defaultButton, 1u);
    EXPECT_EQ(QV::UIA::pumpAsyncEvents(), 0);
}

TEST_F(MessageRelayTest, TheDefaultTitleIsTheMakersUntilTheRelayGivesTheApplicationName)
{
    // The rows depend on their order: the relay is not stopped between them, so the one that
    // expects the title without a relay has to come first.
    struct Case {
        bool started;
        const char* caption;
        const char* expectedTitle;
    };
    const Case cases[] = {
        {false, "", "Quorvane"},
        {true, "", "Zantrel 5"},
        {true, nullptr, "Zantrel 5"}, // a caption without text
        {true, "Sample Import", "Sample Import"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption ? c.caption : "(no text)");
        if (c.started)
            startMessageRelay(gui, "Zantrel 5");
        presenter->script(HeadlessPresenter::Action::enter());
        BMessageBox(c.caption).show("text", Icon::information, Buttons::ok, Result::noDefault);
        ASSERT_FALSE(presenter->shown().empty());
        EXPECT_EQ(presenter->shown().back().title, c.expectedTitle);
    }
}

TEST_F(MessageRelayTest, AWorkerWaitsForTheGuiThreadsAnswer)
{
    startMessageRelay(gui, "Zantrel 5");
    presenter->script(HeadlessPresenter::Action::press(BoxButton::retry));
    // The explicit launch policy matters: a deferred call would run inside get on the GUI thread,
    // and no request would be relayed.
    auto answer = std::async(std::launch::async, [] {
        return BMessageBox("Disk").show("Cannot read the sample.", Icon::error, Buttons::retryCancel, Result::cancel);
    });
    // Nothing is shown until the GUI loop runs; the worker keeps waiting.
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    EXPECT_TRUE(presenter->shown().empty());

    ASSERT_TRUE(pumpUntil(answer));
    // The scripted retry differs from the default, cancel, so this answer can only come from the
    // box and not from a fallback.
    EXPECT_EQ(answer.get(), Result::retry);
    ASSERT_EQ(presenter->shown().size(), 1u);
    EXPECT_EQ(presenter->shown()[0].title, "Disk");
    EXPECT_EQ(presenter->shown()[0].text, "Cannot read the sample.");
    EXPECT_EQ(presenter->shown()[0].defaultButton, 1u);
}

TEST_F(MessageRelayTest, TwoWorkersGetTwoBoxesInTurn)
{
    startMessageRelay(gui, "Zantrel 5");
    std::atomic<int> open{0};
    std::atomic<bool> overlapped{false};
    // Each box answers by its own text, so each worker must get its own.
    QV::GP::setMessageBoxReplacement([&](std::string_view text, int, int, int, const char*) {
        // A count other than 0 on entry means that another box is still open. Which worker is
        // served first does not matter, since the answer depends on the text alone.
        if (open.fetch_add(1) != 0)
            overlapped = true;
        const int answer = text == "first" ? Result::yes : Result::no;
        open.fetch_sub(1);
        return answer;
    });
    auto first = std::async(std::launch::async,
                            [] { return BMessageBox().show("first", Icon::question, Buttons::yesNo, 0); });
    auto second = std::async(std::launch::async,
                             [] { return BMessageBox().show("second", Icon::question, Buttons::yesNo, 0); });
    ASSERT_TRUE(pumpUntil(first));
    ASSERT_TRUE(pumpUntil(second));
    EXPECT_EQ(first.get(), Result::yes);
    EXPECT_EQ(second.get(), Result::no);
    EXPECT_FALSE(overlapped.load());
}

// Returning false marks a code as not the manager's own, while its own command counts as handled
// even when it finds nothing to show, as can happen once a request has been withdrawn.
TEST_F(MessageRelayTest, TheManagerHandlesOnlyItsCommand)
{
    startMessageRelay(gui, "Zantrel 5");
    BMessage::AsycnEventManager manager;
    EXPECT_FALSE(manager.handleEvent(0, 0));
    EXPECT_FALSE(manager.handleEvent(20001, 0));
    // Its command with no request waiting shows nothing either.
    EXPECT_TRUE(manager.handleEvent(BMessage::kShowBoxCommand, 0));
    EXPECT_TRUE(presenter->shown().empty());
}

TEST_F(MessageRelayTest, WithoutAGuiLoopWorkersGetTheCancellingAnswerAtOnce)
{
    struct Case {
        int buttons;
        int expected;
    };
    // The answer is cancel where the set has that button, otherwise the refusing one: no for
    // yes/no and abort for abort/retry/ignore. A lone ok leaves nothing but ok.
    const Case cases[] = {
        {Buttons::ok, Result::ok},          {Buttons::okCancel, Result::cancel},
        {Buttons::yesNo, Result::no},       {Buttons::yesNoCancel, Result::cancel},
        {Buttons::retryCancel, Result::cancel}, {Buttons::abortRetryIgnore, Result::abort},
    };
    auto askAll = [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.buttons);
            auto answer = std::async(std::launch::async, [&] { return BMessageBox().show("text", 0, c.buttons, 0); });
            // No pumping: the answer must come without the GUI thread.
            ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
            EXPECT_EQ(answer.get(), c.expected);
        }
    };

    startMessageRelay(gui, "Zantrel 5");
    // Two separate causes are tried: first a live relay whose loop is stopped, then a running loop
    // whose relay is stopped.
    QV::UIA::stopAsyncEvents();
    askAll();
    QV::UIA::startAsyncEvents();

    stopMessageRelay();
    askAll();
    EXPECT_TRUE(presenter->shown().empty());

    // The GUI thread itself still gets its boxes during teardown.
    presenter->script(HeadlessPresenter::Action::enter());
    // Enter takes the first button, ok, where a worker would have been given cancel, so the box
    // was really shown.
    EXPECT_EQ(BMessageBox().show("Saving failed.", Icon::error, Buttons::okCancel, 0), Result::ok);
}

TEST_F(MessageRelayTest, AWorkerAlreadyWaitingIsReleasedWhenTheLoopOrTheRelayStops)
{
    for (const bool stopRelay : {false, true}) {
        SCOPED_TRACE(stopRelay ? "relay stopped" : "loop stopped");
        startMessageRelay(gui, "Zantrel 5");
        // The first round leaves the loop stopped; without this start the second worker would be
        // answered at once and never wait.
        QV::UIA::startAsyncEvents();
        auto answer = std::async(std::launch::async,
                                 [] { return BMessageBox().show("text", 0, Buttons::yesNoCancel, 0); });
        // Nothing pumps here, so the time-out shows that the worker is blocked on its request
        // before the stop comes.
        EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
        if (stopRelay)
            stopMessageRelay(); // returns only once the worker has left
        else
            QV::UIA::stopAsyncEvents();
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(answer.get(), Result::cancel);
    }
    // The withdrawn request is never shown later.
    QV::UIA::startAsyncEvents();
    QV::UIA::pumpAsyncEvents();
    EXPECT_TRUE(presenter->shown().empty());
}

TEST_F(MessageRelayTest, BoxesShowOnTheCallingThreadWhenTheRelayHasNoTarget)
{
    // Take every target place so that the relay cannot register its own.
    struct Filler : QV::UIA::AsyncEventTarget<> {
        bool handleEvent(int32_t, intptr_t) override { return false; }
    };
    std::vector<std::unique_ptr<Filler>> fillers;
    for (int i = 0; i < QV::UIA::kMaxAsyncTargets; ++i) {
        auto filler = std::make_unique<Filler>();
        // An id of 0 means no place was left. That can happen before kMaxAsyncTargets fillers
        // exist, since other targets may already hold places.
        if (filler->targetId() == 0)
            break;
        fillers.push_back(std::move(filler));
    }
    startMessageRelay(gui, "Zantrel 5");
    // Frees the places only after the relay has started: it has to miss its chance to register,
    // and the worker below must then show the box itself.
    fillers.clear();

    std::atomic<bool> onWorker{false};
    const auto main = std::this_thread::get_id();
    QV::GP::setMessageBoxReplacement([&](std::string_view, int, int, int, const char*) {
        onWorker = std::this_thread::get_id() != main;
        return Result::yes;
    });
    auto answer = std::async(std::launch::async, [] { return BMessageBox().show("text", 0, Buttons::yesNo, 0); });
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answer.get(), Result::yes);
    EXPECT_TRUE(onWorker.load());
}

#ifndef NDEBUG
TEST_F(MessageRelayTest, TheLoopThreadNeverWaitsForTheRelay)
{
    // The relay was told another thread is the GUI thread, yet this thread
    // runs the loop: asking for a box here would wait for itself.
    std::promise<void> recorded;
    std::promise<void> finish;
    std::thread other([&] {
        QV::GP::ThreadHandle handle;
        handle.setToCurrentThread();
        startMessageRelay(handle, "Zantrel 5");
        recorded.set_value();
        finish.get_future().wait();
    });
    recorded.get_future().wait();
    QV::UIA::pumpAsyncEvents();
    // Makes the failed assertion an exception that the test can catch; TearDown switches this off
    // again.
    QV::GP::Assertion::setThrowing(true);
    EXPECT_THROW(BMessageBox().show("text", 0, Buttons::ok, 0), QV::GP::Assertion::exception);
    // Must come before the join, since the other thread is waiting for it.
    finish.set_value();
    other.join();
    startMessageRelay(gui, "Zantrel 5"); // this thread is the GUI thread again
}
#endif

TEST_F(MessageRelayTest, AnInfoBoxQueuedByAWorkerShowsOnTheGuiThread)
{
    InvokeInGuiThread queue;
    std::thread worker([&] {
        // The closure owns its text, because the worker has ended by the time the box is shown.
        // The relay is not started in this test: the queue alone brings the call to the GUI
        // thread, which shows the box directly.
        queue.post([text = std::string("The background save failed.")] { showInfoBox(text); });
    });
    worker.join();
    presenter->script(HeadlessPresenter::Action::enter());
    QV::UIA::pumpAsyncEvents();
    ASSERT_EQ(presenter->shown().size(), 1u);
    const auto shown = presenter->shown()[0];
    EXPECT_EQ(shown.text, "The background save failed.");
    EXPECT_EQ(shown.buttons, std::vector<BoxButton>{BoxButton::ok});
    EXPECT_EQ(shown.icon, qv::platform::BoxIcon::none);
    EXPECT_EQ(shown.title, QV::GP::defaultMessageBoxTitle());
}

} // namespace
