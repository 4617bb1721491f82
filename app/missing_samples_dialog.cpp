#include "app/missing_samples_dialog.h"

#include "app/dialog_controls.h"
#include "app/file_dialog.h"
#include "app/shell_helpers.h"

#include "engine/base/message_box.h"

#include "ui/toolkit/font.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/list_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/dialog.h"
#include "ui/window/window_description.h"

#include "varave/gp/message_box.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int32_t kMissingDialogWidth = 403;
constexpr int32_t kMissingDialogHeight = 435;
constexpr int32_t kMissingListLeft = 12;
constexpr int32_t kMissingListRight = kMissingDialogWidth - 12;

MissingSamplesDialog* gRunningMissingDialog = nullptr;

std::string missingFolderText(const BPath& stored)
{
    if (stored.elementCount() < 2)
        return std::string();
    BPath folder = stored.parent();
    folder.markAsFolder();
    return folder.toText(false, BPath::kNativeStyle);
}

bool isContainerFileType(const std::string& upper)
{
    return upper == "ZQS" || upper == "ZQX" || upper == "ZQR";
}

// The file dialog kind that finds a stored file: pictures, containers (the
// file itself or the container a path points into), else samples.
int32_t locateKindFor(const BPath& stored)
{
    const std::string upper = stored.extensionUpper();
    if (stored.kind() == BPath::kInMonolith || isContainerFileType(upper))
        return 32;
    if (upper == "TGA" || upper == "PNG")
        return 29;
    return kLocateSampleDialog;
}

// The nearest folder of `path` that exists; empty when none does.
BPath nearestExistingFolder(BPath path)
{
    while (path.elementCount() > 1) {
        path = path.prefix(path.elementCount() - 1);
        BPath folder = path;
        folder.markAsFolder();
        if (folder.exists())
            return folder;
    }
    return BPath();
}

int32_t missingTextWidth(QV::QGL::ListControl& list, const std::string& text)
{
    if (QV::QGL::Font* font = list.font())
        return font->textWidth(text);
    return int32_t(text.size()) * 7;
}

// The stored path with its file type replaced by `extension`.
BPath withFileType(const BPath& path, const std::string& extension)
{
    if (extension.empty())
        return path;
    BPath out = path.withoutExtension();
    out.addToLeafName(("." + extension).c_str(), true);
    return out;
}

} // namespace

MissingSamplesDialogForm::MissingSamplesDialogForm(const BPath& startFolder, SER::UnresolvedFileSet& missing)
    : startFolder_(startFolder)
{
    setBackgroundMode(kBackgroundColour);
    setBackgroundColour(dialogcontrols::kPanelColour);
    for (auto& [path, file] : missing)
        entries_.push_back({&file, path.leaf().toText(false, BPath::kNativeStyle), missingFolderText(path),
                            !file.newPath.isEmpty()});
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return a.folder < b.folder; });
    build();
}

MissingSamplesDialogForm::~MissingSamplesDialogForm() = default;

QV::QGL::Control* MissingSamplesDialogForm::control(int32_t id)
{
    return findControl(id);
}

void MissingSamplesDialogForm::build()
{
    using namespace QV::QGL;
    Form::setSize(kMissingDialogWidth, kMissingDialogHeight);
    dialogcontrols::addText(*this, kHeadlineId, {12, 8, kMissingListRight, 24}, "1 file(s) could not be found:");
    auto* list =
        dialogcontrols::addList(*this, kListId, {kMissingListLeft, 28, kMissingListRight, 236}, 0, this);
    list->setColumnCount(2);
    list->setHeaderHidden(false);
    for (int32_t id : {kLibraryTextId, kLibraryHintId}) {
        LabelControl* label = dialogcontrols::addText(*this, id, {12, 244, kMissingListRight, 260}, std::string());
        label->setVisible(false);
    }
    dialogcontrols::addText(*this, kResolveManuallyId, {12, 290, kMissingListRight, 306}, "Resolve Manually");
    dialogcontrols::addButton(*this, kBrowseFilesId, {12, 310, 200, 330}, "Browse for files", false, this);
    dialogcontrols::addButton(*this, kResolveAllId, {12, 340, 28, 356}, "", true, this)->setValue(resolveAll_ ? 1 : 0);
    dialogcontrols::addText(*this, kResolveAllLabelId, {34, 340, kMissingListRight, 356}, "resolve all possible");
    dialogcontrols::addButton(*this, kAlternativeTypesId, {12, 362, 28, 378}, "", true, this)
        ->setValue(alternativeTypes_ ? 1 : 0);
    dialogcontrols::addText(*this, kAlternativeTypesLabelId, {34, 362, kMissingListRight, 378},
                            "Allow alternative file types");
    dialogcontrols::addButton(*this, kAbortId, {12, 403, 150, 425}, "Abort Loading", false, this);
    dialogcontrols::addButton(*this, kSkipId, {kMissingListRight - 138, 403, kMissingListRight, 425}, "Skip Missing",
                              false, this);
}

