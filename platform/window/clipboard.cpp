/*
 * Maps clipboard format names to 16-bit ids and back through one process-wide table, with a
 * private flag per id. Each function holds the table's lock for its whole lookup or change, and
 * entries are never removed, so an id stays valid once given.
 */
#include "platform/window/clipboard.h"

#include <map>
#include <mutex>
#include <vector>

namespace platform::window {

namespace {

// names and private_ grow together and share an index; ids is the reverse map.
struct FormatTable {
    std::mutex lock;
    std::map<std::string, uint16_t> ids;
    std::vector<std::string> names; // index = id - kFirstRegisteredFormat
    std::vector<bool> private_;
};

FormatTable& table()
{
    static FormatTable formats;
    return formats;
}

} // namespace

uint16_t registerClipboardFormat(const std::string& name)
{
    if (name.empty())
        return 0;
    FormatTable& formats = table();
    std::lock_guard guard(formats.lock);
    // Looked up before the limit check, so known names still resolve when the table is full.
    if (auto it = formats.ids.find(name); it != formats.ids.end())
        return it->second;
    // Room for 0x4000 names, the last getting 0xFFFF; one more would wrap the 16-bit id. The third
    // name registered gets 0xC002.
    if (formats.names.size() >= 0x10000u - kFirstRegisteredFormat)
        return 0;
    const auto id = static_cast<uint16_t>(kFirstRegisteredFormat + formats.names.size());
    formats.names.push_back(name);
    formats.private_.push_back(false);
    formats.ids.emplace(name, id);
    return id;
}

uint16_t findClipboardFormat(const std::string& name)
{
    FormatTable& formats = table();
    std::lock_guard guard(formats.lock);
    auto it = formats.ids.find(name);
    return it == formats.ids.end() ? 0 : it->second;
}

std::string clipboardFormatName(uint16_t format)
{
    FormatTable& formats = table();
    std::lock_guard guard(formats.lock);
    if (format < kFirstRegisteredFormat || std::size_t(format - kFirstRegisteredFormat) >= formats.names.size())
        return {};
    // The copy is made under the lock, as a later registration may move the strings.
    return formats.names[format - kFirstRegisteredFormat];
}

void setClipboardFormatPrivate(uint16_t format)
{
    FormatTable& formats = table();
    std::lock_guard guard(formats.lock);
    // Other ids, such as 13, are ignored.
    if (format >= kFirstRegisteredFormat && std::size_t(format - kFirstRegisteredFormat) < formats.names.size())
        formats.private_[format - kFirstRegisteredFormat] = true;
}

bool isClipboardFormatPrivate(uint16_t format)
{
    FormatTable& formats = table();
    std::lock_guard guard(formats.lock);
    return format >= kFirstRegisteredFormat && std::size_t(format - kFirstRegisteredFormat) < formats.names.size() &&
           formats.private_[format - kFirstRegisteredFormat];
}

} // namespace platform::window
