// The slot panels around a script's user interface (Edit, Bypass, Preset
// and the lock), the performance view with its tabs, and the source editor
// with Apply, "Apply from...", the title and the password lock.

#include "app/panels/script_panels.h"

#include "app/form_manager.h"
#include "app/panels/inst_edit.h"
#include "app/panels/inst_header.h"
#include "app/panels/inst_list.h"
#include "app/picture_cache.h"

#include "engine/base/message_box.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/paths/program_folders.h"
#include "engine/script/script_host.h"
#include "engine/script/script_processor.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/multi_line_text_edit.h"
#include "ui/mainwindow/password_dialog.h"
#include "ui/toolkit/app.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/window_events.h"

#include <algorithm>

namespace {

constexpr int32_t kEditMenuOpening = 100101;
constexpr int32_t kEditEntryEnd = 100005;
constexpr int32_t kEditCtrlBit = 1 << 29;
constexpr int32_t kEditEnterKey = 5;

// Returns null before the application exists; its result is passed to the password dialogs as
// their window.
QV::UIA::WindowBase* mainWindow()
{
    QV::UIA::Application* application = QV::UIA::getApplication();
    return application ? application->getMainWindow() : nullptr;
}

// An empty text gives "\n", "a" gives "a\n" and "a\n" stays as it is. Comparisons pass both sides
// through this, so a stored source without its last newline does not count as an edit.
std::string withFinalNewline(std::string text)
{
    if (text.empty() || text.back() != '\n')
        text += '\n';
    return text;
}

std::string nativePath(const BPath& path)
{
    std::string text;
    path.toStdString(text, BPath::kNativeStyle);
    return text;
}

} // namespace

// --- ScriptUIModule -----------------------------------------------------------------------------

QV::QGL::Form* ScriptUIModule::create() { return new (std::nothrow) ScriptUIModule; }
QV::QGL::Form* MultiScriptUIModule::create() { return new (std::nothrow) MultiScriptUIModule; }

// The script presets are kept under "Scripts", the multi's under
// "Multiscripts".
ScriptUIModule::ScriptUIModule() : ScriptUIModuleBase(72, 6, 6, 4, false) { setPresetModulePath(BPath("Scripts", true)); }
// Sets no preset path: a derived class that uses this constructor has to set its own, as
// MultiScriptUIModule does.
ScriptUIModule::ScriptUIModule(int32_t gridX, int32_t gridY, int32_t pixelX, int32_t pixelY)
    : ScriptUIModuleBase(gridX, gridY, pixelX, pixelY, false)
{
}
MultiScriptUIModule::MultiScriptUIModule() : ScriptUIModule(66, 6, 6, 4)
{
    setPresetModulePath(BPath("Multiscripts", true));
}

QV::QGL::SwitchControl* ScriptUIModule::switchAt(int32_t id) const
{
    return dynamic_cast<QV::QGL::SwitchControl*>(Form::findControl(id));
}

void ScriptUIModule::buildForm()
{
    if (isOpen())
        return;
    Module::buildForm();
    QV::QGL::Control* found = nullptr;
    // The slot's own controls lie above the script's: a control the script
    // placed at its left edge in pixels would otherwise cover Edit, Bypass
    // and Preset and take their clicks, shutting the user out of the source.
    for (int32_t id : {kEditSwitch, kLockMark, kBypassSwitch, kPresetMenu})
        if (QV::QGL::Control* own = bindControl(found, id))
            own->setLayer(1);
    // The lock only displays a state, which updateScriptUI sets; disabled, it cannot be toggled by
    // a click.
    if (QV::QGL::Control* lock = Form::findControl(kLockMark))
        lock->setEnabled(false);
}

// The base brings the script's own controls up to date first; then the slot's three switches are
// copied from the record. Without a record they keep what they last showed.
void ScriptUIModule::updateScriptUI(bool rebuild)
{
    ScriptUIModuleBase::updateScriptUI(rebuild);
    const BParScript* record = slotRecord(slot_);
    if (!record)
        return;
    if (QV::QGL::SwitchControl* edit = switchAt(kEditSwitch))
        edit->setValue(record->sourceEditorOpen ? 1 : 0);
    // Shows that a password is set, not that editing is barred: a slot already unlocked still has
    // its mark on.
    if (QV::QGL::SwitchControl* lock = switchAt(kLockMark))
        lock->setValue(record->passwordDigest.empty() ? 0 : 1);
    if (QV::QGL::SwitchControl* bypass = switchAt(kBypassSwitch))
        bypass->setValue(record->bypass ? 1 : 0);
}