void MissingSamplesDialogForm::open()
{
    Form::open();
    fillMissingList();
}

void MissingSamplesDialogForm::configureForLibrary(const std::string& libraryName)
{
    library_ = true;
    LocalizedText& texts = LocalizedText::application();
    auto* text = static_cast<QV::QGL::LabelControl*>(control(kLibraryTextId));
    auto* hint = static_cast<QV::QGL::LabelControl*>(control(kLibraryHintId));
    text->setTextString(texts.getByText("The library path that is currently selected for " + libraryName +
                                        " is incorrect."));
    hint->setTextString(texts.get("Please locate the requested file(s) above."));
    const QV::GP::Rect below = text->rect();
    hint->setRect({below.left, below.bottom, below.right, below.bottom + below.height()});
    text->setVisible(true);
    hint->setVisible(true);
    static_cast<QV::QGL::SwitchControl*>(control(kAbortId))->setText("Abort");
    // The search options have no place here. Locating the file by hand
    // stays: without the automatic searches it is the only way to find it.
    for (int32_t id : {kResolveAllId, kResolveAllLabelId, kAlternativeTypesId, kAlternativeTypesLabelId}) {
        control(id)->setVisible(false);
        control(id)->setEnabled(false);
    }
    invalidate();
}

std::vector<std::pair<std::string, std::string>> MissingSamplesDialogForm::rows() const
{
    std::vector<std::pair<std::string, std::string>> shown;
    for (const Entry& entry : entries_)
        if (!entry.resolved)
            shown.emplace_back(entry.name, entry.folder);
    return shown;
}

void MissingSamplesDialogForm::fillMissingList()
{
    auto* list = static_cast<QV::QGL::ListControl*>(control(kListId));
    if (!list)
        return;
    list->clearRows();
    int32_t nameWidth = 0;
    int32_t folderWidth = 0;
    const auto shown = rows();
    for (const auto& [name, folder] : shown) {
        const int32_t row = list->addRow();
        list->setCellText(row, 0, name);
        list->setCellText(row, 1, folder);
        nameWidth = std::max(nameWidth, missingTextWidth(*list, name));
        folderWidth = std::max(folderWidth, missingTextWidth(*list, folder));
    }
    const int32_t fileColumn = shown.empty() ? 60 : std::clamp(nameWidth + 16, 60, 160);
    const int32_t folderColumn = std::max(std::clamp(folderWidth + 8, 300, 600), list->rect().width() - 1);
    list->setHeaderText(0, "File", fileColumn);
    list->setHeaderText(1, "assumed at", folderColumn);
    char headline[64];
    std::snprintf(headline, sizeof headline, "%d file(s) could not be found:", int(shown.size()));
    static_cast<QV::QGL::LabelControl*>(control(kHeadlineId))->setTextString(headline);
    invalidate();
}

void MissingSamplesDialogForm::resolve(Entry& entry, const BPath& found)
{
    entry.file->newPath = found;
    entry.resolved = true;
}

void MissingSamplesDialogForm::resolveRelated(const BPath& stored, const BPath& found)
{
    // Folder elements equal from the end, the file names left out.
    const int32_t storedFolders = stored.elementCount() - 1;
    const int32_t foundFolders = found.elementCount() - 1;
    int32_t same = 0;
    while (same < storedFolders && same < foundFolders &&
           stored.element(storedFolders - 1 - same) == found.element(foundFolders - 1 - same))
        ++same;
    const int32_t moved = same + 1;
    const BPath oldRoot = stored.prefix(stored.elementCount() - moved);
    const BPath newRoot = found.prefix(found.elementCount() - moved);
    if (oldRoot.isEmpty() || newRoot.isEmpty())
        return;
    const std::string foundType = found.extension(false);
    for (Entry& entry : entries_) {
        if (entry.resolved || !entry.file->path.startsWith(oldRoot))
            continue;
        BPath candidate = newRoot;
        if (!candidate.append(entry.file->path.dropLeading(oldRoot.elementCount())))
            continue;
        if (alternativeTypes_)
            candidate = withFileType(candidate, foundType);
        if (candidate.exists())
            resolve(entry, candidate);
    }
}

