#pragma once
// Popup menus: the item model of a menu and its sub-menus. An item has a
// text (shown in the open menu), a display text (what a menu button shows
// once the item is chosen; the text when empty), a 64-bit id of kind 0
// (an integer id) or 1 (a word of the program's, a pointer say), a
// disabled flag, a check state (0 none, 1 checked, 2 unchecked) and an
// optional sub-menu, which the item owns. Each menu of the tree keeps the
// index of its selected item (-1 none); choosing an item clears the
// selections of the whole tree first.
//
// A menu is a control: its listeners hear a choice, and its resource part
// lists its items. Showing a menu on screen is the menu controls' part.
//
// Resource part "PMNU" after the control part, its frame's version being
// the part's version (at most 1; another is reported as "Invalid
// PopupMenu control resource version!"): u32 count, then per entry u8
// separator and, when that is 0, string text (translated through the
// "resources" table) and i32 id. Entries are read while bytes remain,
// whatever the count says.
//
// Threads: GUI thread.

#include "ui/toolkit/control.h"
#include "ui/toolkit/toolkit_settings.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QV::QGL {

class PopupMenu;

struct PopupMenuItem {
    // Id kinds.
    static constexpr int32_t kIntegerId = 0;
    static constexpr int32_t kUserWord = 1;
    // Check states.
    static constexpr int32_t kNoCheck = 0;
    static constexpr int32_t kChecked = 1;
    static constexpr int32_t kUnchecked = 2;

    std::string text;
    std::string displayText;
    int64_t id = -1;
    int32_t idKind = kIntegerId;
    bool disabled = false;
    bool separator = false;
    int32_t checkState = kNoCheck;
    std::unique_ptr<PopupMenu> subMenu;
};

class PopupMenu : public Control {
public:
    static const uint32_t kMenuTag;
    static constexpr uint32_t kMenuVersion = 1;
    // What the listeners hear after a choice: first kValueChangedEvent, then
    // this; the record is the menu (PopupMenu*) that holds the chosen item.
    static constexpr int32_t kChoiceMadeEvent = 100101;

    static const char* className() noexcept { return "PopupMenu"; }
    static Control* create();

    // Takes its look from the popup-menu defaults of the moment.
    PopupMenu();
    ~PopupMenu() override;

    // --- Items ----------------------------------------------------------------------
    // Appends an item with an integer id; null texts are empty. Answers its
    // index.
    int32_t addItem(const char* text, const char* displayText, int32_t id);
    int32_t addItemString(const std::string& text, const char* displayText, int32_t id);
    // The same with a word of the program's as the id (kind 1).
    int32_t addItemWord(const std::string& text, const char* displayText, uint64_t word);
    // An item with empty texts and id -1.
    int32_t addEmptyItem();
    // A disabled item with an empty text.
    int32_t addSeparator();
    // False for an index out of range.
    bool setItemText(int32_t index, const char* text, const char* displayText);
    // Attaches (the item owns it) or, with null, drops the item's
    // sub-menu. False for an index out of range.
    bool setSubMenu(int32_t index, std::unique_ptr<PopupMenu> subMenu);
    bool setItemDisabled(int32_t index, bool disabled);
    // Deletes the sub-menus; with `all` also every item and the selection.
    void clear(bool all);
    // Every item and the selection.
    void removeAllItems() { clear(true); }

    int32_t itemCount() const noexcept { return int32_t(items_.size()); }
    // Null for an index out of range.
    const PopupMenuItem* item(int32_t index) const noexcept;
    PopupMenu* subMenu(int32_t index) const noexcept;
    // The menu this one is a sub-menu of, null for the root.
    PopupMenu* parentMenu() const noexcept { return parent_; }
    PopupMenu& rootMenu() noexcept;
    const PopupMenu& rootMenu() const noexcept;

    // --- Check states -------------------------------------------------------------------
    // 0 for an index out of range.
    int32_t itemState(int32_t index) const noexcept;
    // False for an index out of range.
    bool setItemState(int32_t index, int32_t state);
    int32_t itemCheckState(int32_t index) const noexcept { return itemState(index); }
    bool setItemCheckState(int32_t index, int32_t state) { return setItemState(index, state); }

    // --- Selection ------------------------------------------------------------------------
    int32_t selectedIndex() const noexcept { return selected_; }
    // The selected item's id, -1 without a selection.
    int64_t selectedId() const noexcept;
    // Clears the selection of this menu and of every menu below it.
    void clearSelections() noexcept;
    // The first menu of this tree (this one, then the sub-menus depth
    // first) that holds a selection; null when none does.
    PopupMenu* findSelectedMenu() noexcept;
    // The user's choice of an item of this menu: refused (false) for a
    // disabled item (separators too), an item with a sub-menu or an index
    // out of range. Otherwise clears the selections of the whole tree,
    // selects the item, turns check state 1 into 2 and 2 into 1, closes
    // the open menu and tells the root's listeners kValueChangedEvent and
    // then kChoiceMadeEvent.
    bool selectItem(int32_t index);
    // Shows an item of the tree as selected (a value shown, not a choice):
    // the first item with that id, sub-menus searched depth first. Clears
    // the other selections of the tree; tells nobody and changes no check
    // state. False (nothing changed) when no selectable item has the id.
    bool selectItemById(int64_t id);
    // Shows item `index` of this menu as selected (a value shown, not a
    // choice): the other selections of the tree are cleared; an index out
    // of range leaves nothing selected. Tells nobody.
    void setSelectedIndex(int32_t index) noexcept;

    // --- Opening --------------------------------------------------------------------------
    bool isOpen() const noexcept { return toolkitSettings().openPopupMenu == &rootMenu(); }
    // Marks the tree as the open menu (showing it is the menu controls').
    void markOpen();
    // Closes the open menu of this tree (with `root`, whichever of its menus
    // is open): the capture is released and the open mark cleared.
    void close(bool root);

    // --- Look ------------------------------------------------------------------------------
    const PopupMenuLook& look() const noexcept { return look_; }

    // --- Control ----------------------------------------------------------------------------
    bool readResource(QV::GP::Stream& stream) override;
    bool writeResource(QV::GP::Stream& stream) const override;

private:
    int32_t append(PopupMenuItem item);
    // The menu holding the first selectable item with the id, and its index.
    PopupMenu* findSelectable(int64_t id, int32_t& index) noexcept;

    std::vector<PopupMenuItem> items_;
    int32_t selected_ = -1;
    PopupMenu* parent_ = nullptr;
    PopupMenuLook look_;
};

} // namespace QV::QGL
