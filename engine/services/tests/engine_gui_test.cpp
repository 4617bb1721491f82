/*
 * Tests how the engine's dialogs, progress front end and form manager answer when no user
 * interface is attached, and how those answers reach the serialisation and the loader. Most checks
 * go through a base class reference, such as SER::BEngineDialogs or LoadProgressSink, so that they
 * exercise the virtual calls the engine code would make. Small subclasses record what arrives or
 * give a chosen answer. The last test installs such dialogs in a real engine and expects the base
 * ones back after stop.
 */
#include "engine/services/engine_gui.h"

#include "engine/model/tests/engine_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace enginetest;

// A front end that records what reaches it.
class RecordingFrontend final : public QGLProgressDialogFrontend {
public:
    void addLine(const std::string& text) override { lines.push_back(text); }
    void setBars(const float* values, const char* const* labels, int32_t count) override
    {
        // Copied, because the tests look at the bars after the call has returned, when the
        // caller's array need not exist.
        bars.assign(values, values + count);
        // A label may be null, and a std::string can't be made from a null pointer. The caller
        // must pass at least one label entry.
        firstLabel = labels[0] ? labels[0] : "";
    }
    bool takeButtonRequest(int32_t index) override
    {
        // Each request is recorded, refused ones included, so a test can check which buttons were
        // polled and how often.
        asked.push_back(index);
        return index == 0 && cancel;
    }

    std::vector<std::string> lines;
    std::vector<float> bars;
    std::string firstLabel;
    std::vector<int32_t> asked;
    bool cancel = false;
};

TEST(EngineGui, TheBaseDialogsAnswerAsWithoutAUserInterface)
{
    BEngineDialogs dialogs;
    SER::UnresolvedFileSet unresolved;
    BPath path;
    path.setText("/x/missing.wav", BPath::kNativeStyle);
    EXPECT_EQ(dialogs.askForMissingContent(path, unresolved), BEngineDialogs::kContinue);
    EXPECT_FALSE(dialogs.missingContentShown());
    EXPECT_TRUE(dialogs.canShowProgress());
    EXPECT_FALSE(dialogs.isProgressRunning());
    std::vector<int32_t> values{1, 2};
    std::vector<std::string> texts{"a"};
    EXPECT_FALSE(dialogs.saveIntegerArray("arr", values, path));
    EXPECT_FALSE(dialogs.saveTextArray("arr", texts, path));
    EXPECT_FALSE(dialogs.loadIntegerArray("arr", values, path));
    EXPECT_FALSE(dialogs.loadTextArray("arr", texts, path));
    // A load that fails must leave the caller's array alone: it still has its two values.
    EXPECT_EQ(values.size(), 2u);

    // The serialisation's view: a load continues.
    SER::BEngineDialogs& ser = dialogs;
    // The two dialog classes have their own answer constants, so this checks the translation:
    // kContinue must not arrive as a cancel.
    EXPECT_NE(ser.showUnresolvedFiles(path, unresolved), SER::BEngineDialogs::kCancel);
    EXPECT_FALSE(ser.isProgressRunActive());
}

TEST(EngineGui, WithoutAUserInterfaceAProgressTaskStillRunsOnTheCallingThread)
{
    BEngineDialogs dialogs;
    // The task is a lambda without captures and gets its state through the void pointer, so
    // everything it reads or reports travels in this struct.
    struct Context {
        BEngineDialogs* dialogs;
        bool ran = false;
        bool runningInside = false;
        uint32_t thread = 0;
    } context{&dialogs};
    dialogs.runWithProgress(
        [](QGLProgressDialogFrontend& frontend, void* raw) {
            auto* c = static_cast<Context*>(raw);
            c->ran = true;
            c->runningInside = c->dialogs->isProgressRunning();
            c->thread = currentSystemThreadId();
            // The plain front end has no button to press, so a task that polls for cancel runs to
            // its end.
            EXPECT_FALSE(frontend.takeButtonRequest(0));
        },
        &context, "Progress");
    // Checked straight after the call: the task must have finished by then, since its context
    // lives on this stack frame.
    EXPECT_TRUE(context.ran);
    EXPECT_TRUE(context.runningInside);
    EXPECT_EQ(context.thread, thisThread());
    // The running state must end with the task, not only begin with it.
    EXPECT_FALSE(dialogs.isProgressRunning());

    // The serialisation's form runs its job the same way, with a sink that
    // never cancels.
    SER::BEngineDialogs& ser = dialogs;
    bool jobRan = false;
    bool activeInside = false;
    ser.runWithProgress("Progress", [&](LoadProgressSink& sink) {
        jobRan = true;
        activeInside = ser.isProgressRunActive();
        const float fractions[4] = {0.5f, 0, 0, 0};
        const char* labels[4] = {"zones", nullptr, nullptr, nullptr};
        // Null labels must be accepted here, as a loader may fill fewer than four bars.
        sink.update(fractions, labels, -1);
        sink.setPhase(20);
        EXPECT_FALSE(sink.isCancelled(0));
    });
    EXPECT_TRUE(jobRan);
    EXPECT_TRUE(activeInside);
}

