// The program's engine dialogs on the headless window layer: progress runs
// on the "Progress" worker behind a modal dialog (kept as a screenshot),
// nesting, the content-missing answers, and the script array files through
// a scripted file dialog.
#include "app/engine_dialogs.h"
#include "app/tests/app_test_support.h"
#include "app/file_dialog.h"
#include "app/tests/file_dialog_script.h"

#include "engine/settings/preferences.h"

#include "ui/toolkit/frame.h"
#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"
#include "ui/toolkit/tests/toolkit_window_support.h"

#include "varave/gp/critical_section.h"

namespace {

using apptest::ScriptedBackEnd;
using apptest::ScriptedFileDialogs;

// These tests run ZantrelEngineDialogs and the progress state behind it without a user. A progress
// task runs on a worker thread while runWithProgress keeps the GUI thread in a modal dialog; timer
// targets ticking on the GUI thread inspect the dialog, and events or atomic flags make each side
// wait for the other. Results gathered in a context struct are compared after runWithProgress has
// returned. File choices come from a scripted back end, whose answer must be set before the call
// that opens the dialog.
BPath pathIn(const std::filesystem::path& folder, const std::string& name) { return diskPath(folder / name); }

// The fixture puts the program's dialogs on the headless window layer and swaps the file dialog's
// back end for a scripted one. The factory and gPreferences are global, so TearDown puts both back
// for the next test. No parent window exists until a test calls openParent, which lets the case
// without a parent be tested too.
class EngineDialogsTest : public qgl_test::ToolkitWindowTest {
protected:
    void SetUp() override
    {
        ToolkitWindowTest::SetUp();
        // A fatal failure inside the base SetUp returns from that function alone, so it has to be
        // asked for here before the window layer is used.
        if (HasFatalFailure())
            return;
        saved_ = gPreferences;
        apptest::installProgramUiClasses();
        // Each dialog gets a new back end, but they share the fixture's script, so script.runs
        // keeps growing across the calls of a test.
        setFileDialogBackEndFactory([this] { return std::make_unique<ScriptedBackEnd>(script); });
        dialogs.setResourceManager(&resources);
    }
    void TearDown() override
    {
        // The factory's lambda holds this fixture's address, so it is removed before the fixture
        // goes away.
        setFileDialogBackEndFactory(nullptr);
        // The window is destroyed while the headless window layer is still up; the base TearDown
        // comes last.
        parent.reset();
        gPreferences = saved_;
        ToolkitWindowTest::TearDown();
    }
    // A main window with a native window, as the form manager gives.
    void openParent()
    {
        parentManager = std::make_unique<QV::QGL::FormManager>();
        parent = std::make_unique<QV::QGL::Window<QV::UIA::PopupWindow>>(nullptr, parentManager.get());
        QV::UIA::WindowDescription description;
        description.flags = QV::UIA::WindowDescription::kSizeGiven | QV::UIA::WindowDescription::kPositionGiven;
        description.right = 200;
        description.bottom = 100;
        ASSERT_TRUE(parent->open(description));
        dialogs.setParentWindow(parent.get());
    }

