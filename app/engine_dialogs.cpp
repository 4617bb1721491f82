/*
 * Puts the engine's questions and long operations in front of the user. An operation runs on a
 * worker thread and writes its progress into a locked state, which a timer on the dialog's thread
 * copies out and shows; cancel presses travel back through atomic flags that the operation polls.
 * File choosers asked for from another thread are queued to the GUI thread while the asker waits.
 * The rest stores script arrays as text files, one value a line after a name line, and finds a
 * content library's folder again.
 */
#include "app/engine_dialogs.h"

#include "app/dialog_controls.h"
#include "app/dialog_progress_bar.h"
#include "app/file_dialog.h"
#include "app/form_manager.h"
#include "app/option_dialogs.h"

#include "engine/settings/content_libraries.h"
#include "engine/base/gui_calls.h"
#include "engine/settings/content_library.h"
#include "engine/files/folder_scanner.h"
#include "engine/files/patch_header.h"
#include "engine/base/sync_job_executor.h"
#include "engine/model/engine.h"
#include "engine/paths/path_file_operations.h"

#include "ui/toolkit/label_control.h"
#include "ui/toolkit/list_control.h"
#include "ui/toolkit/text_item.h"
#include "ui/window/timer_manager.h"
#include "ui/window/window_base.h"
#include "ui/window/window_description.h"

#include "varave/gp/critical_section.h"
#include "varave/gp/file_system.h"
#include "varave/gp/thread.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

// The innermost dialog now running. Each dialog remembers the one it replaced in its outer_ field
// and puts it back when it ends.
EngineProgressDialog* gRunningProgress = nullptr;

// The "Progress" worker of one runWithProgress call: waits until the
// dialog's window exists, runs the operation, marks the dialog done.
class ProgressWorker : public QV::GP::Thread {
public:
    // Holds references only, so the event, the dialog and the function have to outlive the thread;
    // runWithProgress joins it before they go out of scope.
    ProgressWorker(QV::GP::Event& up, EngineProgressDialog& dialog,
                   const std::function<void(QGLProgressDialogFrontend&)>& run)
        : up_(up), dialog_(dialog), run_(run)
    {
    }
    // The order matters: the dialog is marked done only after the operation has returned, and
    // finished is stored last. The dialog may therefore close before finished is true. The cancel
    // that runWithProgress then presses has no effect, as nobody reads that front end any more.
    void run() override
    {
        up_.wait();
        run_(dialog_.frontend());
        dialog_.setDone();
        finished.store(true);
    }
    std::atomic<bool> finished{false};

private:
    QV::GP::Event& up_;
    EngineProgressDialog& dialog_;
    const std::function<void(QGLProgressDialogFrontend&)>& run_;
};

// The item list's text: a path wider than its column gives up folders to
// the truncation text, so that the file's name still shows.
class PathTextPainter final : public QV::QGL::ListTextPainter {
public:
    void paintText(QV::UIA::Picture& picture, const QV::GP::Rect& rect, const std::string& text, QV::QGL::Font* font,
                   uint32_t colour, const std::string& truncation) const override
    {
        QV::QGL::DETAIL::TextItem shortened;
        shortened.elision = QV::QGL::DETAIL::TextItem::kElidePath;
        shortened.alternate = truncation;
        ListTextPainter::paintText(picture, rect, shortened.elided(text, font, rect.width() - 4), font, colour,
                                   truncation);
    }
};

// Lists are given this object's address, so it has static lifetime and outlives the dialogs that
// use it.
const PathTextPainter gPathTextPainter;

bool windowIsNative(const QV::UIA::WindowBase* window)
{
    return window && window->getHandle() != platform::window::kNoWindow;
}

} // namespace

// --- The front end -----------------------------------------------------------------------

void EngineProgressFrontend::setBarCount(int32_t bars, int32_t buttons)
{
    bool verifyingStarts = false;
    {
        // The decision is taken under the lock but acted on after its release, because addLine
        // takes the same lock itself.
        std::lock_guard guard(lock_);
        state_.bars = std::clamp(bars, 0, kBars);
        // There are never more buttons than bars: 1 bar with 2 buttons asked for gives 1 button.
        state_.buttons = std::clamp(std::min(bars, buttons), 0, kBars);
        state_.layoutChanged = true;
        // True for one call at most, since verifying_ stays set afterwards; a later change of
        // layout does not add the line a second time.
        verifyingStarts = (operationKind == 8 || operationKind == 9) && !verifying_;
        verifying_ = verifying_ || verifyingStarts;
    }
    if (verifyingStarts) {
        addLine(kVerifyingLine);
        // addLine enters its row as done, but the check is still going on, so the new row is put
        // back to pending.
        std::lock_guard guard(lock_);
        state_.items.back().done = false;
    }
}

// The caller must hold lock_; this touches the shared state without taking it.
void EngineProgressFrontend::appendItem(const std::string& text, bool done)
{
    state_.items.push_back({text, done});
    state_.itemsChanged = true;
}

