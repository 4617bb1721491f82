/*
 * Runs popup menus: a tree of entries and a stack of open levels that show parts of it.
 * PopupMenuControlBase owns the tree and finds nodes by MenuPath, the child indexes from the root
 * down. An open level is a StandardMenuControl that lays out, scrolls and draws one node's
 * children, and windows_ holds its window, or null, at the same index as in levels_. popupAt
 * captures the mouse and opens the first level; handleScreenMouse then leads to hover, which opens
 * and closes deeper levels, or to pick, which closes the menu before telling the listeners. Open
 * levels refer to tree nodes, so adding or removing entries closes the menu first.
 */
#include "ui/toolkit/menu_controls.h"

#include "ui/toolkit/font.h"
#include "ui/toolkit/font_manager.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/form_container.h"
#include "ui/toolkit/frame.h"
#include "ui/toolkit/menu_level_window.h"
#include "ui/toolkit/resource_part.h"
#include "ui/toolkit/text_item.h"
#include "ui/toolkit/toolkit_settings.h"

#include "ui/window/key_codes.h"
#include "ui/window/picture.h"
#include "ui/window/picture_combiner.h"
#include "ui/window/screens.h"
#include "ui/window/window_base.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <stdexcept>

namespace QV::QGL {

namespace DETAIL {

// Gives null for an unknown kind, which readMenuNode takes as a sign of unreadable data.
std::unique_ptr<MenuEntry> makeMenuEntry(int32_t kind)
{
    switch (kind) {
    case MenuEntry::kCommon:
        return std::make_unique<CommonMenuEntry>();
    case MenuEntry::kSubMenu:
        return std::make_unique<SubMenuMenuEntry>();
    case MenuEntry::kSeparator:
        return std::make_unique<SeparatorMenuEntry>();
    case MenuEntry::kCheckbox:
        return std::make_unique<CheckboxMenuEntry>();
    default:
        return nullptr;
    }
}

// --- StandardMenuControl -------------------------------------------------------------------

StandardMenuControl::StandardMenuControl(MenuDataTreeNode& node, MenuPath path, int32_t level)
    : node_(node), path_(std::move(path)), level_(level)
{
}

// Null for a row out of range, so hover and pick can pass on the -1 that rowAt gives.
const MenuEntry* StandardMenuControl::entry(int32_t row) const
{
    return row >= 0 && row < rowCount() ? node_.children[std::size_t(row)]->entry.get() : nullptr;
}

MenuEntry* StandardMenuControl::entry(int32_t row)
{
    return row >= 0 && row < rowCount() ? node_.children[std::size_t(row)]->entry.get() : nullptr;
}

bool StandardMenuControl::rowHasChildren(int32_t row) const
{
    return row >= 0 && row < rowCount() && !node_.children[std::size_t(row)]->children.empty();
}

// Measured as if nothing scrolled, from a margin of 2 pixels. A row past the end stops at the last
// one, so contentTop(rowCount()) is where the rows end, which fit and lastFirstRow use.
int32_t StandardMenuControl::contentTop(int32_t row) const
{
    int32_t top = 2;
    for (int32_t r = 0; r < row && r < rowCount(); ++r)
        top += entry(r) && entry(r)->kind() == MenuEntry::kSeparator ? kSeparatorHeight : kRowHeight;
    return top;
}

int32_t StandardMenuControl::rowTop(int32_t row) const
{
    if (!scrolls_)
        return contentTop(row);
    // Shifts the content so that firstRow_ lies at the top of the view; earlier rows get positions
    // above it.
    return viewTop() + contentTop(row) - contentTop(firstRow_);
}

int32_t StandardMenuControl::rowAt(int32_t x, int32_t y) const
{
    // Leaves out the scroll strips, which scrollStripAt answers for.
    if (x < 0 || x >= width() || y < viewTop() || y >= viewBottom())
        return -1;
    for (int32_t r = scrolls_ ? firstRow_ : 0; r < rowCount(); ++r) {
        const bool separator = entry(r) && entry(r)->kind() == MenuEntry::kSeparator;
        const int32_t h = separator ? kSeparatorHeight : kRowHeight;
        const int32_t top = rowTop(r);
        // A separator cannot be chosen, and neither can a row cut off by the bottom of the view,
        // which draw does not show either.
        if (y >= top && y < top + h)
            return separator || top + h > viewBottom() ? -1 : r;
        if (top >= viewBottom())
            break;
    }
    return -1;
}

// Sets the size from the labels and the limits; a limit or fixed width of 0 means none. openLevel
// may call it twice for one level, the second time with a narrower limit.
void StandardMenuControl::fit(Font* font, int32_t fixedWidth, int32_t maxHeight, int32_t maxWidth)
{
    font_ = font;
    int32_t widest = 80;
    for (int32_t r = 0; r < rowCount(); ++r)
        if (const MenuEntry* e = entry(r); e && font)
            widest = std::max(widest, font->textWidth(e->label) + kLabelMargins);
    // A fixed width turns off cutting, whatever the labels need. The limit itself does not go
    // below 80, the width an empty level gets.
    cutLabels_ = fixedWidth <= 0 && maxWidth > 0 && widest > std::max(maxWidth, 80);
    if (cutLabels_)
        widest = std::max(maxWidth, 80);
    const int32_t whole = contentTop(rowCount()) + 2;
    // A level that scrolls shows at least a few rows between its strips.
    scrolls_ = maxHeight > 0 && whole > maxHeight;
    // The least height is two strips, 4 pixels of margin and three rows, even if maxHeight is
    // smaller.
    const int32_t shown = scrolls_ ? std::max(maxHeight, 2 * kRowHeight + 4 + 3 * kRowHeight) : whole;
    setRect({0, 0, fixedWidth > 0 ? fixedWidth : widest, shown});
    // Needs scrolls_ as just set: a level that no longer scrolls goes back to row 0.
    firstRow_ = std::clamp(firstRow_, 0, lastFirstRow());
}

std::string StandardMenuControl::cutLabel(const std::string& label) const
{
    // Leaves the same margins that fit added when it measured the labels.
    TextItem item;
    item.elision = TextItem::kElideEnd;
    item.alternate = "...";
    return item.elided(label, font_, width() - kLabelMargins);
}

int32_t StandardMenuControl::lastFirstRow() const
{
    if (!scrolls_)
        return 0;
    const int32_t room = viewBottom() - viewTop() - 2;
    const int32_t end = contentTop(rowCount());
    // Walks up from the end for as long as the rows from there down still fit. If ten rows were 20
    // pixels high and the room 65, three rows take 60 and four take 80, so the result would be 7.
    // Separators are lower, so dividing by a row height would not do.
    int32_t first = rowCount();
    while (first > 0 && end - contentTop(first - 1) <= room)
        --first;
    return first;
}

// False when the list is already at that end: scrollTick then stops, and handleScreenWheel leaves
// the sub-menus open.
bool StandardMenuControl::scrollRows(int32_t rows)
{
    const int32_t first = std::clamp(firstRow_ + rows, 0, lastFirstRow());
    if (first == firstRow_)
        return false;
    firstRow_ = first;
    invalidate();
    return true;
}

void StandardMenuControl::scrollToRow(int32_t row)
{
    if (!scrolls_ || row < 0 || row >= rowCount())
        return;
    if (row < firstRow_)
        scrollRows(row - firstRow_);
    // Goes one row at a time because the rows that leave at the top may differ in height. It ends
    // at the last first row, where scrollRows returns false.
    while (rowTop(row) + kRowHeight > viewBottom() && scrollRows(1)) {
    }
}

// Gives -1 on the upper strip, 1 on the lower and 0 elsewhere, the values setScrollDirection
// takes.
int32_t StandardMenuControl::scrollStripAt(int32_t y) const noexcept
{
    if (!scrolls_ || y < 0 || y >= height())
        return 0;
    return y < viewTop() ? -1 : y >= viewBottom() ? 1 : 0;
}

void StandardMenuControl::setScrollDirection(int32_t direction) noexcept
{
    // Pointer moves within one strip repeat the same direction; returning here keeps the time
    // already gathered, so moving does not hold up the scrolling.
    if (direction == scrollDirection_)
        return;
    scrollDirection_ = direction;
    scrollElapsed_ = 0;
}

void StandardMenuControl::scrollTick(int32_t elapsedMs)
{
    if (scrollDirection_ == 0)
        return;
    scrollElapsed_ += elapsedMs;
    // The rest of the time carries over to the next tick: two and a half steps scroll two rows and
    // keep half a step. At an end the rest is dropped.
    while (scrollElapsed_ >= kScrollStepMs) {
        scrollElapsed_ -= kScrollStepMs;
        if (!scrollRows(scrollDirection_)) {
            scrollElapsed_ = 0;
            break;
        }
    }
}

void StandardMenuControl::setHotRow(int32_t row)
{
    if (row == hot_)
        return;
    hot_ = row;
    invalidate();
}

// The ids are looked up in attach, so they must be set before the list joins a form, as
// createLevelList does.
void StandardMenuControl::setPictureIds(int32_t first, int32_t second) noexcept
{
    firstPicture_ = first;
    secondPicture_ = second;
}

namespace {

// Points the reference at the first of the ids that the skin holds (0s
// skipped); at none when it holds none of them.
void takeFirstHeld(PictureRef& ref, PictureManager* manager, std::initializer_list<int32_t> ids)
{
    // The comma first sets the reference, then tests whether it now holds a picture.
    for (const int32_t id : ids)
        if (id != 0 && (ref.set(id, manager, 0), ref))
            return;
    ref.set(0, manager, 0);
}

} // namespace

void StandardMenuControl::attach(Form& form)
{
    Control::attach(form);
    PictureManager* manager = form.pictureManager();
    if (!manager)
        return;
    constexpr int32_t kPictureMode = 3;
    // A style's picture counts only in picture mode. Otherwise a 0 takes its place, which
    // takeFirstHeld skips, and the menu's own picture is tried next.
    takeFirstHeld(ground_, manager, {style_.listMode == kPictureMode ? style_.listPicture : 0, firstPicture_});
    takeFirstHeld(highlight_, manager,
                  {style_.highlightMode == kPictureMode ? style_.highlightPicture : 0, secondPicture_});
    for (std::size_t i = 0; i < strips_.size(); ++i) {
        const MenuListStyle::ScrollBar& bar = style_.scrollBars[i];
        // The strips have no second choice; without a picture draw fills them with a plain colour.
        takeFirstHeld(strips_[i], manager, {bar.mode == kPictureMode ? bar.picture : 0});
    }
}

void StandardMenuControl::detach()
{
    // The pictures go back before the base detaches, while form() still leads to their manager.
    if (Form* f = form(); f && f->pictureManager()) {
        PictureManager* manager = f->pictureManager();
        ground_.release(manager);
        highlight_.release(manager);
        for (PictureRef& strip : strips_)
            strip.release(manager);
    }
    Control::detach();
}

void StandardMenuControl::draw(QV::UIA::Picture& picture)
{
    const Rect& r = rect();
    // A light text colour (the program's menus) is drawn on a dark list.
    const uint32_t text = style_.textColours[0];
    // Compares the sum of the three colour channels with 384, an average of 128. Text 0xE0E0E0
    // sums to 672 and gets a dark list, 0x202020 sums to 96 and gets a light one.
    const bool dark = ((text >> 16 & 0xFFu) + (text >> 8 & 0xFFu) + (text & 0xFFu)) > 3 * 128;
    if (ground_) {
        QV::UIA::drawPictureNinePiece(picture, r, *ground_.get(), 0);
    } else {
        picture.fillRect(r.left, r.top, width(), height(), dark ? 0xFF262626u : 0xFFF8F8F8u);
        picture.drawRect(r.left, r.top, width(), height(), 0xFF808080u);
    }
    for (int32_t row = scrolls_ ? firstRow_ : 0; row < rowCount(); ++row) {
        const MenuEntry* e = entry(row);
        const int32_t top = r.top + rowTop(row);
        // Rows scrolled out of view stay off the strips.
        if (scrolls_ && top - r.top + (e && e->kind() == MenuEntry::kSeparator ? kSeparatorHeight : kRowHeight) >
                            viewBottom())
            break;
        if (!e)
            continue;
        if (e->kind() == MenuEntry::kSeparator) {
            picture.drawHorizontalLine(r.left + 4, top + kSeparatorHeight / 2, width() - 8,
                                       dark ? 0xFF505050u : 0xFFB0B0B0u);
            continue;
        }
        // setHotRow takes a disabled row too, but it is not highlighted.
        const bool hot = row == hot_ && e->enabled;
        if (hot && highlight_)
            QV::UIA::drawPictureNinePiece(picture, {r.left + 1, top, r.right - 1, top + kRowHeight}, *highlight_.get(),
                                          0);
        else if (hot)
            picture.fillRect(r.left + 1, top, width() - 2, kRowHeight, dark ? 0xFF4A4A4Au : 0xFFCFCFCFu);
        const uint32_t ink = !e->enabled ? (dark ? 0xFF707070u : 0xFF909090u) : style_.textColours[hot ? 1 : 0];
        if (e->kind() == MenuEntry::kCheckbox && static_cast<const CheckboxMenuEntry*>(e)->checked) {
            picture.drawLineAntialiased(float(r.left + 6), float(top + 9), float(r.left + 9), float(top + 13), ink);
            picture.drawLineAntialiased(float(r.left + 9), float(top + 13), float(r.left + 15), float(top + 4), ink);
        }
        // Four lines of 8, 6, 4 and 2 pixels, each starting one pixel lower, make an arrow that
        // points right.
        if (e->kind() == MenuEntry::kSubMenu)
            for (int32_t i = 0; i < 4; ++i)
                picture.drawVerticalLine(r.right - 12 + i, top + 5 + i, 8 - 2 * i, ink);
        if (font_ && font_->trueType()) {
            const std::string label = cutLabels_ ? cutLabel(e->label) : e->label;
            font_->trueType()->drawText(picture, r.left + 22, top, width() - 40, kRowHeight, ink, label,
                                        font_->rendering() != Font::kRenderTwoLevels);
        }
    }
    if (!scrolls_)
        return;
    // The strips: an arrow each, dimmed at the end it cannot scroll past.
    const uint32_t live = style_.textColours[0];
    const uint32_t spent = dark ? 0xFF505050u : 0xFFB0B0B0u;
    const int32_t middle = r.left + width() / 2;
    for (const int32_t direction : {-1, 1}) {
        const int32_t stripTop = r.top + (direction < 0 ? 0 : viewBottom());
        // Both strips fill one pixel less than a row height, the upper from one pixel further down
        // and the lower ending one pixel early, so that the outer border line stays visible.
        const int32_t fillTop = stripTop + (direction < 0 ? 1 : 0);
        if (const PictureRef& strip = strips_[direction < 0 ? 0 : 1])
            QV::UIA::drawPictureNinePiece(picture, {r.left + 1, fillTop, r.right - 1, fillTop + kRowHeight - 1},
                                          *strip.get(), 0);
        else
            picture.fillRect(r.left + 1, fillTop, width() - 2, kRowHeight - 1, dark ? 0xFF303030u : 0xFFE8E8E8u);
        const bool canMove = direction < 0 ? firstRow_ > 0 : firstRow_ < lastFirstRow();
        // Lines of 1, 3, 5, 7 and 9 pixels widen from the tip, downwards on the upper strip and
        // upwards on the lower.
        for (int32_t i = 0; i < 5; ++i) {
            const int32_t y = direction < 0 ? stripTop + 6 + i : stripTop + kRowHeight - 7 - i;
            picture.drawHorizontalLine(middle - i, y, 2 * i + 1, canMove ? live : spent);
        }
    }
}

} // namespace DETAIL

// --- PopupMenuControlBase ----------------------------------------------------------------------

const uint32_t PopupMenuControlBase::kMenuTreeTag = partTag("PMCB");

PopupMenuControlBase::PopupMenuControlBase() = default;

PopupMenuControlBase::~PopupMenuControlBase()
{
    // Not close(): listeners get no notices from a control that is being destroyed.
    dropLevels();
}

// Takes the levels down without telling the listeners. The windows go before the lists they show,
// and a window leaves windows_ before it is retired, so a call to levelWindowGone from there finds
// no entry for it.
void PopupMenuControlBase::dropLevels() noexcept
{
    while (!windows_.empty()) {
        DETAIL::MenuLevelWindow* window = windows_.back();
        windows_.pop_back();
        if (window)
            window->retire();
    }
    levels_.clear();
    if (font_ && form() && form()->fontManager())
        form()->fontManager()->release(fontId_);
    // Null means that no font is held, which popupAt tests before it acquires one.
    font_ = nullptr;
}

// Empties the slot instead of erasing it: windows_ must keep the same indexes as levels_.
void PopupMenuControlBase::levelWindowGone(const DETAIL::MenuLevelWindow& window) noexcept
{
    for (DETAIL::MenuLevelWindow*& held : windows_)
        if (held == &window)
            held = nullptr;
}

// The empty path gives the root; an index outside the children gives null, so a stale path is
// refused and not followed.
DETAIL::MenuDataTreeNode* PopupMenuControlBase::nodeAt(const MenuPath& path) const
{
    const DETAIL::MenuDataTreeNode* node = &root_;
    for (int32_t index : path) {
        if (index < 0 || std::size_t(index) >= node->children.size())
            return nullptr;
        node = node->children[std::size_t(index)].get();
    }
    return const_cast<DETAIL::MenuDataTreeNode*>(node);
}

int32_t PopupMenuControlBase::childCount(const MenuPath& path) const
{
    const DETAIL::MenuDataTreeNode* node = nodeAt(path);
    return node ? int32_t(node->children.size()) : 0;
}

DETAIL::MenuEntry* PopupMenuControlBase::entryAt(const MenuPath& path) const
{
    // The empty path names the root, which stands for no entry.
    const DETAIL::MenuDataTreeNode* node = path.empty() ? nullptr : nodeAt(path);
    return node ? node->entry.get() : nullptr;
}

DETAIL::MenuDataTreeNode* PopupMenuControlBase::addMenuEntry(const MenuPath& path,
                                                             std::unique_ptr<DETAIL::MenuEntry> entry)
{
    DETAIL::MenuDataTreeNode* node = nodeAt(path);
    // The path's length is the depth of the parent. readMenuNode and hover hold to the same limit,
    // so a node that can be added can also be stored and opened.
    if (!node || !entry || int32_t(path.size()) >= kMaxDepth)
        return nullptr;
    // The open levels show the nodes: the tree changes only while closed.
    close();
    auto child = std::make_unique<DETAIL::MenuDataTreeNode>();
    child->entry = std::move(entry);
    node->children.push_back(std::move(child));
    // The nodes are held by pointer, so this address stays good when siblings are added later.
    return node->children.back().get();
}

// The empty path passes and gives the root, so the add methods can fill the top level with it.
DETAIL::MenuDataTreeNode* PopupMenuControlBase::subMenuAt(const MenuPath& path) const
{
    DETAIL::MenuDataTreeNode* node = nodeAt(path);
    if (!node)
        return nullptr;
    // Every node on the way must be a sub-menu: a stale path through a
    // plain entry would hang entries no level shows.
    MenuPath at;
    for (int32_t index : path) {
        at.push_back(index);
        const DETAIL::MenuEntry* entry = entryAt(at);
        if (!entry || entry->kind() != DETAIL::MenuEntry::kSubMenu)
            return nullptr;
    }
    return node;
}

int32_t PopupMenuControlBase::appendToSubMenu(const MenuPath& path, std::unique_ptr<DETAIL::MenuEntry> entry)
{
    DETAIL::MenuDataTreeNode* node = subMenuAt(path);
    // Null node, refused entry and full depth all end as -1; otherwise the new entry is the last
    // child, hence its index below.
    if (!node || !addMenuEntry(path, std::move(entry)))
        return -1;
    return int32_t(node->children.size()) - 1;
}

std::string PopupMenuControlBase::paddedMenuText(const char* text)
{
    // Null counts as an empty text. Texts of 0, 1 and 2 bytes get 7, 4 and 1 blanks, making 7, 5
    // and 3 bytes. From 3 bytes on the unsigned subtraction would wrap, so the size test must
    // stay.
    std::string padded = text ? text : "";
    // Counted in bytes, as the menus measure them.
    if (padded.size() < 3)
        padded.append(7 - 3 * padded.size(), ' ');
    return padded;
}

int32_t PopupMenuControlBase::addItem(const MenuPath& path, const char* text, const char*, int32_t id)
{
    return appendToSubMenu(path, std::make_unique<DETAIL::CommonMenuEntry>(paddedMenuText(text), id));
}

int32_t PopupMenuControlBase::addCheckItem(const MenuPath& path, const char* text, bool checked, int32_t id)
{
    return appendToSubMenu(path, std::make_unique<DETAIL::CheckboxMenuEntry>(paddedMenuText(text), id, checked));
}

void PopupMenuControlBase::addSeparator(const MenuPath& path)
{
    appendToSubMenu(path, std::make_unique<DETAIL::SeparatorMenuEntry>());
}

MenuPath PopupMenuControlBase::addSubMenu(const MenuPath& path, const char* text, int32_t id)
{
    const int32_t index = appendToSubMenu(path, std::make_unique<DETAIL::SubMenuMenuEntry>(paddedMenuText(text), id));
    // An empty result means refusal and has to be tested before use, since the same value names
    // the root.
    if (index < 0)
        return {};
    MenuPath inner = path;
    inner.push_back(index);
    return inner;
}

bool PopupMenuControlBase::removeMenuEntry(const MenuPath& path)
{
    if (path.empty())
        return false;
    DETAIL::MenuDataTreeNode* parent = nodeAt(MenuPath(path.begin(), path.end() - 1));
    const int32_t index = path.back();
    if (!parent || index < 0 || std::size_t(index) >= parent->children.size())
        return false;
    close();
    // Later siblings move up by one: after {0, 1} is removed, the entry at {0, 3} is found at {0,
    // 2}. Paths kept elsewhere must follow.
    parent->children.erase(parent->children.begin() + index);
    return true;
}

void PopupMenuControlBase::clearMenuTree()
{
    close();
    root_.children.clear();
}

bool PopupMenuControlBase::clearSubMenu(const MenuPath& path)
{
    const int32_t count = childCount(path);
    if (count == 0)
        return false;
    MenuPath child = path;
    child.push_back(0);
    // From last to first, because an erase shifts the indexes after it.
    for (int32_t i = count - 1; i >= 0; --i) {
        child.back() = i;
        removeMenuEntry(child);
    }
    return true;
}

// The path is both the start and the result. The search runs depth first below it, an entry before
// its own children, and the first match wins. On success the path leads to the entry; on failure
// the pops have restored it.
bool PopupMenuControlBase::findEntryPath(int32_t value, MenuPath& path) const
{
    const int32_t count = childCount(path);
    for (int32_t i = 0; i < count; ++i) {
        path.push_back(i);
        const DETAIL::MenuEntry* e = entryAt(path);
        if (e && e->id() == value)
            return true;
        if (e && e->kind() == DETAIL::MenuEntry::kSubMenu && findEntryPath(value, path))
            return true;
        path.pop_back();
    }
    return false;
}

// Unlike nodeAt, a path that leads nowhere throws std::out_of_range here, from the test or from
// at(). A node without an entry, such as the root, gives -1.
int32_t PopupMenuControlBase::entryValueAtPath(const MenuPath& path) const
{
    const DETAIL::MenuDataTreeNode* node = &root_;
    for (int32_t index : path) {
        if (index < 0)
            throw std::out_of_range("menu path index below 0");
        node = node->children.at(std::size_t(index)).get();
    }
    return node->entry ? node->entry->id() : -1;
}

void PopupMenuControlBase::setPictureIds(int32_t first, int32_t second) noexcept
{
    firstPicture_ = first;
    secondPicture_ = second;
}

std::unique_ptr<DETAIL::StandardMenuControl> PopupMenuControlBase::createLevelList(const MenuPath& path,
                                                                                   int32_t level)
{
    DETAIL::MenuDataTreeNode* node = nodeAt(path);
    if (!node)
        return nullptr;
    auto list = std::make_unique<DETAIL::StandardMenuControl>(*node, path, level);
    list->setPictureIds(firstPicture_, secondPicture_);
    return list;
}

bool PopupMenuControlBase::openLevel(const MenuPath& path, MenuPoint at, const DETAIL::StandardMenuControl* parent)
{
    // The number of levels already open becomes the new level's index.
    std::unique_ptr<DETAIL::StandardMenuControl> list = createLevelList(path, int32_t(levels_.size()));
    if (!list)
        return false;
    // The screen that holds the point bounds the level: a level taller than
    // it scrolls, and one that would run past an edge moves back inside.
    QV::GP::Rect screen = QV::UIA::findNearestMonitor(at.x, at.y).workArea;
    // If this is empty too, the level is placed without bounds: the limits passed to fit are then
    // 0.
    if (screen.isEmpty())
        screen = QV::UIA::getWorkArea();
    // A level may be no wider than the screen. A child level whose labels
    // fit the screen shows them whole: beside its parent where there is
    // room, else over as little of the parent as the screen asks. Labels
    // wider than the screen are cut to the larger room beside the parent,
    // so that the level does not cover the entry that opened it.
    const int32_t fixedWidth = levels_.empty() ? fixedWidth_ : 0;
    const int32_t maxHeight = screen.isEmpty() ? 0 : screen.height();
    list->fit(font_, fixedWidth, maxHeight, screen.isEmpty() ? 0 : screen.width());
    const int32_t roomRight = screen.right - at.x;
    // Measured from the parent's left edge, less the offset; a first level has no parent to open
    // beside.
    const int32_t roomLeft = parent ? parent->position().x - subMenuOffset_.x - screen.left : 0;
    if (parent && !screen.isEmpty() && list->cutsLabels())
        list->fit(font_, fixedWidth, maxHeight, std::max(roomRight, roomLeft));
    if (!screen.isEmpty()) {
        // Goes left if the level fits there or if that side has more room. On a screen from 0 to
        // 1000, with a parent at 700 that is 200 wide and no offset, a level of 150 at 900 would
        // end at 1050; 700 pixels are free on the left, so it moves to 550.
        if (at.x + list->width() > screen.right && parent && (roomLeft >= list->width() || roomLeft > roomRight))
            at.x = parent->position().x - list->width() - subMenuOffset_.x;
        // The left edge is applied last, so it wins when both edges cannot be kept. The top edge
        // wins in the same way below.
        at.x = std::max(std::min(at.x, screen.right - list->width()), screen.left);
        // A drop-down list with no room below its button opens above it
        // rather than over it, where it would hide the button.
        if (!parent && levels_.empty() && openAbove_ > 0 && at.y + list->height() > screen.bottom &&
            at.y - openAbove_ - list->height() >= screen.top)
            at.y -= openAbove_ + list->height();
        at.y = std::max(std::min(at.y, screen.bottom - list->height()), screen.top);
    }
    list->setPosition(at);
    levels_.push_back(std::move(list));
    // The empty slot keeps both stacks the same length when no window is created for the level.
    windows_.push_back(nullptr);
    Form* f = form();
    Frame* frame = f && f->container() ? f->container()->hostingFrame() : nullptr;
    if (frame && !frame->hasNoWindow())
        windows_.back() = DETAIL::MenuLevelWindow::create(*this, *levels_.back(), *frame, f->resourceManager());
    return true;
}

bool PopupMenuControlBase::popupAt(MenuPoint screen, PictureManager* pictures)
{
    close();
    // An empty menu returns before it takes the mouse capture.
    if (isEmpty() || !captureMouse())
        return false;
    pictures_ = pictures;
    FontManager* fonts = form() ? form()->fontManager() : nullptr;
    if (fonts && !font_) { // a menu reopened from a close notice holds it still
        fontId_ = popupMenuDefaults().fontId;
        font_ = fonts->acquire(fontId_);
    }
    // The corner lies 4 pixels up and left of the point, so the pointer can be on the first row at
    // once. releaseArmed_ keeps the opening click from choosing it.
    const bool opened = openLevel({}, {screen.x - 4, screen.y - 4});
    // The space to open above counts for a single opening, whether it succeeded or not.
    openAbove_ = 0;
    if (!opened) {
        // Undoes what was taken so far, the font and the mouse capture.
        dropLevels();
        releaseMouse();
        return false;
    }
    openedAt_ = screen;
    pointerSeen_ = false;
    releaseArmed_ = false;
    openingButton_ = 0;
    pressedInside_ = 0;
    lastSeen_ = false;
    held_ = {};
    // The keys go to the open menu, so that Escape closes it.
    if (Form* f = form(); f && !f->keyboardControl())
        holdsKeyboard_ = captureKeyboard();
    return true;
}

void PopupMenuControlBase::closeFrom(std::size_t level)
{
    // Each level goes before it is told: a listener sees the levels that
    // are still open.
    while (levels_.size() > level) {
        // A copy, because the list that holds the path is destroyed before the notice. Listeners
        // get a pointer to this local and may use it only during the call.
        const MenuPath path = levels_.back()->path();
        DETAIL::MenuLevelWindow* window = windows_.back();
        windows_.pop_back();
        if (window)
            window->retire();
        levels_.pop_back();
        notifyListeners(kMenuLevelClosedEvent, reinterpret_cast<intptr_t>(&path));
    }
}

void PopupMenuControlBase::close()
{
    // Comes before the test for open levels and does nothing when the keyboard is not held, so
    // closing a closed menu has no effect.
    giveBackKeyboard();
    if (levels_.empty())
        return;
    releaseMouse();
    held_ = {};
    closeFrom(0);
    dropLevels(); // the font
    pictures_ = nullptr;
}

// Makes a row the hot one and brings the deeper levels into line with it. Row -1, from a separator
// or a strip, gives a path that no open level has, so the deeper levels close and none opens.
void PopupMenuControlBase::hover(int32_t level, int32_t row)
{
    held_ = {};
    if (level < 0 || std::size_t(level) >= levels_.size())
        return;
    DETAIL::StandardMenuControl& list = *levels_[std::size_t(level)];
    list.setHotRow(row);
    const DETAIL::MenuEntry* e = list.entry(row);
    MenuPath path = list.path();
    path.push_back(row);
    // The level below shows this row's sub-menu or goes.
    if (levels_.size() > std::size_t(level) + 1 && levels_[std::size_t(level) + 1]->path() == path)
        return;
    closeFrom(std::size_t(level) + 1);
    if (e && e->kind() == DETAIL::MenuEntry::kSubMenu && e->enabled && int32_t(path.size()) < kMaxDepth) {
        // levels_ holds its lists by pointer, so this reference survives the push_back in
        // openLevel.
        DETAIL::StandardMenuControl& parent = *levels_[std::size_t(level)];
        // The offset moves the level from its entry, but never lifts its
        // first row above the entry that opened it.
        const int32_t entryTop = parent.position().y + parent.rowTop(row);
        const MenuPoint at{parent.position().x + parent.width() + subMenuOffset_.x,
                           std::max(entryTop + subMenuOffset_.y, entryTop - 2)};
        openLevel(path, at, &parent);
    }
}

// Tells whether the pointer's last move aims at the open sub-menu, so that rows crossed on a
// slanting path do not close it.
bool PopupMenuControlBase::headsForSubMenu(int32_t level, int32_t row, MenuPoint screen) const
{
    if (!lastSeen_ || (screen.x == lastMove_.x && screen.y == lastMove_.y) || level < 0 ||
        std::size_t(level) + 1 >= levels_.size())
        return false;
    const DETAIL::StandardMenuControl& parent = *levels_[std::size_t(level)];
    const DETAIL::StandardMenuControl& sub = *levels_[std::size_t(level) + 1];
    // On the row that opened the sub-menu there is nothing to hold back: hover finds the right
    // level open and leaves it.
    if (sub.path().empty() || sub.path().back() == row)
        return false;
    // The sub-menu's edge that faces its parent (it opens on the left when
    // the right has no room), a few pixels taller so that a path aimed at
    // its first or last row counts.
    constexpr int32_t kSlack = 4;
    // Compares the centres, because a sub-menu may overlap its parent when the screen is narrow.
    const bool onRight = sub.position().x + sub.width() / 2 >= parent.position().x + parent.width() / 2;
    const int64_t edge = onRight ? sub.position().x : sub.position().x + sub.width();
    const int64_t top = int64_t(sub.position().y) - kSlack;
    const int64_t bottom = int64_t(sub.position().y) + sub.height() + kSlack;
    // The point lies inside the triangle (last point, edge top, edge
    // bottom) when it is on the same side of each of its three sides.
    const int64_t px = screen.x, py = screen.y, ax = lastMove_.x, ay = lastMove_.y;
    // The sign of this cross product tells the side of the line the new point is on; 64 bits keep
    // the products of screen coordinates from overflowing.
    const auto side = [&](int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
        return (x2 - x1) * (py - y1) - (y2 - y1) * (px - x1);
    };
    const int64_t d1 = side(ax, ay, edge, top);
    const int64_t d2 = side(edge, top, edge, bottom);
    const int64_t d3 = side(edge, bottom, ax, ay);
    // A zero, a point on a side, spoils neither case. From (0,0) to an edge at x 100 between y -50
    // and 50, the point (10,2) gives 700, 9000 and 300 and lies inside; (10,20) gives 2500, 9000
    // and -1500 and lies outside.
    const bool negative = d1 < 0 || d2 < 0 || d3 < 0;
    const bool positive = d1 > 0 || d2 > 0 || d3 > 0;
    return !(negative && positive);
}

void PopupMenuControlBase::tick(int32_t elapsedMs)
{
    // A level below 0 means that no row is being held back.
    if (held_.level < 0)
        return;
    // The level may have closed since the row was held.
    if (std::size_t(held_.level) >= levels_.size()) {
        held_ = {};
        return;
    }
    // Counts rest only: a further move towards the sub-menu stores a new HeldRow with 0 in
    // handleScreenMouse.
    held_.restedMs += std::max(elapsedMs, 0);
    if (held_.restedMs < kSubMenuGraceMs)
        return;
    const HeldRow row = held_;
    held_ = {};
    hover(row.level, row.row);
}

bool PopupMenuControlBase::pick(int32_t level, int32_t row)
{
    if (level < 0 || std::size_t(level) >= levels_.size())
        return false;
    const DETAIL::MenuEntry* e = levels_[std::size_t(level)]->entry(row);
    // Where nothing can be picked, such as row -1, the menu stays open.
    if (!e || !e->isPickable())
        return false;
    // Copied before close() destroys the list it comes from.
    MenuPath path = levels_[std::size_t(level)]->path();
    path.push_back(row);
    if (e->kind() == DETAIL::MenuEntry::kCheckbox) {
        // The list hands out its entry as const, so the box is looked up again through the tree.
        // It is switched before the notice, so listeners read the new state.
        auto* box = static_cast<DETAIL::CheckboxMenuEntry*>(entryAt(path));
        box->checked = !box->checked;
    }
    close();
    notifyListeners(kValueChangedEvent, reinterpret_cast<intptr_t>(&path));
    return true;
}

bool PopupMenuControlBase::levelAt(MenuPoint screen, int32_t& level, int32_t& row) const
{
    // Starts with the deepest level, which lies over its parents where they overlap. A point
    // inside a level but on no row to choose gives true with row -1.
    for (std::size_t i = levels_.size(); i-- > 0;) {
        const DETAIL::StandardMenuControl& list = *levels_[i];
        const int32_t x = screen.x - list.position().x;
        const int32_t y = screen.y - list.position().y;
        if (x >= 0 && y >= 0 && x < list.width() && y < list.height()) {
            level = int32_t(i);
            row = list.rowAt(x, y);
            return true;
        }
    }
    return false;
}

void PopupMenuControlBase::giveBackKeyboard() noexcept
{
    if (!holdsKeyboard_)
        return;
    // Cleared first, so that a call back from releaseKeyboard does not release twice.
    holdsKeyboard_ = false;
    releaseKeyboard();
}

bool PopupMenuControlBase::handleEvent(int32_t code, intptr_t data)
{
    if (isOpen() && code == QV::UIA::kKeyDownEvent && data) {
        const auto& key = *reinterpret_cast<const QV::UIA::KeyEventData*>(data);
        const int32_t pressed = key.key & QV::UIA::KeyCode::KeyMask;
        if (pressed == QV::UIA::KeyCode::Esc) {
            close();
            return true;
        }
        // Rows are picked with the pointer; Return must not reach what lies
        // behind the open menu, where a dialog would take it as its OK.
        if (pressed == QV::UIA::KeyCode::Enter)
            return true;
    }
    const bool mouse = code == QV::UIA::kMouseButtonEvent || code == QV::UIA::kMouseMoveEvent ||
                       code == QV::UIA::kMouseDragMoveEvent;
    // Other events, including keys not handled above, take the usual way while the menu is open.
    if (!isOpen() || !mouse || !data)
        return Control::handleEvent(code, data);
    const auto& at = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
    // Form coordinates to the screen, where the levels lie.
    const MenuPoint screen = form() ? DETAIL::formToScreen(*form(), {at.x, at.y}) : MenuPoint{at.x, at.y};
    return handleScreenMouse(code, screen, data);
}

bool PopupMenuControlBase::handleScreenWheel(MenuPoint screen, int32_t delta)
{
    int32_t level = -1;
    int32_t row = -1;
    // False tells the caller that the wheel was not over the menu.
    if (!isOpen() || !levelAt(screen, level, row))
        return false;
    DETAIL::StandardMenuControl& list = *levels_[std::size_t(level)];
    // One notch is 120. Smaller turns count as a whole notch: 60 gives 1, -240 gives -2, 0 gives
    // 0.
    const int32_t notches = delta / 120 != 0 ? delta / 120 : (delta > 0 ? 1 : delta < 0 ? -1 : 0);
    // Away from the user scrolls up, towards the first rows.
    if (list.scrollRows(-3 * notches)) {
        // The rows have moved under the pointer, so deeper levels no longer stand beside their
        // entry and the hot row is no longer under it. The next move sets both again.
        closeFrom(std::size_t(level) + 1);
        list.setHotRow(-1);
    }
    return true;
}

bool PopupMenuControlBase::handleScreenMouse(int32_t code, MenuPoint screen, intptr_t data)
{
    const bool mouse = code == QV::UIA::kMouseButtonEvent || code == QV::UIA::kMouseMoveEvent ||
                       code == QV::UIA::kMouseDragMoveEvent;
    if (!isOpen() || !mouse || !data)
        return false;
    int32_t level = -1;
    int32_t row = -1;
    const bool inside = levelAt(screen, level, row);
    if (code != QV::UIA::kMouseButtonEvent) {
        // A move that merely repeats the opening point, or pointerAt_ when pointerSeen_ is set,
        // does not count as moving. Any other lets the next release choose a row.
        if ((screen.x != openedAt_.x || screen.y != openedAt_.y) &&
            (!pointerSeen_ || screen.x != pointerAt_.x || screen.y != pointerAt_.y))
            releaseArmed_ = true;
        // A level scrolls while the pointer rests on one of its strips.
        for (std::size_t i = 0; i < levels_.size(); ++i) {
            DETAIL::StandardMenuControl& list = *levels_[i];
            // Levels the pointer is not on get 0, so at most one scrolls.
            list.setScrollDirection(inside && int32_t(i) == level ? list.scrollStripAt(screen.y - list.position().y)
                                                                 : 0);
        }
        // A row crossed on the way to the open sub-menu keeps it open: the
        // row takes over only when the pointer rests there (tick) or
        // moves elsewhere.
        if (inside && headsForSubMenu(level, row, screen)) {
            held_ = {level, row, 0}; // each move on the way starts the wait again
        } else {
            held_ = {};
            if (inside)
                hover(level, row);
        }
        // Stored after headsForSubMenu, which needs the previous point.
        lastMove_ = screen;
        lastSeen_ = true;
        return true;
    }
    const auto& button = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
    if (!inside) {
        // A press outside closes the menu; a release there leaves it open. Both count as handled.
        if (button.action == QV::UIA::kMousePress)
            close();
        return true;
    }
    if (button.action == QV::UIA::kMousePress) {
        releaseArmed_ = true;
        // The buttons are gathered as bits, so that the release below can tell a button pressed on
        // the menu from one held since before it opened.
        pressedInside_ |= button.button;
    } else if (button.action == QV::UIA::kMouseRelease) {
        // A button held down before the menu opened (a knob's drag when a
        // right press opened its menu) was not pressed to choose.
        if (openingButton_ != 0 && button.button != openingButton_ && (pressedInside_ & button.button) == 0)
            return true;
        // The release of the press that opened the menu, with no move in
        // between: a button menu opens at its control's corner, so the
        // pointer may already lie on an entry, which that release must not
        // pick.
        if (!releaseArmed_) {
            // Spends the one release that is let pass; the next one picks.
            releaseArmed_ = true;
            return true;
        }
        pick(level, row);
    }
    return true;
}

void PopupMenuControlBase::detach()
{
    giveBackKeyboard();
    dropLevels(); // no notices while the control leaves its form
    Control::detach();
}

namespace {

// The tree as the resource part stores it, depth first.
void writeMenuNode(QV::GP::Stream& s, const DETAIL::MenuDataTreeNode& node)
{
    // The order of these fields is the format: readMenuNode must read them in the same order, and
    // a change here needs one there.
    s.writeUInt32(uint32_t(node.children.size()));
    for (const auto& child : node.children) {
        // Children need an entry, which addMenuEntry and readMenuNode ensure. The root has none,
        // and only its children are written.
        const DETAIL::MenuEntry& e = *child->entry;
        s.writeInt8(int8_t(e.kind()));
        s.writeInt8(int8_t(e.valueKind));
        s.writeUInt64(e.value);
        s.writeInt8(e.enabled ? 1 : 0);
        s.writeInt8(e.second ? 1 : 0);
        s.writeString(e.hint);
        s.writeString(e.label);
        // Written for the other kinds too, as 0, so that entries have the same fields whatever
        // their kind.
        s.writeInt8(e.kind() == DETAIL::MenuEntry::kCheckbox && static_cast<const DETAIL::CheckboxMenuEntry&>(e).checked
                        ? 1
                        : 0);
        writeMenuNode(s, *child);
    }
}

// An entry takes at least 27 bytes: what a count is checked against.
constexpr uint64_t kMinimumEntryBytes = 1 + 1 + 8 + 1 + 1 + 4 + 4 + 1 + 4;

bool readMenuNode(ResourcePartReader& part, DETAIL::MenuDataTreeNode& node, int32_t depth)
{
    QV::GP::Stream& s = part.data();
    const uint32_t count = s.readUInt32();
    // Refuses a count the rest of the data cannot hold before anything is built: with 100 bytes
    // left, at most 4 entries pass.
    if (!part.good() || count > part.left() / kMinimumEntryBytes)
        return false;
    // Also bounds the recursion, whatever the data says.
    if (count > 0 && depth >= PopupMenuControlBase::kMaxDepth)
        return false;
    for (uint32_t i = 0; i < count && part.left() > 0; ++i) {
        const int32_t kind = s.readInt8();
        std::unique_ptr<DETAIL::MenuEntry> e = DETAIL::makeMenuEntry(kind);
        if (!e)
            return false;
        e->valueKind = s.readInt8() != 0 ? DETAIL::MenuEntry::kWordValue : DETAIL::MenuEntry::kIdValue;
        e->value = s.readUInt64();
        e->enabled = s.readInt8() != 0;
        e->second = s.readInt8() != 0;
        e->hint = s.readString();
        e->label = s.readString();
        // Read for all kinds to stay in step with the writer, but used for check boxes alone.
        const bool checked = s.readInt8() != 0;
        // Tested once after all the reads of an entry, before it joins the tree.
        if (!part.good())
            return false;
        if (kind == DETAIL::MenuEntry::kCheckbox)
            static_cast<DETAIL::CheckboxMenuEntry&>(*e).checked = checked;
        auto child = std::make_unique<DETAIL::MenuDataTreeNode>();
        child->entry = std::move(e);
        if (!readMenuNode(part, *child, depth + 1))
            return false;
        node.children.push_back(std::move(child));
    }
    return true;
}

} // namespace

bool PopupMenuControlBase::readResource(QV::GP::Stream& stream)
{
    if (!Control::readResource(stream))
        return false;
    ResourcePartReader part;
    if (!part.open(stream, kMenuTreeTag, kMenuTreeVersion))
        return false;
    QV::GP::Stream& s = part.data();
    const int32_t first = s.readInt32();
    const int32_t second = s.readInt32();
    const int32_t offsetX = s.readInt32();
    const int32_t offsetY = s.readInt32();
    // Read into a tree of its own, so that data that fails halfway leaves the present entries,
    // pictures and offset as they were.
    DETAIL::MenuDataTreeNode tree;
    if (!part.good() || !readMenuNode(part, tree, 0))
        return false;
    // The open levels refer to nodes of the old tree and must go before it is replaced.
    close();
    root_ = std::move(tree);
    setPictureIds(first, second);
    setSubMenuOffset(offsetX, offsetY);
    return true;
}

bool PopupMenuControlBase::writeResource(QV::GP::Stream& stream) const
{
    if (!Control::writeResource(stream))
        return false;
    ResourcePartWriter part(stream, kMenuTreeTag, kMenuTreeVersion);
    QV::GP::Stream& s = part.data();
    // These four numbers come before the tree, in the order readResource takes them.
    s.writeInt32(firstPicture_);
    s.writeInt32(secondPicture_);
    s.writeInt32(subMenuOffset_.x);
    s.writeInt32(subMenuOffset_.y);
    writeMenuNode(s, root_);
    return part.finish();
}

// --- PopupMenuControl ---------------------------------------------------------------------------

Control* PopupMenuControl::create()
{
    return new PopupMenuControl;
}

// Null also for an entry whose value is an id, so that the id is not taken for a pointer.
void* PopupMenuControl::userDataAt(const MenuPath& path) const
{
    const DETAIL::MenuEntry* e = entryAtPath(path);
    return e && e->valueKind == DETAIL::MenuEntry::kWordValue ? reinterpret_cast<void*>(uintptr_t(e->value))
                                                               : nullptr;
}

} // namespace QV::QGL
