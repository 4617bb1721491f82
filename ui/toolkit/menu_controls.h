#pragma once
// Menu controls: a tree of menu entries addressed by index paths, opened
// level by level as lists.
//
// DETAIL::MenuEntry and its kinds (1 common, 2 sub-menu, 3 separator, 4
// checkbox) hold a value (a 32-bit id, kind 0, or a 64-bit word of the
// program's, kind 1), an enabled flag, a second flag, a hint, a label and,
// for checkboxes, a checked flag. DETAIL::MenuDataTreeNode owns an entry
// and its children.
//
// PopupMenuControlBase owns the tree. popupAt opens the first level at a
// screen point, taking the mouse; a release at that very point picks
// nothing until the pointer has moved or pressed again (it is the release
// of the press that opened the menu, and the pointer lies on the first
// row). A sub-menu entry opens the next level at
// its row, moved by the sub-menu offset (-10, -10 by default). When the
// control's form is shown in a window, each level shows in a popup window
// of its own at the level's place (DETAIL::MenuLevelWindow), which closes
// with the level and hands its mouse events to the menu; a form shown in
// no window keeps the levels as controls only. The labels are drawn in the
// popup-menu defaults' font. Listeners
// hear kValueChangedEvent with the picked entry's path (const MenuPath*)
// and kMenuLevelClosedEvent (100102) with a level's path when its list
// goes. The notices run after the tree and the levels are consistent, so
// a listener may change the tree.
//
// Resource part "PMCB" version 1 after the control part: i32 first and
// second picture ids, i32 sub-menu offset x and y, then the tree: u32
// count of top entries, each entry u8 kind, u8 value kind, u64 value, u8
// enabled, u8 second, string hint, string label, u8 checked, u32 count of
// children and the children. Counts are checked against the bytes left,
// the depth is bounded and entries are read only while bytes remain.
//
// Threads: GUI thread.

#include "ui/toolkit/control.h"
#include "ui/toolkit/resource_ref.h"

#include "platform/window/window_styles.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QV::QGL {

class PictureManager;
class Font;

namespace DETAIL {
class MenuLevelWindow;
}

using MenuPath = std::vector<int32_t>;
using MenuPoint = platform::window::Point;

inline constexpr int32_t kMenuLevelClosedEvent = 100102;

namespace DETAIL {

class MenuEntry {
public:
    static constexpr int32_t kCommon = 1;
    static constexpr int32_t kSubMenu = 2;
    static constexpr int32_t kSeparator = 3;
    static constexpr int32_t kCheckbox = 4;
    // Value kinds.
    static constexpr int32_t kIdValue = 0;
    static constexpr int32_t kWordValue = 1;

    virtual ~MenuEntry() = default;
    virtual int32_t kind() const noexcept = 0;

    uint64_t value = 0;
    int32_t valueKind = kIdValue;
    bool enabled = true;
    bool second = false;
    std::string hint;
    std::string label;

    int32_t id() const noexcept { return int32_t(uint32_t(value)); }
    void setId(int32_t id) noexcept
    {
        value = uint32_t(id);
        valueKind = kIdValue;
    }
    void setWord(uint64_t word) noexcept
    {
        value = word;
        valueKind = kWordValue;
    }
    // Whether a pick of the entry counts (not separators, sub-menus or
    // disabled entries).
    bool isPickable() const noexcept { return enabled && kind() != kSeparator && kind() != kSubMenu; }
};

class CommonMenuEntry : public MenuEntry {
public:
    CommonMenuEntry() = default;
    CommonMenuEntry(std::string text, int32_t id, bool enabled = true)
    {
        label = std::move(text);
        setId(id);
        this->enabled = enabled;
    }
    int32_t kind() const noexcept override { return kCommon; }
};

class SubMenuMenuEntry : public CommonMenuEntry {
public:
    using CommonMenuEntry::CommonMenuEntry;
    int32_t kind() const noexcept override { return kSubMenu; }

