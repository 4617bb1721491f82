#pragma once
// SnapshotSaveDialog ("Snapshot Saving"): asks for the name of a snapshot
// of an instrument, checking it live against the files in the instrument's
// snapshot folder. The opener writes the file; the dialog only says how:
// kSave under the new name, kReplace the existing file, or kCancel (also
// for closing the window). The file is the snapshot folder, the typed name
// and the extension "zqsn", appended to whatever was typed.
//
// A name that would leave the folder (holding "/" or "\", or starting
// with ".") is refused like an empty one: only cancel stays usable. Enter
// in the name saves a new name; on a name that exists it ends the entry,
// and the next Enter replaces the file.
//
// The folder is created with its parents when the dialog is made; without
// a folder, or when it cannot be created, the name stays as loaded, only
// Cancel is usable and the message line says that the folder cannot be
// created.
//
// Threads: GUI thread.

#include "app/resource_form_dialog.h"

#include "engine/paths/path.h"

#include <string>

class BSnapshot;

// What the dialog needs of the instrument's snapshot.
struct SnapshotSaveContext {
    // False when the instrument has no snapshot folder.
    bool hasFolder = false;
    BPath folder;
    // The name the edit starts with (UTF-8).
    std::string suggestedName;
};

// The instrument's snapshot folder and the snapshot's current name.
SnapshotSaveContext snapshotSaveContext(const BSnapshot& snapshot);

class SnapshotSaveDialog : public ResourceFormDialog {
public:
    enum ControlId : int32_t { kNameId = 16, kMessageId = 26, kSaveId = 29, kReplaceId = 30, kCancelId = 31, kFrameId = 2 };
    static constexpr int32_t kFormId = 100;
    static constexpr int32_t kReplace = 1;
    static constexpr int32_t kSave = 2;
    static constexpr int32_t kCancel = 3;
    // The save button before and after an existing name was typed.
    static constexpr int32_t kSavePicture = 791;
    static constexpr int32_t kSaveNewPicture = 458;
    // The message line when there is no snapshot folder to save into.
    static constexpr const char* kNoFolderText = "The snapshot folder cannot be created.";

    // What the typed name is: empty (or refused), an existing file, a new one.
    enum class NameState { empty, exists, fresh };

    SnapshotSaveDialog(QV::QGL::ResourceManager* resources, const SnapshotSaveContext& context);

    NameState state() const noexcept { return state_; }
    // kSave or kReplace as the buttons gave them; anything else is kCancel.
    int32_t choice() const noexcept;
    // The file for the typed name (empty without a folder or a usable name).
    BPath file() const;
    // The name edit's text (UTF-8), while it is typed too.
    std::string name() const;

protected:
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    // The name takes the keyboard as the dialog opens, its proposal selected.
    void opened() override;

private:
    // Checks the edit's text against the folder and sets the buttons and
    // the message line.
    void validate();
    // Without a folder to save into, only Cancel is offered, and the
    // message line says why.
    void showNoFolder();

    BPath folder_;
    bool ready_ = false;
    bool sticky_ = false;
    NameState state_ = NameState::empty;
};

// Runs the dialog over `owner`: the choice, with the file in `file` for
// kSave and kReplace.
int32_t askSnapshotName(QV::QGL::ResourceManager* resources, QV::UIA::WindowBase* owner,
                        const SnapshotSaveContext& context, BPath& file);
