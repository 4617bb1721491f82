#pragma once
// Patch files as the content database and the browser's info bar see them:
// the facts read from a patch header wherever it lives (a plain file, an
// item inside a monolith, a sound container), and the sound-info block that
// plain patch files carry after their patch data.
//
// The sound-info block itself is read and written by readSoundInfoBlock
// and writeSoundInfoBlock (engine/serialisation/sound_info_block.h).
//
// The operations answer with codes (PatchSoundInfoResult). A rewrite never
// leaves a half-written file: the new file is written beside the old one
// and renamed over it, and every refusal leaves the file untouched.
//
// Library names come from the installed content libraries
// (contentLibraries()).
//
// Threads: any.

#include "engine/files/patch_header.h"
#include "engine/serialisation/sound_info_block.h"

#include <cstdint>
#include <string>

class BPath;

namespace QV::SND {
class SoundInfo;
}

namespace QV::DB {

// The facts of one patch file. The sample fields, total sample size and
// data length keep what the caller preset when they are not read.
struct PatchInfo {
    std::string kind;       // "Instrument", "Multi", "Instrument Bank", "???" when unread
    std::string creator;    // the program that wrote the file, "???" when unread
    std::string library;    // the library's name, "none", "-" or "??? (not registered)"
    std::string headerText; // the text at 69 (generations 2 to 4)
    uint32_t thirdCount = 0xFFFFFFFFu;
    uint32_t groupCount = 0xFFFFFFFFu;
    uint32_t zoneCount = 0xFFFFFFFFu;
    uint32_t channels = 0xFFFFFFFFu;
    uint32_t frames = 0xFFFFFFFFu;
    uint32_t sampleRate = 0xFFFFFFFFu;
    uint32_t bits = 0xFFFFFFFFu;
    std::string title;             // the path's leaf
    double totalSampleSize = -1.0; // bytes
    uint32_t infoKind = 3;         // 3: a patch
    uint32_t kindCode = 1;
    uint32_t dataLength = 0; // bytes of patch data after the header (generations 2 to 4)
    uint32_t generation = 0; // 1 to 3, 4 for a sound container
};

// The answers of the sound-info operations.
namespace PatchSoundInfoResult {
constexpr int32_t kDone = 0;
constexpr int32_t kNothingStored = 1;
constexpr int32_t kCannotRead = 2;
constexpr int32_t kBadBlock = 3;
constexpr int32_t kNotWritten = 4;
constexpr int32_t kGeneration1 = 5;
constexpr int32_t kNewerProgram = 6;
} // namespace PatchSoundInfoResult

// The 222 header bytes of a sound container's sound-header item, as stored:
// the first (4, "QVZ4") item breadth-first below the root. For a file
// container, of its content "patch.<ext>". False when the file cannot be
// read as a repository or holds no such item.
bool findSoundHeader(const BPath& path, uint8_t* header222);

// Reads the header of the patch file the path names into header222 (zeroed
// first; host byte order for generations 2 to 4) and fills info. Sound
// containers need the program's item factory and sound-item header reader
// installed (start-up does). True when a
// header was read; otherwise kind and creator are "???". The title, kind
// code, info kind 3 and generation are set in every case.
bool inspectPatchFile(const BPath& path, PatchInfo& info, uint8_t* header222);
// Installs inspectPatchFile as the engine's patch-file reader
// (setPatchFileInfoReader), so library references also see sound containers.
void installPatchFileInfoReader();

// The sound info stored in a patch file; the attribute "Invalid File" is
// dropped from what was read. 0 read, 1 no data length recorded or no
// block position, 2 cannot open or read, 3 bad block, 5 generation 1, 6
// written by a newer program.
int32_t readPatchSoundInfo(const BPath& path, QV::SND::SoundInfo& info);
// Replaces the file's sound-info block. 0 written, 4 not written (the file
// is then unchanged; so is a file marked read-only), 5 generation 1, 6
// written by a newer program.
int32_t writePatchSoundInfo(const BPath& path, const QV::SND::SoundInfo& info);

} // namespace QV::DB
