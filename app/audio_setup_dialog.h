#pragma once
// The audio setup dialog ("Audio and MIDI Settings"): the page buttons
// (Audio, Routing, MIDI) over the three pages, OK and Cancel. Every choice
// is applied at once through the host interface; closing with OK stores the
// configuration in force, closing otherwise restores the stored one.
//
// - The Audio page (ImpQSASoundCardForm): driver, device and whether it
//   runs, the sample rate, the block size and the latencies it gives.
// - The Routing page (ImpQSARoutingForm): which device channel each host
//   channel of a direction goes to.
// - The MIDI page (ImpQSAMidiForm): the MIDI ports of a direction, switched
//   on (to a port number) and off.
// Each page is a form of its own, held by an EmbeddedSubFormControl, so that
// other dialogs can embed the Audio and MIDI pages too.
//
// The option flags rule pages out: 1 the MIDI page, 2 and 4 the MIDI page's
// Inputs and Outputs, 8 the Routing page (the standalone program opens the
// dialog with 8).
//
// Threads: GUI thread; the host's device notices reach the forms there.

#include "host/interface_qsa.h"

#include "ui/toolkit/control.h"
#include "ui/toolkit/dialog.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/menu_controls.h"
#include "ui/toolkit/sub_form_control.h"

#include <cstdint>
#include <functional>
#include <memory>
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

// The option flags.
inline constexpr int32_t kSetupNoMidiPage = 1;
inline constexpr int32_t kSetupNoMidiInputs = 2;
inline constexpr int32_t kSetupNoMidiOutputs = 4;
inline constexpr int32_t kSetupNoRouting = 8;

// The latency of `frames` at `rate` in milliseconds, to a tenth.
double latencyMilliseconds(double frames, double rate) noexcept;
// "11.6 ms", or without the decimal from 100 ms on ("120 ms").
std::string latencyText(double milliseconds);
// A block-size slider value as the block size it sets: the nearest multiple
// of 32, held to 32..2048.
int32_t snappedBlockSize(double value) noexcept;

// What the pages share: the host, listening to it while open, their texts
// and their popup menus.
class SetupPage : public QV::QGL::Form, protected QV::QGL::ControlListener, protected HostListener {
public:
    static constexpr int32_t kWidth = 520;
    static constexpr int32_t kHeight = 250;

    SetupPage(InterfaceQSA& host, HostConfigurationStore* store, int32_t flags);
    ~SetupPage() override;
    QV::QGL::Control* control(int32_t id) { return findControl(id); }
    // A label's or a button's text.
    std::string text(int32_t id);
    // The rows of a two-column list.
    std::vector<std::pair<std::string, std::string>> rows(int32_t listId);
    // Brings the page up to date with the host.
    virtual void refresh() = 0;

    void open() override;
    void close() override;

protected:
    // Opens `menu` with its point at (x, y) of this form.
    bool popupAt(QV::QGL::PopupMenuControl& menu, int32_t x, int32_t y);
    // The native window of the dialog, 0 without one.
    int64_t nativeWindow() const;
    void hostEvent(int32_t code) override;
    virtual bool hears(int32_t code) const = 0;

    InterfaceQSA& host_;
    HostConfigurationStore* store_;
    int32_t flags_;

private:
    bool listening_ = false;
};

class ImpQSASoundCardForm : public SetupPage {
public:
    enum ControlId : int32_t {
        kDriverMenuId = 1,
        kBlockSliderId = 2,
        kRateMenuId = 3,
        kDeviceMenuId = 4,
        kStatusId = 8,
        kInputCaptionId = 12,
        kInputLatencyId = 13,
        kProcessingLatencyId = 16,
        kBlockSizeTextId = 19,
        kRateCaptionId = 21,
        kOutputLatencyId = 22,
        kOverallLatencyId = 24,
        kBlockCaptionId = 27,
        kControlPanelId = 103,
        kMenuPopupId = 5555,
    };
    static constexpr int32_t kFormId = 5001;

    ImpQSASoundCardForm(InterfaceQSA& host, HostConfigurationStore* store, int32_t flags);
    void refresh() override;
    // What the driver, device and rate menus offer, and a choice from them
    // (the entry's index).
    std::vector<std::string> menuEntries(int32_t menuId);
    void chooseMenuEntry(int32_t menuId, int32_t index);
    // Opens a menu button's menu below it, filled afresh; false when empty.
    bool openMenu(int32_t menuId);
    QV::QGL::PopupMenuControl* menu() noexcept { return menu_; }
    // The block-size slider moved to `value`.
    void moveBlockSlider(double value);

    void open() override;

private:
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    bool hears(int32_t code) const override;
    void showControl(int32_t id, bool on);

    std::vector<std::pair<QV::QSA::AudioDevice*, std::string>> deviceEntries_;
    std::vector<unsigned> rateEntries_;
    QV::QGL::PopupMenuControl* menu_ = nullptr;
    int32_t openMenuId_ = 0;
};

class ImpQSARoutingForm : public SetupPage {
public:
    enum ControlId : int32_t { kListId = 1, kInputsId = 116, kOutputsId = 117, kChannelPopupId = 5556 };
    static constexpr int32_t kFormId = 5008;

