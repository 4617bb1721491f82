#pragma once
// The program's own kinds of sound-container item, the factory that makes
// them and the repository that finds them.
//
// A patch saved in the container form is a BQVSoundPreset (3, "QVZ4"): a
// container preset (sound info at key 0, the chunk stream in its preset
// chunk, controller assignments at key 2) that also holds a BQVSoundHeader
// (4, "QVZ4") at key 1001 with the file's 222-byte patch header. Every other
// kind is the container's own (tag "QVSD").
//
// The factory is installed once at start-up (setItemFactory(qvsItemFactory()))
// before any repository exists, and read without a lock afterwards. Item
// trees and repositories belong to one thread at a time.

#include "sound/qvsound/handles.h"
#include "sound/qvsound/item.h"
#include "sound/qvsound/item_factory.h"
#include "sound/qvsound/preset.h"
#include "sound/qvsound/repository.h"
#include "sound/qvsound/sound_info_item.h"

#include <array>
#include <cstdint>
#include <memory>

// The program's tag: the letters QVZ4 read as a big-endian number.
constexpr uint32_t kTagQVZ4 = 0x51565A34;
constexpr uint32_t kTypeSoundPreset = 3;
constexpr uint32_t kTypeSoundHeader = 4;

// The patch header of a container patch, kept as its 222 raw bytes (stored
// byte order; the readers swap a copy).
//
// Stored as: a frame head (tag "QVZ4", type 4), the plain item's frame, then
// the 222 bytes.
class BQVSoundHeader : public QV::SOUND::ItemKind<BQVSoundHeader, QV::SOUND::Item> {
public:
    static constexpr uint32_t kType = kTypeSoundHeader;
    static constexpr uint32_t kTag = kTagQVZ4;
    static constexpr const char* kName = "BQVSoundHeader";
    static constexpr std::size_t kHeaderSize = 222;

    BQVSoundHeader() { header.fill(0); }
    BQVSoundHeader(const BQVSoundHeader& other) = default;

    uint32_t tag() const override { return kTag; }

    // 8 when the stream has no storage or its storage is closed or failed
    // after the bytes.
    QV::SOUND::Result write(QV::GP::Stream& stream, QV::SOUND::WriteContext& context) override;
    // 8 when fewer than 222 bytes are left; the bytes read so far stay.
    QV::SOUND::Result read(QV::GP::Stream& stream, QV::SOUND::ReadContext& context) override;

    std::array<uint8_t, kHeaderSize> header;
};

// The patch item: a container preset with its header child at key 1001.
//
// Stored as: a frame head (tag "QVZ4", type 3), the container preset's
// frame, then a u16 extension version 0 in the stream's byte order.
class BQVSoundPreset : public QV::SOUND::ItemKind<BQVSoundPreset, QV::SOUND::Preset> {
public:
    static constexpr uint32_t kType = kTypeSoundPreset;
    static constexpr uint32_t kTag = kTagQVZ4;
    static constexpr const char* kName = "BQVSoundPreset";
    static constexpr uint32_t kHeaderKey = 1001;

    // The container preset's children, then a header made by the global
    // factory at key 1001; without one (no factory, or it makes none) the
    // header pointer stays null.
    BQVSoundPreset();
    // The preset copied with its children; the header found again in the copy.
    BQVSoundPreset(const BQVSoundPreset& other);

    uint32_t tag() const override { return kTag; }

    QV::SOUND::Result write(QV::GP::Stream& stream, QV::SOUND::WriteContext& context) override;
    // 6 for an extension version other than 0; 8 when it cannot be read.
    QV::SOUND::Result read(QV::GP::Stream& stream, QV::SOUND::ReadContext& context) override;
    // Finds the header child again: the read replaced every child.
    void afterReadChildren(QV::GP::Stream& stream, QV::SOUND::ReadContext& context) override;

    // The header child at key 1001; null when there is none. Owned by the
    // child list, never by this pointer.
    BQVSoundHeader* soundHeader() const { return soundHeader_; }

private:
    BQVSoundHeader* soundHeader_ = nullptr;
};

// The program's item factory: (3, "QVZ4") and (4, "QVZ4") are its own kinds,
// every other pair goes to the container's factory. Holds no state.
class QVSItemFactory : public QV::SOUND::RepositoryFactory {
public:
    // Null when memory runs out or the container's factory knows no such kind.
    std::unique_ptr<QV::SOUND::Item> create(uint32_t typeNumber, uint32_t tag) override;
};

// The one instance, made on first use (thread-safe), living to process exit.
QVSItemFactory* qvsItemFactory();

// Typed handles and searches of the program's items.
template <class T> using SoundH = QV::SOUND::SoundH<T>;

// A repository with its patch item: the first (3, "QVZ4") item, breadth-first
// below the root, found by patchItem() and remembered.
class BQVSRepository : public QV::SOUND::Repository {
public:
    BQVSRepository() = default;
    ~BQVSRepository() override;

    // The shallowest, then earliest, patch item below the root; empty when
    // there is none. Remembered as the repository's patch item.
    SoundH<BQVSoundPreset> patchItem();
    // The first sound-info item (108, "QVSD") at any depth; empty when none.
    SoundH<QV::SOUND::SoundInfoItem> soundInfoItem() const;
    // The first header item (4, "QVZ4") at any depth; empty when none.
    SoundH<BQVSoundHeader> headerItem() const;

    // The patch item patchItem() found last; null before (not owned).
    BQVSoundPreset* foundPatchItem() const { return patchItem_; }

private:
    BQVSoundPreset* patchItem_ = nullptr;
};