    ScriptedFileDialogs script;
    ZantrelEngineDialogs dialogs;
    // Declared before the window that keeps a pointer to it: members are destroyed in reverse
    // order, so the manager outlives the window.
    std::unique_ptr<QV::QGL::FormManager> parentManager;
    std::unique_ptr<QV::QGL::Window<QV::UIA::PopupWindow>> parent;
    zt::TempDir temp;

private:
    Preferences saved_;
};

// Watches the presented frames on the GUI thread: once the progress bar
// shows, keeps the frame as a screenshot and lets the operation go on.
class FrameWatcher : public QV::UIA::EventTarget {
public:
    FrameWatcher(platform::headless::HeadlessBackend& backend, QV::GP::Event& seen) : backend_(backend), seen_(seen)
    {
        node_ = QV::UIA::startTimer(this, 40);
    }
    // Cancelling the timer keeps later ticks from reaching a destroyed watcher.
    ~FrameWatcher() override { QV::UIA::cancelTimer(this, node_); }
    bool handleEvent(int32_t code, intptr_t) override
    {
        if (code != QV::UIA::kTimerTickEvent || done)
            return false;
        const auto& frame = backend_.queue().lastFrame();
        // One pixel of exactly the bar's colour is enough to count the bar as drawn.
        const bool barShown = std::find(frame.pixels.begin(), frame.pixels.end(), EngineProgressDialog::kBarColour) != frame.pixels.end();
        if (barShown) {
            kept = qgl_test::writePng(qgl_test::artefactFolder() / "engine_progress_dialog.png", frame.pixels.data(),
                                      frame.width, frame.height);
        }
        // The event is also set on tick 251 if no bar was ever seen. The waiting worker is then
        // released and the test fails on kept instead of hanging.
        if (barShown || ++ticks > 250) {
            done = true;
            seen_.set();
        }
        return true;
    }
    bool kept = false;
    bool done = false;
    int32_t ticks = 0;

private:
    platform::headless::HeadlessBackend& backend_;
    QV::GP::Event& seen_;
    QV::UIA::TimerNode* node_ = nullptr;
};

// Context of the outer and inner tasks. A ProgressTask is a plain function that gets a void
// pointer, so its lambdas capture nothing and reach the dialogs, the event and the result fields
// through this struct. The worker fills the results; the test reads them after the run has ended.
struct NestedRun {
    ZantrelEngineDialogs* dialogs;
    QV::GP::Event* seen;
    std::vector<int32_t> depths;
    std::vector<bool> running;
    uint32_t outerThread = 0;
    uint32_t innerThread = 0;
    BEngineDialogs::ProgressTask inner = nullptr;
};

TEST_F(EngineDialogsTest, ProgressRunsOnAWorkerBehindTheDialogAndNestsToDepthTwo)
{
    openParent();
    QV::GP::Event seen;
    ASSERT_TRUE(seen.create());
    // The watcher must exist before the run starts: the GUI thread is then held by the modal
    // dialog, whose loop delivers the ticks.
    FrameWatcher watcher(backend, seen);
    NestedRun run{&dialogs, &seen, {}, {}};
    run.inner = [](QGLProgressDialogFrontend&, void* context) {
        auto& r = *static_cast<NestedRun*>(context);
        r.innerThread = currentSystemThreadId();
        r.depths.push_back(r.dialogs->progressDepth());
        r.running.push_back(r.dialogs->isProgressRunning());
    };
    const BEngineDialogs::ProgressTask outer = [](QGLProgressDialogFrontend& frontend, void* context) {
        auto& r = *static_cast<NestedRun*>(context);
        r.outerThread = currentSystemThreadId();
        const float half = 0.5f;
        const char* label = "Loading sample 3 of 6";
        frontend.setBarCount(1, 1);
        frontend.setBars(&half, &label, 1);
        // Without this wait the operation could finish before a frame with the bar was ever
        // presented.
        r.seen->wait(); // the GUI thread has shown the bar
        r.depths.push_back(r.dialogs->progressDepth());
        // Called from the worker itself, the nested run executes its task on that same thread, and
        // the depth rises from 1 to 2.
        r.dialogs->runWithProgress(r.inner, context, "Progress");
        // The inner run has ended here, yet the outer one must still count as running.
        r.running.push_back(r.dialogs->isProgressRunning());
    };
    const uint32_t gui = currentSystemThreadId();
    EXPECT_FALSE(dialogs.isProgressRunning());
    dialogs.runWithProgress(outer, &run, "Progress");
    EXPECT_FALSE(dialogs.isProgressRunning());
    EXPECT_EQ(dialogs.progressDepth(), 0);
    // 1 was recorded by the outer task before nesting, 2 by the inner task.
    EXPECT_EQ(run.depths, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(run.running, (std::vector<bool>{true, true}));
    EXPECT_NE(run.outerThread, gui);
    EXPECT_EQ(run.innerThread, run.outerThread);
    EXPECT_TRUE(watcher.kept);
    EXPECT_EQ(modalDialogCount(), 0);
}

TEST_F(EngineDialogsTest, ContentMissingAnswersAndTheShownFlag)
{
    // With browsing set, kCancelLoad turns into kContinueResolved, so cancelling does not stop the
    // browser's load. The other answer tried with browsing on, 3, passes through unchanged.
    struct Case {
        int32_t dialogAnswer;
        bool browsing;
        int32_t answer;
    } cases[] = {
        {BEngineDialogs::kCancelLoad, false, BEngineDialogs::kCancelLoad},
        {BEngineDialogs::kCancelLoad, true, BEngineDialogs::kContinueResolved},
        {3, true, 3},
        {BEngineDialogs::kContinue, false, BEngineDialogs::kContinue},
    };
    SER::UnresolvedFileSet* seenSet = nullptr;
    for (const Case& c : cases) {
        // A new object for each case, so the shown flag starts out false.
        ZantrelEngineDialogs own;
        own.setContentMissingDialog([&](QV::UIA::WindowBase* owner, const BPath&, SER::UnresolvedFileSet& set,
                                        const char*) {
            EXPECT_EQ(owner, nullptr); // no parent: the foreground window owns it
            seenSet = &set;
            return c.dialogAnswer;
        });
        own.setCancelContinues(c.browsing);
        EXPECT_FALSE(own.missingContentShown());
        SER::UnresolvedFileSet unresolved;
        EXPECT_EQ(own.askForMissingContent(BPath(), unresolved), c.answer);
        // The dialog must work on the caller's own set; a copy would lose whatever the user
        // resolved in it.
        EXPECT_EQ(seenSet, &unresolved);
        EXPECT_TRUE(own.missingContentShown());
        EXPECT_TRUE(own.missingContentShown()); // stays until cleared
        own.clearMissingContentShown();
        EXPECT_FALSE(own.missingContentShown());
    }
}

TEST_F(EngineDialogsTest, ArraysSaveWithTheirExtensionAndLoadBack)
{
    // Without a parent window: false, and no dialog.
    EXPECT_FALSE(dialogs.saveIntegerArray("arr", {1}, BPath()));
    std::vector<int32_t> values{7};
    EXPECT_FALSE(dialogs.loadIntegerArray("arr", values, BPath()));
    // No recorded run means that both calls gave up before a file dialog was opened.
    EXPECT_TRUE(script.runs.empty());

    openParent();
    // A name without an extension gets .zqa, an extension that already matches keeps its upper
    // case, and a foreign one is replaced: notes.txt becomes notes.zqa.
    struct Case {
        const char* chosen;
        const char* written;
    } cases[] = {{"arr", "arr.zqa"}, {"x.ZQA", "x.ZQA"}, {"notes.txt", "notes.zqa"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        script.answer = {pathIn(temp.path(), c.chosen)};
        ASSERT_TRUE(dialogs.saveIntegerArray("arr", {3, -12, 2147483647}, pathIn(temp.path(), "start.zqa")));
        EXPECT_EQ(script.runs.back().kind, kSaveScriptArrayDialog);
        // The first line is the array's name, then comes one value per line, each ended by a
        // newline. 2147483647 is the largest int32_t.
        EXPECT_EQ(zt::readTextFile(temp.path() / c.written), "arr\n3\n-12\n2147483647\n");
    }
    // The scripted answer is still notes.txt from the last case, so this overwrites notes.zqa and
    // leaves x.ZQA with its integers for the loads below.
    ASSERT_TRUE(dialogs.saveTextArray("names", {"a b", "", "c"}, BPath()));
    // A file marked read-only stays as it is: the rename would replace it.
    namespace fs = std::filesystem;
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    // On POSIX systems a rename needs write access to the folder, not to the file it replaces, so
    // the read-only mark protects the file only if the save looks at it.
    fs::permissions(temp.path() / "x.ZQA", readOnly);
    script.answer = {pathIn(temp.path(), "x.ZQA")};
    EXPECT_FALSE(dialogs.saveIntegerArray("arr", {1}, BPath()));
    EXPECT_EQ(zt::readTextFile(temp.path() / "x.ZQA"), "arr\n3\n-12\n2147483647\n");
    EXPECT_EQ(fs::status(temp.path() / "x.ZQA").permissions() & fs::perms::all, readOnly);
    fs::permissions(temp.path() / "x.ZQA", fs::perms::owner_write, fs::perm_options::add);
    std::vector<std::string> texts;
    // The file's first line says "arr" while "names" is asked for. The load still succeeds, so the
    // stored name is dropped and not compared; the numbers arrive as plain text.
    ASSERT_TRUE(dialogs.loadTextArray("names", texts, BPath()));
    EXPECT_EQ(script.runs.back().kind, kLoadScriptArrayDialog);
    EXPECT_EQ(texts, (std::vector<std::string>{"3", "-12", "2147483647"}));
    ASSERT_TRUE(dialogs.loadIntegerArray("arr", values, BPath()));
    EXPECT_EQ(values, (std::vector<int32_t>{3, -12, 2147483647}));

    // A missing file, a cancelled dialog, a text that is no number, a number
    // too large: false, the values as they were.
    script.answer = {pathIn(temp.path(), "missing.zqa")};
    EXPECT_FALSE(dialogs.loadIntegerArray("arr", values, BPath()));
    script.answer.clear();
    EXPECT_FALSE(dialogs.loadIntegerArray("arr", values, BPath()));
    EXPECT_FALSE(dialogs.saveIntegerArray("arr", {1}, BPath()));
    // The first text has a valid 1 before the bad line, so values must stay untouched even when
    // part of the file could be read. The second holds one more than the largest int32_t.
    for (const char* bad : {"arr\n1\nseven\n", "arr\n2147483648\n"}) {
        zt::writeFile(temp.path() / "bad.zqa", std::string(bad));
        script.answer = {pathIn(temp.path(), "bad.zqa")};
        EXPECT_FALSE(dialogs.loadIntegerArray("arr", values, BPath()));
    }
    EXPECT_EQ(values, (std::vector<int32_t>{3, -12, 2147483647}));
    // The length 7 covers the whole text with both CR LF pairs. Neither character stays in a line,
    // and the last line counts without a line end.
    EXPECT_EQ(splitScriptArrayLines("n\r\n1\r\n2", 7), (std::vector<std::string>{"n", "1", "2"}));
}

// What the operation reports, as the display takes it: the verifying
// line, the rows a layout shows, done counts and the press flags.
TEST(EngineProgressFrontendTest, TheStateFollowsTheOperationsReports)
{
    using Item = EngineProgressFrontend::Item;
    // The state is tested directly here, with no dialog and no worker thread. Reports go in
    // through the same calls an operation makes, and take copies out what the display would show.
    EngineProgressFrontend frontend;
    EngineProgressFrontend::State state;
    EXPECT_FALSE(frontend.take(state)) << "nothing reported yet";

    // A verifying operation starts its list with its line, not done; the
    // first file turns it done.
    frontend.operationKind = 8;
    // The kind is set before this call because the list already has its verifying line once the
    // bar count is known. Three buttons are asked for and cut to the two bars.
    frontend.setBarCount(2, 3);
    ASSERT_TRUE(frontend.take(state));
    EXPECT_EQ(state.bars, 2);
    EXPECT_EQ(state.buttons, 2) << "no more buttons than bars";
    EXPECT_EQ(state.items, (std::vector<Item>{{"Verifying Files ...", false}}));
    frontend.showPath(diskPath("/tmp/a.wav"));
    frontend.addLine("b.wav");
    ASSERT_TRUE(frontend.take(state));
    EXPECT_EQ(state.items, (std::vector<Item>{{"Verifying Files ... done", true}, {"/tmp/a.wav", true}, {"b.wav", true}}));
    // The shown item is the index of the newest row: three rows, so 2.
    EXPECT_EQ(state.shownItem, 2);

    // Done counts: beyond the list marks every row; 1 marks the first.
    frontend.addLines({"c.wav", "d.wav"});
    // The second fraction lies above 1 but is paired with a null text, so that bar is skipped and
    // stays at 0.
    const float fractions[2] = {0.25f, 2.0f};
    const char* texts[2] = {"one", nullptr};
    // Five rows exist by now. A count of 99 marks the five of them, and the 1 that follows leaves
    // just the first marked, so a new count replaces the old marks instead of adding to them.
    for (const auto& [count, done] : {std::pair{99, 5}, {1, 1}}) {
        frontend.setProgress(fractions, texts, 2, count);
        ASSERT_TRUE(frontend.take(state));
        int32_t marked = 0;
        for (const Item& item : state.items)
            marked += item.done ? 1 : 0;
        EXPECT_EQ(marked, done) << count;
        EXPECT_TRUE(state.items[0].done);
    }
    EXPECT_FLOAT_EQ(state.fractions[0], 0.25f);
    EXPECT_EQ(state.texts[0], "one");
    EXPECT_FLOAT_EQ(state.fractions[1], 0.0f) << "a bar without a text is left";

    frontend.setTitle("Loading Zone 3");
    frontend.resetBars(1, 6);
    ASSERT_TRUE(frontend.take(state));
    EXPECT_EQ(state.status, "Loading Zone 3");
    EXPECT_TRUE(state.busy);
    EXPECT_EQ(state.busyStep, 6);

    // One press answers once.
    frontend.press(1);
    // Asking for another button answers false and must not use up the press waiting on button 1.
    EXPECT_FALSE(frontend.takeButtonRequest(0));
    EXPECT_TRUE(frontend.takeButtonRequest(1));
    EXPECT_FALSE(frontend.takeButtonRequest(1)) << "a second take without a new click";
    EXPECT_FALSE(frontend.takeButtonRequest(7));
}

// The two threads hand over in turn: the worker sets shown once its reports are made, and the GUI
// side sets checked after it has looked and clicked. The cancelled flag belongs to the worker
// until the run has returned.
struct LayoutRun {
    std::atomic<bool> shown{false};
    QV::GP::Event* checked;
    bool cancelled = false;
};

// The dialog from its form: the layout's rows only, the status line, and
// a click on a shown row's cancel button reaching the operation.
TEST_F(EngineDialogsTest, TheProgressDialogShowsTheLayoutsRowsAndPassesItsCancelOn)
{
    openParent();
    QV::GP::Event checked;
    ASSERT_TRUE(checked.create());
    LayoutRun run;
    run.checked = &checked;
    const BEngineDialogs::ProgressTask task = [](QGLProgressDialogFrontend& frontend, void* context) {
        auto& r = *static_cast<LayoutRun*>(context);
        frontend.setBarCount(2, 3);
        frontend.setTitle("Collecting");
        const float values[2] = {0.5f, 0.25f};
        const char* texts[2] = {"Instrument 1 of 2", "Sample 1 of 4"};
        frontend.setBars(values, texts, 2);
        frontend.addLine("Strings.zqi");
        // Set after the last report, so a checker that sees the flag finds the bars, title and
        // line already reported.
        r.shown.store(true);
        r.checked->wait();
        // The click may take a moment to arrive as a request. Up to 500 polls with 10 ms between
        // them give it about 5 seconds; after that the task ends and the test fails rather than
        // hangs.
        for (int i = 0; i < 500 && !r.cancelled; ++i) {
            r.cancelled = frontend.takeButtonRequest(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    std::vector<bool> visible;
    std::string status, item;
    bool pressed = false;
    struct Checker : QV::UIA::EventTarget {
        std::function<bool()> step;
        bool handleEvent(int32_t code, intptr_t) override { return code == QV::UIA::kTimerTickEvent && step && step(); }
    } checker;
    int32_t ticks = 0;
    checker.step = [&] {
        EngineProgressDialog* dialog = EngineProgressDialog::running();
        // The tick count starts once the dialog runs and the reports are made, because the earlier
        // conditions end the test first. Two ticks are passed over to let the dialog take up and
        // draw the state, and the third does the check.
        if (pressed || !dialog || !run.shown.load() || ++ticks < 3)
            return false;
        QV::QGL::Form& form = dialog->form();
        visible.clear();
        // The form carries four rows whatever the layout, so the unused ones are checked as well.
        // Each row adds two entries, first its bar and then its cancel button.
        for (size_t row = 0; row < 4; ++row) {
            visible.push_back(form.findControl(EngineProgressDialog::kBarIds[row])->isVisible());
            visible.push_back(form.findControl(EngineProgressDialog::kCancelIds[row])->isVisible());
        }
        status = static_cast<QV::QGL::LabelControl*>(form.findControl(EngineProgressDialog::kStatusId))->text();
        auto* items = static_cast<QV::QGL::ListControl*>(form.findControl(EngineProgressDialog::kItemsId));
        // The text is read if the list has exactly one row; any other count gives an empty string,
        // which fails the comparison later.
        item = items->rowCount() == 1 ? items->cellText(0, 0) : std::string();
        const auto& frame = backend.queue().lastFrame();
        qgl_test::writePng(qgl_test::artefactFolder() / "engine_progress_dialog.png", frame.pixels.data(), frame.width,
                           frame.height);
        // Index 1 is the second row's button, matching the takeButtonRequest(1) that the worker
        // polls.
        const QV::GP::Rect at = form.findControl(EngineProgressDialog::kCancelIds[1])->rect();
        qgl_test::click(dialog->formManager(), (at.left + at.right) / 2, (at.top + at.bottom) / 2);
        pressed = true;
        // The worker is released after the screenshot and the click, so the dialog cannot close
        // while it is being inspected.
        checked.set();
        return true;
    };
    QV::UIA::TimerNode* node = QV::UIA::startTimer(&checker, 40);
    dialogs.runWithProgress(task, &run, "Batch Collect");
    // The checker is a local object, so its timer must be cancelled before the function ends.
    QV::UIA::cancelTimer(&checker, node);
    EXPECT_TRUE(pressed);
    // Two bars were asked for: rows 0 and 1 show both their bar and their button, rows 2 and 3
    // show neither.
    EXPECT_EQ(visible, (std::vector<bool>{true, true, true, true, false, false, false, false}));
    EXPECT_EQ(status, "Collecting");
    EXPECT_EQ(item, "Strings.zqi");
    EXPECT_TRUE(run.cancelled) << "the second row's cancel reached the operation";
    EXPECT_EQ(modalDialogCount(), 0);
}

// A path wider than the item list's column keeps its file name, its folders
// giving way to "...": the dialog looks exactly as with that shorter line.
TEST_F(EngineDialogsTest, AnItemPathWiderThanTheListKeepsItsFileName)
{
    openParent();
    struct LineRun {
        std::string line;
        std::atomic<bool> shown{false};
        QV::GP::Event checked;
    };
    // Runs a whole progress operation with a single line in its list and returns the pixels of the
    // frame then shown. An empty result means that no frame was captured.
    const auto shownWith = [&](const std::string& line) {
        LineRun run;
        run.line = line;
        EXPECT_TRUE(run.checked.create());
        const BEngineDialogs::ProgressTask task = [](QGLProgressDialogFrontend& frontend, void* context) {
            auto& r = *static_cast<LineRun*>(context);
            frontend.addLine(r.line);
            r.shown.store(true);
            // Holds the dialog open until the frame has been copied.
            r.checked.wait();
        };
        std::vector<uint32_t> pixels;
        struct Checker : QV::UIA::EventTarget {
            std::function<bool()> step;
            bool handleEvent(int32_t code, intptr_t) override
            {
                return code == QV::UIA::kTimerTickEvent && step && step();
            }
        } checker;
        int32_t ticks = 0;
        checker.step = [&] {
            // A non-empty pixel vector doubles as the mark that the capture is done, so later
            // ticks do nothing.
            if (!pixels.empty() || !EngineProgressDialog::running() || !run.shown.load() || ++ticks < 3)
                return false;
            pixels = backend.queue().lastFrame().pixels;
            run.checked.set();
            return true;
        };
        QV::UIA::TimerNode* node = QV::UIA::startTimer(&checker, 40);
        dialogs.runWithProgress(task, &run, "Progress");
        QV::UIA::cancelTimer(&checker, node);
        return pixels;
    };
    // The full path has 139 characters, 120 of them in one folder name, and must be drawn as the
    // short line below it.
    const std::vector<uint32_t> full = shownWith("/tmp/" + std::string(120, 'x') + "/Accordion.wav");
    const std::vector<uint32_t> fitted = shownWith("/tmp/.../Accordion.wav");
    ASSERT_FALSE(fitted.empty());
    // One more character in the file name has to change the picture. Without this check, a list
    // that drew nothing would pass the equality below.
    EXPECT_NE(fitted, shownWith("/tmp/.../Accordion2.wav")) << "the line is drawn";
    EXPECT_TRUE(full == fitted);
}

} // namespace
