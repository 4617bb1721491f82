// The batch collect and the batch re-save (batch_tools.h).

#include "engine/patchio/batch_tools.h"

#include "engine/files/file_type_detection.h"
#include "engine/files/file_utilities.h"
#include "engine/files/folder_scanner.h"
#include "engine/base/message_box.h"
#include "engine/settings/preferences.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/patchio/batch_collectors.h"
#include "engine/patchio/bin_patch_data.h"
#include "engine/patchio/instrument_restore.h"
#include "engine/patchio/patch_loading.h"
#include "engine/patchio/patch_saver.h"
#include "engine/patchio/patch_saving.h"
#include "engine/serialisation/context.h"
#include "engine/serialisation/file_check.h"
#include "engine/serialisation/file_table.h"
#include "engine/services/engine_gui.h"
#include "engine/services/script_request_worker.h"

#include "varave/gp/file_container_storage.h"
#include "varave/gp/message_box.h"

#include <array>
#include <cstdarg>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>

namespace {

constexpr const char* kBatchCaption = "Quorvane";
constexpr const char* kBatchProgressTitle = "Progress";
constexpr int32_t kResavePhase = 17;

// Guards gBatchHooks. Readers take a copy through batchHooks, so a hook runs with the mutex
// released and may itself set new hooks.
std::mutex gBatchHooksMutex;
BatchToolHooks gBatchHooks;

BatchToolHooks batchHooks()
{
    std::lock_guard lock(gBatchHooksMutex);
    return gBatchHooks;
}

// A path's text for the log: the system's narrow code page.
std::string narrowText(const BPath& path)
{
    std::string out;
    path.toAnsiStdString(out, BPath::kNativeStyle);
    return out;
}

// Used for dialogs, the progress window and opening files, where narrowText serves the log.
std::string displayText(const BPath& path)
{
    return path.toText(false, BPath::kNativeStyle);
}

// printf into the log, flushed at once so that a crash keeps what was done.
[[gnu::format(printf, 2, 3)]] void logLine(std::FILE* log, const char* format, ...)
{
    // A null log is allowed everywhere, so callers need no check of their own.
    if (!log)
        return;
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(log, format, arguments);
    va_end(arguments);
    std::fflush(log);
}

// Measures first, then writes. For "'%s'" and "ab" the first call answers 4, and the second gets 5
// to make room for the terminating zero, which falls on the string's own. A format error gives an
// empty string. The format must hold exactly one %s.
std::string formatted(const char* format, const std::string& argument)
{
    const int size = std::snprintf(nullptr, 0, format, argument.c_str());
    std::string out(size_t(size > 0 ? size : 0), '\0');
    std::snprintf(out.data(), out.size() + 1, format, argument.c_str());
    return out;
}

int askUser(const std::string& text, int icon, int buttons)
{
    return BMessageBox(BString(kBatchCaption)).show(BString(text.c_str()), icon, buttons, 0);
}

// The rack emptied as the request worker empties it.
void emptyRack(BEngine& engine)
{
    ScriptRequestServices rackServices;
    rackServices.clearRack(engine);
}

// Tells where a patch of this kind sits after loading: these two are checked and saved in slot 0,
// ZQM with target -1. The comparison is exact, so the extension must come in upper case.
bool savesSlotZero(const std::string& upperExtension)
{
    return upperExtension == "ZQI" || upperExtension == "ZQB";
}

// Catches a load that reported success but left no instrument behind; an absent slot counts as
// empty.
bool slotZeroEmpty(BEngine& engine)
{
    const BProgramContainer* slot = engine.rack().slot(0);
    return !slot || slot->programCount() == 0;
}

bool isTextForm(const BPath& path)
{
    // The extension is tested first, so the file's class is looked up only when the extension does
    // not settle it.
    return path.extensionUpper() == "TQK1" || SER::patchFileClass(path) == 1;
}

// Monoliths of both forms, which the re-save passes over.
bool isMonolith(const BPath& path)
{
    // The text form is ruled out before the header word and the container test are tried.
    return !isTextForm(path) && (headerWord42IsOne(path) || QV::GP::isFileContainer(path.toFileName()));
}

// The destinations come from names found in the source folders and in the
// patches: each must lie below the destination root, with no "." or ".."
// element, so that no batch writes outside the folder the user chose.
bool staysBelow(const BPath& path, const BPath& root)
{
    BPath folder = root;
    folder.markAsFolder();
    // The root itself is refused too, as a file needs at least one element more.
    if (path.kind() != BPath::kOrdinary || !path.startsWith(folder)
        || path.elementCount() <= folder.elementCount())
        return false;
    // A path such as root/../x starts with the root and yet leaves it, so the prefix test alone is
    // not enough. Only the elements past the root are looked at: with a root of 2 and a path of 4,
    // elements 2 and 3.
    for (int i = folder.elementCount(); i < path.elementCount(); ++i) {
        const std::string& element = path.element(i);
        if (element.empty() || element == "." || element == "..")
            return false;
    }
    return true;
}

// An already existing folder counts as success, even when createFolders answers with an error.
bool createFolderOf(const BPath& file)
{
    BPath folder = file.parent();
    folder.markAsFolder();
    return folder.createFolders(false) == 0 || folder.isFolderOnDisk();
}

// Sets a single bar. The text may be null when only the fraction changes, and without a progress
// window nothing happens.
void showProgress(QGLProgressDialogFrontend* progress, float fraction, const char* text)
{
    if (progress)
        progress->setBars(&fraction, &text, 1);
}

// Without a progress window nobody can stop the run, so the answer is false.
bool stopRequested(QGLProgressDialogFrontend* progress)
{
    return progress && progress->isCancelled(0);
}

// --- The collect ---------------------------------------------------------------

struct CollectRun {
    // batchCollect holds the engine's lock for as long as a run works on it.
    BEngine& engine;
    // Both folders are marked as folders by batchCollect before the first patch is handled.
    BPath source;
    BPath destination;
    bool compress = false;
    // Borrowed from the caller, who closes it; may be null.
    std::FILE* log = nullptr;
    // By kind: samples, wallpapers, impulse responses.
    std::array<std::unique_ptr<BatchCollect::BatchCollector>, 3> collectors;
    // Set by any problem and not cleared during the run, so one skipped patch among many still
    // makes the result kErrors.
    bool errors = false;

