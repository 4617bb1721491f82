#pragma once
// DialogList ("DialogList"): the dialogs' list. Each row shows its
// background for its selection state and then its texts, without the
// base's icon column; the look is the program's dialog-list look
// (styleDialogList).
//
// Threads: GUI thread.

#include "ui/toolkit/list_control.h"

#include <cstdint>

class DialogList : public QV::QGL::ListControl {
public:
    static const char* className() noexcept { return "DialogList"; }
    static QV::QGL::Control* create();

    DialogList();

protected:
    void paintItem(QV::UIA::Picture& picture, int32_t row, int32_t column, const QV::GP::Rect& rect) override;
};
