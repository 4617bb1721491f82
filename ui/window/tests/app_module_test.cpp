/*
 * Drives the application module through start, application registration, message loop, quit and
 * exit, and the layer through initialize and shutdown. The tests share the fixture's module,
 * application and backend; a test that needs another application deletes the fixture's one first
 * and registers its own from onStartModule. Messages and quit requests are set up before the loop
 * is entered, because the loop keeps the test's thread until a quit ends it. What happened is then
 * read from counters and lists that the application, the module and the scripted windows keep.
 */
#include "window_test_support.h"

#include "ui/window/async_event_window.h"
#include "ui/window/menu.h"
#include "ui/window/sound_file_type.h"

#include "varave/gp/async_events.h"
#include "varave/gp/file_type.h"
#include "varave/gp/library.h"
#include "varave/gp/registry.h"

#include <filesystem>

namespace uia_test {
namespace {

using QV::UIA::Application;

class AppModuleTest : public WindowLayerTest {};

TEST_F(AppModuleTest, ASecondApplicationIsRefusedAndTheFirstStays)
{
    auto* second = new TestApplication;
    // A refusal takes no ownership and calls nothing on the refused object: it has no module, no
    // recorded exit, and stays the test's to delete.
    EXPECT_FALSE(module.setApplication(second));
    EXPECT_EQ(QV::UIA::getApplication(), application);
    EXPECT_EQ(second->owningModule(), nullptr);
    EXPECT_TRUE(second->exits.empty());
    delete second;
    EXPECT_EQ(application->owningModule(), &module);
}

TEST_F(AppModuleTest, AFailedStartIsAnsweredAtOnceAndAgainAtRelease)
{
    // The fixture's application has to go first, or the registration below would be refused as a
    // second one.
    module.deleteApplication();
    auto* failing = new TestApplication;
    failing->startAnswer = false;
    std::vector<bool> exits;
    module.onStartModule = [&] {
        EXPECT_FALSE(module.setApplication(failing));
        // Copied inside the callback, to show that the exit with false comes during setApplication
        // and not only at the release.
        exits = failing->exits;
        return true;
    };
    EXPECT_TRUE(module.startModule());
    EXPECT_EQ(exits, std::vector<bool>{false});
    EXPECT_TRUE(module.hasApplication()); // registered all the same
    Application* released = module.releaseApplication();
    ASSERT_EQ(released, failing);
    // The release adds its own exit, with true, after the false of the failed start. It also hands
    // the object back, so the test deletes it, and a second release finds nothing.
    EXPECT_EQ(failing->exits, (std::vector<bool>{false, true}));
    EXPECT_EQ(module.releaseApplication(), nullptr);
    delete released;
    module.exitModule();
}

TEST_F(AppModuleTest, ASecondInitializeFailsAtTheGuardAndShutsTheLayerDown)
{
    EXPECT_TRUE(QV::UIA::isInitialized());
    // The arguments are the ones that work below, so it is the repetition that fails. The failure
    // also takes down the event window and the asynchronous events, which is why the third call
    // starts from nothing and succeeds.
    EXPECT_FALSE(QV::UIA::initialize(QV::UIA::kInterfaceVersion, QV::UIA::kBuildWord));
    EXPECT_FALSE(QV::UIA::isInitialized());
    EXPECT_EQ(QV::UIA::asyncEventWindow(), pw::kNoWindow);
    EXPECT_FALSE(QV::UIA::asyncEventsRunning());
    EXPECT_TRUE(QV::UIA::initialize(QV::UIA::kInterfaceVersion, QV::UIA::kBuildWord));
}

TEST_F(AppModuleTest, InitializeFailsCleanlyWithoutABackEnd)
{
    // Shut down first, so that the failure comes from the lacking back end and not from the guard
    // against a second initialize.
    QV::UIA::shutdown();
    QV::UIA::setWindowPlatform(nullptr);
    EXPECT_FALSE(QV::UIA::initialize(QV::UIA::kInterfaceVersion, QV::UIA::kBuildWord));
    EXPECT_FALSE(QV::UIA::isInitialized());
}

TEST_F(AppModuleTest, AVersionMismatchIsReportedFromInitUia)
{
    QV::UIA::shutdown();
    struct Case {
        uint32_t interfaceVersion;
        uint32_t buildWord;
    };
    // Each case departs from the pair 0x4010000 and 0xF0002 in one value: the interface version by
    // one, then the build word by one in its low half (0xF0003), then by one in its high half
    // (0x100002).
    for (const Case c : {Case{0x4010001, 0xF0002}, Case{0x4010000, 0xF0003}, Case{0x4010000, 0x100002}}) {
        try {
            QV::UIA::initialize(c.interfaceVersion, c.buildWord);
            // Not fatal, so the remaining pairs are still tried after one is accepted.
            ADD_FAILURE() << std::hex << c.interfaceVersion << " " << c.buildWord << " was accepted";
        } catch (const QV::GP::Assertion::exception& e) {
            EXPECT_STREQ(e.file(), "init_uia");
        }
    }
    EXPECT_FALSE(QV::UIA::isInitialized());
}

TEST_F(AppModuleTest, AModuleWhoseStartFailsRunsNoLoopButExits)
{
    module.deleteApplication();
    ScriptedWindow window(backend);
    // Queued before the module runs: any loop would deliver it, so a count of 0 at the end proves
    // that none ran.
    backend.messages().postMessage(window.handle(), pw::WM_USER, 0, 0);
    module.onStartModule = [&] {
        // Registered although the start then fails, to check that the exit still removes the
        // application.
        module.setApplication(new TestApplication);
        return false;
    };
    EXPECT_EQ(QV::UIA::runModule(), 0);
    EXPECT_EQ(module.starts, 1);
    EXPECT_EQ(module.exitResults, std::vector<bool>{false});
    EXPECT_EQ(window.count(pw::WM_USER), 0);
    EXPECT_FALSE(module.hasApplication());
    EXPECT_EQ(module.listOwner(), nullptr);
}

TEST_F(AppModuleTest, RunModuleRunsTheLoopBetweenStartAndExit)
{
    module.deleteApplication();
    auto* app = new TestApplication;
    ScriptedWindow window(backend);
    window.on[pw::WM_USER] = [&](uintptr_t, intptr_t) -> intptr_t {
        // The quit is asked from inside a delivered message, so runModule can return only if the
        // loop really ran and dispatched it.
        app->requestQuit();
        return 0;
    };
    module.onStartModule = [&] {
        EXPECT_EQ(module.listOwner(), &module);
        EXPECT_EQ(module.firstModule(), &module);
        // Posted during the start, before the loop begins; the message has to wait in the queue
        // until then.
        backend.messages().postMessage(window.handle(), pw::WM_USER, 0, 0);
        return module.setApplication(app);
    };
    EXPECT_EQ(QV::UIA::runModule(), 0);
    EXPECT_EQ(window.count(pw::WM_USER), 1);
    EXPECT_EQ(module.exitResults, std::vector<bool>{true});
    EXPECT_EQ(module.firstModule(), nullptr);
}

// The main window of the quit tests: its native window hands commands to
// the application, as the frame window does.
class MainWindow : public QV::UIA::WindowBase {
public:
    MainWindow(platform::headless::HeadlessBackend& backend, Application& application)
        : native(backend)
    {
        // The command number arrives in wParam, but the application's event expects its address.
        // It is the address of a local, so the event has to be handled before this function
        // returns, which is why it is sent and not posted.
        native.on[pw::WM_COMMAND] = [&application](uintptr_t wParam, intptr_t) -> intptr_t {
            int32_t command = static_cast<int32_t>(wParam);
            application.send(QV::UIA::kCommandEvent, reinterpret_cast<intptr_t>(&command));
            return 0;
        };
        // Done in the body because the native window is a member of this class and is built only
        // after the WindowBase part.
        attachNativeWindow(native.handle());
    }
    ScriptedWindow native;
};

TEST_F(AppModuleTest, AQuitRequestAsksTheQueryClosesTheMainWindowAndEndsOnceDrained)
{
    MainWindow main(backend, *application);
    application->setMainWindow(&main);
    const pw::WindowHandle handle = main.getHandle();
    ScriptedWindow other(backend);
    // One message is queued before the quit request and one after it. Both have to arrive, which
    // shows that the loop empties the queue before it ends.
    backend.messages().postMessage(other.handle(), pw::WM_USER, 0, 0);
    application->requestQuit();
    backend.messages().postMessage(other.handle(), pw::WM_USER + 1, 0, 0);

    application->runLoop();
    EXPECT_EQ(application->quitQueries, 1);
    EXPECT_EQ(application->getMainWindow(), nullptr);
    // The quit destroys only the native window and forgets the main window; the object itself is
    // on the stack and still there to be asked.
    EXPECT_EQ(main.getHandle(), pw::kNoWindow);
    EXPECT_FALSE(backend.windows().isWindow(handle));
    EXPECT_EQ(main.native.count(pw::WM_DESTROY), 1);
    EXPECT_EQ(other.count(pw::WM_USER), 1);
    EXPECT_EQ(other.count(pw::WM_USER + 1), 1);
}

TEST_F(AppModuleTest, ARefusedQuitKeepsTheMainWindowAndTheLoopRunning)
{
    MainWindow main(backend, *application);
    application->setMainWindow(&main);
    // The first query is refused and the second accepted, hence the two queries expected at the
    // end.
    application->refuseQuits = 1;
    TickRecorder later;
    later.onTick = [&](const QV::UIA::TimerTick&) {
        // The loop is still running after the refusal: ask again.
        EXPECT_EQ(application->getMainWindow(), &main);
        EXPECT_FALSE(application->isQuitting());
        application->requestQuit();
    };
    // The timer brings the second request. If the refusal had ended the loop, no tick would come
    // and the query count would stay at 1.
    QV::UIA::TimerNode* node = QV::UIA::startTimer(&later, 40);
    ScriptedWindow other(backend);
    backend.messages().postMessage(other.handle(), pw::WM_USER, 0, 0);
    application->requestQuit();

    application->runLoop();
    // The listener is a local, so its timer is cancelled before it goes out of scope.
    QV::UIA::cancelTimer(&later, node);
    EXPECT_EQ(application->quitQueries, 2);
    // At least one and not exactly one, as another tick may come before the loop has ended.
    EXPECT_GE(later.times.size(), 1u);
    EXPECT_EQ(application->getMainWindow(), nullptr);
}

TEST_F(AppModuleTest, AQuitWithoutAMainWindowStillEndsTheLoop)
{
    // Asked before the loop runs. With no main window to close there is nobody to put the query
    // to, so the loop ends with a count of 0.
    application->requestQuit();
    application->runLoop();
    EXPECT_TRUE(application->isQuitting());
    EXPECT_EQ(application->quitQueries, 0);
}

TEST_F(AppModuleTest, OnlyTheQuitCommandIsHandled)
{
    // Three events that must not pass for a quit: another command number, a command event whose
    // argument is null instead of an address, and a different event code.
    int32_t other = 31001;
    EXPECT_FALSE(application->handleEvent(QV::UIA::kCommandEvent, reinterpret_cast<intptr_t>(&other)));
    EXPECT_FALSE(application->handleEvent(QV::UIA::kCommandEvent, 0));
    EXPECT_FALSE(application->handleEvent(2, 0));
    EXPECT_EQ(application->quitQueries, 0);
}

TEST_F(AppModuleTest, TheFileVersionIsTheProjectVersionAndAModuleWithoutOneSaysSo)
{
    std::string text = "v";
    // The version is appended, so the "v" already in the text stays in front.
    EXPECT_TRUE(module.getFileVersion(text)); // no instance: the program's own
    EXPECT_EQ(text, std::string("v") + ZANTREL_PROJECT_VERSION);

    platform::ResourceModule bare("bare");
    module.initialize(&bare, {"prog"});
    text = "v";
    // Even on failure the text gets something to show: question marks in the form of a version.
    EXPECT_FALSE(module.getFileVersion(text));
    EXPECT_EQ(text, "v?.??.???");
    EXPECT_EQ(module.openResourceStream("VERSION", "FileVersion", 1), nullptr);
    QV::GP::setLanguage(nullptr, nullptr);
}

TEST_F(AppModuleTest, InitializationStoresTheInstanceAndTheModulePath)
{
    module.initialize(&platform::thisModule(), {"prog"});
    EXPECT_TRUE(module.isInitialised());
    EXPECT_EQ(module.instance(), &platform::thisModule());
    // Only the last part of the path is compared, since the folder depends on where the test was
    // built.
    EXPECT_EQ(std::filesystem::path(module.modulePath().fullPath()).filename(), "ui_window_tests");
    auto stream = module.openResourceStream("VERSION", "FileVersion", 1);
    ASSERT_NE(stream, nullptr);
    module.reset();
    EXPECT_FALSE(module.isInitialised());
    EXPECT_EQ(module.instance(), nullptr);
    EXPECT_TRUE(module.modulePath().fullPath().empty());
    QV::GP::setLanguage(nullptr, nullptr);
}

TEST_F(AppModuleTest, TheStoredLanguageIsReadBackAsTheLocaleSetting)
{
    ASSERT_TRUE(QV::GP::openRegistry("Zantrel 5", "Zantrel 5"));
    // Read before anything is stored, so that the "FRA" below can come only from storeLanguage.
    EXPECT_EQ(module.language(true), "");
    QV::UIA::storeLanguage("FRA");
    EXPECT_EQ(module.language(true), "FRA");
    // The argument selects the source: with false the stored setting is not reported, even right
    // after it was written.
    EXPECT_EQ(module.language(false), "");
    QV::GP::closeRegistry();
}

TEST_F(AppModuleTest, HostKindsHaveTheirNames)
{
    // The numbers are not contiguous, and 0 gives the fallback name instead of null.
    EXPECT_STREQ(QV::UIA::hostKindName(1), "Standalone");
    EXPECT_STREQ(QV::UIA::hostKindName(2), "VST");
    EXPECT_STREQ(QV::UIA::hostKindName(5), "AU");
    EXPECT_STREQ(QV::UIA::hostKindName(8), "AAX");
    EXPECT_STREQ(QV::UIA::hostKindName(0), "undefined");
    EXPECT_STREQ(application->hostTypeName(), "Standalone");
}

TEST_F(AppModuleTest, TheSoundFileTypeLivesFromStartToExit)
{
    ASSERT_TRUE(QV::GP::registerPredefinedFileTypes());
    // Counted before the start, so that the exit can be checked to leave exactly the types there
    // were.
    const size_t types = QV::GP::FileTypeRegistry::global().typeCount();
    // An extension nobody registered yields the unknown type and not a null handle, so absence is
    // tested by comparing with that type.
    EXPECT_EQ(QV::GP::findFileTypeByExtension("vsd"), QV::GP::getFileType(QV::GP::kFileTypeUnknown));
    EXPECT_TRUE(module.startModule());
    const QV::GP::FileTypeHandle sound = QV::GP::findFileTypeByExtension("vsd");
    ASSERT_FALSE(sound.isNull());
    EXPECT_EQ(sound, QV::UIA::soundFileType());
    EXPECT_EQ(sound.name(), "Sound");
    EXPECT_EQ(sound.pluralName(), "Sounds");
    EXPECT_TRUE(QV::UIA::soundFileTypeScope().isValid());
    module.exitModule();
    EXPECT_EQ(QV::GP::findFileTypeByExtension("vsd"), QV::GP::getFileType(QV::GP::kFileTypeUnknown));
    EXPECT_EQ(QV::GP::FileTypeRegistry::global().typeCount(), types);
    EXPECT_FALSE(QV::UIA::soundFileTypeScope().isValid());

    // A second exit removes nothing, not even a batch registered since.
    const QV::GP::FileTypeBatchToken later = QV::GP::beginFileTypeRegistration();
    ASSERT_FALSE(QV::GP::registerFileType("Later", "Laters", "ltr").isNull());
    QV::GP::endFileTypeRegistration(later);
    // The kept token was reset by the exit. If the old one were handed in again, it could hit the
    // batch registered just above.
    QV::UIA::unregisterSoundFileType();
    EXPECT_FALSE(QV::GP::findFileTypeByExtension("ltr").isNull());
    EXPECT_NE(QV::GP::findFileTypeByExtension("ltr"), QV::GP::getFileType(QV::GP::kFileTypeUnknown));
    EXPECT_TRUE(QV::GP::unregisterFileTypes(later));
}

TEST_F(AppModuleTest, AStartInsideAnOpenBatchKeepsNoScopeAndExitRemovesNothing)
{
    ASSERT_TRUE(QV::GP::registerPredefinedFileTypes());
    const QV::GP::FileTypeBatchToken open = QV::GP::beginFileTypeRegistration();
    ASSERT_TRUE(open.isValid());
    EXPECT_TRUE(module.startModule());
    // The batch opened by the test is still open, so the module's own batch gets the invalid
    // token.
    EXPECT_EQ(QV::UIA::soundFileTypeScope(), QV::GP::FileTypeBatchToken{});
    EXPECT_EQ(QV::UIA::soundFileTypeScope().batch, -1);
    // This still succeeds, so the module's closing call with its invalid token did not close the
    // test's batch.
    const QV::GP::FileTypeHandle inOpenBatch = QV::GP::registerFileType("Other", "Others", "oth");
    ASSERT_FALSE(inOpenBatch.isNull());
    const size_t types = QV::GP::FileTypeRegistry::global().typeCount();
    module.exitModule();
    // The type "Other" belongs to the test's batch and has to survive the module's exit.
    EXPECT_EQ(QV::GP::FileTypeRegistry::global().typeCount(), types);
    QV::GP::endFileTypeRegistration(open);
    EXPECT_TRUE(QV::GP::unregisterFileTypes(open));
}

} // namespace
} // namespace uia_test