// True when the source may be shown: no password is set, the slot is already unlocked, or the user
// enters the right password. A cancelled dialog returns false silently, a wrong password with a
// message.
bool ScriptUIModule::unlockForEditing()
{
    BParScript* record = slotRecord(slot_);
    BEngine* e = engine();
    if (!record || !e)
        return false;
    if (record->passwordDigest.empty() || record->unlocked)
        return true;
    std::string password;
    if (!askScriptPassword(resourceManager(), mainWindow(), PasswordDialog::Mode::enter, password))
        return false;
    // The result is kept in a local so that the typed password can be wiped on both outcomes, and
    // before the message box is shown.
    const bool unlocked = e->unlockScriptSlot(address_, slot_, password.c_str());
    wipeText(password);
    if (!unlocked)
        BMessageBox().show(BString("invalid password"), QV::GP::MessageBoxIcon::error, QV::GP::MessageBoxButtons::ok,
                           0);
    return unlocked;
}

bool ScriptUIModule::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    BEngine* e = engine();
    // Handled ahead of the engine test below. The menu is built at its first opening only, while
    // it has no items; later openings show the same list.
    if (controlId == kPresetMenu && code == kEditMenuOpening) {
        if (auto* menu = dynamic_cast<ButtonMenuControlWrapper*>(Form::findControl(kPresetMenu));
            menu && menu->model().itemCount() == 0)
            buildPresetMenu(menu->model());
        return true;
    }
    if (code == QV::QGL::kValueChangedEvent && e) {
        if (controlId == kEditSwitch) {
            QV::QGL::SwitchControl* edit = switchAt(kEditSwitch);
            const bool on = edit && edit->value() > 0;
            // Only switching on asks for the password; closing the source goes straight to the
            // record. The switch has already flipped when this event comes, so a refusal puts it
            // back to 0 and leaves the record's flag untouched.
            if (on && !unlockForEditing()) {
                edit->setValue(0);
            } else if (BParScript* record = slotRecord(slot_)) {
                // ScriptEditModule::refresh reads this flag to decide whether it shows the slot's
                // editor, so the change is broadcast right after it is set.
                record->sourceEditorOpen = on;
                const ChangeRecord change{address_, 0};
                broadcastChange(&change, false);
            }
            return true;
        }
        if (controlId == kBypassSwitch) {
            const QV::QGL::SwitchControl* bypass = switchAt(kBypassSwitch);
            e->setScriptSlotFlag(address_, slot_, bypass && bypass->value() > 0);
            return true;
        }
        // The menu choice is tested before isMulti() on purpose: onPresetMenuChoice has to run for
        // instruments too, and with the operands swapped it would be skipped for them.
        if (controlId == kPresetMenu) {
            // A preset loaded into a multi's slot is kept by the multi's file
            // alone: quitting or loading another multi asks first.
            if (auto* menu = dynamic_cast<ButtonMenuControlWrapper*>(Form::findControl(kPresetMenu)))
                if (onPresetMenuChoice(menu->model(), presetKind()) && isMulti())
                    e->rack().multiScriptsEdited = true;
            return true;
        }
    }
    return ScriptUIModuleBase::onControlEvent(controlId, code, data);
}

// --- PerfViewModule -----------------------------------------------------------------------------

QV::QGL::Form* PerfViewModule::create() { return new (std::nothrow) PerfViewModule; }

// The view owns no fixed slot, so slot_ starts at -1; the slot shown comes from the program
// through selectedSlot().
PerfViewModule::PerfViewModule() : ScriptUIModuleBase(66, 2, 0, 0, true)
{
    setPresetModulePath(BPath("Scripts", true));
    slotList_.fill(-1);
    slot_ = -1;
}

void PerfViewModule::buildForm()
{
    if (isOpen())
        return;
    Module::buildForm();
    setBackgroundMode(kBackgroundNone);
    QV::QGL::Control* found = nullptr;
    // The tabs lie above the script's controls, which a script can place
    // over the view's foot in pixels: they keep their clicks.
    for (int32_t id : kTabIds)
        if (QV::QGL::Control* tab = bindControl(found, id)) {
            // Tabs and bar start hidden. updateScriptUI shows them once it has counted at least
            // two active slots.
            QV::QGL::showControl(tab, false);
            tab->setLayer(1);
            // A script's title longer than its tab ends in "...".
            if (auto* toggle = dynamic_cast<QV::QGL::SwitchControl*>(tab))
                toggle->setElisionMode(QV::QGL::DETAIL::TextItem::kElideEnd, "...");
        }
    if (QV::QGL::Control* bar = bindControl(found, kTabBar)) {
        QV::QGL::showControl(bar, false);
        bar->setLayer(1);
    }
    slotList_.fill(-1);
    subscribeUpdates(4);
}

// The chosen slot is kept in the program's editor state, not in the panel, so a tab click, the
// height calculation and the timer tick all read the same value. -1 means that there is nothing to
// show.
int32_t PerfViewModule::selectedSlot() const
{
    const BProgram* p = program();
    if (address_ < 0 || !p)
        return -1;
    return p->editor.perfViewScriptIdx;
}