// Enters the rows as pending, the whole list under one lock, so that the display cannot pick up
// half of it. A later setProgress with a done count lights them up.
void EngineProgressFrontend::addLines(const std::vector<std::string>& texts)
{
    std::lock_guard guard(lock_);
    for (const std::string& text : texts)
        appendItem(text, false);
}

void EngineProgressFrontend::addLine(const std::string& text)
{
    std::lock_guard guard(lock_);
    appendItem(text, true);
    state_.shownItem = int32_t(state_.items.size()) - 1;
    // The second row's arrival shows that the check is over: the verifying text in row 0 is
    // replaced by the verified text and marked done, while the new text stays in row 1.
    if (verifying_ && state_.items.size() == 2)
        state_.items[0] = {kVerifiedLine, true};
}

void EngineProgressFrontend::setBars(const float* values, const char* const* labels, int32_t count)
{
    // A done count of -1 tells setProgress to leave the item rows alone.
    setProgress(values, labels, count, -1);
}

void EngineProgressFrontend::setProgress(const float* values, const char* const* labels, int32_t count,
                                         int32_t doneCount)
{
    std::lock_guard guard(lock_);
    // Missing arrays skip the bars altogether, and a null label leaves that one bar as it was.
    // Fractions are held within 0 and 1, so a value of 1.3 shows as a full bar.
    for (int32_t i = 0; values && labels && i < std::min(count, int32_t(kBars)); ++i) {
        if (!labels[i])
            continue;
        state_.fractions[size_t(i)] = std::clamp(values[i], 0.0f, 1.0f);
        state_.texts[size_t(i)] = labels[i];
        state_.barsChanged = true;
    }
    if (doneCount < 0)
        return;
    // The negative count has been dealt with above, since it would turn into a huge number here.
    // With 5 rows and a count of 2, rows 0 and 1 are done and row 2, the first pending one, is
    // scrolled into view. With a count of 5 the shown row is 4, the last.
    const size_t done = std::min(size_t(doneCount), state_.items.size());
    for (size_t row = 0; row < state_.items.size(); ++row)
        state_.items[row].done = row < done;
    state_.shownItem = int32_t(std::min(done, state_.items.empty() ? 0 : state_.items.size() - 1));
    state_.itemsChanged = true;
}

bool EngineProgressFrontend::takeButtonRequest(int32_t index)
{
    if (index < 0 || index >= kBars)
        return false;
    // Reading the flag also clears it, so one press is reported once, even if the operation polls
    // many times.
    return pressed_[size_t(index)].exchange(false);
}

void EngineProgressFrontend::setTitle(const std::string& text)
{
    std::lock_guard guard(lock_);
    state_.status = text;
    state_.statusChanged = true;
}

void EngineProgressFrontend::resetBars(int32_t mode, int32_t maximum)
{
    std::lock_guard guard(lock_);
    // Mode 1 turns the busy display on and all other modes turn it off; the maximum is handed to
    // the bars as their busy step.
    state_.busy = mode == 1;
    state_.busyStep = maximum;
    state_.busyChanged = true;
}

// Called from the dialog's side while the operation polls on its own thread. The flag is atomic,
// so a press needs no lock and does not wait for the operation.
void EngineProgressFrontend::press(int32_t index) noexcept
{
    if (index >= 0 && index < kBars)
        pressed_[size_t(index)].store(true);
}

// Hands the display one consistent copy of everything changed since the last call. With nothing
// changed it returns false and leaves the caller's state untouched.
bool EngineProgressFrontend::take(State& into)
{
    std::lock_guard guard(lock_);
    const bool changed =
        state_.layoutChanged || state_.barsChanged || state_.itemsChanged || state_.statusChanged || state_.busyChanged;
    if (!changed)
        return false;
    // Copied before the flags are cleared, so the copy still tells show which parts to redraw.
    // Several changes between two ticks are merged into one redraw.
    into = state_;
    state_.layoutChanged = state_.barsChanged = state_.itemsChanged = state_.statusChanged = state_.busyChanged =
        false;
    // A row is scrolled to once; without this, the next unrelated change would carry the same
    // request again.
    state_.shownItem = -1;
    return true;
}

// --- The dialog ---------------------------------------------------------------------------

