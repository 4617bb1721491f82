// The options dialog as the form manager's options command runs it on the
// headless window layer, over a host with fake audio devices: the tabs of
// the pages made here, the stored page shown again, the audio and MIDI
// pages embedding the audio setup's pages with their sample-rate flag and
// lined up with the other pages, the usage-data choice, the load/import
// switches written at once, Close giving the shown page's flags (a page
// left earlier gives none), and a device chosen on the audio page stored
// however the dialog ends. Kept as screenshots of the audio and load/import
// pages.
#include "ui/mainwindow/options_dialog.h"

#include "app/audio_setup_dialog.h"
#include "app/program/program_ui_classes.h"
#include "app/program_layers.h"
#include "app/tests/app_test_support.h"
#include "app/ui_class_registry.h"
#include "app/tests/option_dialog_script.h"
#include "app/file_dialog.h"
#include "engine/memory/heap_mem.h"
#include "engine/paths/program_folders.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"

#include "database/content_tables.h"
#include "database/scan_folders.h"
#include "database/sound_database.h"
#include "host/host_configuration_store.h"
#include "host/tests/fake_device_host.h"
#include "platform/registry/registry_store.h"
#include "services/statistics/application_statistics.h"
#include "ui/toolkit/list_control.h"
#include "ui/toolkit/selector_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/value_edit_control.h"
#include "ui/window/app_module.h"
#include "ui/window/timer_manager.h"
#include "ui/window/window_events.h"
#include "testsupport/test_support.h"
#include "instrument_builder.h"
#include "offline_instrument.h"
#include "varave/abcore/instrument.h"
#include "varave/gp/async_events.h"
#include "varave/gp/message_box.h"
#include "varave/gp/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <deque>
#include <map>
#include <functional>
#include <thread>
#include <chrono>

namespace {

using QV::AB::InterfaceQSA;

using OptionsScript = apptest::OptionDialogScript<OptDialogForm>;

// The tests share one shape: set gPreferences, queue steps in an OptionsScript, run the dialog,
// then check the results. The run returns after the dialog has closed, so steps may capture the
// test's locals by reference, and the last step has to end the dialog. Tests of a single page skip
// the dialog and use openPage. gPreferences, the message box replacement and the database requests
// live outside the fixture, so a test sets the values it depends on and takes its replacement out
// again.
class OptionsDialogTest : public apptest::FormManagerTest {
protected:
    // The steps are ordered: UI classes first, then a freshly opened registry, then the hooks. A
    // failed ASSERT_TRUE leaves the rest of the method undone, yet GoogleTest still calls
    // TearDown, so the members TearDown uses need values that work without it.
    void SetUp() override
    {
        FormManagerTest::SetUp();
        // An ASSERT in the base class returns from the base method alone, so a fatal failure there
        // has to be asked for here before going on.
        if (HasFatalFailure())
            return;
        // The dialogs and their pages as the program's start installs them.
        registerProgramUiClasses();
        RegisterUiClasses();
        setOptionPagesMaker(nullptr);
        platform::registry::closeStore();
        ASSERT_TRUE(QV::GP::openRegistry("Zantrel 5", "Zantrel 5"));
        QV::UIA::startAsyncEvents();
        // The permission is not part of the fixture and would carry over to later tests; TearDown
        // puts this value back.
        savedTransfer = qv::tovk::getUsageDataTransferAllowed();
        // The hooks write down their names in the order they are called. Tests compare the whole
        // list, so a second call of the same hook fails a test just as a missing one does.
        hooks.checkSampleRate = [this] { calls.push_back("sample rate"); };
        hooks.refreshBrowser = [this] { calls.push_back("browser"); };
    }
    void TearDown() override
    {
        // Things go down in the reverse of their use: the permission is put back while the
        // registry is still open, and the manager goes before the fake devices, which its hooks
        // can reach through host. Events still queued are pumped before the registry closes, and
        // the base class comes last.
        qv::tovk::setUsageDataTransferAllowed(savedTransfer);
        manager.reset();
        fake.stop();
        QV::UIA::pumpAsyncEvents();
        QV::GP::closeRegistry();
        platform::registry::closeStore();
        FormManagerTest::TearDown();
    }
    // The tests that need audio call this before make(). Without it hooks.audioInterface is not
    // set here and the options have no audio interface. Devices a test adds beforehand are there
    // from the start along with "Alpha". The ASSERT_TRUE ends this helper on failure, not the
    // calling test.
    void startHost()
    {
        fake.addDevice("Alpha");
        ASSERT_TRUE(fake.start(0, &store));
        // The lambda reads host at the time of the call, so it gives whatever interface fake holds
        // then and not a pointer copied now.
        hooks.audioInterface = [this] { return host.get(); };
        hooks.audioConfiguration = &store;
    }
    // A page on its own, from its form resource, opened.
    template <class Page, class... Extra>
    std::unique_ptr<Page> openPage(const OptionDialogArguments& arguments, Extra... extra)
    {
        // Extra arguments go to the page's constructor after the dialog arguments; the engine page
        // takes its processor count this way. The caller owns the page and has to keep the pointer
        // for as long as it uses the page.
        auto page = std::make_unique<Page>(arguments, extra...);
        // The resource manager has to be set before loadResource, which gets the form by its id.
        // Controls can be looked up once the form is loaded, and open() comes last.
        page->setResourceManager(&resources);
        EXPECT_TRUE(page->loadResource(Page::kFormId));
        page->open();
        return page;
    }
    // Sends a real click through the dialog's form manager instead of calling the control. The id
    // is looked up in the form passed in, so tabs and Close need the dialog's form, and a page's
    // controls need that page. The control has to exist, as the result of findControl is used
    // unchecked.
    static void press(OptionDialog& dialog, QV::QGL::Form& form, int32_t id)
    {
        // A control's rectangle is relative to its form while the click is in window coordinates.
        // The middle is taken after the conversion: edges 100 and 140 give 120.
        const QV::GP::Rect at = form.toWindow(form.findControl(id)->rect());
        qgl_test::click(dialog.formManager(), (at.left + at.right) / 2, (at.top + at.bottom) / 2);
    }
    // Writes the last frame the backend received and draws nothing itself. It compares nothing
    // either, so a changed picture does not fail a test.
    void screenshot(const char* name)
    {
        const auto& frame = backend.queue().lastFrame();
        qgl_test::writePng(qgl_test::artefactFolder() / name, frame.pixels.data(), frame.width, frame.height);
    }

