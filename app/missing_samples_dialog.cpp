/*
 * Shows the files that a load could not find and lets the user recover them by a background
 * search, by picking files by hand or by choosing between folders. Control events start a search
 * on a worker thread; the worker leaves its progress in the status text and in flags, and the
 * timer's tick picks these up on the GUI thread, refills the list, brings the controls back and
 * decides whether the dialog is done. The entries are shared between both threads under one lock.
 * When files turn up in several folders, an ambiguity mode takes over the list until each case is
 * answered. Every ending goes through finishWith(), whose onEnd closes the window, after which the
 * caller reads the result.
 */
#include "app/missing_samples_dialog.h"

#include "app/dialog_progress_bar.h"

#include "app/dialog_controls.h"
#include "app/file_dialog.h"
#include "app/option_dialogs.h"
#include "app/shell_helpers.h"

#include "engine/base/message_box.h"
#include "engine/settings/preferences.h"

#include "ui/toolkit/font.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/list_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/window/dialog.h"
#include "ui/window/timer_manager.h"
#include "ui/window/window_description.h"
#include "ui/window/window_events.h"
#include "ui/window/window_platform.h"

#include "platform/window/backend.h"

#include "varave/gp/message_box.h"
#include "varave/gp/thread.h"

#include <algorithm>
#include <cstdio>

namespace {


// The innermost dialog now running, or null. runModal() keeps the former value in outer_ and puts
// it back, so nested dialogs unwind in order.
MissingSamplesDialog* gRunningMissingDialog = nullptr;

// The file dialog kind that finds a stored file: pictures, containers (the
// file itself or the container a path points into), else samples.
int32_t locateKindFor(const BPath& stored)
{
    // The container test comes first, so a stored path into a container whose own extension is PNG
    // gives 32, not 29: what the user has to find is the container.
    const std::string upper = stored.extensionUpper();
    if (isPathIntoContainer(stored) || isContainerFileType(upper))
        return 32;
    if (upper == "TGA" || upper == "PNG")
        return 29;
    return kLocateSampleDialog;
}

// The nearest folder of `path` that exists; empty when none does.
BPath nearestExistingFolder(BPath path)
{
    // The path itself is not tested, only what lies above it: for a path of four elements the
    // prefixes of three, two and one are tried in turn.
    while (path.elementCount() > 1) {
        path = path.prefix(path.elementCount() - 1);
        BPath folder = path;
        folder.markAsFolder();
        if (folder.exists())
            return folder;
    }
    return BPath();
}

// Without a font the width is estimated at 7 per byte, so "kick.wav" with its 8 bytes counts as
// 56.
int32_t missingTextWidth(QV::QGL::ListControl& list, const std::string& text)
{
    if (QV::QGL::Font* font = list.font())
        return font->textWidth(text);
    return int32_t(text.size()) * 7;
}

// The search settings kept for the program's run ("Keep search mode").
struct RememberedMissingSearch {
    // kNoSearch means that nothing is remembered; open() starts a search by itself for any other
    // mode.
    int32_t mode = MissingSampleSearch::kNoSearch;
    BPath first;
    BPath second;
    bool alternativeTypes = false;
};
// Outlives the single dialog: startSearch() writes it, and open() of a later dialog reads it.
RememberedMissingSearch gRememberedMissingSearch;

void showMissingError(const char* text)
{
    BMessageBox().show(BString(text), QV::GP::MessageBoxIcon::error, QV::GP::MessageBoxButtons::ok,
                       QV::GP::MessageBoxResult::ok);
}

} // namespace

// The "Search" worker: one search, then it is done.
class MissingSamplesDialogForm::SearchWorker : public QV::GP::Thread {
public:
    // The paths are copied because the caller's may be gone while the thread still runs:
    // searchChosenFolder() passes a local one.
    SearchWorker(MissingSampleSearch& search, int32_t mode, const BPath& first, const BPath& second,
                 bool duplicates)
        : search_(search), mode_(mode), first_(first), second_(second), duplicates_(duplicates)
    {
    }
    void run() override { search_.run(mode_, first_, second_, duplicates_); }

private:
    // Only referred to, so the form has to join the thread before its search object goes away.
    MissingSampleSearch& search_;
    int32_t mode_;
    BPath first_;
    BPath second_;
    bool duplicates_;
};