EngineProgressDialog::EngineProgressDialog(QV::QGL::ResourceManager* resources, EngineProgressFrontend& frontend,
                                           QV::GP::Event& up)
    : frontend_(frontend), up_(up)
{
    setResourceManager(resources);
    form_.setResourceManager(resources);
    form_.loadResource(kFormId);
    for (size_t row = 0; row < kBarIds.size(); ++row) {
        if (DialogProgressBar* bar = findDialogProgressBar(form_, kBarIds[row]))
            bar->setBarLook(kBarColour, kBarFont);
        // The presses arrive in onControlEvent, which finds the row from the button's id.
        if (QV::QGL::Control* cancel = form_.findControl(kCancelIds[row]))
            cancel->addListener(this);
        // Every row hidden until the operation's layout.
        for (int32_t id : {kBarIds[row], kBarFrameIds[row], kCancelIds[row], kCancelFrameIds[row]})
            if (QV::QGL::Control* control = form_.findControl(id)) {
                control->setVisible(false);
                control->setEnabled(false);
            }
    }
    if (auto* items = dialogcontrols::typedControl<QV::QGL::ListControl>(form_, kItemsId, "List")) {
        styleDialogList(items, true, kItemsColour);
        items->setHorizontalScrollbarPolicy(QV::QGL::ListControl::kNever);
        items->setHeaderText(0, "items", items->rect().width() - 1);
        items->setTextPainter(&gPathTextPainter);
        // The items still to come are dimmed; each lights up once done.
        items->setPendingTextColour(kPendingItemColour);
    }
    // Only the operation's end closes it.
    setClosePermissions(0);
}

// runModal cancels its timer and clears the node itself, so this acts only when runModal was left
// before it got that far. The timer must not outlive the ticker it calls.
EngineProgressDialog::~EngineProgressDialog()
{
    if (tickNode_)
        QV::UIA::cancelTimer(ticker_.get(), tickNode_);
}

EngineProgressDialog* EngineProgressDialog::running() noexcept { return gRunningProgress; }

// Reads the rows as last shown by show, not the front end's present state; a row outside the list
// counts as not done.
bool EngineProgressDialog::itemDone(int32_t row) const
{
    return row >= 0 && size_t(row) < done_rows_.size() && done_rows_[size_t(row)];
}

// False when the form or the window could not be opened. If the form fails, the event that
// releases the worker has not been set, and the caller has to set it.
bool EngineProgressDialog::runModal(QV::UIA::WindowBase* parent, const char* title)
{
    if (!openForm(form_, -1))
        return false;
    // The timer and the running pointer are in place before the window is created, because
    // createWindow returns only when the dialog is over and the lines after it undo both.
    ticker_ = std::make_unique<dialogcontrols::Ticker>([this] { tick(); });
    tickNode_ = QV::UIA::startTimer(ticker_.get(), 40);
    outer_ = gRunningProgress;
    gRunningProgress = this;
    const bool ran =
        createWindow(dialogcontrols::modalDescription(parent, QV::UIA::WindowDescription::kNoSystemMenu, title));
    gRunningProgress = outer_;
    QV::UIA::cancelTimer(ticker_.get(), tickNode_);
    tickNode_ = nullptr;
    return ran;
}

bool EngineProgressDialog::handleEvent(int32_t code, intptr_t data)
{
    // The base class goes first, so the dialog has handled its own creation before the worker is
    // let loose on it.
    const bool handled = QV::QGL::Dialog::handleEvent(code, data);
    // The operation starts once the window exists.
    if (code == QV::UIA::kWindowCreatedEvent)
        up_.set();
    return handled;
}

bool EngineProgressDialog::onControlEvent(int32_t controlId, int32_t code, intptr_t)
{
    if (code != QV::QGL::kValueChangedEvent)
        return false;
    // The position of the id in the table is the row: the second cancel button presses flag 1. The
    // dialog stays open, as a cancel is just a request that the operation has to pick up.
    const auto at = std::find(kCancelIds.begin(), kCancelIds.end(), controlId);
    if (at == kCancelIds.end())
        return false;
    frontend_.press(int32_t(at - kCancelIds.begin()));
    return true;
}

void EngineProgressDialog::tick()
{
    // The worker only marks the dialog as done; the window is closed here, on the thread that runs
    // it. Pending changes are shown before that test, so a closing dialog still displays what was
    // taken in this tick.
    EngineProgressFrontend::State state;
    if (frontend_.take(state))
        show(state);
    if (isDone())
        close();
}

