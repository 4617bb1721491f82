#include "ui/mainwindow/snapshot_save_dialog.h"

#include "engine/model/snapshot.h"
#include "engine/patchio/snapshot_identity.h"

#include "ui/toolkit/control.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A name that is a single file name inside the folder.
bool staysInFolder(const std::string& name)
{
    return name.find_first_of("/\\") == std::string::npos && name.front() != '.';
}

// The file systems hold a file name of at most 255 bytes, the extension
// with it.
bool fitsAFileName(const std::string& name)
{
    return name.size() + 1 + std::strlen(kSnapshotExtension) <= 255;
}

// Blanks alone name no snapshot one could pick out again: the menu and the
// strip would show it as an empty row.
bool namesSomething(const std::string& name)
{
    return std::any_of(name.begin(), name.end(), [](unsigned char c) { return std::isspace(c) == 0; });
}

// "<before><name><after>" as one line of the label: a name too long for it
// gives way in its middle to an ellipsis, so that the words after it (what
// is wrong with the name) still show.
std::string withNameFitting(const std::string& before, const std::string& name, const std::string& after,
                            const QV::QGL::LabelControl& line)
{
    const std::string whole = before + name + after;
    const int32_t room = line.rect().width();
    if (!line.font() || room <= 0 || line.textWidth(whole) <= room)
        return whole;
    // The code points of the name, so that no cut splits one.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < name.size(); ++i)
        if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    const std::string ellipsis = "\xE2\x80\xA6";
    std::string shown = before + ellipsis + after;
    for (std::size_t keep = 2; keep < starts.size(); ++keep) {
        const std::size_t headEnd = starts[(keep + 1) / 2];
        const std::size_t tailStart = starts[starts.size() - keep / 2];
        const std::string candidate =
            before + name.substr(0, headEnd) + ellipsis + name.substr(tailStart) + after;
        if (line.textWidth(candidate) > room)
            break;
        shown = candidate;
    }
    return shown;
}

} // namespace

SnapshotSaveContext snapshotSaveContext(const BSnapshot& snapshot)
{
    SnapshotSaveContext context;
    context.hasFolder = snapshot.userSnapshotFolder(context.folder);
    context.suggestedName = snapshot.currentName();
    return context;
}

SnapshotSaveDialog::SnapshotSaveDialog(QV::QGL::ResourceManager* resources, const SnapshotSaveContext& context)
    : ResourceFormDialog(resources, kFormId, 0), folder_(context.folder)
{
    listenTo(kSaveId);
    listenTo(kReplaceId);
    listenTo(kCancelId);
    if (!context.hasFolder || folder_.isEmpty()) {
        showNoFolder();
        return;
    }
    folder_.markAsFolder();
    if (!folder_.exists() && !folder_.createFolderTree()) {
        showNoFolder();
        return;
    }
    ready_ = true;
    // The name is checked as it is typed, not only when the entry ends.
    if (auto* edit = control<QV::QGL::TextEditControl>(kNameId, "TextEdit")) {
        edit->setTextString(context.suggestedName);
        edit->setReportsTyping(true);
    }
    listenTo(kNameId);
    validate();
}

void SnapshotSaveDialog::showNoFolder()
{
    // Nothing could be written: a Save that ended the dialog would lose the
    // snapshot without a word.
    if (auto* save = control<QV::QGL::SwitchControl>(kSaveId, "Switch"))
        save->setEnabled(false);
    if (auto* replace = control<QV::QGL::SwitchControl>(kReplaceId, "Switch")) {
        replace->setEnabled(false);
        replace->setVisible(false);
    }
    if (auto* line = control<QV::QGL::LabelControl>(kMessageId, "Label"))
        line->setTextString(kNoFolderText);
}

void SnapshotSaveDialog::opened()
{
    // A user types the name without clicking the field first; the proposed
    // name is selected, so typing replaces it.
    if (!ready_)
        return;
    // Again now that the message line has its font: a long name that exists
    // is shortened to fit it.
    validate();
    beginOpeningEntry(control<QV::QGL::TextEditControl>(kNameId, "TextEdit"));
}

