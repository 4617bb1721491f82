#pragma once
// The result of every sound-container operation.

#include <cstdint>

namespace QV::SOUND {

// A 32-bit code; 0 and 1 are success. Failures never throw: each operation
// answers one of these, and the walks pass an item's own code on unchanged.
class Result {
public:
    enum Code : uint32_t {
        ok = 0,
        okChildrenSkipped = 1, // the record's child list was passed over at the depth limit
        badRecordHead = 4, // a record head's magic is wrong, or its size does not fit
        badVersion = 6, // a frame's ownVersion or a child list's version is not 1
        badData = 8, // own data refused, too short or out of bounds; a failed stream
        cannotOpen = 9, // a file cannot be opened for reading or writing
        unknownKind = 11, // no factory made an item for a child, not even a generic one
        notLoaded = 12, // an item whose own data was never read cannot be written
        unpackFailed = 13, // a packed subtree did not unpack to its stored length
        notDeferred = 14, // a deferred load found no record of the item
    };

    constexpr Result(uint32_t code = ok) noexcept
        : code_(code)
    {
    }

    constexpr uint32_t code() const noexcept { return code_; }
    constexpr bool isOk() const noexcept { return code_ <= okChildrenSkipped; }

    friend constexpr bool operator==(Result a, Result b) noexcept { return a.code_ == b.code_; }

private:
    uint32_t code_;
};

} // namespace QV::SOUND
