#pragma once
// The program's own file panel: the back end of CustomFileDialog, a modal
// toolkit dialog with the current folder, its sub-folders, the files the
// chosen file type shows, the file-type switch, a name box,
// the save options of kinds 2 to 7, and OK and Cancel. Kind 33 lists
// folders only, under the prompt its caller gives (the text of the start
// path, "select target folder" when that is empty), and answers the folder
// shown, the one selected or the one its name box names.
//
// Threads: GUI thread.

#include "app/file_dialog.h"

#include "ui/toolkit/control.h"
#include "ui/toolkit/dialog.h"
#include "ui/toolkit/form.h"

#include <filesystem>
#include <string>
#include <vector>

namespace QV::QGL {
class LabelControl;
class ListControl;
class ResourceManager;
class SwitchControl;
class TextEditControl;
} // namespace QV::QGL

class FileDialogForm : public QV::QGL::Form, private QV::QGL::ControlListener {
public:
    enum ControlId : int32_t {
        kPatchOnlyId = 1,
        kPatchWithSamplesId = 2,
        kMonolithId = 3,
        kAbsolutePathId = 4,
        kSubFolderLabelId = 5,
        kSubFolderBoxId = 6,
        kChooseSubFolderId = 7,
        kCompressId = 8,
        kFolderLabelId = 100,
        kFolderListId = 101,
        kFileListId = 102,
        kTypeId = 103,
        kNameBoxId = 104,
        kOkId = 105,
        kCancelId = 106,
        kPromptId = 107,
    };

    FileDialogForm(CustomFileDialog& dialog, const BPath& startPath);
    ~FileDialogForm() override;
    // The name box takes the keyboard as the panel opens, its text selected:
    // a name typed at once replaces the proposed one.
    void open() override;
    // Return that no control takes is OK's, as after a click on a file or
    // a folder of the lists.
    bool handleEvent(int32_t code, intptr_t data) override;

    // --- What the user does (the controls call these) ----------------------------------
    // Shows a folder (a missing one: the nearest existing parent, else the
    // home folder).
    void enterFolder(const std::filesystem::path& folder);
    // Opens sub-folder row `row` of the folder list (row 0 is "..").
    void openFolderRow(int32_t row);
    // Selects file rows (several for kind 25); the first names the file.
    void selectFiles(const std::vector<int32_t>& rows);
    void setName(const std::string& name);
    void chooseFileType(int32_t index);
    void chooseMode(int32_t mode);
    void setAbsolutePath(bool on);
    void setCompress(bool on);
    void setSubFolderText(const std::string& text);
    // "Choose...": a folder chooser ("select sample sub-directory") that
    // starts in the folder shown; the folder picked becomes the sample
    // sub-folder and the box shows it relative to the folder shown (its
    // whole path when it lies elsewhere), "<default>" when none was picked.
    void chooseSubFolder();
    // OK: fills the dialog's choice; false (the panel stays) when nothing
    // usable is chosen or the user declines to replace a file.
    bool confirm();
    void cancel();

    // --- What it shows ---------------------------------------------------------------------
    const std::filesystem::path& folder() const noexcept { return folder_; }
    const std::vector<std::string>& folderNames() const noexcept { return folders_; }
    const std::vector<std::string>& fileNames() const noexcept { return files_; }
    int32_t fileType() const noexcept { return filter_; }
    const std::string& title() const noexcept { return entry_.title; }
    bool confirmed() const noexcept { return confirmed_; }
    bool ended() const noexcept { return ended_; }
    QV::QGL::Control* control(int32_t id);
    // Told when the panel ends (OK or Cancel).
    std::function<void()> onEnd;

private:
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    void build();
    void refreshLists();
    void updateOptionStates();
    void end(bool confirmed);
    bool matchesFilter(const std::filesystem::path& file) const;
    // What the name box's text names, from the folder shown.
    std::filesystem::path typedPath(const std::string& typed) const;

    CustomFileDialog& dialog_;
    FileDialogKindEntry entry_;
    bool folderChooser_;
    bool saving_;
    bool options_;
    std::filesystem::path folder_;
    std::vector<std::string> folders_;
    std::vector<std::string> files_;
    std::vector<int32_t> selectedFiles_;
    // The folder row a click selected (0 is ".."), -1 for none.
    int32_t selectedFolderRow_ = -1;
    // The list a click went to last: Return after a click on a folder opens it.
    bool folderClickedLast_ = false;
    std::string name_;
    // An open kind's proposed file (a missing sample's name): the box shows
    // it while no file of the list is chosen, in whichever folder.
    std::string proposed_;
    // The folder chooser's line above its folders: what the folder is for.
    std::string prompt_;
    std::string subFolderText_ = FileDialogOptions::kDefaultSubFolder;
    // The folder "Choose..." picked and the text it put in the box: kept as
    // picked while the box still shows that text.
    BPath chosenSubFolder_;
    std::string chosenSubFolderText_;
    int32_t filter_ = 0;
    bool confirmed_ = false;
    bool ended_ = false;
};

class FileDialogPanel : public QV::QGL::Dialog {
public:
    FileDialogPanel(CustomFileDialog& dialog, const BPath& startPath);
    FileDialogForm& form() noexcept { return form_; }
    // Runs the panel modally for the parent (null: none).
    bool runModal(QV::UIA::WindowBase* parent);
    // The panel that runs now (the innermost), null when none.
    static FileDialogPanel* running() noexcept;
    // Escape while a name is typed in the name box cancels the panel, as
    // it does anywhere else in it.
    bool handleEvent(int32_t code, intptr_t data) override;

private:
    FileDialogForm form_;
    FileDialogPanel* outer_ = nullptr;
};

// The back end the program installs (setFileDialogBackEndFactory): each run
// shows a FileDialogPanel with the resources given here.
class ToolkitFileDialogBackEnd : public CustomFileDialogImpl {
public:
    explicit ToolkitFileDialogBackEnd(QV::QGL::ResourceManager* resources) : resources_(resources) {}
    bool run(CustomFileDialog& dialog, const BPath& startPath) override;

private:
    QV::QGL::ResourceManager* resources_;
};
