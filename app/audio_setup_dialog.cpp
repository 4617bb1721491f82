/*
 * Lets the user choose audio driver, device, sample rate and buffer size, route host channels to
 * device channels and switch MIDI ports, in a modal dialog with three pages lying on one another.
 * Choices go to the host at once, and refresh() then reads the host again to fill the controls.
 * While open, the forms also listen to the host and redraw on the notices that concern them. When
 * the dialog ends, runSetupDialog saves the configuration after OK and loads it again otherwise.
 * Popup menus work in two halves: opening one records what it belongs to, and its later change
 * event is resolved against that record.
 */
#include "app/audio_setup_dialog.h"

#include "app/dialog_controls.h"

#include "host/host_midi_device.h"
#include "varave/abcore/instrument.h"

#include "ui/toolkit/frame.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/list_control.h"
#include "ui/toolkit/selector_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/key_codes.h"
#include "ui/window/window_description.h"
#include "ui/window/return_key.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>

namespace QV::AB {

namespace {

// Names the innermost setup dialog inside runModal, and is null when none runs.
ImpQSASetupDialog* gRunningSetupDialog = nullptr;

constexpr int32_t kMinimumBlock = 32;
constexpr int32_t kMaximumBlock = 2048;
// Going from 32 to 2048 in units of 32 makes (2048 - 32) / 32 = 63 intervals, so this number must
// follow any change to the two limits above it or to the unit used by snappedBlockSize.
constexpr int32_t kBlockSteps = 63;
constexpr const char* kNotConnected = "- not connected -";

// The pages' popup menus: light rows on the skin's dark menu plate, the
// row under the pointer in white.
class SetupMenu : public QV::QGL::PopupMenuControl {
public:
    static constexpr int32_t kPlatePicture = 5003;
    SetupMenu() { setPictureIds(kPlatePicture, 0); }
    std::unique_ptr<QV::QGL::DETAIL::StandardMenuControl> createLevelList(const QV::QGL::MenuPath& path,
                                                                          int32_t level) override
    {
        // The base class builds the level and only its two text colours are replaced; a null list
        // is passed on as it is.
        auto list = QV::QGL::PopupMenuControl::createLevelList(path, level);
        if (list)
            list->style().textColours = {0xFFE6E6E6u, 0xFFFFFFFFu};
        return list;
    }
};

QV::QGL::SwitchControl* switchOf(SetupPage& page, int32_t id)
{
    // Null when the id is missing or names another kind of control. The Routing and MIDI pages use
    // the result unchecked in refresh(), so their direction ids must stay switches.
    return dynamic_cast<QV::QGL::SwitchControl*>(page.control(id));
}

// The rows a bus of this channel layout has.
int32_t rowsOfLayout(int32_t layout)
{
    // Layouts 0 to 8 go through the table, so 3 and 4 both give three rows and 7 gives six.
    // Anything above counts as eight channels and a negative layout as none; the Routing page
    // raises a result of 0 to one row.
    static constexpr int32_t kRows[] = {0, 1, 2, 3, 3, 4, 5, 6, 7};
    return layout < 0 ? 0 : layout < 9 ? kRows[layout] : 8;
}

// The speaker of channel `index` of a bus of this layout.
const char* speakerLabel(int32_t layout, int32_t index)
{
    // Indexed by the same layout number as the row table, and from 2 to 9 the number of labels
    // equals the number of rows. Keep the two in step, or rows would show "?" or labels would go
    // unused.
    static const std::vector<std::vector<const char*>> kLabels = {
        {},
        {},
        {"L", "R"},
        {"L", "R", "Cs"},
        {"L", "R", "C"},
        {"L", "R", "Ls", "Rs"},
        {"L", "R", "C", "Ls", "Rs"},
        {"L", "R", "C", "LFE", "Ls", "Rs"},
        {"L", "R", "C", "LFE", "Ls", "Rs", "Cs"},
        {"L", "R", "C", "LFE", "Ls", "Rs", "Lc", "Rc"}};
    // Layouts above 9 borrow the eight labels of 9, matching the eight rows they are given.
    // Layouts 0 and 1 have no labels and answer "?".
    const auto& labels = kLabels[size_t(std::clamp(layout, 0, 9))];
    return index >= 0 && size_t(index) < labels.size() ? labels[size_t(index)] : "?";
}

// A two-column list of a page: rows and selection kept as the page had them.
QV::QGL::ListControl* addPageList(QV::QGL::Form& form, int32_t id, QV::QGL::ControlListener* listener)
{
    auto* list = dialogcontrols::addList(form, id, {12, 30, SetupPage::kWidth - 12, SetupPage::kHeight - 4}, 0,
                                         listener);
    list->setColumnCount(2);
    return list;
}

} // namespace

// Scaling by 10000, rounding and dividing by 10 keeps one decimal: 512 frames at 44100 give 116.1,
// then 116, then 11.6 ms. The rate must not be zero; the Audio page checks that before it calls.
double latencyMilliseconds(double frames, double rate) noexcept { return std::round(frames * 10000.0 / rate) / 10.0; }

std::string latencyText(double milliseconds)
{
    char text[32];
    // The decimal is dropped from 100 ms on: 99.9 prints as "99.9 ms" and 116.1 as "116 ms".
    std::snprintf(text, sizeof text, milliseconds >= 100.0 ? "%0.0f ms" : "%0.1f ms", milliseconds);
    return text;
}

int32_t snappedBlockSize(double value) noexcept
{
    // Rounds to the nearest multiple of 32: 100 / 32 is 3.125, which becomes 3 steps and 96
    // frames.
    const double steps = std::round(value / double(kMinimumBlock));
    // Written as a negation so that NaN takes this branch too, since every comparison with NaN is
    // false and converting it to an integer further down would be undefined. A value of 10 rounds
    // to 0 steps and gives 32.
    if (!(steps >= 1.0))
        return kMinimumBlock;
    // The upper limit is applied while the value is still a double, so a huge input is cut to 2048
    // before the conversion and cannot overflow the integer.
    return int32_t(std::min(steps * kMinimumBlock, double(kMaximumBlock)));
}

// --- SetupPage ---------------------------------------------------------------------------------------

SetupPage::SetupPage(InterfaceQSA& host, HostConfigurationStore* store, int32_t flags)
    : host_(host), store_(store), flags_(flags)
{
    setBackgroundMode(kBackgroundColour);
    setBackgroundColour(dialogcontrols::kPanelColour);
    Form::setSize(kWidth, kHeight);
}

SetupPage::~SetupPage()
{
    // Covers a page destroyed without close(); otherwise the host would keep a pointer to a dead
    // listener.
    if (listening_)
        host_.removeListener(this);
}

void SetupPage::open()
{
    Form::open();
    refresh();
    // The flag keeps a repeated open() from registering the page twice, and lets close() and the
    // destructor remove it exactly once between them.
    if (!listening_) {
        host_.addListener(this);
        listening_ = true;
    }
}

void SetupPage::close()
{
    if (listening_) {
        host_.removeListener(this);
        listening_ = false;
    }
    Form::close();
}

void SetupPage::hostEvent(int32_t code)
{
    // hears() is the derived page's filter: each page names the notices that can change what it
    // shows, and the others cause no redraw.
    if (hears(code))
        refresh();
}

std::string SetupPage::text(int32_t id)
{
    QV::QGL::Control* found = control(id);
    if (auto* label = dynamic_cast<QV::QGL::LabelControl*>(found))
        return label->text();
    if (auto* button = dynamic_cast<QV::QGL::SwitchControl*>(found))
        return button->text();
    return std::string();
}

std::vector<std::pair<std::string, std::string>> SetupPage::rows(int32_t listId)
{
    // An id that does not name a list gives an empty result. Only columns 0 and 1 are read, the
    // two that addPageList sets up.
    std::vector<std::pair<std::string, std::string>> rows;
    if (auto* list = dynamic_cast<QV::QGL::ListControl*>(control(listId)))
        for (int32_t row = 0; row < list->rowCount(); ++row)
            rows.emplace_back(list->cellText(row, 0), list->cellText(row, 1));
    return rows;
}

bool SetupPage::popupAt(QV::QGL::PopupMenuControl& menu, int32_t x, int32_t y)
{
    // The point comes in the form's own coordinates and is converted twice, first to the window
    // and then to the screen. When the page sits in no frame or window, the second conversion is
    // left out.
    toWindow(x, y);
    QV::UIA::Point at{x, y};
    if (QV::QGL::Frame* frame = container() ? container()->hostingFrame() : nullptr)
        if (QV::UIA::WindowBase* window = frame->window())
            at = window->clientToScreen(at);
    // The menu takes its pick point 4 pixels in from its corner.
    return menu.popupAt({at.x + 4, at.y + 4}, pictureManager());
}

int64_t SetupPage::nativeWindow() const
{
    // Answers 0 when the page is not in a window, so the caller passes on a null owner handle.
    if (QV::QGL::Frame* frame = container() ? container()->hostingFrame() : nullptr)
        if (const QV::UIA::WindowBase* window = frame->window())
            return int64_t(window->getHandle());
    return 0;
}

// --- The Audio page ------------------------------------------------------------------------------------

ImpQSASoundCardForm::ImpQSASoundCardForm(InterfaceQSA& host, HostConfigurationStore* store, int32_t flags)
    : SetupPage(host, store, flags)
{
    using namespace dialogcontrols;
    addText(*this, 9, {12, 6, 400, 22}, "Device driver configuration");
    // Each row pairs a caption with its value control. Status is the one value that is plain text;
    // the other three are buttons that open a menu when pressed.
    const struct {
        int32_t caption, value;
        const char* text;
        int32_t top;
    } rows[] = {{5, kDriverMenuId, "Driver", 28},
                {7, kDeviceMenuId, "Device", 52},
                {6, kStatusId, "Status", 76},
                {kRateCaptionId, kRateMenuId, "Sample rate", 100}};
    for (const auto& row : rows) {
        addText(*this, row.caption, {12, row.top, 130, row.top + 18}, row.text);
        if (row.value == kStatusId)
            addText(*this, row.value, {136, row.top, kWidth - 20, row.top + 18}, std::string());
        else
            addButton(*this, row.value, {136, row.top, kWidth - 20, row.top + 18}, "", false, this);
    }
    addText(*this, kBlockCaptionId, {12, 124, 130, 142}, "Latency");
    auto* slider = dialogcontrols::addControl<QV::QGL::SelectorControl>(*this, kBlockSliderId, {136, 124, 400, 142},
                                                                       this);
    slider->setRange(kMinimumBlock, kMaximumBlock);
    slider->setSteps(kBlockSteps);
    slider->setColour(kButtonColour);
    addText(*this, kBlockSizeTextId, {404, 124, kWidth - 20, 142}, std::string());
    const struct {
        int32_t caption, value;
        const char* text;
        int32_t left;
    } latencies[] = {{kInputCaptionId, kInputLatencyId, "Input", 12},
                     {15, kProcessingLatencyId, "Processing", 136},
                     {17, kOutputLatencyId, "Output", 260},
                     {23, kOverallLatencyId, "Overall", 384}};
    for (const auto& latency : latencies) {
        addText(*this, latency.caption, {latency.left, 154, latency.left + 116, 170}, latency.text);
        addText(*this, latency.value, {latency.left, 172, latency.left + 116, 188}, std::string());
    }
    addButton(*this, kControlPanelId, {12, 200, 140, 220}, "ASIO Config", false, this);
    // One popup serves all three menu buttons. It is a child control so that its picks arrive in
    // onControlEvent, and its rectangle is empty because popupAt places it on each opening.
    menu_ = dialogcontrols::addControl<SetupMenu>(*this, kMenuPopupId, {0, 0, 0, 0}, this);
}

void ImpQSASoundCardForm::open()
{
    // Without a device, every listed one is tried until one opens.
    if (host_.hasNoDevice() && store_)
        store_->probeStartupDevice(host_, std::string());
    // The base open comes after the probe so that its first refresh already shows a device the
    // probe may have opened.
    SetupPage::open();
}

bool ImpQSASoundCardForm::hears(int32_t code) const
{
    return code == InterfaceQSA::kAudioDeviceAdded || code == InterfaceQSA::kAudioDeviceRemoved
        || code == InterfaceQSA::kDeviceSettingsChanged;
}

void ImpQSASoundCardForm::showControl(int32_t id, bool on)
{
    // Visibility and enabling move together, so a hidden control is also disabled; an unknown id
    // is ignored.
    if (QV::QGL::Control* found = control(id)) {
        found->setVisible(on);
        found->setEnabled(on);
    }
}

void ImpQSASoundCardForm::refresh()
{
    auto label = [this](int32_t id, const std::string& value) {
        if (auto* found = dynamic_cast<QV::QGL::LabelControl*>(control(id)))
            found->setTextString(value);
    };
    auto button = [this](int32_t id, const std::string& value) {
        if (auto* found = switchOf(*this, id))
            found->setTextString(value);
    };
    const bool attached = !host_.hasNoDevice();
    button(kDriverMenuId, host_.getDriverName());
    button(kDeviceMenuId, host_.getDeviceName());
    showControl(kControlPanelId, attached && host_.hasControlPanel());
    label(kStatusId, !attached ? "Not present" : host_.isDeviceRunning() ? "Running" : "Stopped");
    // This shows the buffer slider for any attached device; the end of the function narrows it to
    // devices whose buffer size can be set, so that later call must stay after this loop.
    for (int32_t id : {int32_t(kRateCaptionId), int32_t(kRateMenuId), int32_t(kBlockCaptionId),
                       int32_t(kBlockSizeTextId), int32_t(kBlockSliderId)})
        showControl(id, attached);

    const unsigned rate = host_.getSampleRate();
    const int32_t block = host_.getBlockSize();
    if (attached) {
        button(kRateMenuId, std::to_string(rate));
        std::vector<unsigned> rates;
        const bool listed = host_.currentDevice().getSampleRates(rates);
        // The rate button is disabled only when the device did list its rates and offers no more
        // than one. A device that cannot list them keeps the button enabled.
        control(kRateMenuId)->setEnabled(!listed || rates.size() > 1);
        label(kBlockSizeTextId, std::to_string(block) + " Samples");
    }
    unsigned inputFrames = 0, outputFrames = 0;
    // The order of the tests matters: the current device is asked only when one is attached, and a
    // zero rate stops here before it can become a divisor.
    const bool known = attached && rate != 0 && host_.currentDevice().getLatencies(inputFrames, outputFrames);
    const bool inputs = host_.getChannelCount(true) != 0;
    control(kInputLatencyId)->setVisible(inputs);
    if (known) {
        // Without host inputs the input figure is hidden and counts as 0, so it does not add to
        // the overall latency.
        const double input = inputs ? latencyMilliseconds(inputFrames, rate) : 0.0;
        const double processing = latencyMilliseconds(block, rate);
        const double output = latencyMilliseconds(outputFrames, rate);
        label(kInputLatencyId, latencyText(input));
        label(kProcessingLatencyId, latencyText(processing));
        label(kOutputLatencyId, latencyText(output));
        // The total adds the parts after each was rounded to a tenth, so it agrees with the
        // figures beside it. Three parts of 512 frames at 48000 show 10.7 each and 32.1 overall,
        // where 1536 frames converted in one go would give 32.0.
        label(kOverallLatencyId, latencyText(input + processing + output));
    } else {
        for (int32_t id : {int32_t(kInputLatencyId), int32_t(kProcessingLatencyId), int32_t(kOutputLatencyId),
                           int32_t(kOverallLatencyId)})
            label(id, "??? ms");
    }
    const bool resizable = attached && host_.currentDevice().canSetBufferSize();
    showControl(kBlockSliderId, resizable);
    if (resizable)
        static_cast<QV::QGL::SelectorControl*>(control(kBlockSliderId))->setValue(block);
}

// Besides returning the texts, this fills deviceEntries_ or rateEntries_ in the same order.
// chooseMenuEntry indexes those vectors, so the menu must be built here before a pick can be
// resolved.
std::vector<std::string> ImpQSASoundCardForm::menuEntries(int32_t menuId)
{
    std::vector<std::string> entries;
    switch (menuId) {
    case kDriverMenuId:
        host_.listDriverNames(entries);
        break;
    case kDeviceMenuId:
        deviceEntries_.clear();
        host_.listDevicesInOrder(deviceEntries_, host_.getDriverName());
        for (const auto& [device, name] : deviceEntries_)
            entries.push_back(name);
        break;
    case kRateMenuId:
        rateEntries_.clear();
        host_.getSupportedSampleRates(rateEntries_);
        for (unsigned rate : rateEntries_)
            entries.push_back(std::to_string(rate));
        break;
    default:
        break;
    }
    return entries;
}

void ImpQSASoundCardForm::chooseMenuEntry(int32_t menuId, int32_t index)
{
    if (index < 0)
        return;
    if (menuId == kDriverMenuId) {
        // Driver names are not cached by menuEntries, so they are listed again and the index is
        // checked against the new list. Picking the driver already in use does nothing, and
        // without a store a pick has no effect either.
        std::vector<std::string> names;
        host_.listDriverNames(names);
        // A driver change refreshes through the notices that follow it.
        if (size_t(index) < names.size() && names[size_t(index)] != host_.getDriverName() && store_)
            store_->probeStartupDevice(host_, names[size_t(index)]);
        return;
    }
    // Both indices are checked against the vectors filled for the menu; one out of range changes
    // nothing and only the refresh follows.
    if (menuId == kDeviceMenuId && size_t(index) < deviceEntries_.size())
        host_.useDevice(deviceEntries_[size_t(index)].first);
    else if (menuId == kRateMenuId && size_t(index) < rateEntries_.size())
        host_.setSampleRate(rateEntries_[size_t(index)]);
    refresh();
}

bool ImpQSASoundCardForm::openMenu(int32_t menuId)
{
    const std::vector<std::string> entries = menuEntries(menuId);
    // The popup still holds the entries of whichever button used it last, so it is closed and
    // emptied before it is filled again.
    menu_->close();
    menu_->clearMenuTree();
    for (size_t i = 0; i < entries.size(); ++i)
        menu_->addMenuEntry({}, std::make_unique<QV::QGL::DETAIL::CommonMenuEntry>(entries[i], int32_t(i)));
    // The pick event carries only a path into the menu, so this is what later tells a driver pick
    // from a device or rate pick.
    openMenuId_ = menuId;
    QV::QGL::Control* button = control(menuId);
    // With no entries, as when no devices are listed, no empty menu pops up and the caller gets
    // false.
    if (entries.empty() || !button)
        return false;
    // Below its button, as wide as the button less 16 pixels.
    menu_->setFixedWidth(std::max(button->width() - 16, 1));
    return popupAt(*menu_, button->rect().left, button->rect().bottom);
}

void ImpQSASoundCardForm::moveBlockSlider(double value)
{
    // The slider gives any value in its range; the host receives a multiple of 32. The refresh
    // then shows the size the host reports, which moves the slider to that position.
    host_.setBlockSize(snappedBlockSize(value));
    refresh();
}

bool ImpQSASoundCardForm::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    switch (controlId) {
    case kMenuPopupId:
        // For this control the event data is a pointer to the menu path, and it is read only in
        // this case. The menus have a single level, so a valid pick is a path of exactly one
        // position.
        if (const auto* path = reinterpret_cast<const QV::QGL::MenuPath*>(data); path && path->size() == 1)
            chooseMenuEntry(openMenuId_, (*path)[0]);
        return true;
    case kDriverMenuId:
    case kDeviceMenuId:
    case kRateMenuId:
        openMenu(controlId);
        return true;
    case kBlockSliderId:
        moveBlockSlider(static_cast<QV::QGL::SelectorControl*>(control(kBlockSliderId))->value());
        return true;
    case kControlPanelId:
        // The driver's panel is owned by the dialog's window.
        host_.showControlPanel(nativeWindow());
        // The driver's own panel can alter rate, buffer size or latency, so the page is read again
        // after the call.
        refresh();
        return true;
    default:
        return false;
    }
}

