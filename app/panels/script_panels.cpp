// The script slot panel (tabs and the two sub-forms), the sub-form
// controls, and the helpers the script panels share. The rendering of the
// declared controls is script_ui.cpp, the editor script_edit.cpp.

#include "app/panels/script_panels.h"

#include "app/edit_context.h"
#include "app/form_manager.h"
#include "app/ui_class_registry.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/script/script_processor.h"

#include "ui/toolkit/factories.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/window_events.h"

#include <algorithm>

namespace {

// The event codes the slot tabs ignore: the focus and end-of-entry notices.
constexpr int32_t kTabFocusNotice = 100004;
constexpr int32_t kTabEntryEndNotice = 100005;
// handleEvent reads this event's data as a pointer to MouseEventData, so a sender must pass such a
// pointer or zero.
constexpr int32_t kTabDragOverEvent = 1300;

} // namespace

// --- ScriptBaseModule ---------------------------------------------------------------------------

int32_t ScriptBaseModule::selectedSlot() const
{
    const BEngine* e = engine();
    // Without an engine there is nowhere to read the choice from, so the last slot that refresh()
    // stored is returned.
    if (!e)
        return slot_;
    // A negative address means the rack's own scripts; zero and above mean a program. The other
    // methods here split on the same sign.
    if (address_ < 0)
        return std::clamp(e->rack().multiScriptIdxEdited, 0, kShownSlots - 1);
    const BProgram* p = program();
    // The stored index is clamped because it may lie beyond the tabs shown. A missing program
    // gives -1, which callers must test before indexing.
    return p ? std::clamp(p->editor.scriptIdxEdited, 0, kShownSlots - 1) : -1;
}

// Stores without telling anyone; selectSlot sends the notice. A slot out of range, a missing
// engine or a missing program leaves everything unchanged.
void ScriptBaseModule::storeSelectedSlot(int32_t slot) const
{
    BEngine* e = engine();
    if (!e || slot < 0 || slot >= kShownSlots)
        return;
    if (address_ < 0)
        e->rack().multiScriptIdxEdited = slot;
    else if (BProgram* p = program())
        p->editor.scriptIdxEdited = slot;
}

// A panel without a host control counts as shown, so it still refreshes and handles events.
bool ScriptBaseModule::hostShown() const { return !hostControl_ || hostControl_->isVisible(); }

// The result points into the rack or the program, which keep ownership, so fetch it again after
// either may have changed. The limit is the number of script slots, not the number of tabs.
BParScript* ScriptBaseModule::slotRecord(int32_t slot) const
{
    BEngine* e = engine();
    if (!e || slot < 0 || slot >= BProgram::kScriptSlots)
        return nullptr;
    if (address_ < 0)
        return &e->rack().multiScriptSlots[slot];
    BProgram* p = program();
    return p ? &p->scriptSlots[slot] : nullptr;
}

const ScriptProcessor* ScriptBaseModule::processor(int32_t slot) const
{
    const BEngine* e = engine();
    return e ? ScriptProcessor::find(*e, address_, slot) : nullptr;
}

// Queues a notice carrying this panel's address, which ScriptModule::onChange compares with its
// own before it refreshes.
void ScriptBaseModule::queueNotice(bool includeSender)
{
    const ChangeRecord record{address_, 0};
    queueChange(&record, includeSender);
}

// --- ScriptModule -------------------------------------------------------------------------------

QV::QGL::Form* ScriptModule::create() { return new (std::nothrow) ScriptModule; }

// Builds once; a second call on an open form returns at once. The base class runs first so that
// the tabs and hosts exist when they are looked up by id.
void ScriptModule::buildForm()
{
    if (isOpen())
        return;
    Module::buildForm();
    setMinimumSize(true, 100, 20);
    for (int32_t i = 0; i < kShownSlots; ++i) {
        QV::QGL::Control* found = nullptr;
        // The cast gives null when the control is missing or of another class, so each later use
        // of a tab tests it first.
        tabs_[size_t(i)] = dynamic_cast<QV::QGL::SwitchControl*>(bindControl(found, kTabIds[i]));
        if (tabs_[size_t(i)]) {
            tabs_[size_t(i)]->setToggles(true);
            // A script's title longer than its tab ends in "..." instead of
            // being cut through a letter.
            tabs_[size_t(i)]->setElisionMode(QV::QGL::DETAIL::TextItem::kElideEnd, "...");
        }
    }
    QV::QGL::Control* found = nullptr;
    uiHost_ = dynamic_cast<QV::QGL::SubFormControl*>(findControl(found, kUiHost));
    editorHost_ = dynamic_cast<QV::QGL::SubFormControl*>(findControl(found, kEditorHost));
    subscribeUpdates(4);
    // Setting the address it already has is not idle: the hosts are known only now, and this call
    // passes the address on to the panels inside them.
    setAddress(address_);
}

