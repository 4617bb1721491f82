#pragma once
// The file kinds the content database indexes, bound to the program's
// folders: BuildFileKindTable destroys the registered file-type proxies and
// registers one per kind, in this order: "Instrument", "Multi", "Bank",
// "Presets", "Groups", "Monolith", and with "dbSearchSamples" on also
// "Sample" and "Recycle". It runs at database start, after a database reset
// and when "dbSearchSamples" changes. The search-folder kinds read the
// applied search folders at each call, so an options change reaches the
// next scan.
//
// Threads: GUI thread, while no scan runs.

#include "varave/gp/file_type.h"

namespace QV::DB {

// The program's file types and groups the kinds serve. The program
// registers them at start-up and hands the groups over here; the types are
// found by extension ("zqi", "zqp", "zqg") when not given. The samples are
// the platform's "Audio File" group. A kind whose type or group is null
// serves nothing.
struct ProgramFileKinds {
    GP::FileTypeHandle instrument;
    GP::FileTypeHandle preset;
    GP::FileTypeHandle group;
    GP::FileTypeGroupHandle multi;    // "Multi"
    GP::FileTypeGroupHandle bank;     // "Bank"
    GP::FileTypeGroupHandle monolith; // "Monolith"
    GP::FileTypeGroupHandle recycle;  // "Recycle File"
};
// Replaces the kinds the next BuildFileKindTable uses.
void setProgramFileKinds(const ProgramFileKinds& kinds);

void BuildFileKindTable();

} // namespace QV::DB
