#pragma once
// Display names of modules, and default names of modulators and of their
// targets: a modulator named
// automatically is called by its short class code and subtype ("LFO_TRI",
// "ENV_AHDSR", "ENV FLW", "STEP", "GLIDE"), each of its targets by the
// modulator's name and the destination ("LFO_TRI_PAN"); an external source by
// its source's prefix and its first target's destination ("VEL_VOLUME",
// "CC_CUTOFF").
//
// Threads: pure functions of the block, called by whoever owns it (the GUI
// thread while editing, the loading thread while reading a patch).

#include "engine/text/bstring.h"

#include <cstdint>

class BParExternalMod;
class BParInternalMod;

// The short code of a modulator class ("LFO", "Env.", "Step", "Env Flw.",
// "Glide" for internal types 1..5; "Ext.", "ZEnv." for external types 1, 2);
// empty for any other.
const char* internalModulatorCode(int32_t type) noexcept;
const char* externalModulatorCode(int32_t sourceType) noexcept;
// The subtype code of an internal modulator: the LFO's waveform ("sine",
// "rect.", "tri.", "saw.", "rand.", "multi"), the envelope's kind ("AHDSR",
// "flex.", "DBD"); empty for the other types and unknown subtypes.
const char* internalModulatorSubtypeCode(const BParInternalMod& block) noexcept;
// The subtype code of an external source ("pitch.", "p.aft.", "m.aft.", "CC",
// "key.pos.", "velo.", "r.velo.", "r.count.", "const.", "rnd.uni.",
// "rnd.bi." for sources 1..4 and 6..12); empty otherwise.
const char* externalSourceSubtypeCode(int32_t source) noexcept;
// The name prefix of an external source ("PB", "PAT", "MAT", "CC", "KP",
// "VEL", "RVEL", "RTC", "CV", "RVU", "RVB" for sources 1..4 and 6..12); empty
// otherwise.
const char* externalSourcePrefix(int32_t source) noexcept;

// Display names by module class id (family << 16 | class << 8 | subtype;
// bits 24..31 do not count), in the long form (shortForm 0) or the short
// one (any other value); null when the id has no entry. The short forms are
// the codes above. `objectClassName` names the class of families 1, 2 and
// 4 ("LFO", "Zone Envelope", "Filter"); `modulationSubtypeName` the kind
// within a class: LFO shapes, envelope kinds, external sources and filter
// types (the graphic equaliser, as filter or as effect, by its class name).
// An output-strip button names a filter slot by its subtype, any other
// module by its class. Pure: any thread.
const char* objectClassName(int32_t classId, uint8_t shortForm) noexcept;
const char* modulationSubtypeName(int32_t classId, uint8_t shortForm) noexcept;

// When the block's auto-name flag is set, `name` becomes the class code,
// followed by "_" and the subtype code when there is one; otherwise `name`
// stays as given (callers pass the block's stored name). The flag is cleared. For the targets below the
// target count (0..16): a set auto-name mask bit gives `targetNames[i]` =
// name + "_" + the destination's name code and clears the bit; a clear bit
// gives the stored target name. The slots from the count to 15 get their
// stored names and their bits set.
void modulatorAutoName(BParInternalMod& block, BString& name, BString (&targetNames)[16]);

// A zone-envelope source (type 2) clears the auto-name flag and keeps its
// name. Otherwise, when the flag is set, it is cleared and `name` becomes
// the source's prefix, "_" and the first target's destination name code
// ("_..." without a prefix). A clear flag leaves `name` alone.
void externalSourceAutoName(BParExternalMod& block, BString& name);

// The same two services under the names the loading code uses.
inline void nameInternalModDefaults(BParInternalMod& block, BString& name, BString (&targetNames)[16])
{
    modulatorAutoName(block, name, targetNames);
}
inline void nameExternalModDefault(BParExternalMod& block, BString& name)
{
    externalSourceAutoName(block, name);
}

namespace platform {
class ResourceModule;
}

// The two-letter code of an effect (family 4) for labels too narrow for the
// short name: by class, and for filters (class 8) by filter type. Null for
// class 5, any other family and ids without a code. Pure: any thread.
const char* effectTinyCode(int32_t classId) noexcept;

// The "TEXT" resource id of a module's help text (1000 .. 1061 filters,
// 2000 .. 2028 effects, 3000 .. 3014 modulators); -1 when the class has none.
int32_t moduleHelpTextId(int32_t classId) noexcept;

// The help text of a module class from `resources`: the resource's UTF-16
// little-endian text after its byte-order mark (at most 8,192 bytes of the
// resource are read), in the system code page with "_" for characters it
// cannot show. Empty when the class has no text or the resource is absent.
// GUI thread.
BString moduleHelpText(int32_t classId, const platform::ResourceModule& resources);
BString moduleHelpText(int32_t classId);