void EngineProgressDialog::show(const EngineProgressFrontend::State& state)
{
    // A hidden control is also disabled so that it takes no input. A control the form does not
    // have is passed over.
    const auto setShown = [this](int32_t id, bool on) {
        if (QV::QGL::Control* control = form_.findControl(id)) {
            control->setVisible(on);
            control->setEnabled(on);
        }
    };
    // With 2 bars and 1 button, rows 0 and 1 show their bars and frames, and row 0 alone shows a
    // cancel button.
    if (state.layoutChanged)
        for (int32_t row = 0; row < int32_t(kBarIds.size()); ++row) {
            setShown(kBarIds[size_t(row)], row < state.bars);
            setShown(kBarFrameIds[size_t(row)], row < state.bars);
            setShown(kCancelIds[size_t(row)], row < state.buttons);
            setShown(kCancelFrameIds[size_t(row)], row < state.buttons);
        }
    for (size_t row = 0; row < kBarIds.size(); ++row) {
        DialogProgressBar* bar = findDialogProgressBar(form_, kBarIds[row]);
        if (!bar)
            continue;
        // Fractions and texts are set for all rows, hidden ones included, so a row that a later
        // layout reveals already has its values.
        if (state.barsChanged) {
            bar->setBarFraction(state.fractions[row]);
            bar->setBarText(state.texts[row]);
        }
        if (state.busyChanged)
            bar->setBarBusy(state.busy, state.busyStep);
    }
    // A message longer than the dialog is wide (the advice to resave an old
    // patch, a long instrument or library name) goes on over the status
    // line's second line instead of being cut at its right edge.
    if (state.statusChanged)
        if (auto* status = dialogcontrols::typedControl<QV::QGL::LabelControl>(form_, kStatusId, "Label"))
            status->setTextString(dialogcontrols::wrapText(state.status, status->font(), status->rect().width()));
    if (state.itemsChanged) {
        // Kept beside the list control so that itemDone can answer without asking the control.
        // Both are rebuilt from the same items and agree row by row.
        done_rows_.clear();
        for (const EngineProgressFrontend::Item& item : state.items)
            done_rows_.push_back(item.done);
        if (auto* items = dialogcontrols::typedControl<QV::QGL::ListControl>(form_, kItemsId, "List")) {
            items->clearRows();
            for (const EngineProgressFrontend::Item& item : state.items) {
                const int32_t row = items->addRow();
                items->setCellText(row, 0, item.text);
                items->setRowDone(row, item.done);
            }
            items->refreshListData();
            // A shown item of -1 means that no scrolling was asked for. The upper bound also
            // covers an empty list, for which setProgress reports row 0.
            if (state.shownItem >= 0 && state.shownItem < items->rowCount())
                items->ensureRowVisible(state.shownItem);
        }
    }
    form_.invalidate();
}

// --- The engine dialogs ----------------------------------------------------------------------

ZantrelEngineDialogs::ZantrelEngineDialogs() = default;

// Takes itself out of the global slot only if it is the object installed there; otherwise another
// object's registration would be lost.
ZantrelEngineDialogs::~ZantrelEngineDialogs()
{
    if (scriptArrayDialogs() == this)
        setScriptArrayDialogs(nullptr);
}

bool ZantrelEngineDialogs::hasNativeParent() const { return windowIsNative(parent_); }

void ZantrelEngineDialogs::runWithProgress(ProgressTask task, void* context, const char* title)
{
    // An operation that asks for progress itself, from the worker, runs
    // there and reports to the dialog that already shows: the toolkit's
    // windows belong to the thread that runs them.
    if (depth_.load() > 0 && currentSystemThreadId() == workerThread_.load() && activeFrontend_) {
        // The depth stays above zero for as long as the nested task runs, so a further request
        // from inside it is recognised in the same way.
        depth_.fetch_add(1);
        runTaskFor(currentSystemThreadId(), task, *activeFrontend_, context);
        depth_.fetch_sub(1);
        return;
    }
    // A worker of the engine's own (not the GUI thread) cannot run a
    // window: its operation runs where it is, without a display.
    const QV::GP::MainThread* gui = QV::GP::mainThread();
    if (gui && gui->handle.hasHandle() && gui->handle.id() != currentSystemThreadId()) {
        depth_.fetch_add(1);
        // The base class runs the task without this dialog. The depth is raised here as well, so
        // that it covers operations that have no display.
        BEngineDialogs::runWithProgress(task, context, title);
        depth_.fetch_sub(1);
        return;
    }
    // Matched by the lowering at the end; the count stays raised until the worker has been joined,
    // not just until the window has closed.
    raiseModalDialogCount();
    depth_.fetch_add(1);
    QV::GP::Event up;
    up.create();
    EngineProgressFrontend frontend;
    EngineProgressDialog dialog(resources_, frontend, up);
    // Read here because the body below runs on the worker, where the same call would give the
    // worker's id instead of the caller's.
    const uint32_t caller = currentSystemThreadId();
    // Saved so that a call made while another is active can put the outer operation's front end
    // and worker back when it ends.
    QGLProgressDialogFrontend* outerFrontend = activeFrontend_;
    const uint32_t outerWorker = workerThread_.load();
    // Set before the worker starts, since a nested request from the worker reads it to find where
    // to report.
    activeFrontend_ = &frontend;
    const std::function<void(QGLProgressDialogFrontend&)> body = [&](QGLProgressDialogFrontend& reportTo) {
        // Stored by the running thread itself before the task begins, so that the task's first
        // nested request already matches. When no thread could be started this is the calling
        // thread, and nested requests still take the short way.
        workerThread_.store(currentSystemThreadId());
        runTaskFor(caller, task, reportTo, context);
    };
    // The function is a named local because the worker keeps a reference to it; a temporary would
    // be gone before the thread called it.
    ProgressWorker worker(up, dialog, body);
    if (worker.startThread("Progress", 0)) {
        if (!dialog.runModal(parent_, title))
            up.set(); // no dialog: the operation still runs, without a display
        // A dialog that ended before its operation asks the operation to
        // stop (the second row's cancel) and waits for it.
        if (!worker.finished.load())
            frontend.press(1);
        // Up to this point the worker may still use the event, the dialog, the front end and the
        // body, all of which are locals of this call.
        worker.handle.join();
        worker.handle.close();
    } else {
        // No thread: the operation runs here, as it would without a GUI.
        body(frontend);
    }
    // Put back after the join, so the finished operation can no longer look at them.
    activeFrontend_ = outerFrontend;
    workerThread_.store(outerWorker);
    depth_.fetch_sub(1);
    lowerModalDialogCount();
}

