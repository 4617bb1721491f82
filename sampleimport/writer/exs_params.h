#pragma once
// CEXSParams: the parameter chunk of an EXS24 instrument and the questions
// the EXS24 translation asks of it: a parameter's value by its id, whether
// the chunk uses the newer id layout, and which modulation-matrix slots
// route to or from a code.
//
// The chunk (offsets from its start): byte 0 the byte order (0 big-endian,
// anything else little-endian), the data size after 84 at 4, "SOBT" or
// "TBOS" at 16, a name at 20, the position count at 84, one id byte for
// each of 100 positions at 88 (0: no parameter) and the 16-bit signed
// values of the positions at 188 + 2k. Matrix slot s holds its destination
// code at id 173 + 6s, its source at 174 + 6s, its amount at 176 + 6s, a
// further value at 233 + s and its off switch at 244 + s. Without a loaded
// chunk the block answers from a built-in default chunk of 388 bytes.
//
// A chunk shorter than 388 bytes reads its missing bytes as 0 (ids and
// values past its end count as absent); writes past its end are refused and
// reported. Failed checks go to AssertFailed (source "EXSParam").
//
// Threads: one thread at a time.

#include "sampleimport/support/array_work.h"
#include "sampleimport/support/smart_array.h"

#include <array>
#include <cstdint>

namespace morvex {

class CEXSParams {
public:
    static constexpr int32_t kPositions = 100;
    static constexpr int32_t kIdsOffset = 88;
    static constexpr int32_t kValuesOffset = 188;
    static constexpr int32_t kDefaultChunkSize = 388;

    // The default chunk; big-endian, nothing loaded, the old layout.
    CEXSParams();
    virtual ~CEXSParams() = default;

    // Loads a chunk (one of 1,000 bytes or more is reported and still
    // loaded): the byte order from byte 0, refined by the value of id 3 (a
    // nonzero first byte: little-endian; else a nonzero second byte:
    // big-endian); the layout from the ids in order (96 or more: new; 28:
    // old; the tenth id 0: new).
    void WriteChunk(const ByteArray& bytes);

    // The value of the first position holding `id`, else its built-in
    // default, else 0; sign-extended from 16 bits.
    int32_t ReadParam(int32_t id) const;

    // The first active matrix slot routing to `wantedTarget` (its
    // destination and source mapped with the EXS24 code maps): flags bit 0
    // sets `source` to -1 first, bit 2 `amount`; bit 1 returns before any
    // search. A slot is taken when its amount is nonzero, it is on and its
    // mapped source is nonzero; `third` then receives its value at 233 + s.
    // Otherwise the outputs keep what the last slot to the target left.
    // Destination and source read in the header's byte order.
    void GetModRouting(int32_t& source, int32_t wantedTarget, int32_t& amount, int32_t& third,
        int32_t flags) const;

    // For every slot that is on and uses `code` as its source (direction 0)
    // or destination (1): appends its other code to `codes` and its amount
    // to `amounts`.
    void CollectMods(int32_t code, int32_t direction, IntVector& codes, IntVector& amounts) const;

    // The chunk's length (88 bytes or fewer reported).
    int32_t GetSize() const;
    bool IsLoaded() const { return loaded_; }
    bool IsNewLayout() const { return newLayout_; }
    bool HeaderBigEndian() const { return headerBigEndian_; }
    bool ValuesBigEndian() const { return valuesBigEndian_; }
    const ByteArray& Chunk() const { return chunk_; }

    // The value that belongs to the id byte at chunk offset p (88..187), at
    // 2p + 12; any other p is reported and reads 0 / writes nothing.
    int32_t GetValueAt(int32_t p) const;
    void SetValueAt(int32_t p, int32_t value);

    // Sets a parameter: id 0 does nothing; in the new layout id 28 is stored
    // as 243; a missing id takes the first free position unless the value
    // is 0 or none is free. An id beyond one byte is reported and ignored.
    void SetParam(int32_t id, int32_t value);

    // Stores a routing of the EXS24 source and destination codes: in the
    // new layout into the first free matrix slot of eight (2; 1 and the log
    // line "No more mods in EXSParams" when none is free), in the old one as
    // the fixed parameter of the source (velocity to pitch and to volume
    // have ids of their own; 2 when stored, else 1).
    int32_t AddMod(int32_t source, int32_t destination, int32_t amount);

    // A copy of the chunk with its header normalised: byte 0 of 1 stays
    // little-endian ("TBOS"), any other becomes big-endian ("SOBT"); the
    // position count 100 and the name "Default Param" written.
    void ExportChunk(ByteArray& output);

private:
    static constexpr int32_t kDefaultCount = 41;

    int32_t idAt(int32_t k) const;
    int32_t valueAt(int32_t k, bool bigEndian) const;
    // False (reported) when the value of position k lies past the chunk.
    bool writeValue(int32_t k, int32_t value, const char* function, int line);
    // The first position holding `id`, else -1.
    int32_t findId(int32_t id, int32_t last = kPositions - 1) const;

    bool newLayout_ = false;
    ByteArray chunk_;
    bool headerBigEndian_ = true;
    bool valuesBigEndian_ = true;
    bool loaded_ = false;
    std::array<uint8_t, kDefaultCount> defaultIds_ {};
    std::array<int16_t, 90> defaultValues_ {};
    int32_t chunkSize_ = 0;
};

} // namespace morvex
