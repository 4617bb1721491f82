#include "ui/toolkit/list_control.h"

#include "ui/toolkit/font.h"
#include "ui/toolkit/font_manager.h"
#include "ui/toolkit/picture_manager.h"
#include "ui/toolkit/resource_part.h"
#include "ui/toolkit/text_edit_control.h"

#include "ui/window/key_codes.h"
#include "ui/window/picture.h"
#include "ui/window/picture_combiner.h"
#include "ui/window/window_events.h"

#include "varave/gp/localisation.h"

#include <algorithm>

namespace QV::QGL {

namespace {

const ListRowPainter g_rowPainter;
const ListTextPainter g_textPainter;

} // namespace

void ListRowPainter::paintRow(QV::UIA::Picture& picture, const Rect& r, bool selected, bool highlighted) const
{
    if (selected)
        picture.fillRect(r.left, r.top, r.width(), r.height(), 0xFF3874D8u);
    else if (highlighted)
        picture.fillRect(r.left, r.top, r.width(), r.height(), 0xFF404850u);
}

void ListTextPainter::paintText(QV::UIA::Picture& picture, const Rect& r, const std::string& text, Font* font,
                                uint32_t colour, const std::string& truncation) const
{
    if (!font || !font->trueType() || text.empty() || r.isEmpty())
        return;
    std::string shown = text;
    const int32_t room = r.width() - 4;
    if (font->textWidth(shown) > room) {
        // Whole characters go from the end until the rest and the
        // truncation text fit.
        while (!shown.empty()) {
            shown.pop_back();
            while (!shown.empty() && (uint8_t(shown.back()) & 0xC0) == 0x80)
                shown.pop_back();
            if (!shown.empty() && (uint8_t(shown.back()) & 0x80))
                continue; // the lead byte of the character just cut
            if (font->textWidth(shown + truncation) <= room)
                break;
        }
        shown += truncation;
    }
    font->trueType()->drawText(picture, r.left + 2, r.top, room, r.height(), colour, shown,
                               font->rendering() != Font::kRenderTwoLevels);
}

namespace DETAIL {

const uint32_t ListControlDefImpl::kListTag = partTag("LIST");

ListControlDefImpl::ListControlDefImpl() : rowPainter_(&g_rowPainter), textPainter_(&g_textPainter)
{
    setTakesFocus(true);
    setPaneBackgroundColour(0xFF202020u);
}

// --- Columns ----------------------------------------------------------------------------------

void ListControlDefImpl::setColumnCount(int32_t count)
{
    count = std::clamp(count, 0, int32_t(kMaxColumns));
    if (count == columnCount())
        return;
    columns_.resize(std::size_t(count));
    sort_.erase(std::remove_if(sort_.begin(), sort_.end(), [&](int32_t c) { return c >= count; }), sort_.end());
    refreshListData();
}

int32_t ListControlDefImpl::columnWidth(int32_t column) const noexcept
{
    return column >= 0 && column < columnCount() ? columns_[std::size_t(column)].width : Column{}.width;
}

void ListControlDefImpl::setColumnWidth(int32_t column, int32_t width)
{
    if (column < 0 || column >= columnCount())
        return;
    Column& c = columns_[std::size_t(column)];
    width = std::max(width, c.minWidth);
    if (width == c.width)
        return;
    c.width = width;
    refreshListData();
}

void ListControlDefImpl::setColumnMinWidth(int32_t column, int32_t width)
{
    if (column < 0 || column >= columnCount())
        return;
    columns_[std::size_t(column)].minWidth = std::max(width, 0);
    setColumnWidth(column, columns_[std::size_t(column)].width);
}

const std::string& ListControlDefImpl::headerText(int32_t column) const
{
    static const std::string none;
    return column >= 0 && column < columnCount() ? columns_[std::size_t(column)].header : none;
}

void ListControlDefImpl::setHeaderText(int32_t column, const std::string& text, int32_t width)
{
    if (column < 0 || column >= columnCount())
        return;
    columns_[std::size_t(column)].header = text;
    if (width >= 0)
        setColumnWidth(column, width);
    invalidate();
}

int32_t ListControlDefImpl::cellKind(int32_t column) const noexcept
{
    return column >= 0 && column < columnCount() ? columns_[std::size_t(column)].kind : 0;
}

void ListControlDefImpl::setCellKind(int32_t column, int32_t kind)
{
    if (column < 0 || column >= columnCount())
        return;
    columns_[std::size_t(column)].kind = kind;
    invalidate();
}

void ListControlDefImpl::setColumnGap(int32_t pixels)
{
    pixels = std::max(pixels, 0);
    if (pixels == gap_)
        return;
    gap_ = pixels;
    refreshListData();
}

void ListControlDefImpl::setHeaderHidden(bool hidden)
{
    if (hidden == headerHidden_)
        return;
    headerHidden_ = hidden;
    setContentInsets(contentInsets()[0], headerHeight(), contentInsets()[2], contentInsets()[3]);
    invalidate();
}

void ListControlDefImpl::setSort(int32_t column, int32_t direction)
{
    std::erase(sort_, column);
    if (direction == 0 || direction == 1)
        sort_.insert(sort_.begin(), column);
    if (sort_.size() > std::size_t(columnCount()))
        sort_.resize(std::size_t(columnCount()));
    sortChanged(sort_);
    invalidate();
}

// --- Rows -------------------------------------------------------------------------------------

void ListControlDefImpl::setRowHeight(int32_t pixels)
{
    pixels = std::max(pixels, 1);
    if (pixels == rowHeight_)
        return;
    rowHeight_ = pixels;
    setContentInsets(contentInsets()[0], headerHeight(), contentInsets()[2], contentInsets()[3]);
    refreshListData();
}

PanePoint ListControlDefImpl::contentExtent() const
{
    int64_t width = 0;
    for (const Column& c : columns_)
        width += c.width;
    if (!columns_.empty())
        width += int64_t(gap_) * (columnCount() - 1);
    const int64_t height = int64_t(rowHeight_) * rowCount();
    return {int32_t(std::min<int64_t>(width, INT32_MAX)), int32_t(std::min<int64_t>(height, INT32_MAX))};
}

int32_t ListControlDefImpl::rowAt(int32_t contentY) const
{
    if (contentY < 0)
        return -1;
    const int32_t row = contentY / rowHeight_;
    return row < rowCount() ? row : -1;
}

ListCell ListControlDefImpl::cellAt(PanePoint point) const
{
    ListCell cell;
    cell.row = rowAt(point.y);
    int32_t left = 0;
    for (int32_t c = 0; c < columnCount() && point.x >= left; ++c) {
        const int32_t right = left + columns_[std::size_t(c)].width;
        if (point.x < right) {
            cell.column = c;
            break;
        }
        left = right + gap_; // a point in the gap is in no column
    }
    return cell;
}

Rect ListControlDefImpl::cellRect(int32_t row, int32_t column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return {};
    int32_t left = 0;
    for (int32_t c = 0; c < column; ++c)
        left += columns_[std::size_t(c)].width + gap_;
    return {left, row * rowHeight_, left + columns_[std::size_t(column)].width, (row + 1) * rowHeight_};
}

void ListControlDefImpl::ensureRowVisible(int32_t row)
{
    if (row < 0 || row >= rowCount())
        return;
    const Rect client = clientRect();
    const int32_t visible = client.height() - contentInsets()[1] - contentInsets()[3];
    const int32_t top = row * rowHeight_;
    const int32_t bottom = top + rowHeight_;
    PanePoint offset = scrollOffset();
    if (top < -offset.y)
        offset.y = -top;
    else if (bottom > visible - offset.y)
        offset.y = visible - bottom;
    scrollTo(offset);
}

void ListControlDefImpl::refreshListData()
{
    updateScrollRange();
    invalidate();
}

void ListControlDefImpl::rowsRemoved()
{
    if (current_ >= rowCount())
        current_ = -1;
    if (anchor_ >= rowCount())
        anchor_ = -1;
    refreshListData();
}

// --- Selection ------------------------------------------------------------------------------------

void ListControlDefImpl::setSelectionMode(int32_t mode)
{
    mode_ = std::clamp(mode, 0, 2);
    if (mode_ == kSelectNone)
        clearSelection(false);
    else if (mode_ == kSelectOne) {
        const int32_t keep = selectedRow();
        for (int32_t r : selectedRows())
            if (r != keep)
                setRowSelected(r, false);
    }
}

int32_t ListControlDefImpl::selectedRow() const
{
    for (int32_t r = 0; r < rowCount(); ++r)
        if (isRowSelected(r))
            return r;
    return -1;
}

std::vector<int32_t> ListControlDefImpl::selectedRows() const
{
    std::vector<int32_t> rows;
    for (int32_t r = 0; r < rowCount(); ++r)
        if (isRowSelected(r))
            rows.push_back(r);
    return rows;
}

void ListControlDefImpl::tell(const std::vector<std::pair<int32_t, bool>>& changes)
{
    // The list is consistent now; a listener may change it, so only the
    // copies of the changes are walked.
    for (const auto& [row, selected] : changes)
        notifyListeners(selected ? kRowSelectedEvent : kRowDeselectedEvent, row);
}

void ListControlDefImpl::selectRow(int32_t row, bool notify)
{
    if (row < 0 || row >= rowCount() || mode_ == kSelectNone)
        return;
    std::vector<std::pair<int32_t, bool>> changes;
    if (mode_ == kSelectOne)
        for (int32_t r : selectedRows())
            if (r != row) {
                setRowSelected(r, false);
                changes.emplace_back(r, false);
            }
    if (!isRowSelected(row)) {
        setRowSelected(row, true);
        changes.emplace_back(row, true);
    }
    current_ = row;
    if (scrollToSelection_)
        ensureRowVisible(row);
    invalidate();
    if (notify)
        tell(changes);
}

void ListControlDefImpl::deselectRow(int32_t row, bool notify)
{
    if (row < 0 || row >= rowCount() || !isRowSelected(row))
        return;
    setRowSelected(row, false);
    invalidate();
    if (notify)
        tell({{row, false}});
}

void ListControlDefImpl::clearSelection(bool notify)
{
    std::vector<std::pair<int32_t, bool>> changes;
    for (int32_t r : selectedRows()) {
        setRowSelected(r, false);
        changes.emplace_back(r, false);
    }
    current_ = -1;
    invalidate();
    if (notify)
        tell(changes);
}

void ListControlDefImpl::clickRow(int32_t row, int32_t modifiers)
{
    using QV::UIA::KeyCode;
    if (mode_ != kSelectSeveral || !(modifiers & (KeyCode::ModCtrl | KeyCode::ModShift))) {
        if (mode_ == kSelectSeveral) {
            std::vector<std::pair<int32_t, bool>> changes;
            for (int32_t r : selectedRows())
                if (r != row) {
                    setRowSelected(r, false);
                    changes.emplace_back(r, false);
                }
            if (!isRowSelected(row)) {
                setRowSelected(row, true);
                changes.emplace_back(row, true);
            }
            anchor_ = current_ = row;
            invalidate();
            tell(changes);
            return;
        }
        anchor_ = row;
        selectRow(row);
        return;
    }
    std::vector<std::pair<int32_t, bool>> changes;
    if (modifiers & KeyCode::ModShift) {
        const int32_t from = std::min(anchor_ < 0 ? row : anchor_, row);
        const int32_t to = std::max(anchor_ < 0 ? row : anchor_, row);
        for (int32_t r = 0; r < rowCount(); ++r) {
            const bool inRange = r >= from && r <= to;
            const bool want = inRange || ((modifiers & KeyCode::ModCtrl) && isRowSelected(r));
            if (want != isRowSelected(r)) {
                setRowSelected(r, want);
                changes.emplace_back(r, want);
            }
        }
    } else {
        const bool want = !isRowSelected(row);
        setRowSelected(row, want);
        changes.emplace_back(row, want);
        anchor_ = row;
    }
    current_ = row;
    invalidate();
    tell(changes);
}

bool ListControlDefImpl::handleContentEvent(int32_t code, intptr_t data, int32_t x, int32_t y)
{
    if (code != QV::UIA::kMouseButtonEvent || !isEnabled())
        return false;
    const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
    if (mouse.action != QV::UIA::kMousePress && mouse.action != QV::UIA::kMouseDoubleClick)
        return true;
    const ListCell cell = cellAt({x, y});
    if (y < 0 && !headerHidden_ && cell.column >= 0) {
        // A header press sorts: a new column ascending, the primary one
        // toggled.
        const bool primary = !sort_.empty() && sort_.front() == cell.column;
        setSort(cell.column, primary ? 1 : 0);
        return true;
    }
    if (cell.row >= 0 && mouse.button == QV::UIA::MouseButton::Left)
        clickRow(cell.row, mouse.modifiers);
    ListCellEvent event{mouse, cell.row, cell.column};
    notifyListeners(kCellPressedEvent, reinterpret_cast<intptr_t>(&event));
    return true;
}

// --- Look ----------------------------------------------------------------------------------------

void ListControlDefImpl::setFont(int32_t id)
{
    const int32_t before = font_.id();
    if (font_.set(id, form() ? form()->fontManager() : nullptr, form() ? form()->sizeVariant() : 0) || before != id)
        invalidate();
}

void ListControlDefImpl::setIconPicture(int32_t id)
{
    const int32_t before = icons_.id();
    if (icons_.set(id, form() ? form()->pictureManager() : nullptr, 0) || before != id)
        invalidate();
}

void ListControlDefImpl::setTextColour(uint32_t colour)
{
    if (colour == textColour_)
        return;
    textColour_ = colour;
    invalidate();
}

void ListControlDefImpl::setTruncationTexts(const std::string& row, const std::string& header)
{
    rowTruncation_ = row;
    headerTruncation_ = header;
    invalidate();
}

void ListControlDefImpl::setRowPainter(const ListRowPainter* painter)
{
    rowPainter_ = painter ? painter : &g_rowPainter;
    invalidate();
}

void ListControlDefImpl::setTextPainter(const ListTextPainter* painter)
{
    textPainter_ = painter ? painter : &g_textPainter;
    invalidate();
}

// --- Control -------------------------------------------------------------------------------------

void ListControlDefImpl::attach(Form& form)
{
    ScrollablePaneControl::attach(form);
    font_.set(font_.id(), form.fontManager(), form.sizeVariant());
    icons_.set(icons_.id(), form.pictureManager(), 0);
    setContentInsets(contentInsets()[0], headerHeight(), contentInsets()[2], contentInsets()[3]);
}

void ListControlDefImpl::detach()
{
    if (form()) {
        font_.release(form()->fontManager());
        icons_.release(form()->pictureManager());
    }
    ScrollablePaneControl::detach();
}

void ListControlDefImpl::paintItem(QV::UIA::Picture& picture, int32_t row, int32_t column, const Rect& r)
{
    if (cellKind(column) == kIconCell) {
        const int32_t icon = rowIcon(row, column);
        if (icon >= 0 && icons_ && icon < icons_.get()->frames())
            QV::UIA::drawPictureNinePiece(picture, r, *icons_.get(), icon);
        return;
    }
    textPainter_->paintText(picture, r, cellText(row, column), font_.get(), textColour_, rowTruncation_);
}

void ListControlDefImpl::paintHeader(QV::UIA::Picture& picture, int32_t column, const Rect& r)
{
    picture.fillRect(r.left, r.top, r.width(), r.height(), 0xFF303030u);
    textPainter_->paintText(picture, r, headerText(column), font_.get(), textColour_, headerTruncation_);
}

void ListControlDefImpl::drawContent(QV::UIA::Picture& picture)
{
    // Only the rows the clip shows are painted (the clip is in content
    // coordinates, as the origin is).
    const Rect clip = picture.clipRect();
    const int32_t top = clip.top;
    const int32_t bottom = clip.bottom;
    const int32_t first = std::max(top / rowHeight_, 0);
    const int32_t last = std::min(rowCount() - 1, bottom / rowHeight_);
    const int32_t width = contentExtent().x;
    for (int32_t r = first; r <= last; ++r) {
        const Rect rowRect{0, r * rowHeight_, std::max(width, clip.right), (r + 1) * rowHeight_};
        rowPainter_->paintRow(picture, rowRect, isRowSelected(r), isRowHighlighted(r));
        int32_t left = 0;
        for (int32_t c = 0; c < columnCount(); ++c) {
            const int32_t w = columns_[std::size_t(c)].width;
            paintItem(picture, r, c, {left, rowRect.top, left + w, rowRect.bottom});
            left += w + gap_;
        }
    }
}

void ListControlDefImpl::draw(QV::UIA::Picture& picture)
{
    ScrollablePaneControl::draw(picture);
    if (headerHidden_ || columns_.empty())
        return;
    const Rect client = clientRect();
    const Rect savedClip = picture.clipRect();
    const bool savedActive = picture.clipActive();
    Rect clip{client.left, client.top, client.right, client.top + headerHeight()};
    if (picture.clipActive())
        clip.intersect(picture.clipRect());
    if (clip.isEmpty())
        return;
    picture.setClipRect(clip);
    int32_t left = client.left + contentInsets()[0] + scrollOffset().x;
    for (int32_t c = 0; c < columnCount(); ++c) {
        const int32_t w = columns_[std::size_t(c)].width;
        paintHeader(picture, c, {left, client.top, left + w, client.top + headerHeight()});
        left += w + gap_;
    }
    picture.restoreClip(savedClip, savedActive);
}

bool ListControlDefImpl::readResource(QV::GP::Stream& stream)
{
    if (!Control::readResource(stream))
        return false;
    ResourcePartReader part;
    if (!part.open(stream, kListTag, kListVersion))
        return false;
    QV::GP::Stream& s = part.data();
    const uint32_t count = s.readUInt32();
    // A column takes at least 9 bytes (width, an empty header, kind).
    if (!part.good() || count > kMaxColumns || count > part.left() / 9)
        return false;
    std::vector<Column> columns;
    for (uint32_t i = 0; i < count; ++i) {
        Column c;
        c.width = s.readInt32();
        c.header = s.readString();
        c.kind = uint8_t(s.readInt8());
        if (!part.good())
            return false;
        c.header = QV::GP::getResourceTexts().translate(c.header);
        columns.push_back(std::move(c));
    }
    const int32_t rowHeight = s.readInt32();
    const int32_t gap = s.readInt32();
    const int32_t mode = uint8_t(s.readInt8());
    const bool headerHidden = s.readInt8() != 0;
    const int32_t fontId = s.readInt32();
    const int32_t iconId = s.readInt32();
    std::string rowTruncation = s.readString();
    std::string headerTruncation = s.readString();
    if (!part.good())
        return false;
    columns_ = std::move(columns);
    setRowHeight(rowHeight);
    setColumnGap(gap);
    setSelectionMode(mode);
    setHeaderHidden(headerHidden);
    setFont(fontId);
    setIconPicture(iconId);
    setTruncationTexts(rowTruncation, headerTruncation);
    refreshListData();
    return true;
}

bool ListControlDefImpl::writeResource(QV::GP::Stream& stream) const
{
    if (!Control::writeResource(stream))
        return false;
    ResourcePartWriter part(stream, kListTag, kListVersion);
    QV::GP::Stream& s = part.data();
    s.writeUInt32(uint32_t(columns_.size()));
    for (const Column& c : columns_) {
        s.writeInt32(c.width);
        s.writeString(c.header);
        s.writeInt8(int8_t(uint8_t(c.kind)));
    }
    s.writeInt32(rowHeight_);
    s.writeInt32(gap_);
    s.writeInt8(int8_t(mode_));
    s.writeInt8(headerHidden_ ? 1 : 0);
    s.writeInt32(font_.id());
    s.writeInt32(icons_.id());
    s.writeString(rowTruncation_);
    s.writeString(headerTruncation_);
    return part.finish();
}

} // namespace DETAIL

// --- ListControl2 ----------------------------------------------------------------------------------

Control* ListControl2::create()
{
    return new ListControl2;
}

ListControl2::Row* ListControl2::row(int32_t index)
{
    return index >= 0 && std::size_t(index) < rows_.size() ? &rows_[std::size_t(index)] : nullptr;
}

const ListControl2::Row* ListControl2::row(int32_t index) const
{
    return const_cast<ListControl2*>(this)->row(index);
}

ListControl2::CellData* ListControl2::cell(int32_t rowIndex, int32_t column)
{
    Row* r = row(rowIndex);
    if (!r || column < 0 || column >= int32_t(DETAIL::ListControlDefImpl::kMaxColumns))
        return nullptr;
    if (r->cells.size() <= std::size_t(column))
        r->cells.resize(std::size_t(column) + 1);
    return &r->cells[std::size_t(column)];
}

int32_t ListControl2::addRow(uint64_t value)
{
    Row r;
    r.value = value;
    r.hasValue = value != 0;
    rows_.push_back(std::move(r));
    refreshListData();
    return int32_t(rows_.size()) - 1;
}

void ListControl2::addRows(int32_t count)
{
    rows_.resize(rows_.size() + std::size_t(std::max(count, 0)));
    refreshListData();
}

void ListControl2::clearRows()
{
    removeRowsFrom(0);
}

void ListControl2::removeRowsFrom(int32_t first)
{
    if (first < 0 || std::size_t(first) >= rows_.size())
        return;
    rows_.resize(std::size_t(first));
    rowsRemoved();
}

std::string ListControl2::cellText(int32_t rowIndex, int32_t column) const
{
    const Row* r = row(rowIndex);
    return r && column >= 0 && std::size_t(column) < r->cells.size() ? r->cells[std::size_t(column)].text
                                                                      : std::string();
}

bool ListControl2::setCellText(int32_t rowIndex, int32_t column, const std::string& text)
{
    CellData* c = cell(rowIndex, column);
    if (!c)
        return false;
    if (c->text != text) {
        c->text = text;
        invalidate();
    }
    return true;
}

int32_t ListControl2::cellState(int32_t rowIndex, int32_t column) const
{
    const Row* r = row(rowIndex);
    return r && column >= 0 && std::size_t(column) < r->cells.size() ? r->cells[std::size_t(column)].state : 0;
}

bool ListControl2::setCellState(int32_t rowIndex, int32_t column, int32_t state)
{
    CellData* c = cell(rowIndex, column);
    if (!c)
        return false;
    c->state = state;
    invalidate();
    return true;
}

uint64_t ListControl2::rowValue(int32_t rowIndex) const
{
    const Row* r = row(rowIndex);
    return r ? r->value : 0;
}

bool ListControl2::setRowValue(int32_t rowIndex, uint64_t value)
{
    Row* r = row(rowIndex);
    if (!r)
        return false;
    r->value = value;
    r->hasValue = true;
    return true;
}

void* ListControl2::rowDataPointer(int32_t rowIndex) const
{
    const Row* r = row(rowIndex);
    return r && r->hasValue ? reinterpret_cast<void*>(uintptr_t(r->value)) : nullptr;
}

bool ListControl2::setRowHighlighted(int32_t rowIndex, bool on)
{
    Row* r = row(rowIndex);
    if (!r)
        return false;
    if (r->highlighted != on) {
        r->highlighted = on;
        invalidate();
    }
    return true;
}

bool ListControl2::isRowHighlighted(int32_t rowIndex) const
{
    const Row* r = row(rowIndex);
    return r && r->highlighted;
}

bool ListControl2::isRowSelected(int32_t rowIndex) const
{
    const Row* r = row(rowIndex);
    return r && r->selected;
}

void ListControl2::setRowSelected(int32_t rowIndex, bool selected)
{
    if (Row* r = row(rowIndex))
        r->selected = selected;
}

// --- ListControl ----------------------------------------------------------------------------------

Control* ListControl::create()
{
    return new ListControl;
}

int32_t ListControl::cellIcon(int32_t rowIndex, int32_t column) const
{
    const Row* r = row(rowIndex);
    return r && column >= 0 && std::size_t(column) < r->cells.size() ? r->cells[std::size_t(column)].icon : -1;
}

bool ListControl::setCellIcon(int32_t rowIndex, int32_t column, int32_t icon)
{
    CellData* c = cell(rowIndex, column);
    if (!c)
        return false;
    c->icon = icon;
    invalidate();
    return true;
}

std::vector<std::vector<std::string>> ListControl::selectedRowTexts() const
{
    std::vector<std::vector<std::string>> texts;
    for (int32_t r : selectedRows()) {
        std::vector<std::string>& row = texts.emplace_back();
        for (int32_t c = 0; c < columnCount(); ++c)
            row.push_back(cellText(r, c));
    }
    return texts;
}

bool ListControl::isRowDone(int32_t rowIndex) const
{
    const Row* r = row(rowIndex);
    return r && r->done;
}

bool ListControl::setRowDone(int32_t rowIndex, bool done)
{
    Row* r = row(rowIndex);
    if (!r)
        return false;
    r->done = done;
    invalidate();
    return true;
}

} // namespace QV::QGL
