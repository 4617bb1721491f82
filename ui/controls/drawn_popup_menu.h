#pragma once
// The program's drawn popup menus: EasyPopupMenuControl, the menu control
// every level of which takes the program's look; the bridge that shows an
// item-list menu (QV::QGL::PopupMenu) as a drawn entry tree; and
// PopupMenuWrapper, an item-list menu that always shows itself that way.
//
// A pick in a drawn menu comes back to the item list as the same selection
// and the same notices a choice in the list gives (100001, then 100101 with
// the menu that holds the chosen item; 100101 alone when the pick chose
// nothing).
//
// Threads: GUI thread.

#include "ui/toolkit/menu_controls.h"
#include "ui/toolkit/popup_menu.h"

#include <cstdint>
#include <memory>
#include <string>

namespace QV::QGL {
class Frame;
}
class ZantrelFormManager;

// The program's popup-menu control (the form manager keeps one shared
// instance as the panels' context menu). Each level it opens shows pictures
// 156 and 157, opens sub-menus moved by (-8, -26) and takes styleMenuList
// with its text colour; sub-menu entries without entries are greyed.
class EasyPopupMenuControl : public QV::QGL::PopupMenuControl {
public:
    static constexpr uint32_t kTextColour = 0xFFCFCFCFu;
    static constexpr int32_t kFirstPicture = 156;
    static constexpr int32_t kSecondPicture = 157;
    static constexpr QV::QGL::MenuPoint kSubMenuOffset{-8, -26};

    static QV::QGL::Control* create();

    // Set while the control is attached: the time the menu shows.
    bool isOpenFlagSet() const noexcept { return openFlag_ != 0; }
    // The entry an owner marks as current (a button showing its choice);
    // none by default. Not owned: it lives in the tree.
    QV::QGL::DETAIL::MenuEntry* currentEntry() const noexcept { return current_; }
    void setCurrentEntry(QV::QGL::DETAIL::MenuEntry* entry) noexcept { current_ = entry; }
    uint32_t textColour() const noexcept { return textColour_; }
    void setTextColour(uint32_t colour) noexcept { textColour_ = colour; }

    // Append at the end of the sub-menu at `path` (empty: the top level): an
    // enabled plain entry carrying `userData` as its word, answering its
    // index there; a sub-menu entry, answering its path (`path` and its
    // index). A text of 0, 1 or 2 characters gets 7, 4 or 1 trailing
    // blanks. -1 and an empty path when `path` names no sub-menu.
    int32_t addEntry(const QV::QGL::MenuPath& path, const std::string& text, const std::string& hint,
                     const void* userData);
    QV::QGL::MenuPath addSubMenu(const QV::QGL::MenuPath& path, const std::string& text);

    // Removing the current entry (or all of them) forgets it.
    bool removeMenuEntry(const QV::QGL::MenuPath& path) override;
    void clearMenuTree() override;
    void attach(QV::QGL::Form& form) override;
    void detach() override;
    std::unique_ptr<QV::QGL::DETAIL::StandardMenuControl> createLevelList(const QV::QGL::MenuPath& path,
                                                                           int32_t level) override;

private:
    uint8_t openFlag_ = 0;
    QV::QGL::DETAIL::MenuEntry* current_ = nullptr;
    uint32_t textColour_ = kTextColour;
};

// A new shared context-menu control, handed to the form manager in place
// of the one it held; null when it cannot be made.
EasyPopupMenuControl* makeSharedContextMenu(ZantrelFormManager& manager);

// --- The bridge from an item-list menu to a drawn tree ----------------------------------

// Empties the control's tree and fills it from the model, labels from the
// item texts.
void rebuildMenuFromItems(const QV::QGL::PopupMenu& model, QV::QGL::PopupMenuControlBase& control);
// The same with each item's display text where it has one (what a button
// shows of its choice); sub-menu entries keep the text.
void rebuildMenuForCaption(const QV::QGL::PopupMenu& model, QV::QGL::PopupMenuControlBase& control);
// Appends the entries of one model level below the path: an item with a
// sub-menu a sub-menu entry (filled below it), a disabled item without a
// text a separator, any other item a label entry with the item's id
// (integer ids as 32-bit values, words as 64-bit ones; items of another
// id kind are left out).
void buildEntriesFromMenu(const QV::QGL::PopupMenu& model, QV::QGL::PopupMenuControlBase& control,
                          QV::QGL::MenuPath& path, bool useDisplayText);
// Appends a sub-menu entry for the item (its text, enabled unless the item
// is disabled) and fills it from the item's sub-menu.
void addSubMenuFromItem(QV::QGL::PopupMenuControlBase& control, QV::QGL::MenuPath& path,
                        const QV::QGL::PopupMenuItem& item, bool useDisplayText);
// A new checkbox entry when the item has a check state, else a common one.
std::unique_ptr<QV::QGL::DETAIL::MenuEntry> menuEntryFromItem(const std::string& label, bool checked, bool enabled,
                                                               bool hasCheckState);

// The program's look of one level list, in this order: the text colour
// twice; list mode 3 and picture 1128; both list flags; vertical scrolling
// only; scroll bars mode 3 with pictures 979 and 978, thickness offset 7,
// margins 0; paddings 4, 4, 8, 8; the row renderer's values (6 instead of
// 21 first when a row is a checkbox, second when a row opens a sub-menu,
// then 1 and 1); highlight mode 3 with picture 977; with a picture manager
// the row pictures 976 (spacing 6, 5) and 261 (spacing 8).
void styleMenuList(QV::QGL::DETAIL::StandardMenuControl& list, QV::QGL::PictureManager* pictures, uint32_t colour);
// Clears the enabled flag of every sub-menu entry of the list's level that
// has no entries below it, and sets it again on one that was cleared so and
// has gained entries since.
void disableEmptySubMenus(QV::QGL::DETAIL::StandardMenuControl& list);

// --- PopupMenuWrapper ----------------------------------------------------------------------

// An item-list menu shown through an embedded EasyPopupMenuControl, which
// carries the wrapper's id. The embedded control is attached to the
// wrapper's form while the menu shows (so it can take the mouse there).
class PopupMenuWrapper : public QV::QGL::PopupMenu, public QV::QGL::ControlListener {
public:
    PopupMenuWrapper();
    ~PopupMenuWrapper() override;

    EasyPopupMenuControl& menuControl() noexcept { return *menu_; }
    const EasyPopupMenuControl& menuControl() const noexcept { return *menu_; }

    // Rebuilds the drawn tree from the items and opens it with its top-left
    // corner at the point (window client coordinates of `window`) minus
    // (4, 4) on the screen, the pictures from the window's resources.
    // False, nothing shown, without a window or resources, while the
    // wrapper is not attached, or without items.
    bool showAt(QV::QGL::MenuPoint at, QV::QGL::Frame* window);

    // The embedded control's notices: 100001 (a pick, with its path)
    // selects the item in the model as a choice in the list does; 100102
    // (a level closed) closes that (sub)menu, the whole menu for the first
    // level. Always false.
    bool onMenuEvent(int32_t controlId, int32_t code, intptr_t data);

    void setId(int32_t id) override;
    void detach() override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override
    {
        return onMenuEvent(controlId, code, data);
    }

private:
    std::unique_ptr<EasyPopupMenuControl> menu_;
};
