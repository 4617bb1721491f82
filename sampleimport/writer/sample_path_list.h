#pragma once
// The sample references of a closed program's zones. The zone writer leaves
// each zone's sample as a plain full path (pair "file", with its double
// quote, "<" and ">" held as the markers ISAQOTE, ISATAG and ISAENDTAG so
// that the zone text stays readable). When the program is closed every such
// pair becomes the program's own encoded reference, pair "file_ex2": a path
// relative to the folder of the file being written when both lie on one
// volume, else an absolute one, each component with its length and with XML
// entities and the percent escapes of non-ASCII characters. A placeholder
// path "<container>/<n>.varnell" becomes a reference to entry n of the
// wave map inside that container.
//
// Threads: as the writer (one thread at a time).

#include "sampleimport/writer/text_buffer.h"

#include <string>

namespace morvex {

class CWaveMap;

// Rewrites, in place, the "file", "file_ex" and "file_ex2" pairs of every
// <Sample> element of `zoneText`. `basePath` is a file path inside the
// output folder (the folder + "My Control File.zqi"); only its folder
// components take part. The <Sample> elements are rebuilt (CR-only lines,
// " />" endings); a zone text without one is left unchanged. Container
// entries are looked up in `waveMap` (second text; empty for an absent
// entry).
void ConvertSamplePaths(const CWaveMap& waveMap, CTextBuffer& zoneText, const std::u16string& basePath);

// The "file_ex2" reference of one plain sample path (markers already undone)
// seen from `basePath`.
std::u16string EncodeSampleReference(const std::u16string& path, const std::u16string& basePath);

} // namespace morvex
