#pragma once
// The instrument's wallpaper picture relative to the instrument file: a
// wallpaper kept in the instrument's folder tree is stored with a relocate
// flag, so that a reader finds it beside the instrument wherever the
// instrument was saved.
//
// Threads: the reading or writing thread.

#include "engine/paths/path.h"

namespace SER {

// Whether the wallpaper can be found again relative to the folder of the
// instrument file `programFile`: both set, ordinary absolute paths, and the
// wallpaper inside that folder or below it. The writer stores this as the
// wallpaper's relocate flag.
bool wallpaperIsRelocatable(const BPath& programFile, const BPath& wallpaper);

// The reader's re-derivation, for a wallpaper stored with the relocate flag
// set. A relative wallpaper is resolved against the folder of `programFile`
// and normalised. The result must stay inside that folder tree: a stored
// path that climbs out of it (".." beyond the folder, an element naming a
// parent or holding a separator) is refused, and the wallpaper is cleared.
// An absolute, library- or container-rooted wallpaper, or an empty
// `programFile`, leaves the wallpaper as it is. False when it was refused.
bool relocateWallpaper(const BPath& programFile, BPath& wallpaper);

} // namespace SER