void PerfViewModule::updateScriptUI(bool rebuild)
{
    BProgram* p = program();
    if (!p)
        return;
    // Packs the bits of activeScriptSlots into a list without gaps, so tab t stands for slot
    // slotList_[t]. A mask of 6 (bits 1 and 2) gives 1, 2 and then -1 for the rest. The list is
    // made afresh on each pass, and onControlEvent relies on it to turn a tab back into a slot.
    slotList_.fill(-1);
    size_t listed = 0;
    for (int32_t j = 0; j < BProgram::kScriptSlots && listed < slotList_.size(); ++j)
        if (p->activeScriptSlots & (1u << j))
            slotList_[listed++] = j;
    int32_t on = -1, visibleTabs = 0;
    for (int32_t t = 0; t < kShownSlots; ++t) {
        auto* tab = dynamic_cast<QV::QGL::SwitchControl*>(Form::findControl(kTabIds[t]));
        if (!tab)
            continue;
        const int32_t entry = slotList_[size_t(t)];
        // A single active script leaves nothing to choose between, so tabs appear from two on.
        const bool shown = listed >= 2 && entry >= 0;
        QV::QGL::showControl(tab, shown);
        if (!shown)
            continue;
        ++visibleTabs;
        // A description of length 0 or 1 does not replace the tab's text.
        if (const BParScript& record = p->scriptSlots[entry]; record.description.length() > 1)
            tab->setTextString(record.description.text());
        const bool current = entry == p->editor.perfViewScriptIdx;
        tab->setValue(current ? 1 : 0);
        // The current tab's text sits 2 further right and 2 higher than the others', which sets it
        // off from them.
        tab->setTextInsetLeft(current ? 7 : 5);
        tab->setTextInsetTop(current ? -3 : -1);
        if (current)
            on = t;
    }
    if (auto* bar = dynamic_cast<QV::QGL::SwitchControl*>(Form::findControl(kTabBar))) {
        QV::QGL::showControl(bar, visibleTabs > 1);
        // The bar's value is the index of the current tab, not of its slot; -1 when none of the
        // shown tabs is the current one.
        bar->setValue(on);
    }
    BEngine* e = engine();
    const int32_t slot = selectedSlot();
    // Asked before the condition below rather than inside it, so it is called on each pass with a
    // slot, even when one of the other two reasons would already decide.
    const bool changed = e && slot >= 0 && e->takeScriptUiChanged(address_, slot) != 0;
    if (changed || p->editor.perfViewChanged || rebuild) {
        const ScriptProcessor* processor = slot >= 0 ? this->processor(slot) : nullptr;
        // A script that only reported a change gets a plain update. A full rebuild is requested
        // for a newly chosen tab, for a caller that asks for one, or when the processor says that
        // its layout changed.
        ScriptUIModuleBase::updateScriptUI(p->editor.perfViewChanged || rebuild ||
                                           (processor && processor->uiLayoutChanged));
        // Set by a tab click and used up here. Left on, it would force a rebuild at every timer
        // tick.
        p->editor.perfViewChanged = false;
    }
}

bool PerfViewModule::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (code == QV::QGL::kValueChangedEvent)
        for (int32_t t = 0; t < kShownSlots; ++t)
            if (kTabIds[t] == controlId) {
                // An entry of -1 is a tab without a slot, and a click on it changes nothing.
                // Otherwise the new slot is stored with perfViewChanged, and updateScriptUI does
                // the actual rebuild.
                const int32_t entry = slotList_[size_t(t)];
                if (BProgram* p = program(); p && entry >= 0) {
                    p->editor.perfViewScriptIdx = entry;
                    p->editor.perfViewChanged = true;
                    const ChangeRecord whole{-1, 0};
                    queueChange(&whole, false);
                    const ChangeRecord own{address_, 0};
                    queueChange(&own, true);
                }
                break;
            }
    return ScriptUIModuleBase::onControlEvent(controlId, code, data);
}

bool PerfViewModule::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::QGL::kTimerTickEvent && isOpen() && hostShown() && program()) {
        const int32_t slot = selectedSlot();
        const ScriptProcessor* p = slot >= 0 ? processor(slot) : nullptr;
        // A changed layout can need another height, so the surrounding frame is asked to lay
        // itself out first. Only when the view does not sit in such a frame does it rebuild itself
        // here.
        if (p && p->uiLayoutChanged) {
            // The header frame rebuilds the view as it lays it out.
            if (!relayoutAround())
                updateScriptUI(true);
        } else {
            updateScriptUI(false);
        }
    }
    return ScriptUIModuleBase::handleEvent(code, data);
}

bool PerfViewModule::relayoutAround()
{
    // The header frame sizes this view to what the script now asks for,
    // the rack's rows follow the frame, and the window its rack.
    QV::QGL::Form* around = hostControl_ ? hostControl_->form() : nullptr;
    // False tells the caller that no header frame surrounds the view and nothing was laid out.
    auto* frame = dynamic_cast<InstHeaderForm*>(around);
    if (!frame)
        return false;
    // Goes from the inside out, since each level takes its size from the one within: first the
    // frame, then the list's rows, last the window.
    frame->layoutHeader();
    if (InstHeaderBaseSFC* row = frame->host())
        if (auto* list = dynamic_cast<InstList*>(row->form()))
            list->layoutRows();
    if (ZantrelFormManager* manager = formManager())
        manager->requestRelayout(false);
    return true;
}