int32_t ZantrelEngineDialogs::askForMissingContent(const BPath& path, SER::UnresolvedFileSet& loadContext)
{
    // Set even when no handler is installed, in which case the load simply continues. The
    // handler's last argument is a library name, and null here because the question is about a
    // file being loaded.
    contentMissingShown_ = true;
    const int32_t answer =
        contentMissing_ ? contentMissing_(hasNativeParent() ? parent_ : nullptr, path, loadContext, nullptr) : kContinue;
    // While the user steps through a folder a cancel only skips the file.
    if (answer == kCancelLoad && browsing_)
        return kContinueResolved;
    return answer;
}

bool ZantrelEngineDialogs::chooseArrayTarget(const BPath& initialPath, BPath& target)
{
    if (!hasNativeParent())
        return false;
    CustomFileDialog dialog(parent_);
    dialog.setKind(kSaveScriptArrayDialog);
    // A file path supplies both the start folder and the suggested name; a folder path supplies
    // the folder and leaves the name empty.
    dialog.setStartFolder(initialPath.isFile() ? initialPath.parent() : initialPath);
    if (!dialog.run(initialPath.isFile() ? initialPath.leaf() : BPath()) || dialog.selectedCount() < 1)
        return false;
    target = dialog.selectedPath(0);
    if (target.isEmpty())
        return false;
    // Compared in upper case, so "notes.zqa" and "notes.ZQA" both stay as they are; other names go
    // through shortenLeaf with zqa as the extension.
    if (target.extensionUpper() != "ZQA")
        target.shortenLeaf("zqa", 0);
    return true;
}

// Unlike the save side, the chosen path must also exist. The source may have been overwritten even
// when the result is false, so callers have to look at the result first.
bool ZantrelEngineDialogs::chooseArraySource(const BPath& initialPath, BPath& source)
{
    if (!hasNativeParent())
        return false;
    CustomFileDialog dialog(parent_);
    dialog.setKind(kLoadScriptArrayDialog);
    dialog.setStartFolder(initialPath.isFile() ? initialPath.parent() : initialPath);
    if (!dialog.run(BPath()) || dialog.selectedCount() < 1)
        return false;
    source = dialog.selectedPath(0);
    return !source.isEmpty() && source.exists();
}

namespace {

// A question another thread put to the GUI thread. The GUI thread takes it
// (or finds it withdrawn) under the lock, so that an asker that gives up
// never leaves a dialog to answer nobody.
struct GuiQuestion {
    // A question goes from queued to taken to answered, or from queued to withdrawn. Once taken it
    // cannot be withdrawn, which is what lets the asker wait for the user without a time limit.
    enum State { kQueued, kTaken, kAnswered, kWithdrawn };
    std::mutex lock;
    std::condition_variable answered;
    State state = kQueued;
    std::string answer;
};

// How often a waiting asker looks whether the GUI loop has gone away.
constexpr std::chrono::milliseconds kGuiQuestionCheck{20};

// The caller is the GUI thread, or no GUI thread can be reached: a question
// is shown (or refused) on the calling thread.
bool asksOnCallingThread() noexcept
{
    const uint32_t gui = QV::UIA::asyncEventThreadId();
    return gui == 0 || gui == currentSystemThreadId() || !guiThreadQueue();
}

// The trailing slash marks the text as a folder: "/a/b" becomes "/a/b/", and a file name can then
// be appended directly. An empty text gives an empty path.
BPath nativeFolderPath(const std::string& folder)
{
    BPath path;
    if (!folder.empty())
        path.setText(folder.back() == '/' ? folder : folder + "/", BPath::kNativeStyle);
    return path;
}

std::string nativePathText(const BPath& path)
{
    std::string text;
    if (!path.isEmpty())
        path.toStdString(text, BPath::kNativeStyle);
    return text;
}

} // namespace

