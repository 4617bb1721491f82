#include "ui/browser/instrument_navigator.h"

#include "app/form_manager.h"

#include "engine/base/message_box.h"
#include "engine/files/file_kinds.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/patchio/patch_loading.h"

#include "ui/quickload/browser_list_drop_data.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/window/clipboard_format.h"
#include "ui/window/drag_drop.h"
#include "ui/window/window_events.h"

#include "platform/window/drag_drop.h"

#include "varave/gp/file_type.h"
#include "varave/gp/message_box.h"

#include <algorithm>

namespace {

constexpr int32_t kSlotsPerPage = 16;
constexpr int32_t kPages = 4;
constexpr int32_t kPrograms = 128;
constexpr int32_t kNameColumn = 0;
constexpr int32_t kSoloColumn = 1;
constexpr int32_t kMuteColumn = 2;
constexpr int32_t kStateColumnWidth = 17;

const BProgramContainer* slotOf(const BEngine& engine, int32_t slot)
{
    return engine.rack().slot(slot);
}

// The slot's instrument address: a bank adds its current program.
int32_t slotAddress(const BEngine& engine, int32_t slot)
{
    int32_t address = slot * kPrograms;
    const BProgramContainer* container = slotOf(engine, slot);
    if (container && container->kind() == BProgramContainer::kBank)
        address += std::clamp<int32_t>(container->curProgramChangeNum, 0, kPrograms - 1);
    return address;
}

bool fileInGroup(const QV::GP::FileName& name, const QV::GP::FileTypeGroupHandle& group)
{
    return !group.isNull()
        && QV::GP::FileTypeGroup::contains(QV::GP::findFileTypeByExtension(name.extensionWithoutDot()), group);
}

template <class T> T* childAs(QV::QGL::Form& form, int32_t id)
{
    return dynamic_cast<T*>(form.findControl(id));
}

} // namespace

// --- InstNavList ------------------------------------------------------------------------------

QV::QGL::Control* InstNavList::create()
{
    return new InstNavList;
}

QV::QGL::ListCell InstNavList::cellAtFormPoint(int32_t x, int32_t y) const
{
    const QV::QGL::Rect& r = rect();
    if (x < r.left || x >= r.right || y < r.top || y >= r.bottom)
        return {};
    const QV::QGL::PanePoint at = toContent(x, y);
    if (!isRowsViewAt(at.y))
        return {};
    return cellAt(at);
}

bool InstNavList::handleEvent(int32_t code, intptr_t data)
{
    const bool dragging = isDragTracking();
    const bool handled = List2ControlEx::handleEvent(code, data);
    bool scrolled = code == QV::UIA::kMouseWheelEvent;
    if (code == QV::UIA::kMouseButtonEvent && data) {
        // A press on the scroll bar, or the release that ends the thumb's
        // drag; a click on a row leaves the list where it is.
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        scrolled = (dragging && !isDragTracking()) ||
                   (mouse.action == QV::UIA::kMousePress && !isDragTracking() && mouse.x >= clientRect().right &&
                    mouse.x < rect().right);
    }
    const int32_t h = rowHeight();
    const QV::QGL::PanePoint at = scrollOffset();
    if (scrolled && h > 0 && at.y % h != 0 && at.y > lowestOffset().y) {
        const int32_t rows = (h / 2 - at.y) / h;
        scrollTo({at.x, std::max(-rows * h, lowestOffset().y)});
    }
    return handled;
}

void InstNavList::paintItem(QV::UIA::Picture& picture, int32_t row, int32_t column, const QV::QGL::Rect& rect)
{
    QV::QGL::SwitchControl* shape = column == kSoloColumn ? solo_ : column == kMuteColumn ? mute_ : nullptr;
    if (!shape) {
        List2ControlEx::paintItem(picture, row, column, rect);
        return;
    }
    // The template's own layout of frames: the normal look of the value
    // the cell holds, at the cell's origin in the template's size.
    const int32_t framesPerValue = shape->twoStateFrames() ? (shape->extraFrameRun() ? 3 : 2) : 4;
    const QV::QGL::Rect cell{rect.left, rect.top, rect.left + shape->width(), rect.top + shape->height()};
    shape->panel().drawBackground(picture, cell, cellState(row, column) * framesPerValue);
}

// --- InstrumentNavigator ------------------------------------------------------------------------

