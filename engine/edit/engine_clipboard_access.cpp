#include "engine_clipboard_access.h"

#include <atomic>

namespace {

std::atomic<BEngineClipboard*> gInstalledEngineClipboard{nullptr};

} // namespace

bool BMemoryEngineClipboard::put(const std::string& entry, const std::vector<uint8_t>& bytes)
{
    entry_ = entry;
    bytes_ = bytes;
    return true;
}

bool BMemoryEngineClipboard::get(const std::string& entry, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    if (entry != entry_)
        return false;
    bytes = bytes_;
    return true;
}

void setEngineClipboard(BEngineClipboard* clipboard) noexcept { gInstalledEngineClipboard.store(clipboard); }

BEngineClipboard& engineClipboard() noexcept
{
    static BMemoryEngineClipboard memory;
    BEngineClipboard* installed = gInstalledEngineClipboard.load();
    return installed ? *installed : memory;
}