    // Set while the entry is greyed only because it was shown without
    // children: a menu that lives on and fills later enables it again.
    bool greyedWhileEmpty = false;
};

class SeparatorMenuEntry : public MenuEntry {
public:
    SeparatorMenuEntry() { enabled = false; }
    int32_t kind() const noexcept override { return kSeparator; }
};

class CheckboxMenuEntry : public CommonMenuEntry {
public:
    CheckboxMenuEntry() = default;
    CheckboxMenuEntry(std::string text, int32_t id, bool checked) : CommonMenuEntry(std::move(text), id)
    {
        this->checked = checked;
    }
    int32_t kind() const noexcept override { return kCheckbox; }
    bool checked = false;
};

// A new entry of a kind (1 to 4), null for another.
std::unique_ptr<MenuEntry> makeMenuEntry(int32_t kind);

struct MenuDataTreeNode {
    std::unique_ptr<MenuEntry> entry; // null for the root
    std::vector<std::unique_ptr<MenuDataTreeNode>> children;
};

// How one level list looks. A level starts with the toolkit's look; a menu
// control's createLevelList may give it another (the program's menus do).
// The list draws with the text colours (on a dark background when the
// normal one is light) and, in picture mode, on the list, highlight and
// scroll-bar pictures the skin has (StandardMenuControl::attach); the
// other list, scroll-bar, padding, row-renderer and picture values are
// kept as they were set.
struct MenuListStyle {
    struct ScrollBar {
        int32_t mode = 0;
        int32_t picture = 0;
    };
    // Normal and highlighted rows.
    std::array<uint32_t, 2> textColours{0xFF000000u, 0xFF000000u};
    int32_t listMode = 0;
    int32_t listPicture = 0;
    std::array<bool, 2> listFlags{};
    bool scrollsHorizontally = false;
    bool scrollsVertically = false;
    std::array<ScrollBar, 2> scrollBars{};
    int32_t scrollBarThicknessOffset = 0;
    std::array<int32_t, 6> scrollBarMargins{};
    std::array<int32_t, 4> paddings{};
    std::array<int32_t, 4> rowRenderer{};
    int32_t highlightMode = 0;
    int32_t highlightPicture = 0;
    int32_t rowPicture = 0;
    std::array<int32_t, 2> rowPictureSpacing{};
    int32_t secondRowPicture = 0;
    int32_t secondRowPictureSpacing = 0;
};

// One open level of a menu: the entries of one node as rows, at a screen
// position.
class StandardMenuControl : public Control {
public:
    static constexpr int32_t kRowHeight = 18;
    static constexpr int32_t kSeparatorHeight = 7;
    // The room a row keeps beside its label: the check mark's column on the
    // left, the sub-menu arrow's on the right.
    static constexpr int32_t kLabelMargins = 44;

    StandardMenuControl(MenuDataTreeNode& node, MenuPath path, int32_t level);

    const MenuPath& path() const noexcept { return path_; }
    int32_t level() const noexcept { return level_; }
    int32_t rowCount() const noexcept { return int32_t(node_.children.size()); }
    const MenuEntry* entry(int32_t row) const;
    // The same entry, to change (a style greying entries); null for a bad
    // row.
    MenuEntry* entry(int32_t row);
    // Whether the row's node has children of its own.
    bool rowHasChildren(int32_t row) const;
    // Where the level shows, in screen coordinates.
    MenuPoint position() const noexcept { return position_; }
    void setPosition(MenuPoint at) noexcept { position_ = at; }
    // The row at a point of the level (its own coordinates), -1 for none
    // or a separator.
    int32_t rowAt(int32_t x, int32_t y) const;
    // The top of a row in the level's coordinates (where it shows: above
    // the level or below it when scrolled out of view).
    int32_t rowTop(int32_t row) const;
    // Sizes the level to its rows (the font measures the labels); a fixed
    // width above 0 is kept whatever the labels need. A level taller than
    // `maxHeight` (above 0) is cut to it and scrolls: a strip at its top
    // and one at its bottom show arrows and scroll while the pointer rests
    // on them, and the wheel scrolls it. A level whose labels need more
    // than `maxWidth` (above 0; at least 80) takes that width, and a label
    // too wide for it shows its start followed by "...".
    void fit(Font* font, int32_t fixedWidth = 0, int32_t maxHeight = 0, int32_t maxWidth = 0);
    bool scrolls() const noexcept { return scrolls_; }
    // The last fit cut labels to its width.
    bool cutsLabels() const noexcept { return cutLabels_; }
    // The first row in view (0 unless scrolled).
    int32_t firstRowShown() const noexcept { return firstRow_; }
    // Scrolls by whole rows (down for positive counts), kept within the
    // rows; true when it moved.
    bool scrollRows(int32_t rows);
    // Brings the row into view.
    void scrollToRow(int32_t row);
    // Which strip a point of the level lies on: -1 the top one, +1 the
    // bottom one, 0 none (or a level that does not scroll).
    int32_t scrollStripAt(int32_t y) const noexcept;
    // The strip the pointer rests on (-1, 0, +1); scrollTick moves one row
    // that way per `kScrollStepMs` of the time given.
    void setScrollDirection(int32_t direction) noexcept;
    void scrollTick(int32_t elapsedMs);
    static constexpr int32_t kScrollStepMs = 60;
    int32_t hotRow() const noexcept { return hot_; }
    void setHotRow(int32_t row);
    // The background (first) and highlight (second) pictures.
    void setPictureIds(int32_t first, int32_t second) noexcept;
    int32_t firstPictureId() const noexcept { return firstPicture_; }
    int32_t secondPictureId() const noexcept { return secondPicture_; }
    void setFont(Font* font) noexcept { font_ = font; }
    const MenuListStyle& style() const noexcept { return style_; }
    MenuListStyle& style() noexcept { return style_; }