// --- The Routing page ------------------------------------------------------------------------------------

ImpQSARoutingForm::ImpQSARoutingForm(InterfaceQSA& host, HostConfigurationStore* store, int32_t flags)
    : SetupPage(host, store, flags)
{
    using namespace dialogcontrols;
    auto* inputs = addButton(*this, kInputsId, {12, 6, 112, 24}, "Inputs", true, this);
    auto* outputs = addButton(*this, kOutputsId, {116, 6, 216, 24}, "Outputs", true, this);
    // Without host channels of a direction there is nothing to route.
    if (host_.getChannelCount(true) == 0)
        blankSwitch(*inputs);
    // The outputs switch is only disabled, while the inputs switch above is blanked. Both follow
    // the host's channel counts at the time the form is built, and refresh() does not revisit
    // them.
    outputs->setEnabled(host_.getChannelCount(false) != 0);
    auto* list = addPageList(*this, kListId, this);
    list->setColumnWidth(0, 200);
    list->setColumnWidth(1, 235);
    menu_ = dialogcontrols::addControl<SetupMenu>(*this, kChannelPopupId, {0, 0, 0, 0}, this);
}

bool ImpQSARoutingForm::hears(int32_t code) const
{
    return code == InterfaceQSA::kAudioDeviceAdded || code == InterfaceQSA::kAudioDeviceRemoved
        || code == InterfaceQSA::kDeviceSettingsChanged;
}