    // Declared before fake, and therefore destroyed after it, because fake.start() is given this
    // store's address.
    QV::AB::RegistryConfigurationStore store;
    zt::FakeDeviceHost fake;
    // Another name for fake.host, so fake has to be declared first. The pointer itself is owned by
    // fake.
    std::unique_ptr<InterfaceQSA>& host = fake.host;
    // TearDown writes this value even when SetUp returned early, so it needs a starting value.
    bool savedTransfer = true;
};

TEST_F(OptionsDialogTest, TheAudioPageEmbedsTheSetupPageAndAsksForTheSampleRateCheck)
{
    startHost();
    make();
    // The preference holds the number of the page to open. The tests here use 0 for the interface
    // page, 1 engine, 2 handling, 3 load/import, 4 database, 6 usage data, 7 audio and 8 MIDI;
    // tabId() takes the same numbers.
    gPreferences.idxCurOptionPane = 7;
    std::string status;
    bool tabsShown = false;
    OptionsScript script;
    // The step runs inside showOptions, once the dialog is up. What it finds is copied to locals
    // and checked after the run, when the form may no longer be used.
    script.then([&](OptionDialog& dialog, OptDialogForm& form) {
        EXPECT_EQ(form.pageIndex(), 7);
        auto* audio = dynamic_cast<OptAudioForm*>(form.page());
        if (!audio) {
            // The run lasts until something closes the dialog, so a step that cannot go on records
            // the failure and closes it itself.
            ADD_FAILURE() << "no audio page";
            return dialog.close();
        }
        // The form's sub-form "ABAudioConfigSF" holds the setup page.
        auto* embedded = dynamic_cast<AudioConfigSubForm*>(audio->findControl(OptAudioForm::kSubFormId));
        // Both parts matter: the sub-form can be of the right type and still hold no setup page,
        // and the next lines use the page.
        ASSERT_TRUE(embedded && embedded->page());
        EXPECT_EQ(embedded->typeName(), "ABAudioConfigSF");
        status = embedded->page()->text(QV::AB::ImpQSASoundCardForm::kDeviceMenuId);
        tabsShown = form.findControl(OptDialogForm::tabId(7)) && form.findControl(OptDialogForm::tabId(8))
                    && form.findControl(OptDialogForm::tabId(4));
        screenshot("options_dialog.png");
        press(dialog, form, OptDialogForm::kCloseButtonId);
    });
    // The class name in the call picks ZantrelFormManager's own showOptions, even where the
    // manager's class overrides it.
    manager->ZantrelFormManager::showOptions();
    EXPECT_TRUE(script.done());
    EXPECT_EQ(status, "Alpha") << "the page shows the host's device";
    EXPECT_TRUE(tabsShown) << "the audio, MIDI and database tabs";
    // The page's result flag has become a call of the checkSampleRate hook, made once, and the
    // browser hook was left alone.
    EXPECT_EQ(calls, std::vector<std::string>{"sample rate"});
    // After the run no dialog may be left registered as running, and the count of modal dialogs
    // has to be back at zero, or later tests would start with a dialog in place.
    EXPECT_EQ(OptionDialog::running(), nullptr);
    EXPECT_EQ(modalDialogCount(), 0);
}

// The audio and MIDI pages embed the setup's pages, which keep their own
// margin: their texts start where every other page's do, not a margin
// further right.
TEST_F(OptionsDialogTest, TheAudioAndMidiPagesLineUpWithTheOtherPages)
{
    startHost();
    make();
    // The engine page comes first and gives the edge the other two are compared with.
    gPreferences.idxCurOptionPane = 1;
    // The left edge, in the window, of the leftmost control a page shows,
    // looking into an embedded setup page.
    auto leftEdge = [](const QV::QGL::Form& page) {
        // INT32_MAX stands for "no control found", and it is also the result for a sub-form
        // without a page. The check after the run tells it from a real edge.
        int32_t left = INT32_MAX;
        const QV::QGL::Form* shown = &page;
        // Control ids are numbered per form, so another page may use the same id for something
        // else. The cast then gives null and the page itself is measured.
        if (auto* audio = dynamic_cast<AudioConfigSubForm*>(page.findControl(OptAudioForm::kSubFormId)))
            shown = audio->page();
        else if (auto* midi = dynamic_cast<MidiConfigSubForm*>(page.findControl(OptMIDIForm::kSubFormId)))
            shown = midi->page();
        if (!shown)
            return left;
        // The pages' popup menus lie empty at the corner until they open.
        for (const auto& control : shown->controls())
            if (control->isVisible() && control->rect().width() > 0)
                left = std::min(left, shown->toWindow(control->rect()).left);
        return left;
    };
    std::map<int32_t, int32_t> edges;
    OptionsScript script;
    script.then([&](OptionDialog& dialog, OptDialogForm& form) {
        // All three pages are measured in one step, since a press on a tab has changed the page by
        // the time press returns. A page that did not come up adds nothing to the map, which the
        // size check after the run reports.
        for (const int32_t index : {1, 7, 8}) {
            press(dialog, form, OptDialogForm::tabId(index));
            if (form.pageIndex() == index && form.page())
                edges[index] = leftEdge(*form.page());
        }
        press(dialog, form, OptDialogForm::kCloseButtonId);
    });
    manager->ZantrelFormManager::showOptions();
    EXPECT_TRUE(script.done());
    // This has to be an ASSERT: reading a missing key from the map would insert 0, and two missing
    // pages would then compare as equal.
    ASSERT_EQ(edges.size(), 3u);
    // Without this line three pages with no visible control would pass, all with the same
    // INT32_MAX.
    EXPECT_LT(edges[1], INT32_MAX);
    EXPECT_EQ(edges[7], edges[1]) << "the audio page";
    EXPECT_EQ(edges[8], edges[1]) << "the MIDI page";
}

TEST_F(OptionsDialogTest, ADeviceChosenOnTheAudioPageIsStoredHoweverTheDialogCloses)
{
    // Added before startHost, so that both devices are known when the host starts.
    fake.addDevice("Beta");
    startHost();
    make();
    // Fixes the starting device; the first round then goes from Alpha to Beta and the second from
    // Beta back to Alpha.
    ASSERT_TRUE(host->useDevice(fake.device("Alpha")));
    // Reads the registry itself and not the host, as the test is about what the next start would
    // find. The stored text has "Fake " before the device's name, so Alpha is stored as "Fake
    // Alpha".
    auto storedDevice = [] {
        std::string text;
        QV::GP::readRegistryString(QV::AB::kStoredAudioDevice, "", text, 0);
        return text;
    };
    // The choice takes effect at once; neither Esc nor Close from another
    // page may leave it out of the next start, and both have the engine
    // take the device's rate.
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Esc" : "Close on the engine page");
        gPreferences.idxCurOptionPane = 7;
        // Brings the store in line with the present device. The stored name can then change in
        // this round only through the pick on the page.
        host->saveConfiguration();
        const std::string from = host->getDeviceName();
        // The target is the device not in use, so each round is a real change whichever device the
        // round before it left.
        const std::string to = from == "Alpha" ? "Beta" : "Alpha";
        ASSERT_EQ(storedDevice(), "Fake " + from);
        std::string chosen;
        OptionsScript script;
        script.then([&](OptionDialog& dialog, OptDialogForm& form) {
            auto* audio = dynamic_cast<OptAudioForm*>(form.page());
            auto* embedded = audio ? dynamic_cast<AudioConfigSubForm*>(audio->findControl(OptAudioForm::kSubFormId))
                                   : nullptr;
            if (!embedded || !embedded->page()) {
                ADD_FAILURE() << "no audio page";
                return dialog.close();
            }
            QV::AB::ImpQSASoundCardForm& page = *embedded->page();
            // The device menu belongs to the embedded setup page, so that page is passed as the
            // form to look in; the click still goes through the dialog.
            press(dialog, page, QV::AB::ImpQSASoundCardForm::kDeviceMenuId);
            QV::QGL::PopupMenuControl& menu = *page.menu();
            // The empty path asks for the entries at the top of the menu. They are found by label,
            // so the order in which the host lists its devices does not matter.
            for (int32_t i = 0; i < menu.childCount({}); ++i)
                if (menu.entryAt({i})->label == to)
                    menu.pick(0, i);
            chosen = page.text(QV::AB::ImpQSASoundCardForm::kDeviceMenuId);
            // close() ends the dialog here and now. The other round moves to the engine page
            // first, so the audio page is no longer the one shown when Close is pressed.
            if (escape)
                dialog.close();
            else
                press(dialog, form, OptDialogForm::tabId(1));
        });
        // Queued only for the round that goes on to a second page. After Esc there is no dialog
        // left to run it, and script.done() would find a step waiting.
        if (!escape)
            script.then([&](OptionDialog& dialog, OptDialogForm& form) {
                press(dialog, form, OptDialogForm::kCloseButtonId);
            });
        // Called directly instead of through showOptions, so that the flags come back as a value
        // and can be compared. The same flag is expected in both rounds, also when the engine page
        // is the one closed.
        EXPECT_EQ(runOptionDialog(OptionDialogKind::kOptions,
                                  OptionDialogArguments{engine.get(), -1, -1, 0, 0, false, host.get(), &store},
                                  &resources, nullptr),
                  kOptionsCheckSampleRate);
        EXPECT_TRUE(script.done());
        EXPECT_EQ(chosen, to);
        EXPECT_EQ(host->getDeviceName(), to);
        EXPECT_EQ(storedDevice(), "Fake " + to);
    }
}

TEST_F(OptionsDialogTest, TheMidiPageWidensItsPortColumnAndThePageShownIsRemembered)
{
    startHost();
    make();
    gPreferences.idxCurOptionPane = 8;
    // The starting values are chosen to fail: if the step does not run, -1 is not equal to 0 and
    // the scroll bar counts as shown.
    int32_t widths = -1, rowRoom = 0;
    bool barShown = true;
    OptionsScript script;
    script.then([&](OptionDialog& dialog, OptDialogForm& form) {
        auto* midi = dynamic_cast<OptMIDIForm*>(form.page());
        if (!midi) {
            ADD_FAILURE() << "no MIDI page";
            return dialog.close();
        }
        auto* embedded = dynamic_cast<MidiConfigSubForm*>(midi->findControl(OptMIDIForm::kSubFormId));
        ASSERT_TRUE(embedded && embedded->page());
        auto* list = static_cast<QV::QGL::ListControl*>(embedded->page()->control(QV::AB::ImpQSAMidiForm::kListId));
        // What two columns take up is their widths and the one gap between them.
        widths = list->columnWidth(0) + list->columnGap() + list->columnWidth(1);
        // Rows have the client width less the insets at the left and the right, which are entries
        // 0 and 2.
        rowRoom = list->clientRect().width() - list->contentInsets()[0] - list->contentInsets()[2];
        barShown = list->horizontalBarShown();
        // Leaves the MIDI page, so that the page remembered at the end differs from the one the
        // test opened with.
        press(dialog, form, OptDialogForm::tabId(3));
    });
    script.then([&](OptionDialog& dialog, OptDialogForm& form) {
        EXPECT_EQ(form.pageIndex(), 3);
        EXPECT_EQ(form.page()->switchState(OptLoadSaveForm::kWavId), 1);
        // Esc closes the window: only the rate check the MIDI page asked for.
        dialog.close();
    });
    EXPECT_EQ(runOptionDialog(OptionDialogKind::kOptions,
                              OptionDialogArguments{engine.get(), -1, -1, 0, 0, false, host.get(), &store},
                              &resources, nullptr),
              kOptionsCheckSampleRate);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(widths, rowRoom) << "the port column takes the rest of the rows";
    EXPECT_FALSE(barShown) << "nothing to scroll sideways";
    // The number followed the tab pressed, 8 to 3, although the dialog ended through close() and
    // not with its Close button.
    EXPECT_EQ(gPreferences.idxCurOptionPane, 3) << "the page shown last opens next time";
}