std::string SnapshotSaveDialog::name() const
{
    const auto* edit = control<QV::QGL::TextEditControl>(kNameId, "TextEdit");
    return edit ? edit->editText() : std::string();
}

BPath SnapshotSaveDialog::file() const
{
    const std::string typed = name();
    if (!ready_ || !namesSomething(typed) || !staysInFolder(typed) || !fitsAFileName(typed))
        return BPath();
    BPath path = folder_;
    const std::string leaf = typed + "." + kSnapshotExtension;
    if (!path.append(BPath(leaf.c_str())))
        return BPath();
    return path;
}

int32_t SnapshotSaveDialog::choice() const noexcept
{
    return result() == kSave || result() == kReplace ? result() : kCancel;
}

void SnapshotSaveDialog::validate()
{
    const BPath path = file();
    if (path.isEmpty()) {
        state_ = NameState::empty;
    } else if (path.exists()) {
        state_ = NameState::exists;
        sticky_ = true;
    } else {
        state_ = NameState::fresh;
    }
    auto* save = control<QV::QGL::SwitchControl>(kSaveId, "Switch");
    auto* replace = control<QV::QGL::SwitchControl>(kReplaceId, "Switch");
    // Return outside the name's entry presses the button the name offers:
    // Save for a new name, Replace for one that exists, which Return in the
    // entry only ends, so that a file is replaced by a second Return alone.
    setDefaultButton(state_ == NameState::exists ? kReplaceId : kSaveId);
    std::string message;
    if (state_ == NameState::exists) {
        if (replace) {
            replace->setEnabled(true);
            replace->setVisible(true);
        }
        if (save)
            save->setEnabled(false);
        if (auto* line = control<QV::QGL::LabelControl>(kMessageId, "Label"))
            message = withNameFitting("A file with the name '", name(), "' already exists.", *line);
    } else {
        if (replace) {
            replace->setEnabled(false);
            replace->setVisible(sticky_);
        }
        if (save) {
            save->setEnabled(state_ == NameState::fresh);
            save->setPicture(sticky_ ? kSaveNewPicture : kSavePicture);
        }
        const std::string typed = name();
        if (typed.empty())
            message = "Please enter a name for your snapshot.";
        else if (!staysInFolder(typed))
            message = "A snapshot name may not hold \"/\" or \"\\\" nor start with \".\".";
        else if (!fitsAFileName(typed))
            message = "The snapshot name is too long for a file name.";
        else
            message = "Please enter a name for your snapshot.";
    }
    if (auto* line = control<QV::QGL::LabelControl>(kMessageId, "Label"))
        line->setTextString(message);
}

bool SnapshotSaveDialog::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (controlId == kNameId) {
        if (code == QV::QGL::kValueChangedEvent || code == QV::QGL::kFocusLostEvent ||
            code == QV::QGL::kEditTextChangedEvent)
            validate();
        // Enter on a new name saves it, as a click on Save would; on a name
        // that exists it only ends the entry: replacing a file takes the
        // Replace button or a second Enter.
        const auto* entry = code == QV::QGL::kValueChangedEvent && data
                                ? reinterpret_cast<const QV::QGL::TextEditResult*>(data)
                                : nullptr;
        if (entry && entry->key && entry->endCode == QV::UIA::kKeyDownEvent &&
            (entry->key->key & QV::UIA::KeyCode::KeyMask) == QV::UIA::KeyCode::Enter &&
            state_ == NameState::fresh) {
            finish(kSave);
            return true;
        }
        return false;
    }
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    if (controlId == kSaveId)
        finish(kSave);
    else if (controlId == kReplaceId)
        finish(kReplace);
    else if (controlId == kCancelId)
        finish(kCancel);
    else
        return false;
    return true;
}

int32_t askSnapshotName(QV::QGL::ResourceManager* resources, QV::UIA::WindowBase* owner,
                        const SnapshotSaveContext& context, BPath& file)
{
    SnapshotSaveDialog dialog(resources, context);
    if (!dialog.runModal(owner, "Snapshot Saving", true))
        return SnapshotSaveDialog::kCancel;
    const int32_t choice = dialog.choice();
    if (choice != SnapshotSaveDialog::kCancel)
        file = dialog.file();
    return choice;
}
