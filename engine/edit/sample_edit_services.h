#pragma once
// What destructive sample editing needs of the editing layer and the sample
// pool: the editable copy of a sample that cannot be edited in place, the
// switch of a zone to another sample file, the reload of streamed samples
// and the caches that must forget a sample. Installed once at start-up
// (tests install their own); the defaults work on the engine itself:
// editable copies by BZone::makeEditableSampleCopy, the switch by the
// sample exchange (keeping the loops the edit moved), reloads through the
// zone sample loader.
//
// Threads: control thread (the editor).

#include "engine/paths/path.h"

#include <cstdint>

class BEngine;
class BZone;

class BSampleEditServices {
public:
    virtual ~BSampleEditServices() = default;
    // Writes an editable copy of the zone's sample (telling the user) and
    // points the zone at it; true when the zone then plays an editable
    // sample.
    virtual bool makeEditableCopy(BEngine& engine, BZone& zone);
    // Points zone `zoneIndex` of the instrument at `address` at the sample
    // file `path`, loading it: 0, else a failure code (the zone may then
    // play no sample).
    virtual int32_t replaceZoneSample(BEngine& engine, int32_t address, int32_t zoneIndex, const BPath& path);
    // Reloads, in every instrument, the samples marked for reloading whose
    // file is `path`. Under the engine or slot lock.
    virtual void reloadSamples(BEngine& engine, const BPath& path);
    // Forgets what the engine keeps of the edited sample for the editor's
    // display (the cached overview).
    virtual void releaseEditBuffer(BEngine& engine);
    // Empties both entries of the cache of sample frames read for display
    // and editing.
    virtual void clearFrameCache();
    // Where an edited copy of the sample file at `path` is written (paths
    // into container files are resolved to a place on disk). By default the
    // path itself.
    virtual BPath editedSamplePath(const BPath& path);
};

// The installed services (null: the defaults). Set at start-up and by tests.
void setSampleEditServices(BSampleEditServices* services) noexcept;
BSampleEditServices& sampleEditServices() noexcept;