    ImpQSARoutingForm(InterfaceQSA& host, HostConfigurationStore* store, int32_t flags);
    void refresh() override;
    // The direction shown (true: inputs).
    void showDirection(bool inputs);
    // The texts a row offers: "- not connected -", then "k: name".
    std::vector<std::string> channelChoices(bool inputs);
    // The channel menu of a row, opened below its second cell; a choice
    // from it (position 0 unconnected, k device channel k - 1).
    bool openChannelMenu(int32_t row);
    void chooseChannelEntry(int32_t position);
    QV::QGL::PopupMenuControl* channelMenu() noexcept { return menu_; }

private:
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    bool hears(int32_t code) const override;

    bool inputs_ = false;
    QV::QGL::PopupMenuControl* menu_ = nullptr;
    int32_t menuRow_ = -1;
};

class ImpQSAMidiForm : public SetupPage {
public:
    enum ControlId : int32_t { kListId = 1, kInputsId = 116, kOutputsId = 117, kPortPopupId = 5557 };
    static constexpr int32_t kFormId = 5008;
    // "Off" in the port menu carries this; port names their numbers.
    static constexpr int32_t kPortOff = -2;

    ImpQSAMidiForm(InterfaceQSA& host, HostConfigurationStore* store, int32_t flags);
    void refresh() override;
    // The direction shown (0 inputs, 1 outputs).
    void showDirection(int32_t direction);
    // The port menu of a row, opened below its second cell; a choice from
    // it (the entry's position).
    bool openPortMenu(int32_t row);
    void choosePortEntry(int32_t position);
    QV::QGL::PopupMenuControl* portMenu() noexcept { return menu_; }

private:
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    bool hears(int32_t code) const override;

    int32_t direction_ = 0;
    std::vector<LockedMidiDevice*> ports_;
    QV::QGL::PopupMenuControl* menu_ = nullptr;
    LockedMidiDevice* menuPort_ = nullptr;
    std::vector<int32_t> menuNumbers_;
};

// A control that embeds one page, made with the host interface.
template <class Page>
class EmbeddedSubFormControl : public QV::QGL::SubFormControl {
public:
    EmbeddedSubFormControl(InterfaceQSA& host, HostConfigurationStore* store, int32_t flags)
        : host_(host), store_(store), flags_(flags)
    {
    }
    std::unique_ptr<QV::QGL::Form> createForm() override { return std::make_unique<Page>(host_, store_, flags_); }
    Page* page() const noexcept { return static_cast<Page*>(embeddedForm()); }

private:
    InterfaceQSA& host_;
    HostConfigurationStore* store_;
    int32_t flags_;
};

class MainSetupForm : public QV::QGL::Form, private QV::QGL::ControlListener, private HostListener {
public:
    enum ControlId : int32_t {
        kAudioPageId = 3,
        kOkId = 4,
        kCancelId = 5,
        kRoutingPageId = 8,
        kMidiPageId = 9,
        kAudioButtonId = 100,
        kRoutingButtonId = 103,
        kMidiButtonId = 104,
    };
    static constexpr int32_t kWidth = SetupPage::kWidth;
    static constexpr int32_t kHeight = 330;
    static constexpr int32_t kPageTop = 36;

    // `store` probes the devices when none is attached (may be null).
    MainSetupForm(InterfaceQSA& host, HostConfigurationStore* store, int32_t flags);
    ~MainSetupForm() override;

    // The dialog's result: -1 while open, 1 OK, 0 Cancel.
    int32_t result() const noexcept { return result_; }
    std::function<void()> onEnd;

    // Shows a page: 0 Audio, 1 Routing, 2 MIDI.
    void showPage(int32_t page);
    int32_t page() const noexcept { return page_; }
    // The pages, null before the form opened.
    ImpQSASoundCardForm* audioPage() const noexcept { return audio_->page(); }
    ImpQSARoutingForm* routingPage() const noexcept { return routing_->page(); }
    ImpQSAMidiForm* midiPage() const noexcept { return midi_->page(); }
    QV::QGL::Control* control(int32_t id) { return findControl(id); }
    std::string text(int32_t id);

    void open() override;
    void close() override;
    // Return that no control takes is OK's, as in the system's dialogs.
    bool handleEvent(int32_t code, intptr_t data) override;

private:
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    void hostEvent(int32_t code) override;
    void finish(int32_t result);
    void updateRoutingButton();

    InterfaceQSA& host_;
    int32_t flags_;
    int32_t result_ = -1;
    int32_t page_ = 0;
    bool listening_ = false;
    EmbeddedSubFormControl<ImpQSASoundCardForm>* audio_ = nullptr;
    EmbeddedSubFormControl<ImpQSARoutingForm>* routing_ = nullptr;
    EmbeddedSubFormControl<ImpQSAMidiForm>* midi_ = nullptr;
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
// and, when it closes, stores the configuration in force on OK; on Cancel,
// Escape or the close box the stored one is restored. The dialog's result,
// 1 OK and 0 otherwise (-1 when it could not run: nothing is stored or
// restored then).
int32_t runSetupDialog(InterfaceQSA& host, HostConfigurationStore* store, QV::QGL::ResourceManager* resources,
                       QV::UIA::WindowBase* parent, const std::string& title, int32_t flags);

} // namespace QV::AB
