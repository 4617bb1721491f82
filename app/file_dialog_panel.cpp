#include "app/file_dialog_panel.h"

#include "app/dialog_controls.h"

#include "varave/gp/message_box.h"

#include "engine/base/message_box.h"
#include "engine/patchio/patch_saver.h"

#include "ui/toolkit/label_control.h"
#include "ui/toolkit/list_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/toolkit/text_panel.h"
#include "ui/window/key_codes.h"
#include "ui/window/window_description.h"
#include "ui/window/return_key.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace {

namespace Icon = QV::GP::MessageBoxIcon;
namespace Buttons = QV::GP::MessageBoxButtons;
namespace Answer = QV::GP::MessageBoxResult;

constexpr int32_t kPanelWidth = 560;
// The name box takes a whole path as long as the system takes one (its
// closing zero aside); the box's own bound would cut it at 256 bytes.
constexpr uint32_t kLongestPath = PATH_MAX - 1;

FileDialogPanel* gRunningPanel = nullptr;

std::string upperText(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

// Whether the file's extension is the kind's own or one its types list.
bool listsExtension(const FileDialogKindEntry& entry, const fs::path& file)
{
    const std::string extension = upperText(file.extension().string());
    if (extension.size() < 2)
        return false;
    if (extension == "." + upperText(entry.defaultExtension))
        return true;
    for (const FileDialogFilter& filter : entry.filters)
        for (const std::string& listed : filter.extensions)
            if (extension == "." + upperText(listed))
                return true;
    return false;
}

// Whether some kind of the program's dialogs lists the file's extension, so
// that it names a file type rather than parting the name's words.
bool knownExtension(const fs::path& file)
{
    for (const auto& [kind, entry] : fileDialogKinds())
        if (listsExtension(entry, file))
            return true;
    return false;
}

fs::path homeFolder()
{
    const char* home = std::getenv("HOME");
    return home && *home ? fs::path(home) : fs::path("/");
}

fs::path diskPathOfFolder(const BPath& path)
{
    if (path.isEmpty())
        return {};
    return fs::path(path.toText(false, BPath::kNativeStyle));
}

} // namespace

FileDialogForm::FileDialogForm(CustomFileDialog& dialog, const BPath& startPath)
    : dialog_(dialog), entry_(dialog.kindEntry()), folderChooser_(dialog.kind() == kLocateFolderDialog),
      saving_(!isOpenDialogKind(dialog.kind())), options_(dialog.showsSaveOptions())
{
    setBackgroundMode(kBackgroundColour);
    setBackgroundColour(dialogcontrols::kPanelColour);
    if (folderChooser_)
        prompt_ = startPath.isEmpty() ? std::string("select target folder")
                                      : startPath.toText(false, BPath::kNativeStyle);
    else if (saving_ && !startPath.isEmpty())
        name_ = startPath.leaf().toText(false, BPath::kNativeStyle);
    else if (!startPath.isEmpty())
        // The file to find: OK in the folder that holds it takes it.
        name_ = proposed_ = startPath.leaf().toText(false, BPath::kNativeStyle);
    build();
    fs::path start = diskPathOfFolder(dialog.startFolder());
    enterFolder(start.empty() ? homeFolder() : start);
}

FileDialogForm::~FileDialogForm() = default;

void FileDialogForm::open()
{
    QV::QGL::Form::open();
    if (auto* box = static_cast<QV::QGL::TextEditControl*>(control(kNameBoxId)); box && !box->isEditing()) {
        const bool clickSelects = box->selectsAllOnEdit();
        box->setSelectsAllOnEdit(true);
        box->beginEdit();
        box->setSelectsAllOnEdit(clickSelects);
    }
}

bool FileDialogForm::handleEvent(int32_t code, intptr_t data)
{
    if (QV::QGL::Form::handleEvent(code, data))
        return true;
    if (code != QV::UIA::kKeyDownEvent || !data || ended_)
        return false;
    if (!QV::UIA::isPlainReturnKeyDown(code, data))
        return false;
    // A folder just clicked is opened, as a double click would: the save
    // panel would otherwise save under the name in the box, in the folder
    // the user meant to leave.
    if (!folderChooser_ && folderClickedLast_ && selectedFolderRow_ >= 0) {
        openFolderRow(selectedFolderRow_);
        return true;
    }
    confirm();
    return true;
}

