#pragma once
// BOutputConfiguration: the rack's output section, 128 output channel strips
// (OutputPartition) laid end to end over the engine's 128 output channels:
// the first strip with channels takes channels 0 upwards, the next continues
// after it. Instruments and buses name a strip by its index; the rack slots'
// four aux sends return through the strips whose auxIdx is 0 .. 3.
//
// Stored as chunk 62 version 0: the physical mapping (counted i32 array of
// 128), then the strips as a slot table (a strip is present while it has
// channels). A strip is chunk 2 version 112: wide-text name, i16 channels,
// i16 aux index, f32 volume, then its four effect blocks as an object array.
// Other versions are refused with SER::BUnknownVersion.
//
// Threads: control thread. The members the audio thread reads (channel
// counts, volumes, latency, effect objects) change under the engine lock or
// through the output-strip synchronisation's engine jobs.

#include "engine/text/bstring.h"
#include "engine/dsp/level_history.h"
#include "engine/model/effect_positions.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/serializable.h"

#include <atomic>
#include <cstdint>

class BEngine;

class BOutputConfiguration : public SER::BSerializable {
public:
    static constexpr int32_t kStrips = 128;
    static constexpr int32_t kChannels = 128;

    class OutputPartition : public SER::BSerializable {
    public:
        static constexpr int32_t kEffects = 4;

        OutputPartition();
        ~OutputPartition() override;

        uint16_t chunkId() const override;
        uint16_t version() const override;
        void read(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
        void write(QV::GP::Stream& stream, SER::WriteContext& context) override;
        // Copies the name read into the pooled copy.
        void finishRead(uint16_t storedVersion, SER::ReadContext& context) override;

        // Version 112, volume and current volume 1.0, no channels, aux index
        // -1, latency 0, the four effect blocks to their defaults. The names
        // stay as they are.
        void reset();
        // Stores the name and its pooled copy together; null stores "".
        void setName(const char* text);

        // Makes the four effect positions match their blocks, as a bus does
        // (insert_bus.h), with these differences: the spin counter is taken
        // only when `force` and `audioHeld` are false and `stripHasSignal`
        // and `useLock` true; `force` retires and rebuilds every object;
        // objects are retired and made live through engine jobs (which run at
        // once while the engine is locked or audio stopped); activation is
        // direct only under `audioHeld` or with audio stopped, else through
        // the pending position (one position, counter held, nothing rebuilt)
        // or a job. `latency` becomes the sum over live, unbypassed
        // primaries. Control thread.
        void syncEffectObjects(BEngine& engine, bool stripHasSignal, bool force, bool audioHeld, bool useLock,
                               int32_t position);
        // The audio thread's hand-over of the pending position (as a bus's).
        void handOverPendingParameters() noexcept;
        // Both objects of every live position take the sample rate; true
        // when a position had one. Control thread, with no block rendering.
        bool updateSampleRate(float rate) noexcept;

        int16_t numChannels = 0; // 0 unused, 1 mono, 2 stereo, up to 6
        int16_t auxIdx = -1;     // -1 normal; 0 .. 3 returns that aux send
        BString name;
        // The same text on the global string pool.
        BString nameCopy;
        float volume = 1.0f;
        float currentVolume = 1.0f;
        BParFX effects[kEffects];
        BEffectObjectRows<kEffects> effectObjects;
        // Guards the hand-over of effect parameters to the audio thread.
        std::atomic<int32_t> spinCounter{0};
        // The position waiting for that hand-over; -1 none.
        int8_t pendingPosition = -1;
        // Frames of latency of the live effects that are not bypassed.
        int32_t latency = 0;
        int16_t storedVersion = 112;
    };

    // 128 unused strips and 128 cleared strip records; 16 stereo outputs,
    // 0 mono. The mapping is set by resetPartitions.
    BOutputConfiguration();
    // The strip records, then the strips in reverse order.
    ~BOutputConfiguration() override = default;

    uint16_t chunkId() const override;
    uint16_t version() const override;
    // Resets each strip before reading it.
    void read(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void write(QV::GP::Stream& stream, SER::WriteContext& context) override;

    // Every strip reset (names kept), the mapping the identity.
    void resetPartitions();
    // A new empty multi: "st. 1" and the four aux strips, 2 channels each
    // (channels 0 .. 9).
    void applyEmptyMultiLayout();
    // The layout used when no output-section preset can be loaded: "st. 1",
    // "st. 2", "surr. 5.1" (6 channels) and the four aux strips (channels
    // 0 .. 17).
    void applyDefaultLayout();
    // The layout an output-section preset is read over: every strip reset,
    // then numOutStereo stereo strips "St 1/2", "St 3/4", ... and after them
    // numOutMono mono strips numbered on from the stereo channels ("Mono 5"
    // after two stereo strips), all with aux index -1; strips past 128 are
    // left out. (engine/instrument/output_labels.cpp)
    void resetToDefaultLayout();
    // The strip that output channel `channel` belongs to: the first whose
    // channels and those of the strips before it exceed it; -1 when the
    // channel lies at or beyond the last used strip (or outside 0 .. 127).
    int32_t partitionOfChannel(int32_t channel) const noexcept;

    // --- Strip tables (output_strip_references.cpp) ----------------------
    // The first strip without channels or, unless `includeAux`, returning
    // an aux send; kStrips when there is none.
    int32_t firstFreeOutputChannel(bool includeAux) const noexcept;
    // The channels of the strips before the first strip without channels.
    int32_t usedOutputChannelCount() const noexcept;
    // How instruments, groups and slots store the strip they send to: its
    // channel count << 16 | the number of earlier strips with as many
    // channels. -1 for an index outside the strips or a strip without
    // channels.
    int32_t encodeStripReference(int32_t strip) const noexcept;
    // The strip a stored reference names, walking the strips up to the
    // first without channels; 0 when the walk ends before it (0 is also the
    // first strip).
    int32_t decodeStripReference(int32_t reference) const noexcept;
    // The `occurrence`-th strip (from 0) whose identifier is `identifier`,
    // walking the strips up to the first without channels; -1 when the walk
    // ends before it. A strip's identifier is its channel count, as stored
    // references name it.
    int32_t stripWithIdentifier(int32_t identifier, int32_t occurrence = 0) const noexcept;

    OutputPartition strips[kStrips];
    BLevelHistory stripRecords[kStrips];
    int32_t physOutMapping[kStrips] = {};
    int32_t numOutStereo = 16;
    int32_t numOutMono = 0;
    // The name the section goes by in the editor: the preset it came from,
    // "New (default)" after the default preset or its fallback. Not stored.
    BString name;

private:
    void setStrip(int32_t index, int16_t channels, int16_t aux, const char* name);
};

using OutputPartition = BOutputConfiguration::OutputPartition;