TEST_F(OptionsDialogTest, AStoredIndexOutOfRangeShowsTheEnginePageAndNoInterfaceHidesTheAudioTabs)
{
    make();
    // Above the numbers of the pages, so the dialog has to fall back to a page that exists; the
    // check after the run expects page 1.
    gPreferences.idxCurOptionPane = 12;
    // Just the engine is given, so the audio interface is null. pageBuilt then says no for the
    // audio page and still yes for the database page.
    const OptionDialogArguments none{engine.get()};
    EXPECT_FALSE(OptDialogForm::pageBuilt(7, none));
    EXPECT_TRUE(OptDialogForm::pageBuilt(4, none));
    int32_t shown = -1;
    OptionsScript script;
    script.then([&](OptionDialog& dialog, OptDialogForm& form) {
        shown = form.pageIndex();
        // The tab's control is still part of the form and is merely hidden; the line relies on
        // findControl giving it.
        EXPECT_FALSE(form.findControl(OptDialogForm::tabId(7))->isVisible());
        press(dialog, form, OptDialogForm::kCloseButtonId);
    });
    manager->ZantrelFormManager::showOptions();
    EXPECT_TRUE(script.done());
    EXPECT_EQ(shown, 1);
    // The engine page was the one closed, and it asks for neither the sample-rate check nor a new
    // browser list.
    EXPECT_TRUE(calls.empty());
}

TEST_F(OptionsDialogTest, TheUsageDataChoiceAndTheLoadImportSwitchesTakeEffectAtOnce)
{
    make();
    // Set to allowed first, so that the press on Disable is a change whatever the permission was
    // before.
    qv::tovk::setUsageDataTransferAllowed(true);
    gPreferences.idxCurOptionPane = 6;
    // The three values are mixed on purpose: switches wired to the wrong preference would show the
    // wrong state at the start of the second step.
    gPreferences.importWriteAbsPaths = false;
    gPreferences.reWriteWAV = true;
    gPreferences.importSamplesAsAIF = false;
    OptionsScript script;
    script.then([&](OptionDialog& dialog, OptDialogForm& form) {
        OptSubForm& page = *form.page();
        EXPECT_EQ(page.switchState(OptUsageDataForm::kEnableId), 1);
        EXPECT_EQ(page.switchState(OptUsageDataForm::kDisableId), 0);
        // The permission is read back while the dialog is still open, which shows that it does not
        // wait for Close.
        press(dialog, page, OptUsageDataForm::kDisableId);
        EXPECT_FALSE(qv::tovk::getUsageDataTransferAllowed());
        EXPECT_EQ(page.switchState(OptUsageDataForm::kEnableId), 0);
        // Enable and Disable work as a pair. A plain switch would go off at this second press and
        // leave neither of them on.
        press(dialog, page, OptUsageDataForm::kDisableId);
        EXPECT_EQ(page.switchState(OptUsageDataForm::kDisableId), 1) << "the chosen one stays on";
        EXPECT_FALSE(qv::tovk::getUsageDataTransferAllowed());
        press(dialog, form, OptDialogForm::tabId(3));
    });
    script.then([&](OptionDialog& dialog, OptDialogForm& form) {
        OptSubForm& page = *form.page();
        // Switch 25 shows importWriteAbsPaths, false at the start, and switch 53 shows reWriteWAV,
        // true at the start. A press turns each the other way.
        EXPECT_EQ(page.switchState(25), 0);
        EXPECT_EQ(page.switchState(53), 1);
        press(dialog, page, 25);
        press(dialog, page, 53);
        // AIFF and WAV are a pair over the one preference importSamplesAsAIF, so choosing AIFF
        // also has to switch WAV off.
        press(dialog, page, OptLoadSaveForm::kAiffId);
        EXPECT_TRUE(gPreferences.importWriteAbsPaths);
        EXPECT_FALSE(gPreferences.reWriteWAV);
        EXPECT_TRUE(gPreferences.importSamplesAsAIF);
        EXPECT_EQ(page.switchState(OptLoadSaveForm::kWavId), 0);
        screenshot("options_load_import_page.png");
        press(dialog, form, OptDialogForm::kCloseButtonId);
    });
    manager->ZantrelFormManager::showOptions();
    EXPECT_TRUE(script.done());
    // Both pages store their values without asking for anything afterwards, so the hooks stay
    // silent.
    EXPECT_TRUE(calls.empty());
}

// The browser shows the file order chosen, and the panels the undo buttons,
// however the options close: from another page, or with Esc.
TEST_F(OptionsDialogTest, TheHandlingPagesRefreshesComeHoweverTheOptionsClose)
{
    make();
    addInstrument(0);
    // Both preferences start as true, so the press on the matching switch gives false: the files
    // switch in the first run, the undo switch in the second.
    gPreferences.disableUndo = true;
    gPreferences.showFilesBeforeFoldersInBrowser = true;
    gPreferences.idxCurOptionPane = 2;
    OptionsScript script;
    script.then([&](OptionDialog& dialog, OptDialogForm& form) {
        OptSubForm& page = *form.page();
        EXPECT_EQ(page.switchState(OptHandlingForm::kUndoId), 0) << "undo starts disabled";
        EXPECT_EQ(page.text(OptHandlingForm::kWaveEditorId), "< not set >");
        // The preference changes at once, while the browser is told through the hook. The step
        // then goes to another page, so the refresh cannot depend on this page being the one
        // closed.
        press(dialog, page, OptHandlingForm::kFilesBeforeFoldersId);
        EXPECT_FALSE(gPreferences.showFilesBeforeFoldersInBrowser);
        screenshot("options_handling_page.png");
        press(dialog, form, OptDialogForm::tabId(3));
    });
    script.then([&](OptionDialog& dialog, OptDialogForm& form) {
        EXPECT_EQ(form.pageIndex(), 3);
        press(dialog, form, OptDialogForm::kCloseButtonId);
    });
    manager->ZantrelFormManager::showOptions();
    EXPECT_TRUE(script.done());
    EXPECT_EQ(calls, std::vector<std::string>{"browser"}) << "Close on another page";
    // The undo setting was not touched in this run, so nothing may be waiting for the panels. This
    // makes the last check of the test mean something.
    EXPECT_FALSE(manager->editContext().hasPending({-1, 0}));

    // The first run left its hook call in the list and page 3 in the preference; both are set
    // again before the second run. The script is empty after a finished run and can take new
    // steps.
    calls.clear();
    gPreferences.idxCurOptionPane = 2;
    script.then([&](OptionDialog& dialog, OptDialogForm& form) {
        press(dialog, *form.page(), OptHandlingForm::kUndoId);
        EXPECT_FALSE(gPreferences.disableUndo);
        dialog.close();
    });
    manager->ZantrelFormManager::showOptions();
    EXPECT_TRUE(script.done());
    // The file order did not change this time, so the browser is not refreshed.
    EXPECT_TRUE(calls.empty());
    // The notice is queued in the manager's edit context and is still waiting there after the
    // dialog has gone. Ending with close() did not lose it.
    EXPECT_TRUE(manager->editContext().hasPending({-1, 0})) << "Esc on the page";
}

// The preferences the pages changed, as the program stores them at its
// exit and sqlite3 reads them back from the user hive.
TEST_F(OptionsDialogTest, ThePagesChangesReachTheUserHiveAtExit)
{
    if (!zt::haveProgram("sqlite3"))
        GTEST_SKIP() << "sqlite3 reads the stored preferences";
    make();
    // Both start as the opposite of what the steps choose, so the values found in the file must
    // come from the pages.
    gPreferences.disableUndo = true;
    gPreferences.importSamplesAsAIF = false;
    gPreferences.idxCurOptionPane = 2;
    OptionsScript script;
    script.then([&](OptionDialog& dialog, OptDialogForm& form) {
        press(dialog, *form.page(), OptHandlingForm::kUndoId);
        press(dialog, form, OptDialogForm::tabId(3));
    });
    script.then([&](OptionDialog& dialog, OptDialogForm& form) {
        press(dialog, *form.page(), OptLoadSaveForm::kAiffId);
        press(dialog, form, OptDialogForm::kCloseButtonId);
    });
    manager->ZantrelFormManager::showOptions();
    ASSERT_TRUE(script.done());
    // The pages change gPreferences in memory. Saving passes the values to the registry and
    // flushing brings them to the file, and both have to happen before sqlite3, a separate
    // process, reads it.
    programLayers().savePreferences();
    QV::GP::flushRegistry();
    // XDG_CONFIG_HOME has to be set while the test runs, since a path cannot be made from a null
    // pointer.
    const std::filesystem::path hive =
        std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "Quorvane" / "registry-user.sqlite";
    // Looks an entry up by its name in lower case in the fold column and gives the stored bytes as
    // hex. The line break comes from sqlite3, and an entry that is not there gives empty output,
    // which matches none of the expected texts.
    const auto stored = [&](const char* name) {
        return zt::runCommand("sqlite3 '" + hive.string() + "' \"SELECT hex(data) FROM entries WHERE fold = '" +
                              name + "'\"")
            .output;
    };
    // 32-bit values, little-endian.
    EXPECT_EQ(stored("disableundo"), "00000000\n");
    // The value true is stored as a 32-bit 1, so the lowest byte, 01, comes first.
    EXPECT_EQ(stored("importsamplesasaif"), "01000000\n");
    EXPECT_EQ(stored("idxcuroptionpane"), "03000000\n") << "the page shown at closing";
}

