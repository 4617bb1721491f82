#pragma once
// ZorazidToEXS: converts one Zorazid drum kit (".tqk1", type 263) into one
// of the program's instruments (".zqi"). The kit is text with XML-like
// markup; only three markers are searched, case-sensitively:
// "<Sample file=" (a quoted sample reference), "<SampleSlot index=" (opens
// a slot) and "</SampleSlot>". A slot reaches to the next slot's marker, the
// last one to the next "</SampleSlot>"; its samples are the sample markers
// inside it.
//
// Sample pass: every distinct reference, resolved against the kit path
// (ResolveKitSamplePath), is located and converted once
// (LocateAndConvertSample), numbered from 0 in order of first appearance.
// Slot pass: slots are numbered from 0 in text order, whatever their index
// values, and each sample marker of slot n becomes one zone of group n
// (AddKitSlotZone) playing the sample whose resolved reference equals its
// own (ignoring case). The instrument is named after the last component of
// the instrument folder and written into that folder.
//
// References are only read, never written through.
//
// Progress on slot 0: "Converting "<name>"" (0), "Reading Sample
// References; please wait..." (0.5), "Translating references; please
// wait..." (0.5), "Compiling object; please wait..." (0.8), each followed by
// a cancel test.
//
// Threads: the session's thread.

#include "sampleimport/session/converter_frame.h"
#include "sampleimport/writer/xml_values.h"

namespace morvex {

// The quoted value after `marker`, searched from the 1-based `position`,
// which moves one past where the marker begins (1 when it is absent).
inline std::u16string GetXMLTagValue(const std::u16string& text, const std::u16string& marker, int32_t& position)
{
    return GetNextXMLAttribute(text, marker, position);
}

// The converter entry (SingleInstrumentConverter). 1 for a target other
// than 271 (nothing written), an unreadable kit or a confirmed cancel; the
// locator's answer when it is not 2; else 2, also when the kit names no
// sample (nothing written).
int32_t ZorazidToEXS(void* owner, std::u16string& source, int32_t& location, const std::u16string& instrumentFolder,
                     const std::u16string& sampleFolder, int32_t& target, ScratchList& scratch, void* spare,
                     CProgressContext& context, CProgressInfo*& slots, CImportOptions* options,
                     SamplerObjectList& results, uint8_t& session);

} // namespace morvex
