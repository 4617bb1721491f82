#include "ui/controls/file_tree.h"

#include "app/browser_list_style.h"

#include <new>

QV::QGL::Control* FileTree::create()
{
    return new (std::nothrow) FileTree;
}

FileTree::FileTree()
{
    setTakesFocus(true);
}

void FileTree::attach(QV::QGL::Form& form)
{
    TreeControl::attach(form);
    styleListControl(*this, kListColour);
}

void FileTree::paneRedraw()
{
    if (redrawing_)
        return;
    redrawing_ = true;
    ++redraws_;
    // The range follows the rows first; its own redraw request is this one.
    updateScrollRange();
    TreeControl::paneRedraw();
    redrawing_ = false;
}
