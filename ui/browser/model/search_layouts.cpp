/*
 * Saves the search layouts as a versioned binary blob and restores them from its Base64 text and
 * byte count. Each layout is a counted run of ColumnSetting records, and each record carries its
 * own version besides the blob's format number. loadSearchLayouts checks and decodes the text and
 * hands the bytes to readSearchLayouts; when the stored data is refused, the default layouts take
 * its place. A setting's ticks live in memory only and are not part of its record.
 */
#include "ui/browser/model/search_layouts.h"

#include "ui/browser/model/tick_block.h"

#include "varave/gp/base64.h"
#include "varave/gp/storage.h"

#include <stdexcept>

namespace BRWS {

namespace {

constexpr uint32_t kLayoutsFormatVersion = 2;
constexpr uint32_t kLayoutsOldFormatVersion = 1;
// A record of the oldest version without its name's units: the version,
// the name's count, kind, user flag, shown levels, operator and cascade.
constexpr uint64_t kSmallestRecord = 4 + 4 + 4 + 1 + 4 + 4 + 4;
// No real set of layouts comes near this; a larger stored size is taken
// for damage.
constexpr int64_t kLargestBlob = 1 << 20;
constexpr uint64_t kTickCapacity = 256;
constexpr float kTickGrowth = 0.5f;
constexpr uint64_t kBlobCapacity = 512;

// The stream's read calls hand back only values, so the readers ask here afterwards whether the
// transfer worked.
bool layoutStreamGood(QV::GP::Stream& stream)
{
    return stream.storage() && stream.storage()->canTransfer();
}

// The byte count a Base64 text decodes to, or -1 for a text whose length
// cannot be Base64.
int64_t base64DecodedLength(const std::string& text)
{
    if (text.size() % 4 != 0)
        return -1;
    // Four characters stand for three bytes, less one for each closing '=': 136 characters ending
    // in "==" give 34 * 3 - 2 = 100.
    int64_t length = int64_t(text.size() / 4) * 3;
    if (!text.empty() && text.back() == '=')
        --length;
    if (text.size() >= 2 && text[text.size() - 2] == '=')
        --length;
    return length;
}

void appendDefault(SearchLayout& layout, const char* name, int32_t kind, uint32_t shownLevels)
{
    auto setting = std::make_unique<ColumnSetting>(AttributesContainerIdentifier(name, kind, 0, 0));
    setting->shownLevels = shownLevels;
    layout.push_back(std::move(setting));
}

} // namespace

// ------------------------------------------------------------------ ColumnSetting

ColumnSetting::ColumnSetting() : identity(std::string(), kSetContainerKind, 0, 0)
{
    openTicks();
}

ColumnSetting::ColumnSetting(const AttributesContainerIdentifier& identity) : identity(identity)
{
    openTicks();
}

void ColumnSetting::openTicks()
{
    ticks_.memoryStorage().open(QV::GP::kModeReadWrite, kTickCapacity, kTickGrowth);
}

// An empty name marks a setting that is already unset. Only the identity and the ticks are
// renewed; shown levels, operator, cascade and select mode keep their values.
void ColumnSetting::reset()
{
    if (identity.name.empty())
        return;
    identity = AttributesContainerIdentifier(std::string(), kSetContainerKind, 0, 0);
    ticks_.memoryStorage().close();
    openTicks();
}

// Takes the fields in the order in which write puts them. A false return can leave the setting
// partly overwritten, so readSearchLayouts then clears all layouts.
bool ColumnSetting::read(QV::GP::Stream& stream)
{
    const uint32_t version = stream.readUInt32();
    if (!layoutStreamGood(stream) || version > kRecordVersion)
        return false;
    std::string name = stream.readWideString();
    const int32_t kind = stream.readInt32();
    const uint8_t user = uint8_t(stream.readInt8());
    identity = AttributesContainerIdentifier(std::move(name), kind, user, 0);
    shownLevels = stream.readUInt32();
    combineOperator = stream.readInt32();
    cascade = stream.readInt32();
    // Records before version 2 end at cascade; reading on would take the first bytes of whatever
    // follows.
    selectMode = version >= 2 ? stream.readInt32() : kNoSelectMode;
    return layoutStreamGood(stream);
}

void ColumnSetting::write(QV::GP::Stream& stream) const
{
    stream.writeUInt32(kRecordVersion);
    stream.writeWideString(identity.name);
    stream.writeInt32(identity.kind);
    stream.writeBool(identity.user != 0);
    stream.writeUInt32(shownLevels);
    stream.writeInt32(combineOperator);
    stream.writeInt32(cascade);
    stream.writeInt32(selectMode);
}

// ------------------------------------------------------------------ layouts

const std::string& searchSettingsSizeName()
{
    static const std::string name = std::string("BrowserSearchSettings") + "Size";
    return name;
}

const std::string& searchSettingsDataName()
{
    static const std::string name = std::string("BrowserSearchSettings") + "Data";
    return name;
}

// Appends to each layout, so the layouts must be empty beforehand; loadSearchLayouts clears them
// first.
void setDefaultLayouts(SearchLayouts& layouts)
{
    for (int32_t index = 0; index < kSearchLayoutCount; ++index) {
        SearchLayout& layout = layouts[std::size_t(index)];
        if (index == 2) {
            appendDefault(layout, "Category", kTreeContainerKind, 2);
            appendDefault(layout, "Bank", kPropertyContainerKind, 1);
        } else {
            appendDefault(layout, "Type", kTreeContainerKind, 2);
            appendDefault(layout, "Bank", kPropertyContainerKind, 1);
            appendDefault(layout, "Timbre", kSetContainerKind, 1);
        }
    }
}

void clearLayouts(SearchLayouts& layouts)
{
    for (SearchLayout& layout : layouts)
        layout.clear();
}

// Writes the format number, then for each layout its record count and its records. The number of
// layouts is not stored, so the reader must expect the same number.
std::vector<uint8_t> writeSearchLayouts(const SearchLayouts& layouts)
{
    QV::GP::MemoryStream stream;
    stream.memoryStorage().open(QV::GP::kModeWrite, kBlobCapacity, 1.0f);
    stream.writeUInt32(kLayoutsFormatVersion);
    for (const SearchLayout& layout : layouts) {
        stream.writeUInt32(uint32_t(layout.size()));
        for (const auto& setting : layout)
            setting->write(stream);
    }
    const int64_t written = stream.memoryStorage().position();
    const uint8_t* bytes = stream.memoryStorage().data();
    if (written <= 0 || !bytes)
        return {};
    return std::vector<uint8_t>(bytes, bytes + written);
}

bool readSearchLayouts(const uint8_t* data, std::size_t size, SearchLayouts& layouts)
{
    QV::GP::MemoryStream stream;
    stream.memoryStorage().openExternal(QV::GP::kModeRead, const_cast<uint8_t*>(data), size);
    const uint32_t format = stream.readUInt32();
    if (!layoutStreamGood(stream) || (format != kLayoutsFormatVersion && format != kLayoutsOldFormatVersion))
        return false;
    for (SearchLayout& layout : layouts) {
        const uint32_t count = stream.readUInt32();
        // Refuses a damaged count before the loop: a record takes at least 25 bytes, so 100 bytes
        // left allow 4 records at most. The product is formed in 64 bits, since a count of
        // 200000000 gives 5000000000, which does not fit in 32.
        bool ok = layoutStreamGood(stream) && uint64_t(count) * kSmallestRecord <= bytesLeft(stream);
        for (uint32_t i = 0; ok && i < count; ++i) {
            auto setting = std::make_unique<ColumnSetting>();
            ok = setting->read(stream);
            // The name is respelled only for the old format; in a blob of the current format it
            // stays as written.
            if (format == kLayoutsOldFormatVersion && setting->identity.name == "SoundPack")
                setting->identity.name = "Soundpack";
            layout.push_back(std::move(setting));
        }
        if (!ok) {
            clearLayouts(layouts);
            return false;
        }
    }
    return true;
}

bool loadSearchLayouts(const int32_t* size, const std::string* data, SearchLayouts& layouts)
{
    clearLayouts(layouts);
    bool taken = false;
    // The text's length must match the stored size before anything is decoded, which limits the
    // decoded data to 1 MiB. A null size or data leads straight to the defaults.
    if (size && data && *size >= 0 && *size <= kLargestBlob && base64DecodedLength(*data) == *size) {
        try {
            const std::vector<uint8_t> blob = QV::GP::base64Decode(*data);
            // The size is compared again after decoding, since the first test looked only at the
            // text's length and its closing characters.
            taken = blob.size() == std::size_t(*size) && readSearchLayouts(blob.data(), blob.size(), layouts);
        } catch (const std::logic_error&) {
            // A logic error such as std::invalid_argument ends like any other failure, with the
            // defaults, and does not reach the caller.
            taken = false;
        }
    }
    if (!taken) {
        clearLayouts(layouts);
        setDefaultLayouts(layouts);
    }
    return taken;
}

} // namespace BRWS