// The search works directly on entries_ and lock_ of this form, which is why both threads see the
// same entries and have to agree on the lock.
MissingSamplesDialogForm::MissingSamplesDialogForm(QV::QGL::ResourceManager* resources, const BPath& startFolder,
                                                   SER::UnresolvedFileSet& missing)
    : startFolder_(startFolder), entries_(missingEntriesOf(missing)), search_(entries_, lock_),
      index_(&contentDatabaseIndex()),
      desktop_(desktopFileSearch())
{
    // The lock has to exist before a tick or a search enters it.
    lock_.create();
    // The controls come from the form resource, their fonts and pictures
    // from the resource manager; the dialog works with what it finds.
    setResourceManager(resources);
    loadResource(kFormId);
    search_.setIndex(index_);
    search_.setDesktopSearch(desktop_);
    // Only notes the text. The worker can be the one calling, and controls are left to the GUI
    // thread, so tick() passes the text on to the status bar.
    search_.onStatus = [this](const std::string& text) {
        status_ = text;
        statusChanged_ = true;
    };
    // Needs the loaded resource for its controls and desktop_ for the choice of buttons, so it
    // comes last.
    build();
}

// The order matters: the timer stops first so that no tick meets a form being taken down, the
// cancel flag then lets the worker return early, the join waits for it, and only then can the lock
// it may be using be destroyed.
MissingSamplesDialogForm::~MissingSamplesDialogForm()
{
    if (ticker_)
        QV::UIA::cancelTimer(ticker_.get(), tickNode_);
    search_.cancel.store(true);
    joinWorker();
    lock_.destroy();
}

// Replaces both search sources; either may be null, which hides the desktop button or disables the
// database button. The form and its search object must be given the same pointers, since the form
// decides from its own what to offer.
void MissingSamplesDialogForm::setSources(MissingSampleIndex* index, DesktopFileSearch* desktop)
{
    index_ = index;
    desktop_ = desktop;
    search_.setIndex(index);
    search_.setDesktopSearch(desktop);
    const bool desktopShown = desktop_ && desktop_->available();
    setShown(kDesktopSearchId, desktopShown);
    // The button belongs to the idle group only while the service is available, because
    // showSearching(false) shows everything in that group. The lookup keeps a repeated call from
    // adding the id twice.
    auto in = std::find(idleGroup_.begin(), idleGroup_.end(), int32_t(kDesktopSearchId));
    if (desktopShown && in == idleGroup_.end())
        idleGroup_.push_back(kDesktopSearchId);
    else if (!desktopShown && in != idleGroup_.end())
        idleGroup_.erase(in);
    if (QV::QGL::Control* database = control(kSearchDatabaseId))
        database->setEnabled(index_ && index_->ready());
}

// Sets the mode back to kNoSearch, so the next dialog opens without starting a search.
void MissingSamplesDialogForm::forgetRememberedSearch() noexcept { gRememberedMissingSearch = {}; }

QV::QGL::Control* MissingSamplesDialogForm::control(int32_t id)
{
    return findControl(id);
}

// The result can be null when the form has no such control, so the callers test it.
QV::QGL::SwitchControl* MissingSamplesDialogForm::button(int32_t id) const
{
    return dialogcontrols::typedControl<QV::QGL::SwitchControl>(*this, id, "Switch");
}

// Visibility and enabling go together, so showing a control also enables it. A control that should
// be visible but disabled needs its setEnabled(false) after this call.
void MissingSamplesDialogForm::setShown(int32_t id, bool on)
{
    if (QV::QGL::Control* shown = findControl(id)) {
        shown->setVisible(on);
        shown->setEnabled(on);
    }
}

void MissingSamplesDialogForm::setMessage(const std::string& text)
{
    if (message_)
        message_->setTextString(text);
}

void MissingSamplesDialogForm::setLabelText(int32_t id, const std::string& text)
{
    if (auto* label = dialogcontrols::typedControl<QV::QGL::LabelControl>(*this, id, "Label"))
        label->setTextString(text);
}