// Looked up on each call instead of being stored, so the result follows whatever form the host
// currently embeds. Null covers a missing host, an empty host and a form of another class.
ScriptUIModuleBase* ScriptModule::uiPanel() const
{
    return uiHost_ ? dynamic_cast<ScriptUIModuleBase*>(uiHost_->embeddedForm()) : nullptr;
}

ScriptEditModule* ScriptModule::editPanel() const
{
    return editorHost_ ? dynamic_cast<ScriptEditModule*>(editorHost_->embeddedForm()) : nullptr;
}

void ScriptModule::setAddress(int32_t address)
{
    ScriptBaseModule::setAddress(address);
    if (ScriptUIModuleBase* ui = uiPanel())
        ui->setAddress(address);
    if (ScriptEditModule* edit = editPanel())
        edit->setAddress(address);
}

// A description wins over the source state. Without one, the source must be longer than one
// character to count as edited, so a length of 1 still reads "<empty>".
std::string ScriptModule::tabText(int32_t slot) const
{
    const BParScript* record = slotRecord(slot);
    if (!record)
        return "<empty>";
    if (record->description.length() > 0)
        return record->description.text();
    return record->sourceText.length() > 1 ? "<edited>" : "<empty>";
}

// Brings the whole panel in line with the engine: tabs first, then the contents of both sub-forms,
// then the layout from top to bottom. Contents come before layout because the interface's row
// count feeds the height.
void ScriptModule::refresh()
{
    BEngine* e = engine();
    if (!e || (address_ >= 0 && !program()))
        return;
    slot_ = selectedSlot();
    // slot_ is already updated at this point, even for a hidden panel; the rest waits until the
    // panel is open and shown.
    if (slot_ < 0 || !isOpen() || !hostShown())
        return;
    for (int32_t i = 0; i < kShownSlots; ++i)
        if (QV::QGL::SwitchControl* tab = tabs_[size_t(i)]) {
            tab->setValue(i == slot_ ? 1 : 0);
            tab->setTextString(tabText(i));
        }
    ScriptUIModuleBase* ui = uiPanel();
    if (ui) {
        ui->setAddress(address_);
        ui->updateScriptUI(true);
    }
    ScriptEditModule* edit = editPanel();
    if (edit) {
        edit->setAddress(address_);
        edit->refresh();
    }
    // The script's declared height, or the rows the grid used.
    int32_t height = 0;
    const int32_t ownRows = ui ? ui->rowCount() : 1;
    const int32_t declaredRows = ScriptProcessor::declaredUiHeight(*e, address_, slot_, true);
    const int32_t declaredPixels = ScriptProcessor::declaredUiHeight(*e, address_, slot_, false);
    // Declared rows count for programs only and are capped at the grid's maximum. The rack, or a
    // script that declares none, uses the rows of the interface panel, or 1 without a panel.
    const int32_t rows = address_ >= 0 && declaredRows >= 1 ? std::min(declaredRows, ScriptUiGrid::kMaxHeight) : ownRows;
    // A declared pixel height above 4 beats any row count. With 200 pixels and 3 rows declared the
    // height is 200; with 0 pixels it is 3 * kRowHeight + kRowExtra.
    height = declaredPixels > 4 ? declaredPixels : rows * kRowHeight + kRowExtra;
    if (uiHost_) {
        const QV::GP::Rect r = uiHost_->rect();
        uiHost_->setRect({r.left, r.top, r.right, r.top + height});
        // The slot's own form follows: rows below its resource's height
        // would not show otherwise.
        if (ui && ui->height() != height)
            ui->setSize(ui->width(), height);
        QV::QGL::showControl(uiHost_, true);
    }
    const BParScript* record = slotRecord(slot_);
    const bool editorOpen = record && record->sourceEditorOpen;
    // From here bottom is the lower edge of the last visible part. A missing interface host is
    // treated as if it began at 0.
    int32_t bottom = uiHost_ ? uiHost_->rect().bottom : height;
    if (editorHost_) {
        if (editorOpen) {
            if (edit)
                edit->setSelected(true);
            // The editor moves directly below the interface and keeps its own height: with the
            // interface ending at 180 and an editor 300 high, it spans 180 to 480 and bottom
            // becomes 480. When closed it adds nothing.
            const QV::GP::Rect r = editorHost_->rect();
            editorHost_->setRect({r.left, bottom, r.right, bottom + r.height()});
            bottom = editorHost_->rect().bottom;
        }
        QV::QGL::showControl(editorHost_, editorOpen);
    }
    // Resizing only on a real difference keeps repeated refreshes from setting the same size
    // again. The host control gets the same height, otherwise it would cut off or outlast the
    // panel.
    if (height != 0 && bottom != this->height()) {
        setSize(width(), bottom);
        if (hostControl_) {
            const QV::GP::Rect r = hostControl_->rect();
            hostControl_->setRect({r.left, r.top, r.right, r.top + bottom});
        }
    }
}

