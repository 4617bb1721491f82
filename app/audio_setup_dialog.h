#pragma once
// The audio setup dialog ("Audio and MIDI Settings"): the page buttons
// (Audio, Routing, MIDI), OK and Cancel, and the Audio page, where the user
// sees the driver, the device and whether it runs, the sample rate, the
// block size and the latencies it gives. Every choice is applied at once
// through the host interface; closing with OK stores the configuration in
// force, closing otherwise restores the stored one.
//
// The Audio page's controls carry their page ids plus kAudioPageIds. The
// option flags disable pages: 1 the MIDI page, 8 the Routing page (the
// standalone program opens the dialog with 8).
//
// Threads: GUI thread; the host's device notices reach the form there.

#include "host/interface_qsa.h"

#include "ui/toolkit/control.h"
#include "ui/toolkit/dialog.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/menu_controls.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace QV::QGL {
class ResourceManager;
}
namespace QV::UIA {
class WindowBase;
}

namespace QV::AB {

inline constexpr const char* kSetupDialogTitle = "Audio and MIDI Settings";

// The latency of `frames` at `rate` in milliseconds, to a tenth.
double latencyMilliseconds(double frames, double rate) noexcept;
// "11.6 ms", or without the decimal from 100 ms on ("120 ms").
std::string latencyText(double milliseconds);
// A block-size slider value as the block size it sets: the nearest multiple
// of 32, held to 32..2048.
int32_t snappedBlockSize(double value) noexcept;

class MainSetupForm : public QV::QGL::Form, private QV::QGL::ControlListener, private HostListener {
public:
    enum ControlId : int32_t {
        kPageArea = 3,
        kOkId = 4,
        kCancelId = 5,
        kBackgroundId = 7,
        kAudioButtonId = 100,
        kRoutingButtonId = 103,
        kMidiButtonId = 104,
        // The Audio page.
        kAudioPageIds = 1000,
        kDriverMenuId = kAudioPageIds + 1,
        kBlockSliderId = kAudioPageIds + 2,
        kRateMenuId = kAudioPageIds + 3,
        kDeviceMenuId = kAudioPageIds + 4,
        kStatusId = kAudioPageIds + 8,
        kInputCaptionId = kAudioPageIds + 12,
        kInputLatencyId = kAudioPageIds + 13,
        kProcessingLatencyId = kAudioPageIds + 16,
        kBlockSizeTextId = kAudioPageIds + 19,
        kRateCaptionId = kAudioPageIds + 21,
        kOutputLatencyId = kAudioPageIds + 22,
        kOverallLatencyId = kAudioPageIds + 24,
        kBlockCaptionId = kAudioPageIds + 27,
        kControlPanelId = kAudioPageIds + 103,
        // The menu the driver, device and rate buttons open.
        kMenuPopupId = 5555,
        // The Routing page.
        kRoutingPageIds = 2000,
        kRoutingListId = kRoutingPageIds + 1,
        kRoutingInputsId = kRoutingPageIds + 116,
        kRoutingOutputsId = kRoutingPageIds + 117,
        kChannelPopupId = 5556,
        // The MIDI page.
        kMidiPageIds = 3000,
        kMidiListId = kMidiPageIds + 1,
        kMidiInputsId = kMidiPageIds + 116,
        kMidiOutputsId = kMidiPageIds + 117,
        kPortPopupId = 5557,
    };
    // The ports' menu: "Off" carries this, the port names their numbers.
    static constexpr int32_t kPortOff = -2;
    static constexpr int32_t kNoMidiPage = 1;
    static constexpr int32_t kNoMidiInputs = 2;
    static constexpr int32_t kNoMidiOutputs = 4;
    static constexpr int32_t kNoRouting = 8;
    static constexpr int32_t kWidth = 520;
    static constexpr int32_t kHeight = 330;

    // `store` probes the devices when none is attached (may be null).
    MainSetupForm(InterfaceQSA& host, HostConfigurationStore* store, int32_t flags);
    ~MainSetupForm() override;

    // The dialog's result: -1 while open, 1 OK, 0 Cancel.
    int32_t result() const noexcept { return result_; }
    std::function<void()> onEnd;