std::vector<std::string> ImpQSARoutingForm::channelChoices(bool inputs)
{
    // "Not connected" takes index 0, so device channel k sits at index k + 1; refresh() and the
    // channel menu both rely on this shift.
    std::vector<std::string> choices{kNotConnected};
    // The count includes the "not connected" entry.
    const int32_t count = host_.getDeviceChannelCount(inputs);
    // A count of 3 means two real channels: k runs over 0 and 1, and the entries begin with "1: "
    // and "2: ". A count of 0 or 1 adds nothing.
    for (int32_t k = 0; k + 1 < count; ++k) {
        std::string name;
        const bool named = inputs ? host_.currentDevice().getInputChannelName(unsigned(k), name)
                                  : host_.currentDevice().getOutputChannelName(unsigned(k), name);
        choices.push_back(std::to_string(k + 1) + ": " + (named && !name.empty() ? name : kNotConnected));
    }
    return choices;
}

void ImpQSARoutingForm::showDirection(bool inputs)
{
    inputs_ = inputs;
    refresh();
}

void ImpQSARoutingForm::refresh()
{
    switchOf(*this, kInputsId)->setValue(inputs_ ? 1 : 0);
    switchOf(*this, kOutputsId)->setValue(inputs_ ? 0 : 1);
    auto* list = static_cast<QV::QGL::ListControl*>(control(kListId));
    // Row count and selection are read before the list is cleared, because the selection is given
    // back at the end only when the new list has the same length.
    const int32_t before = list->rowCount();
    const int32_t selected = list->selectedRow();
    list->clearRows();
    const int32_t channels = host_.getChannelCount(inputs_);
    const std::vector<std::string> choices = channelChoices(inputs_);
    // The host's channels, bus by bus; every bus gives at least one row.
    for (uint32_t bus = 0; list->rowCount() < channels && host_.instrument; ++bus) {
        ChannelInfo info;
        info.nameRoom = 64;
        const bool known = inputs_ ? host_.instrument->getInputChannelInfo(bus, info)
                                   : host_.instrument->getOutputChannelInfo(bus, info);
        // A bus the instrument does not know counts as one channel. The minimum of 1 also makes
        // every turn of the outer loop add a row, so it ends after at most as many buses as there
        // are channels.
        const int32_t rows = known ? std::max(rowsOfLayout(info.channelConfig), 1) : 1;
        // The second condition cuts the last bus short when the layouts describe more channels
        // than the host has: three channels over two stereo buses give L, R and L.
        for (int32_t k = 0; k < rows && list->rowCount() < channels; ++k) {
            const int32_t row = list->addRow();
            std::string name = info.name;
            // A bus of layout 1 shows its bare name, since speakerLabel has no label for it and
            // would add "?".
            if (info.channelConfig != 1)
                name += std::string(" ") + speakerLabel(info.channelConfig, k);
            list->setCellText(row, 0, name);
            // A route beyond the device's channels shows as unconnected.
            const int32_t route = host_.getRoute(row, !inputs_);
            // Rows are added in channel order, so the row number is the host channel asked for.
            // With two device channels there are three choices: route 1 shows choices[2], while
            // route 2 fails the test and shows as unconnected.
            const bool connected = route >= 0 && size_t(route) + 1 < choices.size();
            list->setCellText(row, 1, " " + (connected ? choices[size_t(route) + 1] : std::string(kNotConnected)));
        }
    }
    if (list->rowCount() == before && selected >= 0)
        list->setRowSelected(selected, true);
}