TEST_F(OptionsDialogTest, TheHandlingPagesMenuAndEditsStoreTheirPreferences)
{
    make();
    gPreferences.midiChannelAssignment = 1;
    gPreferences.keepZ1MIDIChannel = false;
    auto pageForm = openPage<OptHandlingForm>(OptionDialogArguments{engine.get()});
    OptHandlingForm& page = *pageForm;
    // Entries 0 and 1 are the two assignments and store their own index. Entry 2 is a separator
    // that still counts, which puts the tick for keepZ1MIDIChannel at 3.
    const auto choices = page.menuChoices(OptHandlingForm::kMidiChannelMenuId);
    ASSERT_EQ(choices.size(), 4u);
    EXPECT_TRUE(choices[2].separator);
    EXPECT_TRUE(choices[3].checkbox);
    EXPECT_EQ(page.text(OptHandlingForm::kMidiChannelMenuId), "omni");
    page.chooseMenuEntry(OptHandlingForm::kMidiChannelMenuId, 3);
    EXPECT_TRUE(gPreferences.keepZ1MIDIChannel);
    // menuChoices is asked again for the tick, as the list taken before the pick is a copy of the
    // state at that time.
    EXPECT_TRUE(page.menuChoices(OptHandlingForm::kMidiChannelMenuId)[3].checked);
    page.chooseMenuEntry(OptHandlingForm::kMidiChannelMenuId, 3);
    EXPECT_FALSE(gPreferences.keepZ1MIDIChannel) << "a second pick takes the tick back";
    EXPECT_EQ(gPreferences.midiChannelAssignment, 1) << "the tick leaves the assignment";
    // Entry 0 stores 0, so the text goes from "omni" to "1st free".
    page.chooseMenuEntry(OptHandlingForm::kMidiChannelMenuId, 0);
    EXPECT_EQ(gPreferences.midiChannelAssignment, 0);
    EXPECT_EQ(page.text(OptHandlingForm::kMidiChannelMenuId), "1st free");

    // 0 lies just below the range, so the nearest allowed value, 1, is what reaches the
    // preference.
    page.valueEdit(OptHandlingForm::kVelocityId)->setValue(0, true);
    EXPECT_EQ(gPreferences.kbForMIDIVelo, 1) << "held to 1 .. 127";
    page.valueEdit(OptHandlingForm::kRootKeyId)->setValue(48, true);
    EXPECT_EQ(gPreferences.defaultRootKey, 48);
    // The event is sent straight to the control's listeners, as a page opened on its own has no
    // dialog to take a click. One of the two solo switches is chosen and the other has to be off.
    page.findControl(OptHandlingForm::kSoloLatchId)->notifyListeners(QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(gPreferences.soloMode, 1);
    EXPECT_EQ(page.switchState(OptHandlingForm::kSoloInPlaceId), 0);
}

TEST_F(OptionsDialogTest, TheWaveEditorIsChosenInTheProgramFileDialogAndACancelKeepsIt)
{
    make();
    // The editor's path outlives the test, so it is kept as text and put back at the end.
    const std::string saved = waveEditorPathText();
    setWaveEditorPath(BPath());
    zt::TempDir dir;
    zt::writeFile(dir / "editor", std::string("#!/bin/sh\n"));
    // The program counts as one because of its execute permission. The file "notes.exe" is written
    // without it, so its ending alone must not be enough.
    std::filesystem::permissions(dir / "editor", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    zt::writeFile(dir / "notes.exe", std::string("text\n")); // listed by its name, not runnable
    BPath program;
    program.setText((dir / "editor").string(), BPath::kNativeStyle);
    std::vector<std::string> messages;
    // Message boxes are answered here at once and their texts kept; a real one would wait for a
    // user. The lambda holds references to locals, so it has to be taken out before the test
    // returns.
    QV::GP::setMessageBoxReplacement([&](std::string_view text, int, int, int, const char*) {
        messages.emplace_back(text);
        return QV::GP::MessageBoxResult::ok;
    });
    // The last argument is the manager, through which the page opens its file dialog. The fixture
    // answers that dialog with dialogAnswer and records the request in dialogs.
    auto pageForm = openPage<OptHandlingForm>(OptionDialogArguments{engine.get(), -1, -1, 0, 0, false, nullptr, nullptr, manager.get()});
    OptHandlingForm& page = *pageForm;
    EXPECT_EQ(page.text(OptHandlingForm::kWaveEditorId), "< not set >");
    const auto choose = [&] {
        page.findControl(OptHandlingForm::kChooseWaveEditorId)->notifyListeners(QV::QGL::kValueChangedEvent, 0);
    };
    // dialogAnswer has not been set yet, and an empty path counts as a cancel.
    choose(); // cancelled
    EXPECT_EQ(page.text(OptHandlingForm::kWaveEditorId), "< not set >");
    dialogAnswer = program;
    choose();
    EXPECT_EQ(page.text(OptHandlingForm::kWaveEditorId), (dir / "editor").string());
    EXPECT_EQ(waveEditorPath(), program);
    dialogAnswer = BPath();
    choose();
    EXPECT_EQ(waveEditorPath(), program) << "a cancel keeps the old program";
    EXPECT_TRUE(messages.empty());
    // A file that cannot be run, or a folder, is refused with a word and
    // the old program stays.
    for (const char* name : {"notes.exe", ""}) {
        SCOPED_TRACE(name);
        messages.clear();
        dialogAnswer.setText((dir / name).string(), BPath::kNativeStyle);
        choose();
        EXPECT_EQ(waveEditorPath(), program);
        EXPECT_EQ(page.text(OptHandlingForm::kWaveEditorId), (dir / "editor").string());
        // The size is asserted because messages[0] is read next. The list was cleared at the start
        // of the round, so the one text belongs to this pick.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("cannot be run as a program"), std::string::npos) << messages[0];
    }
    QV::GP::setMessageBoxReplacement(nullptr);
    // The five are the first cancel, the accepted program, the second cancel and the two refused
    // picks. Entry 2 is the first one opened with an editor already set.
    ASSERT_EQ(dialogs.size(), 5u);
    EXPECT_EQ(dialogs[0].kind, kLocateProgramDialog);
    EXPECT_TRUE(dialogs[0].start.isEmpty()) << "nothing set: no start folder";
    EXPECT_EQ(dialogs[2].start.toText(false, BPath::kNativeStyle), dir.path().string() + "/")
        << "the current editor's folder";
    // An empty saved text leaves the path empty, which sets "no editor" again; any other text is
    // parsed in the Windows style.
    BPath restored;
    if (!saved.empty())
        restored.parse(saved.c_str(), BPath::kWindows);
    setWaveEditorPath(restored);
}

TEST_F(OptionsDialogTest, TheEnginePagesMenusAndTheRestartMessage)
{
    make();
    std::vector<std::string> messages;
    // What the page shows behind each message: the choice just made.
    OptEngineForm* behind = nullptr;
    std::vector<std::string> coresBehind;
    QV::GP::setMessageBoxReplacement([&](std::string_view text, int, int, int, const char*) {
        messages.emplace_back(text);
        if (behind)
            coresBehind.push_back(behind->text(OptEngineForm::kCoresMenuId));
        return QV::GP::MessageBoxResult::ok;
    });
    // Any value but 0 will do: the first press on the zero switch then is a change, and the second
    // is not.
    gPreferences.defaultVolume = 600;
    gPreferences.numCPUs = 2;
    // The sum is 37. Bits 1 and 4 belong to menu entries 0 and 2; bit 32 belongs to none of the
    // five entries.
    gPreferences.midiOutMode = 1 | 4 | 32;
    // 24 is the processor count given to the page. It is above what the menu offers, so the list
    // has to end at 16 cores.
    auto pageForm = openPage<OptEngineForm>(OptionDialogArguments{engine.get()}, 24);
    OptEngineForm& page = *pageForm;
    behind = &page;
    const auto cores = page.menuChoices(OptEngineForm::kCoresMenuId);
    // "off" stands in for a single core and is followed by 2 to 16 cores, 16 entries in all. Entry
    // n therefore means n + 1 processors: entry 1 is "2 cores" and entry 15 stores 16.
    ASSERT_EQ(cores.size(), 16u);
    EXPECT_EQ(cores.front().label, "off  ");
    EXPECT_EQ(cores.back().label, "16 cores  ");
    EXPECT_EQ(page.text(OptEngineForm::kCoresMenuId), "2 cores");
    EXPECT_EQ(page.text(OptEngineForm::kCoresCaptionId), "Multiprocessor support  (Standalone)");

    // The first press takes the volume from 600 to 0 and brings the message. The second finds 0
    // already stored and brings none.
    for (int twice = 0; twice < 2; ++twice)
        page.findControl(OptEngineForm::kZerodBId)->notifyListeners(QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(gPreferences.defaultVolume, 0);
    EXPECT_EQ(messages.size(), 1u) << "only a change asks for the restart";
    page.chooseMenuEntry(OptEngineForm::kCoresMenuId, 15);
    EXPECT_EQ(gPreferences.numCPUs, 16);
    EXPECT_EQ(messages.size(), 2u);
    // Asserted before coresBehind[1] is read. The text was taken while the message was up, so it
    // shows whether the page was updated before the message or after it.
    ASSERT_EQ(coresBehind.size(), 2u);
    EXPECT_EQ(coresBehind[1], "16 cores") << "the count picked, not the one before it, behind the message";
    behind = nullptr;

    // The index in the menu is not the value stored here: entry 4 stores 3.
    page.chooseMenuEntry(OptEngineForm::kInterpolationMenuId, 4);
    EXPECT_EQ(gPreferences.interpQualityOffline, 3);
    EXPECT_EQ(page.text(OptEngineForm::kInterpolationMenuId), "like realtime");
    // Set to something other than the mode picked below, so the value found in the engine
    // afterwards must come from the pick.
    engine->blockRender.killMode = 0;
    page.chooseMenuEntry(OptEngineForm::kOverloadMenuId, 2);
    EXPECT_EQ(gPreferences.overloadVoiceKillMode, 2);
    EXPECT_EQ(page.text(OptEngineForm::kOverloadMenuId), "medium");
    EXPECT_EQ(engine->blockRender.killMode, 2) << "the running engine protects with the mode picked, not at a restart";
    // Unticking the two ticked items leaves nothing, the bit outside the five
    // included.
    page.chooseMenuEntry(OptEngineForm::kMidiOutMenuId, 0);
    page.chooseMenuEntry(OptEngineForm::kMidiOutMenuId, 2);
    // Of 37, unticking entry 0 leaves 36 and unticking entry 2 leaves 32. Bit 32 has no entry with
    // which a user could clear it, so it has to go as well.
    EXPECT_EQ(gPreferences.midiOutMode, 0);
    EXPECT_FALSE(page.menuChoices(OptEngineForm::kMidiOutMenuId)[0].checked);

    // With one processor there is nothing to choose: the menu is hidden and empty, while its
    // caption stays and is disabled.
    auto singleForm = openPage<OptEngineForm>(OptionDialogArguments{engine.get()}, 1);
    OptEngineForm& single = *singleForm;
    EXPECT_FALSE(single.findControl(OptEngineForm::kCoresMenuId)->isVisible());
    EXPECT_FALSE(single.findControl(OptEngineForm::kCoresCaptionId)->isEnabled());
    EXPECT_TRUE(single.menuChoices(OptEngineForm::kCoresMenuId).empty());
    QV::GP::setMessageBoxReplacement(nullptr);
}

TEST_F(OptionsDialogTest, AMenuButtonOpensItsMenuAndAPickReachesThePage)
{
    make();
    gPreferences.idxCurOptionPane = 1;
    gPreferences.overloadVoiceKillMode = 0;
    bool opened = false;
    OptionsScript script;
    script.then([&](OptionDialog& dialog, OptDialogForm& form) {
        OptSubForm& page = *form.page();
        // A real click on the button, where the tests of single pages call chooseMenuEntry. This
        // covers the way from the button to the popup menu and back to the page.
        press(dialog, page, OptEngineForm::kOverloadMenuId);
        // Read between the click and the pick, as the pick and the Close that follow leave no open
        // menu to look at.
        opened = page.menu()->isOpen();
        screenshot("options_engine_page_menu.png");
        // Entry 3 of this menu stores 3. The preference started at 0, so the value can only come
        // from this pick.
        page.menu()->pick(0, 3);
        press(dialog, form, OptDialogForm::kCloseButtonId);
    });
    manager->ZantrelFormManager::showOptions();
    EXPECT_TRUE(script.done());
    EXPECT_TRUE(opened);
    EXPECT_EQ(gPreferences.overloadVoiceKillMode, 3);
}

TEST_F(OptionsDialogTest, TheInterfacePageStoresItsSwitchesAndPutsTheWindowSizesBack)
{
    make();
    gPreferences.idxCurOptionPane = 0;
    // The two switches start in opposite states and both are pressed, so a pair wired the wrong
    // way round would show.
    gPreferences.autoRefreshBrowserX = false;
    gPreferences.showMappingOnMasterKB = true;
    // Both sizes differ from the ones expected at the end, 326 and 640, so the reset has something
    // to put back.
    manager->browserWidth = 500;
    manager->totalGUIHeight = 900;
    OptionsScript script;
    script.then([&](OptionDialog& dialog, OptDialogForm& form) {
        OptSubForm& page = *form.page();
        EXPECT_EQ(page.switchState(OptAppearanceForm::kShowMappingId), 1);
        press(dialog, page, OptAppearanceForm::kAutoRefreshId);
        press(dialog, page, OptAppearanceForm::kShowMappingId);
        press(dialog, page, OptAppearanceForm::kResetSizeId);
        press(dialog, form, OptDialogForm::kCloseButtonId);
    });
    manager->ZantrelFormManager::showOptions();
    EXPECT_TRUE(script.done());
    EXPECT_TRUE(gPreferences.autoRefreshBrowserX);
    EXPECT_FALSE(gPreferences.showMappingOnMasterKB);
    EXPECT_EQ(manager->browserWidth, 326);
    EXPECT_EQ(manager->totalGUIHeight, 640);
}

// An instrument loaded while the keyboard hides the mapping shows its mapped
// keys once the switch is turned on, without a reload.
TEST_F(OptionsDialogTest, ShowingTheMappingOnTheKeyboardMarksTheKeysOfInstrumentsAlreadyLoaded)
{
    if (!zt::haveProgram("sox"))
        GTEST_SKIP() << "sox writes the zone's sample";
    zt::startProgramServices();
    // Loaded in the foreground, the sample is in place when buildInstrument returns, and the test
    // needs no waiting.
    gPreferences.loadSamplesInBackground = false;
    gPreferences.showMappingOnMasterKB = false;
    make();
    zt::TempDir temp;
    const std::filesystem::path wav = temp / "tone.wav";
    ASSERT_EQ(zt::runCommand("sox -n -r 22050 -c 1 -b 16 '" + wav.string() + "' synth 0.05 sine 440").exitCode, 0);
    zt::InstrumentRecipe recipe;
    // The zone covers keys 48 to 72. Key 60 lies inside it and key 47 is the first one below, so
    // the two checks at the end look at both sides of the lower edge.
    recipe.zones.push_back({wav, 60, 48, 72});
    std::string error;
    BProgram* program = zt::buildInstrument(*engine, recipe, 0, error);
    ASSERT_NE(program, nullptr) << error;
    // Checked before the switch is touched: the zone is there, but its key has the unmapped colour
    // while the preference is off.
    ASSERT_EQ(program->keyboardUI.keyColour(60), BKeyboardUI::kColourUnmapped);

    auto page = openPage<OptAppearanceForm>(OptionDialogArguments{engine.get()});
    auto* box = optionpages::switchAt(*page, OptAppearanceForm::kShowMappingId);
    ASSERT_NE(box, nullptr);
    // setValue gives the switch its state and the event then tells the page, in this order, so the
    // page finds the new state when it is told.
    box->setValue(1);
    box->notifyListeners(QV::QGL::kValueChangedEvent, 0);
    EXPECT_TRUE(gPreferences.showMappingOnMasterKB);
    EXPECT_EQ(program->keyboardUI.keyColour(60), BKeyboardUI::kColourMapped);
    EXPECT_EQ(program->keyboardUI.keyColour(47), BKeyboardUI::kColourUnmapped);
}

// The mapping editor of a loaded instrument draws the other groups' zones
// again once the switch that suppresses them changes: its instrument gets a
// change notice, which has the editor and its map repainted.
TEST_F(OptionsDialogTest, SuppressingUnselectedGroupsRedrawsTheEditorsOfLoadedInstruments)
{
    if (!zt::haveProgram("sox"))
        GTEST_SKIP() << "sox writes the zone's sample";
    make();
    zt::TempDir temp;
    const std::filesystem::path wav = temp / "tone.wav";
    ASSERT_EQ(zt::runCommand("sox -n -r 22050 -c 1 -b 16 '" + wav.string() + "' synth 0.05 sine 440").exitCode, 0);
    zt::InstrumentRecipe recipe;
    recipe.zones.push_back({wav, 60, 48, 72});
    std::string error;
    // The instrument goes into the first slot of the third container, so a notice sent just for
    // the first container's instruments would not reach it.
    ASSERT_NE(zt::buildInstrument(*engine, recipe, 2 * BProgramContainer::kPrograms, error), nullptr) << error;
    // The panel records the notices it gets and is bound to the same slot as the instrument.
    apptest::RecordingPanel editor("editor", 2 * BProgramContainer::kPrograms);
    apptest::buildBound(manager->editContext(), editor);
    editor.subscribeUpdates(4);
    // Building and binding may have queued notices of their own. They are delivered and thrown
    // away here, so the counts below belong to the switch.
    manager->editContext().deliverPending(true);
    editor.notices.clear();

    // The manager is passed along because the notice has to arrive in its edit context, which is
    // the one the panel is bound to.
    auto page = openPage<OptAppearanceForm>(OptionDialogArguments{engine.get(), -1, -1, 0, 0, false, nullptr,
                                                                  nullptr, manager.get()});
    auto* box = optionpages::switchAt(*page, OptAppearanceForm::kSelectedGroupsOnlyId);
    ASSERT_NE(box, nullptr);
    // Both directions are tried, as the other groups' zones have to be drawn again when they come
    // back and also when they go.
    for (const bool on : {false, true}) {
        box->setValue(on ? 1 : 0);
        box->notifyListeners(QV::QGL::kValueChangedEvent, 0);
        EXPECT_EQ(gPreferences.onlyDrawSelectedGroupsInMapEditor, on);
        // Notices wait in the edit context until they are delivered, so the panel's list is looked
        // at after this call.
        manager->editContext().deliverPending(true);
        ASSERT_EQ(editor.notices.size(), 1u) << "switched " << (on ? "on" : "off");
        EXPECT_EQ(editor.notices[0].first.id, 2 * BProgramContainer::kPrograms);
        editor.notices.clear();
    }
}

TEST_F(OptionsDialogTest, TheLanguageMenuStoresTheLanguageOfTheNextStart)
{
    make();
    std::vector<std::string> messages;
    QV::GP::setMessageBoxReplacement([&](std::string_view text, int, int, int, const char*) {
        messages.emplace_back(text);
        return QV::GP::MessageBoxResult::ok;
    });
    auto pageForm = openPage<OptAppearanceForm>(OptionDialogArguments{engine.get()});
    OptAppearanceForm& page = *pageForm;
    auto choices = page.menuChoices(OptAppearanceForm::kLanguageMenuId);
    // This program carries the English and the German catalogue; automatic
    // sorts first.
    ASSERT_EQ(choices.size(), 3u);
    EXPECT_EQ(choices[0].label, "Automatic");
    EXPECT_TRUE(choices[0].checked) << "nothing stored: automatic";
    EXPECT_EQ(choices[1].label, "Deutsch");
    EXPECT_EQ(choices[2].label, "English");
    EXPECT_EQ(page.text(OptAppearanceForm::kLanguageMenuId), "Automatic");

    // Entry 2 is English. The registry gets the code "ENG" while the menu shows the language's
    // name.
    page.chooseMenuEntry(OptAppearanceForm::kLanguageMenuId, 2);
    std::string stored;
    QV::GP::readRegistryString("Locale", "", stored, 0);
    EXPECT_EQ(stored, "ENG");
    EXPECT_TRUE(page.menuChoices(OptAppearanceForm::kLanguageMenuId)[2].checked);
    EXPECT_EQ(page.text(OptAppearanceForm::kLanguageMenuId), "English");
    page.chooseMenuEntry(OptAppearanceForm::kLanguageMenuId, 2);
    // The list has entries 0 to 2. Entry 5 must leave the stored code as it is, yet it brings the
    // restart message like the two picks before it.
    page.chooseMenuEntry(OptAppearanceForm::kLanguageMenuId, 5);
    QV::GP::readRegistryString("Locale", "", stored, 0);
    EXPECT_EQ(stored, "ENG") << "a pick beyond the list writes nothing";
    EXPECT_EQ(messages.size(), 3u) << "every pick asks for the restart, the same language too";
    // The count above is an EXPECT and does not end the test, so the first text is read only if
    // there is one.
    if (!messages.empty()) {
        EXPECT_EQ(messages[0], "Please close and restart Zantrel\nfor the changes to become effective.");
    }
    QV::GP::setMessageBoxReplacement(nullptr);
    QV::UIA::storeLanguage(""); // automatic again, for the tests after this one
}

TEST_F(OptionsDialogTest, TheDfdPagesSliderAndOverrideReloadOnlyWhenTheOverrideCounts)
{
    make();
    // Sizes are whole steps of 6144 bytes, from 1 step at the left end to 40 at the right: 1 + 39
    // * position. The middle gives 20.5 steps, cut to 20, and 20 * 6144 = 122880.
    EXPECT_EQ(OptDFDForm::sizeAt(1.0), 245760);
    EXPECT_EQ(OptDFDForm::sizeAt(0.0), 6144);
    EXPECT_EQ(OptDFDForm::sizeAt(0.5), 122880) << "rounded down";
    gPreferences.overrideInstDFD = false;
    // Ten steps of 6144 bytes, shown as 61440 / 1024 = 60.00 kB.
    gPreferences.overrideInstPreloadSize = 61440;
    // The test machine: 8 GiB of 4 KiB pages.
    const uint64_t barrier = sampleMemoryBarrier();
    // The barrier is counted in pages: 2 << 18 is 524288 pages, and times 4096 bytes that makes 2
    // GiB. Of the 8 GiB, 6.0 GB are left to show.
    setSampleMemoryBarrier(uint64_t(2) << 18); // 2 GiB kept free
    auto pageForm = openPage<OptDFDForm>(OptionDialogArguments{engine.get()});
    OptDFDForm& page = *pageForm;
    EXPECT_EQ(page.text(OptDFDForm::kSizeTextId), "60.00 kB");
    EXPECT_EQ(page.text(OptDFDForm::kMemoryTextId), "  6.0 GB");
    // With all pages kept free nothing would be left, so the text has to stop at its lower limit.
    // The page is opened again for this, since it works out the text when it opens.
    setSampleMemoryBarrier(totalPhysicalPages());
    EXPECT_EQ(openPage<OptDFDForm>(OptionDialogArguments{engine.get()})->text(OptDFDForm::kMemoryTextId), "  0.5 GB")
        << "never below 512 MiB";
    // The barrier is shared by the whole program, so the old value is put back as soon as the
    // pages that needed another one have been read.
    setSampleMemoryBarrier(barrier);
    EXPECT_EQ(OptDFDForm::memoryText(65536, 3), "  0.5 GB");
    EXPECT_EQ(OptDFDForm::memoryText(4096, uint64_t(3) << 28), "3072.0 GB");
    auto* slider = static_cast<QV::QGL::SelectorControl*>(page.findControl(OptDFDForm::kSliderId));
    // Ten steps is the tenth of the 40 positions, so 9 of the 39 intervals lie to its left.
    EXPECT_DOUBLE_EQ(slider->normalisedValue(), 9.0 / 39.0);
    QV::UIA::MouseButtonEventData release;
    // The slider's event carries the mouse event that caused it. A release tells the page that the
    // drag is over, and a null pointer is taken as a move.
    release.button = 1;
    release.action = QV::UIA::kMouseRelease;
    slider->setNormalisedValue(1.0);
    slider->notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&release));
    EXPECT_EQ(gPreferences.overrideInstPreloadSize, 245760);
    // The size was stored but counts for nothing while the override is off, so no samples are read
    // again.
    EXPECT_EQ(page.reloads(), 0) << "the override is off";
    auto* box = optionpages::switchAt(page, OptDFDForm::kOverrideId);
    box->setValue(1);
    box->notifyListeners(QV::QGL::kValueChangedEvent, 0);
    EXPECT_TRUE(gPreferences.overrideInstDFD);
    EXPECT_EQ(page.reloads(), 1) << "switching the override reloads at once";
    slider->setNormalisedValue(0.0);
    slider->notifyListeners(QV::QGL::kValueChangedEvent, 0); // a move
    // Still one reload: during a drag the samples are left alone, as reading them again at every
    // move would be slow. The release below brings the second.
    EXPECT_EQ(page.reloads(), 1);
    slider->notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&release));
    EXPECT_EQ(page.reloads(), 2);
    EXPECT_EQ(gPreferences.overrideInstPreloadSize, 6144);
}