// Returns the empty string when the user cancels, when the question could not be queued and when
// it was withdrawn; the asker cannot tell these apart.
std::string ZantrelEngineDialogs::askOnGuiThread(std::function<std::string()> ask)
{
    if (asksOnCallingThread())
        return ask();
    // Shared between the asker and the queued call, because the asker may give up and return while
    // the call is still in the queue.
    auto question = std::make_shared<GuiQuestion>();
    // Holds the dialogs' life token weakly, so a waiting question does not keep it alive and can
    // see that it has gone. The question function is copied in, since the asker's own copy may no
    // longer exist.
    const bool queued = invokeInGuiThread([question, alive = std::weak_ptr<int>(alive_), ask] {
        {
            std::lock_guard hold(question->lock);
            if (question->state != GuiQuestion::kQueued)
                return;
            question->state = GuiQuestion::kTaken;
        }
        // The dialogs may have gone while the question waited in the queue.
        std::string answer = alive.expired() ? std::string() : ask();
        {
            // The dialog above ran without the lock. Holding it there would block the asker, which
            // needs the lock to wake up and look at the state.
            std::lock_guard hold(question->lock);
            question->answer = std::move(answer);
            question->state = GuiQuestion::kAnswered;
        }
        question->answered.notify_all();
    });
    if (!queued)
        return {};
    std::unique_lock hold(question->lock);
    for (;;) {
        // Wakes every 20 milliseconds even without an answer, because a GUI loop that has stopped
        // would notify nobody. The state is tested under the lock, so an answer given before the
        // wait began is not missed.
        if (question->answered.wait_for(hold, kGuiQuestionCheck,
                                        [&] { return question->state == GuiQuestion::kAnswered; }))
            return question->answer;
        // Once taken, the GUI thread answers; a question still queued when
        // the loop stopped would never be.
        if (question->state == GuiQuestion::kQueued && (!QV::UIA::asyncEventsRunning() || !guiThreadQueue())) {
            // Set under the lock, so if the call does run later, it finds the question no longer
            // queued and returns without opening a dialog.
            question->state = GuiQuestion::kWithdrawn;
            return {};
        }
    }
}

std::string ZantrelEngineDialogs::chooseArrayFileToLoad(const std::string& startFolder)
{
    // The folder is captured by value, as the question may run after the asker has returned.
    return askOnGuiThread([this, startFolder] {
        BPath source;
        return chooseArraySource(nativeFolderPath(startFolder), source) ? nativePathText(source) : std::string();
    });
}

std::string ZantrelEngineDialogs::chooseArrayFileToSave(const std::string& startFolder,
                                                        const std::string& suggestedName)
{
    return askOnGuiThread([this, startFolder, suggestedName] {
        // The folder "/a" and the name "x.zqa" give "/a/x.zqa", which chooseArrayTarget splits
        // again into start folder and suggested name. Without a name the path stays a folder.
        BPath initial = nativeFolderPath(startFolder);
        if (!suggestedName.empty())
            initial.setText(nativePathText(initial) + suggestedName, BPath::kNativeStyle);
        BPath target;
        return chooseArrayTarget(initial, target) ? nativePathText(target) : std::string();
    });
}

bool ZantrelEngineDialogs::saveIntegerArray(const std::string& name, const std::vector<int32_t>& values,
                                            const BPath& initialPath)
{
    BPath target;
    if (!chooseArrayTarget(initialPath, target))
        return false;
    // Numbers are written as decimal text, which loadIntegerArray reads back unchanged.
    std::vector<std::string> lines;
    lines.reserve(values.size());
    for (int32_t value : values)
        lines.push_back(std::to_string(value));
    return writeScriptArrayFile(target, name, lines);
}

bool ZantrelEngineDialogs::saveTextArray(const std::string& name, const std::vector<std::string>& texts,
                                         const BPath& initialPath)
{
    BPath target;
    return chooseArrayTarget(initialPath, target) && writeScriptArrayFile(target, name, texts);
}

// The name is not used: the file's own name line is dropped on reading and not compared with the
// array's.
bool ZantrelEngineDialogs::loadIntegerArray(const std::string&, std::vector<int32_t>& values,
                                            const BPath& initialPath)
{
    BPath source;
    std::vector<std::string> lines;
    if (!chooseArraySource(initialPath, source) || !readScriptArrayFile(source, lines))
        return false;
    // Collected apart from the caller's values, which are replaced only after the last line has
    // been accepted.
    std::vector<int32_t> read;
    read.reserve(lines.size());
    for (const std::string& line : lines) {
        char* end = nullptr;
        // strtol sets errno on overflow but does not reset it, so an old ERANGE would make a good
        // line look bad.
        errno = 0;
        // A long may have 64 bits, so the 32-bit range is tested as well as ERANGE. "12" is taken;
        // "12x" fails because reading stops at the x, and "2147483648" fails as one above the
        // largest value.
        const long value = std::strtol(line.c_str(), &end, 10);
        // A line that is not a whole 32-bit number makes the file no array
        // of numbers: the values stay as they were.
        if (line.empty() || end == line.c_str() || *end != '\0' || errno == ERANGE || value < INT32_MIN ||
            value > INT32_MAX)
            return false;
        read.push_back(int32_t(value));
    }
    values = std::move(read);
    return true;
}

