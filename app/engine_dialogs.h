#pragma once
// ZantrelEngineDialogs: the standalone program's answers to the engine's
// dialog requests (BEngineDialogs). Long operations run on a worker thread
// named "Progress" while a modal progress dialog shows what they report;
// loads that miss content ask the content-missing dialog; the script
// built-ins save and load array files (".zqa") through the file dialog.
//
// One instance exists; the application creates it at start, hands it to
// the engine, and the engine owns it from then on. The form manager sets
// the parent window when it opens and clears it when it closes.
//
// Threads: runWithProgress from any control thread (it blocks its caller
// while the operation runs, and keeps the caller's message loop alive
// through the modal dialog); the array dialogs on the GUI thread. The
// script array choices (ScriptArrayDialogs) may be asked from any thread:
// another thread's question is shown on the GUI thread while the asker
// waits for the answer.

#include "app/dialog_controls.h"

#include "engine/patchio/script_array_transfer.h"
#include "engine/services/engine_gui.h"

#include "ui/toolkit/dialog.h"
#include "ui/toolkit/form.h"

#include "varave/gp/critical_section.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace QV::UIA {
struct TimerNode;
class WindowBase;
}

// The front end a progress operation reports to from its worker thread. It
// keeps what the operation reported under its lock; the dialog's tick takes
// it on the GUI thread and shows it on the form (four bar rows with their
// cancel buttons, the list of items that turn done, the status line).
class EngineProgressFrontend : public QGLProgressDialogFrontend {
public:
    static constexpr const char* kVerifyingLine = "Verifying Files ...";
    static constexpr const char* kVerifiedLine = "Verifying Files ... done";

    struct Item {
        std::string text;
        bool done = false;
        bool operator==(const Item&) const = default;
    };
    // What the display shows; each part with the flag of its change.
    struct State {
        int32_t bars = 0;
        int32_t buttons = 0;
        bool layoutChanged = false;
        std::array<float, kBars> fractions{};
        std::array<std::string, kBars> texts;
        bool barsChanged = false;
        std::vector<Item> items;
        int32_t shownItem = -1; // the row to scroll into view
        bool itemsChanged = false;
        std::string status;
        bool statusChanged = false;
        bool busy = false;
        int32_t busyStep = 0;
        bool busyChanged = false;
    };

    // Rows 0 .. bars-1 show their bar, rows 0 .. min(bars, buttons)-1 their
    // cancel button. A verifying operation (kinds 8 and 9) starts its list
    // with the verifying line, not done.
    void setBarCount(int32_t bars, int32_t buttons) override;
    void addLines(const std::vector<std::string>& texts) override;
    // Appended done and scrolled into view; in a verifying operation the
    // second row turns the verifying line done.
    void addLine(const std::string& text) override;
    void setBars(const float* values, const char* const* labels, int32_t count) override;
    // Also marks the rows before `doneCount` (limited to the rows there
    // are) done and the others not; a negative count leaves them.
    void setProgress(const float* values, const char* const* labels, int32_t count, int32_t doneCount) override;
    // Answers the row's press flag and clears it.
    bool takeButtonRequest(int32_t index) override;
    // The status line.
    void setTitle(const std::string& text) override;
    // Mode 1: the bars bounce by `maximum` pixels a tick; else they show
    // their fractions.
    void resetBars(int32_t mode, int32_t maximum) override;

    // GUI side: the press of row `index`'s cancel button.
    void press(int32_t index) noexcept;
    // Copies the state and clears its change flags; false when nothing
    // changed since the last take.
    bool take(State& into);

private:
    void appendItem(const std::string& text, bool done);

    std::mutex lock_;
    State state_;
    bool verifying_ = false;
    std::array<std::atomic<bool>, kBars> pressed_{};
};