// The override reaches an instrument already loaded: its streamed sample
// is read again with the override's preload, and again at the slider's
// release; switching the override off gives it the instrument's own size.
TEST_F(OptionsDialogTest, TheDfdPagesOverrideReloadsTheLoadedInstrumentsStreamedSamples)
{
    if (!zt::haveProgram("sox"))
        GTEST_SKIP() << "sox writes the streamed sample";
    zt::startProgramServices();
    gPreferences.loadSamplesInBackground = false;
    gPreferences.overrideInstDFD = false;
    // Two steps of the slider, a size that the asserts below show to be different from the
    // instrument's own.
    gPreferences.overrideInstPreloadSize = 12288;
    make();
    zt::TempDir temp;
    const std::filesystem::path wav = temp / "long.wav";
    ASSERT_EQ(zt::runCommand("sox -n -r 22050 -c 1 -b 16 '" + wav.string() + "' synth 2 sine 440").exitCode, 0);
    zt::InstrumentRecipe recipe;
    // Samples played from disk are the ones with a preload size; isStreamed() below confirms that
    // the zone got such a sample.
    recipe.fromDisk = true;
    recipe.zones.push_back({wav});
    std::string error;
    BProgram* program = zt::buildInstrument(*engine, recipe, 0, error);
    ASSERT_NE(program, nullptr) << error;
    // Goes from the program to its zone and sample at each call, so it does not hold on to a
    // sample that a reload may have replaced. A missing zone or sample gives -1, which is none of
    // the expected sizes.
    const auto preload = [&] {
        const BZone* zone = program->zone(0);
        return zone && zone->sample ? zone->sample->playback.preloadSize : -1;
    };
    const int32_t own = program->dfdChannelPreloadSize;
    ASSERT_TRUE(program->zone(0)->sample->isStreamed());
    ASSERT_EQ(preload(), own);
    // If the instrument's own size were one of the two override sizes, the checks below could pass
    // without any reload.
    ASSERT_NE(own, 12288);
    ASSERT_NE(own, 245760);

    auto page = openPage<OptDFDForm>(OptionDialogArguments{engine.get()});
    auto* slider = static_cast<QV::QGL::SelectorControl*>(page->findControl(OptDFDForm::kSliderId));
    auto* box = optionpages::switchAt(*page, OptDFDForm::kOverrideId);
    ASSERT_TRUE(slider && box);
    // The slider has not been touched yet, so the size in force is the 12288 stored in the
    // preference.
    box->setValue(1);
    box->notifyListeners(QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(preload(), 12288) << "switching the override on";
    QV::UIA::MouseButtonEventData release;
    release.button = 1;
    release.action = QV::UIA::kMouseRelease;
    // The right end stands for 40 steps of 6144, which is 245760. The event with the release is
    // what has the samples read again.
    slider->setNormalisedValue(1.0);
    slider->notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&release));
    EXPECT_EQ(preload(), 245760) << "the slider let go at its right end";
    // Nothing else is changed here: the stored override size stays, but it no longer counts, and
    // the instrument's own size has to return.
    box->setValue(0);
    box->notifyListeners(QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(preload(), own) << "the override off again";
}