QV::QGL::Form* InstrumentNavigator::create()
{
    return new InstrumentNavigator;
}

InstrumentNavigator::InstrumentNavigator() = default;
InstrumentNavigator::~InstrumentNavigator() = default;

void InstrumentNavigator::buildForm()
{
    // Every extended list made from now on takes the browser's icon strip,
    // also when this panel was built before.
    List2ControlEx::setDefaultIconStrip(kListIconStrip);
    if (isOpen())
        return;
    Module::buildForm();

    title_ = childAs<QV::QGL::LabelControl>(*this, kTitle);
    close_ = childAs<QV::QGL::SwitchControl>(*this, kCloseButton);
    if (close_)
        close_->addListener(this);
    for (int32_t page = 0; page < kPages; ++page) {
        pages_[std::size_t(page)] = childAs<QV::QGL::SwitchControl>(*this, kFirstPageButton + page);
        if (pages_[std::size_t(page)])
            pages_[std::size_t(page)]->addListener(this);
    }
    if (pages_[0]) {
        pages_[0]->setFont(kOnFont);
        pages_[0]->setValue(1);
    }

    QV::QGL::Control* listControl = Form::findControl(kList);
    list_ = listControl && listControl->typeName() == InstNavList::className() ? dynamic_cast<InstNavList*>(listControl)
                                                                                : nullptr;
    if (list_) {
        list_->addListener(this);
        list_->setColumnCount(3);
        list_->setCellKind(kSoloColumn, QV::QGL::DETAIL::ListControlDefImpl::kValueCell);
        list_->setCellKind(kMuteColumn, QV::QGL::DETAIL::ListControlDefImpl::kValueCell);
        list_->setVerticalScrollbarPolicy(2);
        list_->setHorizontalScrollbarPolicy(0);
        list_->setHeaderText(kNameColumn, "Name");
        list_->setHeaderText(kSoloColumn, "S");
        list_->setHeaderText(kMuteColumn, "M");
        list_->setFont(kListFont);
        list_->setRowHeight(kRowHeight);
        list_->setTemplates(childAs<QV::QGL::SwitchControl>(*this, kSoloTemplate),
                            childAs<QV::QGL::SwitchControl>(*this, kMuteTemplate));
        listTop_ = list_->rect().top;
        rightMargin_ = width() - list_->rect().right;
        bottomMargin_ = height() - list_->rect().bottom;
    }
    placeList();
    fillRows();
    if (!isSubscribed())
        subscribeUpdates(kNoticeChannel);
}

void InstrumentNavigator::fillRows()
{
    BEngine* e = engine();
    if (!list_ || !e)
        return;
    const BBank& rack = e->rack();
    const int32_t edited = rack.currentInstrument();
    const int32_t selected = e->guiState.selectedSlot;
    const int32_t page = std::clamp(page_, 0, kPages - 1);
    // The rows come in the order the rack shows them: reorderIdx gives each
    // slot's position, reorderPos (which every change of the order keeps as
    // its inverse) the slot at each position.
    bool changed = false;
    int32_t n = 0;
    int32_t editedRow = -1;
    for (int32_t i = 0; i < kSlotsPerPage; ++i) {
        const int32_t slot = page * kSlotsPerPage + rack.reorderPos[page * kSlotsPerPage + i];
        const int32_t address = slotAddress(*e, slot);
        if (!e->hasInstrument(address))
            continue;
        if (n >= list_->rowCount()) {
            list_->addRow(uint64_t(address));
            changed = true;
        }
        const BProgram* program = rack.program(address);
        const std::string name = program && program->name.text() ? program->name.text() : "";
        if (list_->cellText(n, kNameColumn) != name) {
            list_->setCellText(n, kNameColumn, name);
            changed = true;
        }
        const int32_t solo = rack.solo[slot] ? 1 : 0;
        const int32_t silenced = rack.effectiveMute[slot] ? 1 : 0;
        if (list_->cellState(n, kSoloColumn) != solo) {
            list_->setCellState(n, kSoloColumn, solo);
            changed = true;
        }
        if (list_->cellState(n, kMuteColumn) != silenced) {
            list_->setCellState(n, kMuteColumn, silenced);
            changed = true;
        }
        if (list_->rowValue(n) != uint64_t(address)) {
            list_->setRowValue(n, uint64_t(address));
            changed = true;
        }
        const bool on = address == edited || slot == selected;
        if (list_->isRowSelected(n) != on) {
            list_->setRowSelected(n, on);
            changed = true;
        }
        if (address == edited)
            editedRow = n;
        ++n;
    }
    if (changed)
        list_->invalidate();
    if (editedRow >= 0 && !list_->isRowSelected(editedRow))
        list_->setRowSelected(editedRow, true);
    if (n < list_->rowCount())
        list_->removeRowsFrom(n);
    // A tab may leave the list room for one row: a newly edited instrument's
    // row is scrolled into view, so the list shows which one is edited. The
    // list keeps where the user scrolled it until the edited one changes.
    if (edited != shownEdited_) {
        shownEdited_ = edited;
        if (editedRow >= 0)
            list_->ensureRowVisible(editedRow);
    }
}