bool ZantrelEngineDialogs::loadTextArray(const std::string&, std::vector<std::string>& texts,
                                         const BPath& initialPath)
{
    BPath source;
    // The texts are replaced only when the file has been read completely; a cancelled or failed
    // load leaves them as they were.
    return chooseArraySource(initialPath, source) && readScriptArrayFile(source, texts);
}

// The folder serves as the start on the way in and as the result on the way out; it keeps its
// value when the user cancels.
bool ZantrelEngineDialogs::chooseFolder(const char* title, BPath& folder)
{
    CustomFileDialog dialog(parent_);
    dialog.setKind(kLocateFolderDialog);
    dialog.setStartFolder(folder);
    BPath prompt;
    // The dialog takes its prompt as a path, so the title is wrapped in one; a null or empty title
    // leaves the prompt empty.
    if (title && *title)
        prompt.setText(title, BPath::kNativeStyle);
    if (!dialog.run(prompt) || dialog.selectedCount() < 1 || dialog.selectedPath(0).isEmpty())
        return false;
    folder = dialog.selectedPath(0);
    return true;
}

BPath ZantrelEngineDialogs::chooseSampleFile(const BPath& current)
{
    CustomFileDialog dialog(parent_);
    dialog.setKind(kLocateSampleDialog);
    // The file may be missing along with its folder, so the start folder comes from
    // existingFolderOf. The old leaf is still offered as the name to look for.
    dialog.setStartFolder(existingFolderOf(current));
    if (!dialog.run(current.leaf()) || dialog.selectedCount() < 1)
        return BPath();
    return dialog.selectedPath(0);
}

int32_t ZantrelEngineDialogs::askForLibraryContent(QV::UIA::WindowBase* parent, const BPath& folder,
                                                   SER::UnresolvedFileSet& missing, const std::string& libraryName)
{
    // Passes the library's name, which askForMissingContent leaves null. Without a handler the
    // answer is 0.
    return contentMissing_ ? contentMissing_(parent, folder, missing, libraryName.c_str()) : 0;
}

// --- Locating a library's folder -----------------------------------------------------------

bool findLibraryWord(const BPath& folder, uint32_t& word)
{
    // Looks through the files of a folder before going down into its subfolders, so the match
    // nearest the top is preferred along each branch. The word is written only when one is found.
    BFolderScanner scanner;
    if (scanner.first(folder, false, 0, false, true, false) != BFolderScanner::kStarted)
        return false;
    std::vector<BPath> folders;
    while (scanner.next() == BFolderScanner::kEntry) {
        const BPath& entry = scanner.currentPath();
        if (scanner.isFolder()) {
            // Subfolders are put aside and searched after this scanner is closed, so that going
            // deeper does not hold a scan open at each level.
            folders.push_back(entry);
            continue;
        }
        uint16_t libraryId = 0;
        uint32_t found = 0;
        // The extension is tested first, so headers are read for ZQI files alone. A word of 0
        // counts as no library, and the search goes on.
        if (entry.extensionUpper() == "ZQI" && libraryReference(entry, libraryId, found) && found != 0) {
            word = found;
            return true;
        }
    }
    scanner.close();
    for (BPath& below : folders) {
        below.markAsFolder();
        if (findLibraryWord(below, word))
            return true;
    }
    return false;
}

namespace {

// Null when the manager has no engine, or when the engine's dialogs are of another class; callers
// have to test for it.
ZantrelEngineDialogs* programDialogs(ZantrelFormManager& manager)
{
    BEngine* engine = manager.engine();
    return engine ? dynamic_cast<ZantrelEngineDialogs*>(engine->engineDialogs()) : nullptr;
}

// The main window, which owns the library dialogs.
QV::UIA::WindowBase* libraryDialogParent(ZantrelFormManager& manager)
{
    ZantrelEngineDialogs* dialogs = programDialogs(manager);
    return dialogs ? dialogs->parentWindow() : nullptr;
}

bool chooseLibraryFolder(ZantrelFormManager& manager, const BPath& start, BPath& picked)
{
    CustomFileDialog dialog(libraryDialogParent(manager));
    dialog.setKind(kLocateFolderDialog);
    dialog.setStartFolder(start);
    if (!dialog.run(BPath()) || dialog.selectedCount() < 1)
        return false;
    picked = dialog.selectedPath(0);
    return !picked.isEmpty();
}

} // namespace

