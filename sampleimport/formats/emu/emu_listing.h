#pragma once
// The source listing of E-mu disks and disk images (family 11), of ".em1"
// files (306: an Emax II bank behind one text line) and of E-mu bank files
// (".esi" 209, ".e3b" 276, ".e3x" 277).
//
// Disks, by the request's typeCode (part P, volume D, offset O, size S):
// - 0 or 11, the whole disk: one folder (43) per folder-table entry in use;
//   a disk with exactly one such folder lists that folder's banks directly.
//   The factory folder, whose name is the credit text the setting
//   "EmuFactoryFolderName" gives (its first 16 characters compared), is
//   shown as "Default Folder";
// - 43, a folder (P its table offset): the banks of its directory sectors
//   of 4,001 bytes or more; all carry the kind the first one is identified
//   as (40 E3 family, 44 EOS, 47 Emax II);
// - 44, an EOS bank (O its first sector): its "E4P1" (45) and "E3S1" (46)
//   chunks, from its TOC (sizes + 2) or by walking its chunks;
// - 45, an EOS preset: the samples (42) its zones use, once each;
// - 47, an Emax II bank, and a 306 file: its presets (48), then its samples
//   (9) from the end of the header area; 48, an Emax II preset: the samples
//   its voices use;
// - 40, an E3 family bank: its presets (41) and, unless only instruments
//   are wanted, its samples (42); 41, a preset: the samples it uses.
// A sample (42) is no request (reported); other kinds list nothing. Every
// disk request except 306 logs the disk's layout ("Emu BlockSize: ", ...).
// A set stop byte ends a disk listing after its first entry.
//
// Bank files: the presets (41) and then the samples (42) of an Emulator
// III or Emulator 3X / ESi bank; entries keep the file's path and name it
// in their reference; a stop byte ends the preset pass and then the
// sample pass after one entry each.
//
// EOS bank files (".eos" 210, whose bank lies behind a 512-byte header, and
// ".e4b" 222): the "E4P1" presets (45) and then the "E3S1" samples (42) of
// the TOC, offsets file positions and sizes + 2, whatever instruments only
// asks; without a TOC the chunks in bank order, offsets file positions.
//
// Threads: the session's thread.

#include "sampleimport/support/source_listing.h"

namespace morvex {

SamplerObjectList ListEmu(const ListingCall& call);
SamplerObjectList ListEmuBank(const ListingCall& call);
SamplerObjectList ListEosBank(const ListingCall& call);

} // namespace morvex
