/*
 * Owns, copies and serialises the optional shaping of a modulation target. The table mode decides
 * which of the two owned objects counts, and writing, merging and the engine's queries all go
 * through that choice. Reading either merges into the selected shaping or replaces both, and
 * records in the target's flags that the engine has work to do.
 */
#include "engine/serialisation/blocks/mod_target.h"

#include <new>

namespace {

// Goes through the concrete type's copy constructor, so T must be the object's real class; an
// empty pointer stays empty.
template <class T>
std::unique_ptr<T> cloneOf(const std::unique_ptr<T>& source)
{
    return source ? std::make_unique<T>(*source) : nullptr;
}

// A new shaping of the kind, reset; null when none can be made.
template <class T>
std::unique_ptr<T> newResetShaping() noexcept
{
    // The callers are noexcept, so a failed allocation has to come back as null instead of an
    // exception.
    std::unique_ptr<T> shaping(new (std::nothrow) T);
    if (shaping)
        shaping->reset();
    return shaping;
}

} // namespace

BModTarget::BModTarget(const BModTarget& other)
    : destination(other.destination), objectIndex(other.objectIndex), flags(other.flags),
      smoothing(other.smoothing), intensity(other.intensity), slotIndex(other.slotIndex),
      tableEditorOpen(other.tableEditorOpen), shapingChanged(other.shapingChanged), table(cloneOf(other.table)),
      curve(cloneOf(other.curve)), tableMode(other.tableMode), stepTableValid(other.stepTableValid),
      formulaRequest(other.formulaRequest)
{
}

BModTarget& BModTarget::operator=(const BModTarget& other)
{
    if (this != &other) {
        // The clones are made in a temporary first. If an allocation throws there, this target
        // still has its old shapings; the move that follows cannot throw.
        BModTarget copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void BModTarget::reset()
{
    destination = 0;
    objectIndex = 255;
    flags = 0;
    smoothing = 0;
    intensity = 1.0f;
    slotIndex = -1;
    tableEditorOpen = false;
    shapingChanged = false;
    // This also clears stepTableValid, which is why that flag is not set separately here.
    removeShapings();
    tableMode = false;
    formulaRequest = false;
}

BModShaping* BModTarget::activeShaping() const noexcept
{
    return tableMode ? static_cast<BModShaping*>(table.get()) : static_cast<BModShaping*>(curve.get());
}

BModCurve* BModTarget::useCurve() noexcept
{
    tableMode = false;
    stepTableValid = false;
    if (!curve)
        curve = newResetShaping<BModCurve>();
    return curve.get();
}

BModTable* BModTarget::activateTable() noexcept
{
    tableMode = true;
    if (!table)
        table = newResetShaping<BModTable>();
    return table.get();
}

void BModTarget::removeShapings() noexcept
{
    table.reset();
    curve.reset();
    stepTableValid = false;
}

void writeModShaping(const BModTarget& target, QV::GP::Stream& stream)
{
    // Only the selected shaping is stored. A target in table mode that owns just a curve writes
    // tag 0, and the curve does not survive a save and load.
    const BModShaping* shaping = target.activeShaping();
    if (!shaping) {
        stream.writeInt8(0);
        return;
    }
    stream.writeInt8(shaping->isTable() ? 1 : 2);
    shaping->write(stream);
}

namespace {

// Tag 1 and 2: a fresh shaping of the kind, or a merge into the selected one.
template <class T>
void readShapingOfKind(BModTarget& target, std::unique_ptr<T>& slot, bool tableMode, QV::GP::Stream& stream,
                       bool merge)
{
    BModShaping* selected = target.activeShaping();
    // Merging needs a selected shaping of the stored kind. A stored table arriving at a target in
    // curve mode falls through to the replacement below, even if the target also owns an
    // unselected table.
    if (merge && selected && selected->isTable() == tableMode) {
        if (selected->readAndCompare(stream)) {
            target.shapingChanged = true;
            target.stepTableValid = false;
        }
        return;
    }
    // The new shaping is read completely before the old ones go, so a read that throws leaves the
    // target unchanged.
    auto fresh = std::make_unique<T>();
    fresh->read(stream);
    target.removeShapings();
    // The slot is one of the two pointers just emptied, so this has to follow the removal, or the
    // new object would be deleted with the old.
    slot = std::move(fresh);
    target.tableMode = tableMode;
    target.shapingChanged = true;
}

} // namespace

void readModShaping(BModTarget& target, QV::GP::Stream& stream, bool merge)
{
    switch (stream.readInt8()) {
    case 0:
        // Both shapings are removed, the unselected one included. Without merging, tag 0 leaves
        // the target as it is.
        if (merge && target.activeShaping()) {
            target.removeShapings();
            target.shapingChanged = true;
        }
        break;
    case 1:
        readShapingOfKind(target, target.table, true, stream, merge);
        break;
    case 2:
        readShapingOfKind(target, target.curve, false, stream, merge);
        break;
    default:
        break;
    }
}
