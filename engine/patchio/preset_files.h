#pragma once
// Module preset files (".zqp"): a sound-item container with one preset item
// (patch kind 3) whose data holds the preset chunk (module_presets.h) and the
// file table. Presets written by older program versions are read too: the
// packed binary form and both text forms.
//
// Threads: the caller's (the GUI thread for the editor's menus). A load
// holds the engine lock for the instrument's rack slot (the whole engine for
// an output strip); a save holds the repository lock, not the engine lock.

#include "engine/paths/path.h"

#include <cstdint>

class BEngine;

namespace QV::SND {
class SoundInfo;
}

// The messages of preset loads and saves.
inline constexpr const char* kPresetNotAllowedText = "This preset is not allowed here!";
inline constexpr const char* kPresetUnreadableText = "Could not read preset";
inline constexpr const char* kPresetNotSavedText = "could not save preset";
inline constexpr const char* kOldPresetOnBusText =
    "This preset has been saved with a Zantrel 1 and cannot be applied to the buses. Please re-save the preset "
    "with the current version and try again!";

// Reads the preset file at `path` and applies it to the module the target
// names: `address` the instrument (slot x 128 + program) or 8192 + strip for
// an output strip, `group` the group (-1 at instrument level), `index` the
// slot, `subIndex` the chain (1 the instrument's own, 3 .. 18 a bus) or the
// modulation target of a shaping preset, `kind` the preset kind.
//
// 0 after a successful apply, -1 after a refusal, a failure or a file that
// is not a preset (missing: at once, before any lock); for a text preset the
// text parser's result. A binary preset is read from memory and a failure
// anywhere restores every effect slot and modulator it had changed, so a
// refused or damaged preset leaves the module as it was.
int32_t loadPresetFile(BEngine& engine, const BPath& path, int32_t address, int32_t group, int32_t index,
                       int32_t subIndex, int32_t kind);

// Writes the preset of the module the target names into a new file at
// `path`. `samplesMode` chooses the referenced paths' form (1 relative to
// the file, other non-zero modes as they are; 0: relative unless
// `absolutePaths`); with a non-zero mode the samples the preset refers to
// are copied into `sampleFolder` (empty: the file's folder). The file is
// written beside its place and renamed over it when complete; a failed save
// leaves no file at the path, also when one existed (the user sees "could
// not save preset"). -1 when the preset item could not be written, else 0
// (also when the module had nothing to save).
int32_t savePresetFile(BEngine& engine, const BPath& path, int32_t address, int32_t group, int32_t index,
                       int32_t subIndex, int32_t kind, const BPath& sampleFolder, int32_t samplesMode,
                       bool absolutePaths, bool compress, const QV::SND::SoundInfo* soundInfo);
