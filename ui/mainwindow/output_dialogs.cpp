/*
 * Edits one output strip or creates a batch of them, with both dialogs working on private copies
 * that reach the engine through OutputChannelEditor. The routing dialog loads a strip into count_,
 * name_ and routes_, redraws its list from them and writes them back when the user confirms or
 * steps to another strip. The create dialog only collects a request; its opener carries it out
 * after the modal run has ended. Routing needs the strip widths settled first, because a strip's
 * first audio channel follows from the widths before it. The openers finish by queueing change
 * notices for the panels.
 */
#include "ui/mainwindow/output_dialogs.h"

#include "app/cursor_kinds.h"
#include "app/form_manager.h"
#include "app/option_dialogs.h"
#include "ui/mainwindow/output_section_ops.h"

#include "engine/base/message_box.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/dialog_list.h"
#include "ui/controls/value_edit.h"
#include "ui/toolkit/frame.h"
#include "ui/toolkit/menu_controls.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"

#include "varave/gp/message_box.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int32_t kNotConnected = OutputChannelEditor::kNotConnected;
constexpr int32_t kMaxChannelsPerStrip = 16;

QV::UIA::WindowBase* ownerOf(ZantrelFormManager& manager)
{
    QV::QGL::Frame* frame = manager.hostingFrame();
    return frame ? frame->window() : nullptr;
}

// The index counts from 0 and the name from 1: width 2 at index 2 gives "st.3", width 6 there
// gives "surr.3".
std::string stripName(int32_t width, int32_t index)
{
    const char* prefix = width == 1 ? "mo." : width == 2 ? "st." : "surr.";
    return prefix + std::to_string(index + 1);
}

} // namespace

// --- The create operation -------------------------------------------------------------------

void tellOutputFilesNotWritten(const std::string& names)
{
    char text[512];
    std::snprintf(text, sizeof text, kNotWrittenText, names.c_str());
    BMessageBox().show(BString(text), QV::GP::MessageBoxIcon::error, QV::GP::MessageBoxButtons::ok, 0);
}

void createOutputChannels(OutputChannelEditor& ops, const OutputCreationRequest& request)
{
    const int32_t width = request.channelsPerOutput;
    if (request.outputs <= 0 || width <= 0)
        return;
    bool dropFirst = false;
    if (request.deleteExisting) {
        // Runs from the top down because a deletion moves the strips behind it; this way the
        // indices still to be visited stay valid. Aux strips are passed over.
        for (int32_t s = OutputChannelEditor::kStrips - 1; s > 0; --s)
            if (ops.isOrdinary(s))
                ops.deleteOutputChannel(s);
        // Channel 0 cannot go while it is the last ordinary channel: it
        // shrinks and goes once the first new channel stands beside it.
        if (ops.isOrdinary(0)) {
            // Shrinking to one audio channel leaves as much room as possible for the new strips
            // while this one holds the place.
            ops.setOutputChannelCount(0, 1);
            dropFirst = true;
        }
    }
    int32_t last = ops.lastOrdinaryStrip();
    const int32_t physical = std::min(ops.physicalOutputCount(), OutputChannelEditor::kAudioChannels);
    // Carried over from one new strip to the next when ascending. With 4 physical outputs, a start
    // of 0 and three stereo strips, the pairs get 0/1, 2/3 and again 2/3: the third would start at
    // 3, the last output, and is moved back by one.
    int32_t out = request.firstPhysicalOutput;
    for (int32_t k = 0; k < request.outputs; ++k) {
        if (!request.ascending)
            out = request.firstPhysicalOutput;
        // addOutputChannel() returns nothing, so the number of used strips tells whether it was
        // refused.
        const int32_t usedBefore = ops.usedStripCount();
        ops.addOutputChannel(last, width);
        // A refusal (no room, or no strip left) leaves the strips as they
        // were: the request goes on with the next output.
        if (ops.usedStripCount() == usedBefore)
            continue;
        int32_t created = last + 1;
        if (dropFirst) {
            // Deleting strip 0 moves the new strip down by one, from last + 1 to last. This comes
            // before the first-channel lookup and the naming, as both depend on the final index.
            ops.deleteOutputChannel(0);
            created = last;
            dropFirst = false;
        }
        const int32_t first = ops.firstAudioChannel(created);
        for (int32_t j = 0; j < width; ++j) {
            // kNotConnected is 128 and would pass as an output beyond the device, so it is
            // excluded and stays as it is. Other values are held to the last output; with no
            // outputs that gives -1.
            if (out != kNotConnected && out >= physical)
                out = physical - 1;
            // A stereo pair never starts on the last output.
            if (width == 2 && j == 0 && physical >= 2 && out == physical - 1)
                --out;
            // With no physical outputs the channels stay unconnected.
            ops.setOutputChannelMapEntry(first + j, out < 0 ? kNotConnected : out);
            // Stops at the last output instead of wrapping: with 2 outputs, a strip of 4 channels
            // starting at output 0 gets 0, 1, 1, 1.
            if (out >= 0 && out < kNotConnected && out + 1 < physical)
                ++out;
        }
        ops.setOutputName(created, stripName(width, created));
        last = created;
    }
    if (request.makeDefault) {
        if (ops.saveDefaultConfiguration())
            BMessageBox().show(BString(kSavedAsDefaultText), QV::GP::MessageBoxIcon::information,
                               QV::GP::MessageBoxButtons::ok, 0);
        else
            tellOutputFilesNotWritten(ops.engine().outputConfigFile.leaf().toText(false, BPath::kNativeStyle));
    }
    ops.refresh();
}

