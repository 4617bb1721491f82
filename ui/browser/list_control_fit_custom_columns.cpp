/*
 * Keeps one column as wide as the room the others leave. layout() runs the base layout and then
 * fit(), which applies fitWidth(); notifyListEvent() watches width events and sets userModified_,
 * which stops further fitting. fitDepth_ ties the two together: while fit() holds it raised, width
 * events leave that flag alone.
 */
#include "ui/browser/list_control_fit_custom_columns.h"

namespace BRWS {

int32_t ListControlFitCustomColumns::fitWidth() const
{
    int32_t others = 0;
    for (int32_t position = 0; position < columnCount(); ++position)
        if (columnAtPosition(position) != stretch_)
            others += columnWidth(position) + columnGap();
    // With a view of 300 and other columns taking 200, gaps included, this gives 100. It turns
    // negative when the others overflow the view, and fit() then keeps the present width.
    return clientRect().width() - others;
}

void ListControlFitCustomColumns::fit()
{
    if (userModified_ || stretch_ < 0 || fitDepth_ > 0)
        return;
    const int32_t position = positionOfColumn(stretch_);
    if (position < 0)
        return;
    ++fitDepth_;
    const int32_t width = fitWidth();
    if (width >= 1 && width != columnWidth(position))
        setColumnWidth(position, width);
    --fitDepth_;
}

void ListControlFitCustomColumns::layout()
{
    ListControlCustomColumns::layout();
    if (isAttached())
        fit();
}

bool ListControlFitCustomColumns::notifyListEvent(int32_t code, intptr_t data)
{
    if (code == QV::QGL::kColumnWidthEvent && fitDepth_ == 0) {
        const int32_t position = int32_t(data);
        if (suppressUserWidths <= 0) {
            // Widening the stretch column to exactly what it would fill
            // leaves the layout the list's own.
            userModified_ = stretch_ < 0 || columnAtPosition(position) != stretch_
                || columnWidth(position) != fitWidth();
        }
    }
    return ListControlCustomColumns::notifyListEvent(code, data);
}

} // namespace BRWS
