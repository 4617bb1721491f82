/*
 * Compares path elements to tell whether a wallpaper lies in the folder tree of an instrument
 * file, and turns a stored relative wallpaper back into an absolute one. Both functions normalise
 * a copy before testing containment, so the caller's path changes only once the outcome is known.
 */
#include "engine/patchio/wallpaper_path.h"

#include <string>

namespace SER {

namespace {

// An element whose text the file system would read as a step up or as more
// than one element; such a text passes normalise() unchanged.
bool textCouldClimb(const BPathElement& element)
{
    const std::string& t = element.text;
    return t == "." || t == ".." || t.find('/') != std::string::npos || t.find('\\') != std::string::npos;
}

bool anyTextCouldClimb(const BPath& path)
{
    for (const BPathElement& element : path.elements())
        if (textCouldClimb(element))
            return true;
    return false;
}

bool isOrdinaryAbsolute(const BPath& path)
{
    return path.kind() == BPath::kOrdinary && path.isAbsolute();
}

} // namespace

bool wallpaperIsRelocatable(const BPath& programFile, const BPath& wallpaper)
{
    if (!isOrdinaryAbsolute(programFile) || !isOrdinaryAbsolute(wallpaper) || anyTextCouldClimb(wallpaper))
        return false;
    BPath normalised = wallpaper;
    normalised.normalise();
    return normalised.startsWith(programFile.parent());
}

bool relocateWallpaper(const BPath& programFile, BPath& wallpaper)
{
    if (!isOrdinaryAbsolute(programFile) || wallpaper.kind() != BPath::kOrdinary || wallpaper.isAbsolute())
        return true;
    const BPath folder = programFile.parent();
    BPath resolved = wallpaper;
    resolved.resolveAgainst(folder);
    resolved.normalise();
    // The text check reads the wallpaper as stored, because normalise() cancels only elements of
    // kind kUp: an element whose text is ".." would satisfy startsWith() and still climb on disk.
    if (anyTextCouldClimb(wallpaper) || !resolved.startsWith(folder)) {
        wallpaper.clear();
        return false;
    }
    wallpaper = resolved;
    return true;
}

} // namespace SER
