#pragma once
// The MPC reader: an Akai MPC drum program and the samples it names,
// gathered into one MPC bundle (mpc_program.h) that the MPC conversion saves
// as a ".mpc" file and translates. The program lies either as a file in a
// folder beside its sample files, or on an MPC disk (a FAT volume,
// kurzweil_disk.h) read through a drive or disk-image path.
//
// The program, as read (16-bit numbers little-endian and signed):
//   0  kind, 7 for a program        1  version: 0 the first layout
//   first layout: 128 sample slots of 17 bytes from 2 (16 characters and a
//     further byte), the program name (16 characters) at 2,690;
//   later layout: N (at 2) sample names of 17 bytes from 4, the program
//     name at 6 + 17 N.
// A program file is first upgraded (UpgradeMPCProgram), so that the older
// versions are read in the later layout; a program on a disk is not.
//
// Threads: the caller's.

#include "sampleimport/support/smart_array.h"

#include <cstdint>
#include <string>

namespace morvex {

// Gathers the program and its samples into `bundle` (replacing it): an
// "MPCP" entry named by the program's name with the program's bytes, then
// one "MPCS" entry per sample found, in the program's order.
//
// - `programPath` a file-system path: `sourcePath` is the program file. Each
//   sample name (upper case, trailing spaces removed) is looked up as
//   folder + name + ".snd", else ".wav", in the program's folder (a file
//   name in other case is found too); the entry is named "NAME.snd" or
//   "NAME.wav". Empty names, and names holding "/" or "\" or being "." or
//   "..", are not looked up.
// - `programPath` a drive or image path (a digit or "{" first): `sourcePath`
//   is the disk. Its directory is the 32 blocks at the root directory +
//   `directoryLocation`; the program is the entry of the program path's file
//   name (the last entry of that base name when no entry has the whole
//   name), and `programLocation` receives its first block. Each sample name
//   takes the first ".snd" or ".wav" entry of that base name; its entry is
//   named by the sample name.
// Samples that are missing, or do not lie on the disk whole, are skipped.
// Gives 2; 1 when the program cannot be read (reported to AssertFailed):
// the bundle then holds an empty program entry and no samples.
int32_t ReadMPC(const std::u16string& sourcePath, ByteArray& bundle, const std::u16string& programPath,
    int32_t directoryLocation, int32_t& programLocation);

} // namespace morvex