void InstrumentNavigator::setPage(int32_t page)
{
    if (page == page_ || page < 0 || page >= kPages)
        return;
    page_ = page;
    if (BEngine* e = engine())
        e->guiState.currentPage = page;
    const ChangeRecord record{-1, 0};
    queueChange(&record, true);
    fillRows();
    layout();
}

void InstrumentNavigator::updatePageButtons()
{
    const BEngine* e = engine();
    const int32_t current = e ? e->guiState.currentPage : page_;
    for (int32_t page = 0; page < kPages; ++page) {
        QV::QGL::SwitchControl* button = pages_[std::size_t(page)];
        if (!button)
            continue;
        const bool on = page == current;
        button->setValue(on ? 1 : 0);
        button->setFont(on ? kOnFont : kOffFont);
    }
}

void InstrumentNavigator::layout()
{
    // While the rack shows a later page, the buttons stay even when no
    // instrument is left past the first page: without them the list showed
    // that empty page and the instruments of the first could not be reached.
    const bool paged = !upperPagesEmpty_ || page_ != 0;
    for (QV::QGL::SwitchControl* button : pages_)
        if (button) {
            button->setVisible(paged);
            button->setEnabled(paged);
        }
    if (title_) {
        QV::QGL::Rect r = title_->rect();
        r.right = r.left + width() - (close_ ? close_->width() : 0) - 27;
        title_->setRect(r);
    }
    placeList();
}

void InstrumentNavigator::placeList()
{
    if (!list_)
        return;
    QV::QGL::Rect r = list_->rect();
    const int32_t top = pages_[0] && pages_[0]->isVisible() ? pages_[0]->rect().bottom + 1 : listTop_;
    if (top != r.top) {
        r.bottom += top - r.top;
        r.top = top;
    }
    r.right = width() - rightMargin_;
    r.bottom = height() - bottomMargin_;
    // A list of another height shows other rows: the next fill scrolls the
    // edited instrument's row into view again.
    if (r.height() != list_->rect().height())
        shownEdited_ = kNoRowShown;
    list_->setRect(r);
    list_->setColumnWidth(kSoloColumn, kStateColumnWidth);
    list_->setColumnWidth(kMuteColumn, kStateColumnWidth);
    // The columns fill the list's content area: inside its margins and
    // left of its scroll bar, where the rows are drawn and clipped, so the
    // mute column shows whole beside the bar.
    const QV::QGL::Rect client = list_->clientRect();
    const auto& insets = list_->contentInsets();
    const int32_t room = client.right - client.left - insets[0] - insets[2];
    list_->setColumnWidth(kNameColumn, std::max(0, room - 2 * list_->columnGap() - 2 * kStateColumnWidth));
}

void InstrumentNavigator::setSize(int32_t width, int32_t height)
{
    Module::setSize(width, height);
    layout();
}

void InstrumentNavigator::refresh()
{
    if (!canRefreshNow())
        return;
    BEngine* e = engine();
    if (e && e->guiState.currentPage >= 0 && e->guiState.currentPage < kPages)
        page_ = e->guiState.currentPage;
    fillRows();
    // A slot counts by the row it would give: a bank by its current
    // program, which need not be its first, so a later page with such a
    // bank alone is still reached by the buttons.
    upperPagesEmpty_ = true;
    if (e)
        for (int32_t slot = kSlotsPerPage; slot < kPages * kSlotsPerPage; ++slot)
            if (e->hasInstrument(slotAddress(*e, slot))) {
                upperPagesEmpty_ = false;
                break;
            }
    updatePageButtons();
    layout();
}