bool MissingSamplesDialogForm::allResolved() const
{
    return std::all_of(entries_.begin(), entries_.end(), [](const Entry& entry) { return entry.resolved; });
}

void MissingSamplesDialogForm::locateFiles()
{
    BPath lastFolder;
    for (;;) {
        auto next = std::find_if(entries_.begin(), entries_.end(), [](const Entry& entry) { return !entry.resolved; });
        if (next == entries_.end())
            break;
        const BPath stored = next->file->path;
        const bool inContainer = stored.kind() == BPath::kInMonolith;
        const BPath target = inContainer ? stored.containerFile() : stored;
        CustomFileDialog dialog(nullptr);
        dialog.setKind(locateKindFor(stored));
        dialog.setStartFolder(!resolveAll_ && !lastFolder.isEmpty() ? lastFolder : nearestExistingFolder(target));
        if (!dialog.run(target.leaf()) || dialog.selectedCount() < 1 || dialog.selectedPath(0).isEmpty())
            break;
        BPath found = dialog.selectedPath(0);
        if (inContainer) {
            BPath inside;
            if (!inside.setContainerPath(found, stored.innerPath()))
                break;
            found = inside;
        }
        if (!found.exists()) {
            BMessageBox().show(BString("could not find the desired file"), QV::GP::MessageBoxIcon::error,
                               QV::GP::MessageBoxButtons::ok, QV::GP::MessageBoxResult::ok);
            break;
        }
        lastFolder = found.parent();
        lastFolder.markAsFolder();
        resolve(*next, found);
        if (resolveAll_)
            resolveRelated(stored, found);
        fillMissingList();
    }
    if (allResolved())
        finish(kAllFound);
}

void MissingSamplesDialogForm::finish(int32_t result)
{
    result_ = result;
    if (onEnd)
        onEnd();
}

bool MissingSamplesDialogForm::onControlEvent(int32_t controlId, int32_t code, intptr_t)
{
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    const auto on = [this](int32_t id) { return static_cast<QV::QGL::SwitchControl*>(control(id))->value() != 0; };
    switch (controlId) {
    case kBrowseFilesId:
        locateFiles();
        return true;
    case kResolveAllId:
        setResolveAll(on(kResolveAllId));
        return true;
    case kAlternativeTypesId:
        setAlternativeTypes(on(kAlternativeTypesId));
        return true;
    case kAbortId:
        finish(kAbortLoading);
        return true;
    case kSkipId:
        finish(kSkipMissing);
        return true;
    default:
        return false;
    }
}

MissingSamplesDialog::MissingSamplesDialog(QV::QGL::ResourceManager* resources, const BPath& startFolder,
                                           SER::UnresolvedFileSet& missing)
    : form_(startFolder, missing)
{
    setResourceManager(resources);
    form_.onEnd = [this] { close(); };
    // Only its own buttons end it: neither the close box nor Escape.
    setClosePermissions(0);
}

bool MissingSamplesDialog::runModal(QV::UIA::WindowBase* parent, const std::string& title)
{
    if (!openForm(form_, -1))
        return false;
    const QV::UIA::WindowDescription description =
        dialogcontrols::modalDescription(parent, QV::UIA::WindowDescription::kNoSystemMenu, title.c_str());
    outer_ = gRunningMissingDialog;
    gRunningMissingDialog = this;
    const bool ran = createWindow(description);
    gRunningMissingDialog = outer_;
    return ran;
}

MissingSamplesDialog* MissingSamplesDialog::running() noexcept { return gRunningMissingDialog; }

int32_t runMissingSamplesDialog(QV::QGL::ResourceManager* resources, QV::UIA::WindowBase* parent,
                                const BPath& startFolder, SER::UnresolvedFileSet& missing, const char* libraryName)
{
    MissingSamplesDialog dialog(resources, startFolder, missing);
    std::string title = "Content Missing";
    if (libraryName) {
        dialog.configureForLibrary(libraryName);
        title = LocalizedText::application().get("Library Content Missing");
    }
    if (!dialog.runModal(parent, title))
        return 0;
    return dialog.result();
}
