/*
 * Checks the calls that go from the library back to the program that uses it: progress reports,
 * cancel requests, questions and the choice of a folder. Slots supplies the array, the text
 * buffers and the link for ReportProgress; through that link Program records what each call showed
 * and then sets the cancel bytes scripted for it. ScriptedPresenter takes the place of the
 * dialogs. Control runs from ReportProgress, which returns a cancel flag, to AskCancel, which
 * takes that flag by reference, asks the user and clears it.
 */
#include "sampleimport/support/host_callbacks.h"

#include "assert_recorder.h"
#include "file_test_helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>

namespace morvex {
namespace {

using test::readText;
using test::u16;

// What the program saw in one progress call.
struct Call {
    // The address is kept for comparison alone. The values below are copies, because later reports
    // overwrite the slots.
    CProgressInfo* slots = nullptr;
    int32_t count = 0;
    int32_t extra = -1;
    std::vector<float> percents;
    std::vector<std::u16string> texts;
    std::vector<uint8_t> cancels; // as the program found them
};

// A program's progress callback: records every call, then sets the cancel
// bytes it is scripted to set for that call.
struct Program {
    std::vector<Call> calls;
    // One entry is used up per call; an empty entry, or a script that has run out, sets nothing.
    std::deque<std::vector<std::pair<int32_t, uint8_t>>> script; // per call: (slot, cancel value)

    static int32_t callback(CProgressInfo* slots, int32_t count, int32_t extra, void* userData)
    {
        // userData must point to a Program; Slots sees to that when it fills the link.
        auto& program = *static_cast<Program*>(userData);
        Call call { slots, count, extra, {}, {}, {} };
        for (int32_t i = 0; i < count; ++i) {
            call.percents.push_back(slots[i].percent);
            // A slot may have no text buffer, and a string must not be built from a null pointer.
            call.texts.push_back(slots[i].text ? std::u16string(slots[i].text) : u"");
            call.cancels.push_back(slots[i].cancel);
        }
        program.calls.push_back(std::move(call));
        // This runs after the copy above, so that cancels shows the bytes as ReportProgress left
        // them and not as the script sets them.
        if (!program.script.empty()) {
            for (const auto& [slot, value] : program.script.front())
                slots[slot].cancel = value;
            program.script.pop_front();
        }
        return 7; // ignored
    }
};

// Three slots as a session makes them: 256-unit zeroed text buffers, active.
class Slots {
public:
    explicit Slots(int32_t capacity = 256)
    {
        for (CProgressInfo& slot : slots_) {
            slot = CProgressInfo {};
            // calloc fills the buffer with zeros, so each slot starts with an empty, terminated
            // text.
            slot.text = static_cast<char16_t*>(std::calloc(static_cast<std::size_t>(capacity), sizeof(char16_t)));
            slot.active = 1;
        }
        link.slotCount = 3;
        link.progressCallback = &Program::callback;
        link.userData = &program;
        link.textCapacity = capacity;
    }
    ~Slots()
    {
        for (CProgressInfo& slot : slots_)
            std::free(slot.text);
    }
    // The link and the array pointer hold addresses of this object's own members, and the
    // destructor frees the text buffers. A copy would point into the other object and free the
    // same buffers again.
    Slots(const Slots&) = delete;
    Slots& operator=(const Slots&) = delete;

    CProgressInfo& operator[](int i) { return slots_[i]; }

    CProgressInfo slots_[3];
    CProgressInfo* array = slots_;
    Program program;
    ProgressLink link;
};

// A presenter that answers from a script and records what it was asked.
class ScriptedPresenter : public SessionPresenter {
public:
    // The presenter is in place for as long as this object lives, and the one before it is put
    // back afterwards. Nested presenters must therefore end in reverse order.
    ScriptedPresenter() : previous_(SetSessionPresenter(this)) {}
    ~ScriptedPresenter() override { SetSessionPresenter(previous_); }
    ScriptedPresenter(const ScriptedPresenter&) = delete;
    ScriptedPresenter& operator=(const ScriptedPresenter&) = delete;

