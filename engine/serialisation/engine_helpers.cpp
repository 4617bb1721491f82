#include "engine/serialisation/engine_helpers.h"

#include "sound/qvsound/stream_format.h"
#include "varave/gp/text_encoding.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstring>
#include <mutex>
#include <utility>

bool isSlotEffectType(int32_t effectType)
{
    return effectType < 17 || effectType > 19;
}

int32_t timeToUnixSeconds(const boost::posix_time::ptime& t)
{
    if (t.is_special())
        return 0;
    static const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
    const int64_t micros = (t - epoch).total_microseconds();
    return static_cast<int32_t>(micros / 1000000);
}

namespace {

std::mutex gHeaderReaderLock;
SoundItemHeaderReader gHeaderReader;

SoundItemHeaderReader headerReader()
{
    std::lock_guard<std::mutex> guard(gHeaderReaderLock);
    return gHeaderReader;
}

} // namespace

SoundItemHeaderReader setSoundItemHeaderReader(SoundItemHeaderReader reader)
{
    std::lock_guard<std::mutex> guard(gHeaderReaderLock);
    return std::exchange(gHeaderReader, std::move(reader));
}

void installSoundItemHeaderReader()
{
    setSoundItemHeaderReader([](QV::GP::Stream& stream, uint64_t& bytesRead) {
        QV::GP::IStorage* storage = stream.storage();
        const int64_t start = storage ? storage->position() : -1;
        QV::SOUND::ItemRecordHeader header;
        const bool found = QV::SOUND::readItemRecordHeader(stream, header);
        const int64_t end = storage ? storage->position() : -1;
        bytesRead = start >= 0 && end >= start ? uint64_t(end - start) : 0;
        return found;
    });
}

bool fileIsSoundContainer(const QV::GP::FileName& name)
{
    const SoundItemHeaderReader reader = headerReader();
    if (!reader)
        return false;
    QV::GP::FileStream stream;
    if (!stream.open(name, QV::GP::kModeRead))
        return false;
    uint64_t bytesRead = 0;
    const bool ok = reader(stream, bytesRead);
    if (auto* storage = stream.storage())
        storage->seek(-static_cast<int64_t>(bytesRead), QV::GP::kSeekCurrent);
    return ok;
}

ConvertedText::ConvertedText(const char16_t* utf16)
{
    if (utf16)
        utf8_ = QV::GP::toUTF8String(std::u16string(utf16));
}

ConvertedText::ConvertedText(const std::string& utf8) : utf16_(QV::GP::toWideString(utf8)) {}

ConvertedText::ConvertedText(const char* utf8)
{
    if (utf8)
        utf16_ = QV::GP::toWideString(utf8, utf8 + std::strlen(utf8));
}

void BStringStack::push(const char* text)
{
    if (size_ == entries_.size())
        entries_.emplace_back();
    entries_[size_].setText(text);
    ++size_;
}

void BStringStack::pop()
{
    entries_[size_ - 1].release();
    --size_;
}

void reportParseError(Z2PatchFlexLexer& parser, const char* message, int32_t token, const char* tokenText)
{
    parser.reportError(message, token, tokenText);
}

int32_t nextParseToken(Z2PatchFlexLexer& parser, void* semanticValue)
{
    return parser.nextToken(semanticValue);
}

TextPatchAttributeList* appendAttribute(Z2PatchFlexLexer&, TextPatchAttributeList* list, TextPatchAttribute* pair)
{
    if (!list) {
        list = new TextPatchAttributeList;
        // Most element lists hold a few to a few dozen entries: room for
        // sixteen spares the first four regrowths of each.
        list->entries.reserve(16);
    }
    if (pair) {
        list->entries.push_back(*pair);
        delete pair;
    }
    return list;
}

TextPatchPointerList* appendToList(Z2PatchFlexLexer&, TextPatchPointerList* list, void* item)
{
    if (!list)
        list = new TextPatchPointerList;
    if (item)
        list->items.push_back(item);
    return list;
}
