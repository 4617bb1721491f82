#pragma once
// Resource containers: an instrument's "Resources" folder (pictures with
// their property texts, script texts, script data arrays and impulse
// responses, one sub-folder per kind) packed into one monolith file (".zqr")
// for distribution, and the two lookups through which the loader and the
// object readers find a resource: on disk beside the instrument first, then
// inside the instrument file when that is itself a container.
//
// Threads: control thread (the packer shows message boxes; any thread may
// show one).

#include "engine/paths/path.h"

#include <cstdint>
#include <string>

// Resource kinds.
namespace ResourceKind {
inline constexpr int32_t kPicture = 1;        // "pictures": PNG, TGA
inline constexpr int32_t kPictureText = 2;    // "pictures": TXT
inline constexpr int32_t kScript = 3;         // "scripts": TXT
inline constexpr int32_t kImpulseResponse = 4; // "ir_samples": WAV, AIF, AIFF, QCW
inline constexpr int32_t kScriptData = 5;     // "data": ZQA
} // namespace ResourceKind

inline constexpr const char* kResourceFolderName = "Resources";

// The counts a packing reports.
struct ResourcePackReport {
    int32_t pictures = 0;
    int32_t scripts = 0;
    int32_t impulseResponses = 0;
    int32_t dataFiles = 0;
    int32_t notPacked = 0;
    int32_t subFolders = 0;

    // The text of the report box.
    std::string text() const;
};

// Packs the "Resources" folder beside `containerPath` into that file (a
// monolith whose directories carry the resource-container flag), deletes a
// stale companion file with the extension "zqc", and reports the counts in
// an information box. A picture is packed only together with its property
// text; files of other types, names beginning with "." and sub-folders are
// not packed. False, without writing or reporting, when there is no
// "Resources" folder; false, with an error box, when the container cannot
// be written. `report`, when given, receives the counts.
bool packResourceContainer(const BPath& containerPath, ResourcePackReport* report = nullptr);

// Finds the resource `name` (without extension) of `kind` for the
// instrument file `instrumentPath`: first in the "Resources" folder beside
// it, then in the "Resources" folder inside the instrument file; within a
// base the kind's extensions in order (a picture PNG before TGA, an impulse
// response WAV, AIF, AIFF, QCW). False, with `result` cleared, for a
// missing instrument, an unknown kind or nothing found.
bool findInstrumentResourceFile(BPath& result, const BPath& instrumentPath, const std::string& name, int32_t kind);

// Turns the resource file named by `resource` (its last element counts) into
// "Resources" / sub-folder of `kind` / that name beside `base`, or inside the
// container `base` when it is not on disk. False, with `resource` cleared,
// when `base` does not exist, `resource` names no file, the kind is unknown
// or the file is in neither place.
bool resolveResourcePath(BPath& resource, const BPath& base, int32_t kind);
