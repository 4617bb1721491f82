#pragma once
// Writing an instrument's samples to a new place: every distinct sample file
// the instrument plays is copied, compressed (".qcw") or expanded (".wav")
// into a target folder and the zones that play it are switched over to the
// written file; then the impulse-response samples go into "IR Samples" and
// the wallpapers into "Wallpaper" below the same folder. The save with
// samples, the monolith save, the re-save of volatile samples, the batch
// collect and compress tool and the preset writer run it.
//
// Two different sources that carry one file name never share a target: the
// second gets the copied-sample name of the batch collector ("kick 1.wav").
//
// Threads: the saving thread or the "Progress" runner's worker, while the
// caller holds the engine lock (no voice plays the zones being switched).
// The only lock taken here is the sample pool's, exclusively and only to
// detach a zone from its old sample.

#include "engine/paths/path.h"

#include <cstdint>
#include <vector>

class BEngine;
class BProgram;
class BZone;
class QGLProgressDialogFrontend;

// Results of writeInstrumentSamples.
struct InstrumentSampleWrite {
    // Everything was written and switched.
    static constexpr int32_t kDone = 0;
    // A source sample was missing (the rest of the table was still written,
    // no impulse response or wallpaper was), or a conversion, copy or
    // switch failed (the run ended there).
    static constexpr int32_t kFailed = 1;
    static constexpr int32_t kMissingSource = kFailed;
    // The user asked to stop (and no source was missing before).
    static constexpr int32_t kStopped = 2;

    // The progress phases of the run (load_progress_phases.h).
    static constexpr int32_t kPhaseWriting = 14;
    static constexpr int32_t kPhaseCompressing = 15;
    // Sub-folders of the target folder; the caller creates them.
    static constexpr const char* kImpulseFolder = "IR Samples";
    static constexpr const char* kWallpaperFolder = "Wallpaper";
};

// One distinct sample file of the instrument.
struct BSampleTableEntry {
    BPath sourcePath;   // the file the zones play now
    BPath presetTarget; // where it must go with usePresetTargets; may be empty
    std::vector<BZone*> zones;
    // Written by the run: the file the zones play afterwards (empty while the
    // entry was not reached or its source was missing), and whether that
    // file was there before the run and is not the source itself (an undo
    // must then leave it).
    BPath resultPath;
    bool targetExisted = false;
};
using BSampleTable = std::vector<BSampleTableEntry>;

// One impulse-response sample of the instrument's convolution effects.
struct BImpulseSampleEntry {
    BPath samplePath; // the file the effect loads now
    // With usePresetTargets the target on input; the written file on output.
    BPath storedPath;
    bool targetExisted = false; // as for BSampleTableEntry
};
using BImpulseSampleList = std::vector<BImpulseSampleEntry>;

// A file that was there before a run wrote over it, and the second name its
// old bytes are kept under (a link beside it) until the caller puts them back
// or lets them go.
struct BReplacedFile {
    BPath target;
    BPath kept;
};
using BReplacedFileList = std::vector<BReplacedFile>;
// Puts the kept bytes of each file back under its name, or, with
// `putBack` false, only removes the kept names. Of a file listed in
// `stillUsed` only the kept name goes. The list is empty afterwards.
void settleReplacedFiles(BReplacedFileList& replaced, bool putBack, const std::vector<BPath>& stillUsed = {});

// The instruments whose wallpaper is copied; each gets its wallpaper path
// set to the copy.
using BWallpaperList = std::vector<BProgram*>;

// Writes every entry of `sampleTable` into `targetFolder` and switches its
// zones to the written file, then the impulse responses and the wallpapers.
// `compress` writes samples that need converting as ".qcw", else as ".wav";
// `convertForeignFormats` also converts every sample that is not WAV, AIFF
// or compressed; `usePresetTargets` writes to each entry's preset target
// (and each impulse response's stored path), keeps target files that exist
// and copies no wallpaper. `progress` may be null. Answers an
// InstrumentSampleWrite code. A zone whose switch failed keeps the sample it
// played. When `createdWallpapers` is given, every wallpaper copy written
// where no file was before is appended to it, so that a save which does not
// happen can take exactly those away again. When `replaced` is given, every
// sample, impulse or wallpaper file that was there and is written over keeps
// its old bytes under a second name, listed there, for the same purpose.
int32_t writeInstrumentSamples(BEngine& engine, const BPath& targetFolder, bool convertForeignFormats,
                               BSampleTable& sampleTable, BImpulseSampleList& impulseList,
                               const BWallpaperList& wallpaperList, QGLProgressDialogFrontend* progress,
                               bool compress, bool usePresetTargets, std::vector<BPath>* createdWallpapers = nullptr,
                               BReplacedFileList* replaced = nullptr);

// The parameter record of writeInstrumentSamplesJob: the nine arguments
// (the lists not owned) and the answer.
struct BInstrumentSampleWriteJob {
    BEngine* engine = nullptr;
    BPath targetFolder;
    bool convertForeignFormats = false;
    BSampleTable* sampleTable = nullptr;
    BImpulseSampleList* impulseList = nullptr;
    const BWallpaperList* wallpaperList = nullptr;
    bool compress = false;
    bool usePresetTargets = false;
    std::vector<BPath>* createdWallpapers = nullptr; // not owned; may be null
    BReplacedFileList* replaced = nullptr;           // not owned; may be null
    int32_t result = InstrumentSampleWrite::kFailed;
};

// The progress runner's job form (BEngineDialogs::ProgressTask):
// `parameters` is a BInstrumentSampleWriteJob; runs writeInstrumentSamples
// with `progress` and stores its answer (kFailed without an engine or a
// sample table). The runner's thread.
void writeInstrumentSamplesJob(QGLProgressDialogFrontend& progress, void* parameters);