void PerfViewModule::setSize(int32_t width, int32_t height)
{
    // The old size and the old tab position have to be read before Form::setSize, because the
    // moves below are differences against them.
    const int32_t oldWidth = this->width();
    const int32_t oldHeight = this->height();
    const QV::QGL::Control* first = Form::findControl(kTabIds[0]);
    const int32_t oldTop = first ? first->rect().top : 0;
    QV::QGL::Form::setSize(width, height);
    // Keeps the tabs at their distance from the foot: with the height going from 100 to 140, a top
    // of 80 becomes 120. The first tab's top is used for the whole set, so they stay on one line.
    const int32_t top = oldTop + (this->height() - oldHeight);
    for (int32_t id : kTabIds)
        if (QV::QGL::Control* tab = Form::findControl(id)) {
            const QV::GP::Rect r = tab->rect();
            if (r.top != top)
                tab->setRect({r.left, top, r.right, top + r.height()});
        }
    // The bar runs under the whole view, however wide its script made it.
    if (QV::QGL::Control* bar = Form::findControl(kTabBar)) {
        const QV::GP::Rect r = bar->rect();
        // The right edge moves by as much as the width changed while the left stays: going from
        // 600 to 650 wide adds 50. The rectangle is set only when it really differs.
        const int32_t right = r.right + (this->width() - oldWidth);
        if (r.bottom != this->height() || r.right != right)
            bar->setRect({r.left, this->height() - r.height(), right, this->height()});
    }
}

// The height the header frame can give this view: what the selected script declares, plus the tab
// bar while that is visible. updateScriptUI decides the bar's visibility, so a change in the
// number of active scripts shows here only after it has run.
int32_t PerfViewModule::preferredHeight() const
{
    const BEngine* e = engine();
    const int32_t slot = selectedSlot();
    // Without an engine or a slot the view still asks for one row.
    if (!e || slot < 0)
        return ScriptModule::kRowHeight + ScriptModule::kRowExtra;
    const int32_t pixels = ScriptProcessor::declaredUiHeight(*e, address_, slot, false);
    const int32_t rows = ScriptProcessor::declaredUiHeight(*e, address_, slot, true);
    // A declared pixel height above 4 wins and is taken as it is. Otherwise declared rows count,
    // at most kMaxHeight of them, and without those the module's own rowCount(). Three declared
    // rows give 3 * kRowHeight + kRowExtra.
    int32_t height = pixels > 4 ? pixels
                                : (rows >= 1 ? std::min(rows, ScriptUiGrid::kMaxHeight) : rowCount()) *
                                          ScriptModule::kRowHeight +
                                      ScriptModule::kRowExtra;
    if (const QV::QGL::Control* bar = Form::findControl(kTabBar); bar && bar->isVisible())
        height += bar->height();
    return height;
}

// The caller passes the offset it last saw. Only a difference from the processor's present one is
// broadcast, so repeated calls cost no refresh.
void PerfViewModule::checkSkinOffset(int32_t lastOffset)
{
    const int32_t slot = selectedSlot();
    const ScriptProcessor* p = program() && slot >= 0 ? processor(slot) : nullptr;
    if (p && p->skinOffset != lastOffset) {
        const ChangeRecord whole{-1, 0};
        broadcastChange(&whole, true);
    }
}

// --- ScriptEditModule -----------------------------------------------------------------------------

QV::QGL::Form* ScriptEditModule::create() { return new (std::nothrow) ScriptEditModule; }

ScriptEditModule::ScriptEditModule() = default;

ScriptEditModule::~ScriptEditModule()
{
    if (checker_) {
        // Unbound first: the release would otherwise take the slot's help
        // texts and listeners with it.
        checker_->setOwner(-1, -1);
        checker_->release();
        delete checker_;
    }
}

// Out-of-range indexes give null, which callers count on: refresh passes -1 when no editor is to
// be open.
MultiLineTextEdit* ScriptEditModule::editor(int32_t index) const
{
    return index >= 0 && index < kShownSlots ? editors_[size_t(index)] : nullptr;
}

MultiLineTextEdit* ScriptEditModule::currentEditor() const { return editor(slot_); }

// Checking, storing and applying all take the text from here, so what was compiled is exactly what
// gets stored. A missing editor yields a single newline.
std::string ScriptEditModule::editorText(int32_t index) const
{
    const MultiLineTextEdit* edit = editor(index);
    return edit ? withFinalNewline(edit->text()) : std::string("\n");
}

