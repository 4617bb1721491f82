#pragma once
// The savers: one short-lived object per save of an instrument, a bank, a
// group or the whole multi, made on the heap by the save entry, set up with
// the request, run once and deleted.
//
//   BEngine::PatchSaver             kind 0: the instrument file refers to its samples
//   BEngine::PatchSaverWithSamples  kind 1: the samples are written beside it
//   BEngine::PatchSaverMonolith     kind 2: the samples go inside one file
//
// A saver that writes samples points the zones at the files it wrote and
// locks the engine for it. Its destructor is the save's safety net: when the
// save was aborted it puts every zone back on the file it played before,
// deletes what the save wrote (never a file that was there before the save)
// and removes the folders the save made when they are empty; whenever the
// save locked the engine, the lock is released after that undo.
//
// The save operations themselves (confirm overwrite, write samples, save,
// write monolith, size check) live in the saving layer
// (engine/patchio/patch_saving.cpp, monolith_saving.cpp); they set
// `aborted`, `engineLocked` (through lockEngineForSampleWriting) and each
// sample record's `writtenPath` as they happen.
//
// Threads: the saving thread. One saver exists at a time (the save entry
// holds its own critical section).

#include "engine/text/bstring.h"
#include "engine/paths/path.h"
#include "engine/model/engine.h"
#include "engine/samples/instrument_sample_writer.h"
#include "varave/gp/file_name.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class BFileBase;
class BParFXIRC;
class BPatchHeader;
class BProgram;
class BZone;

// A sample file path (UTF-8 text) and the path to use instead. A type of its
// own so that headers can name it without the map.
struct BSamplePathMap : std::map<std::string, BPath> {
    using std::map<std::string, BPath>::map;
};

class BEngine::PatchSaver {
public:
    static constexpr int32_t kKindPlain = 0;
    static constexpr int32_t kKindWithSamples = 1;
    static constexpr int32_t kKindMonolith = 2;
    // fileKindCode before the save chose what it saves.
    static constexpr uint32_t kNothingChosen = 0x7FFF;

    explicit PatchSaver(BEngine* engine);
    // Releases the request; a plain saver never changed a zone or a file
    // before it wrote the instrument file, so it undoes nothing.
    virtual ~PatchSaver();
    PatchSaver(const PatchSaver&) = delete;
    PatchSaver& operator=(const PatchSaver&) = delete;

    // Stores the request (each path by copy), then firstSlot = slot and
    // endSlot = slot + 1.
    void setup(int32_t slot, int32_t group, const BPath& targetPath, const BPath& sampleFolder, int32_t kind,
               bool absolutePaths, bool withoutProgress, int32_t program, bool compressSamples,
               bool mappedSamplePaths, const BSamplePathMap* samplePathMap);

    // The sample folder a save uses when `sampleFolder` is empty: the target
    // without its extension, `folderPrefix` in front of its name, and
    // " Samples" behind it unless the sample paths are mapped. Empty without
    // a target.
    BPath derivedSampleFolder() const;

    // True to stop the save: the target is a monolith and the user did not
    // agree to replace it with a plain patch (aborted set then). A monolith
    // save never asks.
    virtual bool confirmOverwrite();
    // Writes the files the patch refers to before the patch itself: 0, or
    // -1 for a failure or the user's stop (aborted set). The plain saver
    // writes none: 0.
    virtual int32_t writeSamples();
    // The whole save: records, samples, header, container, monolith. 0 done
    // or stopped by the user (aborted tells which), -1 failure. Whatever
    // it records in the rack (names, the instrument's file path, the save
    // settings) stays only when the file is in place.
    virtual int32_t save();
    // Packs the monolith from the patch file written at writtenPath: 0 or
    // -1. Savers that pack nothing: 0.
    virtual int32_t packMonolith(const BPath& writtenPath, const BPatchHeader& header);

