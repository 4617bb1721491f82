#pragma once
// The files a save with samples carries along: the samples of the saved
// zones, the impulse responses of the instruments' convolution effects and
// their wallpapers; where they go and how they are written.
//
// Threads: the saving thread, inside the save (see patch_saving.h).

#include "engine/paths/path.h"
#include "engine/model/engine.h"
#include "patch_saver.h"

#include <cstdint>
#include <functional>
#include <vector>

class BParFXIRC;
class BProgram;

// Works out the sample folder (the chosen one, else the target without
// extension, the saver's folder prefix before its name and, outside batch
// mode, " Samples" after it) and, outside batch mode, creates it and the
// "IR Samples" and "Wallpaper" folders the collected files need. False when
// a folder could not be created.
bool prepareSampleFolders(BEngine::PatchSaverWithSamples& saver);

// Locks the engine for the writing (until the saver goes), then writes the
// collected files through the instrument sample writer, on this thread or
// under the progress window: the writer's code (0 written, 1 failed, 2
// stopped). The records learn what was written.
int32_t writeSampleFiles(BEngine::PatchSaverWithSamples& saver);

// True when the instrument uses a file for which `uses` holds: the sample
// of one of its zones, the impulse response of one of its convolution
// effects, or its wallpaper.
bool programUsesFile(BProgram& program, const std::function<bool(const BPath&)>& uses);

// Sets the saver's samplesInside when the target monolith already holds
// every file the save needs and is not much larger than they are.
void findReusableMonolith(BEngine::PatchSaverMonolith& saver);

namespace SER {

// One collected impulse-response reference.
struct CollectedImpulseEntry {
    BPath path;
    // The file lies in the program's own impulse-response folder.
    bool irPathFlag = false;
    BParFXIRC* block = nullptr; // not owned
};

// True when the reference is left out of a collection: outside a monolith
// exactly when its file lies in the program's own impulse-response folder;
// inside one when the monolith's directory cannot be read.
bool skipSampleEntry(const CollectedImpulseEntry& entry);
// Removes every entry skipSampleEntry leaves out, keeping the others' order.
void dropSkippedSampleEntries(std::vector<CollectedImpulseEntry>& entries);

} // namespace SER
