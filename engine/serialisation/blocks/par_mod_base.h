#pragma once
// BParModBase: the part that internal modulators and external sources share:
// up to sixteen modulation targets with their names, and the modulator's
// name. Never stored on its own; its two kinds store its target list at the
// start of their details section.
//
// Stored target list: i32 count N (0..16), then N target records, then N
// shapings (mod_target.h). A record: destination as its name (the
// modulation-target name table), f32 intensity, i16 slot index, u8 flags,
// i16 smoothing, the target's name as a BString record (-1 for no text), an
// u8 object index only when the id the destination's name resolves to
// addresses an object, and the table-editor flag (boolean writer).
//
// Threads: control thread; a block is never read or written while the
// engine builds modulator objects from it.

#include "engine/serialisation/blocks/mod_target.h"
#include "engine/serialisation/context.h"
#include "engine/serialisation/serializable.h"

#include "engine/text/bstring.h"

#include <cstdint>

class BPoolMem;

class BParModBase : public SER::BSerializableStructured {
public:
    static constexpr int kMaxTargets = 16;

    // Targets reset, count 0, names without text, auto-name mask 0.
    BParModBase() = default;
    // The base copy (copyBase) into a freshly constructed part.
    BParModBase(const BParModBase& other);
    BParModBase& operator=(const BParModBase& other);
    ~BParModBase() override = default;

    uint16_t chunkId() const override;
    uint16_t version() const override;

    // The name "<none>", then resetTargets.
    void resetNameAndTargets();
    // Every target reset, count 0, every target name "<none>", auto-name
    // mask -1 (all ones). Old texts go back to their pools.
    void resetTargets();

    // The target count clamped to 0..16; all 16 records copied with their
    // shapings cloned; each of the 16 target names and the name gives back
    // its old text, takes the source's pool and a copy of the source's text
    // there (no text for none). The auto-name mask is not copied.
    void copyBase(const BParModBase& source);

    // The pool the names' storage comes from (null: the heap). For a block
    // that has no texts yet.
    void setStringPool(BPoolMem* pool) noexcept;

    // Whether modulation destination `destination` can drive this
    // modulator: every modulator takes intensity (18); the internal
    // modulators add the destinations of their kind. Used to prune stale
    // modulation targets. Any thread that may read the block.
    virtual bool acceptsDestination(int32_t destination) const noexcept { return destination == 18; }

    BModTarget targets[kMaxTargets];
    // Targets in use; 0..16 in a consistent block.
    int32_t targetCount = 0;
    BString targetNames[kMaxTargets];
    // Bit i asks the naming service to derive target i's name; the editor
    // also keeps its selected target here. Not stored, not copied.
    int16_t autoNameMask = 0;
    BString name;

protected:
    // A count outside 0..16 throws SER::BWrongValue (before anything else
    // is read, or written).
    void writeTargetList(QV::GP::Stream& stream) const;
    // Shapings are merged when the context's mergeShaping is set.
    void readTargetList(QV::GP::Stream& stream, SER::ReadContext& context);
};

// The base copy under the names the editing and loading code use.
inline void copyModulatorBase(BParModBase& destination, const BParModBase& source)
{
    destination.copyBase(source);
}
inline void copyModulatorNameAndTargets(BParModBase& destination, const BParModBase& source)
{
    destination.copyBase(source);
}
