#pragma once
// BKeyboardUI: the state of an instrument's 128 keys as a keyboard display
// shows them: colour, key type and pressed state. Scripts set explicit
// colours and types and the pressed state; the engine marks the keys that
// zones map and the keys that switch groups, which then show in their
// default colours. Key names, key ranges and the touch strips join the
// record when their setters are built.
//
// Threads: every field is one atomic word; the setters run on the script's
// thread (the audio thread) and the GUI thread, the readers on the GUI
// thread and its timer. Nothing here allocates or locks.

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

    // Every key: marks 0, not pressed, change count 0, type 1 without an
    // explicit type, colour 20 without an explicit colour. Pressed support
    // keeps its value.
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

    // The colour a key without an explicit colour shows for its marks.
    static int32_t defaultColour(int32_t marks) noexcept;

private:
    BKeyRecord keys_[kKeys];
    std::atomic<int32_t> pressedSupport_{0};
};