bool ImpQSARoutingForm::openChannelMenu(int32_t row)
{
    auto* list = static_cast<QV::QGL::ListControl*>(control(kListId));
    // A device without channels in the direction opens no menu.
    if (row < 0 || row >= list->rowCount() || host_.getDeviceChannelCount(inputs_) <= 1)
        return false;
    // Remembers the host channel this menu is for, since the pick event does not name the row.
    menuRow_ = row;
    menu_->close();
    menu_->clearMenuTree();
    const std::vector<std::string> choices = channelChoices(inputs_);
    // The entries' own numbers start at -1 for "not connected" and so equal the device channel.
    // The pick is handled by its position in the menu, which starts at 0, so the two differ by
    // one.
    for (size_t k = 0; k < choices.size(); ++k)
        menu_->addMenuEntry({}, std::make_unique<QV::QGL::DETAIL::CommonMenuEntry>(choices[k], int32_t(k) - 1));
    // Below the cell where it is seen, the rows scrolled away allowed for.
    const QV::GP::Rect cell = list->cellRect(row, 1);
    // The cell rectangle is in the list's content coordinates, and popupAt expects the page's own.
    const QV::QGL::PanePoint seen = list->fromContent(cell.left, cell.bottom);
    return popupAt(*menu_, seen.x, seen.y);
}

