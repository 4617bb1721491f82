#pragma once
// The small operations the browser's views, the monitor lists and the
// quick-load menus run on toolkit controls. None keeps state: each reads or
// changes one control and returns.
//
// Threads: GUI thread.

#include "ui/toolkit/list_control.h"
#include "ui/toolkit/menu_controls.h"
#include "ui/toolkit/switch_control.h"

#include <cstdint>
#include <optional>

namespace browserops {

// How many rows are selected (a row without data counts as well).
int32_t countSelectedRows(const QV::QGL::ListControl2& list);

// The cell under `point` (the list's coordinates) goes to `row` and
// `column` in every case; true only when both lie inside the list's rows
// and columns, so clicks beside the cells can be ignored.
bool cellAtInside(const QV::QGL::DETAIL::ListControlDefImpl& list, QV::QGL::PanePoint point, int32_t& row,
                  int32_t& column);

// True exactly when the switch's value is 0 (a multi-frame switch at 2 is on).
inline bool isSwitchOff(const QV::QGL::SwitchControl& control) noexcept { return control.value() == 0; }

// The 64-bit value of the entry at the path of a menu notice (the quick-load
// menus keep the item there); none where no entry is bound (the root). A
// sub-menu's entry answers its own value, 0. Only paths the menu produced
// are passed; one outside the tree answers none.
std::optional<uint64_t> menuEntryValueAtPath(const QV::QGL::PopupMenuControlBase& menu,
                                             const QV::QGL::MenuPath& path);

// Sets the focus flag of the list's in-place text editor (control 123), if
// the list has made one.
void setListCellEditorFocus(QV::QGL::DETAIL::ListControlDefImpl& list, bool focused);

} // namespace browserops