// The modal progress dialog of one runWithProgress call: form resource 116
// (a separate form, not the toolkit's progress form). The operation starts
// once the window exists; its end closes the dialog at the next tick; the
// window's close box is refused.
class EngineProgressDialog : public QV::QGL::Dialog, private QV::QGL::ControlListener {
public:
    enum ControlId : int32_t { kStatusId = 2, kItemsFrameId = 6, kItemsId = 21 };
    static constexpr int32_t kFormId = 116;
    static constexpr std::array<int32_t, 4> kBarIds{1, 3, 4, 5};
    static constexpr std::array<int32_t, 4> kBarFrameIds{14, 15, 16, 17};
    static constexpr std::array<int32_t, 4> kCancelIds{23, 24, 25, 26};
    static constexpr std::array<int32_t, 4> kCancelFrameIds{13, 18, 19, 20};
    static constexpr uint32_t kBarColour = 0xFF1E1E1Eu;
    static constexpr int32_t kBarFont = 132;
    static constexpr uint32_t kItemsColour = 0xFF2F2F2Fu;
    // The text of an item not yet done.
    static constexpr uint32_t kPendingItemColour = 0xFF8A8A8Au;

    EngineProgressDialog(QV::QGL::ResourceManager* resources, EngineProgressFrontend& frontend, QV::GP::Event& up);
    ~EngineProgressDialog() override;
    EngineProgressFrontend& frontend() noexcept { return frontend_; }
    QV::QGL::Form& form() noexcept { return form_; }
    // The worker's done mark: the dialog closes itself on its next tick.
    void setDone() noexcept { done_.store(true); }
    bool isDone() const noexcept { return done_.load(); }
    // Whether item row `row` shows done.
    bool itemDone(int32_t row) const;
    // Runs the dialog modally; returns when it has ended.
    bool runModal(QV::UIA::WindowBase* parent, const char* title);
    bool handleEvent(int32_t code, intptr_t data) override;
    // The dialog that runs now, null when none.
    static EngineProgressDialog* running() noexcept;

private:
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    void tick();
    void show(const EngineProgressFrontend::State& state);

    EngineProgressFrontend& frontend_;
    QV::GP::Event& up_;
    QV::QGL::Form form_;
    std::vector<bool> done_rows_;
    std::unique_ptr<dialogcontrols::Ticker> ticker_;
    QV::UIA::TimerNode* tickNode_ = nullptr;
    std::atomic<bool> done_{false};
    EngineProgressDialog* outer_ = nullptr;
};

class ZantrelEngineDialogs : public BEngineDialogs, public ScriptArrayDialogs {
public:
    // The content-missing dialog (the missing-files dialog of the main
    // window's dialogs): shown for the folder to search from and the
    // unresolved set, answers kContinue, kContinueResolved or kCancelLoad,
    // or kContentLocated when it found everything. `libraryName` is null for
    // a load ("Content Missing") and names the library whose folder is
    // looked for otherwise ("Library Content Missing").
    using ContentMissingDialog = std::function<int32_t(QV::UIA::WindowBase* parent, const BPath& folder,
                                                       SER::UnresolvedFileSet& unresolved, const char* libraryName)>;
    static constexpr int32_t kContentLocated = 3;

    ZantrelEngineDialogs();
    ~ZantrelEngineDialogs() override;

    void setParentWindow(QV::UIA::WindowBase* parent) noexcept { parent_ = parent; }
    // The pictures and fonts of the progress dialog; not owned.
    void setResourceManager(QV::QGL::ResourceManager* resources) noexcept { resources_ = resources; }
    QV::UIA::WindowBase* parentWindow() const noexcept { return parent_; }
    void setContentMissingDialog(ContentMissingDialog dialog) { contentMissing_ = std::move(dialog); }
    int32_t progressDepth() const noexcept { return depth_.load(); }
    bool browsing() const noexcept { return browsing_; }