// The preload size is a slider across its row: dragged to the right it
// grows the size, and its track shows along the row.
TEST_F(OptionsDialogTest, TheDfdPagesPreloadSliderFollowsASidewaysDrag)
{
    make();
    gPreferences.overrideInstPreloadSize = 61440;
    auto page = openPage<OptDFDForm>(OptionDialogArguments{engine.get()});
    auto* slider = static_cast<QV::QGL::SelectorControl*>(page->findControl(OptDFDForm::kSliderId));
    ASSERT_NE(slider, nullptr);
    const QV::GP::Rect r = slider->rect();
    QV::UIA::Picture canvas;
    // As large as the page, because the slider draws at its place on the page; the points below
    // are in the same coordinates.
    ASSERT_TRUE(canvas.resize(page->width(), page->height(), false));
    slider->draw(canvas);
    const int32_t y = (r.top + r.bottom) / 2;
    // Two points at half height, 8 pixels in from either end. A track drawn upright would not have
    // its colour at both.
    EXPECT_EQ(canvas.at(r.left + 8, y), 0xFF404040u) << "the track at the row's left";
    EXPECT_EQ(canvas.at(r.right - 8, y), 0xFF404040u) << "and at its right";

    const int32_t x = r.left + 40;
    QV::UIA::MouseButtonEventData press{x, y, 0, QV::UIA::MouseButton::Left, QV::UIA::kMousePress};
    // The events go to the slider itself, so their positions are relative to the page, like its
    // rectangle. The press has to be accepted, or the move would not be part of a drag.
    ASSERT_TRUE(slider->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press)));
    QV::UIA::MouseEventData move{x + 100, y, 0};
    slider->handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&move));
    QV::UIA::MouseButtonEventData release{x + 100, y, 0, QV::UIA::MouseButton::Left, QV::UIA::kMouseRelease};
    slider->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&release));
    // The drag has to more than double the size, to above 122880, so a change of a step or two
    // would not pass.
    EXPECT_GT(gPreferences.overrideInstPreloadSize, 61440 * 2) << "a hundred pixels to the right";
    EXPECT_NE(page->text(OptDFDForm::kSizeTextId), "60.00 kB");
}

