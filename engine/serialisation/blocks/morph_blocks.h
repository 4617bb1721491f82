#pragma once
// The morph layers and morph maps of an instrument, which the morphing
// filter (effect type 5) plays.
//
// BDyxMorphGroup (chunk 38, version 80): one morph layer. Stored: i32 id,
// the name as a wide text, f32 smoothing, left, right, bool tonal, i16 root
// key shift. Its member list is kept in memory only.
//
// BDyxMorphMap (chunk 39, version 80): one morph map. Stored: i32 type (1
// velocity, 2 articulation; any other throws SER::BWrongValue on writing,
// before anything is written, and on reading), i32 id, the name as a wide
// text, the 64 layer ids as a counted i32 array (64 written, at most 64
// taken). The map may own a cell table that the map builders fill; it is not
// stored, and is cleared and freed with the map, or when another map is
// assigned over it.
//
// Threads: control thread; both are held by value in the instrument's lists.

#include "engine/serialisation/serializable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BDyxMorphGroup : public SER::BSerializable {
public:
    // One zone of the layer.
    struct Member {
        int32_t zoneIndex = -1;
        int16_t lowKey = 0;
        int16_t highKey = 0;
        int16_t lowVelocity = 0;
        int16_t highVelocity = 0;
    };

    BDyxMorphGroup() = default;
    BDyxMorphGroup(const BDyxMorphGroup&) = default;
    BDyxMorphGroup& operator=(const BDyxMorphGroup&) = default;
    // Takes the other layer's contents (its member list moves).
    BDyxMorphGroup(BDyxMorphGroup&&) noexcept = default;
    BDyxMorphGroup& operator=(BDyxMorphGroup&&) noexcept = default;
    ~BDyxMorphGroup() override = default;

    uint16_t chunkId() const override;
    uint16_t version() const override;
    void read(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void write(QV::GP::Stream& stream, SER::WriteContext& context) override;

    // Zones name their layer by this id; -1 until the editor gives one.
    int32_t id = -1;
    std::string name; // UTF-8
    // The analysis parameter.
    float smoothing = 0.5f;
    // The analysed share of each sample, as fractions of its length.
    float left = 0.0f;
    float right = 0.33f;
    // Key tracking.
    bool tonal = true;
    int16_t rootKeyShift = 0;
    std::vector<Member> members;
    // Set while the layer's analysis is being checked; not stored.
    bool changed = false;
    uint16_t blockVersion = 0x50;
};

class BDyxMorphMap : public SER::BSerializable {
public:
    static constexpr int kGroupIds = 64;

    enum Type : int32_t { kUnset = 0, kVelocity = 1, kArticulation = 2 };

    // The lookup table the map builders fill; only its release is the map's
    // concern.
    class CellTable {
    public:
        virtual ~CellTable() = default;
        // Gives every entry of the table back.
        virtual void clear() = 0;
    };

    BDyxMorphMap();
    // Copies type, id, name and layer ids; the copy has no cell table.
    BDyxMorphMap(const BDyxMorphMap& other);
    // Releases this map's cell table, then copies as above.
    BDyxMorphMap& operator=(const BDyxMorphMap& other);
    // Takes the other map's fields and its cell table.
    BDyxMorphMap(BDyxMorphMap&& other) noexcept;
    BDyxMorphMap& operator=(BDyxMorphMap&& other) noexcept;
    ~BDyxMorphMap() override;

    uint16_t chunkId() const override;
    uint16_t version() const override;
    void read(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void write(QV::GP::Stream& stream, SER::WriteContext& context) override;

    // Clears and frees the cell table, if any.
    void releaseCells() noexcept;
    // Takes ownership of a table (releasing the one held before).
    void setCells(std::unique_ptr<CellTable> table) noexcept;
    CellTable* cells() const noexcept { return cells_.get(); }
    // Trades tables with `table`, freeing neither: how a table built aside
    // is handed over inside an engine job.
    void swapCells(std::unique_ptr<CellTable>& table) noexcept { cells_.swap(table); }

    int32_t type = kUnset;
    // Morphing filters name the map by this id.
    int32_t id = -1;
    std::string name; // UTF-8
    // The layers, by id; -1 where none.
    int32_t groupIds[kGroupIds];
    uint16_t blockVersion = 0x50;

private:
    void copyFields(const BDyxMorphMap& other);

    std::unique_ptr<CellTable> cells_;
};
