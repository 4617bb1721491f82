#pragma once
// The engine's private clipboard formats: copies of groups, runs of
// zone-envelope points and zone arrays, moved between instruments and
// between running copies of the program. Each format is registered by name
// ("quorvane.zantrel.groups", "quorvane.zantrel.zenvs",
// "quorvane.zantrel.zones"), so that two copies of the program share it.
//
// Payloads (little-endian, the host's order):
// - groups: n (32 bits), 12 zero bytes, then n records: a 32-bit length L,
//   L bytes of one group copy, 3 padding bytes (zero);
// - zone-envelope points: back-to-back 12-byte points (position in frames,
//   level as a float, one word carried unchanged); trailing bytes that do
//   not make a whole point are ignored;
// - zones: the zone-array copy byte for byte; the paste keeps 32 zero bytes
//   after it for the reader;
// - sample ("quorvane.zantrel.sample"): a WAV file image of one sample, as
//   the engine's WAV writer stores it; the paste reads it with the engine's
//   WAV reader.
//
// A payload comes from outside the process (another program may put any
// bytes under these names): the groups reader checks every count and
// length against the payload's size and pastes nothing from a payload that
// does not hold what it claims.
//
// Threads: GUI thread (the clipboard's).

#include "engine/edit/engine_clipboard_access.h"
#include "ui/window/clipboard_format.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One point of a zone envelope as the clipboard carries it.
struct ZoneEnvelopePoint {
    int32_t position = 0;
    float level = 0.0f;
    uint32_t word = 0;
    bool operator==(const ZoneEnvelopePoint&) const = default;
};

class EngineClipBoardFormat : public QV::UIA::RawDataClipBoardFormat {
public:
    enum Kind : int32_t { kGroups = 0, kSample = 1, kZoneEnvelopes = 2, kZones = 3 };
    static constexpr std::size_t kRecordExtra = 7; // the length word and 3 padding bytes
    static constexpr std::size_t kGroupsHeader = 16;
    static constexpr std::size_t kPointSize = 12;
    static constexpr std::size_t kZonesSpare = 32;

    // Registers the kind's name (the same id for the same name every time).
    explicit EngineClipBoardFormat(Kind kind);

    // "quorvane." and the kind's own name.
    static std::string formatName(Kind kind);

    // Read side: the payload as it came.
    void parse(const uint8_t* bytes, std::size_t size) override;
    bool received() const noexcept { return received_; }
    const std::vector<uint8_t>& payload() const noexcept { return payload_; }

    // Write side: the bytes to publish (not owned).
    void setPayload(const uint8_t* bytes, std::size_t size) noexcept
    {
        writeBytes_ = bytes;
        writeSize_ = size;
    }
    void fill(uint8_t* destination) const override;
    std::size_t size() const override { return writeSize_; }

private:
    static const uint16_t* registeredCell(Kind kind);

    std::vector<uint8_t> payload_;
    bool received_ = false;
    const uint8_t* writeBytes_ = nullptr;
    std::size_t writeSize_ = 0;
};

// --- The payload framing (also what the fuzz target drives) -----------------------------

// The groups payload of the blocks, in order.
std::vector<uint8_t> packGroupsPayload(const std::vector<std::vector<uint8_t>>& groups);
// The blocks of a groups payload; false with `groups` empty when the header
// or any record reaches past the payload's end.
bool unpackGroupsPayload(const uint8_t* bytes, std::size_t size, std::vector<std::vector<uint8_t>>& groups);
std::vector<uint8_t> packZoneEnvelopePayload(const std::vector<ZoneEnvelopePoint>& points);
// Appends every whole point of the payload.
void unpackZoneEnvelopePayload(const uint8_t* bytes, std::size_t size, std::vector<ZoneEnvelopePoint>& points);

class BSample;
// The WAV image of the sample's audio and loops; false when the writer
// fails (a format it cannot store, or no audio to read).
bool writeSamplePayload(const BSample& sample, std::vector<uint8_t>& bytes);
// Reads a WAV image into `sample` (a new sample of the WAV kind, holding no
// audio yet); false when the image is not a WAV file the reader takes.
bool readSamplePayload(const uint8_t* bytes, std::size_t size, BSample& sample);

// The engine's clipboard entries on the system clipboard, under the
// registered names ("zantrel.sample" as "quorvane.zantrel.sample").
// Installed by the program's start-up (setEngineClipboard).
class SystemEngineClipboard final : public BEngineClipboard {
public:
    bool put(const std::string& entry, const std::vector<uint8_t>& bytes) override;
    bool get(const std::string& entry, std::vector<uint8_t>& bytes) override;
};

// The caller's staging object of one copy or paste.
class EngineClipBoardBuffer {
public:
    // The group copies (one block each, in order) and the zones block.
    std::vector<std::vector<uint8_t>>& groupBlocks() noexcept { return groups_; }
    std::vector<uint8_t>& block() noexcept { return block_; }
    void appendGroupBlock(const uint8_t* bytes, std::size_t length) { groups_.emplace_back(bytes, bytes + length); }
    void clear() noexcept
    {
        groups_.clear();
        block_.clear();
    }

    // Publish: false, with the clipboard as it was, when there is nothing
    // to publish or the clipboard cannot take it. The buffer is emptied
    // after a publish.
    bool putGroups();
    bool putZoneEnvelope(const std::vector<ZoneEnvelopePoint>& points);
    bool putZones();
    // The sample as a WAV image; the buffer is left as it is.
    bool putSample(const BSample& sample);

    // Fetch: the buffer (and the points) are emptied first; false when the
    // clipboard holds no such data or (groups) the payload is damaged.
    bool getGroups();
    bool getZoneEnvelope(std::vector<ZoneEnvelopePoint>& points);
    bool getZones();
    bool getSample(BSample& sample);

private:
    std::vector<std::vector<uint8_t>> groups_;
    std::vector<uint8_t> block_;
};