void ImpQSARoutingForm::chooseChannelEntry(int32_t position)
{
    // menuRow_ is negative until a menu has been opened, so a pick without one is ignored.
    if (menuRow_ < 0 || position < 0)
        return;
    // Entry 0 is "not connected"; the route also unroutes the host channel
    // that had the device channel.
    host_.routeFromMenu(menuRow_, position, inputs_);
    refresh();
}

bool ImpQSARoutingForm::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (controlId == kListId && code == QV::QGL::kCellPressedEvent && data) {
        const auto& cell = *reinterpret_cast<const QV::QGL::ListCellEvent*>(data);
        // Only the second column, which shows the connection, opens the menu. A press in the name
        // column counts as handled all the same.
        if (cell.column == 1)
            openChannelMenu(cell.row);
        return true;
    }
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    switch (controlId) {
    case kInputsId:
        showDirection(true);
        return true;
    case kOutputsId:
        showDirection(false);
        return true;
    case kChannelPopupId:
        if (const auto* path = reinterpret_cast<const QV::QGL::MenuPath*>(data); path && path->size() == 1)
            chooseChannelEntry((*path)[0]);
        return true;
    default:
        return false;
    }
}

// --- The MIDI page ----------------------------------------------------------------------------------------

ImpQSAMidiForm::ImpQSAMidiForm(InterfaceQSA& host, HostConfigurationStore* store, int32_t flags)
    : SetupPage(host, store, flags)
{
    using namespace dialogcontrols;
    // Both switches are created without a listener and get one only if the caller's flags allow
    // the direction, so a blanked switch can never send the page to a ruled-out direction.
    auto* inputs = addButton(*this, kInputsId, {12, 6, 112, 24}, "Inputs", true, nullptr);
    auto* outputs = addButton(*this, kOutputsId, {116, 6, 216, 24}, "Outputs", true, nullptr);
    for (const auto& [flag, button] : {std::pair{kSetupNoMidiInputs, inputs}, std::pair{kSetupNoMidiOutputs, outputs}}) {
        if (flags_ & flag)
            blankSwitch(*button);
        else
            button->addListener(this);
    }
    auto* list = addPageList(*this, kListId, this);
    list->setColumnWidth(0, 365);
    list->setColumnWidth(1, 90);
    list->setHeaderText(0, "Device name");
    list->setHeaderText(1, "Status");
    list->setHeaderHidden(false);
    menu_ = dialogcontrols::addControl<SetupMenu>(*this, kPortPopupId, {0, 0, 0, 0}, this);
}