    // The format must hold exactly one %s for the path. Also used for problems after which the
    // patch is still saved, such as a wallpaper that could not be copied.
    void skipped(const char* format, const BPath& path)
    {
        logLine(log, format, narrowText(path).c_str());
        errors = true;
    }

    // The rack is emptied first because gathering and saving with target -1 go through the whole
    // rack: anything left from the previous patch would be collected and saved with this one.
    bool loadFresh(const BPath& file)
    {
        emptyRack(engine);
        if (LoadPatchFile(engine, -1, -1, file, true, false, false, false, false, nullptr)
            == PatchLoadResult::kLoaded)
            return true;
        skipped("\nskipping %s because it has failed to load", file);
        return false;
    }

    // The patch's own destination, checked and its folder made.
    bool prepareDestination(const BPath& file, const BPath& target)
    {
        // Checked before any folder is made, so a refused target leaves nothing on disk.
        if (!staysBelow(target, destination)) {
            logLine(log, "\nskipping %s because its destination lies outside the destination folder: %s",
                narrowText(file).c_str(), narrowText(target).c_str());
            errors = true;
            return false;
        }
        if (createFolderOf(target))
            return true;
        logLine(log, "\nerror could not create directory for file:  %s ", narrowText(target).c_str());
        skipped("\nskipping %s because of storage i/o error", file);
        return false;
    }

    // Older monoliths are saved as monoliths again.
    void processMonolith(const BPath& file)
    {
        if (!loadFresh(file))
            return;
        // The qualified call takes the base class's placement even for a collector that mirrors
        // folders, so monoliths go below the Instruments folder in both modes.
        const BPath target = collectors[0]->BatchCollector::instrumentDestination(file);
        if (!prepareDestination(file, target))
            return;
        const int32_t slot = savesSlotZero(file.extensionUpper()) ? 0 : -1;
        if (SavePatch(engine, slot, -1, target, BPath(), 2, false, false, -1, compress, false, nullptr)
            == PatchSaveResult::kSaved) {
            logLine(log, "\n\nprocessing monolith %s:\nnew path is %s\ndone.\n", narrowText(file).c_str(),
                narrowText(target).c_str());
            return;
        }
        skipped("\nskipping %s because of storage i/o error", file);
    }