void ScriptEditModule::buildForm()
{
    if (isOpen())
        return;
    Module::buildForm();
    QV::QGL::Control* found = nullptr;
    for (int32_t i = 0; i < kShownSlots; ++i) {
        // Control ids 1 to kShownSlots belong to the editors 0 to kShownSlots - 1; onControlEvent
        // subtracts the 1 again.
        MultiLineTextEdit* edit = dynamic_cast<MultiLineTextEdit*>(bindControl(found, i + 1));
        editors_[size_t(i)] = edit;
        // Both bars stay, so the text keeps its place as a script grows
        // past the editor's height or width.
        if (edit) {
            edit->setVerticalScrollbarPolicy(QV::QGL::DETAIL::ScrollablePane::kAlways);
            edit->setHorizontalScrollbarPolicy(QV::QGL::DETAIL::ScrollablePane::kAlways);
        }
        QV::QGL::showControl(edit, false);
    }
    for (int32_t id : {kApplySwitch, kLockSwitch, kTitleEdit, kApplyFromMenu})
        bindControl(found, id);
    // The editor joins the panels that can be selected: selected, it
    // takes Ctrl+Enter and the mouse wheel.
    if (EditContext* context = editContext())
        context->addSelectable(*this);
    // The form can be built again after it was closed. The earlier checker is then let go in the
    // destructor's order, unbound before its release.
    if (checker_) {
        checker_->setOwner(-1, -1);
        checker_->release();
        delete checker_;
    }
    // Apply compiles on this separate processor first, so a script with errors never reaches the
    // one that is running in the slot.
    checker_ = new (std::nothrow) ScriptProcessor(engine());
    if (checker_)
        checker_->setOwner(address_, slot_);
}

void ScriptEditModule::setAddress(int32_t address)
{
    // The base call stores the new address, so it has to come before setOwner, which reads
    // address_.
    ScriptBaseModule::setAddress(address);
    if (checker_)
        checker_->setOwner(address_, slot_);
}

void ScriptEditModule::refresh()
{
    // This moves slot_ to the selected slot. A caller that wants another one has to set it again
    // afterwards, as apply() does.
    slot_ = selectedSlot();
    if (slot_ < 0 || !isOpen())
        return;
    BEngine* e = engine();
    BParScript* record = slotRecord(slot_);
    const BProgram* p = program();
    // A multi's source may show at any time; an instrument's only while its own editor state
    // allows it and the rack has an instrument in edit.
    const bool allowed =
        isMulti() || (p && p->storedEditor.editorsOpen[3] && e && e->rack().editorAddress.load() >= 0);
    // With -1 the loop below hides all the editors, otherwise all but this one.
    const int32_t open = allowed && record && record->sourceEditorOpen ? slot_ : -1;
    for (int32_t i = 0; i < kShownSlots; ++i)
        QV::QGL::showControl(editors_[size_t(i)], i == open);
    auto* source = dynamic_cast<QV::QGL::LabelControl*>(Form::findControl(kSourceLabel));
    MultiLineTextEdit* edit = editor(open);
    if (open >= 0 && edit && record) {
        // The text has one of three origins, tested in this order: a linked file, the clipboard,
        // the slot's own source. Only the last is editable, so the other two cannot be changed by
        // typing.
        if (record->textFileName.length() > 0) {
            const std::string link = std::string(record->textFileName.text()) + ".txt";
            BString text;
            ScriptHost* host = e ? e->scriptHost() : nullptr;
            if (host && host->loadLinkedScriptText(address_, slot_, text)) {
                edit->setText(text.text() ? text.text() : "");
                if (source)
                    source->setTextString("LINK: " + link);
            } else {
                status_[size_t(slot_)] = "WRONG LINK: " + link;
                if (source)
                    source->setTextString(status_[size_t(slot_)]);
                // Any value from 2 up lights the change lamp in handleEvent, here because the link
                // could not be read.
                checkState_ = 3;
                // The slot runs the source last read from the file: that is
                // what shows, and what Apply keeps, instead of an empty editor.
                const char* stored = record->sourceText.text() ? record->sourceText.text() : "";
                if (edit->text() != stored)
                    edit->setText(stored);
            }
            edit->setEditable(false);
        } else if (record->editorFlag) {
            if (source)
                source->setTextString("... Clipboard");
            edit->setEditable(false);
            edit->setText(record->sourceText.text() ? record->sourceText.text() : "");
        } else {
            if (source)
                source->setTextString("... Editor / Patch");
            // Editing is allowed before the text is compared; an unchanged text is then not set
            // again, so a refresh during typing leaves the editor alone.
            edit->setEditable(true);
            const std::string stored = record->sourceText.text() ? record->sourceText.text() : "";
            if (edit->text() != stored) {
                // A source from elsewhere (a multi or a preset loaded over
                // the slot): the last check's word and line were about
                // another text.
                if (withFinalNewline(edit->text()) != withFinalNewline(stored)) {
                    status_[size_t(slot_)].clear();
                    edit->markLine(-1);
                }
                edit->setText(stored);
            }
            // Drops the 2 or 3 left over from a link, which would otherwise keep the lamp lit; a
            // value of 0 or below stays.
            checkState_ = std::min(checkState_, 0);
            // A loaded edit that did not compile says why, as a refused
            // Apply does, until the editor has a word of its own.
            const ScriptProcessor* running = nullptr;
            // A multi's processors belong to the rack, an instrument's to its program.
            if (isMulti())
                running = e ? e->rack().multiScripts[slot_].get() : nullptr;
            else if (p)
                running = p->scriptProcessors[size_t(slot_)];
            if (record->touchedButNotApplied && status_[size_t(slot_)].empty() && running
                && running->errorText.length() > 0) {
                status_[size_t(slot_)] = running->errorText.text();
                edit->markLine(int32_t(running->errorLine) - 1);
            }
        }
        if (auto* status = dynamic_cast<QV::QGL::LabelControl*>(Form::findControl(kStatusLabel)))
            status->setTextString(status_[size_t(slot_)]);
        edit->clearSelection();
    } else if (source && !isMulti()) {
        source->setTextString("");
    }
    // While the user is typing in the title it is left alone, or the refresh would replace the
    // entry under the cursor.
    if (auto* title = dynamic_cast<QV::QGL::TextEditControl*>(Form::findControl(kTitleEdit)); title && record)
        if (!title->isEditing())
            title->setText(record->description.text() ? record->description.text() : "");
    if (checker_)
        checker_->setOwner(address_, slot_);
}

