#pragma once
// A list of user-arranged columns one of which, the stretch column, takes
// the width the others leave in the view, until the user sets a width
// himself: then every width stays as the user left it (the user-modified
// flag), until the flag is cleared. A width change counts as the user's
// unless the list fits itself or a caller holds the suppression counter;
// a change of the stretch column that leaves it at its fit width does not
// count.
//
// Threads: GUI thread.

#include "ui/toolkit/list_custom_columns.h"

#include <cstdint>

namespace BRWS {

class ListControlFitCustomColumns : public QV::QGL::DETAIL::ListControlCustomColumns {
public:
    int32_t stretchColumn() const noexcept { return stretch_; }
    // A column id, -1 for none.
    void setStretchColumn(int32_t id) noexcept { stretch_ = id; }
    bool userModified() const noexcept { return userModified_; }
    void setUserModified(bool on) noexcept { userModified_ = on; }
    // The width the stretch column would fill: the view's width less the
    // widths and gaps of every other column shown.
    int32_t fitWidth() const;

    void layout() override;
    bool notifyListEvent(int32_t code, intptr_t data) override;

    // Above 0, width changes are not the user's.
    int32_t suppressUserWidths = 0;

protected:
    // Sets the stretch column to its fit width (when at least 1), unless the
    // user modified the layout.
    void fit();
    bool isFitting() const noexcept { return fitDepth_ > 0; }

private:
    int32_t stretch_ = 0;
    int32_t fitDepth_ = 0;
    bool userModified_ = false;
};

} // namespace BRWS
