// The surround panner's built-in speaker layouts.
#include "engine/effects/speaker_layouts.h"

#include <iterator>

namespace {

// Numbering starts at 1 and follows the order of kRoleNames, whose entry for a role is at role -
// 1. A new role therefore needs its name at the matching place. Role 0 is left for the unused,
// zero-filled speaker entries of a row.
enum Role : uint8_t {
    kLF = 1, kL, kR, kC, kS, kLS, kRS, kCS, kL2, kR2, kL3, kR3, kLC, kRC, kLH, kRH, kCC, kC2, kC3
};

// One speaker of a built-in layout. Both coordinates run from 0 to 1 in the table: kL has a
// smaller x than kR, kC stands at y 0 and kS at y 1. Every kLF entry has 0, 0, a place that kL
// also takes in several rows, so the role and not the position tells two speakers apart.
struct LayoutSpeaker {
    uint8_t role;
    float x;
    float y;
};

// One layout as the table stores it. The speaker array has the capacity of the point list that
// fill() writes to, and a row listing more speakers than that does not compile. Entries after the
// listed ones are zero.
struct LayoutRow {
    // Must equal the row's index in kRows, since rowWithId() uses it as a subscript.
    int32_t id;
    const char* name;
    // Written by hand and not checked against the list: it has to match the number of speakers
    // given in the row. Larger, it would expose zero-filled entries with role 0; smaller, it would
    // hide the last speakers.
    int32_t count;
    // The order is the speaker index that callers use, and a role can occur twice, as kLF does in
    // row 35.
    LayoutSpeaker speakers[SurroundPointList::kCapacity];
};

// clang-format off
constexpr LayoutRow kRows[BSpeakerLayouts::kLayoutCount] = {
    {0, "1.1", 2, {{kC, 0.5f, 0.0f}, {kLF, 0.0f, 0.0f}}},
    {1, "2.0", 2, {{kL, 0.25f, 0.0f}, {kR, 0.75f, 0.0f}}},
    {2, "2.0 wide", 2, {{kL, 0.0f, 0.0f}, {kR, 1.0f, 0.0f}}},
    {3, "2.1", 3, {{kL, 0.25f, 0.0f}, {kR, 0.75f, 0.0f}, {kLF, 0.0f, 0.0f}}},
    {4, "2.1 wide", 3, {{kL, 0.0f, 0.0f}, {kR, 1.0f, 0.0f}, {kLF, 0.0f, 0.0f}}},
    {5, "3.0 lrs", 3, {{kL, 0.25f, 0.07f}, {kR, 0.75f, 0.07f}, {kS, 0.5f, 1.0f}}},
    {6, "3.0 lcr", 3, {{kL, 0.0f, 0.0f}, {kR, 1.0f, 0.0f}, {kC, 0.5f, 0.0f}}},
    {7, "3.1 lrs", 4, {{kL, 0.25f, 0.07f}, {kR, 0.75f, 0.07f}, {kS, 0.5f, 1.0f}, {kLF, 0.0f, 0.0f}}},
    {8, "3.1 lcr", 4, {{kL, 0.0f, 0.0f}, {kR, 1.0f, 0.0f}, {kC, 0.5f, 0.0f}, {kLF, 0.0f, 0.0f}}},
    {9, "4.0 lrcs", 4, {{kL, 0.25f, 0.07f}, {kR, 0.75f, 0.07f}, {kC, 0.5f, 0.0f}, {kS, 0.5f, 1.0f}}},
    {10, "4.0 quad", 4, {{kL, 0.0f, 0.0f}, {kR, 1.0f, 0.0f}, {kLS, 0.0f, 1.0f}, {kRS, 1.0f, 1.0f}}},
    {11, "4.1 lrcs", 5, {{kL, 0.25f, 0.07f}, {kR, 0.75f, 0.07f}, {kC, 0.5f, 0.0f}, {kS, 0.5f, 1.0f}, {kLF, 0.0f, 0.0f}}},
    {12, "4.1 quad", 5, {{kL, 0.0f, 0.0f}, {kR, 1.0f, 0.0f}, {kLS, 0.0f, 1.0f}, {kRS, 1.0f, 1.0f}, {kLF, 0.0f, 0.0f}}},
    {13, "5.0 cinema", 5, {{kL, 0.0f, 0.0f}, {kR, 1.0f, 0.0f}, {kLS, 0.0f, 1.0f}, {kRS, 1.0f, 1.0f}, {kC, 0.5f, 0.0f}}},
    {14, "5.0 music", 5, {{kL, 0.25f, 0.07f}, {kR, 0.75f, 0.07f}, {kLS, 0.03f, 0.68f}, {kRS, 0.97f, 0.68f}, {kC, 0.5f, 0.0f}}},
    {15, "5.0 penta", 5, {{kL, 0.03f, 0.35f}, {kR, 0.97f, 0.35f}, {kLS, 0.2f, 0.9f}, {kRS, 0.8f, 0.9f}, {kC, 0.5f, 0.0f}}},
    {16, "5.1 cinema", 6, {{kL, 0.0f, 0.0f}, {kR, 1.0f, 0.0f}, {kLS, 0.0f, 1.0f}, {kRS, 1.0f, 1.0f}, {kC, 0.5f, 0.0f}, {kLF, 0.0f, 0.0f}}},
    {17, "5.1 music", 6, {{kL, 0.25f, 0.07f}, {kR, 0.75f, 0.07f}, {kLS, 0.03f, 0.68f}, {kRS, 0.97f, 0.68f}, {kC, 0.5f, 0.0f}, {kLF, 0.0f, 0.0f}}},
    {18, "5.1 penta", 6, {{kL, 0.03f, 0.35f}, {kR, 0.97f, 0.35f}, {kLS, 0.2f, 0.9f}, {kRS, 0.8f, 0.9f}, {kC, 0.5f, 0.0f}, {kLF, 0.0f, 0.0f}}},
    {19, "6.0 cinema ex", 6, {{kL, 0.0f, 0.0f}, {kR, 1.0f, 0.0f}, {kLS, 0.0f, 1.0f}, {kRS, 1.0f, 1.0f}, {kC, 0.5f, 0.0f}, {kCS, 0.5f, 1.0f}}},
    {20, "6.0 music ex", 6, {{kL, 0.25f, 0.07f}, {kR, 0.75f, 0.07f}, {kLS, 0.03f, 0.68f}, {kRS, 0.97f, 0.68f}, {kC, 0.5f, 0.0f}, {kCS, 0.5f, 1.0f}}},
    {21, "6.0 hexa", 6, {{kL, 0.07f, 0.25f}, {kR, 0.93f, 0.25f}, {kLS, 0.07f, 0.75f}, {kRS, 0.93f, 0.75f}, {kC, 0.5f, 0.0f}, {kCS, 0.5f, 1.0f}}},
    {22, "6.1 cinema ex", 7, {{kL, 0.0f, 0.0f}, {kR, 1.0f, 0.0f}, {kLS, 0.0f, 1.0f}, {kRS, 1.0f, 1.0f}, {kC, 0.5f, 0.0f}, {kCS, 0.5f, 1.0f}, {kLF, 0.0f, 0.0f}}},
    {23, "6.1 music ex", 7, {{kL, 0.25f, 0.07f}, {kR, 0.75f, 0.07f}, {kLS, 0.03f, 0.68f}, {kRS, 0.97f, 0.68f}, {kC, 0.5f, 0.0f}, {kCS, 0.5f, 1.0f}, {kLF, 0.0f, 0.0f}}},
    {24, "6.1 hexa", 7, {{kL, 0.07f, 0.25f}, {kR, 0.93f, 0.25f}, {kLS, 0.07f, 0.75f}, {kRS, 0.93f, 0.75f}, {kC, 0.5f, 0.0f}, {kCS, 0.5f, 1.0f}, {kLF, 0.0f, 0.0f}}},
    {25, "7.0 cinema", 7, {{kL, 0.0f, 0.0f}, {kR, 1.0f, 0.0f}, {kLS, 0.0f, 1.0f}, {kRS, 1.0f, 1.0f}, {kLC, 0.25f, 0.0f}, {kRC, 0.75f, 0.0f}, {kC, 0.5f, 0.0f}}},
    {26, "7.0 music", 7, {{kL, 0.25f, 0.07f}, {kR, 0.75f, 0.07f}, {kLS, 0.03f, 0.68f}, {kRS, 0.97f, 0.68f}, {kL2, 0.05f, 0.33f}, {kR2, 0.95f, 0.33f}, {kC, 0.5f, 0.0f}}},
    {27, "7.0 hepta", 7, {{kL, 0.12f, 0.19f}, {kR, 0.88f, 0.19f}, {kLS, 0.28f, 0.95f}, {kRS, 0.72f, 0.95f}, {kL2, 0.02f, 0.62f}, {kR2, 0.98f, 0.62f}, {kC, 0.5f, 0.0f}}},
    {28, "7.1 cinema", 8, {{kL, 0.0f, 0.0f}, {kR, 1.0f, 0.0f}, {kLS, 0.0f, 1.0f}, {kRS, 1.0f, 1.0f}, {kLC, 0.25f, 0.0f}, {kRC, 0.75f, 0.0f}, {kC, 0.5f, 0.0f}, {kLF, 0.0f, 0.0f}}},
    {29, "7.1 music", 8, {{kL, 0.25f, 0.07f}, {kR, 0.75f, 0.07f}, {kLS, 0.03f, 0.68f}, {kRS, 0.97f, 0.68f}, {kL2, 0.05f, 0.33f}, {kR2, 0.95f, 0.33f}, {kC, 0.5f, 0.0f}, {kLF, 0.0f, 0.0f}}},
    {30, "7.1 hepta", 8, {{kL, 0.12f, 0.19f}, {kR, 0.88f, 0.19f}, {kLS, 0.28f, 0.95f}, {kRS, 0.72f, 0.95f}, {kL2, 0.02f, 0.62f}, {kR2, 0.98f, 0.62f}, {kC, 0.5f, 0.0f}, {kLF, 0.0f, 0.0f}}},
    {31, "8.0 octa circ", 8, {{kL, 0.15f, 0.15f}, {kR, 0.85f, 0.15f}, {kLS, 0.15f, 0.85f}, {kRS, 0.85f, 0.85f}, {kL2, 0.0f, 0.5f}, {kR2, 1.0f, 0.5f}, {kC, 0.5f, 0.0f}, {kCS, 0.5f, 1.0f}}},
    {32, "8.0 octa rect", 8, {{kL, 0.25f, 0.0f}, {kR, 0.75f, 0.0f}, {kLS, 0.25f, 1.0f}, {kRS, 0.75f, 1.0f}, {kL2, 0.0f, 0.25f}, {kR2, 1.0f, 0.25f}, {kL3, 0.0f, 0.75f}, {kR3, 1.0f, 0.75f}}},
    {33, "8.1 octa circ", 9, {{kL, 0.15f, 0.15f}, {kR, 0.85f, 0.15f}, {kLS, 0.15f, 0.85f}, {kRS, 0.85f, 0.85f}, {kL2, 0.0f, 0.5f}, {kR2, 1.0f, 0.5f}, {kC, 0.5f, 0.0f}, {kCS, 0.5f, 1.0f}, {kLF, 0.0f, 0.0f}}},
    {34, "8.1 octa rect", 9, {{kL, 0.25f, 0.0f}, {kR, 0.75f, 0.0f}, {kLS, 0.25f, 1.0f}, {kRS, 0.75f, 1.0f}, {kL2, 0.0f, 0.25f}, {kR2, 1.0f, 0.25f}, {kL3, 0.0f, 0.75f}, {kR3, 1.0f, 0.75f}, {kLF, 0.0f, 0.0f}}},
    {35, "10.2 surround th", 12, {{kL, 0.25f, 0.07f}, {kR, 0.75f, 0.07f}, {kLS, 0.03f, 0.75f}, {kRS, 0.97f, 0.75f}, {kL2, 0.07f, 0.25f}, {kR2, 0.93f, 0.25f}, {kC, 0.5f, 0.0f}, {kCS, 0.5f, 1.0f}, {kLH, 0.15f, 0.15f}, {kRH, 0.85f, 0.15f}, {kLF, 0.0f, 0.0f}, {kLF, 0.0f, 0.0f}}},
    {36, "12.0 cinema ex", 12, {{kL, 0.0f, 0.0f}, {kR, 1.0f, 0.0f}, {kLS, 0.0f, 1.0f}, {kRS, 1.0f, 1.0f}, {kLC, 0.25f, 0.0f}, {kRC, 0.75f, 0.0f}, {kC, 0.5f, 0.0f}, {kCS, 0.5f, 1.0f}, {kL2, 0.0f, 0.5f}, {kR2, 1.0f, 0.5f}, {kL3, 0.25f, 1.0f}, {kR3, 0.75f, 1.0f}}},
    {37, "12.1 cinema ex", 13, {{kL, 0.0f, 0.0f}, {kR, 1.0f, 0.0f}, {kLS, 0.0f, 1.0f}, {kRS, 1.0f, 1.0f}, {kLC, 0.25f, 0.0f}, {kRC, 0.75f, 0.0f}, {kC, 0.5f, 0.0f}, {kCS, 0.5f, 1.0f}, {kL2, 0.0f, 0.5f}, {kR2, 1.0f, 0.5f}, {kL3, 0.25f, 1.0f}, {kR3, 0.75f, 1.0f}, {kLF, 0.0f, 0.0f}}},
    {38, "13.0 cinema plus", 13, {{kL, 0.0f, 0.1f}, {kR, 1.0f, 0.1f}, {kLS, 0.0f, 0.9f}, {kRS, 1.0f, 0.9f}, {kLC, 0.25f, 0.0f}, {kRC, 0.75f, 0.0f}, {kC, 0.5f, 0.0f}, {kCS, 0.5f, 1.0f}, {kLH, 0.0f, 0.33f}, {kRH, 1.0f, 0.33f}, {kL3, 0.0f, 0.67f}, {kR3, 1.0f, 0.67f}, {kCC, 0.5f, 0.5f}}},
    {39, "13.1 cinema plus", 14, {{kL, 0.0f, 0.1f}, {kR, 1.0f, 0.1f}, {kLS, 0.0f, 0.9f}, {kRS, 1.0f, 0.9f}, {kLC, 0.25f, 0.0f}, {kRC, 0.75f, 0.0f}, {kC, 0.5f, 0.0f}, {kCS, 0.5f, 1.0f}, {kLH, 0.0f, 0.33f}, {kRH, 1.0f, 0.33f}, {kL3, 0.0f, 0.67f}, {kR3, 1.0f, 0.67f}, {kCC, 0.5f, 0.5f}, {kLF, 0.0f, 0.0f}}},
    {40, "16.0 cinema surround", 16, {{kL, 0.0f, 0.0f}, {kR, 1.0f, 0.0f}, {kLS, 0.0f, 1.0f}, {kRS, 1.0f, 1.0f}, {kLC, 0.0f, 0.5f}, {kRC, 1.0f, 0.5f}, {kC, 0.5f, 0.0f}, {kCS, 0.5f, 1.0f}, {kLH, 0.25f, 0.0f}, {kRH, 0.75f, 0.0f}, {kL3, 0.25f, 1.0f}, {kR3, 0.75f, 1.0f}, {kL2, 0.0f, 0.25f}, {kR2, 1.0f, 0.25f}, {kC2, 0.0f, 0.75f}, {kC3, 1.0f, 0.75f}}},
    {41, "16.0 theater surround", 16, {{kL, 0.0f, 0.0f}, {kR, 1.0f, 0.0f}, {kLS, 0.0f, 1.0f}, {kRS, 1.0f, 1.0f}, {kLC, 0.0f, 0.5f}, {kRC, 1.0f, 0.5f}, {kC, 0.5f, 0.0f}, {kCS, 0.5f, 1.0f}, {kLH, 0.25f, 0.25f}, {kRH, 0.75f, 0.25f}, {kL3, 0.25f, 0.75f}, {kR3, 0.75f, 0.75f}, {kL2, 0.25f, 0.5f}, {kR2, 0.75f, 0.5f}, {kC2, 0.5f, 0.25f}, {kC3, 0.5f, 0.75f}}},
};
// clang-format on

constexpr const char* kRoleNames[] = {"LF", "L", "R", "C", "S", "LS", "RS", "CS", "L2", "R2",
                                      "L3", "R3", "LC", "RC", "LH", "RH", "CC", "C2", "C3"};

// Runs at compile time in the assertion below. It also catches a kLayoutCount raised without
// adding a row: the missing row is zero-filled, so its id 0 differs from its index and the build
// stops.
constexpr bool idsAreRowIndices() noexcept
{
    for (int32_t i = 0; i < int32_t(std::size(kRows)); ++i)
        if (kRows[i].id != i)
            return false;
    return true;
}

// Every effect block's reset fills its panner from two set-ups, one of them
// not built in (thousands of look-ups a load): the row of an id is at that
// index.
static_assert(idsAreRowIndices(), "each layout's id is its row's index");

// Turns an id into its row by direct indexing, with no search: 16 gives the row "5.1 cinema",
// while -1 and 42 give null. The id-based look-ups below go through here, so they share this range
// check.
const LayoutRow* rowWithId(int32_t id) noexcept
{
    return id >= 0 && id < int32_t(std::size(kRows)) ? &kRows[id] : nullptr;
}

} // namespace