// --- The output configuration dialog -------------------------------------------------------

OutputDialog::OutputDialog(QV::QGL::ResourceManager* resources, OutputChannelEditor& ops, int32_t channel)
    : ResourceFormDialog(resources, kFormId, 0), ops_(ops)
{
    // -1 stands for no known route and is shown as unavailable; it differs from kNotConnected,
    // which is a choice the user can make.
    routes_.fill(-1);
    if (QV::QGL::Control* hidden = form().findControl(kHiddenLabelId)) {
        hidden->setEnabled(false);
        hidden->setVisible(false);
    }
    if (DialogList* rows = list()) {
        styleDialogList(rows, false, kListColour);
        rows->setColumnWidth(0, 40);
        rows->setColumnWidth(1, rows->rect().right - rows->rect().left - 41);
    }
    menu_ = dialogcontrols::addControl<QV::QGL::PopupMenuControl>(form(), kMenuId, {0, 0, 0, 0}, this);
    for (int32_t id : {kNameId, kListId, kOkId, kCancelId, kPreviousId, kNextId, kCountId})
        listenTo(id);
    // A channel that is out of range or has no audio channels is refused here, leaving channel_ at
    // -1, which apply() takes as nothing to write.
    selectChannel(channel);
    showChannel();
}

OutputDialog::~OutputDialog() = default;

DialogList* OutputDialog::list() const { return control<DialogList>(kListId, DialogList::className()); }

BasicValueEdit* OutputDialog::countEdit() const
{
    return control<BasicValueEdit>(kCountId, BasicValueEdit::className());
}

int32_t OutputDialog::localRoute(int32_t audioChannel) const
{
    // Indexes the edited strip's own channels from 0, not the audio channels of the whole section;
    // 0 is the first row of the list.
    return audioChannel >= 0 && audioChannel < OutputChannelEditor::kAudioChannels ? routes_[size_t(audioChannel)] : -1;
}

int32_t OutputDialog::rowCount() const
{
    const DialogList* rows = list();
    return rows ? rows->rowCount() : 0;
}

std::string OutputDialog::rowText(int32_t row, int32_t column) const
{
    const DialogList* rows = list();
    return rows ? rows->cellText(row, column) : std::string();
}