// Connects the loaded controls with the form's state and sorts them into the groups that
// showSearching() switches. Each control may be absent; the dialog then does without it.
void MissingSamplesDialogForm::build()
{
    using namespace QV::QGL;
    list_ = dialogcontrols::typedControl<ListControl>(*this, kListId, "List");
    message_ = dialogcontrols::typedControl<TextEditControl>(*this, kMessageId, "TextEdit");
    statusBar_ = findDialogProgressBar(*this, kStatusId);
    if (list_) {
        list_->addListener(this);
        list_->setSelectionMode(ListControl::kSelectNone);
        styleDialogList(list_, true, kDialogListColour);
    }
    if (statusBar_)
        statusBar_->setBarLook(kStatusColour, kStatusFont);
    for (int32_t id : {kResolveAllId, kAlternativeTypesId, kDuplicatesId, kAbortId, kSkipId, kBrowseFilesId,
                       kBrowseFolderId, kCancelSearchId, kSearchFileSystemId, kDesktopSearchId, kSearchDatabaseId,
                       kKeepSearchModeId})
        if (SwitchControl* switchControl = button(id))
            switchControl->addListener(this);
    // The boxes take over the form's current settings, so what they show and what a search uses
    // agree from the start.
    if (SwitchControl* box = button(kResolveAllId))
        box->setValue(resolveAll_ ? 1 : 0);
    if (SwitchControl* box = button(kAlternativeTypesId))
        box->setValue(search_.alternativeTypes.load() ? 1 : 0);
    if (SwitchControl* box = button(kKeepSearchModeId))
        box->setValue(keepSearchMode_ ? 1 : 0);

    // The first group is visible while a search runs, the second while none does. The library
    // group repeats ids of the idle group: these stay hidden in both states when the dialog asks
    // for a library's file.
    searchGroup_ = {kCancelSearchId, kStatusFrameId, kStatusId};
    idleGroup_ = {kResolveAutomaticallyId, kSearchFileSystemId, kSearchDatabaseId, kResolveManuallyId,
                  kBrowseFolderId,         kBrowseFilesId,      kResolveAllId,      kResolveAllLabelId,
                  kDuplicatesId,           kDuplicatesLabelId,  kAlternativeTypesId, kAlternativeTypesLabelId,
                  kKeepSearchModeId,       kKeepSearchModeLabelId, kAbortId,        kSkipId};
    libraryGroup_ = {kSearchDatabaseId, kBrowseFilesId,          kResolveAllId,           kResolveAllLabelId,
                     kDuplicatesId,     kDuplicatesLabelId,      kAlternativeTypesId,     kAlternativeTypesLabelId,
                     kKeepSearchModeId, kKeepSearchModeLabelId};
    // The desktop search only where the service answers.
    if (SwitchControl* desktop = button(kDesktopSearchId))
        desktop->setText("DesktopSearch");
    const bool desktopShown = desktop_ && desktop_->available();
    setShown(kDesktopSearchId, desktopShown);
    if (desktopShown)
        idleGroup_.push_back(kDesktopSearchId);
    showSearching(false);
}

void MissingSamplesDialogForm::open()
{
    // The base is opened on each call, but the rest runs once: a second pass would start another
    // timer and might start the remembered search again.
    Form::open();
    if (opened_)
        return;
    opened_ = true;
    // configureForLibrary() has run by now, before the form was opened, so the text is measured
    // and placed again here.
    if (library_)
        placeLibraryText();
    fillMissingList();
    ticker_ = std::make_unique<dialogcontrols::Ticker>([this] { tick(); });
    tickNode_ = QV::UIA::startTimer(ticker_.get(), 40);
    // A search kept from an earlier dialog of this run starts by itself.
    if (gRememberedMissingSearch.mode != MissingSampleSearch::kNoSearch) {
        // Stored in the search object before the start, because startSearch() does not take this
        // setting as an argument.
        search_.alternativeTypes.store(gRememberedMissingSearch.alternativeTypes);
        if (QV::QGL::SwitchControl* box = button(kAlternativeTypesId))
            box->setValue(gRememberedMissingSearch.alternativeTypes ? 1 : 0);
        // Does not store: first and second refer to the remembered settings themselves, and
        // storing with keepSearchMode_ off would empty them before the worker has copied them.
        startSearch(gRememberedMissingSearch.mode, gRememberedMissingSearch.first, gRememberedMissingSearch.second,
                    false, false);
    }
}