QV::QGL::Control* FileDialogForm::control(int32_t id)
{
    return findControl(id);
}

void FileDialogForm::build()
{
    // The buttons' row starts below the name box (282 to 300) or below the
    // save options (down to 388).
    const int32_t height = options_ ? 430 : 340;
    Form::setSize(kPanelWidth, height);
    // The folder chooser's prompt takes the top line; its lists move down
    // into the file-type row it has not.
    const int32_t top = folderChooser_ ? 22 : 0;
    if (folderChooser_)
        dialogcontrols::addText(*this, kPromptId, {12, 8, kPanelWidth - 12, 26}, prompt_);
    dialogcontrols::addText(*this, kFolderLabelId, {12, 8 + top, kPanelWidth - 12, 26 + top}, std::string());
    dialogcontrols::addList(*this, kFolderListId, {12, 30 + top, 200, 250 + top}, 1, this);
    dialogcontrols::addList(*this, kFileListId, {208, 30 + top, kPanelWidth - 12, 250 + top},
                            dialog_.kind() == kLoadCellDialog ? 2 : 1, this);
    // Folders have no file type to choose.
    if (!folderChooser_)
        dialogcontrols::addButton(*this, kTypeId, {12, 256, kPanelWidth - 12, 276}, "", false, this);
    {
        // Every kind has the name box: a name or a path typed there is
        // saved, opened or chosen as the selection would be.
        auto* name = dialogcontrols::addControl<QV::QGL::TextEditControl>(*this, kNameBoxId, {12, 282, kPanelWidth - 12, 300},
                                                               this);
        name->setMaxLength(kLongestPath);
        name->setFont(1);
        name->setTextColour(dialogcontrols::kTextColour);
        name->setBackgroundMode(QV::QGL::DETAIL::TextPanel::kBackgroundColour);
        name->setBackgroundColour(dialogcontrols::kListColour);
        name->setTextString(name_);
    }
    if (options_) {
        dialogcontrols::addText(*this, 2000, {12, 306, 190, 322}, "Save Mode");
        dialogcontrols::addButton(*this, kPatchOnlyId, {12, 326, 180, 344}, "Patch Only", true, this);
        dialogcontrols::addButton(*this, kPatchWithSamplesId, {12, 348, 180, 366}, "Patch + Samples", true, this);
        dialogcontrols::addButton(*this, kMonolithId, {12, 370, 180, 388}, "Monolith", true, this);
        dialogcontrols::addText(*this, 2001, {196, 306, 400, 322}, "Samples");
        dialogcontrols::addButton(*this, kAbsolutePathId, {196, 326, 400, 344}, "Absolute Path", true, this);
        dialogcontrols::addText(*this, kSubFolderLabelId, {196, 348, 276, 366}, "Sub-Folder:");
        auto* box = dialogcontrols::addControl<QV::QGL::TextEditControl>(*this, kSubFolderBoxId, {278, 348, 352, 366}, this);
        box->setMaxLength(kLongestPath);
        box->setFont(1);
        box->setTextColour(dialogcontrols::kTextColour);
        box->setBackgroundMode(QV::QGL::DETAIL::TextPanel::kBackgroundColour);
        box->setBackgroundColour(dialogcontrols::kListColour);
        box->setTextString(subFolderText_);
        dialogcontrols::addButton(*this, kChooseSubFolderId, {356, 348, 412, 366}, "Choose...", false, this);
        dialogcontrols::addText(*this, 2002, {416, 306, kPanelWidth - 12, 322}, "Options");
        dialogcontrols::addButton(*this, kCompressId, {416, 326, kPanelWidth - 12, 344}, "Compress Samples", true, this);
    }
    dialogcontrols::addButton(*this, kOkId, {kPanelWidth - 200, height - 32, kPanelWidth - 112, height - 10},
              saving_ && !folderChooser_ ? "Save" : "OK", false, this);
    dialogcontrols::addButton(*this, kCancelId, {kPanelWidth - 100, height - 32, kPanelWidth - 12, height - 10}, "Cancel", false,
              this);
    updateOptionStates();
}

