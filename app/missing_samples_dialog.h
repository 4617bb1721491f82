#pragma once
// The missing-samples dialog ("Content Missing"): the files a load cannot
// find, listed by name and the folder they were assumed in, and what the
// user does about them: search for them automatically (the content
// database, the file system, the desktop search, a chosen folder) on the
// "Search" worker, locate them by hand through the file dialog (one located
// file resolves every other one that moved the same way, when "resolve all
// possible" is on), skip the missing ones (result 1) or abort the load
// (result 2). It ends by itself with result 3 once every file is found. A
// search that checks for duplicates asks, for each set of folders a file was
// found in, which folder is the right one. The library variant ("Library
// Content Missing") asks for a library's descriptor file and explains why.
//
// Every file found is written into the caller's set as the entry's new
// path; the caller then reads from the new places.
//
// The form is form resource 189; its controls are looked up by id and
// class name when it is made, and one that is missing is left out.
//
// Threads: GUI thread; the search runs on its worker (missing_samples_search.h).
// The form's lock guards the worker's results: the tick reads them under it.

#include "app/missing_samples_search.h"

#include "engine/paths/path.h"
#include "engine/serialisation/file_check.h"

#include "ui/toolkit/control.h"
#include "ui/toolkit/dialog.h"
#include "ui/toolkit/form.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class DialogProgressBar;

namespace QV::QGL {
class LabelControl;
class ListControl;
class ResourceManager;
class SwitchControl;
class TextEditControl;
}
namespace QV::UIA {
class EventTarget;
struct TimerNode;
class WindowBase;
}

class MissingSamplesDialogForm : public QV::QGL::Form, private QV::QGL::ControlListener {
public:
    enum ControlId : int32_t {
        kResolveAllId = 2,
        kStatusId = 3,
        kAlternativeTypesId = 5,
        kDuplicatesId = 6,
        kMessageId = 7,
        kResolveAllLabelId = 8,
        kHeadlineId = 10,
        kDuplicatesLabelId = 12,
        kResolveManuallyId = 15,
        kStatusFrameId = 16,
        kResolveAutomaticallyId = 17,
        kLibraryTextId = 30,
        kLibraryHintId = 31,
        kAbortId = 32,
        kSkipId = 33,
        kBrowseFilesId = 34,
        kBrowseFolderId = 35,
        kListId = 36,
        kCancelSearchId = 37,
        kSearchFileSystemId = 38,
        kDesktopSearchId = 39,
        kSearchDatabaseId = 40,
        kAlternativeTypesLabelId = 41,
        kKeepSearchModeId = 45,
        kKeepSearchModeLabelId = 47,
    };
    static constexpr int32_t kSkipMissing = 1;
    static constexpr int32_t kAbortLoading = 2;
    static constexpr int32_t kAllFound = 3;
    static constexpr int32_t kFormId = 189;
    // The pictures of Abort in the library variant, the status bar's fill
    // and text font.
    static constexpr int32_t kLibraryAbortPicture = 797;
    static constexpr uint32_t kStatusColour = 0xFF1E1E1Eu;
    static constexpr int32_t kStatusFont = 132;
    // Pixels the status bar's busy block moves a tick while a search runs.
    static constexpr int32_t kBusyStep = 4;

    // The sources default to the program's content database and desktop
    // search (none until one is installed).
    MissingSamplesDialogForm(QV::QGL::ResourceManager* resources, const BPath& startFolder,
                             SER::UnresolvedFileSet& missing);
    // Cancels a running search and waits for it to end.
    ~MissingSamplesDialogForm() override;
    void setSources(MissingSampleIndex* index, DesktopFileSearch* desktop);

    // The first open lists the files and starts the search kept from an
    // earlier dialog of this run.
    void open() override;
    // The library variant: explains that the library's folder is wrong and
    // leaves out the options of a sample search.
    void configureForLibrary(const std::string& libraryName);

    // --- What the user does (the controls call these) ----------------------------------
    // "Browse for files": asks for each missing file in turn until the user
    // cancels or none is left; a chosen file that does not exist ends the
    // round with an error box. Ends the dialog with result 3 when every
    // file is found.
    void locateFiles();
    void setResolveAll(bool on) noexcept { resolveAll_ = on; }
    void setAlternativeTypes(bool on) noexcept { search_.alternativeTypes.store(on); }
    void setCheckDuplicates(bool on) noexcept { duplicates_ = on; }
    void setKeepSearchMode(bool on) noexcept { keepSearchMode_ = on; }
    // The search buttons: 40 database, 38 file system, 39 desktop search,
    // 35 a chosen folder (asked for first). Nothing while a search runs.
    void searchDatabase();
    void searchFileSystem();
    void searchDesktop();
    void searchChosenFolder();
    // Button 37: the search stops at its next check.
    void cancelSearch() noexcept { search_.cancel.store(true); }
    // During an ambiguity: the shown files are in the folder of that row.
    void chooseFolder(int32_t row);
    // Buttons 33 and 32 (nothing while a search runs).
    void finish(int32_t result);
    // The GUI tick: shows what the worker changed, restores the controls
    // after a search, enters an ambiguity, closes once all is found.
    void tick();