    // False when the user cancelled a save: the run ends.
    bool processPatch(const BPath& file)
    {
        // True means go on with the next file, not that this one was saved; the failure is already
        // noted in errors.
        if (!loadFresh(file))
            return true;
        const std::string extension = file.extensionUpper();
        if (savesSlotZero(extension) && slotZeroEmpty(engine)) {
            skipped("\nskipping %s because it has not loaded properly", file);
            return true;
        }
        // Any other extension gives no slot to save from, so the patch is skipped before anything
        // is gathered.
        if (!savesSlotZero(extension) && extension != "ZQM") {
            skipped("\nskipping %s because of an unknown error", file);
            return true;
        }
        const int32_t target = savesSlotZero(extension) ? 0 : -1;
        const BPath patchTarget = collectors[0]->instrumentDestination(file);
        if (!prepareDestination(file, patchTarget))
            return true;

        // Samples, impulse responses, wallpapers: gather, place, make folders.
        static constexpr int kOrder[3] = { 0, 2, 1 };
        // The steps run over all three kinds one after another: gather everything, place
        // everything, check every place, and only then make folders and copy. A patch refused by
        // the check has therefore had none of its files written.
        for (int kind : kOrder)
            collectors[size_t(kind)]->gather(target);
        for (int kind : kOrder)
            collectors[size_t(kind)]->computeDestinations();
        // One bad place drops the whole patch, because saving it without that file would leave it
        // incomplete.
        for (int kind : kOrder)
            for (const BPath& placed : collectors[size_t(kind)]->destinations)
                if (!staysBelow(placed, destination)) {
                    logLine(log,
                        "\nskipping %s because a file it uses would go outside the destination folder: %s",
                        narrowText(file).c_str(), narrowText(placed).c_str());
                    errors = true;
                    return true;
                }
        bool folders = true;
        // The call stands before the &&, so the folders of the later kinds are still tried after
        // one has failed.
        for (int kind : kOrder)
            folders = collectors[size_t(kind)]->createDirectories() && folders;
        if (!folders) {
            skipped("\nskipping %s because of storage i/o error", file);
            return true;
        }

        collectors[0]->apply(target);
        // Done before the save, so that the written patch names the new places. A failure here is
        // logged and counted, but the patch is still saved.
        if (!collectors[2]->apply(target))
            skipped("\nerror in rewriting ir sample(s) for:  %s ", patchTarget);
        if (!collectors[1]->apply(target))
            skipped("\nerror in rewriting wallpapers(s) for:  %s ", patchTarget);

        const int32_t saved = saveKeepingStructure(*collectors[0], target, patchTarget, compress);
        // A cancel ends the whole run, while any other failed save costs only this patch and the
        // run goes on.
        if (saved == PatchSaveResult::kBatchCancelled) {
            logLine(log, "\ncould not save %s : user abort", narrowText(patchTarget).c_str());
            logLine(log, "\nexiting because of user abort");
            return false;
        }
        if (saved != PatchSaveResult::kSaved) {
            logLine(log, "\ncould not save %s", narrowText(patchTarget).c_str());
            skipped("\nskipping %s because of storage i/o error", file);
        }
        return true;
    }
};

// A localTime hook takes the place of the system clock, which makes the log's file name
// predictable.
std::tm localTimeNow()
{
    const BatchToolHooks hooks = batchHooks();
    if (hooks.localTime)
        return hooks.localTime();
    const std::time_t now = std::time(nullptr);
    std::tm out {};
    // Fills a local structure instead of the shared one that localtime returns, so other threads
    // cannot change it.
    localtime_r(&now, &out);
    return out;
}

// --- The re-save check ----------------------------------------------------------

// The samples of a chunk-read file that cannot be found go onto the
// engine's missing-sample list; false when its patch data cannot be read.
bool scanChunkPatch(BEngine& engine, const BPath& file, int fileClass)
{
    // Whatever a damaged file makes the readers throw becomes a plain false, which ends the check
    // in checkFiles.
    try {
        const std::unique_ptr<SER::BinPatchData> data = SER::makeBinPatchData(fileClass, &engine, file);
        if (!data || !data->isValid())
            return false;
        const std::unique_ptr<SER::ReadContext> context
            = SER::makePatchReadContext(&engine, file, data->header());
        // The file table has to be read into the context before the check, which goes by what the
        // context knows.
        SER::readFileTableChunk(*context, data->stream());
        // The check also notes files whose time changed; only the ones that
        // cannot be found count here.
        SER::UnresolvedFileSet found;
        context->checkReferencedFiles(found);
        for (auto& [path, entry] : found)
            if (entry.state == SER::kFileMissing)
                engine.unresolvedFiles().insert(entry);
        return true;
    } catch (...) {
        return false;
    }
}

// False when a file could not be read.
bool checkFiles(
    BEngine& engine, const std::vector<BPath>& files, QGLProgressDialogFrontend* progress, bool& stopped)
{
    // Fills the first half of the progress bar: with 40 files, index 10 shows 10 / 40 * 0.5 =
    // 0.125. The re-save continues from 0.5.
    const size_t count = files.size();
    for (size_t i = 0; i < count; ++i) {
        const BPath& file = files[i];
        // Monoliths are not scanned, as the re-save passes them over, but they still count for
        // progress and for the stop test.
        if (!isMonolith(file)) {
            const int fileClass = isTextForm(file) ? 1 : SER::patchFileClass(file);
            if (fileClass == 3 || fileClass == 4) {
                // The first unreadable file ends the check, so the list of missing samples may
                // then be incomplete.
                if (!scanChunkPatch(engine, file, fileClass))
                    return false;
            } else {
                // The loader's pre-scan fills the list without loading.
                LoadPatchFile(engine, -1, -1, file, false, false, false, true, false, nullptr);
            }
        }
        if (stopRequested(progress)) {
            // Reported through stopped with a true answer, because false is kept for unreadable
            // files.
            stopped = true;
            return true;
        }
        showProgress(progress, float(double(i) / double(count) * 0.5), nullptr);
    }
    return true;
}

} // namespace