const BSpeakerLayouts& BSpeakerLayouts::instance() noexcept
{
    // Created on the first call, with initialization that C++ makes safe between threads, and then
    // kept until the program ends. Pointers to it can therefore be stored.
    static const BSpeakerLayouts layouts;
    return layouts;
}

// Takes a row number, for listing the layouts from 0 to kLayoutCount - 1, while the speaker
// look-ups take an id. The two are equal in this table; a row outside it gives -1, which is no
// valid id.
int32_t BSpeakerLayouts::layoutId(int32_t row) const noexcept
{
    return row >= 0 && row < kLayoutCount ? kRows[row].id : -1;
}

// The name is a string literal in the table, so the caller neither frees nor copies it. Null marks
// a row outside the table.
const char* BSpeakerLayouts::layoutName(int32_t row) const noexcept
{
    return row >= 0 && row < kLayoutCount ? kRows[row].name : nullptr;
}

// Counts kLF entries like other speakers, so id 16, "5.1 cinema", gives 6. An unknown id gives -1,
// not 0.
int32_t BSpeakerLayouts::speakerCount(int32_t id) const noexcept
{
    const LayoutRow* row = rowWithId(id);
    return row ? row->count : -1;
}

const char* BSpeakerLayouts::roleName(int32_t role) noexcept
{
    // Roles start at 1, so the index is one lower: role 1 reads entry 0, "LF", and role 19 the
    // last, "C3". Role 0 and values beyond the names give "?", so the result is never null.
    return role >= 1 && role <= int32_t(std::size(kRoleNames)) ? kRoleNames[role - 1] : "?";
}

