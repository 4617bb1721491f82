#pragma once
// The small monolith the side-file target reads its input beside, written
// by the project's writer: Samples/Kick.wav and Samples/Deep/hat.wav
// (samples) and readme.txt. The seed corpus writes the same one, so that its
// side file describes the tree the target opens.

#include "engine_paths.h"

#include "engine/files/monolith.h"
#include "engine/files/monolith_writer.h"
#include "engine/paths/path.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace fuzz {

// Writes the monolith to `path`; its sources go beside it.
inline void writeSmallMonolith(const std::string& path)
{
    auto source = [&](const std::string& name, const std::string& bytes) {
        const std::string file = path + "." + name + ".src";
        std::FILE* out = std::fopen(file.c_str(), "wb");
        if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0)
            throw std::runtime_error("cannot write " + file);
        return posixPath(file);
    };
    MonolithWriter writer;
    MonolithWriter::FolderNode samples;
    samples.name = "Samples";
    MonolithWriter::FolderNode deep;
    deep.name = "Deep";
    MonolithWriter::FileNode hat;
    hat.name = "hat.wav";
    hat.kind = BMonolith::kKindSample;
    hat.source = source("hat", "HATS");
    deep.files.push_back(hat);
    samples.folders.push_back(deep);
    MonolithWriter::FileNode kick;
    kick.name = "Kick.wav";
    kick.kind = BMonolith::kKindSample;
    kick.source = source("kick", "KICKDATA");
    samples.files.push_back(kick);
    writer.root.folders.push_back(samples);
    MonolithWriter::FileNode readme;
    readme.name = "readme.txt";
    readme.source = source("readme", "hello monolith");
    writer.root.files.push_back(readme);
    if (writer.write(posixPath(path)) != MonolithWriter::Result::kOk)
        throw std::runtime_error("cannot write the monolith " + path);
}

} // namespace fuzz