    // Brings the Audio page up to date with the host.
    void refreshAudioPage();
    // What the driver, device and rate menus offer when they open, and a
    // choice from them (the entry's index).
    std::vector<std::string> menuEntries(int32_t menuId);
    void chooseMenuEntry(int32_t menuId, int32_t index);
    // Shows a page: 0 Audio, 1 Routing, 2 MIDI.
    void showPage(int32_t page);
    int32_t page() const noexcept { return page_; }
    // The Routing page: the direction shown (true inputs), its rows (the
    // host channel's bus and speaker, the device channel it is routed to),
    // the channel menu of a row and a choice from it (the position: 0 not
    // connected, k device channel k - 1).
    void showRoutingDirection(bool inputs);
    void refreshRoutingPage();
    std::vector<std::pair<std::string, std::string>> routingRows();
    bool openChannelMenu(int32_t row);
    void chooseChannelEntry(int32_t position);
    QV::QGL::PopupMenuControl* channelMenu() noexcept { return channelMenu_; }
    // The texts a routing row offers: "- not connected -", then "k: name".
    std::vector<std::string> channelChoices(bool inputs);
    // The MIDI page: the direction shown (0 inputs, 1 outputs), its rows
    // (name, status) and the port menu of a row, opened at the row; a choice
    // from it (the entry's position).
    void showMidiDirection(int32_t direction);
    void refreshMidiPage();
    std::vector<std::pair<std::string, std::string>> midiRows();
    bool openPortMenu(int32_t row);
    void choosePortEntry(int32_t position);
    QV::QGL::PopupMenuControl* portMenu() noexcept { return portMenu_; }
    // Opens the menu of a menu button below it, filled afresh; false when it
    // offers nothing.
    bool openMenu(int32_t menuId);
    QV::QGL::PopupMenuControl* menu() noexcept { return menu_; }
    // The block-size slider moved to `value`.
    void moveBlockSlider(double value);
    QV::QGL::Control* control(int32_t id) { return findControl(id); }
    std::string text(int32_t id);

    // --- Form ---
    void open() override;
    void close() override;

private:
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    void hostEvent(int32_t code) override;
    void build();
    void finish(int32_t result);
    void showControl(int32_t id, bool on);
    void updateRoutingButton();

    InterfaceQSA& host_;
    HostConfigurationStore* store_;
    int32_t flags_;
    int32_t result_ = -1;
    bool listening_ = false;
    std::vector<std::pair<QV::QSA::AudioDevice*, std::string>> deviceEntries_;
    std::vector<unsigned> rateEntries_;
    QV::QGL::PopupMenuControl* menu_ = nullptr;
    int32_t openMenuId_ = 0;
    int32_t page_ = 0;
    std::vector<int32_t> audioPageIds_;
    std::vector<int32_t> midiPageIds_;
    std::vector<int32_t> routingPageIds_;
    bool routingInputs_ = false;
    QV::QGL::PopupMenuControl* channelMenu_ = nullptr;
    int32_t channelMenuRow_ = -1;
    void buildRoutingPage();
    int32_t midiDirection_ = 0;
    std::vector<LockedMidiDevice*> midiPorts_;
    QV::QGL::PopupMenuControl* portMenu_ = nullptr;
    LockedMidiDevice* portMenuPort_ = nullptr;
    std::vector<int32_t> portMenuNumbers_;
    void buildMidiPage();
    bool popupBelow(QV::QGL::PopupMenuControl& menu, int32_t x, int32_t y);
};

class ImpQSASetupDialog : public QV::QGL::Dialog {
public:
    ImpQSASetupDialog(QV::QGL::ResourceManager* resources, InterfaceQSA& host, HostConfigurationStore* store,
                      int32_t flags);
    MainSetupForm& form() noexcept { return form_; }
    // Runs modally over the parent (null: none).
    bool runModal(QV::UIA::WindowBase* parent, const std::string& title);
    // The dialog that runs now, null when none.
    static ImpQSASetupDialog* running() noexcept;

private:
    MainSetupForm form_;
    ImpQSASetupDialog* outer_ = nullptr;
};

// Opens the dialog modally ("Audio and MIDI Settings" for an empty title)
// and, when it closes, stores the configuration in force after OK or
// restores the stored one otherwise. The dialog's result (-1 when it could
// not run: nothing is stored or restored then).
int32_t runSetupDialog(InterfaceQSA& host, HostConfigurationStore* store, QV::QGL::ResourceManager* resources,
                       QV::UIA::WindowBase* parent, const std::string& title, int32_t flags);

} // namespace QV::AB