bool FileDialogForm::matchesFilter(const fs::path& file) const
{
    if (entry_.filters.empty())
        return true;
    const FileDialogFilter& filter = entry_.filters[std::size_t(std::clamp<int32_t>(
        filter_, 0, int32_t(entry_.filters.size()) - 1))];
    if (filter.everyFile)
        return true;
    for (const std::string& name : filter.names)
        if (upperText(file.filename().string()) == upperText(name))
            return true;
    if (filter.programs) {
        std::error_code error;
        const fs::file_status status = fs::status(file, error);
        constexpr fs::perms kRunnable = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
        if (!error && fs::is_regular_file(status) && (status.permissions() & kRunnable) != fs::perms::none)
            return true;
    }
    const std::string extension = upperText(file.extension().string());
    for (const std::string& wanted : filter.extensions)
        if (extension == "." + upperText(wanted))
            return true;
    return false;
}

void FileDialogForm::enterFolder(const fs::path& wanted)
{
    std::error_code error;
    fs::path folder = wanted;
    while (!folder.empty() && !fs::is_directory(folder, error)) {
        const fs::path up = folder.parent_path();
        folder = up == folder ? fs::path() : up;
    }
    folder_ = folder.empty() ? homeFolder() : fs::absolute(folder, error).lexically_normal();
    // A folder given with its closing separator would be its own parent,
    // and ".." would first stay where it is.
    if (!folder_.has_filename() && folder_.has_relative_path())
        folder_ = folder_.parent_path();
    refreshLists();
    // What the box named lay in the folder left; a name to save under, or
    // the file an open dialog is to find, stays.
    if (!saving_)
        setName(proposed_);
}