// The path comes without a closing slash, so its text does not say whether the last part is a
// folder or a file. The mark settles it, and the result can be compared with the folders the page
// stores.
BPath optionsFolder(const std::filesystem::path& path)
{
    BPath folder;
    folder.setText(path.string(), BPath::kNativeStyle);
    folder.markAsFolder();
    return folder;
}

// Gives the first column of the folder list from top to bottom. It works for the database page
// alone: the list is found by that page's id and cast without a check.
std::vector<std::string> listTexts(OptSubForm& page)
{
    std::vector<std::string> out;
    auto* list = static_cast<QV::QGL::ListControl*>(page.findControl(OptSearchDBForm::kListId));
    for (int32_t row = 0; row < list->rowCount(); ++row)
        out.push_back(list->cellText(row, 0));
    return out;
}

TEST_F(OptionsDialogTest, TheDatabasePageAddsOnlyUncoveredFoldersAndRemovesTheSelectedOnes)
{
    make();
    zt::TempDir dir;
    std::filesystem::create_directories(dir / "music/loops");
    std::filesystem::create_directories(dir / "other");
    // The list starts with "music", which covers "music/loops" but not "other", and so gives one
    // folder to refuse and one to accept.
    gPreferences.searchDBFolders = {optionsFolder(dir / "music")};
    // Emptied so that the comparison after adding a folder shows that the edit also filled this
    // second list.
    gPreferences.searchDBFoldersApplied.clear();
    gPreferences.dbSearchSamples = false;
    gPreferences.addFilesToDB = true;
    gPreferences.idxCurOptionPane = 4;
    std::vector<std::string> messages;
    QV::GP::setMessageBoxReplacement([&](std::string_view text, int, int, int, const char*) {
        messages.emplace_back(text);
        return QV::GP::MessageBoxResult::ok;
    });
    // The expected rows are made with the same conversion, so they match the list's texts down to
    // the closing separator.
    const std::string music = optionsFolder(dir / "music").toText(false, BPath::kNativeStyle);
    const std::string other = optionsFolder(dir / "other").toText(false, BPath::kNativeStyle);
    int32_t columnWidth = 0, rowRoom = 0;
    bool barShown = true;
    std::string header;
    OptionsScript script;
    script.then([&](OptionDialog& dialog, OptDialogForm& form) {
        OptSubForm& page = *form.page();
        EXPECT_NE(dynamic_cast<OptSearchDBForm*>(&page), nullptr);
        EXPECT_EQ(page.switchState(OptSearchDBForm::kSamplesId), 0);
        EXPECT_EQ(page.switchState(OptSearchDBForm::kAutoAddId), 1);
        EXPECT_EQ(listTexts(page), std::vector<std::string>{music});
        auto* list = static_cast<QV::QGL::ListControl*>(page.findControl(OptSearchDBForm::kListId));
        header = list->headerText(0);
        columnWidth = list->columnWidth(0);
        // The browser's list look on the page's own colour.
        EXPECT_TRUE(list->takesFocus());
        EXPECT_EQ(list->paneBackgroundColour(), OptSearchDBForm::kListColour);
        EXPECT_EQ(list->scrollbarTrackColour(), OptSearchDBForm::kListColour);
        rowRoom = list->clientRect().width() - list->contentInsets()[0] - list->contentInsets()[2];
        barShown = list->horizontalBarShown();

        // A sub-folder of a listed folder is refused.
        dialogAnswer = optionsFolder(dir / "music/loops");
        press(dialog, page, OptSearchDBForm::kAddId);
        EXPECT_EQ(messages, std::vector<std::string>{"this folder is covered already by another folder / volume"});
        EXPECT_EQ(listTexts(page), std::vector<std::string>{music});
        // Cancelled: nothing.
        dialogAnswer = BPath();
        press(dialog, page, OptSearchDBForm::kAddId);
        dialogAnswer = optionsFolder(dir / "other");
        press(dialog, page, OptSearchDBForm::kAddId);
        EXPECT_EQ(listTexts(page), (std::vector<std::string>{music, other}));
        EXPECT_EQ(gPreferences.searchDBFoldersApplied, gPreferences.searchDBFolders) << "the edited list is active";
    });
    // A second step, so that the picture shows the list as it stands after the folders were added.
    script.then([&](OptionDialog& dialog, OptDialogForm& form) {
        OptSubForm& page = *form.page();
        auto* list = static_cast<QV::QGL::ListControl*>(page.findControl(OptSearchDBForm::kListId));
        screenshot("options_database_page.png");
        // Row 0 is "music". With it removed, the list of active folders has to follow at once and
        // not wait for Close.
        list->selectRow(0);
        press(dialog, page, OptSearchDBForm::kRemoveId);
        EXPECT_EQ(listTexts(page), std::vector<std::string>{other});
        EXPECT_EQ(gPreferences.searchDBFoldersApplied, std::vector<BPath>{optionsFolder(dir / "other")});

        press(dialog, page, OptSearchDBForm::kSamplesId);
        press(dialog, page, OptSearchDBForm::kAutoAddId);
        EXPECT_TRUE(gPreferences.dbSearchSamples);
        EXPECT_FALSE(gPreferences.addFilesToDB);
        press(dialog, form, OptDialogForm::kCloseButtonId);
    });
    manager->ZantrelFormManager::showOptions();
    EXPECT_TRUE(script.done());
    // Three choosers for three presses on Add: refused, cancelled and accepted. The cancel opened
    // one too but brought no message, so there is one message in all.
    EXPECT_EQ(dialogs.size(), 3u);
    if (!dialogs.empty()) {
        EXPECT_EQ(dialogs[0].kind, 33) << "the folder chooser";
    }
    EXPECT_EQ(header, "Folder / Volume");
    EXPECT_EQ(columnWidth, rowRoom) << "a short path leaves the column as wide as the rows";
    EXPECT_FALSE(barShown) << "nothing to scroll sideways";
    EXPECT_EQ(messages.size(), 1u);
    // Editing the folders and switches asks for neither an update nor a reset of the database;
    // those have buttons of their own.
    EXPECT_FALSE(QV::DB::databaseUpdateRequested() || QV::DB::databaseResetRequested());
    QV::GP::setMessageBoxReplacement(nullptr);
}

