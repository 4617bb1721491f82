#pragma once
// The zones whose samples must be re-saved, grouped by the file they play:
// each group is one entry of the sample writer's table, written once for
// all of its zones. A path map, when given, names for each sample file the
// path its copy is to take (the writer's preset target).
//
// Threads: a control thread, while the zones cannot change (the caller
// holds the engine lock or owns the instruments).

#include "engine/samples/instrument_sample_writer.h"

#include <cstddef>
#include <map>
#include <string>

class BZone;
struct BSamplePathMap;

class VolatileSampleGroups {
public:
    // The zone joins the group of its sample's path; without one a group
    // for that path is appended, with the path `replacements` maps it to
    // (none: no target). A zone without a sample joins nothing.
    void add(BZone& zone, const BSamplePathMap* replacements = nullptr);

    BSampleTable& table() noexcept { return table_; }
    const BSampleTable& table() const noexcept { return table_; }

private:
    BSampleTable table_;
    // The path text of each group's sample, to its index in the table.
    std::map<std::string, size_t> groupOf_;
};