// Switches the form between its searching and its idle look. The steps build on each other: the
// idle group is shown first, then the library's exclusions are hidden again, and last the database
// button is corrected.
void MissingSamplesDialogForm::showSearching(bool on)
{
    for (int32_t id : searchGroup_)
        setShown(id, on);
    for (int32_t id : idleGroup_)
        setShown(id, !on);
    if (library_) {
        for (int32_t id : {kLibraryTextId, kLibraryHintId})
            if (QV::QGL::Control* text = control(id))
                text->setVisible(!on);
        // Has to follow the idle group, which has just shown these same controls.
        for (int32_t id : libraryGroup_)
            setShown(id, false);
    }
    QV::QGL::Control* database = control(kSearchDatabaseId);
    // setShown() has enabled the button regardless of the index, so it is disabled again here
    // unless the index is ready.
    if (!on && database && database->isVisible())
        database->setEnabled(index_ && index_->ready());
    invalidate();
}

// Common start of every search. With store set, the choice is kept for later dialogs, or an
// earlier one is dropped if keepSearchMode_ is off.
void MissingSamplesDialogForm::startSearch(int32_t mode, const BPath& first, const BPath& second, bool duplicates,
                                           bool store)
{
    if (store) {
        if (keepSearchMode_)
            gRememberedMissingSearch = {mode, first, second, search_.alternativeTypes.load()};
        else
            gRememberedMissingSearch = {};
    }
    // The former thread must have ended before the flags are reset: clearing cancel under a
    // running search would take back its cancellation, and status_ is written below without the
    // lock.
    joinWorker();
    // Set before the thread starts, so that a tick or a click in between does not take the dialog
    // for idle.
    search_.searching.store(true);
    search_.cancel.store(false);
    // Makes tick() bring the idle controls back once, after the search has ended.
    restoreControls_ = true;
    status_.clear();
    statusChanged_ = true;
    showSearching(true);
    // A search cannot tell how far it has got: the bar's block bounces
    // while it runs, under the folder or file it is looking at.
    if (statusBar_)
        statusBar_->setBarBusy(true, kBusyStep);
    worker_ = std::make_unique<SearchWorker>(search_, mode, first, second, duplicates);
    if (!worker_->startThread("Search", 0)) {
        // No thread: the search runs here.
        worker_.reset();
        // Blocks the GUI thread until the search returns. The flags are the same as after a
        // threaded search, so the next tick cleans up in the same way.
        search_.run(mode, first, second, duplicates);
    }
}

// Waits without cancelling. A caller either sets the cancel flag first, as the destructor does, or
// calls this once the search is over, as tick() does; otherwise the GUI thread stands still for
// the rest of the search. Does nothing without a worker.
void MissingSamplesDialogForm::joinWorker()
{
    if (!worker_)
        return;
    worker_->handle.join();
    worker_->handle.close();
    worker_.reset();
}

void MissingSamplesDialogForm::searchDatabase()
{
    if (searching() || ambiguityMode_)
        return;
    // Without any location there is nothing to look through, so the user is told where to add one
    // and no search starts.
    if (!index_ || !index_->hasLocations()) {
        showMissingError("Please add a path to the database locations under Search / DB in the Options first!");
        return;
    }
    startSearch(MissingSampleSearch::kDatabase, startFolder_, startFolder_, duplicates_, true);
}

void MissingSamplesDialogForm::searchFileSystem()
{
    if (searching() || ambiguityMode_)
        return;
    // A second path makes the search cover every volume; the library's
    // file is looked for below the start folder only.
    startSearch(MissingSampleSearch::kFileSystem, startFolder_, library_ ? BPath() : startFolder_, duplicates_, true);
}

void MissingSamplesDialogForm::searchDesktop()
{
    if (searching() || ambiguityMode_ || !desktop_ || !desktop_->available())
        return;
    startSearch(MissingSampleSearch::kDesktop, startFolder_, startFolder_, duplicates_, true);
}

void MissingSamplesDialogForm::searchChosenFolder()
{
    if (searching() || ambiguityMode_)
        return;
    CustomFileDialog dialog(nullptr);
    dialog.setKind(kLocateFolderDialog);
    dialog.setStartFolder(startFolder_);
    // A cancelled dialog or an empty choice leaves both the preference and the form as they were.
    if (!dialog.run(BPath()) || dialog.selectedCount() < 1 || dialog.selectedPath(0).isEmpty())
        return;
    BPath folder = dialog.selectedPath(0);
    folder.markAsFolder();
    gPreferences.lastMissingSamplesFolder = folder;
    startSearch(MissingSampleSearch::kFolder, folder, BPath(), duplicates_, true);
}

