// The audio setup dialog run modally on the headless window layer over a
// host with fake devices and the registry's stored configuration (read back
// with sqlite3): its title, the pages the flags rule out, the start-up
// probe, the latency texts, the block-size slider, the rate menu, and what
// OK and Cancel leave stored. Kept as a screenshot.
#include "app/audio_setup_dialog.h"

#include "host/host_configuration_store.h"
#include "host/host_midi_device.h"
#include "host/win_midi_driver.h"
#include "platform/midi/virtual_midi.h"
#include "ui/toolkit/list_control.h"
#include "host/tests/fake_device_host.h"
#include "platform/registry/registry_store.h"
#include "testsupport/test_support.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/tests/toolkit_window_support.h"
#include "ui/window/timer_manager.h"
#include "ui/window/window_events.h"
#include "varave/abcore/instrument.h"
#include "varave/gp/async_events.h"
#include "varave/gp/registry.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <functional>

namespace {

namespace fs = std::filesystem;
using QV::AB::ImpQSASetupDialog;
using QV::AB::InterfaceQSA;
using QV::AB::MainSetupForm;
using Audio = QV::AB::ImpQSASoundCardForm;
using Midi = QV::AB::ImpQSAMidiForm;
using Routing = QV::AB::ImpQSARoutingForm;
using zt::FakeSettings;

// Steps run one per timer tick on the dialog that is showing.
class SetupScript : public QV::UIA::EventTarget {
public:
    // The timer runs from construction, so a test makes its script before it calls run(); the
    // ticks that reach the modal dialog then drive the steps.
    SetupScript() { node_ = QV::UIA::startTimer(this, 40); }
    // The timer was given a plain pointer to this object, so it is cancelled before the object
    // goes.
    ~SetupScript() override { QV::UIA::cancelTimer(this, node_); }
    // The steps capture the test's locals by reference, so they have to run while the test is
    // still inside run().
    void then(std::function<void(ImpQSASetupDialog&)> step) { steps_.push_back(std::move(step)); }
    bool handleEvent(int32_t code, intptr_t) override
    {
        if (code != QV::UIA::kTimerTickEvent)
            return false;
        // A tick that comes before the dialog stands with its content uses up no step: the step
        // stays queued and the next tick tries again.
        ImpQSASetupDialog* dialog = ImpQSASetupDialog::running();
        if (!dialog || !dialog->content() || steps_.empty())
            return true;
        // The step leaves the queue before it runs. If it pumps events itself and a tick comes in
        // meanwhile, that tick finds the next step and not the same one again.
        auto step = std::move(steps_.front());
        steps_.pop_front();
        step(*dialog);
        return true;
    }

private:
    QV::UIA::TimerNode* node_ = nullptr;
    std::deque<std::function<void(ImpQSASetupDialog&)>> steps_;
};

class AudioSetupDialogTest : public qgl_test::ToolkitWindowTest {
protected:
    void SetUp() override
    {
        // A fatal failure in the base only returns from the base's own SetUp, so it is asked for
        // here before anything is built on it.
        ToolkitWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        // A store left open by earlier code in the process is closed first, so that the registry
        // opened next does not go on with it.
        platform::registry::closeStore();
        ASSERT_TRUE(QV::GP::openRegistry("Zantrel 5", "Zantrel 5"));
        QV::UIA::startAsyncEvents();
        // The order counts: the tests reach Alpha as devices[0] and Beta as devices[1].
        for (const char* name : {"Alpha", "Beta"})
            fake.addDevice(name);
    }
    // Runs against the order of the set-up: the host stops first, events still queued are
    // delivered while the registry is open, and only then do the registry and its store close.
    void TearDown() override
    {
        fake.stop();
        QV::UIA::pumpAsyncEvents();
        QV::GP::closeRegistry();
        platform::registry::closeStore();
        ToolkitWindowTest::TearDown();
    }
    // Tests change the fake devices and set `midiPorts` before this call, because the driver
    // factory is replaced here and the host starts at once. A failed start is recorded, but the
    // assertion leaves only this method, not the test.
    void startHost(uint32_t inputs = 0)
    {
        if (midiPorts)
            fake.factories.winMidi = [this](QV::QSA::AudioEngine* engine) -> std::unique_ptr<QV::QSA::BaseDriver> {
                return std::make_unique<QV::QSA::WinMidiDriver>(engine, midiPorts);
            };
        ASSERT_TRUE(fake.start(inputs, &store));
    }
    QV::QSA::AudioDevice* device(const std::string& name) { return fake.device(name); }
    // The stored device as sqlite3 reads it from the user hive.
    std::string storedDevice()
    {
        // sqlite3 runs as a process of its own and sees only what has reached the file, so pending
        // values are written out first.
        QV::GP::flushRegistry();
        const fs::path hive = fs::path(std::getenv("XDG_CONFIG_HOME")) / "Quorvane" / "registry-user.sqlite";
        // hex() turns the stored bytes into plain digits, so the zero bytes inside UTF-16 text
        // survive the trip through the command's output.
        const std::string hex = zt::runCommand("sqlite3 '" + hive.string()
                                               + "' \"SELECT hex(data) FROM entries WHERE name = '"
                                               + QV::AB::kStoredAudioDevice + "'\"")
                                    .output;
        // The value is UTF-16 text: the ASCII of a device name without its
        // zero bytes.
        std::string text;
        // Takes two digits per byte: "46006100" gives 0x46, 0, 0x61, 0, and without the zeros
        // "Fa". When the query finds no entry there are no digits and the result is empty.
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            if (const char c = char(std::stoi(hex.substr(i, 2), nullptr, 16)); c != 0 && hex[i] != '\n')
                text += c;
        return text;
    }
    // Blocks until a script step closes the dialog, then gives 1 after OK and 0 after Cancel. The
    // default flags rule out routing, so a test that needs that page passes 0. An empty title
    // leaves the dialog its own, "Audio and MIDI Settings".
    int32_t run(int32_t flags = QV::AB::kSetupNoRouting, const std::string& title = {})
    {
        return QV::AB::runSetupDialog(*host, &store, &resources, nullptr, title, flags);
    }
    // A click on a control of the main form or of a page, as the user gives it.
    static void press(ImpQSASetupDialog& dialog, int32_t id) { press(dialog, dialog.form(), id); }
    // Clicks the middle of the control through the window, so a disabled control is tried as a
    // user would try it. The rectangle is in the form's coordinates and a page lies somewhere
    // inside the window, hence the conversion. The id has to exist on the given form.
    static void press(ImpQSASetupDialog& dialog, QV::QGL::Form& form, int32_t id)
    {
        const QV::GP::Rect at = form.toWindow(form.findControl(id)->rect());
        qgl_test::click(dialog.formManager(), (at.left + at.right) / 2, (at.top + at.bottom) / 2);
    }
    // A click in the second cell of a page list's row.
    static void pressCell(ImpQSASetupDialog& dialog, QV::QGL::Form& form, int32_t listId, int32_t row)
    {
        auto* list = static_cast<QV::QGL::ListControl*>(form.findControl(listId));
        // Columns count from 0, so 1 is the second cell, the one that opens a menu on the MIDI and
        // routing pages.
        const QV::GP::Rect cell = list->cellRect(row, 1);
        int32_t x = list->rect().left + (cell.left + cell.right) / 2;
        // The cell's rectangle starts below the header, so the header's height is added; without
        // it the click would land too high.
        int32_t y = list->rect().top + list->headerHeight() + (cell.top + cell.bottom) / 2;
        form.toWindow(x, y);
        qgl_test::click(dialog.formManager(), x, y);
    }

