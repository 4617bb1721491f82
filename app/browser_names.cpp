/*
 * Applies the rules behind the shared names: it builds setting names, adds or strips the layout
 * tag, and holds column widths and the stored tree number to their ranges.
 */
#include "app/browser_names.h"

#include "engine/paths/program_folders.h"
#include "varave/gp/registry.h"

namespace browsernames {

std::string resultsListOrderValueName(int32_t index)
{
    std::string name = kResultsListOrderKey;
    // Index 0 keeps the bare name; index 1 gives "BrowserResultsListOrder 2".
    if (index > 0)
        name += " " + std::to_string(index + 1);
    return name;
}

bool storedResultsListLayout(std::string_view stored, std::string& layout)
{
    // On a mismatch `layout` keeps its old content; a text that is the tag alone succeeds with an
    // empty layout.
    if (stored.size() < kResultsListLayoutTag.size() || stored.substr(0, kResultsListLayoutTag.size()) != kResultsListLayoutTag)
        return false;
    layout.assign(stored.substr(kResultsListLayoutTag.size()));
    return true;
}

std::string resultsListLayoutText(std::string_view layout)
{
    std::string text(kResultsListLayoutTag);
    text += layout;
    return text;
}

int32_t heldColumnWidth(int32_t column, int32_t width)
{
    if (column < 0 || column >= int32_t(kResultsListColumns.size()))
        return width;
    const ResultsListColumn& record = kResultsListColumns[size_t(column)];
    // The Name column asked for 30 gets 40, but keeps 200.
    if (!record.resizable || width < record.minimumWidth)
        return record.minimumWidth;
    return width;
}

std::string quickLoadSelectionValueName(int32_t tree) { return kQuickLoadSelectionKeyPrefix + std::to_string(tree); }

int32_t storedQuickLoadTree()
{
    int32_t tree = kQuickLoadInstrumentTree;
    QV::GP::readRegistryInt(kQuickLoadTypeKey, kQuickLoadInstrumentTree, tree, 0);
    // The number is checked because the setting can hold any integer: 5 falls back to tree 2.
    return tree >= 0 && tree < int32_t(kQuickLoadRootNames.size()) ? tree : kQuickLoadInstrumentTree;
}

bool isBrowsableSubFolder(std::string_view name) { return name != kSampleAdditionFolderName; }

} // namespace browsernames