// The one place where the worker's results reach the controls. It takes over text and list changes
// under the lock, then restores the controls after a finished search, then looks for an end or an
// ambiguity.
void MissingSamplesDialogForm::tick()
{
    // foreground_ is set only when the dialog has no main window as owner. It is raised only while
    // that noted window is in front, not while another one is.
    if (foreground_ != 0 && onBringToFront) {
        if (platform::window::Backend* backend = QV::UIA::windowPlatform();
            backend && backend->screens().foregroundWindowId() == foreground_)
            onBringToFront();
    }
    lock_.enter();
    // Reading and clearing are one step, so a change reported by the worker afterwards sets the
    // flag anew and is seen by the next tick.
    const bool listChanged = search_.listChanged.exchange(false);
    if (statusChanged_) {
        statusChanged_ = false;
        if (statusBar_)
            statusBar_->setBarText(status_);
    }
    // During an ambiguity the list holds folders, which a refill would replace; endAmbiguity()
    // refills it later.
    if (listChanged && !ambiguityMode_)
        fillMissingList();
    // Released before joinWorker() below: a worker waiting for the lock could never end while this
    // thread held it and waited for the worker.
    lock_.leave();
    if (restoreControls_ && !searching()) {
        restoreControls_ = false;
        joinWorker();
        showSearching(false);
    }
    // Everything found, by a search or because nothing was missing.
    if (search_.allFound.exchange(false) || (!searching() && !ambiguityMode_ && search_.allResolved())) {
        // Returns straight away, since finishWith() calls onEnd, which closes the dialog.
        finishWith(kAllFound);
        return;
    }
    // The ambiguity flag is looked at only once duplicatesDone is set; until then the
    // short-circuit leaves it untouched for a later tick.
    if (search_.duplicatesDone.exchange(false) && search_.ambiguity.exchange(false)) {
        ambiguityMode_ = true;
        showAmbiguity();
    }
    // The database may become ready at any tick; while the user picks a
    // folder of files found twice the button stays disabled like the other
    // controls, which a click on it could not reach.
    QV::QGL::Control* database = control(kSearchDatabaseId);
    if (database && database->isVisible() && !searching() && !ambiguityMode_)
        database->setEnabled(index_ && index_->ready());
}

// Shows one case at a time: the first unresolved entry with several candidate folders, together
// with all unresolved entries that have the same folders. With A in {X, Y}, B in {Y, X} and C in
// {X, Z}, A and B are asked about together, and C comes up after the choice.
void MissingSamplesDialogForm::showAmbiguity()
{
    shownFolders_.clear();
    shownEntries_.clear();
    const auto first = std::find_if(entries_.begin(), entries_.end(), [](const MissingSampleEntry& entry) {
        return !entry.resolved && entry.candidates.size() > 1;
    });
    if (first == entries_.end()) {
        endAmbiguity();
        return;
    }
    shownFolders_ = first->candidates;
    for (size_t i = 0; i < entries_.size(); ++i) {
        const MissingSampleEntry& entry = entries_[i];
        // Equal counts are needed besides the membership test below: an entry found only in X
        // would otherwise pass as part of {X, Y}. The order of the folders does not matter.
        if (entry.resolved || entry.candidates.size() != shownFolders_.size())
            continue;
        const bool same = std::all_of(entry.candidates.begin(), entry.candidates.end(), [&](const BPath& folder) {
            return std::find(shownFolders_.begin(), shownFolders_.end(), folder) != shownFolders_.end();
        });
        if (same)
            shownEntries_.push_back(i);
    }
    setMessage("Some samples were found in different positions\nplease specify the correct folder(s) in the "
                        "above list!\n\nNOTE: if there are multiple ambiguities, you will be prompted\nto do the "
                        "selection for each of these cases!");
    for (int32_t id : searchGroup_)
        setShown(id, false);
    // Only the list answers an ambiguity: the other controls stay in view
    // but disabled, so that a check box clicked meanwhile does not show a
    // setting the dialog never took. The end of the ambiguity enables them.
    for (int32_t id : idleGroup_)
        if (QV::QGL::Control* idle = findControl(id))
            idle->setEnabled(false);
    if (list_) {
        list_->setSelectionMode(QV::QGL::ListControl::kSelectOne);
        list_->clearRows();
        int32_t width = 0;
        for (const BPath& folder : shownFolders_) {
            const std::string text = folder.toText(false, BPath::kNativeStyle);
            list_->setCellText(list_->addRow(), 0, text);
            width = std::max(width, missingTextWidth(*list_, text));
        }
        list_->setHeaderText(0, "possible folder", width + 16);
        // Folders need one column only, so the second loses its title and its width until
        // fillMissingList() sets both again.
        list_->setHeaderText(1, "", 0);
    }
    char headline[96];
    std::snprintf(headline, sizeof headline, "%d file(s) were found in %d different folders:",
                  int(shownEntries_.size()), int(shownFolders_.size()));
    setLabelText(kHeadlineId, headline);
    invalidate();
}