void ScriptModule::onChange(const ChangeRecord& record, int32_t)
{
    if (record.id == address_ && hostShown())
        refresh();
}

// The slot is stored before the broadcast because refresh(), which the notice leads to, reads the
// choice back through selectedSlot().
void ScriptModule::selectSlot(int32_t slot)
{
    storeSelectedSlot(slot);
    const ChangeRecord record{address_, 0};
    broadcastChange(&record, true);
    if (ScriptEditModule* edit = editPanel())
        edit->setSelected(true);
}

bool ScriptModule::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (Module::onControlEvent(controlId, code, data))
        return true;
    // These notices also carry a tab's id; without this test, merely moving the focus to or from a
    // tab would switch the slot.
    if (code == kTabFocusNotice || code == kTabEntryEndNotice)
        return false;
    for (int32_t i = 0; i < kShownSlots; ++i)
        if (kTabIds[i] == controlId) {
            selectSlot(i);
            return true;
        }
    return false;
}

// A closed or hidden panel leaves events to the base class alone, so its sub-forms get no ticks
// and script changes are not polled.
bool ScriptModule::handleEvent(int32_t code, intptr_t data)
{
    if (!isOpen() || !hostShown())
        return Module::handleEvent(code, data);
    if (code == QV::QGL::kTimerTickEvent) {
        // The slot's interface and editor sit in sub-forms, which pass no
        // ticks on.
        for (QV::QGL::SubFormControl* host : {uiHost_, editorHost_})
            if (host && host->isVisible())
                if (QV::QGL::Form* inner = host->embeddedForm())
                    inner->handleEvent(code, data);
        BEngine* e = engine();
        const int32_t slot = selectedSlot();
        if (e && slot >= 0) {
            const ScriptProcessor* p = processor(slot);
            // A changed layout needs the full refresh, queued as a notice; changed values need
            // just the light update. The second flag is not taken while the first is set, so it
            // remains for a later tick.
            if (p && p->uiLayoutChanged)
                queueNotice(true);
            else if (e->takeScriptUiChanged(address_, slot) != 0)
                if (ScriptUIModuleBase* ui = uiPanel())
                    ui->updateScriptUI(false);
        }
    } else if (code == QV::UIA::kMouseWheelEvent) {
        // A visible editor gets the wheel event and its answer is final; the base class does not
        // see the event.
        if (editorHost_ && editorHost_->isVisible())
            return editorHost_->handleEvent(code, data);
    } else if (code == kTabDragOverEvent && data) {
        const auto& point = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
        for (int32_t i = 0; i < kShownSlots; ++i) {
            const QV::QGL::SwitchControl* tab = tabs_[size_t(i)];
            const QV::GP::Rect r = tab ? tab->rect() : QV::GP::Rect{};
            // Right and bottom edges are excluded, so touching tabs do not both match: with tabs
            // at 0 to 50 and 50 to 100, x = 50 belongs to the second.
            if (tab && point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom) {
                selectSlot(i);
                break;
            }
        }
    }
    return Module::handleEvent(code, data);
}

// --- Sub-form controls ----------------------------------------------------------------------------

std::unique_ptr<QV::QGL::Form> ScriptBaseSubFormCtrl::createForm()
{
    std::unique_ptr<QV::QGL::Form> form = SubFormControl::createForm();
    // The panel needs its host for hostShown() and for resizing it in refresh(). A form that is
    // not a script panel is returned as it is.
    if (auto* panel = dynamic_cast<ScriptBaseModule*>(form.get())) {
        panel->setHostControl(this);
        // The performance view takes the instrument's address right away, while other panels get
        // theirs through setAddress later.
        if (dynamic_cast<PerfViewSubFormCtrl*>(this))
            panel->setAddress(panel->instrumentAddress());
    }
    return form;
}

