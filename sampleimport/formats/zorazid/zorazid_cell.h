#pragma once
// One sample layer of one cell of a Zorazid drum kit (".tqk1", 263) as one
// zone of the target model. The kit is read as plain text: every attribute
// (name="value") is the first occurrence of its name at or after a cursor,
// the cell's cursor or the layer's, so an attribute a cell lacks comes from
// further on in the kit. A cell runs from "<SampleSlot index=" to
// "</SampleSlot>"; its layers open with "<Sample ".
//
// The kit stores pitch and pitch-envelope amounts as factors (1 neutral):
// pitch f is 1200 × log2(f) cents and the envelope amount 127 × log2(f) / 3
// (three octaves the full amount), held to ±127; a factor of 0 or less (or
// a missing one) is neutral. Envelope times are milliseconds, held to
// 0 .. 60 s. Volumes are 6 dB per doubling; 0 or less is -96 dB.
//
// Threads: the calling conversion's thread.

#include "sampleimport/writer/zantrel_struct.h"

#include <cstdint>
#include <string>

namespace morvex {

class CSampler;

// The value of the first `name` (which ends in "=") at or after `cursor`:
// the text between the quotes that follow it; empty when it is absent.
// With `keep` clear the cursor moves one past where the name begins, or to
// 1 when it is absent.
std::u16string GetQuotedValue(const std::u16string& text, const std::u16string& name, int32_t& cursor, bool keep);

// The cell's eight modulation slots ("modSrc<i>=", "modDest<i>=",
// "modAmt<i>=", read from `cellCursor`): velocity to volume and pitch bend
// to pitch set the zone's own amounts, any other pair a routing on
// -100..100. Slots with an unknown source or destination or no amount are
// skipped. Returns 2.
int32_t AddCellModulations(CZantrelStruct& zone, const std::u16string& kit, int32_t cellCursor);

// Where the kit driver stands for one layer: the layer's sample as
// converted (wave-map number and path), the cursor one past the start of
// the cell's "<SampleSlot index=" and one past the start of the layer's
// "<Sample file=", and the cell's number.
struct ZorazidLayerRef {
    int32_t waveMapIndex = 0;
    std::u16string samplePath;
    int32_t cellCursor = 1;
    int32_t layerCursor = 1;
    int32_t cellNumber = 0;
};

// Fills `zone` from the cell and the layer: sample, label, status bits (key
// tracking, reverse, loop, crossfades with the cell's other layers, amplitude
// and pitch envelopes), mute group, MIDI channel, ranges, tuning, volumes,
// pan and the modulation slots. Always 2.
int32_t GetZorazidCellParams(CZantrelStruct& zone, const std::u16string& kit, const ZorazidLayerRef& ref);
inline int32_t GetKitSlotParams(CZantrelStruct& zone, const std::u16string& kit, const ZorazidLayerRef& ref)
{
    return GetZorazidCellParams(zone, kit, ref);
}

// GetZorazidCellParams on a fresh model whose group is then the cell's
// number; handed to the writer's AddSample when the converter gave 2 (the
// writer's answer), else 1.
int32_t AddZorazidSample(CSampler& writer, const std::u16string& kit, const ZorazidLayerRef& ref);
inline int32_t AddKitSlotZone(CSampler& writer, const std::u16string& kit, const ZorazidLayerRef& ref)
{
    return AddZorazidSample(writer, kit, ref);
}

} // namespace morvex