// Applies the chosen folder to all entries of the case on show, then calls showAmbiguity() for the
// next case, which ends the mode if none is left. A row outside the list, such as the -1 passed
// without a list control, is ignored.
void MissingSamplesDialogForm::chooseFolder(int32_t row)
{
    if (!ambiguityMode_ || row < 0 || size_t(row) >= shownFolders_.size())
        return;
    const BPath folder = shownFolders_[size_t(row)];
    for (size_t i : shownEntries_) {
        MissingSampleEntry& entry = entries_[i];
        BPath leaf;
        leaf.setText(entry.name, BPath::kPosix);
        // Starts from a fresh copy of the folder for each entry, because append() extends the path
        // it is called on.
        BPath found = folder;
        if (found.append(leaf))
            search_.resolve(entry, found);
    }
    showAmbiguity();
}

// Goes back to the list of missing files. showSearching(false) also enables the controls that
// showAmbiguity() had disabled. The dialog ends only if nothing is left unresolved; otherwise the
// user can go on searching.
void MissingSamplesDialogForm::endAmbiguity()
{
    ambiguityMode_ = false;
    shownFolders_.clear();
    shownEntries_.clear();
    setMessage(std::string());
    if (list_)
        list_->setSelectionMode(QV::QGL::ListControl::kSelectNone);
    fillMissingList();
    showSearching(false);
    if (search_.allResolved())
        finishWith(kAllFound);
}

// Turns the dialog into the request for a library's files; to be called before runModal(), because
// open() then places the text again. Setting library_ also narrows the file system search and
// keeps the library group hidden.
void MissingSamplesDialogForm::configureForLibrary(const std::string& libraryName)
{
    library_ = true;
    LocalizedText& texts = LocalizedText::application();
    auto* text = dialogcontrols::typedControl<QV::QGL::LabelControl>(*this, kLibraryTextId, "Label");
    auto* hint = dialogcontrols::typedControl<QV::QGL::LabelControl>(*this, kLibraryHintId, "Label");
    if (text && hint) {
        // Kept without line breaks, so that each placement can wrap it afresh for the label's font
        // and width.
        explanation_ =
            texts.getByText("The library path that is currently selected for " + libraryName + " is incorrect.");
        hint->setTextString(texts.get("Please locate the requested file(s) above."));
        placeLibraryText();
        text->setVisible(true);
        hint->setVisible(true);
    }
    // The explanation takes the message's place.
    setShown(kMessageId, false);
    // The picture reads "Abort" itself; a caption would be drawn over it.
    if (QV::QGL::SwitchControl* abort = button(kAbortId))
        abort->setPicture(kLibraryAbortPicture);
    // Keeps the current state and only applies it again, now with the library group hidden.
    showSearching(searching());
}

void MissingSamplesDialogForm::placeLibraryText()
{
    auto* text = dialogcontrols::typedControl<QV::QGL::LabelControl>(*this, kLibraryTextId, "Label");
    QV::QGL::Control* hint = control(kLibraryHintId);
    if (!text || !hint)
        return;
    // Taken once, while the label still has the height of one line. Later calls find it already
    // enlarged and would multiply the wrong height.
    if (lineHeight_ == 0)
        lineHeight_ = text->rect().height();
    // A long library name would push the sentence past the dialog's edge
    // (cut there): it goes on over as many lines as it needs, once the
    // label has its font, and the request below moves down with it.
    const QV::GP::Rect line = text->rect();
    const std::string shown = dialogcontrols::wrapText(explanation_, text->font(), line.width());
    text->setTextString(shown);
    const int32_t lines = 1 + int32_t(std::count(shown.begin(), shown.end(), '\n'));
    // With a line height of 14 and a top of 100, text wrapped to three lines reaches from 100 to
    // 142, and the request below it from 142 to 156.
    text->setRect({line.left, line.top, line.right, line.top + lines * lineHeight_});
    const QV::GP::Rect below = text->rect();
    hint->setRect({below.left, below.bottom, below.right, below.bottom + lineHeight_});
}

