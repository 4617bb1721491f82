#pragma once
// BParFXFilter: the filter and equaliser sub-block of BParFX (effect type 8).
// The in-memory filter type selects which members are stored; the type goes
// into the file as its stored filter code (fx_type_codes.h).
//
// Stored, version 146 (every condition tests the in-memory type):
//   i32 code; u8 ladder option (types 22..33); i32 code again, from which
//   the reader takes the type;
//   f32 gain (22..33, 62, 63); f32 talk, sharp, size (66, 67); f32 SV
//   parallel/serial value (57..59); f32 low-pass and high-pass cutoff (82);
//   f32 cutoff, resonance (2..83 except 66, 67, 82); the eleven f32 values
//   of the 3x2 versatile filter (19); then the EQ bands, each frequency,
//   bandwidth and gain: band 1 (86..88), band 2 (87, 88), band 3 (88).
// Versions 144 and 145 store the code once (no option byte, no second
// code); version 128 stores the code, then only cutoff and resonance, the
// versatile values and the bands. An unknown code reads as type 0, and a
// type without a code (0 among them) is written as code 0 alone: nothing
// type-specific is stored for it.
//
// Threads: control thread.

#include "engine/serialisation/blocks/par_fx_part.h"
#include "engine/serialisation/chunk_ids.h"

#include <cstdint>

class BParFXFilter : public BParFXPartFrame<BParFXFilter, SER::ChunkId::BParFXFilter,
                         SER::ChunkVersion::BParFXFilter, 128, 144, 145> {
public:
    struct Band {
        float freq; // Hz
        float bandWidth; // octaves
        float gain; // dB
    };

    void write(QV::GP::Stream& stream, SER::WriteContext& context) override;
    void read(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;

    // The engine's filter type; 0 is no filter.
    int32_t type = 0;
    float cutoff = 0.4f;
    float resonance = 0.0f;
    // The ladder and daft filters' gain, dB.
    float gain = 0.0f;
    // The SV parallel and serial filters' value.
    float bandwidth = 0.5f;
    bool ladderOption = false;
    // The formant filters.
    float talk = 0.5f;
    float sharp = 0.5f;
    float size = 0.5f;
    // The 3x2 versatile filter, in stored order.
    float shiftB = 0.0f;
    float shiftC = 0.0f;
    float resB = 0.0f;
    float resC = 0.0f;
    float typeA = 0.0f;
    float typeB = 0.0f;
    float typeC = 0.0f;
    float bypA = 0.0f;
    float bypB = 0.0f;
    float bypC = 0.0f;
    float versatileGain = 0.5f;
    // The simple LP/HP filter.
    float lpCutoff = 1.0f;
    float hpCutoff = 0.0f;
    Band bands[3] = {{250.0f, 0.5f, 0.0f}, {1450.0f, 0.5f, 0.0f}, {7500.0f, 0.5f, 0.0f}};

private:
    // The members the payload holds for a type, after the code.
    template <class V>
    void typedFields(V& v, uint16_t version, int32_t filterType);
};

// The filter families by a block's filter type code; the parameter reader
// picks the value mapping of a filter parameter by them.
constexpr bool isFilterTypeAR(int32_t type) noexcept { return type >= 70 && type <= 78; }
constexpr bool isFilterTypeDaft(int32_t type) noexcept { return type == 62 || type == 63; }
constexpr bool isFilterTypeEQ(int32_t type) noexcept { return type >= 86 && type <= 88; }
// Every filter type below the equalisers.
constexpr bool isFilterTypeBelowEQ(int32_t type) noexcept { return type >= 2 && type <= 83; }
constexpr bool isFilterTypeFormant(int32_t type) noexcept { return type == 66 || type == 67; }
constexpr bool isFilterTypeLadder(int32_t type) noexcept { return type >= 22 && type <= 33; }
// The parallel and serial dual filters.
constexpr bool isFilterTypeDual(int32_t type) noexcept { return type >= 57 && type <= 59; }
constexpr bool isFilterTypeSV1(int32_t type) noexcept { return type == 36 || type == 37; }
constexpr bool isFilterTypeSV2(int32_t type) noexcept { return type >= 40 && type <= 42; }
constexpr bool isFilterTypeSV4(int32_t type) noexcept { return type >= 45 && type <= 48; }
constexpr bool isFilterTypeSV6(int32_t type) noexcept { return type >= 51 && type <= 54; }
// The simulated low/high filter.
constexpr bool isFilterTypeSimulated(int32_t type) noexcept { return type == 82; }
