/*
 * Applies the program's dialog style on construction and paints each cell as plain text.
 */
#include "ui/controls/dialog_list.h"

#include "app/option_dialogs.h"

#include <new>

QV::QGL::Control* DialogList::create()
{
    return new (std::nothrow) DialogList;
}

DialogList::DialogList()
{
    styleDialogList(this, true, kDialogListColour);
}

// The painted position is turned into a column index first, so the text belongs to the column
// shown there.
void DialogList::paintItem(QV::UIA::Picture& picture, int32_t row, int32_t column, const QV::GP::Rect& rect)
{
    // Every column, an icon column too, shows its text.
    textPainter().paintText(picture, rect, cellText(row, columnAtPosition(column)), font(), textColour(),
                            rowTruncationText());
}