// Builds a new list of name and folder for the unresolved entries. It reads entries_ without
// locking, so while a search runs the caller has to hold the lock, as tick() does.
std::vector<std::pair<std::string, std::string>> MissingSamplesDialogForm::rows() const
{
    std::vector<std::pair<std::string, std::string>> shown;
    for (const MissingSampleEntry& entry : entries_)
        if (!entry.resolved)
            shown.emplace_back(entry.name, entry.folder);
    return shown;
}

void MissingSamplesDialogForm::fillMissingList()
{
    QV::QGL::ListControl* list = list_;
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
    // The name column stays between 60 and 160: a widest name of 50 gives 66, one of 200 is held
    // at 160, and an empty list gets 60.
    const int32_t fileColumn = shown.empty() ? 60 : std::clamp(nameWidth + 16, 60, 160);
    // The folder column is at least as wide as the list less one: a widest path of 250 gives 258,
    // raised to 300, and in a list 500 wide it becomes 499.
    const int32_t folderColumn = std::max(std::clamp(folderWidth + 8, 300, 600), list->rect().width() - 1);
    list->setHeaderText(0, "File", fileColumn);
    list->setHeaderText(1, "assumed at", folderColumn);
    char headline[64];
    std::snprintf(headline, sizeof headline, "%d file(s) could not be found:", int(shown.size()));
    setLabelText(kHeadlineId, headline);
    invalidate();
}

// Asks for one missing file after another until none is left, the user cancels or a choice cannot
// be used. What was resolved before such a stop is kept.
void MissingSamplesDialogForm::locateFiles()
{
    if (searching() || ambiguityMode_)
        return;
    BPath lastFolder;
    for (;;) {
        // Searched from the beginning each time, because one answer can settle further entries
        // through resolveRelated().
        auto next = std::find_if(entries_.begin(), entries_.end(),
                                 [](const MissingSampleEntry& entry) { return !entry.resolved; });
        if (next == entries_.end())
            break;
        // A copy, since the old location is still needed for resolveRelated() after the entry has
        // been resolved.
        const BPath stored = next->file->path;
        const bool inContainer = isPathIntoContainer(stored);
        // For a file inside a container the user is asked for the container file, which is what
        // exists on disk.
        const BPath target = inContainer ? stored.containerFile() : stored;
        CustomFileDialog dialog(nullptr);
        dialog.setKind(locateKindFor(stored));
        // With resolveAll_ off, the next dialog starts where the last file was found. Otherwise,
        // and for the first file, it starts at the nearest existing folder above the stored
        // location.
        dialog.setStartFolder(!resolveAll_ && !lastFolder.isEmpty() ? lastFolder : nearestExistingFolder(target));
        if (!dialog.run(target.leaf()) || dialog.selectedCount() < 1 || dialog.selectedPath(0).isEmpty())
            break;
        BPath found = dialog.selectedPath(0);
        if (inContainer) {
            // The chosen container holds the file where the stored one did,
            // and is read the same way.
            BPath inside;
            if (!setPathIntoContainerLike(inside, stored, found, stored.innerPath()))
                break;
            found = inside;
        }
        if (!found.exists()) {
            showMissingError("could not find the desired file");
            break;
        }
        lastFolder = found.parent();
        lastFolder.markAsFolder();
        search_.resolve(*next, found);
        if (resolveAll_)
            search_.resolveRelated(stored, found);
        fillMissingList();
    }
    // Checked after every way out of the loop, so a cancelled dialog still ends the form if
    // nothing is missing any more.
    if (search_.allResolved())
        finishWith(kAllFound);
}

// The way out for the abort and skip buttons, refused while a search runs or an ambiguity is open.
// Internal endings call finishWith() directly and are not held back by this.
void MissingSamplesDialogForm::finish(int32_t result)
{
    if (searching() || ambiguityMode_)
        return;
    finishWith(result);
}

