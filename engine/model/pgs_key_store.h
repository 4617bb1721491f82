#pragma once
// BPgsKeyStore: an instrument's program-global storage keys, the named
// integer arrays (1 .. 256 values) and texts (at most 320 bytes) its
// scripts share. Names compare on their first 63 bytes.
//
// Threads: keys are made by the scripts' init callbacks (that allocates);
// values are read and written where the scripts run and never allocate.

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

struct BPgsKeyStore {
    static constexpr int32_t kNameBytes = 64;
    static constexpr int32_t kMaxValues = 256;
    static constexpr int32_t kTextBytes = 321;

    struct IntegerKey {
        std::array<char, kNameBytes> name{};
        std::vector<int32_t> values;
    };
    struct TextKey {
        std::array<char, kNameBytes> name{};
        std::array<char, kTextBytes> value{};
    };

    // The name as stored: its first 63 bytes, zero-filled.
    static std::array<char, kNameBytes> keyName(const char* name) noexcept
    {
        std::array<char, kNameBytes> key{};
        if (name)
            for (int32_t i = 0; i < kNameBytes - 1 && name[i] != '\0'; ++i)
                key[size_t(i)] = name[i];
        return key;
    }
    IntegerKey* findInteger(const char* name) noexcept
    {
        const auto key = keyName(name);
        for (IntegerKey& k : integers)
            if (k.name == key)
                return &k;
        return nullptr;
    }
    TextKey* findText(const char* name) noexcept
    {
        const auto key = keyName(name);
        for (TextKey& k : texts)
            if (k.name == key)
                return &k;
        return nullptr;
    }
    void clear() noexcept
    {
        integers.clear();
        texts.clear();
    }

    std::vector<IntegerKey> integers;
    std::vector<TextKey> texts;
};