// Enabled state follows visibility, so a hidden sub-form does not stay enabled, and an embedded
// module is told as well.
void ScriptBaseSubFormCtrl::setVisible(bool visible)
{
    SubFormControl::setVisible(visible);
    SubFormControl::setEnabled(visible);
    if (auto* panel = dynamic_cast<Module*>(embeddedForm()))
        panel->setVisible(visible);
}

QV::QGL::Control* ScriptSubFormCtrl::create() { return new (std::nothrow) ScriptSubFormCtrl; }
QV::QGL::Control* ScriptEditSubFormCtrl::create() { return new (std::nothrow) ScriptEditSubFormCtrl; }
QV::QGL::Control* ScriptUISubFormCtrl::create() { return new (std::nothrow) ScriptUISubFormCtrl; }
QV::QGL::Control* MultiScriptUISubFormCtrl::create() { return new (std::nothrow) MultiScriptUISubFormCtrl; }
QV::QGL::Control* PerfViewSubFormCtrl::create() { return new (std::nothrow) PerfViewSubFormCtrl; }

// --- Helpers ------------------------------------------------------------------------------------

int32_t scriptFontId(int32_t code) noexcept
{
    // The position in the table is the script's font code less one, so entries must not be
    // reordered: code 1 gives 95, code 4 gives 106 and code 25 gives 123. Codes outside 1 to 25
    // get 69.
    static constexpr int32_t kFonts[] = {95,  96,  97,  106, 103, 107, 104, 105, 110, 108, 109, 38, 111,
                                         112, 115, 113, 114, 116, 117, 118, 119, 120, 121, 122, 123};
    if (code >= 1 && code <= int32_t(std::size(kFonts)))
        return kFonts[code - 1];
    return 69;
}

// Accepts a relative name in which no part is exactly "..". "Loops/../x" is refused, while
// "Loops..x" passes because whole parts are compared. Both slashes separate parts on every
// platform.
bool isSafeResourceName(const std::string& name)
{
    if (name.empty() || name.find('\0') != std::string::npos)
        return false;
    // Joining an absolute path with std::filesystem discards the left side, so such a name would
    // drop the Resources folder in resolveBaseFolder. The colon test covers drive prefixes such as
    // "C:".
    if (name.front() == '/' || name.front() == '\\' || name.find(':') != std::string::npos)
        return false;
    size_t start = 0;
    // The last part sets start to size + 1, which ends the loop. A name ending in a slash gets one
    // more, empty part, which is harmless to compare.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

// Appends the names without extension and does not clear or sort the list; directory order is
// unspecified. A missing folder sets the error at once and adds nothing. "Verb.txt" and "Verb.TXT"
// both count, as "Verb".
void listScriptFiles(const std::filesystem::path& folder, std::vector<std::string>& names)
{
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->is_directory(error))
            continue;
        const std::filesystem::path& path = it->path();
        std::string extension = path.extension().string();
        // The lambda takes unsigned char because toupper is undefined for negative values, which a
        // plain char can hold for non-ASCII bytes.
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return char(std::toupper(c)); });
        if (extension == ".TXT")
            names.push_back(path.stem().string());
    }
}

// Sub-form controls register a control factory; modules pass null in that place and a form factory
// as the third argument.
void registerScriptPanelClasses()
{
    setUiClassFactory(ScriptSubFormCtrl::className(), &ScriptSubFormCtrl::create);
    setUiClassFactory(ScriptEditSubFormCtrl::className(), &ScriptEditSubFormCtrl::create);
    setUiClassFactory(ScriptUISubFormCtrl::className(), &ScriptUISubFormCtrl::create);
    setUiClassFactory(MultiScriptUISubFormCtrl::className(), &MultiScriptUISubFormCtrl::create);
    setUiClassFactory(PerfViewSubFormCtrl::className(), &PerfViewSubFormCtrl::create);
    setUiClassFactory(ScriptModule::className(), nullptr, &ScriptModule::create);
    setUiClassFactory(ScriptUIModule::className(), nullptr, &ScriptUIModule::create);
    setUiClassFactory(MultiScriptUIModule::className(), nullptr, &MultiScriptUIModule::create);
    setUiClassFactory(ScriptEditModule::className(), nullptr, &ScriptEditModule::create);
    setUiClassFactory(PerfViewModule::className(), nullptr, &PerfViewModule::create);
}
