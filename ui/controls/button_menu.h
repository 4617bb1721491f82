#pragma once
// Button menus: a switch that opens a drawn popup menu under itself and
// may show the chosen entry as its caption.
//
// ButtonMenuControl2 ("ButtonMenu2"): its owner fills the menu tree
// (menuControl) and reads picks as menu paths. A left press (any press
// when the switch takes every button) tells the listeners 100101 (the
// first that answers handles it) with a ButtonMenuOpening, then opens the
// menu at the button's bottom-left corner (process-wide placement mode 1)
// or over its top-left corner (mode 0), moved by (-4, -4) twice: once to
// the corner, once as every popup's tip. A pick tells 100001 with a
// ButtonMenuNotice whose data is the picked path; Esc closes silently.
//
// ButtonMenuControlWrapper ("ButtonMenuControlWrapper"): the menu comes
// from its control resource and is mirrored in an item-list model
// (QV::QGL::PopupMenu) that owners fill and read as they would a toolkit
// menu. Before the menu opens the owner hears 100101 with the model and the
// drawn menu is rebuilt from it; a pick selects the model's item (toggling
// a top-level checkbox) and tells 100001 with a ButtonMenuNotice whose
// data is a ButtonMenuPick naming the model (sub)menu that holds it.
//
// The wrapper's resource after the switch part (32-bit values in the
// stream's byte order): u32 wrapper version; from version 2 an u8
// show-selection flag; the menu control's control part; u32 menu version
// (0 or 1; a later one is reported and read on); u32 entry count; per
// entry u8 separator and, when 0, the text (u32 byte length and UTF-8,
// translated) and an i32 id. Counts and lengths are checked against the
// bytes left: a cut record leaves the menu and the model empty and fails.
// Writing writes the switch part alone.
//
// Threads: GUI thread.

#include "ui/controls/drawn_popup_menu.h"

#include "ui/toolkit/switch_control.h"

#include <cstdint>

// The record of 100101: the button is about to open its menu.
struct ButtonMenuOpening {
    int32_t code = 1000;
    intptr_t event = 0; // the mouse record of the press
    // The drawn menu control (ButtonMenu2), the model (the wrapper).
    QV::QGL::Control* menu = nullptr;
};

// The record of a pick's 100001.
struct ButtonMenuNotice {
    int32_t code = 100001;
    // ButtonMenu2: the picked path (const QV::QGL::MenuPath*); the
    // wrapper: a ButtonMenuPick.
    intptr_t data = 0;
    int32_t value = 0; // the switch value
};

struct ButtonMenuPick {
    int32_t code = 100001; // the drawn menu's notice
    intptr_t event = 0;    // its path (const QV::QGL::MenuPath*)
    int32_t unused = -1;
    QV::QGL::PopupMenu* menu = nullptr; // the model menu holding the pick
};

class ButtonMenuControl2 : public QV::QGL::SwitchControl, public QV::QGL::ControlListener {
public:
    static constexpr uint32_t kMenuTextColour = 0xFFCFCFCFu;

    static const char* className() noexcept { return "ButtonMenu2"; }
    static QV::QGL::Control* create();

    ButtonMenuControl2();
    ~ButtonMenuControl2() override;

    EasyPopupMenuControl& menuControl() noexcept { return menu_; }
    const EasyPopupMenuControl& menuControl() const noexcept { return menu_; }
    bool isMenuOpen() const noexcept { return menu_.isOpen(); }
    // The path of the last pick.
    const QV::QGL::MenuPath& selectedPath() const noexcept { return selectedPath_; }
    bool showsSelection() const noexcept { return showSelection_; }
    // A change refreshes the caption.
    void setShowSelection(bool on);
    // With show-selection on, the caption becomes the current entry's label
    // when that is a common or checkbox entry.
    void updateCaption();
    // The entry of the i-th top-level node becomes the current one (none
    // for an index past them); answers it.
    QV::QGL::DETAIL::MenuEntry* selectTopLevelEntry(int32_t i);
    // Sets the current entry and the caption from the model's selection
    // (the wrapper's; nothing without a model).
    void applyMenuSelection();
    // The item-list model, null for a plain button menu.
    virtual QV::QGL::PopupMenu* menuModel() noexcept { return nullptr; }
    // Opens the menu as a press does (false when it cannot show).
    bool openMenu();

    // The drawn menu's notices: a pick (100001 of the button's own id)
    // makes its entry current and tells the listeners; the first level
    // closing lets the menu control go.
    bool onMenuEvent(int32_t senderId, int32_t code, intptr_t data);
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override
    {
        return onMenuEvent(controlId, code, data);
    }

    bool handleEvent(int32_t code, intptr_t data) override;
    void attach(QV::QGL::Form& form) override;
    void detach() override;

protected:
    void closeMenu();

private:
    bool showSelection_ = false;
    EasyPopupMenuControl menu_;
    QV::QGL::MenuPath selectedPath_;
    int32_t reentry_ = 0;
    bool listening_ = false;
    bool pressedLook_ = false;
};

class ButtonMenuControlWrapper : public ButtonMenuControl2 {
public:
    static constexpr uint32_t kLatestMenuVersion = 1;

    static const char* className() noexcept { return "ButtonMenuControlWrapper"; }
    static QV::QGL::Control* create();

    ButtonMenuControlWrapper();

    QV::QGL::PopupMenu& model() noexcept { return model_; }
    QV::QGL::PopupMenu* menuModel() noexcept override { return &model_; }
    int32_t selectedIndex() const noexcept { return selected_; }
    // The id of the item the model's tree has selected (the user's last
    // choice); false when nothing is selected.
    bool chosenId(int64_t& id);
    // Stores the index here and in the model, then applyMenuSelection; tells
    // nobody.
    void setSelectedIndex(int32_t index);
    // Ticks the entry whose id is `id`, selects it so that the button shows
    // it, and unticks the others; separators stay as they are. The selection
    // is silent: a refresh writes nothing, and a pick's toggling of the tick
    // does not apply.
    void tickItem(int64_t id);
    // The entry of the i-th top-level node, or none.
    QV::QGL::DETAIL::MenuEntry* topLevelEntry(int32_t i) const;
    // Clears the model's selections, then selects the path's last index in
    // the deepest model menu its other indices reach.
    void selectModelItemByPath(const QV::QGL::MenuPath& path);
    // Flips item i's check state (1 and 2; 0 stays).
    void toggleItemCheck(int32_t i);
    // The drawn menu rebuilt from the model's item texts, for an owner that
    // opens it as a context menu (popupAt); picks come back as the button's.
    EasyPopupMenuControl& menuForPopup();

    void attach(QV::QGL::Form& form) override;
    bool notifyListeners(int32_t code, intptr_t data, bool firstOnly = false) override;
    bool readResource(QV::GP::Stream& stream) override;

private:
    int32_t selected_ = 0;
    // Destroyed before the drawn menu.
    QV::QGL::PopupMenu model_;
};
