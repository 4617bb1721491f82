#pragma once
// CustomFileDialog: every file or folder the program asks the user for.
// A caller builds it on its stack for a parent window, picks a kind (the
// row of the kind table: title, file-type filters, default extension),
// optionally a start folder and the save options, runs it and reads the
// chosen paths and options back.
//
// Kinds 2 to 7 save instruments, banks, multis, presets, output-section
// presets and groups and carry the save options: the save mode (0 "Patch
// Only", 1 "Patch + Samples", 2 "Monolith"), absolute sample paths, a
// sample sub-folder and compressed samples. Kinds 19 to 32 open a file
// (25 several), 33 chooses a folder, every other kind saves.
//
// The save mode and the absolute-path choice are remembered between dialogs
// (the preferences "saveDlgMode" and "saveDlgAbsolutePaths", written back
// at exit), unless a disable operation restricted the dialog's choices.
//
// The dialog itself is a back end (CustomFileDialogImpl): the program's is
// a toolkit panel; the option logic the panel drives is FileDialogOptions,
// so that every back end behaves alike.
//
// Threads: GUI thread.

#include "engine/paths/path.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace QV::UIA {
class WindowBase;
}

struct FileDialogFilter {
    std::string name;
    std::vector<std::string> extensions; // without dots
    // Also every file the system may run (an execute permission bit), as
    // programs here carry no extension.
    bool programs = false;
    // Also every file at all ("*.*"), and the files of exactly these names
    // (case aside).
    bool everyFile = false;
    std::vector<std::string> names;
};

struct FileDialogKindEntry {
    std::string defaultExtension; // no dot; empty for open and locate kinds
    std::string title;
    std::vector<FileDialogFilter> filters;
    // A typed name with the extension of another of the program's file
    // types ("Res.txt") takes the default extension in its place rather
    // than after it.
    bool replacesKnownExtension = false;
};

// Kinds the program uses by name.
enum FileDialogKind : int32_t {
    kSaveInstrumentDialog = 2,
    kSaveBankDialog = 3,
    kSaveMultiDialog = 4,
    kSavePresetDialog = 5,
    kSaveScriptArrayDialog = 14,
    kLoadCellDialog = 25,
    kLoadScriptArrayDialog = 26,
    kLoadPatchDialog = 22,
    kLocateSampleDialog = 27,
    kLocateProgramDialog = 28,
    kLocateFolderDialog = 33,
};

// The kind table: save kinds, locate kinds, load kinds.
const std::map<int32_t, FileDialogKindEntry>& fileDialogKinds();
// The kind's row, or an empty row for a kind without one.
FileDialogKindEntry fileDialogKind(int32_t kind);
inline bool isOpenDialogKind(int32_t kind) { return kind >= 19 && kind <= 33; }
inline bool hasSaveOptions(int32_t kind) { return kind >= 2 && kind <= 7; }
// "*.zqi;*.zqb" for a filter.
std::string filterPattern(const FileDialogFilter& filter);
// The filters of a text of pairs, a description and its patterns (";"
// between them), each followed by "|": "WAV Files|*.wav|All Files|*.*|".
// "*.*" and "*" take every file, "*.ext" the extension, any other pattern
// the file of that name. A pair without a pattern is left out.
std::vector<FileDialogFilter> filtersFromPairs(const std::string& pairs);
// Where a locate dialog for `path` starts: the path's folder, or the nearest
// of its parents that exists; empty when none does.
BPath existingFolderOf(const BPath& path);

// The save options' controls and how they follow each other; what a back
// end shows and what it reads back on OK.
struct FileDialogOptions {
    static constexpr const char* kDefaultSubFolder = "<default>";

    int32_t saveMode = 1;
    bool absolutePath = true;
    bool compressSamples = false;
    bool patchOnlyDisabled = false;
    bool samplesDisabled = false;
    bool monolithDisabled = false;

