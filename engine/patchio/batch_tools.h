#pragma once
// The two batch tools over folders of patches.
//
// "Collect samples / Batch compress" re-saves every instrument, bank and
// multi below a source folder into a destination folder together with the
// samples, impulse responses and wallpapers they use, and writes a log of
// the run into the destination folder. "Batch re-save" loads and saves every
// such file below a base folder in place, after a check for missing samples
// that the user resolves (or cancels) first.
//
// Both discard what the rack held: it is emptied before every file and at
// the end. The collect keeps the whole engine locked for its run, the
// re-save for its save pass.
//
// Threads: runBatchCollect and runBatchResave on the GUI thread; both run
// their work as the job of the engine dialogs' progress runner when the
// engine has a form manager and dialogs (batchCollect on the caller's
// thread otherwise).

#include "engine/paths/path.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

class BEngine;
class QGLProgressDialogFrontend;

// Answers of the collect.
namespace BatchCollectResult {
inline constexpr int32_t kNoErrors = 0;
inline constexpr int32_t kErrors = 1; // also: the log could not be written
inline constexpr int32_t kAborted = 2;
} // namespace BatchCollectResult

// Answers of the re-save.
namespace BatchResaveResult {
inline constexpr int32_t kNoDialogs = 0;
inline constexpr int32_t kMissingSamples = 1;
inline constexpr int32_t kStopped = 2;
inline constexpr int32_t kCompleted = 3;
inline constexpr int32_t kUnreadable = 4;
} // namespace BatchResaveResult

// What the tools ask of the layers above the engine. Each may be empty.
struct BatchToolHooks {
    // Opens a file with the desktop's default program for it.
    std::function<void(const BPath& file)> openDocument;
    // The local time now; empty: the system's clock.
    std::function<std::tm()> localTime;
};
// Set once at start-up (or by a test) while no batch runs.
void setBatchToolHooks(BatchToolHooks hooks);

// Appends every file below `folder`, recursively and in the folder
// scanner's order, whose extension is "zqi", "zqm" or "zqb" (any case);
// entries whose name begins with "." are passed over, folders and files.
void listPatchFiles(const BPath& folder, std::vector<BPath>& list);

// "log_%04d-%02d-%02d--%02d-%02d-%02d.txt" of the time.
std::string batchLogFileName(const std::tm& time);

// The collect with its log file and its closing question (whether to view
// the log). Creates the destination folder when needed. The run shows in
// one progress window, where the user can stop it. A BatchCollectResult
// code.
int32_t runBatchCollect(BEngine& engine, const BPath& sourceFolder, const BPath& destinationFolder,
    bool mirrorFolders, bool compress);
// The collect itself, logging into `log` (open for writing). The engine
// stays locked for the run. `progress` (may be null) lists each patch as it
// starts, its bar counts the patches, and its first button stops the run
// before the next patch.
int32_t batchCollect(BEngine& engine, const BPath& sourceFolder, const BPath& destinationFolder,
    QGLProgressDialogFrontend* progress, bool mirrorFolders, bool compress, std::FILE* log);

// The re-save: the check in the progress runner, the missing-samples
// dialog when samples are missing, the re-save in the runner again, and
// the files queued for the sound database when it is in use ("addFilesToDB").
// The last pass's BatchResaveResult code; kNoDialogs when the engine has no
// form manager or no engine dialogs.
int32_t runBatchResave(BEngine& engine, const BPath& baseFolder, bool absolutePaths);
// One pass. Unless skipMissingCheck: lists the files into fileList and
// checks them (kMissingSamples when the engine's missing-sample list is not
// empty afterwards, kUnreadable at the first file whose patch data cannot
// be read). Then re-saves each file of fileList in place (kStopped when the
// user stops, kCompleted after the last). Monoliths are passed over.
int32_t batchResave(BEngine& engine, const BPath& baseFolder, bool absolutePaths,
    QGLProgressDialogFrontend* progress, std::vector<BPath>& fileList, bool skipMissingCheck);

// The job form of batchResave for the progress runner.
struct BatchResaveJob {
    BEngine* engine = nullptr;
    BPath baseFolder;
    bool absolutePaths = false;
    std::vector<BPath>* fileList = nullptr;
    bool skipMissingCheck = false;
    int32_t result = 0;
};
void batchResaveJob(QGLProgressDialogFrontend& progress, void* job);