    int32_t slot = -1;
    int32_t group = -1;
    BPath targetPath;
    BPath sampleFolder;
    int32_t kind = kKindPlain;
    bool absolutePaths = false;
    bool withoutProgress = false;
    int32_t program = -1;
    bool compressSamples = false;
    bool mappedSamplePaths = false;
    const BSamplePathMap* samplePathMap = nullptr;
    bool wholeMulti = false;
    bool wholeBank = false;
    int32_t firstSlot = -1;
    int32_t endSlot = -1;
    // 0 absolute, 1 relative to the sample folder, 2 inside the monolith.
    int32_t samplePathMode = 0;
    BString folderPrefix;
    uint32_t fileKind = 0;
    // 0 the whole multi, 1 an instrument, 2 a bank, 4 a group.
    uint32_t fileKindCode = kNothingChosen;
    BEngine* engine = nullptr;
    bool aborted = false;
    // When set, the saved container goes here instead of to targetPath.
    BFileBase* memoryTarget = nullptr;
    // A copy (the default instrument, say): the file is written as any
    // save writes it, but the rack keeps the names, the file path and the
    // save settings it had, so that the next save still goes to its own file.
    bool asCopy = false;
};

class BEngine::PatchSaverWithSamples : public BEngine::PatchSaver {
public:
    // One distinct sample file of the saved zones.
    struct SampleRecord {
        std::vector<BZone*> users;  // the zones that play it
        BPath previousPath;         // what they played before the save
        BPath mappedPath;           // the sample path map's path for it, if any
        BPath writtenPath;          // what this save wrote; empty while nothing
        // The file came from an import or a destructive edit and lies in a
        // temporary place (the sample's volatile mark before the save).
        bool wasVolatile = false;
        // Set by the sample writing when writtenPath named a file that was
        // there before the save: an undo must not delete it.
        bool writtenOverExisting = false;
    };
    // An impulse-response file of a convolution effect being saved.
    struct IrSampleRecord {
        BPath currentPath;
        BPath writtenPath; // empty while nothing was written
        bool writtenOverExisting = false;
        // The effect's block whose file it is (not owned); the save points
        // its stored path at the written file.
        BParFXIRC* block = nullptr;
        // The block's stored path before the save pointed it at the copy.
        BPath previousSavePath;
    };
    // An instrument's wallpaper path before the save pointed it at a copy.
    struct WallpaperRecord {
        BProgram* program = nullptr; // not owned
        BPath previousPath;
    };

    explicit PatchSaverWithSamples(BEngine* engine);
    // When aborted (or undoWrittenSamples): puts every zone of a written
    // sample back on its previous file (a zone that cannot go back stays on
    // the written file, which is then kept), deletes the written sample,
    // impulse-response and wallpaper files that the save created, puts back
    // the bytes of those it wrote over, gives the
    // effects and instruments their impulse-response and wallpaper paths
    // back, and removes wallpaperDir, irDir and samplesDir when the save made
    // them and they are empty. Then releases the engine lock when the sample
    // writing took it. Never throws; failures are passed over.
    ~PatchSaverWithSamples() override;

    // Locks the engine for the sample writing, once per saver: the engine
    // lock, the form manager told that the engine is busy, engineLocked set.
    void lockEngineForSampleWriting();

    // Fills the sample records (one per distinct sample file of the saved
    // zones, with its target from the sample path map when there is one),
    // the impulse-response records (unless a group is saved; those
    // skipSampleEntry refuses are left out) and the wallpaper list (a
    // wallpaper beside or below the instrument file stays out), from slots
    // firstSlot .. endSlot - 1, the saver's program or every program of a
    // slot (engine/patchio/sample_saving.cpp).
    void gatherReferences();
    // Collects the files, prepares the folders and writes the samples
    // (engine/patchio/sample_saving.cpp).
    int32_t writeSamples() override;
    // The save; one that fails after samples were written (the patch file
    // could not be written, the disk filled up) keeps none of its copies:
    // undoWrittenSamples is set, so the zones go back to their own files.
    int32_t save() override;
    // True when the sample, impulse-response and wallpaper files collected
    // total more than a monolith may hold (kMonolithLimit).
    virtual bool exceedsMonolithLimit();

    // The most a monolith may hold, in bytes (the limit itself is allowed).
    static constexpr double kMonolithLimit = 2097152000.0;