// Another program instance holds the database's instance lock (a child
// process keeps the flock): Reset and Scan changes nothing and says why.
TEST_F(OptionsDialogTest, ResetAndScanWhileAnotherProcessHoldsTheDatabaseLockChangesNothing)
{
    if (!zt::haveProgram("flock"))
        GTEST_SKIP() << "flock (util-linux) holds the lock in a child process";
    make();
    zt::TempDir dir;
    const std::string storage = (dir / "Zantrel.db").string();
    // The lock is held on a file next to the database, named by adding a suffix, so the child has
    // to use exactly this name.
    const std::string lockFile = storage + QV::DB::kLockStorageSuffix;
    // The child runs in the background and the shell prints its process id. Its output is sent
    // elsewhere so that runCommand, which collects the output, does not wait out the 60 seconds.
    const zt::CommandResult child =
        zt::runCommand("flock -x '" + lockFile + "' sleep 60 >/dev/null 2>&1 & echo $!");
    ASSERT_EQ(child.exitCode, 0);
    const std::string pid = child.output.substr(0, child.output.find('\n'));
    // Until the child holds it, a second try at the lock succeeds.
    for (int i = 0; i < 200 && zt::runCommand("flock -n '" + lockFile + "' true").exitCode == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    QV::DB::openSoundDatabase("Zantrel", storage, false, false);
    EXPECT_TRUE(QV::DB::anotherInstanceWritesDatabase());
    std::vector<std::string> messages;
    QV::GP::setMessageBoxReplacement([&](std::string_view text, int, int, int, const char*) {
        messages.emplace_back(text);
        return int(QV::GP::MessageBoxResult::ok);
    });
    // The requests are shared by the program, and one left by an earlier test would spoil the
    // check at the end.
    QV::DB::clearDatabaseRequests();
    gPreferences.idxCurOptionPane = 4;
    bool stayed = false;
    OptionsScript script;
    script.then([&](OptionDialog& dialog, OptDialogForm& form) {
        press(dialog, *form.page(), OptSearchDBForm::kResetId);
    });
    // This step can run only if the dialog is still there after the refused reset, so the flag it
    // sets is the proof that the dialog stayed.
    script.then([&](OptionDialog& dialog, OptDialogForm& form) {
        stayed = true;
        press(dialog, form, OptDialogForm::kCloseButtonId);
    });
    manager->ZantrelFormManager::showOptions();
    EXPECT_TRUE(script.done());
    EXPECT_TRUE(stayed) << "the dialog stays open";
    EXPECT_EQ(messages,
              std::vector<std::string>{"Please close all other instances of Zantrel before using this feature"});
    EXPECT_FALSE(QV::DB::databaseResetRequested() || QV::DB::databaseUpdateRequested());
    QV::DB::closeSoundDatabase();
    QV::GP::setMessageBoxReplacement(nullptr);
    zt::runCommand("kill " + pid);
}

TEST_F(OptionsDialogTest, UpdateAndResetStopTheJobsLeaveTheirRequestAndEndTheDialog)
{
    make();
    zt::TempDir dir;
    const std::string storage = (dir / "Zantrel.db").string();
    std::vector<std::string> messages;
    // The message box replacement reads this at each call, so a step can choose the user's next
    // answer by changing it.
    int answer = QV::GP::MessageBoxResult::ok;
    QV::GP::setMessageBoxReplacement([&](std::string_view text, int, int, int, const char*) {
        messages.emplace_back(text);
        return answer;
    });
    QV::DB::clearDatabaseRequests();
    gPreferences.idxCurOptionPane = 4;

    // Update.
    OptionsScript script;
    // One step is enough: Update ends the dialog itself, so there is no press on Close, and the
    // run returns with no flag set.
    script.then([&](OptionDialog& dialog, OptDialogForm& form) {
        press(dialog, *form.page(), OptSearchDBForm::kUpdateId);
    });
    EXPECT_EQ(runOptionDialog(OptionDialogKind::kOptions, OptionDialogArguments{engine.get(), -1, -1, 0, 0, false,
                                                                                 nullptr, nullptr, manager.get()},
                              &resources, nullptr),
              0);
    EXPECT_TRUE(script.done());
    EXPECT_TRUE(QV::DB::databaseUpdateRequested());
    EXPECT_FALSE(QV::DB::databaseResetRequested());
    EXPECT_TRUE(messages.empty());
    // Takes back the update request, so that the second part starts with none and can check that
    // it leaves just the reset.
    QV::DB::clearDatabaseRequests();

    // Reset and Scan while another instance writes the database: refused,
    // the dialog stays.
    auto holder = std::make_unique<QV::DB::SoundDatabase>("Zantrel", storage, false, false);
    QV::DB::openSoundDatabase("Zantrel", storage, false, false);
    bool stillOpen = false;
    script.then([&](OptionDialog& dialog, OptDialogForm& form) {
        press(dialog, *form.page(), OptSearchDBForm::kResetId);
    });
    // Being reached shows that the refused reset left the dialog open. This step then goes on to
    // the cancelled question and the confirmed one.
    script.then([&](OptionDialog& dialog, OptDialogForm& form) {
        stillOpen = true;
        EXPECT_EQ(messages,
                  std::vector<std::string>{"Please close all other instances of Zantrel before using this feature"});
        // Both are let go before the next press: the program's database and the holder, which was
        // the other instance.
        QV::DB::closeSoundDatabase();
        holder.reset();
        // Alone now: Cancel on the question changes nothing.
        answer = QV::GP::MessageBoxResult::cancel;
        press(dialog, *form.page(), OptSearchDBForm::kResetId);
        EXPECT_EQ(messages.size(), 2u);
        EXPECT_FALSE(QV::DB::databaseResetRequested());
        answer = QV::GP::MessageBoxResult::ok;
        // The same press as before, now answered with ok. The request is left for later and the
        // dialog ends, so no step follows.
        press(dialog, *form.page(), OptSearchDBForm::kResetId);
    });
    manager->ZantrelFormManager::showOptions();
    EXPECT_TRUE(script.done());
    EXPECT_TRUE(stillOpen);
    // The refusal, the question that was cancelled and the question that was confirmed.
    EXPECT_EQ(messages.size(), 3u);
    if (messages.size() == 3u) {
        EXPECT_EQ(messages[1], "Reset and full scan\n\nNote that samples will lose their attributes.");
    }
    EXPECT_TRUE(QV::DB::databaseResetRequested());
    EXPECT_FALSE(QV::DB::databaseUpdateRequested());
    EXPECT_EQ(OptionDialog::running(), nullptr);
    QV::DB::closeSoundDatabase();
    // The start's preferences step leaves none of the requests standing.
    QV::DB::requestDatabaseUpdate();
    QV::DB::requestCorruptDatabaseNotice();
    programLayers().loadPreferences();
    EXPECT_FALSE(QV::DB::databaseUpdateRequested() || QV::DB::databaseResetRequested() ||
                 QV::DB::corruptDatabaseNoticeRequested());
    QV::GP::setMessageBoxReplacement(nullptr);
}

} // namespace