void InstrumentNavigator::onChange(const ChangeRecord& record, int32_t channel)
{
    Module::onChange(record, channel);
    if (record.index == 0)
        refresh();
}

bool InstrumentNavigator::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (code == QV::QGL::kEditStartEvent || code == QV::QGL::kEditEndEvent)
        return false;
    if (controlId >= kFirstPageButton && controlId < kFirstPageButton + kPages) {
        setPage(controlId - kFirstPageButton);
        return true;
    }
    if (controlId == kCloseButton) {
        if (closeHandler_ && closeOwner_)
            closeHandler_(closeOwner_);
        else
            closeRequested_ = true;
        return true;
    }
    return Module::onControlEvent(controlId, code, data);
}

void InstrumentNavigator::noticeRows(int32_t address)
{
    const ChangeRecord first{address, 0};
    queueChange(&first, true);
    const ChangeRecord rack{-1, 0};
    queueChange(&rack, true);
}

bool InstrumentNavigator::handleListMouse(intptr_t data)
{
    const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
    const QV::QGL::ListCell cell = list_ ? list_->cellAtFormPoint(mouse.x, mouse.y) : QV::QGL::ListCell{};
    if (cell.row < 0 || cell.row >= list_->rowCount() || cell.column < 0)
        return false;
    BEngine* e = engine();
    const bool left = mouse.button == QV::UIA::MouseButton::Left;
    const bool press = mouse.action == QV::UIA::kMousePress;
    const bool doubleClick = mouse.action == QV::UIA::kMouseDoubleClick;
    const int32_t address = int32_t(list_->rowValue(cell.row));
    const int32_t slot = address / kPrograms;
    if (cell.column == kMuteColumn || cell.column == kSoloColumn) {
        if (!e || !left || !(press || doubleClick))
            return true;
        if (cell.column == kMuteColumn)
            // The button shows the silenced state; pressing it asks for the
            // opposite of what it shows.
            e->setSlotMute(slot, !e->rack().effectiveMute[slot]);
        else
            e->setSlotSolo(slot, !e->rack().solo[slot]);
        for (int32_t row = 0; row < list_->rowCount(); ++row) {
            const ChangeRecord record{int32_t(list_->rowValue(row)), 0};
            queueChange(&record, true);
        }
        const ChangeRecord rack{-1, 0};
        queueChange(&rack, true);
        return true;
    }
    if (!left || !e || !(press || doubleClick))
        return false;
    const int32_t edited = e->rack().currentInstrument();
    const auto edit = [&](int32_t target) {
        e->setCurrentInstrument(target);
        e->guiState.selectedSlot = target < 0 ? -1 : target / kPrograms;
        if (target >= 0)
            e->guiState.rackChanged = true;
    };
    if (press && edited < 0) {
        if (slot != e->guiState.selectedSlot) {
            e->guiState.selectedSlot = slot;
            e->guiState.rackChanged = true;
        }
        // The rack shows the row chosen here, also one the user scrolled
        // away from after choosing it.
        e->guiState.scrollToSelected = true;
    } else if (press) {
        edit(address == edited ? -1 : address);
    } else {
        edit(edited < 0 ? address : -1);
    }
    noticeRows(address);
    return true;
}

bool InstrumentNavigator::handleEvent(int32_t code, intptr_t data)
{
    switch (code) {
    case QV::UIA::kMouseButtonEvent:
        if (data && handleListMouse(data))
            return true;
        break;
    case QV::UIA::kDragOverEvent:
        if (data) {
            auto& drag = *reinterpret_cast<QV::UIA::DragDropData*>(data);
            if (acceptDrop(drag, true)) {
                drag.acceptDrop(nullptr, platform::window::DROPEFFECT_COPY | platform::window::DROPEFFECT_MOVE);
                return true;
            }
        }
        break;
    case QV::UIA::kDropEvent:
        if (data && acceptDrop(*reinterpret_cast<QV::UIA::DragDropData*>(data), false))
            return true;
        break;
    default:
        break;
    }
    return Module::handleEvent(code, data);
}

int32_t InstrumentNavigator::findFreeSlot()
{
    if (const int32_t slot = firstFreeSlotOfPage(); slot >= 0)
        return slot * kPrograms;
    BMessageBox().show(kNoFreeSlotText, 0, 0, 0);
    return -1;
}