    // Attached, the level takes its pictures from the form's skin, drawn
    // nine-piece: as its ground the style's list picture (in picture mode),
    // else the first picture; under the hot row the style's highlight
    // picture (in picture mode), else the second one; under the scroll
    // strips the pictures of the style's first (top) and second (bottom)
    // scroll bar, in picture mode. What the skin lacks is drawn plain. The
    // ids and the style are set before the level is attached.
    void attach(Form& form) override;
    void detach() override;
    void draw(QV::UIA::Picture& picture) override;

private:
    // The label as a row of this width shows it.
    std::string cutLabel(const std::string& label) const;

    MenuDataTreeNode& node_;
    MenuPath path_;
    int32_t level_;
    MenuPoint position_;
    int32_t hot_ = -1;
    int32_t firstPicture_ = 0;
    int32_t secondPicture_ = 0;
    Font* font_ = nullptr;
    MenuListStyle style_;
    bool scrolls_ = false;
    bool cutLabels_ = false;
    int32_t firstRow_ = 0;
    int32_t scrollDirection_ = 0;
    int32_t scrollElapsed_ = 0;
    PictureRef ground_;
    PictureRef highlight_;
    std::array<PictureRef, 2> strips_;

    // A row's top with the level unscrolled, from the level's top.
    int32_t contentTop(int32_t row) const;
    int32_t viewTop() const noexcept { return scrolls_ ? kRowHeight : 0; }
    int32_t viewBottom() const noexcept { return height() - (scrolls_ ? kRowHeight : 0); }
    // The largest first row that still fills the view.
    int32_t lastFirstRow() const;
};

} // namespace DETAIL

class PopupMenuControlBase : public Control {
public:
    static const uint32_t kMenuTreeTag;
    static constexpr uint32_t kMenuTreeVersion = 1;
    // Menus nest this deep at most.
    static constexpr int32_t kMaxDepth = 16;

    PopupMenuControlBase();
    ~PopupMenuControlBase() override;

    // --- Tree -------------------------------------------------------------------------
    // The children of the node at the path; 0 for a path that does not
    // exist.
    int32_t childCount(const MenuPath& path) const;
    // The entry at the path, null when there is none.
    DETAIL::MenuEntry* entryAt(const MenuPath& path) const;
    // Appends the entry (the tree owns it) to the node at the path; null
    // when the path does not exist (or is too deep).
    DETAIL::MenuDataTreeNode* addMenuEntry(const MenuPath& path, std::unique_ptr<DETAIL::MenuEntry> entry);
    // Deletes the entry at the path and its children; false when absent.
    // An open menu closes first.
    virtual bool removeMenuEntry(const MenuPath& path);
    virtual void clearMenuTree();
    // Removes every entry below the node at the path, the last child first
    // (each through removeMenuEntry); false when the node has none (or the
    // path does not exist).
    bool clearSubMenu(const MenuPath& path);
    // Searches below the node at `path`, depth first in child order, for
    // the entry whose 32-bit value is `value`; true with `path` extended to
    // it, false with `path` as it was.
    bool findEntryPath(int32_t value, MenuPath& path) const;
    // The 32-bit value of the entry at the path, -1 for a node without one
    // (the root). A caller names only nodes that exist: an index outside a
    // node's children throws std::out_of_range.
    int32_t entryValueAtPath(const MenuPath& path) const;
    bool isEmpty() const noexcept { return root_.children.empty(); }