// Replaces the whole set of hooks. A batch already running sees the new ones the next time it
// asks.
void setBatchToolHooks(BatchToolHooks hooks)
{
    std::lock_guard lock(gBatchHooksMutex);
    gBatchHooks = std::move(hooks);
}

namespace {

// A folder reached again through a link is listed once: a link to a folder
// above it would otherwise list for ever.
void listPatchFilesOnce(const BPath& folder, std::vector<BPath>& list, std::set<std::string>& visited)
{
    std::error_code error;
    // The canonical path has its links resolved, so two ways to one folder give the same text and
    // the second insert fails. A folder whose path cannot be resolved is left out without a
    // message.
    const std::filesystem::path real = std::filesystem::canonical(displayText(folder), error);
    if (error || !visited.insert(real.string()).second)
        return;
    BFolderScanner scanner;
    if (scanner.first(folder, false, 0, false, false, true) != BFolderScanner::kStarted)
        return;
    // The entries are stored and the scanner closed before going into subfolders, so only one scan
    // is open at a time, however deep the tree.
    std::vector<std::pair<BPath, bool>> entries;
    while (scanner.next() == BFolderScanner::kEntry) {
        const std::string name = scanner.currentName();
        // Leaves out "." and ".." together with hidden files and folders.
        if (name.empty() || name[0] == '.')
            continue;
        entries.emplace_back(scanner.currentPath(), scanner.isFolder());
    }
    scanner.close();
    for (auto& [path, isFolder] : entries) {
        if (isFolder) {
            BPath sub = path;
            // The scan gives the subfolder's path as an entry; it is marked as a folder before
            // being scanned in turn.
            sub.markAsFolder();
            listPatchFilesOnce(sub, list, visited);
        } else if (isPatchFile(path)) {
            list.push_back(path);
        }
    }
}

} // namespace

// Appends to the list without clearing it. The record of visited folders lasts for this call only,
// so a second call on the same folder lists its files again.
void listPatchFiles(const BPath& folder, std::vector<BPath>& list)
{
    std::set<std::string> visited;
    listPatchFilesOnce(folder, list, visited);
}