// A multi's scripts are covered by one flag of the rack, an instrument's by its own changed state.
// An address without an instrument is ignored.
void ScriptEditModule::markEdited()
{
    BEngine* e = engine();
    if (e && isMulti())
        e->rack().multiScriptsEdited = true;
    else if (e && e->instrumentAt(address_))
        e->setInstrumentChanged(address_, true, true);
}

// Stores the typed text without applying it: the last argument of setScriptSource is false here
// and true in apply(). The comparison is made first, because the record's source is about to be
// given the new text.
void ScriptEditModule::storeEditorText(int32_t index)
{
    BEngine* e = engine();
    if (!e || index < 0 || index >= kShownSlots)
        return;
    const std::string text = editorText(index);
    const BParScript* record = slotRecord(index);
    // The stored source may lack the final newline the editor's text gets.
    const bool changed =
        !record || text != withFinalNewline(record->sourceText.text() ? record->sourceText.text() : "");
    e->setScriptSource(address_, index, text.c_str(), false);
    // The editor can report events that leave the text as it was; those must not mark the file as
    // edited.
    if (changed)
        markEdited();
}

// Compiles the current editor's text on the checker and reports the outcome in the status line and
// as a marked line. True means that it may be applied, also with a warning. slot_ has to be a
// valid slot here, since it indexes status_ directly; apply() sees to that.
bool ScriptEditModule::checkScript()
{
    if (!checker_)
        return false;
    checker_->setOwner(address_, slot_);
    checker_->reset();
    const std::string text = editorText(slot_);
    checker_->CompileScript(text.c_str(), false, false);
    // Messages and line numbers are copied out before the second reset(), which readies the
    // checker for its next use.
    const std::string error = checker_->errorText.text() ? checker_->errorText.text() : "";
    const std::string warning = checker_->warningText.text() ? checker_->warningText.text() : "";
    const int32_t errorLine = int32_t(checker_->errorLine), warningLine = int32_t(checker_->warningLine);
    checker_->reset();
    MultiLineTextEdit* edit = currentEditor();
    auto* status = dynamic_cast<QV::QGL::LabelControl*>(Form::findControl(kStatusLabel));
    // The message is kept for each slot, so refresh can show it again when the user comes back to
    // that slot.
    std::string& shown = status_[size_t(slot_)];
    bool passed = true;
    // An error takes precedence over a warning, and only an error makes the check fail.
    if (!error.empty()) {
        if (edit)
            edit->markLine(errorLine - 1);
        shown = error;
        passed = false;
    } else if (!warning.empty()) {
        if (edit)
            edit->markLine(warningLine - 1);
        shown = warning;
    } else {
        if (edit)
            edit->markLine(-1);
        shown = "script updated (no errors)";
    }
    if (status)
        status->setTextString(shown);
    if (!error.empty() || !warning.empty())
        revealStatus();
    return passed;
}

// The status line is the panel's foot, which the edit view can hold below
// its visible part (with the on-screen keyboard shown, say): a refused
// script would only show its red line, not why. The view scrolls the
// message into sight.
void ScriptEditModule::revealStatus()
{
    const QV::QGL::Control* status = Form::findControl(kStatusLabel);
    QV::QGL::Form* form = this;
    // Climbs from form to form through the containers until it meets the edit view. If the panel
    // sits somewhere else, the climb ends without scrolling. The rectangle is converted to window
    // coordinates because the two forms have different origins.
    while (status && form) {
        auto* host = dynamic_cast<QV::QGL::SubFormControl*>(form->container());
        form = host ? host->form() : nullptr;
        if (auto* view = dynamic_cast<InstEdit*>(form)) {
            view->scrollIntoView(toWindow(status->rect()));
            return;
        }
    }
}

