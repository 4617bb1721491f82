#pragma once
// Engine operations that change which file or which group a part of an
// instrument uses: the wallpaper a script's init callback sets, switching
// one zone to a tempo-synced source mode (moving it into a group of its own
// when it shares its group), and the editor's previous/next file buttons,
// which replace a zone's sample or an impulse response by the neighbouring
// audio file of the same folder.
//
// Threads: control thread (the script's init callback for the wallpaper).
// They take the slot lock themselves where they change the instrument.

#include "engine/paths/path.h"

#include <cstdint>

class BEngine;

// The engine message of a wallpaper that names neither a file nor one of the
// instrument's pictures.
inline constexpr const char* kWallpaperNotFoundText = "Wallpaper not found or not loadable";

// `pathText` names an existing file (POSIX style; container markers
// allowed): it becomes the instrument's wallpaper and the picture shown.
// Otherwise it is a picture name among the instrument's resources (a bare
// name: one holding "/", "\" or ".." is not found): the picture shown, the
// stored wallpaper kept. Either raises the instrument's wallpaperChanged
// mark. Nothing found: the engine message above, both paths kept. Nothing
// for a negative address or no instrument there.
void setInstrumentWallpaperFromScript(BEngine& engine, int32_t address, const char* pathText);

// Puts the zone's group into a synced source mode: 0 sampler, 1 time
// machine pro (source mode 8 with the sync flag, its speed locked to the
// zone's tempo, on), 2 beat machine (4, flag on). A zone that shares its
// group with other zones of a different mode or flag first moves into a copy of its group, named "from <sample>
// (synced)", which becomes the active group with only this zone selected.
// Then the group's source mode (403) and its speed (407: 22, locked to the
// zone's tempo, for the synced modes, else 0) are set. 0 when done; -1 for
// an unknown mode, a missing instrument or zone, and when the copy of the
// group could not be made (nothing changed then).
int32_t setZoneSyncedMode(BEngine& engine, int32_t address, int32_t zone, int32_t mode);

// The audio file before or after `current` in its folder, in the folder's
// listing order, wrapping at both ends; folders and files that are not
// samples are passed over. Empty when there is no other such file, or the
// folder cannot be listed.
BPath neighbouringSampleFile(const BPath& current, bool forward);

// Replaces the zone's sample by the neighbouring audio file of its folder
// (ordinary paths and paths inside a monolith only). A sliced loop (REX,
// RX2, RCY) is refused with an information box while the zone plays from
// disk; a replacement that fails loads the old file again.
void stepZoneSample(BEngine& engine, int32_t address, int32_t zone, bool forward);

// The same step for the impulse response of the convolution in slot `col`
// of chain `index` (0 FX slots, 1 insert chain, 3 + bus; for an address of
// 8192 and above output strip address - 8192): the neighbouring file is
// loaded through the "Script" thread's impulse-response request. Nothing
// when the slot holds no convolution.
void stepEffectSample(BEngine& engine, int32_t address, int32_t col, int32_t index, bool forward);
