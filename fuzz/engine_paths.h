#pragma once
// Engine paths of the files the targets put in their scratch folder, and of
// items inside monoliths.

#include "engine/paths/path.h"

#include <string>

namespace fuzz {

// A path from a POSIX path text.
inline BPath posixPath(const std::string& text)
{
    BPath path;
    path.setText(text, BPath::kPosix);
    return path;
}

// The path of an item inside a container file.
inline BPath itemPath(const BPath& container, const BPath& inner)
{
    BPath path;
    path.setContainerPath(container, inner);
    return path;
}

} // namespace fuzz