    // --- Filling a menu by paths ---------------------------------------------------------
    // Each appends one entry at the end of the sub-menu the path names (the
    // empty path: the top level). A text shorter than 3 bytes gets
    // 7 - 3 x its length spaces appended (an empty text 7, one byte 4, two
    // bytes 1); longer texts are stored as given, untranslated. A path that
    // names no sub-menu (an index past a level's entries, or through an
    // entry that is no sub-menu) adds nothing.
    //
    // A plain entry with the id (the second text is not used); its index
    // in the sub-menu, -1 when nothing was added.
    int32_t addItem(const MenuPath& path, const char* text, const char* secondText, int32_t id);
    // A check-box entry, ticked when `checked`; its index, -1 when none.
    int32_t addCheckItem(const MenuPath& path, const char* text, bool checked, int32_t id);
    // A separator (no text, no id).
    void addSeparator(const MenuPath& path);
    // A sub-menu entry; the path of the new sub-menu (the given one with
    // the entry's index appended), the empty path when nothing was added.
    MenuPath addSubMenu(const MenuPath& path, const char* text, int32_t id);
    // The text an entry of those functions stores.
    static std::string paddedMenuText(const char* text);
    const DETAIL::MenuDataTreeNode& root() const noexcept { return root_; }

    // --- Opening -----------------------------------------------------------------------
    // Opens the first level at the screen point (moved 4 pixels left and
    // up, as a pointer's tip lies on it), taking the mouse; the pictures
    // come from the manager. False for an empty tree or when the mouse
    // cannot be taken.
    bool popupAt(MenuPoint screen, PictureManager* pictures = nullptr);
    bool isOpen() const noexcept { return !levels_.empty(); }
    // Tells an open menu where the pointer rests (a screen point): a level
    // moved to stay on the screen may lie under it, and an event there
    // (the window layer's notice as the level appears) is no move onto
    // one of its entries, so the release that follows picks nothing.
    void setRestingPointer(MenuPoint screen) noexcept
    {
        pointerAt_ = screen;
        pointerSeen_ = true;
    }
    // Tells an open menu which mouse button's press opened it (MouseButton
    // bits; 0, as at each opening, for any): a release picks only for that
    // button or for one pressed over the menu since, so letting go of a
    // button held down from before the menu opened chooses nothing.
    void setOpeningButton(int32_t button) noexcept { openingButton_ = button; }
    // For the next opening only: the menu drops down from a control whose
    // top edge lies `rise` pixels above the first level's top-left corner.
    // When that level does not fit below, it opens with its bottom on that
    // edge instead, so long as it fits there (0: no such control).
    void setOpenAbove(int32_t rise) noexcept { openAbove_ = rise; }
    // Closes every level (each told as it goes) and releases the mouse.
    void close();
    const std::vector<std::unique_ptr<DETAIL::StandardMenuControl>>& levels() const noexcept { return levels_; }
    // The popup window that shows a level, null for none (a form shown in
    // no window, or a level out of range).
    DETAIL::MenuLevelWindow* levelWindow(std::size_t level) const noexcept
    {
        return level < windows_.size() ? windows_[level] : nullptr;
    }
    // The user hovers a row of a level: a sub-menu entry opens its level,
    // other rows close the deeper levels.
    void hover(int32_t level, int32_t row);
    // How long the pointer must rest on a row it crossed on its way
    // towards an open sub-menu before that row takes over, in ms.
    static constexpr int32_t kSubMenuGraceMs = 300;
    // Time passes for an open menu (the first level's popup calls it each
    // tick): a row the pointer crossed while heading for the open
    // sub-menu, and now rests on, is hovered once kSubMenuGraceMs passed.
    void tick(int32_t elapsedMs);
    // The row hovered but held back while the pointer heads for a
    // sub-menu; false when none waits.
    bool hasHeldRow() const noexcept { return held_.level >= 0; }
    // The user picks a row of a level: a pickable entry closes the menu
    // and is told with its path.
    bool pick(int32_t level, int32_t row);

    // Makes the list of a level; the base makes a StandardMenuControl with
    // the control's two picture ids.
    virtual std::unique_ptr<DETAIL::StandardMenuControl> createLevelList(const MenuPath& path, int32_t level);

    int32_t firstPictureId() const noexcept { return firstPicture_; }
    int32_t secondPictureId() const noexcept { return secondPicture_; }
    void setPictureIds(int32_t first, int32_t second) noexcept;
    MenuPoint subMenuOffset() const noexcept { return subMenuOffset_; }
    void setSubMenuOffset(int32_t x, int32_t y) noexcept { subMenuOffset_ = {x, y}; }
    // The first level's width in pixels, labels cut to it; 0 (the default):
    // as wide as its labels need.
    void setFixedWidth(int32_t width) noexcept { fixedWidth_ = width; }
    int32_t fixedWidth() const noexcept { return fixedWidth_; }