// Dialogs whose user answers "cancel" to missing content.
class CancellingDialogs final : public BEngineDialogs {
public:
    int32_t askForMissingContent(const BPath&, SER::UnresolvedFileSet&) override { return answer; }
    // Can be changed between calls, so one object plays both the cancelling and the continuing
    // user.
    int32_t answer = kCancelLoad;
};

TEST(EngineGui, MissingContentAnswersReachTheSerialisation)
{
    CancellingDialogs dialogs;
    SER::BEngineDialogs& ser = dialogs;
    SER::UnresolvedFileSet unresolved;
    // kCancelLoad from the engine's dialogs has to come out as the serialisation's own kCancel.
    EXPECT_EQ(ser.showUnresolvedFiles(BPath(), unresolved), SER::BEngineDialogs::kCancel);
    // Resolved content is the other way to go on, and must not be taken for a cancel either.
    dialogs.answer = BEngineDialogs::kContinueResolved;
    EXPECT_NE(ser.showUnresolvedFiles(BPath(), unresolved), SER::BEngineDialogs::kCancel);
}

TEST(EngineGui, TheFrontEndIsTheLoadersProgressSink)
{
    RecordingFrontend frontend;
    LoadProgressSink& sink = frontend;
    const float fractions[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    const char* labels[4] = {"programs", "zones", nullptr, nullptr};
    // The update has to arrive in setBars with all four fractions in order, although only two bars
    // are labelled.
    sink.update(fractions, labels, -1);
    EXPECT_EQ(frontend.bars, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_EQ(frontend.firstLabel, "programs");
    frontend.cancel = true;
    // isCancelled(0) is answered by takeButtonRequest(0). The recorded list shows that it asked
    // once, and for that button only.
    EXPECT_TRUE(sink.isCancelled(0));
    EXPECT_EQ(frontend.asked, (std::vector<int32_t>{0}));

    BPath path;
    path.setText("/lib/Piano.zqi", BPath::kNativeStyle);
    frontend.showPath(path);
    // The front end does not override showPath, so the path must come through as one text line.
    EXPECT_EQ(frontend.lines, (std::vector<std::string>{"/lib/Piano.zqi"}));
}

TEST(EngineGui, TheBaseFormManagerAnswersAsWithoutAUserInterface)
{
    CountingFormManager manager; // only the pure operations filled in
    BFormManager& base = manager;
    BPath path;
    path.setText("/x/a.zqi", BPath::kNativeStyle);
    // An empty path means that nothing was chosen.
    EXPECT_TRUE(base.choosePathA(path).isEmpty());
    EXPECT_TRUE(base.choosePathB(path).isEmpty());
    EXPECT_FALSE(base.loadFile(path));
    // -1 reports that no file was opened, where 0 could be taken for a valid result.
    EXPECT_EQ(base.openFileInSlot(path, 128, 0), -1);
    EXPECT_FALSE(base.setRackViewMode(1));
    EXPECT_EQ(base.mainMenu(0), 0);
}

using EngineDialogsTest = PoolsTest;

TEST_F(EngineDialogsTest, TheEngineAnswersTheSerialisationWithItsDialogsOrTheBaseOnes)
{
    BEngine engine;
    SER::EngineAccess& access = engine;
    // The address is kept from before the change, so the end of the test can tell that the very
    // same base object is back.
    SER::BEngineDialogs* base = &access.dialogs();
    EXPECT_FALSE(access.hasPendingSampleContainers());
    auto own = std::make_unique<CancellingDialogs>();
    // Taken before the move, after which `own` is null. The engine owns the dialogs from then on,
    // and this pointer serves only for comparing addresses.
    CancellingDialogs* ownPointer = own.get();
    engine.setEngineDialogs(std::move(own));
    EXPECT_EQ(&access.dialogs(), ownPointer);
    EXPECT_NE(base, ownPointer);
    engine.stop(true);
    // After stop the engine must no longer hand out the installed dialogs.
    EXPECT_EQ(&access.dialogs(), base);
}

} // namespace
