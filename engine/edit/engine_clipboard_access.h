#pragma once
// The engine's way to the clipboard: bytes under one of the engine's named
// entries ("zantrel.groups", "zantrel.zones", "zantrel.sample",
// "zantrel.zenvs"). The
// program installs an implementation over the system clipboard's private
// formats; until then (and in tests) a clipboard in memory serves, shared by
// the engines of this process.
//
// Bytes taken from the clipboard may come from another program: readers
// check them as untrusted input.
//
// Threads: GUI thread.

#include <cstdint>
#include <string>
#include <vector>

class BEngineClipboard {
public:
    static constexpr const char* kGroupsEntry = "zantrel.groups";
    static constexpr const char* kZonesEntry = "zantrel.zones";
    static constexpr const char* kSampleEntry = "zantrel.sample";
    static constexpr const char* kZoneEnvelopesEntry = "zantrel.zenvs";

    virtual ~BEngineClipboard() = default;
    // Replaces what the clipboard held by `bytes` under `entry`; false when
    // the clipboard cannot take them (it then holds what it held).
    virtual bool put(const std::string& entry, const std::vector<uint8_t>& bytes) = 0;
    // The bytes under `entry`; false (bytes emptied) when there are none.
    virtual bool get(const std::string& entry, std::vector<uint8_t>& bytes) = 0;
};

// The clipboard in memory: one entry at a time, as the system clipboard.
class BMemoryEngineClipboard final : public BEngineClipboard {
public:
    bool put(const std::string& entry, const std::vector<uint8_t>& bytes) override;
    bool get(const std::string& entry, std::vector<uint8_t>& bytes) override;

private:
    std::string entry_;
    std::vector<uint8_t> bytes_;
};

// The installed clipboard (null: the one in memory). Set at start-up and by
// tests.
void setEngineClipboard(BEngineClipboard* clipboard) noexcept;
BEngineClipboard& engineClipboard() noexcept;
