/*
 * Runs the modal dialogs in which the user picks two folders for a batch job, and starts the
 * collect job from one of them. A shared base handles the folder displays, the choose buttons,
 * Convert and Cancel, and each derived dialog hands it the two preference paths to work on. There
 * is no separate dialog state to commit: choices go into the global preferences as they are made,
 * and the controls are then refilled from there. The collect opener reads the same preferences
 * once the dialog has ended with Convert, checks the folder pair again and passes it to the
 * engine.
 */
#include "app/batch_dialogs.h"

#include "app/edit_context.h"
#include "app/file_dialog.h"
#include "app/form_manager.h"

#include "engine/base/message_box.h"
#include "engine/patchio/batch_tools.h"
#include "engine/settings/preferences.h"

#include "ui/toolkit/frame.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"

#include "varave/gp/message_box.h"

namespace {

constexpr const char* kSubpathRefused = "The destination path may not be a subpath of the source path!";

void inform(const char* text)
{
    BMessageBox().show(BString(text), QV::GP::MessageBoxIcon::information, QV::GP::MessageBoxButtons::ok,
                       QV::GP::MessageBoxResult::ok);
}

} // namespace

std::string batchFolderText(const BPath& folder)
{
    return folder.isEmpty() ? std::string("< not set >") : folder.toText(false, BPath::kNativeStyle);
}

// False while either path is empty, so a destination picked before any source is accepted here;
// callers that need both folders must test for empty themselves.
bool isInsideFolder(const BPath& destination, const BPath& source)
{
    return !source.isEmpty() && !destination.isEmpty() && destination.startsWith(source);
}

// Does not fill the displays: each derived constructor calls showSettings() at its end, since a
// virtual call made from here could not reach a derived override.
BatchFoldersDialog::BatchFoldersDialog(QV::QGL::ResourceManager* resources, int32_t formId, BPath& first,
                                       BPath& second)
    : ResourceFormDialog(resources, formId, kCancel), first_(first), second_(second)
{
    for (int32_t id : {kFirstFolderId, kSecondFolderId, kConvertId, kCancelId, kChooseFirstId, kChooseSecondId})
        listenTo(id);
    // The folders are chosen with the folder buttons only: a path typed into
    // a display would be shown up to the press on Convert and then dropped,
    // and the tool would write into the folder chosen before.
    for (int32_t id : {kFirstFolderId, kSecondFolderId})
        if (auto* display = control<QV::QGL::TextEditControl>(id, "TextEdit"))
            display->setReadOnly(true);
    setDefaultButton(kConvertId);
}

void BatchFoldersDialog::opened()
{
    if (auto* explanation = control<QV::QGL::TextEditControl>(kExplanationId, "TextEdit")) {
        const QV::GP::Rect at = explanation->rect();
        // Breaks the lines for 16 less than the control's width, so a control 300 wide gets text
        // wrapped to 284.
        explanation->setTextString(dialogcontrols::wrapText(explanation->text(), explanation->font(), at.width() - 16));
    }
}

// Gives the text on display, so an unset folder yields "< not set >"; an empty string means the
// form has no such control.
std::string BatchFoldersDialog::folderText(int32_t id) const
{
    const auto* display = control<QV::QGL::TextEditControl>(id, "TextEdit");
    return display ? display->text() : std::string();
}

void BatchFoldersDialog::showSettings()
{
    for (const auto& [id, folder] : {std::pair<int32_t, const BPath*>{kFirstFolderId, &first_}, {kSecondFolderId, &second_}})
        if (auto* display = control<QV::QGL::TextEditControl>(id, "TextEdit"))
            display->setTextString(batchFolderText(*folder));
}

void BatchFoldersDialog::chooseFolder(BPath& folder, bool second)
{
    CustomFileDialog dialog(content());
    dialog.setKind(kLocateFolderDialog);
    // A cancelled or empty selection leaves the earlier folder in force.
    if (!dialog.run(BPath()) || dialog.selectedCount() < 1 || dialog.selectedPath(0).isEmpty())
        return;
    folder = dialog.selectedPath(0);
    folder.markAsFolder();
    // The check comes after the assignment because acceptSecond() compares the stored preferences,
    // not an argument. A refused folder is cleared, so the display falls back to "< not set >" and
    // the previous choice is not brought back.
    if (second && !acceptSecond())
        folder.clear();
    showSettings();
}

