/*
 * Rewrites the key and velocity ranges of an instrument's zones and takes sample names apart into
 * tokens that can be read as keys or numbers. The spread and resolve code is written once against
 * an axis description, so keys and velocities share the same algorithm and differ only in the
 * fields and lowest value used. Spreading grows the selected zones line by line into free cells of
 * an occupancy grid, while resolving compares zones pairwise and cuts or splits the overlap. Both
 * read the zones directly but write through the engine, and each later step reads the zones again
 * to see what earlier writes left.
 */
#include "app/panels/map_operations.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/services/slot_setters.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cctype>

namespace mapops {

namespace {

constexpr std::string_view kSeparators = " _,;-(){}[]";
constexpr int32_t kGridSize = 128;

bool isSeparator(char c) { return kSeparators.find(c) != std::string_view::npos; }

bool equalNoCase(std::string_view a, std::string_view b)
{
    // With equal lengths settled here, the loop can index both strings by i.
    if (a.size() != b.size())
        return false;
    // The casts matter because tolower is undefined for negative char values, which bytes above
    // 127 can be.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// One axis of a zone's mapping: the keys or the velocities.
struct Axis {
    int32_t lowKind, highKind;
    // Lowest value on this axis: 0 for keys, 1 for velocities. Spreading stops here.
    int32_t floor;
    int16_t BZone::*low;
    int16_t BZone::*high;
    // The cross axis is only read: two zones collide only if they also meet there, so a shared key
    // is no conflict between velocity layers.
    int16_t BZone::*otherLow;
    int16_t BZone::*otherHigh;
};
constexpr Axis kKeyAxis{kMapLowKey, kMapHighKey, 0, &BZone::lowKey, &BZone::highKey, &BZone::lowVelocity,
                        &BZone::highVelocity};
constexpr Axis kVelocityAxis{kMapLowVelocity, kMapHighVelocity, 1, &BZone::lowVelocity, &BZone::highVelocity,
                             &BZone::lowKey, &BZone::highKey};

// Opens the range to the whole axis before narrowing it, so low never passes high on the way,
// provided the caller's low is not above its high. Moving 10..20 straight to 40..50 would
// otherwise put low 40 above the old high 20. Only the last of the four writes passes true.
void setRange(BEngine& engine, int32_t address, int32_t zone, const Axis& axis, int32_t low, int32_t high)
{
    engine.setZoneMapValue(address, zone, axis.lowKind, axis.floor, false);
    engine.setZoneMapValue(address, zone, axis.highKind, 127, false);
    engine.setZoneMapValue(address, zone, axis.lowKind, low, false);
    engine.setZoneMapValue(address, zone, axis.highKind, high, true);
}

// 128 × 128 cells: line (the spread axis) × cross (the other axis).
using Grid = std::array<std::bitset<kGridSize>, kGridSize>;

// The line must already lie in 0..127, as it indexes the grid unchecked; only the cross range is
// clamped.
bool lineFree(const Grid& grid, int32_t line, int32_t from, int32_t to)
{
    for (int32_t c = std::max(from, 0); c <= std::min(to, kGridSize - 1); ++c)
        if (grid[std::size_t(line)][std::size_t(c)])
            return false;
    return true;
}

void mark(Grid& grid, int32_t line, int32_t from, int32_t to)
{
    if (line < 0 || line >= kGridSize)
        return;
    for (int32_t c = std::max(from, 0); c <= std::min(to, kGridSize - 1); ++c)
        grid[std::size_t(line)][std::size_t(c)] = true;
}

// Grows each selected zone by at most one line down and one line up per cycle, until nothing can
// move or the cycles run out. With zones at keys 60 and 64 on the same velocities, the first cycle
// gives 59..61 and 63..65; in the second the upper zone takes 62 on the downward pass, so the
// lower one stops at 61.
void autoSpread(BEngine& engine, int32_t address, const Axis& axis, int32_t cycles)
{
    BProgram* program = address >= 0 ? engine.rack().program(address) : nullptr;
    if (!program)
        return;
    Grid grid{};
    const int32_t n = program->zoneCount();
    for (int32_t i = 0; i < n; ++i) {
        // Unselected zones are entered too, as obstacles. A zone's own cells never block it,
        // because only the line just outside its range is tested.
        const BZone* z = program->zone(i);
        if (!z || !BEngine::isZoneVisibleInMap(*program, *z) || z->highKey < z->lowKey)
            continue;
        for (int32_t line = z->*axis.low; line <= z->*axis.high; ++line)
            mark(grid, line, z->*axis.otherLow, z->*axis.otherHigh);
    }
    struct Taken {
        int32_t line, from, to;
    };
    // Lines won in a pass are held back and entered in the grid afterwards, so stacked zones with
    // equal ranges grow together instead of the first one blocking the rest.
    std::vector<Taken> taken;
    for (int32_t cycle = 0; cycle < std::min(cycles, kSpreadCycles); ++cycle) {
        bool grew = false;
        for (int32_t direction : {-1, 1}) {
            taken.clear();
            for (int32_t i = 0; i < n; ++i) {
                const BZone* z = program->zone(i);
                if (!z || !z->editorState.selected)
                    continue;
                // Read from the zone anew each pass, since the previous pass may have moved this
                // bound.
                const int32_t edge = direction < 0 ? z->*axis.low - 1 : z->*axis.high + 1;
                if (edge < axis.floor || edge > 127 || !lineFree(grid, edge, z->*axis.otherLow, z->*axis.otherHigh))
                    continue;
                engine.setZoneMapValue(address, i, direction < 0 ? axis.lowKind : axis.highKind, edge, false);
                taken.push_back({edge, z->*axis.otherLow, z->*axis.otherHigh});
            }
            // Two zones may take the same free line in one pass.
            for (const Taken& t : taken)
                mark(grid, t.line, t.from, t.to);
            grew = grew || !taken.empty();
        }
        if (!grew)
            break;
    }
    engine.refreshInstrument(address);
}

// Both ranges are inclusive, so sharing a single line counts as meeting.
bool intersects(int32_t a0, int32_t a1, int32_t b0, int32_t b1) { return a0 <= b1 && b0 <= a1; }

// Returns whether an overlap was met, which can be true although no range changed, for example
// when S lies wholly inside an unselected O. A zone one line wide is never shortened, as there is
// nothing to cut.
bool resolveOverlaps(BEngine& engine, int32_t address, const Axis& axis)
{
    BProgram* program = address >= 0 ? engine.rack().program(address) : nullptr;
    if (!program)
        return false;
    bool met = false;
    const int32_t n = program->zoneCount();
    for (int32_t s = 0; s < n; ++s) {
        BZone* S = program->zone(s);
        if (!S || !S->editorState.selected)
            continue;
        for (int32_t o = 0; o < n; ++o) {
            BZone* O = program->zone(o);
            // S's range is read again for every O: it may have changed.
            if (o == s || !O || !BEngine::isZoneVisibleInMap(*program, *O) || S->*axis.high - S->*axis.low < 1)
                continue;
            const int32_t sl = S->*axis.low, sh = S->*axis.high, ol = O->*axis.low, oh = O->*axis.high;
            if (!intersects(sl, sh, ol, oh) ||
                !intersects(S->*axis.otherLow, S->*axis.otherHigh, O->*axis.otherLow, O->*axis.otherHigh))
                continue;
            met = true;
            // D..M is the shared stretch and E half its length, rounded down.
            const int32_t D = std::max(sl, ol), M = std::min(sh, oh), E = (M - D) / 2;
            const bool oInside = ol > sl && oh < sh;
            if (!O->editorState.selected || oh == ol) {
                // Only S gives way.
                if (sl >= D && sh <= M)
                    continue;
                // S keeps the part outside O. S 40..60 against O 55..70 becomes 40..54; with O
                // inside S, the longer remainder stays, so S 20..80 around O 30..40 becomes
                // 41..80. Equal remainders leave S alone.
                if (sl == D)
                    setRange(engine, address, s, axis, M + 1, sh);
                else if (sh == M)
                    setRange(engine, address, s, axis, sl, D - 1);
                else if (oInside && D - sl > sh - M)
                    setRange(engine, address, s, axis, sl, D - 1);
                else if (oInside && D - sl < sh - M)
                    setRange(engine, address, s, axis, M + 1, sh);
                continue;
            }
            // Both selected and wide: the overlap is split.
            if (sl == D && sh > M) {
                // S 50..70 and O 40..60 share 50..60, so E is 5: O becomes 40..55 and S 56..70.
                setRange(engine, address, o, axis, ol, D + E);
                setRange(engine, address, s, axis, D + E + 1, sh);
            } else if (sl < D && sh == M) {
                setRange(engine, address, s, axis, sl, D + E - 1);
                setRange(engine, address, o, axis, D + E, oh);
            } else if (oInside && D - sl < sh - M) {
                // O also loses half here: S 20..80 and O 30..40 become 36..80 and 30..35.
                setRange(engine, address, s, axis, D + E + 1, sh);
                setRange(engine, address, o, axis, ol, D + E);
            } else if (oInside && D - sl > sh - M) {
                setRange(engine, address, s, axis, sl, M - E - 1);
                setRange(engine, address, o, axis, M - E, oh);
            }
            // S inside O, and O exactly in S's middle, stay as they are.
        }
    }
    return met;
}

} // namespace

std::string trimTemplateEnd(std::string_view text)
{
    std::size_t end = text.size();
    while (end > 0 && isSeparator(text[end - 1]))
        --end;
    return std::string(text.substr(0, end));
}

// Cuts tokens from the right, so "Piano_C3-64" gives "64", "C3", "Piano".
std::vector<std::string> splitTemplateName(std::string_view stem)
{
    std::vector<std::string> tokens;
    std::string rest(stem);
    while (int32_t(tokens.size()) < kMaxTokens) {
        // Trimming on every round keeps runs of separators from producing empty tokens.
        rest = trimTemplateEnd(rest);
        if (rest.empty())
            break;
        const std::size_t cut = rest.find_last_of(kSeparators);
        std::string token = cut == std::string::npos ? rest : rest.substr(cut + 1);
        if (token.size() > kMaxTokenBytes)
            token.resize(kMaxTokenBytes);
        tokens.push_back(std::move(token));
        if (cut == std::string::npos)
            break;
        rest.resize(cut);
    }
    return tokens;
}

// Tries the three spellings regardless of case, with octaves starting at -2: "C3" is 60 and "G8"
// is 127. Anything else is read as a plain number.
int32_t tokenToKey(std::string_view token)
{
    static constexpr const char* kSharps[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    static constexpr const char* kFlats[12] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
    static constexpr const char* kGerman[12] = {"C", "Cis", "D", "Dis", "E", "F", "Fis", "G", "Gis", "A", "Ais", "B"};
    for (const auto* names : {kSharps, kFlats, kGerman})
        for (int32_t key = 0; key < kGridSize; ++key)
            if (equalNoCase(token, std::string(names[key % 12]) + std::to_string(key / 12 - 2)))
                return key;
    return tokenToNumber(token);
}

// Only the exact decimal form matches, so "064" gives 0, as does text that is no number; callers
// can't tell these from a real "0".
int32_t tokenToNumber(std::string_view token)
{
    for (int32_t n = 0; n < kGridSize; ++n)
        if (token == std::to_string(n))
            return n;
    return 0;
}

void setZoneKeyRange(BEngine& engine, int32_t address, int32_t zone, int32_t low, int32_t high)
{
    setRange(engine, address, zone, kKeyAxis, low, high);
}

void setZoneVelocityRange(BEngine& engine, int32_t address, int32_t zone, int32_t low, int32_t high)
{
    setRange(engine, address, zone, kVelocityAxis, low, high);
}

void autoSpreadKeyRanges(BEngine& engine, int32_t address, int32_t cycles)
{
    autoSpread(engine, address, kKeyAxis, cycles);
}

void autoSpreadVelocityRanges(BEngine& engine, int32_t address, int32_t cycles)
{
    autoSpread(engine, address, kVelocityAxis, cycles);
}

void autoSpreadRootKeys(BEngine& engine, int32_t address)
{
    BProgram* program = address >= 0 ? engine.rack().program(address) : nullptr;
    if (!program)
        return;
    // All selected zones shrink to their root key before any spreading, so their old ranges don't
    // occupy the grid.
    for (int32_t i = 0; i < program->zoneCount(); ++i)
        if (const BZone* z = program->zone(i); z && z->editorState.selected)
            setZoneKeyRange(engine, address, i, z->rootKey, z->rootKey);
    autoSpreadKeyRanges(engine, address);
}

bool resolveKeyOverlaps(BEngine& engine, int32_t address) { return resolveOverlaps(engine, address, kKeyAxis); }

bool resolveVelocityOverlaps(BEngine& engine, int32_t address)
{
    return resolveOverlaps(engine, address, kVelocityAxis);
}

} // namespace mapops