void MissingSamplesDialogForm::finishWith(int32_t result)
{
    // The first result stands. Ticks can come here again, as they find everything resolved each
    // time until the timer is cancelled.
    if (ended_)
        return;
    ended_ = true;
    // Set before onEnd, which closes the window and so lets the caller go on to read the result.
    result_ = result;
    if (onEnd)
        onEnd();
}

bool MissingSamplesDialogForm::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (controlId == kListId) {
        // A row of an ambiguity names the folder of the files shown.
        if (code == QV::QGL::kRowSelectedEvent && ambiguityMode_)
            chooseFolder(list_ ? list_->selectedRow() : -1);
        (void)data;
        return ambiguityMode_;
    }
    // During an ambiguity the buttons and boxes are ignored here too, so no setting changes while
    // the list waits for an answer.
    if (code != QV::QGL::kValueChangedEvent || ambiguityMode_)
        return false;
    // A control missing from the form counts as off.
    const auto on = [this](int32_t id) {
        const QV::QGL::SwitchControl* box = button(id);
        return box && box->value() != 0;
    };
    switch (controlId) {
    case kSearchDatabaseId:
        searchDatabase();
        return true;
    case kSearchFileSystemId:
        searchFileSystem();
        return true;
    case kDesktopSearchId:
        searchDesktop();
        return true;
    case kBrowseFolderId:
        searchChosenFolder();
        return true;
    case kCancelSearchId:
        cancelSearch();
        return true;
    case kBrowseFilesId:
        locateFiles();
        return true;
    case kResolveAllId:
        setResolveAll(on(kResolveAllId));
        return true;
    case kDuplicatesId:
        setCheckDuplicates(on(kDuplicatesId));
        return true;
    case kAlternativeTypesId:
        setAlternativeTypes(on(kAlternativeTypesId));
        return true;
    case kKeepSearchModeId:
        setKeepSearchMode(on(kKeepSearchModeId));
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
    : form_(resources, startFolder, missing)
{
    setResourceManager(resources);
    // The form only reports its end; closing is left to the window that holds it.
    form_.onEnd = [this] { close(); };
    // A dialog's own window implementation keeps its place: the window
    // system raises it.
    form_.onBringToFront = [this] {
        platform::window::WindowSystem* windows = QV::UIA::windowSystem();
        if (windows && getHandle() != platform::window::kNoWindow)
            windows->setWindowPos(getHandle(), true, 0, 0, 0, 0,
                                  platform::window::SWP_NOMOVE | platform::window::SWP_NOSIZE |
                                      platform::window::SWP_NOACTIVATE);
    };
    // Only its own buttons end it: neither the close box nor Escape.
    setClosePermissions(0);
}

// Returns false if the form cannot be opened or the window cannot be created; result() is
// meaningful only after true.
bool MissingSamplesDialog::runModal(QV::UIA::WindowBase* parent, const std::string& title)
{
    if (!openForm(form_, -1))
        return false;
    const QV::UIA::WindowDescription description =
        dialogcontrols::modalDescription(parent, QV::UIA::WindowDescription::kNoSystemMenu, title.c_str());
    // With a dialog A running, a dialog B opened from it is the running one until it ends, and
    // then A is again.
    outer_ = gRunningMissingDialog;
    gRunningMissingDialog = this;
    const bool ran = createWindow(description);
    gRunningMissingDialog = outer_;
    return ran;
}

MissingSamplesDialog* MissingSamplesDialog::running() noexcept { return gRunningMissingDialog; }

// Runs the dialog and returns how it ended, or 0 if it could not be shown. A null libraryName
// gives the general form, any other value the request for that library's files.
int32_t runMissingSamplesDialog(QV::QGL::ResourceManager* resources, QV::UIA::WindowBase* parent,
                                const BPath& startFolder, SER::UnresolvedFileSet& missing, const char* libraryName)
{
    MissingSamplesDialog dialog(resources, startFolder, missing);
    // Without a main window to own it (a host program's window is the one
    // the user works in) the dialog keeps itself in front of that window.
    if (!parent || parent->getHandle() == platform::window::kNoWindow) {
        if (platform::window::Backend* backend = QV::UIA::windowPlatform())
            dialog.setForegroundWindow(backend->screens().foregroundWindowId());
    }
    std::string title = "Content Missing";
    if (libraryName) {
        dialog.configureForLibrary(libraryName);
        title = LocalizedText::application().get("Library Content Missing");
    }
    if (!dialog.runModal(parent, title))
        return 0;
    return dialog.result();
}