// Joins the two look-ups: id 16 with speaker 5 finds role kLF, which roleName() turns into "LF".
// Unlike roleName(), it returns null when the id or the speaker index is out of range.
const char* BSpeakerLayouts::speakerName(int32_t id, int32_t speaker) const noexcept
{
    const LayoutRow* row = rowWithId(id);
    // The limit is the row's count, not the array's capacity, which keeps the zero-filled entries
    // out of reach.
    if (!row || speaker < 0 || speaker >= row->count)
        return nullptr;
    return roleName(row->speakers[speaker].role);
}

// Overwrites the list with a layout's speakers, in table order. An unknown id returns false before
// anything is written, so the caller's list keeps its former contents.
bool BSpeakerLayouts::fill(SurroundPointList& list, int32_t id) const
{
    const LayoutRow* row = rowWithId(id);
    if (!row)
        return false;
    // The point takes x and y first and the role last, while the table has the role first, so the
    // fields are passed one by one.
    for (int32_t k = 0; k < row->count; ++k)
        list.points[k] = {row->speakers[k].x, row->speakers[k].y, row->speakers[k].role};
    // Points beyond the new count are not cleared; after going from 8 speakers to 2, entries 2 to
    // 7 still hold old values and only the count excludes them.
    list.count = row->count;
    return true;
}

// Registers the built-in layouts as the speaker catalogue, or passes null to take them out. What
// is registered is the address of the single static object, so it stays valid while the program
// runs and nothing has to be released.
void installSpeakerLayouts(bool install) noexcept
{
    setSpeakerCatalogue(install ? &BSpeakerLayouts::instance() : nullptr);
}