    void runWithProgress(ProgressTask task, void* context, const char* title) override;
    bool isProgressRunning() override { return depth_.load() > 0; }
    int32_t askForMissingContent(const BPath& path, SER::UnresolvedFileSet& loadContext) override;
    bool missingContentShown() override { return contentMissingShown_; }
    void clearMissingContentShown() override { contentMissingShown_ = false; }
    void setCancelContinues(bool flag) override { browsing_ = flag; }
    bool canShowProgress() override { return true; }
    bool saveIntegerArray(const std::string& name, const std::vector<int32_t>& values,
                          const BPath& initialPath) override;
    bool saveTextArray(const std::string& name, const std::vector<std::string>& texts,
                       const BPath& initialPath) override;
    bool loadIntegerArray(const std::string& name, std::vector<int32_t>& values, const BPath& initialPath) override;
    bool loadTextArray(const std::string& name, std::vector<std::string>& texts, const BPath& initialPath) override;
    bool chooseFolder(const char* title, BPath& folder) override;
    // The locate-sample dialog, in the folder of `current` (or its nearest
    // existing parent) with its file name proposed.
    BPath chooseSampleFile(const BPath& current) override;
    // The content-missing dialog for a library's folder, with `parent` as
    // its owner (null: none); 0 when no dialog is installed.
    int32_t askForLibraryContent(QV::UIA::WindowBase* parent, const BPath& folder, SER::UnresolvedFileSet& missing,
                                 const std::string& libraryName);
    // save_array and load_array in their dialog modes: the array file
    // dialogs (kinds 14 and 26) over the parent window, in the native path
    // form; empty when the user cancelled, no parent window is open, or
    // the GUI loop no longer runs.
    std::string chooseArrayFileToLoad(const std::string& startFolder) override;
    std::string chooseArrayFileToSave(const std::string& startFolder, const std::string& suggestedName) override;

    // Runs `ask` on the GUI thread: at once on it (or when no GUI thread can
    // be reached); from another thread through the GUI thread's closure
    // queue, waiting for the answer. A question the GUI loop can no longer
    // take, or one still queued when these dialogs go, answers empty.
    std::string askOnGuiThread(std::function<std::string()> ask);

private:

    bool hasNativeParent() const;
    // The path chosen in the save dialog, with the array extension.
    bool chooseArrayTarget(const BPath& initialPath, BPath& target);
    bool chooseArraySource(const BPath& initialPath, BPath& source);

    QV::UIA::WindowBase* parent_ = nullptr;
    QV::QGL::ResourceManager* resources_ = nullptr;
    ContentMissingDialog contentMissing_;
    bool contentMissingShown_ = false;
    bool browsing_ = false;
    std::atomic<int32_t> depth_{0};
    // The innermost dialog's front end and the thread running its operation.
    QGLProgressDialogFrontend* activeFrontend_ = nullptr;
    std::atomic<uint32_t> workerThread_{0};
    // Held while the dialogs live: a question queued for the GUI thread
    // looks at it before it touches them.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

class ZantrelFormManager;
// Lets the user find the folder of the content library (libraryId, subId)
// that has gone missing: a folder chooser for the product's own library
// (0, 0) and for user libraries (sub-id not 0, taken only when an
// instrument in the folder names that sub-id), the content-missing dialog
// for the library's descriptor file otherwise. On success the library's
// registry record is written and the browser's first tab refreshed. GUI
// thread.
bool locateLibraryFolder(ZantrelFormManager& manager, int32_t libraryId, uint32_t subId);
// The library word of the first instrument file below `folder` whose
// header carries one (a user library's sub-id in the high 16 bits); false
// when none does.
bool findLibraryWord(const BPath& folder, uint32_t& word);

// --- Script array files ---------------------------------------------------------------
// A text file: the array's name on the first line, then one value per line.
// The write replaces the target whole or not at all; a target marked
// read-only stays as it is, and the write fails.
bool writeScriptArrayFile(const BPath& target, const std::string& name, const std::vector<std::string>& lines);
// The values after the name line (a trailing empty line is not a value);
// false when the file cannot be read.
bool readScriptArrayFile(const BPath& source, std::vector<std::string>& lines);
// The lines of a file's bytes (also what the fuzz target drives): "\n" or
// "\r\n" ends a line.
std::vector<std::string> splitScriptArrayLines(const char* bytes, std::size_t size);