    std::vector<SampleRecord> sampleRecords;
    std::vector<IrSampleRecord*> irSamples; // not owned
    // The records of irSamples that the file collection made.
    std::vector<std::unique_ptr<IrSampleRecord>> irSampleStore;
    std::vector<BProgram*> wallpaperPrograms;
    // Taken by the sample writing: what the undo of a save that does not
    // happen puts back, and the wallpaper copies it takes away.
    std::vector<WallpaperRecord> previousWallpapers;
    std::vector<BPath> createdWallpapers;
    // The files there before that the sample writing wrote over, their old
    // bytes kept: the undo puts them back, a save that happens lets them go.
    BReplacedFileList replacedFiles;
    bool engineLocked = false;
    // Set once the sample folders of the save were worked out.
    bool foldersPrepared = false;
    // Set when the save failed after writing samples: they are undone as
    // after an abort.
    bool undoWrittenSamples = false;
    BPath samplesDir;
    BPath irDir;
    BPath wallpaperDir;
    // Every folder this save made for the three above, missing parents
    // included, in the order it made them: only those may go again (a folder
    // the user had, even an empty one, stays).
    std::vector<BPath> foldersMade;
    // Removes the folders this save made, deepest first, each only when empty.
    void removeFoldersItMade() noexcept;

protected:
    // Attaches the zone again to `path` with the preload and analysis parts
    // of the sample it plays; true when it plays that file.
    static bool reattach(BZone& zone, const BPath& path);

private:
    void undoAbortedSave() noexcept;
};

class BEngine::PatchSaverMonolith : public BEngine::PatchSaverWithSamples {
public:
    // What goes into the monolith.
    struct MonolithEntry {
        std::string name;
        QV::GP::FileName source;
        uint64_t size = 0;
    };
    // The folder prefix of a monolith save: its samples are first written
    // into "~tmp__<target name> Samples" beside the target.
    static constexpr const char* kTemporaryPrefix = "~tmp__";

    explicit PatchSaverMonolith(BEngine* engine);
    ~PatchSaverMonolith() override;

    bool confirmOverwrite() override;
    // Reuses the target's contents when they hold every file needed;
    // otherwise writes the samples as the base does and lists them.
    int32_t writeSamples() override;
    int32_t packMonolith(const BPath& writtenPath, const BPatchHeader& header) override;

    std::vector<MonolithEntry> directory;
    // Everything the save needs already lies inside the monolith being
    // overwritten: nothing is written again.
    bool samplesInside = false;
};

// The batch collect and compress tool's collectors, one per pass (samples,
// wallpapers, impulse responses): where the files of each re-saved patch go.
// The passes belong to the batch tool.
namespace BatchCollect {

class BatchCollector {
public:
    // Room reserved for the handled sources and their destinations.
    static constexpr size_t kReservedHandled = 100;

    // `log` is the tool's open log file (may be null; not owned).
    BatchCollector(BEngine* engine, const BPath& sourceFolder, const BPath& destinationFolder, int32_t pass,
                   std::FILE* log);
    virtual ~BatchCollector() = default;

    // The operations (engine/patchio/batch_collectors.cpp). A target is 0
    // (the instruments of rack slot 0) or -1 (every instrument of the rack).
    //
    // Where a re-saved patch goes: destination + "Instruments" + its folders
    // below the source folder + its name.
    virtual BPath instrumentDestination(const BPath& patchPath);
    // A destination for each gathered file: the one a file already handled
    // got, else a new one (collectedDestination), remembered as handled.
    virtual void computeDestinations();
    // Points the target's instruments at the destinations (wallpapers are
    // copied here; samples and impulse responses are copied by the save).
    // False when a copy failed.
    virtual bool apply(int32_t target);
    // Lists the target's files of this collector's kind.
    virtual void gather(int32_t target);

    // Destination + "Collected Samples" (+ "Wallpapers&IRSamples" for the
    // other kinds) + the source's folder name + its file name, numbered
    // when another source has that destination already.
    BPath collectedDestination(const BPath& sourcePath);
    // Creates the folder of every destination; false, logged, at the first
    // that cannot be made.
    bool createDirectories();

    BPath destinationFolder;
    BPath sourceFolder;
    std::vector<BPath> gathered;     // the files of the current patch
    std::vector<BPath> destinations; // the destination of each gathered file
    int32_t pass = 0;                // 0 samples, 1 wallpapers, 2 impulse responses
    BEngine* engine = nullptr;
    std::FILE* log = nullptr;
    std::vector<BPath> handledSources;
    std::vector<BPath> handledDestinations;

protected:
    // The destinations of the gathered files: a handled file's again, a
    // new file's from `fresh`, remembered as handled.
    void assignDestinations(const std::function<BPath(const BPath&)>& fresh);
};

// The same collector for the "mirror folders" layout: files inside the
// source folder keep their place below the destination; others are
// collected.
class BatchCollectorKeepStructure : public BatchCollector {
public:
    using BatchCollector::BatchCollector;

    BPath instrumentDestination(const BPath& patchPath) override;
    void computeDestinations() override;
};

} // namespace BatchCollect