    MessageAnswer showMessage(void* owner, const std::u16string& text, const std::u16string& caption,
                              MessageButtons buttons, MessageIcon icon) override
    {
        owners.push_back(owner);
        messages.push_back(caption + u"|" + text);
        EXPECT_EQ(buttons, MessageButtons::yesNo);
        EXPECT_EQ(icon, MessageIcon::question);
        // front() needs an entry, so a test has to script one answer for every question it
        // expects.
        const MessageAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::u16string chooseFolder(void* owner, const std::u16string& title) override
    {
        owners.push_back(owner);
        titles.push_back(title);
        return folder;
    }

    std::deque<MessageAnswer> answers;
    std::u16string folder;
    std::vector<void*> owners;
    std::vector<std::u16string> messages;
    std::vector<std::u16string> titles;

private:
    SessionPresenter* previous_;
};

TEST(HostCallbacks, ProgressValuesSlotsAndTexts)
{
    test::AssertRecorder asserts;
    Slots s;
    // A percent above 1 is taken as out of 100, others are stored as they are: 50 becomes 0.5 and
    // 1.5 becomes 0.015, but 1.0 stays 1.0 and means done, not one percent. The negative -1.0 is
    // kept too. Index -1 stands for the last slot, here 2.
    const struct {
        int32_t index;
        float percent;
        std::u16string text;
        int32_t slot;       // where it lands
        float stored;       // the percent stored there
        std::u16string shown; // the slot's text afterwards
    } steps[] = {
        { 0, 50.0f, u"Converting \"Kit\"; reading Bank...", 0, 0.5f, u"Converting \"Kit\"; reading Bank..." },
        { 0, 0.5f, u"", 0, 0.5f, u"Converting \"Kit\"; reading Bank..." }, // an empty text keeps the old one
        { 1, 1.0f, u"one", 1, 1.0f, u"one" },
        { 1, -1.0f, u"polling", 1, -1.0f, u"polling" },
        { -1, 100.0f, u"last", 2, 1.0f, u"last" },
        { 2, 1.5f, u"", 2, 0.015f, u"last" },
    };
    // The slots carry over from row to row: the last row expects the text "last" that the row
    // before it stored, so the order of the rows matters.
    for (const auto& step : steps) {
        EXPECT_FALSE(ReportProgress(s.link, s.array, step.index, step.percent, step.text));
        const Call& call = s.program.calls.back();
        EXPECT_EQ(call.slots, s.array);
        EXPECT_EQ(call.count, 3);
        EXPECT_EQ(call.extra, 0) << "the third argument is always 0";
        EXPECT_FLOAT_EQ(call.percents[static_cast<std::size_t>(step.slot)], step.stored) << test::utf8(step.text);
        EXPECT_EQ(call.texts[static_cast<std::size_t>(step.slot)], step.shown);
    }
    EXPECT_EQ(s[0].percent, 0.5f);
    EXPECT_EQ(s.program.calls.size(), std::size(steps));
    EXPECT_EQ(asserts.count(), 0u);

    // Indexes outside -1 .. count - 1 store nothing but still reach the program.
    for (int32_t index : { 3, -2 }) {
        EXPECT_FALSE(ReportProgress(s.link, s.array, index, 0.25f, u"nowhere"));
        // The values are those left by the rows above; 0.25 shows up in no slot.
        EXPECT_EQ(s.program.calls.back().percents, (std::vector<float> { 0.5f, -1.0f, 0.015f }));
    }
    EXPECT_EQ(asserts.count("ReportProgress"), 2u);
    EXPECT_EQ(s.program.calls.size(), std::size(steps) + 2);
}

TEST(HostCallbacks, LongTextsAreCutToTheSlot)
{
    for (int32_t capacity : { 256, 512 }) {
        Slots s(capacity);
        const std::u16string longText(600, u'x');
        // The capacity counts the closing zero: of 600 units, 255 fit into a buffer of 256 and 511
        // into one of 512.
        ReportProgress(s.link, s.array, 0, 0.0f, longText); // ASan watches the buffer's end
        EXPECT_EQ(std::u16string(s[0].text), longText.substr(0, static_cast<std::size_t>(capacity) - 1));
    }
    test::AssertRecorder asserts;
    Slots s;
    s.link.textCapacity = 0;
    ReportProgress(s.link, s.array, 0, 0.0f, u"no room known");
    EXPECT_EQ(std::u16string(s[0].text), u"") << "without a capacity nothing is copied";
    EXPECT_EQ(asserts.count("ReportProgress"), 1u);
}

TEST(HostCallbacks, CancelRequests)
{
    Slots s;
    s[1].active = 0;
    s[1].cancel = 1; // an inactive slot's byte is neither cleared nor heard
    s[0].cancel = 1; // set outside a callback: cleared before the program runs
    // Each row belongs to one of the first four reports below; the fifth finds the script used up.
    s.program.script = {
        { { 0, 2 } },         // a value other than 1 does not cancel
        { { 1, 1 } },         // neither does an inactive slot
        { { 2, 1 } },         // an active slot with 1 does
        { { 0, 1 }, { 2, 1 } }, // two requests: the first is consumed
    };
    EXPECT_FALSE(ReportProgress(s.link, s.array, 0, 0.1f, u""));
    EXPECT_EQ(s.program.calls[0].cancels, (std::vector<uint8_t> { 0, 1, 0 }));
    // The 2 that the program wrote into slot 0 during the first call is gone as well: the byte is
    // cleared before each call, whatever it held.
    EXPECT_FALSE(ReportProgress(s.link, s.array, 0, 0.2f, u""));
    EXPECT_EQ(s.program.calls[1].cancels, (std::vector<uint8_t> { 0, 1, 0 }));
    EXPECT_TRUE(ReportProgress(s.link, s.array, 0, 0.3f, u""));
    EXPECT_EQ(s[2].cancel, 0) << "the request is consumed";
    // Slots 0 and 2 both ask. Slot 0 is met first and reset, and the 1 in slot 2 stays behind when
    // the call returns.
    EXPECT_TRUE(ReportProgress(s.link, s.array, 0, 0.4f, u""));
    EXPECT_EQ(s[0].cancel, 0);
    EXPECT_EQ(s[2].cancel, 1) << "only the first request is consumed";
    // The 1 left in slot 2 does not cancel this step, since it is cleared before the program runs.
    // A request is thus reported once, and a caller that drops the returned true will not get it
    // again.
    EXPECT_FALSE(ReportProgress(s.link, s.array, 0, 0.5f, u""));
    EXPECT_EQ(s.program.calls[4].cancels, (std::vector<uint8_t> { 0, 1, 0 })) << "cleared again before the call";

    s.link.progressCallback = nullptr;
    s[0].cancel = 1;
    EXPECT_FALSE(ReportProgress(s.link, s.array, 0, 0.6f, u"")) << "no callback: nobody can ask";
    EXPECT_EQ(s.program.calls.size(), 5u);

    test::AssertRecorder asserts;
    CProgressInfo* none = nullptr;
    EXPECT_FALSE(ReportProgress(s.link, none, 0, 0.5f, u"x"));
    // With no slots, index -1 would work out to 0 - 1, an element before the array, so the count
    // has to be checked before the slot is touched.
    s.link.slotCount = 0;
    EXPECT_FALSE(ReportProgress(s.link, s.array, -1, 0.5f, u"x"));
    EXPECT_EQ(asserts.count("ReportProgress"), 2u);
}

TEST(HostCallbacks, AskCancelAfterARequest)
{
    ScriptedPresenter presenter;
    // Two answers for two questions: an AskCancel call with a clear flag must not take one.
    presenter.answers = { MessageAnswer::no, MessageAnswer::yes };
    // Its address serves as a window handle and is compared, while the value is not read.
    int ownerWindow = 0;
    Slots s;
    // The empty second entry makes the program stay silent in step 2, which shows that the request
    // from step 1 does not linger.
    s.program.script = { { { 0, 1 } }, {}, { { 0, 1 } } };

    bool cancel = false;
    EXPECT_FALSE(AskCancel(&ownerWindow, cancel)) << "a clear flag asks nothing";
    EXPECT_TRUE(presenter.messages.empty());

    cancel = ReportProgress(s.link, s.array, 0, 0.1f, u"step 1");
    ASSERT_TRUE(cancel);
    EXPECT_FALSE(AskCancel(&ownerWindow, cancel)) << "No lets the conversion go on";
    EXPECT_FALSE(cancel);
    ASSERT_EQ(presenter.messages.size(), 1u);
    EXPECT_EQ(presenter.messages[0], u"Zantrel Conversion Cancel|Do you want to cancel this operation?");
    EXPECT_EQ(presenter.owners[0], &ownerWindow);

    cancel = ReportProgress(s.link, s.array, 0, 0.2f, u"step 2");
    EXPECT_FALSE(cancel) << "after No the program must ask anew";
    EXPECT_FALSE(AskCancel(&ownerWindow, cancel));
    EXPECT_EQ(presenter.messages.size(), 1u);

    cancel = ReportProgress(s.link, s.array, 0, 0.3f, u"step 3");
    EXPECT_TRUE(AskCancel(&ownerWindow, cancel)) << "Yes stops";
    EXPECT_EQ(presenter.messages.size(), 2u);
}

TEST(HostCallbacks, WithoutAPresenterTheCancelStandsAndIsLogged)
{
    zt::TempDir dir;
    // Declared after the folder, so it is destroyed first: the log is closed before the folder
    // that holds it is removed.
    test::FreshSessionLog fresh;
    OpenSessionLog(u"start", u16(dir.path()));
    bool cancel = true;
    EXPECT_TRUE(AskCancel(nullptr, cancel));
    // The flag is cleared even though the answer was true, so a caller has to go by the returned
    // value and not by the flag.
    EXPECT_FALSE(cancel);
    EXPECT_EQ(ChooseFolder(nullptr, u"Where?"), u"") << "no dialog, no folder";
    // The log is read while it is still open, so its lines must have reached the file by now.
    // Caption and text are joined by a colon, and ChooseFolder added no line.
    EXPECT_EQ(readText(test::utf8(SessionLogPath())),
              "start\r\nZantrel Conversion Cancel: Do you want to cancel this operation?\r\n");
}

TEST(HostCallbacks, FolderChoice)
{
    ScriptedPresenter presenter;
    presenter.folder = u"/home/user/Converted/";
    int ownerWindow = 0;
    const std::u16string title =
        u"Please select the folder you want your new Zantrel files (and samples if applicable) to be written in...";
    EXPECT_EQ(ChooseFolder(&ownerWindow, title), u"/home/user/Converted/");
    std::u16string displayName = u"stale";
    // The empty title is replaced by "Choose a folder...", and the stale display name by the last
    // part of the path without its closing slash.
    EXPECT_EQ(BrowseForFolder(&ownerWindow, displayName, u""), u"/home/user/Converted/");
    EXPECT_EQ(displayName, u"Converted");
    EXPECT_EQ(presenter.titles, (std::vector<std::u16string> { title, u"Choose a folder..." }));
    EXPECT_EQ(presenter.owners, (std::vector<void*> { &ownerWindow, &ownerWindow }));

    // An empty path stands for a cancelled dialog; the display name is emptied with it, so that
    // "Converted" from the call before does not remain.
    presenter.folder.clear(); // the user cancels
    EXPECT_EQ(BrowseForFolder(nullptr, displayName, u"t"), u"");
    EXPECT_EQ(displayName, u"");
}

} // namespace
} // namespace morvex
