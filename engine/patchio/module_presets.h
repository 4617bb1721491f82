#pragma once
// Module presets: the settings of one module of an instrument (an effect
// slot, a whole effect chain, a group modulator, the shaping of one
// modulation target, a group's source mode, a script slot, a multi-script
// slot or the instrument's snapshot) as one preset chunk (id 48, version 1),
// and the objects that write such a chunk from a module and apply one to a
// module elsewhere.
//
// Preset chunk payload: u8 surround flag (the writing target holds a
// surround panner), u8 placement mask (where the stored effects may go),
// then the body of the kind. Applying checks the target against both bytes
// before anything is reset, so a refused preset (SER::BWrongValue) changes
// nothing of that target. A preset for the edit-selected groups, or for the
// linked buses of an instrument, reads the same body once per target from
// the stream position where the body starts.
//
// A preset object resolves its target from its fields each time; it owns
// only its own extras. Threads: the thread of the load or save; a load runs
// under the engine lock (preset_files.h).

#include "engine/serialisation/context.h"
#include "engine/serialisation/serializable.h"

#include "varave/gp/stream.h"

#include <cstdint>
#include <memory>
#include <vector>

class BEngine;
class BGroup;
class BParFX;
class BProgram;
class BParFXIRC;
class BSnapshot;
namespace SER {
struct CollectedImpulseEntry;
}
template <class T, size_t N> class BParameterArraySer;

// The kind numbers of module presets.
namespace PresetKind {
constexpr int32_t kInsertEffect = 0;
constexpr int32_t kSendEffect = 1;
constexpr int32_t kModulator = 2;
constexpr int32_t kShaping = 3;
constexpr int32_t kSourceMode = 4;
constexpr int32_t kInsertChain = 5;
constexpr int32_t kSendChain = 6;
constexpr int32_t kScript = 7;
constexpr int32_t kMultiScript = 8;
constexpr int32_t kSnapshot = 9;
} // namespace PresetKind

// Placement bits of an effect: group insert slot, instrument or bus insert
// slot, send slot, output channel strip slot.
namespace Placement {
constexpr uint8_t kGroup = 1;
constexpr uint8_t kInstrument = 2;
constexpr uint8_t kSend = 4;
constexpr uint8_t kOutputStrip = 8;
constexpr uint8_t kAnywhere = 15;
} // namespace Placement

// Addresses from here on name an output channel strip (address - 8192).
inline constexpr int32_t kFirstOutputStripAddress = 8192;
// Sub-indices of insert targets outside groups: the instrument's own chain,
// and the first of the 16 bus chains (sub-index - 3).
inline constexpr int32_t kOwnInsertChain = 1;
inline constexpr int32_t kFirstBusChain = 3;
inline constexpr int32_t kLastBusChain = 18;

// The places an effect type may be put (Placement bits); 0 for no effect.
uint8_t effectPlacementMask(int32_t effectType) noexcept;

class Preset : public SER::BSerializable {
public:
    // What Preset::repeatMode can hold.
    static constexpr int32_t kRepeatGroups = 1;
    static constexpr int32_t kRepeatBuses = 2;

