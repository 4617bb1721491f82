#pragma once
// The single-preset modes of ReadEmu: one preset of a bank stored in
// consecutive blocks, with the samples it plays, as a small bank of its own
// behind an EFE header.

#include "sampleimport/formats/emu/emu_disk.h"

namespace morvex {

// '-': a preset of an EOS bank.
int32_t ReadEmuEOSPreset(const std::u16string& device, ByteArray& image, int32_t objLoc, int32_t parentLoc,
    const EmuDiskData& data, const ByteArray& fat);
// ')': a preset of an Emulator III, E3X or ESi-32 bank (or of an EOS bank
// found at ParentLoc).
int32_t ReadEmuE3Preset(const std::u16string& device, ByteArray& image, int32_t objLoc, int32_t parentLoc,
    const EmuDiskData& data, const ByteArray& fat);

// `count` sectors from `first` of the device into a fresh array: empty when
// the read fails; `complete` tells whether all of them came.
ByteArray ReadEmuSectors(const std::u16string& device, int64_t first, int64_t count, bool* complete = nullptr);

} // namespace morvex
