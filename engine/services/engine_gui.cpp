/*
 * Supplies the behaviour the engine gets when no window replaces these bases: reports vanish, and
 * questions get a fixed answer such as false or an empty path. Several front end calls funnel into
 * one: setProgress and update end in setBars, showPath in addLine, isCancelled in
 * takeButtonRequest, so an override of the target also serves its callers. A job given as a
 * std::function is repacked as a function pointer with a context, then goes through the virtual
 * runWithProgress to runTaskFor, which counts it and runs it.
 */
#include "engine_gui.h"

#include "engine/base/sync_job_executor.h"
#include "engine/model/engine_lock.h"
#include "engine/patchio/load_progress_phases.h"

#include <algorithm>

QGLProgressDialogFrontend::~QGLProgressDialogFrontend() = default;

void QGLProgressDialogFrontend::setBarCount(int32_t, int32_t) {}
void QGLProgressDialogFrontend::addLines(const std::vector<std::string>&) {}

void QGLProgressDialogFrontend::showPath(const BPath& path)
{
    addLine(path.toText(false, BPath::kNativeStyle));
}

void QGLProgressDialogFrontend::addLine(const std::string&) {}
void QGLProgressDialogFrontend::setBars(const float*, const char* const*, int32_t) {}
// The last argument is dropped here, so an override that marks lines as done has to handle it
// itself.
void QGLProgressDialogFrontend::setProgress(const float* values, const char* const* labels, int32_t count, int32_t)
{
    setBars(values, labels, count);
}

void QGLProgressDialogFrontend::setBarsFromPaths(const float*, const BPath* const*, int32_t) {}
bool QGLProgressDialogFrontend::takeButtonRequest(int32_t) { return false; }
void QGLProgressDialogFrontend::setTitle(const std::string&) {}
void QGLProgressDialogFrontend::resetBars(int32_t, int32_t) {}

void QGLProgressDialogFrontend::update(const float fractions[4], const char* const labels[4], int32_t)
{
    // kBars matches the four entries of both arrays, so setBars reads them exactly to their end.
    setBars(fractions, labels, kBars);
}

bool QGLProgressDialogFrontend::isCancelled(int32_t which) { return takeButtonRequest(which); }

void QGLProgressDialogFrontend::setPhase(int32_t phase)
{
    phase_ = phase;
    // The cast turns a negative phase into a huge index, for example -1 into 4294967295, which
    // lands beyond the table.
    applyProgressPhase(*this, static_cast<uint32_t>(phase));
}

// ---------------------------------------------------------------------------

BEngineDialogs::~BEngineDialogs() = default;

void BEngineDialogs::runWithProgress(ProgressTask task, void* context, const char*)
{
    // Without a dialog the task still has to run: a load without a user
    // interface would otherwise do nothing at all.
    QGLProgressDialogFrontend silent;
    // The task stays on this thread, so the calling thread's own id is the one to act for.
    runTaskFor(currentSystemThreadId(), task, silent, context);
}

void BEngineDialogs::runTaskFor(uint32_t callerThreadId, ProgressTask task, QGLProgressDialogFrontend& frontend,
                                void* context)
{
    if (!task)
        return;
    // Counts runs rather than setting a flag, so a nested run ending takes the count from 2 to 1
    // and the outer one still shows as running. The destructor lowers the count even if the task
    // throws.
    struct Running {
        explicit Running(std::atomic<int32_t>& c) : count(c) { count.fetch_add(1); }
        ~Running() { count.fetch_sub(1); }
        std::atomic<int32_t>& count;
    } running(running_);
    // Declared after the counter, so it is destroyed first: the delegation has ended by the time
    // the run stops counting.
    EngineLockDelegation actingFor(callerThreadId);
    task(frontend, context);
}

bool BEngineDialogs::isProgressRunning() { return running_.load() > 0; }

int32_t BEngineDialogs::askForMissingContent(const BPath&, SER::UnresolvedFileSet&) { return kContinue; }
bool BEngineDialogs::missingContentShown() { return false; }
void BEngineDialogs::clearMissingContentShown() {}
void BEngineDialogs::setCancelContinues(bool) {}
bool BEngineDialogs::canShowProgress() { return true; }

bool BEngineDialogs::saveIntegerArray(const std::string&, const std::vector<int32_t>&, const BPath&) { return false; }
bool BEngineDialogs::saveTextArray(const std::string&, const std::vector<std::string>&, const BPath&) { return false; }
bool BEngineDialogs::loadIntegerArray(const std::string&, std::vector<int32_t>&, const BPath&) { return false; }
bool BEngineDialogs::loadTextArray(const std::string&, std::vector<std::string>&, const BPath&) { return false; }
bool BEngineDialogs::chooseFolder(const char*, BPath&) { return false; }
BPath BEngineDialogs::chooseSampleFile(const BPath&) { return BPath(); }

int32_t BEngineDialogs::showUnresolvedFiles(const BPath& file, SER::UnresolvedFileSet& unresolved)
{
    // Answers 0 and 1 both come back as kContinue; only kCancelLoad is translated to the
    // serialisation's own cancel value.
    return askForMissingContent(file, unresolved) == kCancelLoad ? SER::BEngineDialogs::kCancel : kContinue;
}

bool BEngineDialogs::isProgressRunActive() { return isProgressRunning(); }

void BEngineDialogs::runWithProgress(const char* title, const std::function<void(LoadProgressSink&)>& job)
{
    // Calling an empty std::function would throw, so no run is started for one.
    if (!job)
        return;
    // The lambda captures nothing, which lets it convert to the plain function pointer; the job
    // travels as the context. Only its address is passed, so every override must finish the task
    // before returning. The const removed for the void pointer is restored inside the lambda.
    runWithProgress(
        [](QGLProgressDialogFrontend& frontend, void* context) {
            (*static_cast<const std::function<void(LoadProgressSink&)>*>(context))(frontend);
        },
        const_cast<std::function<void(LoadProgressSink&)>*>(&job), title);
}

// ---------------------------------------------------------------------------

BFormManager::~BFormManager() = default;

void BFormManager::setEngine(BEngine*) {}
void BFormManager::refreshViews() {}
void BFormManager::refreshAfterExternalChange(int64_t, int64_t, int64_t) {}
void BFormManager::setDialogParent(bool) {}
bool BFormManager::setRackViewMode(int32_t) { return false; }
BPath BFormManager::choosePathA(const BPath&) { return BPath(); }
BPath BFormManager::choosePathB(const BPath&) { return BPath(); }
void BFormManager::setBusy(bool) {}
// Goes through the virtual setBusy, so each begin needs its matching end or the busy count stays
// raised.
void BFormManager::groupAnalysisBegins(int32_t, const BGroup&) { setBusy(true); }
void BFormManager::groupAnalysisEnded() { setBusy(false); }
bool BFormManager::loadFile(const BPath&) { return false; }
int32_t BFormManager::openFileInSlot(const BPath&, int32_t, int32_t) { return -1; }
int32_t BFormManager::mainMenu(int32_t) { return 0; }