void OutputDialog::selectChannel(int32_t channel)
{
    // Choosing the strip already loaded returns early and so keeps edits not yet applied.
    if (channel == channel_ || channel < 0 || channel >= OutputChannelEditor::kStrips || ops_.channelCount(channel) <= 0)
        return;
    channel_ = channel;
    count_ = ops_.channelCount(channel);
    name_ = ops_.name(channel);
    routes_.fill(-1);
    const int32_t first = ops_.firstAudioChannel(channel);
    for (int32_t i = 0; i < count_ && first + i < OutputChannelEditor::kAudioChannels; ++i)
        routes_[size_t(i)] = ops_.route(first + i);
}

void OutputDialog::opened() { showChannel(); }

void OutputDialog::showChannel()
{
    if (BasicValueEdit* edit = countEdit()) {
        edit->setIntRange("", 1, kMaxChannelsPerStrip, 1.0f);
        edit->setValue(count_);
    }
    if (auto* name = control<QV::QGL::TextEditControl>(kNameId, "TextEdit"))
        name->setTextString(name_);
    fillList();
}

void OutputDialog::fillList()
{
    DialogList* rows = list();
    if (!rows)
        return;
    const int32_t physical = ops_.physicalOutputCount();
    rows->clearSelection(false);
    rows->clearRows();
    for (int32_t i = 0; i < count_; ++i) {
        const int32_t row = rows->addRow(uint64_t(i));
        char number[16];
        std::snprintf(number, sizeof number, "%02d", int(i + 1));
        rows->setCellText(row, 0, number);
        const int32_t out = routes_[size_t(i)];
        // A stored output the device no longer has keeps its index, and is
        // never looked up in the device's names.
        std::string text = out == kNotConnected               ? std::string(kNotConnectedText)
                           : out >= 0 && out < physical ? ops_.physicalOutputName(out)
                                                              : std::string(kUnavailableOutputText);
        rows->setCellText(row, 1, text);
    }
    rows->refreshListData();
}

void OutputDialog::openRowMenu(int32_t row)
{
    if (menuOpen_ || row < 0 || row >= count_)
        return;
    // Remembered because the choice arrives later as a control event that carries a menu path but
    // no row.
    menuRow_ = row;
    // The menu is rebuilt for each opening. The value of an output's entry is the output index
    // itself, so the picked value can go into routes_ without translation; the last entry carries
    // kNotConnected.
    menu_->close();
    menu_->clearMenuTree();
    const int32_t physical = ops_.physicalOutputCount();
    for (int32_t i = 0; i < physical; ++i)
        menu_->addMenuEntry({}, std::make_unique<QV::QGL::DETAIL::CommonMenuEntry>(ops_.physicalOutputName(i), i));
    menu_->addMenuEntry({}, std::make_unique<QV::QGL::DETAIL::SeparatorMenuEntry>());
    menu_->addMenuEntry({}, std::make_unique<QV::QGL::DETAIL::CommonMenuEntry>(kNotConnectedText, kNotConnected));
    menuOpen_ = true;
    DialogList* rows = list();
    QV::QGL::Frame* frame = content();
    if (!rows || !frame || !frame->window())
        return;
    // Below the cell where it is seen, the rows scrolled away allowed for.
    const QV::GP::Rect cell = rows->cellRect(row, 1);
    const QV::QGL::PanePoint seen = rows->fromContent(cell.left, cell.bottom);
    int32_t x = seen.x;
    int32_t y = seen.y;
    form().toWindow(x, y);
    const QV::UIA::Point at = frame->window()->clientToScreen({x, y});
    // Without an open menu there is no closing event to count on, so the flag is cleared here;
    // left set, it would block later clicks.
    if (!menu_->popupAt({at.x + 4, at.y + 4}, form().pictureManager()))
        menuOpen_ = false;
}

void OutputDialog::pickOutput(int32_t output)
{
    menuOpen_ = false;
    if (menu_->isOpen())
        menu_->close();
    // The row is checked again because the count may have been lowered since the menu opened.
    if (menuRow_ < 0 || menuRow_ >= count_)
        return;
    routes_[size_t(menuRow_)] = output;
    menuRow_ = -1;
    fillList();
}