void FileDialogForm::refreshLists()
{
    folders_.clear();
    files_.clear();
    selectedFiles_.clear();
    selectedFolderRow_ = -1;
    std::error_code error;
    for (fs::directory_iterator it(folder_, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.')
            continue;
        std::error_code typeError;
        if (it->is_directory(typeError))
            folders_.push_back(name);
        else if (!folderChooser_ && matchesFilter(it->path()))
            files_.push_back(name);
    }
    std::sort(folders_.begin(), folders_.end());
    std::sort(files_.begin(), files_.end());
    if (auto* label = static_cast<QV::QGL::LabelControl*>(control(kFolderLabelId)))
        label->setTextString(folder_.string());
    if (auto* list = static_cast<QV::QGL::ListControl*>(control(kFolderListId))) {
        list->clearRows();
        list->setCellText(list->addRow(), 0, "..");
        for (const std::string& name : folders_)
            list->setCellText(list->addRow(), 0, name);
    }
    if (auto* list = static_cast<QV::QGL::ListControl*>(control(kFileListId))) {
        list->clearRows();
        for (const std::string& name : files_)
            list->setCellText(list->addRow(), 0, name);
    }
    if (auto* type = static_cast<QV::QGL::SwitchControl*>(control(kTypeId)))
        type->setTextString(entry_.filters.empty() ? std::string()
                                                    : entry_.filters[std::size_t(filter_)].name);
    invalidate();
}

void FileDialogForm::openFolderRow(int32_t row)
{
    if (row == 0)
        enterFolder(folder_.parent_path());
    else if (row > 0 && row <= int32_t(folders_.size()))
        enterFolder(folder_ / folders_[std::size_t(row - 1)]);
}

void FileDialogForm::selectFiles(const std::vector<int32_t>& rows)
{
    selectedFiles_.clear();
    for (int32_t row : rows)
        if (row >= 0 && row < int32_t(files_.size()))
            selectedFiles_.push_back(row);
    if (saving_ && !selectedFiles_.empty())
        setName(files_[std::size_t(selectedFiles_.front())]);
    else if (!saving_)
        // Several files chosen at once are the selection's, not the box's.
        setName(selectedFiles_.size() == 1 ? files_[std::size_t(selectedFiles_.front())]
                : selectedFiles_.empty()   ? proposed_
                                           : std::string());
}

void FileDialogForm::setName(const std::string& name)
{
    name_ = name;
    if (auto* box = static_cast<QV::QGL::TextEditControl*>(control(kNameBoxId)); box && box->text() != name)
        box->setTextString(name);
}

void FileDialogForm::chooseFileType(int32_t index)
{
    if (entry_.filters.empty())
        return;
    filter_ = ((index % int32_t(entry_.filters.size())) + int32_t(entry_.filters.size())) %
              int32_t(entry_.filters.size());
    refreshLists();
}

void FileDialogForm::chooseMode(int32_t mode)
{
    dialog_.options().chooseMode(mode);
    updateOptionStates();
}

void FileDialogForm::setAbsolutePath(bool on)
{
    dialog_.options().absolutePath = on;
    updateOptionStates();
}

void FileDialogForm::setCompress(bool on)
{
    dialog_.options().compressSamples = on;
    updateOptionStates();
}

void FileDialogForm::setSubFolderText(const std::string& text)
{
    subFolderText_ = text;
    if (auto* box = static_cast<QV::QGL::TextEditControl*>(control(kSubFolderBoxId)); box && box->text() != text)
        box->setTextString(text);
}

void FileDialogForm::chooseSubFolder()
{
    BPath shown;
    shown.setText(folder_.string(), BPath::kNativeStyle);
    shown.markAsFolder();
    CustomFileDialog browser(FileDialogPanel::running());
    browser.setKind(kLocateFolderDialog);
    browser.setStartFolder(shown);
    BPath prompt;
    prompt.setText("select sample sub-directory", BPath::kNativeStyle);
    BPath picked;
    if (browser.run(prompt) && browser.selectedCount() > 0)
        picked = browser.selectedPath(0);
    dialog_.setSampleSubFolder(picked);
    chosenSubFolder_ = picked;
    if (picked.isEmpty()) {
        chosenSubFolderText_.clear();
        setSubFolderText(FileDialogOptions::kDefaultSubFolder);
        return;
    }
    const fs::path pickedPath = diskPathOfFolder(picked);
    const fs::path relative = pickedPath.lexically_relative(folder_);
    const bool below = !relative.empty() && *relative.begin() != "..";
    chosenSubFolderText_ = below ? relative.string() : pickedPath.string();
    while (chosenSubFolderText_.size() > 1 && chosenSubFolderText_.back() == '/')
        chosenSubFolderText_.pop_back();
    setSubFolderText(chosenSubFolderText_);
}

void FileDialogForm::updateOptionStates()
{
    if (!options_)
        return;
    const FileDialogOptions& o = dialog_.options();
    const auto set = [&](int32_t id, bool enabled, int32_t value) {
        if (auto* button = static_cast<QV::QGL::SwitchControl*>(control(id))) {
            dialogcontrols::showSwitchEnabled(*button, enabled);
            if (value >= 0)
                button->setValue(value);
        }
    };
    set(kPatchOnlyId, o.patchOnlyEnabled(), o.saveMode == 0);
    set(kPatchWithSamplesId, o.patchWithSamplesEnabled(), o.saveMode == 1);
    set(kMonolithId, o.monolithEnabled(), o.saveMode == 2);
    set(kAbsolutePathId, o.absolutePathEnabled(), o.absolutePath);
    set(kChooseSubFolderId, o.subFolderEnabled(), -1);
    set(kCompressId, o.compressEnabled(), o.compressSamples);
    if (auto* box = static_cast<QV::QGL::TextEditControl*>(control(kSubFolderBoxId))) {
        box->setEnabled(o.subFolderEnabled());
        box->setTextColour(o.subFolderEnabled() ? dialogcontrols::kTextColour : dialogcontrols::kDisabledTextColour);
    }
    invalidate();
}

fs::path FileDialogForm::typedPath(const std::string& typed) const
{
    // A whole path, one from the home folder ("~/"), or one relative to the
    // folder shown.
    fs::path path = typed;
    if (typed == "~" || typed.rfind("~/", 0) == 0)
        path = homeFolder() / typed.substr(std::min<size_t>(typed.size(), 2));
    return (folder_ / path).lexically_normal();
}

bool FileDialogForm::confirm()
{
    std::vector<BPath>& chosen = dialog_.selectedPaths();
    chosen.clear();
    const auto toBPath = [](const fs::path& path, bool folder) {
        BPath out;
        out.setText(path.string(), BPath::kNativeStyle);
        if (folder)
            out.markAsFolder();
        else
            out.markAsFile();
        return out;
    };
    auto* nameBox = static_cast<QV::QGL::TextEditControl*>(control(kNameBoxId));
    if (nameBox)
        name_ = nameBox->editText();
    std::error_code error;
    if (folderChooser_) {
        if (!name_.empty()) {
            const fs::path typed = typedPath(name_);
            if (!fs::is_directory(typed, error)) {
                const std::string message = "The folder \"" + typed.string() + "\" does not exist.";
                BMessageBox().show(BString(message.c_str()), Icon::warning, Buttons::ok, Answer::ok);
                return false;
            }
            chosen.push_back(toBPath(typed, true));
            end(true);
            return true;
        }
        const bool below = selectedFolderRow_ > 0 && selectedFolderRow_ <= int32_t(folders_.size());
        chosen.push_back(toBPath(below ? folder_ / folders_[std::size_t(selectedFolderRow_ - 1)] : folder_, true));
        end(true);
        return true;
    }
    if (!saving_) {
        // A folder selected while the box shows only the proposed file: OK
        // opens the folder, as it does with an empty box.
        if (!proposed_.empty() && name_ == proposed_ && selectedFiles_.empty() && selectedFolderRow_ >= 0) {
            openFolderRow(selectedFolderRow_);
            return false;
        }
        const bool typedOwn = !name_.empty() && (selectedFiles_.size() != 1 ||
                                                 name_ != files_[std::size_t(selectedFiles_.front())]);
        if (typedOwn) {
            // A typed folder opens; a typed file opens whatever the file
            // type shown, as long as it exists.
            const fs::path typed = typedPath(name_);
            if (name_.back() == '/' || !typed.has_filename() || fs::is_directory(typed, error)) {
                enterFolder(typed);
                setName(std::string());
                invalidate();
                return false;
            }
            if (!fs::is_regular_file(typed, error)) {
                // The system refuses a name longer than a folder entry can
                // hold: that is why it cannot open, not that it is missing.
                const std::string message =
                    error == std::errc::filename_too_long
                        ? "The name \"" + typed.filename().string() + "\" is too long for a file name."
                        : "The file \"" + typed.string() + "\" does not exist.";
                BMessageBox().show(BString(message.c_str()), Icon::warning, Buttons::ok, Answer::ok);
                return false;
            }
            chosen.push_back(toBPath(typed, false));
            end(true);
            return true;
        }
        for (int32_t row : selectedFiles_)
            chosen.push_back(toBPath(folder_ / files_[std::size_t(row)], false));
        if (chosen.empty()) {
            // OK on a folder opens it, as a double click does.
            if (selectedFolderRow_ >= 0)
                openFolderRow(selectedFolderRow_);
            return false;
        }
        end(true);
        return true;
    }
    if (name_.empty() && selectedFolderRow_ >= 0) {
        openFolderRow(selectedFolderRow_);
        return false;
    }
    // No name, or blanks alone, names no file one could pick out again: the
    // save would write "   .zqp", which its menu shows as an empty row.
    const auto askForName = [] {
        BMessageBox().show(BString("Please type a name for the file."), Icon::warning, Buttons::ok, Answer::ok);
        return false;
    };
    if (name_.empty())
        return askForName();
    // The name box takes a path as well as a name. A path to a folder
    // opens that folder; a file goes where the path says when its folder
    // exists.
    fs::path file = typedPath(name_);
    if (name_.back() == '/' || !file.has_filename() || fs::is_directory(file, error)) {
        enterFolder(file);
        name_.clear();
        if (nameBox)
            nameBox->setText("");
        invalidate();
        return false;
    }
    {
        const std::string leaf = file.filename().string();
        if (std::all_of(leaf.begin(), leaf.end(), [](unsigned char c) { return std::isspace(c) != 0; }))
            return askForName();
    }
    const fs::path target = file.parent_path();
    if (!fs::is_directory(target, error)) {
        const std::string message = "The folder \"" + target.string() +
                                    "\" does not exist.\nChoose an existing folder for \"" +
                                    file.filename().string() + "\".";
        BMessageBox().show(BString(message.c_str()), Icon::warning, Buttons::ok, Answer::ok);
        return false;
    }
    // A name whose last full stop only parts its words ("Take 1.5") still
    // gets the kind's extension: only an extension the kind lists stands,
    // and a resource container's takes the place of another file type's.
    if (!entry_.defaultExtension.empty() && !listsExtension(entry_, file)) {
        if (entry_.replacesKnownExtension && knownExtension(file))
            file.replace_extension(entry_.defaultExtension);
        else
            file += "." + entry_.defaultExtension;
    }
    // A "<" in a path opens the path of an item inside a container file: a
    // file named "Take<2>.zqi" was written as "Take", without its extension,
    // over any file of that name, and the instrument took a name no file had.
    if (const std::string text = file.string(); text.find('<') != std::string::npos) {
        const std::string leaf = file.filename().string();
        const std::string message =
            leaf.find('<') != std::string::npos
                ? "The name \"" + leaf + "\" cannot be used: a file name must not hold \"<\"."
                : "Nothing can be saved into \"" + file.parent_path().string() +
                      "\": the folder's path holds \"<\". Choose another folder.";
        BMessageBox().show(BString(message.c_str()), Icon::warning, Buttons::ok, Answer::ok);
        return false;
    }
    const bool present = fs::exists(file, error);
    // The system refuses a name longer than a folder entry can hold, the
    // kind's extension included: the save would fail for no reason given.
    if (error == std::errc::filename_too_long) {
        const std::string message = "The name \"" + file.filename().string() + "\" is too long for a file name.";
        BMessageBox().show(BString(message.c_str()), Icon::warning, Buttons::ok, Answer::ok);
        return false;
    }
    BPath subFolder;
    if (options_) {
        if (auto* box = static_cast<QV::QGL::TextEditControl*>(control(kSubFolderBoxId)))
            subFolderText_ = box->editText();
        subFolder = !chosenSubFolder_.isEmpty() && subFolderText_ == chosenSubFolderText_
                        ? chosenSubFolder_
                        : FileDialogOptions::subFolderFromBox(subFolderText_, toBPath(folder_, true));
        // Saved with its samples and no sub-folder chosen, a patch puts them
        // in a folder named after it ("Piano Samples"), and a monolith
        // gathers them first in such a folder of its own name, with its
        // temporary prefix in front: that name has to fit a folder entry
        // too, or no sample could be written.
        const FileDialogOptions& o = dialog_.options();
        const bool withSamples = (o.saveMode == 1 && o.patchWithSamplesEnabled()) ||
                                 (o.saveMode == 2 && o.monolithEnabled());
        if (withSamples && subFolder.isEmpty()) {
            const std::string samplesName = file.stem().string() + " Samples";
            const std::string written = o.saveMode == 2
                                            ? BEngine::PatchSaverMonolith::kTemporaryPrefix + samplesName
                                            : samplesName;
            std::error_code folderError;
            (void)fs::exists(file.parent_path() / written, folderError);
            if (folderError == std::errc::filename_too_long) {
                const std::string message =
                    o.saveMode == 2
                        ? "The name \"" + file.filename().string() + "\" is too long to save the patch as a monolith."
                        : "The name \"" + samplesName + "\" is too long for the folder of the samples.";
                BMessageBox().show(BString(message.c_str()), Icon::warning, Buttons::ok, Answer::ok);
                return false;
            }
        }
    }
    if (present) {
        const std::string question = "\"" + file.filename().string() + "\" already exists.\nDo you want to replace it?";
        if (BMessageBox().show(BString(question.c_str()), Icon::warning, Buttons::yesNo,
                               Answer::no) != Answer::yes)
            return false;
    }
    chosen.push_back(toBPath(file, false));
    if (options_)
        dialog_.setSampleSubFolder(subFolder);
    end(true);
    return true;
}

void FileDialogForm::cancel()
{
    dialog_.selectedPaths().clear();
    end(false);
}

void FileDialogForm::end(bool confirmed)
{
    confirmed_ = confirmed;
    ended_ = true;
    if (onEnd)
        onEnd();
}

bool FileDialogForm::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    // A click selects a folder row and a double click opens it: were the
    // click to open it, the double click's second press would land on a
    // row of the folder just opened and open that one too.
    if (controlId == kFolderListId && code == QV::QGL::kRowSelectedEvent) {
        selectedFolderRow_ = int32_t(data);
        // The folder chooser's box names the folder selected, as OK takes it.
        if (folderChooser_)
            setName(selectedFolderRow_ > 0 && selectedFolderRow_ <= int32_t(folders_.size())
                        ? folders_[std::size_t(selectedFolderRow_ - 1)]
                        : std::string());
        return true;
    }
    if (controlId == kFolderListId && code == QV::QGL::kRowDeselectedEvent) {
        if (selectedFolderRow_ == int32_t(data))
            selectedFolderRow_ = -1;
        return true;
    }
    const auto* pressed = code == QV::QGL::kCellPressedEvent && data
                              ? reinterpret_cast<const QV::QGL::ListCellEvent*>(data)
                              : nullptr;
    if (pressed && (controlId == kFolderListId || controlId == kFileListId))
        folderClickedLast_ = controlId == kFolderListId;
    const bool doubleClick = pressed && pressed->mouse.action == QV::UIA::kMouseDoubleClick &&
                             pressed->mouse.button == QV::UIA::MouseButton::Left && pressed->row >= 0;
    if (controlId == kFolderListId && doubleClick) {
        openFolderRow(pressed->row);
        return true;
    }
    // A double click on a file opens it, or saves under its name.
    if (controlId == kFileListId && doubleClick && pressed->row < int32_t(files_.size())) {
        selectFiles({pressed->row});
        confirm();
        return true;
    }
    if (controlId == kFileListId && (code == QV::QGL::kRowSelectedEvent || code == QV::QGL::kRowDeselectedEvent)) {
        if (auto* list = static_cast<QV::QGL::ListControl*>(control(kFileListId)))
            selectFiles(list->selectedRows());
        return true;
    }
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    switch (controlId) {
    case kPatchOnlyId:
    case kPatchWithSamplesId:
    case kMonolithId:
        chooseMode(controlId - kPatchOnlyId);
        return true;
    case kAbsolutePathId:
        setAbsolutePath(static_cast<QV::QGL::SwitchControl*>(control(controlId))->value() != 0);
        return true;
    case kCompressId:
        setCompress(static_cast<QV::QGL::SwitchControl*>(control(controlId))->value() != 0);
        return true;
    case kNameBoxId: {
        name_ = static_cast<QV::QGL::TextEditControl*>(control(controlId))->text();
        // Enter in the name box is the default button's, as in the
        // system's file dialogs: it saves or opens what the box names.
        const auto* result = data ? reinterpret_cast<const QV::QGL::TextEditResult*>(data) : nullptr;
        if (result && result->key && (result->key->key & QV::UIA::KeyCode::KeyMask) == QV::UIA::KeyCode::Enter)
            confirm();
        return true;
    }
    case kSubFolderBoxId:
        subFolderText_ = static_cast<QV::QGL::TextEditControl*>(control(controlId))->text();
        return true;
    case kTypeId:
        chooseFileType(filter_ + 1);
        return true;
    case kChooseSubFolderId:
        chooseSubFolder();
        return true;
    case kOkId:
        confirm();
        return true;
    case kCancelId:
        cancel();
        return true;
    default:
        return false;
    }
}

