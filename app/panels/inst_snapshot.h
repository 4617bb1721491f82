#pragma once
// InstSnapshotForm ("InstSnapshotForm", form 81): the snapshot strip of the
// large instrument header. It lists the instrument's factory and user
// snapshot files (".zqsn", any case, down to three folder levels below
// each snapshot folder) in one menu, factory ones first, shows the current
// snapshot's name, steps through the list (wrapping across both groups),
// loads, saves and deletes snapshots.
//
// Snapshot names come from files and from the user: a new snapshot's path
// always lies directly in the instrument's snapshot folder (a name with a
// separator, or that is "." or "..", gives no path), and the delete
// question names the file that is deleted.
//
// The big header gives the form its instrument address and refreshes it;
// the form subscribes to no notices. A refresh reads the list again when the
// snapshot generation moved (also the first time it has an instrument). On
// the tick it follows the engine's snapshot name and the rack's view mode
// (compact outside the normal view).
//
// Threads: GUI thread.

#include "app/module.h"

#include "engine/paths/path.h"

#include <cstdint>
#include <string>
#include <vector>

class BProgram;
class ButtonMenuControlWrapper;

class InstSnapshotForm : public Module {
public:
    static const char* className() noexcept { return "InstSnapshotForm"; }
    static QV::QGL::Form* create();
    static constexpr int32_t kFormId = 81;

    enum ControlId : int32_t {
        kSaveSwitch = 1,
        kMenu = 2,
        kDeleteSwitch = 3,
        kSeparator = 4,
        kFrame = 5,
        kNameEdit = 6,
        kPreviousSwitch = 40,
        kNextSwitch = 41,
    };
    static constexpr int32_t kMaxDepth = 3;
    static constexpr const char* kNoSnapshotText = "No snapshot loaded";
    static constexpr const char* kNoUserSnapshotText = "Can not delete. No User-Snapshot selected!";
    static constexpr const char* kSaveInstrumentQuestion =
        "Snapshots are not available yet. Would you like to save the ZQI now?";

    void buildForm() override;
    void refresh() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    void setInstrumentAddress(int32_t address) noexcept { address_ = address; }
    int32_t instrumentAddress() const override { return address_; }

    // The list rebuilt when the snapshot generation or the instrument's
    // "show factory snapshots" option changed (or `force`); the current
    // index then 0, or -1 for an empty list.
    void reloadSnapshotList(bool force = false);
    void rescan() { reloadSnapshotList(false); }
    // Rebuilds the list and the menu from the two folders.
    void rebuildMenu();
    // The same, the current index following its file (-1 when it went).
    void rebuildMenuKeepingCurrent();
    // Loads entry `index` when its file exists and is a snapshot; false
    // otherwise (the entry shown before stays current).
    bool loadEntry(int32_t index);
    // Previous (-1) or next (+1) from the file shown as current, wrapping
    // across the whole list; with no snapshot loaded the last or the first.
    void step(int32_t direction);
    void deleteCurrent();
    // The save flow: the question when the instrument has no file, the
    // dialog, then the write. The list is then read again from the folders,
    // the saved file current (the earlier entry when the save failed).
    // Answers the dialog's choice (3 cancelled or not run).
    int32_t saveSnapshot();
    // The dialog's choice (1 replace, 2 new, anything else 3) and its file.
    virtual int32_t runSaveDialog(BPath& file);
    // The user snapshot folder + `name` + ".zqsn"; empty for a name that
    // would leave the folder or without a folder.
    BPath snapshotSavePath(const std::string& name) const;

    const std::vector<BPath>& snapshots() const noexcept { return list_; }
    int32_t factoryCount() const noexcept { return factoryCount_; }
    int32_t currentIndex() const noexcept { return current_; }
    bool compact() const noexcept { return compact_; }
    // Applies the compact layout (the tick follows the rack's view mode).
    void setCompact(bool compact);

private:
    ButtonMenuControlWrapper* menu() const;
    // The list no longer shows what the folders and the option give.
    bool listOutdated(const BProgram& program) const;
    // Loads the snapshot file into the instrument; a file that is no
    // snapshot is refused with a message. True when applied.
    bool applyFile(const BPath& file);
    // The file of the current entry; empty for none.
    BPath currentFile() const;
    // The instrument has a snapshot loaded (the strip shows its name).
    bool snapshotLoaded() const;
    // The current entry is a user snapshot and the strip shows one loaded:
    // what delete acts on.
    bool userSnapshotShown() const;
    int32_t fillFromFolder(QV::QGL::PopupMenu& menu, const BPath& folder, int32_t depth);
    void showName(const std::string& text);
    void updateDeleteSwitch();

    int32_t address_ = -1;
    std::vector<BPath> list_;
    int32_t factoryCount_ = 0;
    int32_t current_ = -1;
    int64_t generation_ = -1;
    // The instrument's "show factory snapshots" option the list was built for.
    bool listShowsFactory_ = false;
    bool compact_ = false;
};
