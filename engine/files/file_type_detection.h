#pragma once
// What a file is: mostly by its extension, for a few kinds by a look at its
// chunks. The extension is the text after the last "." of a file's name,
// a-z upper-cased, compared exactly and whole ("WAV" never matches "WAVE");
// a path that names no file has none.
//
// The first flag of each test is part of the callers' interface and makes
// no difference; so do the flags named "ignored".

#include "engine/paths/path.h"

#include <string>

// The extension as the tests compare it.
std::string detectionExtension(const BPath& path);

// ZQI, ZQM, ZQB; ZQG only with group.
bool isPatchFile(const BPath& path, bool flag = false, bool ignored = false, bool group = false);
// ZQS, ZQX, ZQR; with patch also what isPatchFile accepts (without groups).
bool isContainerOrPatchFile(const BPath& path, bool patch = false, bool flag = false, bool ignored = false);
// TQK2, TQK3, TQKT; TQK1 only with oldKit; TQC2, TQC3, TQCL only with cells.
bool isKitFile(const BPath& path, bool flag = false, bool ignored = false, bool cells = false, bool oldKit = false);
// TGA, PNG.
bool isPictureFile(const BPath& path, bool flag = false);
// REX, RCY, RX2.
bool isSlicedLoopExtension(const BPath& path, bool flag = false);
// WAV, AIF, QCW, AIFF, for ordinary paths and items in containers only.
bool isPlainAudioFile(const BPath& path, bool flag = false);
// WAV, AIF, QCW, AIFF, for ordinary paths only (no container items, no
// special roots): the sample kinds a streaming group can play from disk.
bool isSampleFilePath(const BPath& path);
// A sample the engine loads: WAV, AIF, QCW, AIFF, REX, RCY, RX2, ZGR (with
// excludeSliced: those that are not sliced loops), SD2, SND. False for a
// path with an implementation.
bool isSampleFile(const BPath& path, bool flag = false, bool ignored = false, bool excludeSliced = false);
// ZGR, REX, RCY, RX2, or a WAV with a slice chunk, or an AIFF with a
// transient chunk.
bool isSlicedLoop(const BPath& path, bool flag = false, bool ignored = false);

// A RIFF "WAVE" file holding a "strc" chunk (little-endian sizes).
bool hasSliceChunk(const BPath& path);
// A "FORM" "AIFF" file holding a "trns" chunk (big-endian sizes).
bool hasTransientChunk(const BPath& path);
// The file's first 12 bytes are "vst samples,".
bool isOldSampleFile(const BPath& path);
// The file is in the platform library's container format.
bool isFileContainerFile(const BPath& path);
// Recognised by any of the tests above (what deleteUnknownFiles keeps).
bool isKnownFileType(const BPath& path);