FileDialogPanel::FileDialogPanel(CustomFileDialog& dialog, const BPath& startPath) : form_(dialog, startPath)
{
    form_.onEnd = [this] { close(); };
}

bool FileDialogPanel::runModal(QV::UIA::WindowBase* parent)
{
    if (!openForm(form_, -1))
        return false;
    const QV::UIA::WindowDescription description =
        dialogcontrols::modalDescription(parent, QV::UIA::WindowDescription::kNoSystemMenu, form_.title().c_str());
    outer_ = gRunningPanel;
    gRunningPanel = this;
    const bool ran = createWindow(description);
    gRunningPanel = outer_;
    return ran;
}

FileDialogPanel* FileDialogPanel::running() noexcept { return gRunningPanel; }

bool FileDialogPanel::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::UIA::kEscapeQueryEvent)
        if (auto* box = static_cast<QV::QGL::TextEditControl*>(form_.control(FileDialogForm::kNameBoxId));
            box && box->isEditing())
            box->endEdit(false);
    return QV::QGL::Dialog::handleEvent(code, data);
}

bool ToolkitFileDialogBackEnd::run(CustomFileDialog& dialog, const BPath& startPath)
{
    FileDialogPanel panel(dialog, startPath);
    panel.setResourceManager(resources_);
    if (!panel.runModal(parentWindow()))
        return false;
    return panel.form().confirmed() && !dialog.selectedPaths().empty();
}