    // --- Control ---------------------------------------------------------------------------
    // While open, mouse events (window coordinates of the form) hover and
    // pick rows of the levels; a press outside every level closes.
    bool handleEvent(int32_t code, intptr_t data) override;
    // The wheel turned over a screen point: a level that scrolls there
    // moves three rows a notch. False when no level is there.
    bool handleScreenWheel(MenuPoint screen, int32_t delta);
    // A mouse event (the record of kMouseButtonEvent, kMouseMoveEvent or
    // kMouseDragMoveEvent) at a screen point, from this control's window or
    // a level's popup: hovers or picks the row under it, and a press
    // outside every level closes. False while closed or for other codes.
    bool handleScreenMouse(int32_t code, MenuPoint screen, intptr_t data);
    void detach() override;
    bool readResource(QV::GP::Stream& stream) override;
    bool writeResource(QV::GP::Stream& stream) const override;

protected:
    DETAIL::MenuDataTreeNode* nodeAt(const MenuPath& path) const;
    // The node of the sub-menu at the path (the root for the empty path):
    // null when an index lies outside its level or a node on the way is
    // no sub-menu entry.
    DETAIL::MenuDataTreeNode* subMenuAt(const MenuPath& path) const;
    // Appends the entry below the sub-menu at the path; its index, -1 when
    // the path names none.
    int32_t appendToSubMenu(const MenuPath& path, std::unique_ptr<DETAIL::MenuEntry> entry);

private:
    friend class DETAIL::MenuLevelWindow;
    // A level's popup window is being deleted before its level closed.
    void levelWindowGone(const DETAIL::MenuLevelWindow& window) noexcept;
    // Drops every level and its window, telling nobody.
    void dropLevels() noexcept;
    // Gives the keyboard back to the form when the open menu took it.
    void giveBackKeyboard() noexcept;
    void closeFrom(std::size_t level);
    // Opens the level at the point, moved and cut to the screen that holds
    // the point; a sub-menu (its parent level given) that finds no room on
    // its parent's right opens on its left.
    bool openLevel(const MenuPath& path, MenuPoint at, const DETAIL::StandardMenuControl* parent = nullptr);
    // The level and row under a screen point; false when none.
    bool levelAt(MenuPoint screen, int32_t& level, int32_t& row) const;
    // Whether the pointer, moved from its last point to `screen` over a row
    // of `level` other than the one whose sub-menu is open, heads into
    // that sub-menu: it lies inside the triangle between its last point
    // and the sub-menu's near edge.
    bool headsForSubMenu(int32_t level, int32_t row, MenuPoint screen) const;

    DETAIL::MenuDataTreeNode root_;
    std::vector<std::unique_ptr<DETAIL::StandardMenuControl>> levels_;
    // Index by index with the levels; null where a level has no window.
    std::vector<DETAIL::MenuLevelWindow*> windows_;
    PictureManager* pictures_ = nullptr;
    // The labels' font while open (one use held), and its id.
    Font* font_ = nullptr;
    int32_t fontId_ = 0;
    int32_t firstPicture_ = 0;
    int32_t secondPicture_ = 0;
    MenuPoint subMenuOffset_{-10, -10};
    // Where the menu was opened, and whether a release there picks: not
    // before the pointer moved away or pressed.
    MenuPoint openedAt_{};
    // Where the pointer rests as the menu opens (setRestingPointer).
    MenuPoint pointerAt_{};
    bool pointerSeen_ = false;
    bool releaseArmed_ = false;
    // The button that opened the menu (0: any) and the buttons pressed over
    // it since it opened.
    int32_t openingButton_ = 0;
    int32_t pressedInside_ = 0;
    // The rise of the next opening (setOpenAbove; 0: none).
    int32_t openAbove_ = 0;
    // The last pointer point a move reported while open (lastSeen_ tells
    // whether there was one).
    MenuPoint lastMove_{};
    bool lastSeen_ = false;
    // A row crossed on the way to a sub-menu, waiting for the pointer to
    // rest on it (level -1: none), and how long it has rested.
    struct HeldRow {
        int32_t level = -1;
        int32_t row = -1;
        int32_t restedMs = 0;
    } held_;
    // Whether the open menu took the form's keyboard (popupAt).
    bool holdsKeyboard_ = false;
    int32_t fixedWidth_ = 0;
};

// The menu control the program's menus use: entries bound to nodes.
class PopupMenuControl : public PopupMenuControlBase {
public:
    static const char* className() noexcept { return "PopupMenuControl"; }
    static Control* create();

    // The entry bound to the node at the path, null for none (a path that
    // does not exist too).
    virtual DETAIL::MenuEntry* entryAtPath(const MenuPath& path) const { return entryAt(path); }
    // The word of the entry at the path as a pointer, null when the entry
    // holds no word.
    virtual void* userDataAt(const MenuPath& path) const;
};

} // namespace QV::QGL
