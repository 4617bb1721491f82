#pragma once
// Merging of identical groups before a program is closed: most sources give
// every zone a group of its own, and many of those groups differ only in
// their opening tag. Groups are compared by the checksum the group writer
// recorded for each (the text after the group's first ">").
//
// Threads: as the writer (one thread at a time).

namespace morvex {

class CZantrel;

// Keeps one group of each set with equal checksums, numbers the kept
// groups from 0, renames the automatically named ones ("Group " + new
// 1-based number) and points each zone at its kept group (zone l belongs to
// group l). Nothing changes when no two checksums are equal, when the
// checksum count differs from the group count, or when there are more zones
// than groups (groups placed by an explicit index carry no checksums).
void MergeDuplicateGroups(CZantrel& writer);

} // namespace morvex