bool BatchFoldersDialog::onControlEvent(int32_t controlId, int32_t code, intptr_t)
{
    switch (controlId) {
    case kFirstFolderId:
    case kSecondFolderId:
        // Typed text does not stick: the displays show the settings.
        if (code == QV::QGL::kValueChangedEvent)
            showSettings();
        return false;
    default:
        break;
    }
    // Past this point the buttons act on a value change only; other events are left unhandled.
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    switch (controlId) {
    case kChooseFirstId:
        chooseFolder(first_, false);
        return true;
    case kChooseSecondId:
        chooseFolder(second_, true);
        return true;
    case kConvertId:
        finish(kConvert);
        return true;
    case kCancelId:
        finish(kCancel);
        return true;
    default:
        return false;
    }
}

BatchCollectDialog::BatchCollectDialog(QV::QGL::ResourceManager* resources)
    : BatchFoldersDialog(resources, kFormId, gPreferences.batchCollectSrcPath, gPreferences.batchCollectDstPath)
{
    for (int32_t id : {kMirrorId, kCollectId, kCompressId, kUncompressedId})
        listenTo(id);
    showSettings();
}

bool BatchCollectDialog::ticked(int32_t id) const
{
    const auto* box = control<QV::QGL::SwitchControl>(id, "Switch");
    return box && box->value() != 0;
}

// Each pair of switches shows one bool, one switch its value and the other its opposite, so
// exactly one of a pair is set.
void BatchCollectDialog::showSettings()
{
    BatchFoldersDialog::showSettings();
    const auto tick = [this](int32_t id, bool on) {
        if (auto* box = control<QV::QGL::SwitchControl>(id, "Switch"))
            box->setValue(on ? 1 : 0);
    };
    tick(kCompressId, gPreferences.batchCollectDoCompress);
    tick(kUncompressedId, !gPreferences.batchCollectDoCompress);
    tick(kMirrorId, gPreferences.batchCollectMirrorFolders);
    tick(kCollectId, !gPreferences.batchCollectMirrorFolders);
}

bool BatchCollectDialog::acceptSecond()
{
    if (!isInsideFolder(gPreferences.batchCollectDstPath, gPreferences.batchCollectSrcPath))
        return true;
    inform(kSubpathRefused);
    return false;
}

bool BatchCollectDialog::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (code == QV::QGL::kValueChangedEvent) {
        switch (controlId) {
        case kCompressId:
        case kUncompressedId:
            // Works for both switches and both directions. Ticking kCompressId gives true == true,
            // so compress; ticking kUncompressedId gives true == false, so don't; unticking
            // kUncompressedId gives false == false, so compress again. showSettings() then brings
            // the partner switch into line.
            gPreferences.batchCollectDoCompress = ticked(controlId) == (controlId == kCompressId);
            showSettings();
            return true;
        case kMirrorId:
        case kCollectId:
            gPreferences.batchCollectMirrorFolders = ticked(controlId) == (controlId == kMirrorId);
            showSettings();
            return true;
        default:
            break;
        }
    }
    // The folder displays, the choose buttons, Convert and Cancel are handled by the base.
    return BatchFoldersDialog::onControlEvent(controlId, code, data);
}

BatchImportDialog::BatchImportDialog(QV::QGL::ResourceManager* resources)
    : BatchFoldersDialog(resources, kFormId, gPreferences.mxDestProgramPath, gPreferences.mxDestSamplePath)
{
    showSettings();
}

// Returns -1 when the dialog is not ended with Convert, a folder is unset, the pair is refused or
// there is no engine; otherwise the result of runBatchCollect().
int32_t openBatchCollect(ZantrelFormManager& manager)
{
    BatchCollectDialog dialog(manager.resourceManager());
    QV::QGL::Frame* frame = manager.hostingFrame();
    if (!dialog.runModal(frame ? frame->window() : nullptr, "Collect samples / Batch compress", true) ||
        dialog.result() != BatchCollectDialog::kConvert)
        return -1;
    const BPath& source = gPreferences.batchCollectSrcPath;
    const BPath& destination = gPreferences.batchCollectDstPath;
    if (source.isEmpty() || destination.isEmpty()) {
        inform("You have to specify folders for both source and destination!");
        return -1;
    }
    // Needed although the dialog checks too: that check runs only when the destination is picked,
    // so a source chosen afterwards can still contain it. The empty test above must come first, as
    // isInsideFolder() lets empty paths pass.
    if (isInsideFolder(destination, source)) {
        inform(kSubpathRefused);
        return -1;
    }
    BEngine* engine = manager.editContext().engine();
    if (!engine)
        return -1;
    return runBatchCollect(*engine, source, destination, gPreferences.batchCollectMirrorFolders,
                           gPreferences.batchCollectDoCompress);
}
