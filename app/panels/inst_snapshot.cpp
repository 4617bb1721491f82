/*
 * Keeps a strip and its popup menu in step with the snapshot files on disk, and loads, steps
 * through, deletes and saves them for one program. The folders are read into list_, factory files
 * first and user files after, and the menu's item ids are indexes into that list, so list and menu
 * are rebuilt together. current_ points at the entry shown and means nothing across a rebuild,
 * which is why callers remember the path and look it up again. generation_ holds the snapshot
 * counter the list was read at. A reload starts current_ afresh, and refresh then aligns it with
 * the name the program reports.
 */
#include "app/panels/inst_snapshot.h"

#include "app/form_manager.h"
#include "app/panels/group_panels.h"

#include "varave/gp/message_box.h"

#include "engine/base/message_box.h"
#include "engine/edit/undo_history.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/snapshot.h"
#include "engine/patchio/patch_copies.h"
#include "engine/patchio/snapshot_files.h"
#include "engine/patchio/snapshot_identity.h"

#include "ui/controls/button_menu.h"
#include "ui/mainwindow/snapshot_save_dialog.h"
#include "ui/toolkit/frame.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

namespace {

namespace fs = std::filesystem;

std::string nativeText(const BPath& path) { return path.toText(false, BPath::kNativeStyle); }

BPath pathOfNative(const std::string& text)
{
    BPath path;
    path.setText(text, BPath::kNativeStyle);
    return path;
}

// The file's name without its extension.
std::string snapshotName(const BPath& file) { return fs::path(nativeText(file)).stem().string(); }

// The error_code overload turns a failed query, such as an unreadable folder, into false where the
// plain one would throw.
bool fileExists(const BPath& file)
{
    std::error_code error;
    return !file.isEmpty() && fs::is_regular_file(nativeText(file), error);
}

int askUser(const std::string& text, int icon, int buttons, int defaultButton)
{
    return BMessageBox().show(BString(text.c_str()), icon, buttons, defaultButton);
}

// A name that stays one file inside the folder.
bool plainFileName(const std::string& name)
{
    // An embedded null must go too: snapshotSavePath passes the name on through c_str(), which
    // would cut it there and name another file. Dots inside a name are fine, so "a.b" passes.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

} // namespace

// Yields null when memory runs out, since the nothrow form of new does not throw.
QV::QGL::Form* InstSnapshotForm::create() { return new (std::nothrow) InstSnapshotForm; }

// Null while the form has no such control or it is of another type, so callers test the result.
ButtonMenuControlWrapper* InstSnapshotForm::menu() const
{
    return dynamic_cast<ButtonMenuControlWrapper*>(Form::findControl(kMenu));
}

void InstSnapshotForm::buildForm()
{
    if (isOpen())
        return;
    Module::buildForm();
    QV::QGL::Control* found = nullptr;
    for (int32_t id : {kMenu, kNameEdit, kPreviousSwitch, kNextSwitch, kSaveSwitch, kDeleteSwitch})
        bindControl(found, id);
    findControl(found, kFrame);
    findControl(found, kSeparator);
    if (ButtonMenuControlWrapper* m = menu())
        m->setShowSelection(false);
    rescan();
}

// Writes only a text that differs, so repeated refreshes leave an unchanged edit control alone.
void InstSnapshotForm::showName(const std::string& text)
{
    if (auto* name = dynamic_cast<QV::QGL::TextEditControl*>(Form::findControl(kNameEdit)); name && name->text() != text)
        name->setTextString(text);
}

// Brings the strip in line with the program: frame, name, current_ and delete switch. An outdated
// list goes through reloadSnapshotList first, which calls back here to do the rest. A loaded name
// that matches no entry leaves current_ as it was.
void InstSnapshotForm::refresh()
{
    BProgram* p = program();
    if (!p)
        return;
    // The form is built before the header gives it its instrument, and a
    // later instrument raises the generation: the list is read here then,
    // so the first step or delete finds the snapshot shown.
    if (listOutdated(*p)) {
        // The rest is left to the nested call, which already works on the new list.
        reloadSnapshotList();
        return;
    }
    if (QV::QGL::Control* frame = Form::findControl(kFrame))
        frame->setVisible(true);
    const std::string current = p->snapshot.currentName();
    if (current.empty()) {
        showName(kNoSnapshotText);
    } else {
        showName(current);
        for (std::size_t i = 0; i < list_.size(); ++i)
            if (snapshotName(list_[i]) == current) {
                current_ = int32_t(i);
                break;
            }
    }
    updateDeleteSwitch();
}

bool InstSnapshotForm::snapshotLoaded() const
{
    const BProgram* p = program();
    return p && *p->snapshot.currentName() != '\0';
}

// Factory files fill the indexes below factoryCount_. With 3 factory and 2 user files, 3 and 4
// qualify; a current_ of -1 fails the first test even when factoryCount_ is 0.
bool InstSnapshotForm::userSnapshotShown() const
{
    return current_ >= factoryCount_ && current_ < int32_t(list_.size()) && snapshotLoaded();
}

void InstSnapshotForm::updateDeleteSwitch()
{
    if (QV::QGL::Control* del = Form::findControl(kDeleteSwitch))
        del->setEnabled(!compact_ && userSnapshotShown());
}

// Two things make the list stale: the shared snapshot counter has moved since the last read, or
// the program's factory setting differs from the one the menu was built with.
bool InstSnapshotForm::listOutdated(const BProgram& program) const
{
    return int64_t(BSnapshot::counter()) != generation_ || program.showFactorySnapshots != listShowsFactory_;
}

// With force the list is read even when it still counts as current. The entry that was shown is
// not kept; rebuildMenuKeepingCurrent does that.
void InstSnapshotForm::reloadSnapshotList(bool force)
{
    const BProgram* p = program();
    if (!p || (!force && !listOutdated(*p)))
        return;
    // Must be stored before refresh runs, because refresh tests listOutdated and would otherwise
    // come straight back here.
    generation_ = int64_t(BSnapshot::counter());
    rebuildMenu();
    // A starting value: refresh moves it to the loaded snapshot's entry when that is listed.
    current_ = list_.empty() ? -1 : 0;
    refresh();
}

// Adds the snapshot files under the folder to both target and list_, going into subfolders, and
// returns how many it added. It appends to list_ without clearing it, so the caller decides where
// the numbering starts.
int32_t InstSnapshotForm::fillFromFolder(QV::QGL::PopupMenu& target, const BPath& folder, int32_t depth)
{
    std::error_code error;
    std::vector<fs::path> entries;
    // A folder that cannot be opened gives no entries, and an error on the way ends the loop with
    // those read so far.
    for (fs::directory_iterator it(nativeText(folder), error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    // The directory iterator promises no order; sorting makes ids and stepping order repeatable.
    std::sort(entries.begin(), entries.end());
    int32_t found = 0;
    for (const fs::path& entry : entries) {
        std::error_code kind;
        if (fs::is_directory(entry, kind)) {
            // The depth limit also ends the recursion when a linked folder leads back to one of
            // its parents, as is_directory follows links.
            if (depth + 1 > kMaxDepth)
                continue;
            auto sub = std::make_unique<QV::QGL::PopupMenu>();
            const int32_t inside = fillFromFolder(*sub, pathOfNative(entry.string()), depth + 1);
            // A subfolder without snapshots gets no menu item. It added nothing to list_ either,
            // so dropping its menu leaves no gap in the ids.
            if (inside > 0) {
                const int32_t index = target.addItemString(entry.filename().string(), nullptr, 0);
                target.setSubMenu(index, std::move(sub));
                found += inside;
            }
            continue;
        }
        const BPath file = pathOfNative(entry.string());
        if (!isSnapshotFilePath(file))
            continue;
        // The file goes in first, so that size() - 1 is its own index: the first file gets id 0,
        // the next id 1, across all nested menus.
        list_.push_back(file);
        target.addItemString(entry.stem().string(), nullptr, int32_t(list_.size() - 1));
        ++found;
    }
    return found;
}

BPath InstSnapshotForm::currentFile() const
{
    return current_ >= 0 && current_ < int32_t(list_.size()) ? list_[std::size_t(current_)] : BPath();
}

void InstSnapshotForm::rebuildMenuKeepingCurrent()
{
    // Copied before the rebuild clears list_. If the file is gone afterwards, current_ becomes -1;
    // if nothing was shown, current_ is left alone.
    const BPath shown = currentFile();
    rebuildMenu();
    if (shown.isEmpty())
        return;
    const auto it = std::find(list_.begin(), list_.end(), shown);
    current_ = it == list_.end() ? -1 : int32_t(it - list_.begin());
}

// Rereads the folders into list_, factoryCount_ and the menu. It sets neither current_ nor
// generation_: callers must do so as they need, since old indexes may now name other files.
// Without a program both list and menu end up empty.
void InstSnapshotForm::rebuildMenu()
{
    ButtonMenuControlWrapper* button = menu();
    if (!button)
        return;
    QV::QGL::PopupMenu& model = button->model();
    model.clearSelections();
    model.removeAllItems();
    list_.clear();
    factoryCount_ = 0;
    BProgram* p = program();
    if (!p)
        return;
    listShowsFactory_ = p->showFactorySnapshots;
    BPath factory;
    BPath user;
    const bool hasFactory = p->showFactorySnapshots && p->snapshot.factorySnapshotFolder(factory);
    const bool hasUser = p->snapshot.userSnapshotFolder(user) && user.isFolderOnDisk();
    auto factoryMenu = std::make_unique<QV::QGL::PopupMenu>();
    auto userMenu = std::make_unique<QV::QGL::PopupMenu>();
    // The factory folder has to be read first, because factoryCount_ marks where the user files
    // begin.
    const int32_t factoryFound = hasFactory ? fillFromFolder(*factoryMenu, factory, 0) : 0;
    factoryCount_ = factoryFound;
    const int32_t userFound = hasUser ? fillFromFolder(*userMenu, user, 0) : 0;
    if (factoryFound > 0 && userFound > 0) {
        model.setSubMenu(model.addItem("Factory", nullptr, 0), std::move(factoryMenu));
        model.setSubMenu(model.addItem("User", nullptr, 0), std::move(userMenu));
        return;
    }
    // One group only: its entries at the top level, numbered afresh.
    list_.clear();
    // The single group is read again, straight into the top-level model. The first pass put its
    // items in a submenu that is now dropped, and without the clearing each file would be in list_
    // twice.
    factoryCount_ = 0;
    if (factoryFound > 0)
        factoryCount_ = fillFromFolder(model, factory, 0);
    else if (userFound > 0)
        fillFromFolder(model, user, 0);
}

// Takes a menu id. False means that nothing was applied: no program, an index outside the list, a
// file that has gone or one that did not load.
bool InstSnapshotForm::loadEntry(int32_t index)
{
    if (!program() || index < 0 || index >= int32_t(list_.size()))
        return false;
    // A copy, as the rescan can clear list_ and leave a reference dangling.
    const BPath file = list_[std::size_t(index)];
    rescan();
    // The list may have been rebuilt: find the file again.
    const auto it = std::find(list_.begin(), list_.end(), file);
    if (it == list_.end() || !fileExists(file))
        return false;
    // Read after the rescan, so it is an index into the present list and can be put back if the
    // load fails.
    const int32_t shown = current_;
    current_ = int32_t(it - list_.begin());
    const bool applied = applyFile(file);
    if (!applied)
        current_ = shown;
    refresh();
    return applied;
}

bool InstSnapshotForm::applyFile(const BPath& file)
{
    // The loader passes over a file that is no snapshot in silence; the
    // user who picked it learns why nothing changed.
    if (!holdsSnapshot(*engine(), file)) {
        tellSnapshotUnreadable(file);
        return false;
    }
    // Zero is the loader's success value; anything else leaves no undo step.
    if (loadSnapshotFile(*engine(), file, address_) != 0)
        return false;
    // A snapshot applied is an edit the user can take back: without its own
    // step, Undo would skip the values it replaced.
    engine()->instrumentChanged(address_, UndoStepKind::kUnspecified, 0, 0);
    return true;
}

// Moves to the next (1) or previous (-1) entry and applies it, wrapping at both ends.
void InstSnapshotForm::step(int32_t direction)
{
    if (!program())
        return;
    // The step goes from the file shown as current, wherever a rebuilt
    // list puts it.
    const BPath shown = currentFile();
    int32_t remembered = current_;
    rescan();
    if (!shown.isEmpty())
        if (const auto it = std::find(list_.begin(), list_.end(), shown); it != list_.end())
            remembered = int32_t(it - list_.begin());
    const int32_t count = int32_t(list_.size());
    if (count > 0 && !snapshotLoaded()) {
        // "No snapshot loaded": the steps start at the ends of the list, as
        // from before its first entry. From the entry a reload makes
        // current, next passed the first snapshot over.
        current_ = direction > 0 ? 0 : count - 1;
    } else if (count == 0 || current_ < 0 || remembered < 0) {
        // An entry that a reload has just made current stays so; otherwise there is none to show.
        if (count == 0 || current_ < 0)
            current_ = -1;
        return;
    } else {
        // The % of a negative number is negative or zero in C++, hence the added count. With 5
        // entries, back from 0 gives (-1 + 5) % 5 = 4, and on from 4 gives 5 % 5 = 0.
        current_ = ((remembered + direction) % count + count) % count;
    }
    if (fileExists(list_[std::size_t(current_)])) {
        // The result is not needed: refresh sets current_ from the name the program then reports,
        // if it is listed.
        applyFile(list_[std::size_t(current_)]);
        refresh();
    }
}

void InstSnapshotForm::deleteCurrent()
{
    BProgram* p = program();
    if (!p)
        return;
    // The entry shown as current stays the one deleted, even when the
    // rescan rebuilds the list.
    const BPath shown = currentFile();
    rescan();
    if (!shown.isEmpty()) {
        const auto it = std::find(list_.begin(), list_.end(), shown);
        current_ = it == list_.end() ? -1 : int32_t(it - list_.begin());
    }
    BPath instrumentFile;
    // While the strip says "No snapshot loaded" it shows none to delete.
    if (!userSnapshotShown() || !locateInstrumentFile(*p, instrumentFile)) {
        askUser(kNoUserSnapshotText, QV::GP::MessageBoxIcon::none, QV::GP::MessageBoxButtons::ok, 0);
        return;
    }
    // userSnapshotShown has checked the range, so the index is valid. The path is copied because
    // list_ is rebuilt below while the file is still needed.
    const BPath file = list_[std::size_t(current_)];
    // The question names the very file that goes.
    const std::string name = snapshotName(file);
    if (!fileExists(file)) {
        askUser("Snapshot \"" + name + "\" not found.", QV::GP::MessageBoxIcon::none, QV::GP::MessageBoxButtons::ok,
                0);
        return;
    }
    if (askUser("Do you want to delete the snapshot \"" + name + "\" ?", QV::GP::MessageBoxIcon::none,
                QV::GP::MessageBoxButtons::yesNo, 0) != QV::GP::MessageBoxResult::yes)
        return;
    // Through the engine, which also forgets the name of the snapshot that
    // goes: the strip would show it as loaded when no other takes its place.
    SER::deleteSnapshotFile(*engine(), address_, file);
    // The menu's ids follow the list: both are rebuilt from the folders,
    // for the generation the delete raised.
    rebuildMenu();
    // Without this, refresh would find the list outdated, reload it and set current_ back to 0.
    generation_ = int64_t(BSnapshot::counter());
    // The same index now names the file that followed the deleted one. Past the end it goes to the
    // first user file: with 2 factory files and 5 in all, deleting index 4 leaves 4 entries and
    // selects 2. With no user file left it becomes -1.
    if (current_ >= int32_t(list_.size()))
        current_ = factoryCount_ < int32_t(list_.size()) ? factoryCount_ : -1;
    if (current_ >= 0 && fileExists(list_[std::size_t(current_)])) {
        applyFile(list_[std::size_t(current_)]);
        showName(snapshotName(list_[std::size_t(current_)]));
    } else {
        current_ = -1;
    }
    refresh();
}

// Builds the path for a name directly in the user snapshot folder. An empty path means there is no
// program, no folder or no usable name.
BPath InstSnapshotForm::snapshotSavePath(const std::string& name) const
{
    BProgram* p = program();
    BPath folder;
    if (!p || !plainFileName(name) || !p->snapshot.userSnapshotFolder(folder))
        return {};
    BPath file = folder;
    file.markAsFolder();
    if (!file.append(BPath((name + "." + kSnapshotExtension).c_str())))
        return {};
    return file;
}

int32_t InstSnapshotForm::runSaveDialog(BPath& file)
{
    BProgram* p = program();
    ZantrelFormManager* manager = formManager();
    if (!p || !manager)
        return SnapshotSaveDialog::kCancel;
    QV::QGL::Frame* frame = manager->hostingFrame();
    const int32_t choice =
        askSnapshotName(manager->resourceManager(), frame ? frame->window() : nullptr, snapshotSaveContext(p->snapshot), file);
    refresh();
    // Folds every answer but the two that write a file into kCancel, so callers have three values
    // to handle.
    return choice == SnapshotSaveDialog::kReplace || choice == SnapshotSaveDialog::kSave ? choice
                                                                                         : SnapshotSaveDialog::kCancel;
}

// A snapshot needs an instrument file on disk first, so an unsaved instrument is offered for
// saving. Returns the dialog's choice, which tells what the user picked and not whether a file was
// written.
int32_t InstSnapshotForm::saveSnapshot()
{
    BProgram* p = program();
    if (!p)
        return SnapshotSaveDialog::kCancel;
    BPath instrumentFile;
    if (!locateInstrumentFile(*p, instrumentFile)) {
        if (askUser(kSaveInstrumentQuestion, QV::GP::MessageBoxIcon::warning, QV::GP::MessageBoxButtons::yesNo, 0) !=
            QV::GP::MessageBoxResult::yes)
            return SnapshotSaveDialog::kCancel;
        savePatch(address_, true, false);
        // Looked up afresh after the save, and the file is searched for again, because the user
        // may have left that save without writing anything.
        p = program();
        if (!p || !locateInstrumentFile(*p, instrumentFile))
            return SnapshotSaveDialog::kCancel;
    }
    BPath file;
    const int32_t choice = runSaveDialog(file);
    if (choice == SnapshotSaveDialog::kReplace || choice == SnapshotSaveDialog::kSave) {
        // Whatever the dialog answers, the file lies directly in the
        // instrument's snapshot folder.
        const BPath safe = snapshotSavePath(snapshotName(file));
        // The path is rebuilt from the bare name and must equal the dialog's. One in another
        // folder or with another extension differs, and nothing is written.
        if (!safe.isEmpty() && safe == file) {
            saveSnapshotFile(*engine(), file, address_);
            // Read again from the folders, the list keeps the menu's order
            // (its indexes are the menu's ids) and holds only files written:
            // a save that failed adds nothing and leaves the current entry.
            rebuildMenuKeepingCurrent();
            generation_ = int64_t(BSnapshot::counter());
            p = program();
            // The save counts as done when the program names this file as its snapshot and it
            // exists on disk.
            if (p && p->snapshot.path == file && fileExists(file))
                if (const auto it = std::find(list_.begin(), list_.end(), file); it != list_.end())
                    current_ = int32_t(it - list_.begin());
        }
    }
    refresh();
    return choice;
}

// Switches the strip between its full and compact layouts. The timer calls this on every tick, so
// an unchanged mode returns at once.
void InstSnapshotForm::setCompact(bool compact)
{
    if (compact == compact_)
        return;
    compact_ = compact;
    QV::QGL::Control* separator = Form::findControl(kSeparator);
    QV::QGL::Control* next = Form::findControl(kNextSwitch);
    int32_t shift = 0;
    if (separator && next) {
        // The separator never moves, so it tells which layout is in place and the shift cannot be
        // applied twice. With width 200, separator at 170 and next at 150, compact shifts by 30 to
        // 180; going back, 170 < 180 gives -30 and next returns to 150.
        if (compact && next->rect().left < separator->rect().left)
            shift = width() - separator->rect().left;
        else if (!compact && separator->rect().left < next->rect().left)
            shift = separator->rect().left - width();
    }
    if (shift != 0) {
        for (int32_t id : {kPreviousSwitch, kNextSwitch})
            if (QV::QGL::Control* c = Form::findControl(id)) {
                const QV::GP::Rect r = c->rect();
                c->setRect({r.left + shift, r.top, r.right + shift, r.bottom});
            }
        if (QV::QGL::Control* name = Form::findControl(kNameEdit)) {
            const QV::GP::Rect r = name->rect();
            // Only the right edge moves, so the name takes up the room the switches free and gives
            // it back later.
            name->setRect({r.left, r.top, r.right + shift, r.bottom});
        }
    }
    QV::QGL::showControl(Form::findControl(kSaveSwitch), !compact);
    for (int32_t id : {kDeleteSwitch, kSeparator})
        if (QV::QGL::Control* c = Form::findControl(id))
            c->setVisible(!compact);
    // Has to follow the change of compact_, which it reads.
    updateDeleteSwitch();
}

bool InstSnapshotForm::handleEvent(int32_t code, intptr_t data)
{
    // The tick catches what changed without a call to this form: a snapshot loaded elsewhere and
    // the rack's view mode. It still goes on to the base class.
    if (code == QV::QGL::kTimerTickEvent) {
        if (BProgram* p = program()) {
            const std::string current = p->snapshot.currentName();
            auto* name = dynamic_cast<QV::QGL::TextEditControl*>(Form::findControl(kNameEdit));
            if (!current.empty() && name && name->text() != current) {
                // The frame stays hidden until refresh shows it again.
                if (QV::QGL::Control* frame = Form::findControl(kFrame))
                    frame->setVisible(false);
                showName(current);
            }
        }
        if (ZantrelFormManager* manager = formManager())
            setCompact(manager->rackViewMode() != ZantrelFormManager::kNormalView);
        updateDeleteSwitch();
    }
    return Module::handleEvent(code, data);
}

bool InstSnapshotForm::onControlEvent(int32_t controlId, int32_t code, intptr_t)
{
    if (controlId == kMenu) {
        // Any menu event other than a choice rebuilds the entries. On a choice they must stay as
        // they are, since the chosen id is an index into the list the user saw.
        if (code != QV::QGL::kValueChangedEvent) {
            // Files that came or went since move the entries: the strip's
            // current snapshot stays the one it shows.
            rebuildMenuKeepingCurrent();
            updateDeleteSwitch();
            return false;
        }
        ButtonMenuControlWrapper* m = menu();
        int64_t id = 0;
        if (m && m->chosenId(id))
            loadEntry(int32_t(id));
        return false;
    }
    // The switches act on a change of value; their other events are left unhandled.
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    switch (controlId) {
    case kSaveSwitch: saveSnapshot(); return true;
    case kDeleteSwitch: deleteCurrent(); return true;
    case kPreviousSwitch: step(-1); return true;
    case kNextSwitch: step(1); return true;
    default: return false;
    }
}