// Lowering the count leaves the routes beyond it in the array, but raising it again overwrites
// them: going from 4 to 2 and back to 4 leaves rows 3 and 4 unconnected.
void OutputDialog::setEditedCount(int32_t count)
{
    count = std::clamp(count, 1, kMaxChannelsPerStrip);
    // Added audio channels start unconnected.
    for (int32_t i = count_; i < count; ++i)
        routes_[size_t(i)] = kNotConnected;
    count_ = count;
    fillList();
}

void OutputDialog::apply()
{
    ScopedCursor busy(11, &form());
    if (channel_ < 0 || ops_.channelCount(channel_) <= 0)
        return;
    // The width goes first, since it decides how many routing entries belong to this strip and
    // shifts those of the strips behind it.
    ops_.setOutputChannelCount(channel_, count_);
    // A refused width keeps the old count: only the channels it has are
    // routed.
    const int32_t now = std::min(ops_.channelCount(channel_), count_);
    // After a refused change from 2 to 4, now is 2, so rows 3 and 4 are not written into the next
    // strip's entries.
    const int32_t first = ops_.firstAudioChannel(channel_);
    for (int32_t i = 0; i < now && first + i < OutputChannelEditor::kAudioChannels; ++i)
        ops_.setOutputChannelMapEntry(first + i, routes_[size_t(i)]);
    if (name_ != ops_.name(channel_))
        ops_.setOutputName(channel_, name_);
    ops_.refresh();
}

void OutputDialog::step(bool next)
{
    int32_t target = -1;
    if (next) {
        for (int32_t s = channel_ + 1; s < OutputChannelEditor::kStrips && target < 0; ++s)
            if (ops_.channelCount(s) > 0)
                target = s;
    } else {
        for (int32_t s = channel_ - 1; s >= 0 && target < 0; --s)
            if (ops_.channelCount(s) > 0)
                target = s;
    }
    // At either end nothing happens, and the edits stay unapplied in the dialog.
    if (target < 0)
        return;
    // Applied before the switch because selectChannel() overwrites count_, name_ and routes_. It
    // also settles the width, so the target's first audio channel is computed from the new layout.
    apply();
    selectChannel(target);
    showChannel();
}

bool OutputDialog::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (controlId == kListId && code == QV::QGL::kCellPressedEvent && data) {
        const auto& cell = *reinterpret_cast<const QV::QGL::ListCellEvent*>(data);
        if (cell.mouse.button == 1 && cell.mouse.action != QV::UIA::kMouseRelease)
            openRowMenu(cell.row);
        return true;
    }
    if (controlId == kMenuId && code == QV::QGL::kMenuLevelClosedEvent) {
        // Closing without a choice must also clear the flag, or openRowMenu() would refuse later
        // clicks. pickOutput() does not test the flag, so it works whether this event comes before
        // or after the choice.
        menuOpen_ = false;
        return true;
    }
    if (controlId == kNameId && code == QV::QGL::kFocusLostEvent) {
        if (auto* name = control<QV::QGL::TextEditControl>(kNameId, "TextEdit"))
            name_ = name->text();
        return true;
    }
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    switch (controlId) {
    case kMenuId:
        if (const auto* path = reinterpret_cast<const QV::QGL::MenuPath*>(data); path && !path->empty())
            pickOutput(menu_->entryValueAtPath(*path));
        return true;
    case kCountId:
        if (BasicValueEdit* edit = countEdit())
            setEditedCount(int32_t(edit->value()));
        return true;
    case kNameId:
        if (auto* name = control<QV::QGL::TextEditControl>(kNameId, "TextEdit"))
            name_ = name->text();
        return true;
    case kPreviousId:
    case kNextId:
        step(controlId == kNextId);
        return true;
    case kOkId:
        if (auto* name = control<QV::QGL::TextEditControl>(kNameId, "TextEdit")) {
            // Text still being typed is committed first, then the field is read directly instead
            // of relying on an earlier change or focus event.
            if (name->isEditing())
                name->endEdit(true);
            name_ = name->text();
        }
        apply();
        finish(kApplied);
        return true;
    case kCancelId: finish(kCancelled); return true;
    default: return false;
    }
}

