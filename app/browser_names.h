#pragma once
// The fixed names the database browser, the quick-load panel and the sample
// editor share: the results list's column table, the names of the settings
// in which these views keep their state (under the program's key,
// "Software\Quorvane\Zantrel 5"), the quick-load trees and their folders,
// the browser monitor's placeholder text and the sample editor's sub-forms,
// with the few rules that give them their meaning.
//
// The folder name the file browser skips is the engine's
// kSampleAdditionFolderName (engine/paths/program_folders.h).
//
// Threads: constants, read anywhere; storedQuickLoadTree reads the settings.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace browsernames {

// The kind of a column's property value.
enum class ColumnValueKind : int32_t { kInteger64 = 0, kInteger32 = 1, kText = 2 };

struct ResultsListColumn {
    const char* title;       // header text and context-menu label
    const char* propertyKey; // the item property shown and sorted by
    ColumnValueKind kind;
    int32_t defaultWidth;
    int32_t minimumWidth;
    bool resizable;
};

inline constexpr std::array<ResultsListColumn, 9> kResultsListColumns = {{
    {"Name", "Name", ColumnValueKind::kText, 150, 40, true},
    {"Vendor", "Vendor", ColumnValueKind::kText, 128, 40, true},
    {"Author", "Author", ColumnValueKind::kText, 128, 40, true},
    {"Bank", "Bank", ColumnValueKind::kText, 128, 40, true},
    {"Path", "URL", ColumnValueKind::kText, 400, 50, true},
    {"Date Modified", "Date Modified", ColumnValueKind::kInteger64, 135, 50, true},
    {"Comment", "Comment", ColumnValueKind::kText, 135, 40, true},
    {"Sample Size", "Size", ColumnValueKind::kInteger32, 50, 20, true},
    {"Tempo", "Tempo", ColumnValueKind::kInteger32, 40, 20, true},
}};

// The results list's four layouts: this name, then it followed by " 2",
// " 3" and " 4".
inline constexpr const char* kResultsListOrderKey = "BrowserResultsListOrder";
// The tag that begins every stored layout: twelve characters, the last a blank.
inline constexpr std::string_view kResultsListLayoutTag{"Version_005 ", 12};
inline constexpr const char* kDbTypeSelectionKey = "dbtypesel";
inline constexpr const char* kQuickLoadTypeKey = "quickloadtype";
inline constexpr const char* kQuickLoadSelectionKeyPrefix = "quickloadsel";

inline constexpr int32_t kQuickLoadInstrumentTree = 2;
inline constexpr std::array<const char*, 4> kQuickLoadRootNames = {"Quickload Multis", "Quickload Banks",
                                                                   "Quickload Instruments", "File Selector"};
// Below the product folder of the local application data.
inline constexpr const char* kQuickLoadFolderName = "QuickLoad";
inline constexpr std::array<const char*, 3> kQuickLoadTreeFolderNames = {"Multi", "Bank", "Instr"};

inline constexpr const char* kNoInstrumentSelectedText = "No Instrument selected for editing";

struct SampleEditorForm {
    const char* className;
    int32_t formId;
};
// By the sample editor's mode 0 to 3.
inline constexpr std::array<SampleEditorForm, 4> kSampleEditorForms = {{
    {"SESampleLoop", 203},
    {"SETempoSync", 202},
    {"SEZoneEnvelopes", 204},
    {"SEWaveEdit", 205},
}};

// The name of layout `index` (0 to 3) of the results list.
std::string resultsListOrderValueName(int32_t index);
// The layout of a stored text: what follows the whole tag. False (the
// defaults apply) for a text shorter than the tag or beginning otherwise.
bool storedResultsListLayout(std::string_view stored, std::string& layout);
// The stored text of a layout: the tag, then the layout.
std::string resultsListLayoutText(std::string_view layout);
// The width a column is held to: at least its minimum, exactly its minimum
// when it is not resizable. Columns outside the table keep their width.
int32_t heldColumnWidth(int32_t column, int32_t width);
// The selection value of quick-load tree `tree`: the prefix and the index.
std::string quickLoadSelectionValueName(int32_t tree);
// The tree the quick-load panel shows: the stored "quickloadtype" (0 to 3),
// else the instruments' tree.
int32_t storedQuickLoadTree();
// Whether the file browser lists a sub-folder whose last element is `name`.
bool isBrowsableSubFolder(std::string_view name);

} // namespace browsernames