    uint16_t chunkId() const override;
    uint16_t version() const override;
    void prepareWrite(SER::WriteContext& context) override { collectForWrite(context); }
    void finishWrite() override { afterWrite(); }
    // Version 1 only (SER::BUnknownVersion otherwise): the two header
    // bytes, then for each target prepareTarget, readBody, applyTarget.
    void read(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void write(QV::GP::Stream& stream, SER::WriteContext& context) override;

    virtual bool hasSurroundPanner() const = 0;
    virtual uint8_t allowedPlacements() const = 0;
    virtual int32_t repeatMode() const = 0;
    // The target holds something to save. Script presets ask for their
    // pending edits to be applied first (a message) and answer false.
    virtual bool canSave() = 0;
    // Refuses the target (SER::BWrongValue) or makes it ready for the body.
    virtual void prepareTarget(bool surround, uint8_t placements) = 0;
    virtual void readBody(QV::GP::Stream& stream, SER::ReadContext& context) = 0;
    virtual void applyTarget(SER::ReadContext& context) = 0;
    virtual void collectForWrite(SER::WriteContext&) {}
    virtual void writeBody(QV::GP::Stream& stream, SER::WriteContext& context) = 0;
    virtual void afterWrite() {}

    // Where a save that collects samples puts them; empty: the folder of the
    // file being written.
    BPath sampleFolder;

protected:
    // The repetition over groups needs to move the target between groups.
    virtual int32_t targetGroup() const = 0;
    virtual void setTargetGroup(int32_t group) = 0;
    virtual int32_t targetSubIndex() const = 0;
    virtual void setTargetSubIndex(int32_t subIndex) = 0;
    virtual BProgram* targetProgram() const = 0;
};

// The fields every preset kind resolves its target from.
class PresetImpl : public Preset {
public:
    PresetImpl(BEngine* engine, int32_t address, int32_t group, int32_t index, int32_t subIndex, bool collect,
               bool compress) noexcept;
    // The effects whose impulse responses were copied write the copies'
    // paths until the preset goes; their own paths never change.
    ~PresetImpl() override;

    // With the collect flag: copies the impulse-response files the
    // references name (those skipSampleEntry keeps) into "IR Samples" in
    // the sample folder, else in the folder of the file being written
    // (compressed with the compress flag), and has the effects write the
    // copies' paths.
    void collectIrSamples(std::vector<SER::CollectedImpulseEntry>& references, SER::WriteContext& context);

    BEngine* engine() const noexcept { return engine_; }
    int32_t address() const noexcept { return address_; }
    int32_t group() const noexcept { return group_; }
    int32_t index() const noexcept { return index_; }
    int32_t subIndex() const noexcept { return subIndex_; }
    bool collectFlag() const noexcept { return collect_; }
    bool compressFlag() const noexcept { return compress_; }

    // The instrument at the address (null for an output strip or none).
    BProgram* program() const noexcept;
    // Its group `group` (null when none).
    BGroup* groupObject() const noexcept;
    // An output strip target: address 8192 and above.
    bool isOutputStripTarget() const noexcept { return group_ < 0 && address_ >= kFirstOutputStripAddress; }
    // The strip channel of an output strip target, and whether it names a
    // strip with channels and an effect slot 0 .. 3.
    int32_t stripChannel() const noexcept { return address_ - kFirstOutputStripAddress; }
    bool stripSelectionValid() const noexcept;
    // The insert chain of an insert target inside the instrument: the
    // group's, the own chain (sub-index 1) or bus chain sub-index - 3; null
    // when there is none.
    BParameterArraySer<BParFX, 8>* insertChain() const noexcept;
    // The four effect blocks of the target strip; null when not valid.
    BParFX* stripEffects() const noexcept;

protected:
    int32_t targetGroup() const override { return group_; }
    void setTargetGroup(int32_t group) override { group_ = group; }
    int32_t targetSubIndex() const override { return subIndex_; }
    void setTargetSubIndex(int32_t subIndex) override { subIndex_ = subIndex; }
    BProgram* targetProgram() const override { return program(); }

    BEngine* engine_;
    int32_t address_;
    int32_t group_;
    int32_t index_;
    int32_t subIndex_;
    bool collect_;
    bool compress_;
    std::vector<BParFXIRC*> redirected_;
};

// A preset whose body is one object record of its target.
class BSerializablePreset : public PresetImpl {
public:
    using PresetImpl::PresetImpl;
    // The object the body is read into and written from; null when the
    // target does not exist (the read or write then throws BWrongValue).
    virtual SER::BSerializable* target() = 0;
    void readBody(QV::GP::Stream& stream, SER::ReadContext& context) override;
    void writeBody(QV::GP::Stream& stream, SER::WriteContext& context) override;
};

// A new preset of the kind with the fields given; null for a kind outside
// 0 .. 9.
std::unique_ptr<Preset> createPreset(BEngine* engine, int32_t kind, int32_t address, int32_t group, int32_t index,
                                     int32_t subIndex, bool collect, bool compress);
