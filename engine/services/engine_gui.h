#pragma once
// The engine's view of the user interface. The engine never calls the GUI
// toolkit; it reaches it through three interfaces whose base versions behave
// as if there were no user interface: BEngineDialogs (the dialogs engine code
// needs), BFormManager (the window's form manager) and
// QGLProgressDialogFrontend (the reporting side of a progress dialog). An
// engine with only the base objects loads, saves and renders exactly as with
// a GUI: every question gets the base's answer, and a task given to
// runWithProgress runs on the calling thread.
//
// BEngineDialogs is also the dialogs the object serialisation asks
// (SER::BEngineDialogs): unresolved files go to askForMissingContent, the
// progress question to isProgressRunning, and a progress job gets the front
// end as its LoadProgressSink.
//
// Threads: runWithProgress blocks its caller while the task runs (the
// application's version on a worker thread, reporting through the front end
// from there); setBusy may be called from any thread; every other operation
// runs on the GUI thread.

#include "engine/paths/path.h"
#include "engine/serialisation/engine_access.h"
#include "engine/serialisation/engine_services.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class BEngine;
class BGroup;

namespace QV::QGL {
class FormManager;
}

// The reporting side of a progress dialog. The base reports nothing and
// never asks to cancel.
class QGLProgressDialogFrontend : public LoadProgressSink {
public:
    static constexpr int32_t kBars = 4;

    ~QGLProgressDialogFrontend() override;

    // Shows the first `count` of the four bar rows and the cancel buttons
    // of the first `buttonCount` of them (never more than `count`).
    virtual void setBarCount(int32_t count, int32_t buttonCount);
    // Appends each text as a line of the dialog's text list.
    virtual void addLines(const std::vector<std::string>& texts);
    // Passes the path's display text to addLine.
    virtual void showPath(const BPath& path);
    // Appends one line (UTF-8) and scrolls to it.
    virtual void addLine(const std::string& text);
    // Sets up to four bars: a position (0 .. 1) and a label each; a null
    // label leaves the label as it is.
    virtual void setBars(const float* values, const char* const* labels, int32_t count);
    // setBars, and the first `doneCount` lines of the text list marked done
    // and the later ones not (a negative count leaves them).
    virtual void setProgress(const float* values, const char* const* labels, int32_t count, int32_t doneCount);
    // The same with paths as labels (null: unchanged).
    virtual void setBarsFromPaths(const float* values, const BPath* const* paths, int32_t count);
    // Answers and clears the request flag of button `index` (cancel, skip).
    virtual bool takeButtonRequest(int32_t index);
    virtual void setTitle(const std::string& text);
    // Each bar to position 0 with range `maximum` and display mode `mode`.
    virtual void resetBars(int32_t mode, int32_t maximum);

    // LoadProgressSink: the four levels go to the bars, a cancel question to
    // button 0's request.
    void update(const float fractions[4], const char* const labels[4], int32_t extra) override;
    bool isCancelled(int32_t which) override;
    // Stores the phase and gives the display the phase's bar layout and
    // title, and the running display where the phase has one (the table of
    // engine/patchio/load_progress_phases.h); a phase beyond the table (a
    // negative one counts as such) is only stored.
    void setPhase(int32_t phase) override;
    // The phase set last; 0 before any.
    int32_t phase() const noexcept { return phase_; }

    // The operation's kind, set by the operation before it reports: kinds
    // 8 and 9 verify files, and the display adds a line for that.
    int32_t operationKind = 0;

private:
    int32_t phase_ = 0;
};

class BEngineDialogs : public SER::BEngineDialogs {
public:
    // A task run under a progress dialog.
    using ProgressTask = void (*)(QGLProgressDialogFrontend& frontend, void* context);
    // Answers of askForMissingContent.
    enum : int32_t { kContinue = 0, kContinueResolved = 1, kCancelLoad = 2 };

    ~BEngineDialogs() override;

