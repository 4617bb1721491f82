// The FastLZ decoder: the input as a block, decoded into outputs of several
// capacities; a block that decodes is packed again at its level and decoded
// once more.

#include "fastlz/fastlz.h"

#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QV::FastLZ::blockLevel(data, size);
    // Level 2 references have no length limit: a small block may ask for far
    // more output than it is long.
    constexpr size_t kLarge = size_t(1) << 18;
    for (const size_t capacity : { size_t(0), size_t(1), size / 2, size, size * 4 + 64, kLarge }) {
        // Exactly the capacity, so that the sanitizer sees every byte past it.
        std::unique_ptr<uint8_t[]> out(new uint8_t[capacity]);
        const size_t produced = QV::FastLZ::decompress(data, size, out.get(), capacity);
        if (produced == 0 || capacity != kLarge)
            continue;
        const int level = QV::FastLZ::blockLevel(data, size);
        std::vector<uint8_t> packed(QV::FastLZ::maxCompressedSize(produced));
        const size_t length = QV::FastLZ::compress(level, out.get(), produced, packed.data(), packed.size());
        std::vector<uint8_t> again(produced);
        QV::FastLZ::decompress(packed.data(), length, again.data(), again.size());
    }
    return 0;
}
