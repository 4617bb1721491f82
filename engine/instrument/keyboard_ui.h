#pragma once
// BKeyboardUI: the state of an instrument's 128 keys as a keyboard display
// shows them: colour, key type, name and pressed state, up to 17 named key
// ranges and the settings of two touch strips. Scripts set explicit colours
// and types, names, ranges and the pressed state; the engine marks the keys
// that zones map and the keys that switch groups, which then show in their
// default colours and types.
//
// Threads: every key field but the name is one atomic word, and a name is
// copied only under its key's spin lock; the setters run on the script's
// thread (the audio thread) and the GUI thread, the readers on the GUI
// thread and its timer. Key ranges are set by the scripts and read by the
// GUI thread without a lock (a reader may see a range change half done,
// never a text outside its record). Nothing here allocates.

#include "engine/base/spin_lock.h"

#include <atomic>
#include <cstdint>

struct BKeyRecord {
    // Bit 0: a zone maps the key; bit 1: a group is switched by the key.
    static constexpr int32_t kMapped = 0x1;
    static constexpr int32_t kKeySwitch = 0x2;

    std::atomic<int32_t> marks{0};
    std::atomic<int32_t> pressed{0}; // 0 or 1
    // Raised by one every time `pressed` changes.
    std::atomic<int32_t> pressedChangeCount{0};
    // Effective type: 1 normal, 2 key switch, or the explicit type.
    std::atomic<int32_t> keyType{1};
    std::atomic<int32_t> explicitKeyType{0}; // 0 none
    // Effective colour code 0..20, or the explicit colour.
    std::atomic<int32_t> colour{20};
    std::atomic<int32_t> explicitColour{0}; // 0 none
    // The name, zero-terminated when shorter than its 128 bytes, guarded by
    // nameLock; the change count is raised by every rename.
    static constexpr int32_t kNameBytes = 128;
    BSpinLock nameLock;
    char name[kNameBytes] = {};
    std::atomic<int32_t> nameChangeCount{0};
};

// A named key range; free while low or high is negative.
struct BKeyRange {
    static constexpr int32_t kNameBytes = 128;
    char name[kNameBytes + 1] = {}; // always terminated
    int32_t low = -1;
    int32_t high = -1;
    bool isFree() const noexcept { return low < 0 || high < 0; }
};

// A touch strip's settings: its mode and five values (a .. e).
struct BTouchstrip {
    std::atomic<int32_t> mode{0};
    std::atomic<float> values[5] = {};
};

class BKeyboardUI {
public:
    static constexpr int32_t kKeys = 128;
    // The default colour codes of a key without an explicit colour.
    static constexpr int32_t kColourKeySwitch = 4;
    static constexpr int32_t kColourMapped = 19;
    static constexpr int32_t kColourUnmapped = 20;

    BKeyboardUI() noexcept { reset(); }
    BKeyboardUI(const BKeyboardUI&) = delete;
    BKeyboardUI& operator=(const BKeyboardUI&) = delete;

    static constexpr int32_t kKeyRanges = 17;

    // Every key: marks 0, name empty, not pressed, change count 0, type 1
    // without an explicit type, colour 20 without an explicit colour; every
    // key range free; strip 1 mode 3 with a and b 0.5, strip 2 mode 2, the
    // other values 0. Pressed support and the name change counts keep
    // their values.
    void reset() noexcept;

    // The record of `key`; null for keys outside 0..127.
    BKeyRecord* keyRecord(int32_t key) noexcept;
    const BKeyRecord* keyRecord(int32_t key) const noexcept;
    // The effective colour code; 0 for keys outside 0..127.
    int32_t keyColour(int32_t key) const noexcept;
    // The pressed state while pressed support is 1, else 0 (also for keys
    // outside 0..127).
    int32_t keyPressed(int32_t key) const noexcept;
    int32_t pressedSupport() const noexcept { return pressedSupport_.load(std::memory_order_acquire); }

    // The explicit colour becomes `colour`; the effective colour is `colour`
    // when it is not 0, else the default the key's marks give. Nothing for
    // keys outside 0..127.
    void setKeyColour(int32_t key, int32_t colour) noexcept;
    // Sets (`on`) or clears the mark bits `mark` of `key`; a key without an
    // explicit colour takes the default colour of its new marks. Nothing for
    // keys outside 0..127.
    void setKeyMark(int32_t key, int32_t mark, bool on) noexcept;
    // Only while pressed support is 1: the state becomes 0 for 0, 1 for any
    // other value, and a change raises the key's change count.
    void setKeyPressed(int32_t key, int32_t state) noexcept;
    // Stores pressed support (0 or 1; other modes are ignored) and clears the
    // pressed states.
    void setPressedSupport(int32_t mode) noexcept;
    // The pressed state and change count of every key become 0; answers the
    // pressed-support flag.
    int32_t clearPressed() noexcept;

    // The colour a key without an explicit colour shows for its marks, and
    // the type a key without an explicit type has.
    static int32_t defaultColour(int32_t marks) noexcept;
    static int32_t defaultKeyType(int32_t marks) noexcept;

    // The explicit type becomes `type` (0 .. 2; other types are ignored);
    // the effective type is `type` when it is not 0, else the default its
    // marks give. Nothing for keys outside 0..127.
    void setKeyType(int32_t key, int32_t type) noexcept;
    int32_t keyType(int32_t key) const noexcept;
    // Copies at most 128 bytes of `text` under the key's lock and raises its
    // name change count. Nothing for keys outside 0..127.
    void setKeyName(int32_t key, const char* text) noexcept;
    // Copies at most min(`length` - 1, 128) bytes of the name into `out`,
    // zero-terminated; the empty text for keys outside 0..127.
    void keyName(int32_t key, char* out, int32_t length) noexcept;
    // Marks bit 0 on exactly the keys `mapped` flags; keys without an
    // explicit colour or type take the defaults of their new marks.
    void markMappedKeys(const bool (&mapped)[kKeys]) noexcept;

    // A new range low..high (high raised to low) named `name`. False when
    // low or high is above 127 or below 0, or when no range is free. Ranges
    // inside low..high are removed; one holding low ends at low - 1, one
    // holding high starts at high + 1. A range that holds both keeps its
    // lower part and moves its upper part into a second free range; when
    // none is left the upper part is lost and the answer is false (the new
    // range is stored all the same).
    bool setKeyRange(int32_t low, int32_t high, const char* name) noexcept;
    // Frees the first range that holds `key`.
    void removeKeyRange(int32_t key) noexcept;
    // The low key (`which` 0) or high key (1) of the first range holding
    // `key`; -1 when none.
    int32_t keyRangeBound(int32_t key, int32_t which) const noexcept;
    // The name of that range; the empty text when none.
    const char* keyRangeName(int32_t key) const noexcept;
    const BKeyRange& keyRange(int32_t index) const noexcept { return ranges_[index]; }

    // Strip 0 or 1: its mode, or value `which` 1 .. 6 (1 a, 2 b, 3 and 4 c,
    // 5 d, 6 e); other strips or numbers change nothing.
    void setTouchstripMode(int32_t strip, int32_t mode) noexcept;
    void setTouchstripValue(int32_t strip, int32_t which, float value) noexcept;
    const BTouchstrip& touchstrip(int32_t strip) const noexcept { return strips_[strip == 1 ? 1 : 0]; }

private:
    const BKeyRange* rangeOfKey(int32_t key) const noexcept;

    BKeyRecord keys_[kKeys];
    BKeyRange ranges_[kKeyRanges];
    BTouchstrip strips_[2];
    std::atomic<int32_t> pressedSupport_{0};
};