bool ScriptEditModule::apply(int32_t slot)
{
    BEngine* e = engine();
    if (!e || slot < 0 || slot >= kShownSlots)
        return false;
    // Reads a linked file again, so that Apply compiles its present content. It also resets slot_
    // to the selected slot, which is why the requested one is set after it; currentEditor() below
    // depends on that.
    refresh();
    slot_ = slot;
    BParScript* record = slotRecord(slot);
    if (!record)
        return false;
    MultiLineTextEdit* edit = currentEditor();
    // The multi's "Apply from..." offers the clipboard too.
    if (record->editorFlag && edit) {
        // The clipboard is read at Apply, not when it was chosen as the source, and its text is
        // stored before the check, so it is kept even if it does not compile.
        edit->replaceFromClipboard();
        storeEditorText(slot);
    }
    const bool passed = checkScript();
    // After a failed check the slot goes on with the script it had; only the message and the
    // marked line change.
    if (passed) {
        // Marked before the new source is applied, so the pictures it uses are loaded afresh.
        if (PictureCache* cache = pictureCache())
            cache->markAllForReload();
        e->setScriptSource(address_, slot, editorText(slot).c_str(), true);
        checkState_ = 0;
        // An applied script is kept by its instrument's or its multi's file
        // alone: a linked file's script, say, comes with no typing to mark.
        if (!isMulti())
            e->instrumentChanged(address_, 21, 0, 0);
        else
            markEdited();
    }
    // Sent on success and failure alike, since both leave something new to show.
    queueNotice(true);
    return passed;
}

// topEntry follows the order of the "Apply from..." menu: 0 is the editor, anything above it the
// clipboard, and a negative value a file called linkName. Nothing is compiled here; that waits for
// Apply.
void ScriptEditModule::chooseSource(int32_t topEntry, const std::string& linkName)
{
    BEngine* e = engine();
    BParScript* record = slotRecord(slot_);
    if (!e || !record)
        return;
    MultiLineTextEdit* edit = currentEditor();
    if (topEntry < 0) {
        record->editorFlag = false;
        e->setScriptTextFileName(address_, slot_, linkName.c_str());
        if (edit)
            edit->setEditable(false);
        // Lights the change lamp: the file is chosen, but the slot does not run it yet.
        checkState_ = 2;
    } else if (topEntry == 0) {
        record->editorFlag = false;
        // The link name has to be emptied, because refresh looks at it first and would go on
        // showing the file. The clipboard case does the same.
        e->setScriptTextFileName(address_, slot_, "");
        if (edit)
            edit->setEditable(true);
        checkState_ = 0;
    } else {
        record->editorFlag = true;
        e->setScriptTextFileName(address_, slot_, "");
        if (edit)
            edit->setEditable(false);
        checkState_ = 0;
    }
    if (edit)
        edit->markLine(-1);
    queueNotice(true);
}

void ScriptEditModule::buildApplyFromMenu()
{
    auto* button = dynamic_cast<ButtonMenuControlWrapper*>(Form::findControl(kApplyFromMenu));
    if (!button)
        return;
    QV::QGL::PopupMenu& menu = button->model();
    // Built anew at each opening, so script files added or removed in the meantime are listed
    // correctly.
    menu.clear(true);
    // These two must stay at indexes 0 and 1, which chooseSource takes as the editor and the
    // clipboard.
    menu.addItem("... Editor / Patch", nullptr, 0);
    menu.addItem("... Clipboard", nullptr, 0);
    const auto addFolder = [&](const char* text, const std::filesystem::path& folder) {
        auto sub = std::make_unique<QV::QGL::PopupMenu>();
        std::vector<std::string> names;
        listScriptFiles(folder, names);
        for (const std::string& name : names)
            sub->addItemString(name, nullptr, 0);
        const int32_t index = menu.addItem(text, nullptr, 0);
        menu.setSubMenu(index, std::move(sub));
    };
    if (const BProgram* p = program(); p && !p->path.isEmpty()) {
        // The folder lies beside the instrument's file: for /music/piano.x the scripts are looked
        // for in /music/Resources/scripts. An instrument without a path gets no such entry.
        const std::filesystem::path resources =
            std::filesystem::path(nativePath(p->path)).parent_path() / "Resources";
        std::error_code error;
        // The form with an error code returns false for a folder that cannot be read, where the
        // other one would throw.
        if (std::filesystem::is_directory(resources, error))
            addFolder("... Resources folder", resources / "scripts");
    }
    addFolder("... User", std::filesystem::path(nativePath(documentsFolder())) / "scripts");
    addFolder("... Factory", std::filesystem::path(nativePath(commonProgramFilesFolder())) / "scripts");
}

void ScriptEditModule::lockWithPassword()
{
    BEngine* e = engine();
    if (!e || !slotRecord(slot_))
        return;
    std::string password;
    // A cancelled dialog leaves the slot's password as it is.
    if (!askScriptPassword(resourceManager(), mainWindow(), PasswordDialog::Mode::set, password))
        return;
    e->setScriptPassword(address_, slot_, password.c_str());
    wipeText(password);
    queueNotice(true);
}

