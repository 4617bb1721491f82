#pragma once
// The file kinds the content database indexes, bound to the program's
// folders: BuildFileKindTable destroys the registered file-type proxies and
// registers one per kind, in this order: "Instrument", "Multi", "Bank",
// "Presets", "Groups", "Monolith", and with "dbSearchSamples" on also
// "Sample" and "Recycle". It runs at database start, after a database reset
// and when "dbSearchSamples" changes.
//
// The program's file types are found by extension ("zqi", "zqp", "zqg") and
// its groups by name ("Multi", "Bank", "Monolith", "Recycle File"); the
// samples are the platform's "Audio File" group. A kind whose type is not
// registered serves nothing. The search-folder kinds read the applied search
// folders at each call, so an options change reaches the next scan.
//
// Threads: GUI thread, while no scan runs.

namespace QV::DB {

void BuildFileKindTable();

} // namespace QV::DB