    // Runs task(frontend, context) while a modal progress dialog titled
    // `title` shows, and returns when the task has ended. The base runs it on
    // the calling thread with a front end that shows nothing.
    // An implementation that runs the task on another thread runs it through
    // runTaskFor, so that the task may take the engine lock its caller holds.
    virtual void runWithProgress(ProgressTask task, void* context, const char* title);
    // True while a runWithProgress call is under way.
    virtual bool isProgressRunning();
    // Asks what to do about content a load cannot find: kContinue,
    // kContinueResolved, or kCancelLoad (the load ends with result 11). The
    // base answers kContinue.
    virtual int32_t askForMissingContent(const BPath& path, SER::UnresolvedFileSet& loadContext);
    // True when askForMissingContent asked since the last clear; base false.
    virtual bool missingContentShown();
    virtual void clearMissingContentShown();
    // While set, an answer kCancelLoad of askForMissingContent is given as
    // kContinueResolved. The base asks nothing.
    virtual void setCancelContinues(bool flag);
    // Loads run under runWithProgress only while this answers true (and the
    // host is idle). True in the base.
    virtual bool canShowProgress();
    // Asks for a file and writes a script array to it (the base cannot ask:
    // false). Texts and names are UTF-8.
    virtual bool saveIntegerArray(const std::string& name, const std::vector<int32_t>& values,
                                  const BPath& initialPath);
    virtual bool saveTextArray(const std::string& name, const std::vector<std::string>& texts,
                               const BPath& initialPath);
    // Asks for a file and reads a script array from it (base: false).
    virtual bool loadIntegerArray(const std::string& name, std::vector<int32_t>& values, const BPath& initialPath);
    virtual bool loadTextArray(const std::string& name, std::vector<std::string>& texts, const BPath& initialPath);
    // Asks for a folder under the title (UTF-8); true with the folder chosen.
    // The base cannot ask: false.
    virtual bool chooseFolder(const char* title, BPath& folder);
    // Asks for a sample file to open, starting at `current` (its folder and
    // name preset); the chosen path, empty when cancelled. The base cannot
    // ask: empty.
    virtual BPath chooseSampleFile(const BPath& current);

    // SER::BEngineDialogs, answered by the operations above.
    int32_t showUnresolvedFiles(const BPath& file, SER::UnresolvedFileSet& unresolved) final;
    bool isProgressRunActive() final;
    void runWithProgress(const char* title, const std::function<void(LoadProgressSink&)>& job) final;

protected:
    // Runs a task on behalf of the thread `callerThreadId` that waits for it
    // (a progress worker): the task may take the engine and slot locks that
    // its caller holds. Counts as a running progress call.
    void runTaskFor(uint32_t callerThreadId, ProgressTask task, QGLProgressDialogFrontend& frontend,
                    void* context);

private:
    std::atomic<int32_t> running_{0};
};

// The engine's view of the window's form manager. Operations without a base
// version belong to the application's form manager.
class BFormManager {
public:
    virtual ~BFormManager();

    // The application's form manager keeps the engine.
    virtual void setEngine(BEngine* engine);
    // Brings the editor's views up to date after a structural change.
    virtual void refreshViews();
    // The host changed the instrument from outside (three values the host
    // passes on): refreshes the forms and forgets the engine's current file
    // name. Nothing in the base.
    virtual void refreshAfterExternalChange(int64_t a, int64_t b, int64_t c);
    // Parent window of the engine dialogs: none when `detached`.
    virtual void setDialogParent(bool detached);
    virtual bool setRackViewMode(int32_t mode);
    virtual QV::QGL::FormManager* toolkitFormManager() = 0;
    // Wait and arrow cursors around a long operation on the GUI thread.
    virtual void showWaitCursor(int32_t arg) = 0;
    virtual void showArrowCursor(int32_t arg) = 0;
    virtual void buildMainWindow() = 0;
    // Called by BEngine::stop with the GUI release, before the engine forgets
    // the form manager.
    virtual void releaseEngine() = 0;
    // The native window that hosts the form manager, or null.
    virtual void* nativeWindow(int32_t arg) = 0;
    // True when the program may quit.
    virtual bool confirmQuit() = 0;
    // File dialogs (kinds 27 and 33) starting at `initialPath`; the chosen
    // path, empty when cancelled. The base answers the empty path.
    virtual BPath choosePathA(const BPath& initialPath);
    virtual BPath choosePathB(const BPath& initialPath);
    // +1 for true, -1 for false; the GUI is busy while the count is above 0.
    // Any thread. Nothing in the base.
    virtual void setBusy(bool busy);
    // Before and after the analysis of the samples of group `groupIndex`
    // (the grain marks a time-stretch mode needs), on the thread that runs
    // it. The base marks the GUI busy for the run.
    virtual void groupAnalysisBegins(int32_t groupIndex, const BGroup& group);
    virtual void groupAnalysisEnded();
    // Loads a file as if the user had chosen it; base false.
    virtual bool loadFile(const BPath& path);
    // Opens a file into rack slot address / 128; base -1.
    virtual int32_t openFileInSlot(const BPath& path, int32_t address, int32_t flag);
    virtual int32_t mainMenu(int32_t arg);
};