bool ImpQSAMidiForm::hears(int32_t code) const
{
    // Audio device notices are left out: the list is built from MIDI ports and the instrument's
    // port names.
    return code == InterfaceQSA::kMidiDeviceAdded || code == InterfaceQSA::kMidiDeviceRemoved
        || code == InterfaceQSA::kMidiDeviceEvent;
}

void ImpQSAMidiForm::showDirection(int32_t direction)
{
    // The value is compared directly with a port's getType(): 0 lists inputs and 1 lists outputs.
    direction_ = direction;
    refresh();
}

void ImpQSAMidiForm::refresh()
{
    switchOf(*this, kInputsId)->setValue(direction_ == 0 ? 1 : 0);
    switchOf(*this, kOutputsId)->setValue(direction_ == 1 ? 1 : 0);
    std::vector<LockedMidiDevice*> all;
    host_.listMidiDevices(all);
    // ports_ is rebuilt together with the rows, so row i of the list is always ports_[i].
    // openPortMenu depends on that match; a port skipped here must not get a row.
    ports_.clear();
    for (LockedMidiDevice* port : all)
        if (port->getType() == direction_ && port->hasDevice())
            ports_.push_back(port);
    std::map<int, std::string> names;
    if (host_.instrument)
        host_.instrument->getMidiPortNames(names, direction_ == 1);
    auto* list = static_cast<QV::QGL::ListControl*>(control(kListId));
    const int32_t before = list->rowCount();
    const int32_t selected = list->selectedRow();
    list->clearRows();
    for (LockedMidiDevice* port : ports_) {
        const int32_t row = list->addRow();
        list->setCellText(row, 0, port->getName());
        // Three outcomes: a port that is not started reads "Off", a started one shows the
        // instrument's name for its port number, and a started one whose number has no name reads
        // "On".
        std::string status = "Off";
        if (port->isStarted()) {
            const auto named = names.find(port->getPort());
            status = named != names.end() ? named->second : "On";
        }
        list->setCellText(row, 1, status);
    }
    if (list->rowCount() == before && selected >= 0)
        list->setRowSelected(selected, true);
}

bool ImpQSAMidiForm::openPortMenu(int32_t row)
{
    if (row < 0 || size_t(row) >= ports_.size())
        return false;
    // The port itself is kept and not its row, so a refresh that reorders the list while the menu
    // is open does not turn the pick to another port.
    menuPort_ = ports_[size_t(row)];
    std::map<int, std::string> names;
    if (host_.instrument)
        host_.instrument->getMidiPortNames(names, direction_ == 1);
    menu_->close();
    menu_->clearMenuTree();
    // Positions: "Off", the line, then the ports (or "On").
    menuNumbers_ = {kPortOff, kPortOff};
    // menuNumbers_ runs parallel to the menu, and the separator takes a slot as well. Ports 0 and
    // 1 give {off, off, 0, 1}, so position 3 stands for port 1. An entry added to the menu needs
    // its number here too.
    menu_->addMenuEntry({}, std::make_unique<QV::QGL::DETAIL::CommonMenuEntry>("Off", kPortOff));
    menu_->addMenuEntry({}, std::make_unique<QV::QGL::DETAIL::SeparatorMenuEntry>());
    // Without names from the instrument the port's present number is offered as "On", so picking
    // it starts the port and keeps the number it had.
    if (names.empty())
        names[menuPort_->getPort()] = "On";
    for (const auto& [number, name] : names) {
        menu_->addMenuEntry({}, std::make_unique<QV::QGL::DETAIL::CommonMenuEntry>(name, number));
        menuNumbers_.push_back(number);
    }
    auto* list = static_cast<QV::QGL::ListControl*>(control(kListId));
    // Below the cell where it is seen, the rows scrolled away allowed for.
    const QV::GP::Rect cell = list->cellRect(row, 1);
    const QV::QGL::PanePoint seen = list->fromContent(cell.left, cell.bottom);
    return popupAt(*menu_, seen.x, seen.y);
}

