#pragma once
// The table of contents of a file container as an independent reader,
// written in python3 from the container's byte layout, sees it: one line
// "toc <start> <entries> <data size> <format>" per TOC block and one line
// "entry <offset> <id> <version> <name>" per entry, in file order. Fails the
// calling test when python3 cannot read the file.

#include <filesystem>
#include <string>

namespace zt {

std::string pythonContainerToc(const std::filesystem::path& file);

} // namespace zt