    // Enabled states of the three mode buttons and of the controls the mode
    // governs (disabled controls stay visible).
    bool patchOnlyEnabled() const { return !patchOnlyDisabled; }
    bool patchWithSamplesEnabled() const { return !samplesDisabled; }
    bool monolithEnabled() const { return !samplesDisabled && !monolithDisabled; }
    bool absolutePathEnabled() const { return saveMode == 0; }
    bool subFolderEnabled() const { return saveMode == 1; }
    bool compressEnabled() const { return saveMode == 1 || saveMode == 2; }
    // A mode button chosen (0, 1, 2); a disabled one is ignored.
    void chooseMode(int32_t mode);
    // The sub-folder box read on OK, relative to the dialog's current
    // folder: "<default>" gives the empty path; a relative name is appended
    // to the folder; an absolute text cannot be appended and leaves the
    // folder. The typed names are made valid, full stops included; the
    // folder's own names are kept.
    static BPath subFolderFromBox(const std::string& text, const BPath& currentFolder);
};

class CustomFileDialog;

// A back end: shows the dialog for the front end, fills its selected paths
// and options; true when the user confirmed and the choice was read.
class CustomFileDialogImpl {
public:
    virtual ~CustomFileDialogImpl() = default;
    virtual void setParentWindow(QV::UIA::WindowBase* parent) { parent_ = parent; }
    virtual bool run(CustomFileDialog& dialog, const BPath& startPath) = 0;
    QV::UIA::WindowBase* parentWindow() const noexcept { return parent_; }

private:
    QV::UIA::WindowBase* parent_ = nullptr;
};

// Makes the back end of each new dialog. Null (the default): no back end,
// every run answers false.
using FileDialogBackEndFactory = std::function<std::unique_ptr<CustomFileDialogImpl>()>;
void setFileDialogBackEndFactory(FileDialogBackEndFactory factory);

class CustomFileDialog {
public:
    explicit CustomFileDialog(QV::UIA::WindowBase* parent);
    // Remembers the save mode and absolute-path choice unless restricted.
    virtual ~CustomFileDialog();
    CustomFileDialog(const CustomFileDialog&) = delete;
    CustomFileDialog& operator=(const CustomFileDialog&) = delete;

    void setKind(int32_t kind) noexcept { kind_ = kind; }
    int32_t kind() const noexcept { return kind_; }
    // A title and filters of the caller's own in place of the kind's row;
    // the kind still decides what the dialog does.
    void setKindEntry(FileDialogKindEntry entry) { entry_ = std::move(entry); }
    // The row the dialog shows: the caller's, or the kind's.
    FileDialogKindEntry kindEntry() const { return entry_ ? *entry_ : fileDialogKind(kind_); }
    void setStartFolder(const BPath& folder);
    const BPath& startFolder() const noexcept { return startFolder_; }
    void setCompressSamples(bool on) noexcept { options_.compressSamples = on; }
    void setSaveMode(int32_t mode) noexcept { options_.saveMode = mode; }
    void disableMonolith(bool on);
    void disableSampleSaving(bool on);
    void disablePatchOnly(bool on);
    void setNoSaveOptions(bool on) noexcept { noSaveOptions_ = on; }
    bool optionsRestricted() const noexcept { return restricted_; }
    // Whether a run shows the save options.
    bool showsSaveOptions() const noexcept { return hasSaveOptions(kind_) && !noSaveOptions_; }

    // Shows the dialog; `startPath` is the proposed file name (its names
    // made valid), or for kind 33 the prompt.
    bool run(const BPath& startPath);

    int32_t selectedCount() const noexcept { return int32_t(selected_.size()); }
    BPath selectedPath(int32_t i) const { return selected_.at(std::size_t(i)); }
    int32_t saveMode() const noexcept { return options_.saveMode; }
    bool absolutePath() const noexcept { return options_.absolutePath; }
    bool compressSamples() const noexcept { return options_.compressSamples; }
    BPath sampleSubFolder() const { return subFolder_; }
    bool sampleSubFolderIsEmpty() const { return subFolder_.isEmpty(); }

    // For back ends.
    FileDialogOptions& options() noexcept { return options_; }
    std::vector<BPath>& selectedPaths() noexcept { return selected_; }
    void setSampleSubFolder(BPath folder) { subFolder_ = std::move(folder); }

private:
    int32_t kind_ = kSaveInstrumentDialog;
    FileDialogOptions options_;
    bool restricted_ = false;
    bool noSaveOptions_ = false;
    std::vector<BPath> selected_;
    BPath subFolder_;
    BPath startFolder_;
    std::optional<FileDialogKindEntry> entry_;
    std::unique_ptr<CustomFileDialogImpl> impl_;
};