void ImpQSAMidiForm::choosePortEntry(int32_t position)
{
    LockedMidiDevice* port = menuPort_;
    // Position 1 is the separator, which stands for no port. The upper bound is checked because
    // the position indexes menuNumbers_ below.
    if (!port || position < 0 || size_t(position) >= menuNumbers_.size() || position == 1)
        return;
    // Processing waits while the port changes.
    host_.setSuspended(true);
    // Position 0 is "Off". The port is stopped before it is closed, and each call is made only if
    // the port is in the matching state.
    if (position == 0) {
        if (port->isStarted())
            port->stop();
        if (port->isOpen())
            port->close();
    } else if (port->isOpen() || port->open()) {
        // Work already done is skipped, so a running port only receives its new number. If the
        // start fails, the port is closed again and not left open without running; if open()
        // fails, nothing else is tried.
        if (port->isStarted() || port->start())
            port->setPort(menuNumbers_[size_t(position)]);
        else
            port->close();
    }
    // Every branch above falls through to this line. An early return added between the two calls
    // would leave the host suspended.
    host_.setSuspended(false);
    refresh();
}

bool ImpQSAMidiForm::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (controlId == kListId && code == QV::QGL::kCellPressedEvent && data) {
        const auto& cell = *reinterpret_cast<const QV::QGL::ListCellEvent*>(data);
        if (cell.column == 1)
            openPortMenu(cell.row);
        return true;
    }
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    switch (controlId) {
    case kInputsId:
        showDirection(0);
        return true;
    case kOutputsId:
        showDirection(1);
        return true;
    case kPortPopupId:
        // The path holds the position within the menu, with the separator counted, and not the
        // port number; choosePortEntry does the translation.
        if (const auto* path = reinterpret_cast<const QV::QGL::MenuPath*>(data); path && path->size() == 1)
            choosePortEntry((*path)[0]);
        return true;
    default:
        return false;
    }
}

// --- The main form -------------------------------------------------------------------------------------

MainSetupForm::MainSetupForm(InterfaceQSA& host, HostConfigurationStore* store, int32_t flags)
    : host_(host), flags_(flags)
{
    using namespace dialogcontrols;
    setBackgroundMode(kBackgroundColour);
    setBackgroundColour(kPanelColour);
    Form::setSize(kWidth, kHeight);
    addButton(*this, kAudioButtonId, {12, 10, 112, 30}, "Audio", true, this);
    addButton(*this, kRoutingButtonId, {116, 10, 216, 30}, "Routing", true, this);
    addButton(*this, kMidiButtonId, {220, 10, 320, 30}, "MIDI", true, this);
    static_cast<QV::QGL::SwitchControl*>(control(kAudioButtonId))->setValue(1);

    // The pages lie on one another; one shows at a time.
    const QV::GP::Rect area{0, kPageTop, kWidth, kPageTop + SetupPage::kHeight};
    auto place = [&](auto control, int32_t id) {
        control->setId(id);
        control->setRect(area);
        // The plain pointer is taken before ownership moves to the form. audio_, routing_ and
        // midi_ therefore only refer to the pages and must not delete them.
        auto* added = control.get();
        addControl(std::move(control));
        return added;
    };
    audio_ = place(std::make_unique<EmbeddedSubFormControl<ImpQSASoundCardForm>>(host, store, flags), kAudioPageId);
    routing_ = place(std::make_unique<EmbeddedSubFormControl<ImpQSARoutingForm>>(host, store, flags), kRoutingPageId);
    midi_ = place(std::make_unique<EmbeddedSubFormControl<ImpQSAMidiForm>>(host, store, flags), kMidiPageId);
    // Only the Audio page starts visible, in line with the Audio switch set on above.
    routing_->setVisible(false);
    midi_->setVisible(false);

    addButton(*this, kOkId, {kWidth - 228, kHeight - 34, kWidth - 124, kHeight - 12}, "OK", false, this);
    addButton(*this, kCancelId, {kWidth - 116, kHeight - 34, kWidth - 12, kHeight - 12}, "Cancel", false, this);

    // Pages the caller ruled out stay disabled and blank.
    for (const auto& [flag, id] : {std::pair{kSetupNoRouting, int32_t(kRoutingButtonId)},
                                   std::pair{kSetupNoMidiPage, int32_t(kMidiButtonId)}}) {
        if (flags_ & flag)
            blankSwitch(*static_cast<QV::QGL::SwitchControl*>(control(id)));
    }
}

MainSetupForm::~MainSetupForm()
{
    // Covers a form destroyed while still open, as the pages do for their own registration.
    if (listening_)
        host_.removeListener(this);
}

void MainSetupForm::open()
{
    Form::open();
    // The button is set from the host's present state here, because notices only report changes
    // that come after the registration below.
    updateRoutingButton();
    if (!listening_) {
        host_.addListener(this);
        listening_ = true;
    }
}

void MainSetupForm::close()
{
    if (listening_) {
        host_.removeListener(this);
        listening_ = false;
    }
    Form::close();
}

std::string MainSetupForm::text(int32_t id)
{
    if (auto* button = dynamic_cast<QV::QGL::SwitchControl*>(control(id)))
        return button->text();
    return std::string();
}