void InstrumentNavigator::loadIntoFreeSlot(const BPath& path)
{
    // A full page has told the user so; the file then stays unloaded
    // rather than landing on a page the user is not looking at.
    BEngine* e = engine();
    if (!e)
        return;
    if (const int32_t address = findFreeSlot(); address >= 0) {
        // The loader says nothing of a file it cannot open or read: without
        // a word the drop would seem to do nothing.
        const std::string failure = loadFailureText(LoadPatchFileInteractive(*e, address, false, path, false), path);
        if (!failure.empty())
            BMessageBox().show(BString(failure.c_str()), QV::GP::MessageBoxIcon::error, QV::GP::MessageBoxButtons::ok,
                               0);
    }
}

bool InstrumentNavigator::acceptDrop(QV::UIA::DragDropData& drag, bool test)
{
    BEngine* e = engine();
    bool accepted = false;
    std::vector<BPath> samples;
    QV::UIA::FileListClipBoardFormat files;
    if (drag.getData(files)) {
        for (const QV::GP::FileName& name : files.files()) {
            if (fileInGroup(name, gInstrumentGroup)) {
                if (test)
                    return true;
                accepted = true;
                loadIntoFreeSlot(BPath::fromFileName(name));
            } else if (fileInGroup(name, gAudioFileGroup)) {
                if (test)
                    return true;
                accepted = true;
                samples.push_back(BPath::fromFileName(name));
            }
        }
    } else if (const BrowserListDropData* payload = BrowserListDropData::find(drag)) {
        // Items of another sampler's file (a SoundFont preset, say) are no
        // sample files: built from samples they would make an empty
        // instrument. When the first item is one, each of them is converted
        // into a free slot of its own, as instrument files are.
        bool sampleSeen = false;
        bool foreignItems = false;
        for (const BrowserDragPath* record : payload->paths()) {
            if (record->fileKind >= 17 && record->fileKind <= 45) {
                if (test)
                    return true;
                accepted = true;
                loadIntoFreeSlot(record->path);
            } else if (record->fileKind >= 2 && record->fileKind <= 8) {
                if (test)
                    return true;
                accepted = true;
                const bool foreign = record->path.kind() == BPath::kImplementation;
                if (!sampleSeen)
                    foreignItems = foreign;
                sampleSeen = true;
                if (!foreignItems)
                    samples.push_back(record->path);
                else if (foreign)
                    loadIntoFreeSlot(record->path);
            }
        }
    }
    if (!samples.empty() && e)
        if (const int32_t address = findFreeSlot(); address >= 0)
            // Files none of which can be read leave no empty instrument.
            if (e->buildInstrumentFromReadableSamples(address, samples) < 0)
                BMessageBox().show(BString(couldNotLoadText(samples.front()).c_str()),
                                   QV::GP::MessageBoxIcon::error, QV::GP::MessageBoxButtons::ok, 0);
    if (accepted)
        queueChange(nullptr, true);
    return accepted;
}

// --- InstrumentNavigatorSFCtrl -------------------------------------------------------------------

QV::QGL::Control* InstrumentNavigatorSFCtrl::create()
{
    auto* control = new InstrumentNavigatorSFCtrl;
    control->setFormClassName(InstrumentNavigator::className());
    control->setFormId(InstrumentNavigator::kFormId);
    return control;
}

InstrumentNavigator* InstrumentNavigatorSFCtrl::navigator() const noexcept
{
    return dynamic_cast<InstrumentNavigator*>(embeddedForm());
}

std::unique_ptr<QV::QGL::Form> InstrumentNavigatorSFCtrl::createForm()
{
    return std::make_unique<InstrumentNavigator>();
}

void InstrumentNavigatorSFCtrl::attach(QV::QGL::Form& form)
{
    SubFormControl::attach(form);
    if (InstrumentNavigator* panel = navigator())
        panel->setSize(width(), height());
}

void InstrumentNavigatorSFCtrl::setRect(const QV::QGL::Rect& rect)
{
    SubFormControl::setRect(rect);
    if (InstrumentNavigator* panel = navigator())
        panel->setSize(width(), height());
}

void InstrumentNavigatorSFCtrl::setVisible(bool visible)
{
    SubFormControl::setVisible(visible);
    setEnabled(visible);
    if (!visible)
        if (InstrumentNavigator* panel = navigator())
            panel->setCloseRequested(false);
}