bool locateLibraryFolder(ZantrelFormManager& manager, int32_t libraryId, uint32_t subId)
{
    ContentLibrary* library = findContentLibrary(libraryId, subId);
    if (!library)
        return false;
    bool located = false;
    // Three ways to locate: with both ids 0 the chosen folder is taken as it is, with only the sub
    // id 0 the missing-content dialog looks for the descriptor, and with a sub id the chosen
    // folder has to contain a file that refers to it.
    if (subId == 0 && libraryId == 0) {
        BPath picked;
        if (chooseLibraryFolder(manager, library->contentFolder(), picked)) {
            library->setContentFolder(picked);
            located = true;
        }
    } else if (subId == 0) {
        // The dialog works on a set of missing files, so the library's descriptor goes in as the
        // one entry, and its new place comes back in that entry's newPath.
        SER::UnresolvedFileSet missing;
        BPath descriptor;
        if (library->descriptorPath(descriptor))
            missing.insert({descriptor, BPath(), SER::kNoTime, SER::kFileMissing});
        // The search starts in the nearest folder that is still there. A
        // folder path's parent is the path itself, so each step drops the
        // last name.
        BPath start = library->contentFolder();
        if (start.isFile())
            start = start.parent();
        // If "/a/b/c" and "/a/b" are gone but "/a" exists, the loop drops two names and stops at
        // "/a". When a single element is left or a name cannot be dropped, the path is emptied,
        // which also ends the loop.
        while (!start.isEmpty() && !start.exists())
            if (start.elementCount() <= 1 || !start.dropTrailing(1))
                start = BPath();
        if (!start.isEmpty())
            start.markAsFolder();
        ZantrelEngineDialogs* dialogs = programDialogs(manager);
        if (dialogs && dialogs->askForLibraryContent(dialogs->parentWindow(), start, missing, library->name()) ==
                           ZantrelEngineDialogs::kContentLocated) {
            located = true;
            // The new path names the descriptor file, so its parent becomes the content folder. If
            // the set has no new path, the library keeps the folder it had.
            if (!missing.empty() && !missing.begin()->second.newPath.isEmpty()) {
                BPath folder = missing.begin()->second.newPath.parent();
                folder.markAsFolder();
                library->setContentFolder(folder);
            }
        }
    } else {
        BPath picked;
        uint32_t word = 0;
        // The upper 16 bits of the word are compared with the sub id: 0x00050001 belongs to sub id
        // 5. The first word found decides, and a folder that belongs to another library is
        // refused.
        if (chooseLibraryFolder(manager, library->contentFolder(), picked) && findLibraryWord(picked, word) &&
            (word >> 16) == subId) {
            library->setContentFolder(picked);
            located = true;
        }
    }
    if (located) {
        // Reached by all three ways, so settings are saved and the browser tab refreshed only when
        // something was located.
        library->saveUserSettings();
        if (BrowserContainerPanel* browser = manager.browser())
            browser->refreshTab(0);
    }
    return located;
}

// --- Script array files ----------------------------------------------------------------------

std::vector<std::string> splitScriptArrayLines(const char* bytes, std::size_t size)
{
    // Accepts both line ends and keeps empty lines: "a\r\nb\n\nc" gives "a", "b", an empty line
    // and "c". A newline at the very end does not add another line.
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] != '\n')
            continue;
        std::size_t end = i;
        // The first test keeps an empty line from looking at the byte before its start, which for
        // the first line would lie outside the buffer.
        if (end > start && bytes[end - 1] == '\r')
            --end;
        lines.emplace_back(bytes + start, end - start);
        start = i + 1;
    }
    if (start < size)
        lines.emplace_back(bytes + start, size - start);
    return lines;
}

// Writes a temporary file beside the target and renames it over the target at the end, so a failed
// write leaves the old file whole. Being in the same folder, the rename does not have to cross
// file systems.
bool writeScriptArrayFile(const BPath& target, const std::string& name, const std::vector<std::string>& lines)
{
    std::string path;
    std::string temporary;
    // The rename below would replace a file marked read-only whatever its
    // mode: such a file is left as it is and the save fails.
    if (isReadOnlyFile(target) || !QV::GP::diskPathOf(target.toFileName(), path)
        || !QV::GP::createTemporaryFileBeside(path, temporary))
        return false;
    bool written = false;
    {
        // The inner block closes the stream before the rename, so the file is complete when it
        // takes the target's name.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << name << '\n';
        for (const std::string& line : lines)
            out << line << '\n';
        // Flushed before the test, because an error such as a full disk may not show until the
        // buffered text is really written.
        out.flush();
        written = bool(out);
    }
    // Whether the write or the rename failed, the temporary file is removed and the target is left
    // alone.
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool readScriptArrayFile(const BPath& source, std::vector<std::string>& lines)
{
    std::string path;
    if (!QV::GP::diskPathOf(source.toFileName(), path))
        return false;
    // Opened in binary so that the bytes arrive as stored; splitScriptArrayLines deals with the
    // carriage returns.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return false;
    std::vector<std::string> all = splitScriptArrayLines(bytes.data(), bytes.size());
    if (all.empty())
        return false; // not even the name line
    // The first line is the array's name and is left out: "arr\n1\n2\n" gives "1" and "2". A file
    // with the name line alone is a valid empty array. The caller's lines are replaced only here,
    // after all checks have passed.
    lines.assign(std::make_move_iterator(all.begin() + 1), std::make_move_iterator(all.end()));
    return true;
}