void MainSetupForm::updateRoutingButton()
{
    // Without a device there is nothing to route; a page the caller ruled
    // out stays as it is.
    if (flags_ & kSetupNoRouting)
        return;
    QV::QGL::Control* button = control(kRoutingButtonId);
    // Hidden as well as disabled without a device, and brought back by the same two calls once the
    // host has one.
    button->setVisible(!host_.hasNoDevice());
    button->setEnabled(!host_.hasNoDevice());
}

void MainSetupForm::showPage(int32_t page)
{
    page_ = page;
    // The three switches are set by hand from the page number, so pressing the one already on
    // leaves it on and the others off.
    static_cast<QV::QGL::SwitchControl*>(control(kAudioButtonId))->setValue(page == 0 ? 1 : 0);
    static_cast<QV::QGL::SwitchControl*>(control(kRoutingButtonId))->setValue(page == 1 ? 1 : 0);
    static_cast<QV::QGL::SwitchControl*>(control(kMidiButtonId))->setValue(page == 2 ? 1 : 0);
    audio_->setVisible(page == 0);
    routing_->setVisible(page == 1);
    midi_->setVisible(page == 2);
    const std::array<SetupPage*, 3> pages{audioPage(), routingPage(), midiPage()};
    // The page is read again whenever it is shown, so changes made on another page are visible at
    // once. The range test guards the array index; a number outside 0 to 2 would leave all three
    // pages hidden.
    if (page >= 0 && page < 3 && pages[size_t(page)])
        pages[size_t(page)]->refresh();
}

bool MainSetupForm::handleEvent(int32_t code, intptr_t data)
{
    if (QV::QGL::Form::handleEvent(code, data))
        return true;
    // A result of 0 or more means the form has already ended, so a further Return cannot finish it
    // a second time. Without event data the key cannot be examined.
    if (code != QV::UIA::kKeyDownEvent || !data || result_ >= 0)
        return false;
    if (!QV::UIA::isPlainReturnKeyDown(code, data))
        return false;
    // Return counts as OK, so the changes are kept.
    finish(1);
    return true;
}

void MainSetupForm::finish(int32_t result)
{
    // Stored before onEnd, because that callback closes the dialog and the result is read after
    // the modal run. 1 is OK, 0 is Cancel, and a negative value means that no button has been
    // used.
    result_ = result;
    if (onEnd)
        onEnd();
}

bool MainSetupForm::onControlEvent(int32_t controlId, int32_t code, intptr_t)
{
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    switch (controlId) {
    case kOkId:
        finish(1);
        return true;
    case kCancelId:
        finish(0);
        return true;
    case kAudioButtonId:
        showPage(0);
        return true;
    case kRoutingButtonId:
        showPage(1);
        return true;
    case kMidiButtonId:
        showPage(2);
        return true;
    default:
        return false;
    }
}

void MainSetupForm::hostEvent(int32_t code)
{
    // The same three notices that the Audio and Routing pages answer to. MIDI notices cannot
    // change which pages are available.
    if (code != InterfaceQSA::kAudioDeviceAdded && code != InterfaceQSA::kAudioDeviceRemoved
        && code != InterfaceQSA::kDeviceSettingsChanged)
        return;
    updateRoutingButton();
    // Without a device, the Audio page shows that.
    if (host_.hasNoDevice() && page_ != 0)
        showPage(0);
}

// --- The dialog --------------------------------------------------------------------------------------------

ImpQSASetupDialog::ImpQSASetupDialog(QV::QGL::ResourceManager* resources, InterfaceQSA& host,
                                     HostConfigurationStore* store, int32_t flags)
    : form_(host, store, flags)
{
    setResourceManager(resources);
    // The form is a member of the dialog, so the captured pointer stays valid for as long as the
    // form can call it.
    form_.onEnd = [this] { close(); };
}

bool ImpQSASetupDialog::runModal(QV::UIA::WindowBase* parent, const std::string& title)
{
    // A form that fails to open ends the run before the running pointer is touched, so nothing has
    // to be put back.
    if (!openForm(form_, -1))
        return false;
    const QV::UIA::WindowDescription description =
        dialogcontrols::modalDescription(parent, 0, title.empty() ? kSetupDialogTitle : title.c_str());
    // Kept for the length of the run and restored afterwards, so a dialog started from within
    // another does not leave running() empty when it ends.
    outer_ = gRunningSetupDialog;
    gRunningSetupDialog = this;
    const bool ran = createWindow(description);
    gRunningSetupDialog = outer_;
    return ran;
}

ImpQSASetupDialog* ImpQSASetupDialog::running() noexcept { return gRunningSetupDialog; }

int32_t runSetupDialog(InterfaceQSA& host, HostConfigurationStore* store, QV::QGL::ResourceManager* resources,
                       QV::UIA::WindowBase* parent, const std::string& title, int32_t flags)
{
    int32_t result = -1;
    {
        // The inner block destroys the dialog before the configuration is loaded or saved. By then
        // its forms have left the host's listeners, so notices raised by the reload cannot reach
        // them.
        ImpQSASetupDialog dialog(resources, host, store, flags);
        if (!dialog.runModal(parent, title))
            return -1;
        // Escape and the close box end it without a button: that is Cancel.
        result = std::max(dialog.form().result(), 0);
    }
    // Loading the configuration again is how Cancel takes back edits that were already applied to
    // the host. If the dialog could not be shown, the function has returned -1 and neither call is
    // made.
    if (result == 0)
        host.loadConfiguration();
    else
        host.saveConfiguration();
    return result;
}

} // namespace QV::AB