    // --- What it shows ---------------------------------------------------------------------
    int32_t result() const noexcept { return result_; }
    bool libraryMode() const noexcept { return library_; }
    bool searching() const noexcept { return search_.searching.load(); }
    bool inAmbiguity() const noexcept { return ambiguityMode_; }
    // The folders of the ambiguity shown; empty outside one.
    const std::vector<BPath>& shownFolders() const noexcept { return shownFolders_; }
    // The rows of the list: file name and folder of each missing file.
    std::vector<std::pair<std::string, std::string>> rows() const;
    QV::QGL::Control* control(int32_t id);
    // Told when the dialog is to close.
    std::function<void()> onEnd;
    // The window the user worked in when the dialog opened without a main
    // window to own it (0: none). While that window is the foreground window
    // again, the tick brings the dialog to the front (onBringToFront).
    void setForegroundWindow(std::uint64_t id) noexcept { foreground_ = id; }
    std::uint64_t foregroundWindow() const noexcept { return foreground_; }
    std::function<void()> onBringToFront;

    // The search settings kept for the program's run when "Keep search
    // mode" was on: the next dialog starts that search by itself.
    static void forgetRememberedSearch() noexcept;

private:
    class SearchWorker;

    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    void build();
    QV::QGL::SwitchControl* button(int32_t id) const;
    void setShown(int32_t id, bool on);
    void setLabelText(int32_t id, const std::string& text);
    void setMessage(const std::string& text);
    void fillMissingList();
    void placeLibraryText();
    void showSearching(bool on);
    void finishWith(int32_t result);
    void startSearch(int32_t mode, const BPath& first, const BPath& second, bool duplicates, bool store);
    void joinWorker();
    // The next ambiguity, or its end.
    void showAmbiguity();
    void endAmbiguity();

    BPath startFolder_;
    std::vector<MissingSampleEntry> entries_;
    QV::GP::CriticalSection lock_;
    MissingSampleSearch search_;
    std::unique_ptr<SearchWorker> worker_;
    MissingSampleIndex* index_;
    DesktopFileSearch* desktop_;
    std::vector<int32_t> searchGroup_;
    std::vector<int32_t> idleGroup_;
    std::vector<int32_t> libraryGroup_;
    QV::QGL::ListControl* list_ = nullptr;
    QV::QGL::TextEditControl* message_ = nullptr;
    DialogProgressBar* statusBar_ = nullptr;
    std::string explanation_; // the library variant's sentence, before it is wrapped
    int32_t lineHeight_ = 0;   // of the explanation, as the form gives it
    bool opened_ = false;
    bool ended_ = false; // told onEnd once
    std::vector<BPath> shownFolders_;
    std::vector<size_t> shownEntries_;
    std::string status_; // the worker's latest, shown on the tick
    bool statusChanged_ = false;
    bool restoreControls_ = false;
    bool ambiguityMode_ = false;
    bool resolveAll_ = true;
    bool duplicates_ = false;
    bool keepSearchMode_ = false;
    bool library_ = false;
    int32_t result_ = 0;
    std::uint64_t foreground_ = 0;
    std::unique_ptr<QV::UIA::EventTarget> ticker_; // the GUI tick's timer target
    QV::UIA::TimerNode* tickNode_ = nullptr;
};

class MissingSamplesDialog : public QV::QGL::Dialog {
public:
    MissingSamplesDialog(QV::QGL::ResourceManager* resources, const BPath& startFolder,
                         SER::UnresolvedFileSet& missing);
    MissingSamplesDialogForm& form() noexcept { return form_; }
    void configureForLibrary(const std::string& libraryName) { form_.configureForLibrary(libraryName); }
    void setForegroundWindow(std::uint64_t id) noexcept { form_.setForegroundWindow(id); }
    // Runs the dialog modally over the parent (null: none) with the title.
    bool runModal(QV::UIA::WindowBase* parent, const std::string& title);
    // 1 skip the missing files, 2 abort loading, 3 every file was found; 0
    // when it did not run.
    int32_t result() const noexcept { return form_.result(); }
    // The dialog that runs now (the innermost), null when none.
    static MissingSamplesDialog* running() noexcept;

private:
    MissingSamplesDialogForm form_;
    MissingSamplesDialog* outer_ = nullptr;
};

// The program's content-missing dialog: "Content Missing" for a load
// (libraryName null), "Library Content Missing" for the named library; the
// dialog's result (0 when it could not run).
int32_t runMissingSamplesDialog(QV::QGL::ResourceManager* resources, QV::UIA::WindowBase* parent,
                                const BPath& startFolder, SER::UnresolvedFileSet& missing, const char* libraryName);