// --- The create-outputs dialog --------------------------------------------------------------

CreateOutputsDialog::CreateOutputsDialog(QV::QGL::ResourceManager* resources, OutputChannelEditor& ops)
    : ResourceFormDialog(resources, kFormId, kCancel), ops_(ops)
{
    request_ = working_;
    if (ButtonMenuControlWrapper* menu = outputMenu()) {
        QV::QGL::PopupMenu& model = menu->model();
        model.removeAllItems();
        // The item id carries the output index. The not-connected item and the separator come
        // first, so the position in the menu is not the output index.
        model.addItem(kNotConnectedText, nullptr, kNotConnected);
        model.addSeparator();
        const int32_t physical = ops_.physicalOutputCount();
        for (int32_t i = 0; i < physical; ++i)
            model.addItemString(ops_.physicalOutputName(i), nullptr, i);
        menu->setShowSelection(true);
        // Position 0 is the not-connected item, matching the default of firstPhysicalOutput in the
        // request.
        menu->setSelectedIndex(0);
        menu->applyMenuSelection();
    }
    for (int32_t id : {kCreateId, kCancelId, kMakeDefaultId, kAscendingId, kOutputMenuId, kDeleteExistingId,
                       kChannelsId, kCountId})
        listenTo(id);
    fitToFreeChannels();
    show();
}

BasicValueEdit* CreateOutputsDialog::edit(int32_t id) const
{
    return control<BasicValueEdit>(id, BasicValueEdit::className());
}

ButtonMenuControlWrapper* CreateOutputsDialog::outputMenu() const
{
    return control<ButtonMenuControlWrapper>(kOutputMenuId, ButtonMenuControlWrapper::className());
}

void CreateOutputsDialog::fitToFreeChannels()
{
    // With 4 channels in use and delete-existing off, 124 are available: 64 stereo outputs need
    // 128, 63 need 126, and 62 fit. Only the count gives way, not the width, and it is not raised
    // again when room returns. A width of 0 needs no channels and leaves the count alone.
    int32_t available = OutputChannelEditor::kAudioChannels;
    for (int32_t s = 0; s < ops_.usedStripCount(); ++s)
        if (ops_.auxIndex(s) >= 0 || !working_.deleteExisting)
            available -= ops_.channelCount(s);
    while (working_.outputs > 0 && available < working_.outputs * working_.channelsPerOutput)
        --working_.outputs;
}

void CreateOutputsDialog::opened()
{
    if (BasicValueEdit* count = edit(kCountId))
        count->setIntRange("", 0, 64, 1.0f);
    if (BasicValueEdit* channels = edit(kChannelsId))
        channels->setIntRange("", 0, 16, 1.0f);
    show();
}

// Writes the working copy back to the controls, so a count lowered by the fit becomes visible at
// once. The output menu is left out because the fit does not touch its choice.
void CreateOutputsDialog::show()
{
    const std::pair<int32_t, bool> switches[] = {
        {kAscendingId, working_.ascending}, {kDeleteExistingId, working_.deleteExisting}, {kMakeDefaultId, working_.makeDefault}};
    for (const auto& [id, on] : switches)
        if (auto* button = control<QV::QGL::SwitchControl>(id, "Switch"))
            button->setValue(on ? 1 : 0);
    if (BasicValueEdit* count = edit(kCountId))
        count->setValue(working_.outputs);
    if (BasicValueEdit* channels = edit(kChannelsId))
        channels->setValue(working_.channelsPerOutput);
}

void CreateOutputsDialog::setCount(int32_t count)
{
    working_.outputs = std::clamp(count, 0, 64);
    fitToFreeChannels();
    show();
}

void CreateOutputsDialog::setChannels(int32_t channels)
{
    // 0 is allowed here; createOutputChannels() then returns without touching the strips.
    working_.channelsPerOutput = std::clamp(channels, 0, kMaxChannelsPerStrip);
    fitToFreeChannels();
    show();
}

