/*
 * Opens the form, looks up its controls by id, and takes the scrollbars off the text area while
 * styling the form's own.
 */
#include "ui/browser/browser_info_base.h"

void BrowserInfoBase::open()
{
    if (isOpen())
        return;
    ScrollableForm::open();
    textArea_ = findControl(kTextArea);
    // Bars and insets can be set only on a pane that scrolls; with another kind of control, or
    // none, this part is skipped.
    if (auto* pane = dynamic_cast<QV::QGL::DETAIL::ScrollablePane*>(textArea_)) {
        pane->setVerticalScrollbarPolicy(kNever);
        pane->setHorizontalScrollbarPolicy(kNever);
        pane->setContentInsetLeft(7);
        pane->setContentInsetRight(5);
    }
    if (textArea_)
        textArea_->setEnabled(false);
    control25_ = findControl(kControl25);
    control20_ = findControl(kControl20);
    control1_ = findControl(kControl1);
    setVerticalThumbMode(kPartMode);
    setVerticalTrackMode(kPartMode);
    setVerticalThumbPicture(kThumbPicture);
    setVerticalTrackPicture(kTrackPicture);
    setScrollbarThickness(kBarThickness);
    setScrollbarButtonStyle(0);
    setHorizontalScrollbarPolicy(kNever);
    setVerticalScrollbarPolicy(kAlways);
    setScrollbarTrackInsets(0, 0, 0, 0);
}