    // Declared before `fake`, and so destroyed after it: the host that `fake` holds was started
    // with a pointer to this store.
    QV::AB::RegistryConfigurationStore store;
    zt::FakeDeviceHost fake;
    // These references point into `fake`, which therefore has to be declared above them.
    zt::EventLog& log = fake.log;
    std::vector<FakeSettings>& devices = fake.devices;
    std::unique_ptr<InterfaceQSA>& host = fake.host;
    // Not owned. Null leaves the fake host's own MIDI factory in place; a test that sets it has to
    // keep the ports alive as long as the host.
    platform::midi::VirtualMidi* midiPorts = nullptr;
};

TEST_F(AudioSetupDialogTest, WithoutADeviceItProbesUntilOneOpensAndOkStoresIt)
{
    if (!zt::haveProgram("sqlite3"))
        GTEST_SKIP() << "sqlite3 reads the stored configuration";
    // Alpha comes first in the list, so a probe that gave up after one device would leave the host
    // without any; only going on to Beta satisfies the checks below.
    devices[0].opens = false;
    startHost();
    // The probe needs a host without a device, so this is made sure of before the dialog opens.
    ASSERT_TRUE(host->hasNoDevice());
    SetupScript script;
    std::string title, device, status;
    // The flags start as the opposite of what is expected, so a step that never ran fails the test
    // instead of passing it.
    bool routingEnabled = true, routingBlank = false;
    script.then([&](ImpQSASetupDialog& dialog) {
        title = backend.windows().getWindowText(dialog.getHandle());
        device = dialog.form().audioPage()->text(Audio::kDeviceMenuId);
        status = dialog.form().audioPage()->text(Audio::kStatusId);
        // A device notice does not bring a ruled-out page back.
        host->handleEvent(InterfaceQSA::kAudioDeviceAdded, 0);
        routingEnabled = dialog.form().control(MainSetupForm::kRoutingButtonId)->isEnabled();
        routingBlank = dialog.form().text(MainSetupForm::kRoutingButtonId).empty();
        const auto& frame = backend.queue().lastFrame();
        qgl_test::writePng(qgl_test::artefactFolder() / "audio_setup_dialog.png", frame.pixels.data(), frame.width,
                           frame.height);
        // run() returns only when the dialog closes, so the script has to end with OK or Cancel.
        press(dialog, MainSetupForm::kOkId);
    });
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(title, "Audio and MIDI Settings");
    EXPECT_EQ(device, "Beta") << "Alpha does not open";
    EXPECT_EQ(status, "Running");
    EXPECT_FALSE(routingEnabled);
    EXPECT_TRUE(routingBlank);
    // The stored text carries "Fake " in front of the name that the menu shows.
    EXPECT_EQ(storedDevice(), "Fake Beta");
    EXPECT_TRUE(fs::exists(qgl_test::artefactFolder() / "audio_setup_dialog.png"));
}

TEST_F(AudioSetupDialogTest, CancelRestoresTheStoredDeviceAfterAnotherWasChosen)
{
    if (!zt::haveProgram("sqlite3"))
        GTEST_SKIP() << "sqlite3 reads the stored configuration";
    startHost();
    ASSERT_TRUE(host->useDevice(device("Alpha")));
    // Writes Alpha to the store before the dialog opens, so that Cancel has a configuration to go
    // back to.
    host->saveConfiguration();
    SetupScript script;
    std::vector<std::string> offered;
    std::string chosen;
    bool opened = false;
    script.then([&](ImpQSASetupDialog& dialog) {
        // The device button opens its menu below it; the user picks Beta.
        Audio& audio = *dialog.form().audioPage();
        press(dialog, audio, Audio::kDeviceMenuId);
        QV::QGL::PopupMenuControl& menu = *audio.menu();
        opened = menu.isOpen();
        for (int32_t i = 0; i < menu.childCount({}); ++i)
            offered.push_back(menu.entryAt({i})->label);
        // Picks entry 1 of the top level, counted from 0, which is Beta. The choice takes effect
        // at once, so the Cancel that follows has a real change to undo.
        menu.pick(0, 1);
        chosen = audio.text(Audio::kDeviceMenuId);
        press(dialog, MainSetupForm::kCancelId);
    });
    EXPECT_EQ(run(0, "Audio"), 0);
    EXPECT_TRUE(opened);
    EXPECT_EQ(offered, (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_EQ(chosen, "Beta");
    EXPECT_EQ(host->getDeviceName(), "Alpha") << "the stored device is back";
    EXPECT_EQ(storedDevice(), "Fake Alpha");
}

TEST_F(AudioSetupDialogTest, TheAudioPageShowsLatenciesSnapsTheBlockSizeAndDisablesASingleRate)
{
    // Input latency is set although the host has no inputs: 64 frames would add about 1.5 ms, and
    // the expected overall 14.5 ms is just 11.6 + 2.9, so it must stay out of the sum.
    devices[0].inputLatency = 64;
    devices[0].outputLatency = 128;
    startHost();
    ASSERT_TRUE(host->useDevice(device("Alpha")));
    host->setBlockSize(512);
    SetupScript script;
    std::vector<std::string> latencies, slow;
    bool inputShown = true, rateEnabled = true, routingShown = false;
    std::vector<int> blocks;
    script.then([&](ImpQSASetupDialog& dialog) {
        Audio& form = *dialog.form().audioPage();
        for (int32_t id : {Audio::kProcessingLatencyId, Audio::kOutputLatencyId, Audio::kOverallLatencyId,
                           Audio::kBlockSizeTextId})
            latencies.push_back(form.text(id));
        inputShown = form.control(Audio::kInputLatencyId)->isVisible();
        rateEnabled = form.control(Audio::kRateMenuId)->isEnabled();
        routingShown = dialog.form().control(MainSetupForm::kRoutingButtonId)->isEnabled();
        // The expected sizes fit steps of 32 between 32 and 2048: 100 gives 96, and 47, one short
        // of halfway to 64, gives 32. 10 lies below the range and 5000 above it, so they end on
        // its limits.
        for (double value : {100.0, 10.0, 47.0, 5000.0, 2048.0}) {
            form.moveBlockSlider(value);
            blocks.push_back(host->getBlockSize());
        }
        form.moveBlockSlider(2048.0);
        slow.push_back(form.text(Audio::kOverallLatencyId));
        press(dialog, MainSetupForm::kOkId);
    });
    EXPECT_EQ(run(0), 1);
    EXPECT_EQ(latencies, (std::vector<std::string>{"11.6 ms", "2.9 ms", "14.5 ms", "512 Samples"}));
    EXPECT_FALSE(inputShown) << "the host has no inputs";
    EXPECT_FALSE(rateEnabled) << "the device lists one rate";
    EXPECT_TRUE(routingShown) << "routing allowed and a device attached";
    EXPECT_EQ(blocks, (std::vector<int>{96, 32, 32, 2048, 2048}));
    // 2048 frames at 44.1 kHz and 128 more: 46.4 + 2.9 ms.
    EXPECT_EQ(slow, (std::vector<std::string>{"49.3 ms"}));
}

TEST_F(AudioSetupDialogTest, TheMidiPageListsThePortsOfADirectionAndSwitchesThemOnAndOff)
{
    platform::midi::VirtualMidi ports;
    ports.addInput("Keys");
    ports.addInput("Pads");
    ports.addOutput("Synth");
    // Has to be set before startHost(), which looks at it once to decide whether to replace the
    // driver factory.
    midiPorts = &ports;
    startHost();
    ASSERT_TRUE(host->useDevice(device("Alpha")));
    SetupScript script;
    std::vector<std::vector<std::pair<std::string, std::string>>> seen;
    std::vector<std::string> offered;
    bool audioHidden = false;
    script.then([&](ImpQSASetupDialog& dialog) {
        press(dialog, MainSetupForm::kMidiButtonId);
        audioHidden = !dialog.form().control(MainSetupForm::kAudioPageId)->isVisible();
        Midi& form = *dialog.form().midiPage();
        seen.push_back(form.rows(Midi::kListId));
        // A press on the status of "Keys" opens its menu: Off, a line, On.
        pressCell(dialog, form, Midi::kListId, 0);
        QV::QGL::PopupMenuControl& menu = *form.portMenu();
        // The dividing line counts as an entry with an empty label, which is why "On" is picked as
        // entry 2 and not 1.
        for (int32_t i = 0; i < menu.childCount({}); ++i)
            offered.push_back(menu.entryAt({i})->label);
        menu.pick(0, 2);
        seen.push_back(form.rows(Midi::kListId));
        ASSERT_TRUE(form.openPortMenu(0));
        menu.pick(0, 0);
        seen.push_back(form.rows(Midi::kListId));
        // Shows the other direction in the same list control, so the rows are read again under the
        // same id.
        press(dialog, form, Midi::kOutputsId);
        seen.push_back(form.rows(Midi::kListId));
        press(dialog, MainSetupForm::kOkId);
    });
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(audioHidden);
    using Rows = std::vector<std::pair<std::string, std::string>>;
    // Stops here if the step ended early, since the checks below index up to seen[3].
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], (Rows{{"Keys", "Off"}, {"Pads", "Off"}}));
    EXPECT_EQ(offered, (std::vector<std::string>{"Off", "", "On"}));
    EXPECT_EQ(seen[1], (Rows{{"Keys", "On"}, {"Pads", "Off"}}));
    EXPECT_EQ(seen[2], (Rows{{"Keys", "Off"}, {"Pads", "Off"}})) << "Off stops and closes it";
    EXPECT_EQ(seen[3], (Rows{{"Synth", "Off"}}));
    std::vector<QV::AB::LockedMidiDevice*> listed;
    // Asks the host itself and not the page: after On and Off again no listed port may still be
    // open.
    host->listMidiDevices(listed);
    for (auto* port : listed)
        EXPECT_FALSE(port->isOpen()) << port->getName();
    // `ports` is a local of this test while the host lives in the fixture. The host has to go
    // first, or its MIDI driver would be left with a pointer to ports that no longer exist when
    // TearDown runs.
    host->stop();
    host.reset();
}

TEST_F(AudioSetupDialogTest, TheRoutingPageRoutesAHostChannelAndUnroutesTheOneThatHadTheDeviceChannel)
{
    // Four device channels against the host's eight output rows leave the last four rows
    // unconnected, so there is a free row to route.
    devices[1].outputs = 4;
    startHost();
    ASSERT_TRUE(host->useDevice(device("Beta")));
    SetupScript script;
    std::vector<std::pair<std::string, std::string>> before, after;
    std::vector<std::string> offered;
    bool inputsEnabled = true;
    script.then([&](ImpQSASetupDialog& dialog) {
        press(dialog, MainSetupForm::kRoutingButtonId);
        Routing& form = *dialog.form().routingPage();
        inputsEnabled = form.control(Routing::kInputsId)->isEnabled();
        before = form.rows(Routing::kListId);
        // Rows count from 0, so 5 is "Out 3 R", which has no connection yet.
        pressCell(dialog, form, Routing::kListId, 5);
        QV::QGL::PopupMenuControl& menu = *form.channelMenu();
        for (int32_t i = 0; i < menu.childCount({}); ++i)
            offered.push_back(menu.entryAt({i})->label);
        menu.pick(0, 2); // device channel 2
        after = form.rows(Routing::kListId);
        press(dialog, MainSetupForm::kOkId);
    });
    EXPECT_EQ(run(0), 1);
    using Rows = std::vector<std::pair<std::string, std::string>>;
    EXPECT_FALSE(inputsEnabled) << "the host has no inputs";
    EXPECT_EQ(before, (Rows{{"Out 1 L", " 1: Beta Out 0"}, {"Out 1 R", " 2: Beta Out 1"}, {"Out 2 L", " 3: Beta Out 2"},
                           {"Out 2 R", " 4: Beta Out 3"}, {"Out 3 L", " - not connected -"},
                           {"Out 3 R", " - not connected -"}, {"Out 4 L", " - not connected -"},
                           {"Out 4 R", " - not connected -"}}));
    EXPECT_EQ(offered, (std::vector<std::string>{"- not connected -", "1: Beta Out 0", "2: Beta Out 1", "3: Beta Out 2",
                                                 "4: Beta Out 3"}));
    ASSERT_EQ(after.size(), 8u);
    // Two rows change with one pick: row 5 takes device channel 2, and row 1, which had it, loses
    // its connection.
    EXPECT_EQ(after[5].second, " 2: Beta Out 1");
    EXPECT_EQ(after[1].second, " - not connected -") << "one host channel per device channel";
    // Routes count device channels from 0 while the menu's captions count from 1, so the entry "2:
    // Beta Out 1" is route 1.
    EXPECT_EQ(host->getRoute(5, true), 1);
}

TEST_F(AudioSetupDialogTest, FlagOneRulesOutTheMidiPage)
{
    startHost();
    SetupScript script;
    bool enabled = true;
    script.then([&](ImpQSASetupDialog& dialog) {
        enabled = dialog.form().control(MainSetupForm::kMidiButtonId)->isEnabled();
        // The click lands on the disabled button, and the dialog has to stay on page 0, the Audio
        // page.
        press(dialog, MainSetupForm::kMidiButtonId);
        EXPECT_EQ(dialog.form().page(), 0);
        press(dialog, MainSetupForm::kCancelId);
    });
    // Flags passed here replace the default ones, so the routing flag has to be given again.
    EXPECT_EQ(run(QV::AB::kSetupNoMidiPage | QV::AB::kSetupNoRouting), 0);
    EXPECT_FALSE(enabled);
}

// The page button the caller rules out is the skin's plain dark plate, and
// the Audio page's menus stand on the skin's dark menu plate under light
// rows, read back from the frames the dialog and the menu's level present.
TEST_F(AudioSetupDialogTest, ARuledOutPageIsADarkPlateAndTheMenusStandOnTheDarkMenuPlate)
{
    startHost();
    SetupScript script;
    // A pixel of the last frame presented, when it is as wide as asked (the
    // dialog's form or the menu's level); 0 otherwise.
    const auto pixel = [&](int32_t width, int32_t x, int32_t y) -> uint32_t {
        // The frame's width tells which window presented last. A frame of another width, or a
        // point outside it, gives 0, which no expected colour equals, so a wrong frame fails the
        // test.
        const auto& frame = backend.queue().lastFrame();
        if (frame.width != width || x < 0 || y < 0 || x >= frame.width || y >= frame.height)
            return 0;
        // Rows lie one after another, so in a frame 100 wide the point (3, 2) is pixel 203. The
        // mask drops the top byte and keeps the colour.
        return frame.pixels[size_t(y) * size_t(frame.width) + size_t(x)] & 0xFFFFFFu;
    };
    uint32_t blankEdge = 0, blankMiddle = 0, menuRim = 0, menuGround = 0;
    std::array<uint32_t, 2> rowColours{};
    script.then([&](ImpQSASetupDialog& dialog) {
        const QV::GP::Rect r = dialog.form().toWindow(dialog.form().control(MainSetupForm::kRoutingButtonId)->rect());
        blankEdge = pixel(MainSetupForm::kWidth, r.left, r.top);
        blankMiddle = pixel(MainSetupForm::kWidth, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        press(dialog, *dialog.form().audioPage(), Audio::kDriverMenuId);
    });
    // A step of its own, one tick later, so that the menu's window can present its frame after the
    // click that opened it.
    script.then([&](ImpQSASetupDialog& dialog) {
        QV::QGL::PopupMenuControl* menu = dialog.form().audioPage()->menu();
        // When the menu did not open, the colours stay 0 and the checks below fail, but Cancel is
        // still pressed, so run() returns.
        if (menu->isOpen() && menu->levelWindow(0)) {
            const auto& level = *menu->levels()[0];
            rowColours = level.style().textColours;
            menuRim = pixel(level.width(), 0, 0);
            menuGround = pixel(level.width(), level.width() - 3, 2);
            // The menu closes before Cancel is pressed, so that the click meets only the dialog.
            menu->close();
        }
        press(dialog, MainSetupForm::kCancelId);
    });
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(blankEdge, 0x303030u) << "the blank plate's edge";
    EXPECT_EQ(blankMiddle, 0x363636u) << "the blank plate, without a caption";
    EXPECT_EQ(menuRim, 0x5A5A5Au) << "the menu plate's rim";
    EXPECT_EQ(menuGround, 0x303030u) << "the menu plate's ground";
    EXPECT_EQ(rowColours, (std::array<uint32_t, 2>{0xFFE6E6E6u, 0xFFFFFFFFu})) << "light rows, the hot one white";
}

TEST(AudioSetupTexts, LatenciesRoundToTenthsAndDropTheDecimalFromOneHundred)
{
    // The cases sit around the change of format: 4389 frames at 44.1 kHz are 99.52 ms and keep a
    // decimal, 4410 are exactly 100 and lose it. 8820 at 48 kHz are 183.75 ms and round up to 184,
    // and zero still shows "0.0 ms".
    const struct {
        double frames, rate;
        const char* text;
    } cases[] = {{512, 44100, "11.6 ms"}, {128, 44100, "2.9 ms"}, {4410, 44100, "100 ms"},
                 {4389, 44100, "99.5 ms"}, {8820, 48000, "184 ms"}, {0, 44100, "0.0 ms"}};
    for (const auto& c : cases)
        EXPECT_EQ(QV::AB::latencyText(QV::AB::latencyMilliseconds(c.frames, c.rate)), c.text) << c.frames;
}

} // namespace