void CreateOutputsDialog::setDeleteExisting(bool on)
{
    working_.deleteExisting = on;
    fitToFreeChannels();
    show();
}

// The copy is made for Cancel too, so callers must look at the result before using request().
void CreateOutputsDialog::close(int32_t result)
{
    request_ = working_;
    finish(result);
}

bool CreateOutputsDialog::onControlEvent(int32_t controlId, int32_t code, intptr_t)
{
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    const auto switchOn = [this](int32_t id) {
        const auto* button = control<QV::QGL::SwitchControl>(id, "Switch");
        return button && button->value() != 0;
    };
    switch (controlId) {
    case kCountId:
        if (BasicValueEdit* count = edit(kCountId))
            setCount(int32_t(count->value()));
        return true;
    case kChannelsId:
        if (BasicValueEdit* channels = edit(kChannelsId))
            setChannels(int32_t(channels->value()));
        return true;
    case kDeleteExistingId: setDeleteExisting(switchOn(kDeleteExistingId)); return true;
    case kAscendingId: working_.ascending = switchOn(kAscendingId); return true;
    case kMakeDefaultId: working_.makeDefault = switchOn(kMakeDefaultId); return true;
    case kOutputMenuId:
        if (ButtonMenuControlWrapper* menu = outputMenu()) {
            const QV::QGL::PopupMenuItem* item = menu->model().item(menu->selectedIndex());
            if (item && !item->separator)
                working_.firstPhysicalOutput = int32_t(item->id);
        }
        return true;
    case kCreateId: close(kCreate); return true;
    case kCancelId: close(kCancel); return true;
    default: return false;
    }
}

// --- Openers ----------------------------------------------------------------------------------

void broadcastOutputChange(ZantrelFormManager& manager)
{
    EditContext& context = manager.editContext();
    context.queueChange({-1, 1}, nullptr);
    if (BEngine* engine = manager.engine()) {
        const int32_t current = engine->rack().currentInstrument();
        if (current >= 0)
            context.queueChange({current, 1}, nullptr);
    }
    // Programs are numbered through the whole rack, 128 to a slot, so slot 3 begins at 384.
    for (int32_t slot = 0; slot < BBank::kSlotCount; ++slot)
        context.queueChange({slot * 128, 1}, nullptr);
}

int32_t openOutputConfigurationDialog(ZantrelFormManager& manager, int32_t channel)
{
    BEngine* engine = manager.engine();
    if (!engine)
        return 0;
    // Declared before the dialog, which refers to ops and through it to operations: destruction in
    // reverse order keeps both alive as long as the dialog.
    EngineOutputSectionOps operations([&manager] { return manager.engine(); });
    OutputChannelEditor ops(*engine, operations);
    OutputDialog dialog(manager.resourceManager(), ops, channel);
    const bool ran = dialog.runModal(ownerOf(manager), "Output Configuration", true);
    // Sent after Cancel as well, because stepping between strips may already have applied changes.
    broadcastOutputChange(manager);
    return ran ? dialog.result() : 0;
}

int32_t openCreateOutputsDialog(ZantrelFormManager& manager)
{
    BEngine* engine = manager.engine();
    if (!engine)
        return CreateOutputsDialog::kCancel;
    EngineOutputSectionOps operations([&manager] { return manager.engine(); });
    OutputChannelEditor ops(*engine, operations);
    CreateOutputsDialog dialog(manager.resourceManager(), ops);
    // kCreate is 0, so the result is compared by name and cannot be tested as a truth value. The
    // dialog itself changes no strips, so leaving here needs no notices.
    if (!dialog.runModal(ownerOf(manager), "Outputs", true) || dialog.result() == CreateOutputsDialog::kCancel)
        return CreateOutputsDialog::kCancel;
    manager.editContext().setBusy(true);
    createOutputChannels(ops, dialog.request());
    manager.editContext().setBusy(false);
    broadcastOutputChange(manager);
    return dialog.result();
}
