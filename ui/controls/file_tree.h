#pragma once
// FileTree ("FileTree"): a tree control with the program's dark list look,
// taking the keyboard focus, whose pane redraw cannot re-enter itself.
//
// Threads: GUI thread.

#include "ui/toolkit/tree_control.h"

#include <cstdint>

class FileTree : public QV::QGL::TreeControl {
public:
    static constexpr uint32_t kListColour = 0xFF2F2F2Fu;

    static const char* className() noexcept { return "FileTree"; }
    static QV::QGL::Control* create();

    FileTree();

    // How many redraws of the pane ran (re-entered ones are not counted).
    int32_t redrawCount() const noexcept { return redraws_; }

    void attach(QV::QGL::Form& form) override;
    void paneRedraw() override;

private:
    bool redrawing_ = false;
    int32_t redraws_ = 0;
};
