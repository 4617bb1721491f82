// Stored column layouts of lists (the texts the program keeps in the
// registry): read for lists of a few column counts, applied to a list,
// written back, read again, and the columns moved, hidden and shown.

#include "fuzz_support.h"

#include "ui/toolkit/list_custom_columns.h"
#include "ui/toolkit/toolkit.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

class LayoutList : public QV::QGL::DETAIL::ListControlCustomColumns {
public:
    int32_t rowCount() const override { return 2; }
    std::string cellText(int32_t, int32_t) const override { return {}; }
    bool isRowSelected(int32_t) const override { return false; }
    void setRowSelected(int32_t, bool) override {}
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    QV::QGL::initToolkit(QV::QGL::kInterfaceVersion, QV::QGL::kBuildWord);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<QV::QGL::DETAIL::ColumnLayoutEntry> entries;
    for (int32_t columns : {0, 1, 9, 300})
        QV::QGL::DETAIL::parseColumnLayout(text, columns, entries);
    for (int32_t columns : {1, 9}) {
        LayoutList list;
        list.setColumnIdCount(columns);
        list.setSort(0, 0);
        list.loadColumnLayout(text);
        LayoutList copy;
        copy.setColumnIdCount(columns);
        copy.loadColumnLayout(list.saveColumnLayout());
        list.moveColumn(0, list.columnCount() - 1);
        for (int32_t id = 0; id < columns; ++id)
            list.setColumnVisible(id, !list.isColumnVisible(id));
        (void)list.saveColumnLayout();
    }
    return 0;
}