bool ScriptEditModule::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (Module::onControlEvent(controlId, code, data))
        return true;
    BEngine* e = engine();
    if (!e)
        return false;
    // Has to come before the filter below, which drops kEditEntryEnd and so would lose the end of
    // a title entry. The title is stored at each event of the control, but the notice waits until
    // the entry ends.
    if (controlId == kTitleEdit) {
        if (auto* title = dynamic_cast<QV::QGL::TextEditControl*>(Form::findControl(kTitleEdit))) {
            const BParScript* record = slotRecord(slot_);
            const bool changed =
                !record || title->text() != (record->description.text() ? record->description.text() : "");
            e->setScriptTitle(address_, slot_, title->text().c_str());
            if (changed)
                markEdited();
        }
        if (code == kEditEntryEnd)
            queueNotice(true);
        return true;
    }
    if (code == 100002 || code == 100004 || code == kEditEntryEnd)
        return false;
    if (controlId >= 1 && controlId <= kShownSlots) {
        const MultiLineTextEdit* edit = editor(controlId - 1);
        // A read-only editor shows a linked file or the clipboard source; storing from it would
        // overwrite the slot's own text with that.
        if (edit && edit->isEditable())
            storeEditorText(controlId - 1);
        return true;
    }
    if (controlId == kApplyFromMenu) {
        if (code == QV::QGL::kValueChangedEvent) {
            const auto* notice = reinterpret_cast<const ButtonMenuNotice*>(data);
            const auto* pick = notice ? reinterpret_cast<const ButtonMenuPick*>(notice->data) : nullptr;
            auto* button = dynamic_cast<ButtonMenuControlWrapper*>(Form::findControl(kApplyFromMenu));
            if (!button)
                return true;
            // A pick in a folder's submenu names that submenu; without one it was made in the main
            // menu. The two are told apart below by comparing addresses.
            QV::QGL::PopupMenu* holder = pick && pick->menu ? pick->menu : &button->model();
            const int32_t picked = holder->selectedIndex();
            if (holder != &button->model()) {
                const QV::QGL::PopupMenuItem* item = holder->item(picked);
                chooseSource(-1, item ? item->text : std::string());
            } else {
                // No selection is -1, which chooseSource would take for a link with an empty name;
                // raised to 0 it means the editor.
                chooseSource(std::max(picked, 0), {});
            }
        } else {
            // Any other event of this control fills the menu, so the list is ready before a pick
            // can be made.
            buildApplyFromMenu();
        }
        return true;
    }
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    if (controlId == kLockSwitch) {
        lockWithPassword();
        return true;
    }
    if (controlId == kApplySwitch) {
        apply(slot_);
        return true;
    }
    return false;
}

bool ScriptEditModule::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::QGL::kTimerTickEvent) {
        const BParScript* record = slotRecord(selectedSlot());
        // On when a link is chosen or broken (state 2 and up), or when the record holds text that
        // was edited but not applied.
        if (auto* lamp = dynamic_cast<QV::QGL::SwitchControl*>(Form::findControl(kChangeLamp)); lamp && record)
            lamp->setValue(checkState_ >= 2 || record->touchedButNotApplied ? 1 : 0);
    } else if (code == QV::UIA::kMouseWheelEvent) {
        const int32_t slot = selectedSlot();
        // Without the selection the wheel is left unhandled, so scrolling past the editor does not
        // get caught in it.
        if (slot < 0 || !isSelected())
            return false;
        MultiLineTextEdit* edit = editor(slot);
        return edit && edit->handleEvent(code, data);
    } else if (code == QV::UIA::kMouseButtonEvent && data) {
        // A press into the source editor selects the panel, so that Ctrl+Enter
        // applies what is typed there even after another panel took the
        // selection (the editor itself tells nothing of a press).
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        const bool press = mouse.action == QV::UIA::kMousePress || mouse.action == QV::UIA::kMouseDoubleClick;
        // The press is not used up: after selecting the panel it goes on to the base below, so the
        // editor still gets its click.
        if (press && mouse.button == QV::UIA::MouseButton::Left && !isSelected())
            if (const QV::QGL::Control* hit = controlAt(mouse.x, mouse.y, true); hit && hit == editor(selectedSlot()))
                setSelected(true);
    } else if (code == QV::UIA::kKeyDownEvent && data) {
        const auto& key = *reinterpret_cast<const QV::UIA::KeyEventData*>(data);
        // The key code is in the low 17 bits and Ctrl in bit 29: 0x20000005 gives 5 with Ctrl set
        // and applies the script. A plain 5 fails the second test and passes on as an ordinary
        // Enter.
        if ((key.key & 0x1FFFF) == kEditEnterKey && (key.key & kEditCtrlBit) != 0 && isSelected() && selectedSlot() >= 0) {
            apply(selectedSlot());
            return true;
        }
    }
    return Module::handleEvent(code, data);
}