// The structure counts years from 1900 and months from 0, so month 0 prints as 01. Padding with
// zeros makes the names sort in order of time.
std::string batchLogFileName(const std::tm& time)
{
    char name[64];
    std::snprintf(name, sizeof name, "log_%04d-%02d-%02d--%02d-%02d-%02d.txt", time.tm_year + 1900,
        time.tm_mon + 1, time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
    return name;
}

// Loads each patch of the source tree into the rack in turn, copies the files it uses and saves it
// below the destination. The rack's former content is lost, and it is left empty after a run that
// found files. Progress and log may both be null. One bad patch does not end the run; only the
// user's stop does.
int32_t batchCollect(BEngine& engine, const BPath& sourceFolder, const BPath& destinationFolder,
    QGLProgressDialogFrontend* progress, bool mirrorFolders, bool compress, std::FILE* log)
{
    logLine(log, "\nlog file for batch compress/consolidate");
    logLine(log, "\nsource folder is : %s", narrowText(sourceFolder).c_str());
    logLine(log, "\ndestination folder is : %s\n", narrowText(destinationFolder).c_str());
    logLine(log, "\nmode : %s\n", mirrorFolders ? "mirror folders" : "collect samples");
    logLine(log, "\nfile type : %s\n", compress ? "compressed" : "uncompressed");

    // Held until the function returns, through every load and save.
    const EngineLock lock(engine, -1);
    std::vector<BPath> files;
    listPatchFiles(sourceFolder, files);
    if (files.empty()) {
        logLine(log, "\nfound no files to process\n");
        return BatchCollectResult::kNoErrors;
    }

    CollectRun run { engine, sourceFolder, destinationFolder, compress, log, {}, false };
    run.source.markAsFolder();
    run.destination.markAsFolder();
    // One collector per kind serves the whole run, because its handled lists are what lets two
    // patches share one copied sample. The index doubles as the kind that processPatch uses.
    for (int32_t kind = 0; kind < 3; ++kind) {
        if (mirrorFolders)
            run.collectors[size_t(kind)] = std::make_unique<BatchCollect::BatchCollectorKeepStructure>(
                &engine, run.source, run.destination, kind, log);
        else
            run.collectors[size_t(kind)] = std::make_unique<BatchCollect::BatchCollector>(
                &engine, run.source, run.destination, kind, log);
    }

    bool aborted = false;
    const size_t count = files.size();
    for (size_t i = 0; i < count; ++i) {
        const BPath& file = files[i];
        // A stop between patches leaves every patch saved so far whole; a
        // stop while one writes its samples undoes that one's save.
        if (stopRequested(progress)) {
            logLine(log, "\nexiting because of user abort");
            aborted = true;
            break;
        }
        if (progress) {
            // The saves' sample writing shows its own bar in the same
            // window; each patch takes the batch's display back.
            progress->setPhase(kResavePhase);
            const std::string name = displayText(file.leaf());
            // The fraction counts the patches already done: of 4 files, the third starts at 0.5.
            showProgress(progress, float(double(i) / double(count)), name.c_str());
            progress->showPath(file);
        }
        // Only the header word chooses the monolith route; the wider container test of isMonolith
        // is not used here.
        if (!isTextForm(file) && headerWord42IsOne(file)) {
            run.processMonolith(file);
        } else if (!run.processPatch(file)) {
            aborted = true;
            break;
        }
    }
    // After a stop the bar stays where it was.
    if (!aborted)
        showProgress(progress, 1.0f, nullptr);
    for (auto& collector : run.collectors)
        collector.reset();
    emptyRack(engine);
    // A stop outranks errors: a run with both answers kAborted.
    if (aborted)
        return BatchCollectResult::kAborted;
    return run.errors ? BatchCollectResult::kErrors : BatchCollectResult::kNoErrors;
}

namespace {

// Carries the arguments of batchCollect through the untyped pointer of the progress callback and
// brings the result back. It lies on the stack of runBatchCollect, which reads the result as soon
// as runWithProgress returns.
struct CollectJob {
    BEngine* engine;
    BPath source;
    BPath destination;
    bool mirrorFolders;
    bool compress;
    std::FILE* log;
    int32_t result;
};

void collectJob(QGLProgressDialogFrontend& progress, void* parameters)
{
    auto& job = *static_cast<CollectJob*>(parameters);
    job.result = batchCollect(*job.engine, job.source, job.destination, &progress, job.mirrorFolders, job.compress,
        job.log);
}

} // namespace

// Wraps batchCollect for the user: makes the destination folder, opens a log in it, runs the batch
// and offers to show the log. When the folder or the log cannot be made, the user is told and
// kErrors is returned before the rack is touched.
int32_t runBatchCollect(BEngine& engine, const BPath& sourceFolder, const BPath& destinationFolder,
    bool mirrorFolders, bool compress)
{
    const EngineGuiNotifyGuard busy(engine, true);
    BPath destination = destinationFolder;
    destination.markAsFolder();
    // The disk is asked again after a failed creation, since the folder may exist by then.
    if (!destination.isFolderOnDisk() && destination.createFolders(false) != 0
        && !destination.isFolderOnDisk()) {
        askUser(formatted("The destination folder '%s' could not be created.", displayText(destination)),
            QV::GP::MessageBoxIcon::error, QV::GP::MessageBoxButtons::ok);
        return BatchCollectResult::kErrors;
    }

    BPath logPath = destination;
    logPath.append(BPath(batchLogFileName(localTimeNow()).c_str()));
    std::FILE* log = std::fopen(displayText(logPath).c_str(), "wb");
    if (!log) {
        askUser(formatted("Could not write to the destination folder '%s'.", displayText(destination)),
            QV::GP::MessageBoxIcon::error, QV::GP::MessageBoxButtons::ok);
        return BatchCollectResult::kErrors;
    }
    // The run shows in one progress window, and the user can stop it
    // there; without the program's dialogs it runs here, unseen.
    int32_t result = BatchCollectResult::kErrors;
    // The dialogs are asked for only when there is a form manager.
    BEngineDialogs* dialogs = engine.formManager() ? engine.engineDialogs() : nullptr;
    if (dialogs) {
        // The job starts with kErrors as its result, so a run that never got to call collectJob is
        // not taken for a success.
        CollectJob job { &engine, sourceFolder, destination, mirrorFolders, compress, log, result };
        dialogs->runWithProgress(collectJob, &job, kBatchProgressTitle);
        result = job.result;
    } else {
        result = batchCollect(engine, sourceFolder, destination, nullptr, mirrorFolders, compress, log);
    }
    // Closed before the question, so that a viewer opened from it finds the complete file.
    std::fclose(log);

    static constexpr const char* kErrorsQuestion
        = "There were errors encountered while processing!\na log file "
          "has been written to : %s\nDo you want to view this log?";
    static constexpr const char* kAbortedQuestion = "The process was aborted by user.\na log file has been "
                                                    "written to : %s\nDo you want to view this log?";
    static constexpr const char* kNoErrorsQuestion
        = "No errors were reported.\na log file has been written to : "
          "%s\nDo you want to view this log?";
    // Each question holds one %s, which formatted fills with the log's path.
    const char* question = result == BatchCollectResult::kErrors ? kErrorsQuestion
        : result == BatchCollectResult::kAborted                 ? kAbortedQuestion
                                                                 : kNoErrorsQuestion;
    if (askUser(formatted(question, displayText(logPath)), QV::GP::MessageBoxIcon::question,
            QV::GP::MessageBoxButtons::yesNo)
        == QV::GP::MessageBoxResult::yes) {
        // Without an openDocument hook, a yes does nothing.
        if (const BatchToolHooks hooks = batchHooks(); hooks.openDocument)
            hooks.openDocument(logPath);
    }
    return result;
}

// Loads each patch and saves it over its own file. Unless skipMissingCheck is set, all files are
// first checked, and missing samples end the call before any file is written. fileList is output
// and input: the check fills it, and a later call that skips the check works from the list as
// given.
int32_t batchResave(BEngine& engine, const BPath& baseFolder, bool absolutePaths,
    QGLProgressDialogFrontend* progress, std::vector<BPath>& fileList, bool skipMissingCheck)
{
    showProgress(progress, 0.0f, nullptr);
    if (progress)
        progress->setPhase(kResavePhase);
    if (!skipMissingCheck) {
        showProgress(progress, 0.0f, "Checking for missing samples...");
        fileList.clear();
        BPath folder = baseFolder;
        folder.markAsFolder();
        listPatchFiles(folder, fileList);
        // Cleared so that only what this check finds decides the answer below.
        engine.unresolvedFiles().clear();
        bool stopped = false;
        if (!checkFiles(engine, fileList, progress, stopped))
            return BatchResaveResult::kUnreadable;
        if (stopped)
            return BatchResaveResult::kStopped;
        // The list is left filled on purpose: runBatchResave shows it to the user.
        if (!engine.unresolvedFiles().empty())
            return BatchResaveResult::kMissingSamples;
    }

    showProgress(progress, 0.5f, "re-saving patches...");
    const EngineLock lock(engine, -1);
    const size_t count = fileList.size();
    int32_t target = 0;
    for (size_t i = 0; i < count; ++i) {
        // The order of the list decides the order of saving, and monoliths in it are passed over
        // without a message.
        const BPath& file = fileList[i];
        if (isMonolith(file))
            continue;
        emptyRack(engine);
        // Asked between two patches, before the next is loaded, so a stop does not cut a save
        // short; the patches saved so far stay saved.
        if (stopRequested(progress)) {
            emptyRack(engine);
            return BatchResaveResult::kStopped;
        }
        const bool textForm = isTextForm(file);
        const int loaded = LoadPatchFile(engine, -1, -1, file, true, !textForm, true, true, false, nullptr);
        const std::string extension = file.extensionUpper();
        if (savesSlotZero(extension))
            target = 0;
        else if (extension == "ZQM")
            target = -1;
        const char* failure = nullptr;
        // An instrument or bank that loaded without error but left slot 0 empty counts as not
        // loaded. Saving it would replace the user's file with an empty one.
        if (loaded != PatchLoadResult::kLoaded || (savesSlotZero(extension) && slotZeroEmpty(engine)))
            failure = "loaded";
        else if (SavePatch(
                     engine, target, -1, file, BPath(), 0, absolutePaths, true, -1, false, false, nullptr)
            != PatchSaveResult::kSaved)
            failure = "saved";
        if (failure) {
            const std::string text = "Error encountered during batch process:\n\n" + displayText(file)
                + " could not be " + failure + "\n\nDo you want to proceed? (cancel will stop batch)";
            // OK goes on with the next file, and cancel ends the batch. Unlike the collect, which
            // logs its errors, this asks at once for each failure.
            if (askUser(text, QV::GP::MessageBoxIcon::warning, QV::GP::MessageBoxButtons::okCancel)
                == QV::GP::MessageBoxResult::cancel)
                return BatchResaveResult::kStopped;
            continue;
        }
        // Second half of the bar: with 40 files, index 10 shows (0.25 + 1) * 0.5 = 0.625. Files
        // that were passed over or failed do not move it.
        showProgress(progress, float((double(i) / double(count) + 1.0) * 0.5), nullptr);
        if (progress)
            progress->showPath(file);
    }
    emptyRack(engine);
    // Loading may have added entries, which must not be taken for the outcome of a later check.
    engine.unresolvedFiles().clear();
    return BatchResaveResult::kCompleted;
}

// Unpacks the job for the progress window. Without a file list in the job a local empty one is
// used; the check can still fill it, but together with skipMissingCheck there is then nothing to
// save.
void batchResaveJob(QGLProgressDialogFrontend& progress, void* parameters)
{
    auto& job = *static_cast<BatchResaveJob*>(parameters);
    std::vector<BPath> none;
    job.result = batchResave(*job.engine, job.baseFolder, job.absolutePaths, &progress,
        job.fileList ? *job.fileList : none, job.skipMissingCheck);
}

// Runs the re-save in a progress window, at most twice. The first run checks and, if nothing is
// missing, saves as well. If samples are missing, the user is asked, and the second run saves
// without checking. Without dialogs nothing is done.
int32_t runBatchResave(BEngine& engine, const BPath& baseFolder, bool absolutePaths)
{
    BEngineDialogs* dialogs = engine.engineDialogs();
    if (!engine.formManager() || !dialogs)
        return BatchResaveResult::kNoDialogs;
    const EngineGuiNotifyGuard busy(engine, true);
    std::vector<BPath> files;
    // The file list lives here, outside both runs, so that the second can use what the first one
    // found.
    BatchResaveJob job { &engine, baseFolder, absolutePaths, &files, false, 0 };
    dialogs->runWithProgress(batchResaveJob, &job, kBatchProgressTitle);
    if (job.result == BatchResaveResult::kMissingSamples) {
        // A cancel returns before any file has been saved, as the first run ended with its check.
        if (dialogs->askForMissingContent(baseFolder, engine.unresolvedFiles())
            == BEngineDialogs::kCancelLoad)
            return BatchResaveResult::kStopped;
        job.skipMissingCheck = true;
        dialogs->runWithProgress(batchResaveJob, &job, kBatchProgressTitle);
    }
    // Covers the listed files whatever the result, monoliths included; only the early returns
    // above leave it out.
    if (gPreferences.addFilesToDB)
        for (const BPath& file : files)
            file.scheduleDatabaseUpdate(false);
    return job.result;
}
