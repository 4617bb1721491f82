// Modulation targets of the text patches: the target records with their
// step tables and curves, shared by internal modulators and external
// sources, and the module preset's modulation-table object.

#include "engine/patchio/textpatch/z2_modulator_readers.h"

#include "engine/patchio/textpatch/z2_readers.h"
#include "engine/patchio/textpatch/z2_value_reader.h"
#include "engine/serialisation/blocks/mod_shaping.h"
#include "engine/serialisation/blocks/par_mod_base.h"
#include "engine/serialisation/engine_services.h"

#include <algorithm>
#include <string>

namespace SER {

namespace {

// Bits of a target's flags byte. The side has two positions: readTextModTargets sets 0x08 from the
// destination name, and convertLegacyModTarget moves it to 0x04 for older blocks.
constexpr uint8_t kInvertedFlag = 0x02;
constexpr uint8_t kTargetSideFlagLow = 0x04;
constexpr uint8_t kSideFlag = 0x08;
constexpr uint8_t kDefinedByTextFlag = 0x10;

// Has to hold before an index from the text addresses the targets or their names.
bool isTargetIndex(int32_t index) noexcept
{
    return index >= 0 && index < BParModBase::kMaxTargets;
}

// The point number of a curve key "<letter><n>" (as "%d" reads it: blanks,
// an optional sign, at least one digit); false for any other key.
bool curvePointNumber(const char* key, char letter, int32_t& number) noexcept
{
    if (!key || key[0] != letter)
        return false;
    const char* p = key + 1;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    if (*p == '+' || *p == '-')
        ++p;
    // The digit test keeps curveActive from being taken for a c point: the letter fits, but u is
    // no digit. Likewise a bare x is refused, while x12 passes.
    if (*p < '0' || *p > '9')
        return false;
    // Parsing starts right after the letter, so the parser sees the sign: c-3 gives -3, which the
    // caller clamps to 0.
    number = parseTextInt(key + 1);
    return true;
}

// Where a curve entry writes: x, y or curvature of a point.
float* curveField(BModCurve::Point& point, char letter) noexcept
{
    switch (letter) {
    case 'x':
        return &point.x;
    case 'y':
        return &point.y;
    default:
        return &point.curvature;
    }
}

} // namespace

int32_t readTextModCurve(BParModBase& block, const TextPatchAttributeList& list, int32_t targetIndex)
{
    if (!isTargetIndex(targetIndex))
        return 0;
    BModTarget& target = block.targets[targetIndex];
    BModCurve* curve = nullptr;
    bool pointRead = false;
    // Held back until the list is done, since curveActive may come before the first point, when
    // the curve is not yet the target's shaping.
    bool active = true;
    TextKeyReader reader(list);
    const int32_t count = reader.run([&](TextKeyReader& r) {
        if (const TextPatchAttribute* entry = r.current()) {
            for (const char letter : { 'x', 'y', 'c' }) {
                int32_t number = 0;
                if (!curvePointNumber(entry->name, letter, number))
                    continue;
                // Only the first point switches the target over and resets the curve; doing it
                // again would wipe the points already read.
                if (!pointRead) {
                    pointRead = true;
                    target.tableMode = false;
                    curve = target.useCurve();
                    if (curve)
                        curve->reset();
                }
                if (curve) {
                    // The count only grows: after the reset to two points, x5 raises it to 6 and a
                    // later y1 leaves it there. x40 is stored as point 31 and gives 32, which
                    // still fits int8_t.
                    const int32_t point = std::clamp(number, 0, BModCurve::kMaxPoints - 1);
                    if (point + 1 > curve->count)
                        curve->count = static_cast<int8_t>(point + 1);
                    *curveField(curve->points[point], letter) = toFloat(parseTextReal(entry->value));
                }
                // Consumed and counted even when no curve could be obtained.
                r.consume();
                break;
            }
        }
        r.readBool("curveActive", active);
    });
    // Without a point, a curveActive entry has no effect on the target.
    if (pointRead) {
        if (BModShaping* shaping = target.activeShaping())
            shaping->active = active;
        target.shapingChanged = true;
    }
    return count;
}

int32_t readTextModTargets(BParModBase& block, const TextPatchPointerList* targets)
{
    if (!targets)
        return 0;
    const NameTables* names = nameTables();
    std::string nameBuffer;
    int32_t total = 0;
    for (void* item : targets->items) {
        if (!item)
            continue;
        const TextPatchAttributeList& list = *static_cast<const TextPatchAttributeList*>(item);
        int32_t index = -1;
        // A sub-list whose index addresses no record is read into this one
        // and dropped.
        BModTarget scratch;
        BString scratchName;
        TextKeyReader reader(list);
        total += reader.run([&](TextKeyReader& r) {
            // The index is read ahead of the other keys, so that the record chosen just below
            // already follows it in the same pass.
            r.readInt("index", index);
            const bool valid = isTargetIndex(index);
            BModTarget& target = valid ? block.targets[index] : scratch;
            if (r.at("target")) {
                int32_t id = 0;
                int32_t side = 0;
                if (names)
                    names->lookupModDestination(r.current()->value ? r.current()->value : "", id, side);
                // An id of 0, which is also what remains without name tables, keeps the
                // destination and side flag as they were.
                if (id != 0) {
                    target.destination = id;
                    target.flags = static_cast<uint8_t>(
                        side ? (target.flags | kSideFlag) : (target.flags & ~kSideFlag));
                }
                r.consume();
            }
            r.readReal("intensity", target.intensity);
            r.readInt("slotIdx", target.slotIndex);
            r.readInt("flags", target.flags);
            r.readInt("smoothingCoef", target.smoothing);
            r.readInt("targetObjIdx", target.objectIndex);
            r.readText("name", nameBuffer);
            // The pass's end: the name buffer names the record, which the
            // text has now defined.
            BString& name = valid ? block.targetNames[index] : scratchName;
            name = nameBuffer.c_str();
            // Set after the flags key, which can replace the byte and would otherwise take this
            // bit with it.
            target.flags |= kDefinedByTextFlag;
            r.readAny("version");
            r.readBool("tableOpen", target.tableEditorOpen);
        });
        if (!isTargetIndex(index))
            continue;
        // Both calls scan the same list again for their own keys. The curve comes second, so when
        // a list holds table and curve points, the curve ends up as the shaping.
        total += readModTableKeys(block.targets[index], list);
        total += readTextModCurve(block, list, index);
        block.targetCount = index + 1;
    }
    return total;
}

// Changes the first sub-list in place, so that readTextModTargets later finds the shaping keys
// there. Calling it twice would append the entries twice.
void joinExternalModShaping(TextPatchPointerList& targets, const TextPatchAttributeList& ownShaping)
{
    if (targets.items.empty() || !targets.items.front())
        return;
    auto& first = *static_cast<TextPatchAttributeList*>(targets.items.front());
    first.entries.insert(first.entries.end(), ownShaping.entries.begin(), ownShaping.entries.end());
}

// For old blocks only, and once per target. Intensity -0.4 with flags 0x08 becomes 0.4 with 0x06:
// inverted is set, then the side moves from 8 to 4. Table values -1, 0 and 1 become 0, 0.5 and 1.
void convertLegacyModTarget(BModTarget& target, bool bipolar) noexcept
{
    if (target.intensity < 0.0f) {
        target.intensity = -target.intensity;
        target.flags |= kInvertedFlag;
    } else {
        target.flags &= static_cast<uint8_t>(~kInvertedFlag);
    }
    // Taken before the next statement clears both side bits; an old 0x04 without 0x08 does not
    // survive.
    const bool side = (target.flags & kSideFlag) != 0;
    target.flags = static_cast<uint8_t>((target.flags & ~(kSideFlag | kTargetSideFlagLow)) | (side ? kTargetSideFlagLow : 0));
    if (bipolar && target.tableActive() && target.table->active)
        for (float& value : target.table->values)
            value = value * 0.5f + 0.5f;
}

int32_t readTextModTableObject(BParModBase& block, const TextPatchAttributeList& list)
{
    // A separate statement fixes the order: within one sum, C++ could evaluate the curve call
    // before the table call.
    const int32_t table = readModTableKeys(block.targets[0], list);
    return table + readTextModCurve(block, list, 0);
}

} // namespace SER
