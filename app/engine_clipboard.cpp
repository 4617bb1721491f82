/*
 * Moves copied engine data between the caller and the system clipboard as byte payloads. On a put,
 * the staged blocks, points or sample are packed into one byte vector and published under a
 * registered format name. On a get, the bytes are fetched first and then unpacked, so a failed
 * fetch never reaches an unpacker. The staging buffer and the entry-name interface share the same
 * two publish and fetch helpers and the same four kinds.
 */
#include "app/engine_clipboard.h"

#include "engine/files/file_mem.h"
#include "engine/edit/clipboard_pastes.h"
#include "engine/model/sample.h"
#include "engine/samples/sample_pool.h"
#include "engine/samples/wav_sample_writer.h"

#include <array>
#include <cstring>
#include <mutex>

namespace {

// Indexed by the kind's value, so the order here has to follow the Kind enumeration:
// kZoneEnvelopes is 2 and picks "zantrel.zenvs".
constexpr std::array<const char*, 4> kClipFormatNames{"zantrel.groups", "zantrel.sample", "zantrel.zenvs",
                                                     "zantrel.zones"};

// Copies the bytes instead of casting the pointer, because a word inside a payload may start at an
// address that is not aligned for 32 bits.
uint32_t readWord(const uint8_t* at) noexcept
{
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

void appendWord(std::vector<uint8_t>& out, uint32_t value)
{
    uint8_t bytes[4];
    std::memcpy(bytes, &value, 4);
    out.insert(out.end(), bytes, bytes + 4);
}

// Publishes the bytes under the kind's name and hands them to the system,
// so that they outlive the buffer and the program.
bool publishClipPayload(EngineClipBoardFormat::Kind kind, const std::vector<uint8_t>& bytes)
{
    // The format keeps a pointer to the bytes, not a copy, so the vector has to stay alive until
    // setData and flush are through. Both run before this returns, which is why a caller may pass
    // a temporary.
    EngineClipBoardFormat format(kind);
    format.setPayload(bytes.data(), bytes.size());
    if (!QV::UIA::ClipBoard::setData(format))
        return false;
    QV::UIA::ClipBoard::flush();
    return true;
}

bool fetchClipPayload(EngineClipBoardFormat::Kind kind, std::vector<uint8_t>& bytes)
{
    // Success needs both a positive getData and a call of parse, which sets the received flag. On
    // failure the caller's vector is not touched.
    EngineClipBoardFormat format(kind);
    if (!QV::UIA::ClipBoard::getData(format) || !format.received())
        return false;
    bytes = format.payload();
    return true;
}

} // namespace

EngineClipBoardFormat::EngineClipBoardFormat(Kind kind) : RawDataClipBoardFormat(registeredCell(kind)) {}

std::string EngineClipBoardFormat::formatName(Kind kind)
{
    return std::string("quorvane.") + kClipFormatNames[std::size_t(kind) & 3];
}

// Returns a pointer into a static array, so the id's address stays valid for as long as format
// objects may hold it. The lock covers the write, since two constructions could register the same
// kind at once. The mask keeps the index within the four cells.
const uint16_t* EngineClipBoardFormat::registeredCell(Kind kind)
{
    static std::array<uint16_t, 4> cells{};
    static std::mutex lock;
    std::lock_guard guard(lock);
    uint16_t& cell = cells[std::size_t(kind) & 3];
    cell = QV::UIA::registerClipboardFormat(formatName(kind));
    return &cell;
}

void EngineClipBoardFormat::parse(const uint8_t* bytes, std::size_t size)
{
    // The flag is separate from the payload so that an empty payload, which has arrived, differs
    // from none at all.
    payload_.assign(bytes, bytes + size);
    received_ = true;
}

void EngineClipBoardFormat::fill(uint8_t* destination) const
{
    // Without a payload the source pointer is still null, and memcpy must not be given a null
    // pointer even for zero bytes.
    if (writeSize_ > 0)
        std::memcpy(destination, writeBytes_, writeSize_);
}

std::vector<uint8_t> packGroupsPayload(const std::vector<std::vector<uint8_t>>& groups)
{
    return packGroupClipRecords(groups);
}

bool unpackGroupsPayload(const uint8_t* bytes, std::size_t size, std::vector<std::vector<uint8_t>>& groups)
{
    return unpackGroupClipRecords(bytes, size, groups);
}

std::vector<uint8_t> packZoneEnvelopePayload(const std::vector<ZoneEnvelopePoint>& points)
{
    std::vector<uint8_t> out;
    out.reserve(points.size() * EngineClipBoardFormat::kPointSize);
    for (const ZoneEnvelopePoint& point : points) {
        // The float travels as its bit pattern, so the level comes back exactly, with no rounding
        // through a number conversion.
        uint32_t level;
        std::memcpy(&level, &point.level, 4);
        appendWord(out, uint32_t(point.position));
        appendWord(out, level);
        appendWord(out, point.word);
    }
    return out;
}

void unpackZoneEnvelopePayload(const uint8_t* bytes, std::size_t size, std::vector<ZoneEnvelopePoint>& points)
{
    // The offset grows by 12 only while 12 bytes are left, so it never passes the size and the
    // unsigned subtraction cannot wrap. A payload of 30 bytes yields points at 0 and 12; at 24
    // only 6 bytes remain and the loop ends.
    for (std::size_t at = 0; size - at >= EngineClipBoardFormat::kPointSize; at += EngineClipBoardFormat::kPointSize) {
        ZoneEnvelopePoint point;
        point.position = int32_t(readWord(bytes + at));
        const uint32_t level = readWord(bytes + at + 4);
        std::memcpy(&point.level, &level, 4);
        point.word = readWord(bytes + at + 8);
        points.push_back(point);
    }
}

bool EngineClipBoardBuffer::putGroups()
{
    if (groups_.empty())
        return false;
    const bool put = publishClipPayload(EngineClipBoardFormat::kGroups, packGroupsPayload(groups_));
    // The staged copies go whether or not the clipboard took them, so a retry has to stage them
    // again.
    clear();
    return put;
}

bool EngineClipBoardBuffer::putZoneEnvelope(const std::vector<ZoneEnvelopePoint>& points)
{
    if (points.empty())
        return false;
    const bool put = publishClipPayload(EngineClipBoardFormat::kZoneEnvelopes, packZoneEnvelopePayload(points));
    // The points belong to the caller and stay; what is emptied here is the buffer's own groups
    // and zones block.
    clear();
    return put;
}

bool EngineClipBoardBuffer::putZones()
{
    if (block_.empty())
        return false;
    const bool put = publishClipPayload(EngineClipBoardFormat::kZones, block_);
    clear();
    return put;
}

bool EngineClipBoardBuffer::getGroups()
{
    clear();
    std::vector<uint8_t> payload;
    return fetchClipPayload(EngineClipBoardFormat::kGroups, payload) &&
           unpackGroupsPayload(payload.data(), payload.size(), groups_);
}

bool EngineClipBoardBuffer::getZoneEnvelope(std::vector<ZoneEnvelopePoint>& points)
{
    clear();
    points.clear();
    std::vector<uint8_t> payload;
    if (!fetchClipPayload(EngineClipBoardFormat::kZoneEnvelopes, payload))
        return false;
    unpackZoneEnvelopePayload(payload.data(), payload.size(), points);
    return true;
}

bool EngineClipBoardBuffer::getZones()
{
    clear();
    std::vector<uint8_t> payload;
    if (!fetchClipPayload(EngineClipBoardFormat::kZones, payload))
        return false;
    block_ = std::move(payload);
    // The spare bytes become part of the block: a payload of 100 bytes leaves a block of 132, the
    // last 32 of them zero.
    block_.resize(block_.size() + EngineClipBoardFormat::kZonesSpare, 0);
    return true;
}

// --- One sample as a WAV image ------------------------------------------------------------------

bool writeSamplePayload(const BSample& sample, std::vector<uint8_t>& bytes)
{
    return writeSampleClipImage(sample, bytes);
}

bool readSamplePayload(const uint8_t* bytes, std::size_t size, BSample& sample)
{
    return readSampleClipImage(bytes, size, sample);
}

bool SystemEngineClipboard::put(const std::string& entry, const std::vector<uint8_t>& bytes)
{
    // Finds the kind by comparing full names, so the entry "zantrel.zones" selects kZones. An
    // entry that matches none of the four is refused and the clipboard is not touched.
    for (const EngineClipBoardFormat::Kind kind : {EngineClipBoardFormat::kGroups, EngineClipBoardFormat::kSample,
                                                    EngineClipBoardFormat::kZoneEnvelopes, EngineClipBoardFormat::kZones})
        if (EngineClipBoardFormat::formatName(kind) == "quorvane." + entry)
            return publishClipPayload(kind, bytes);
    return false;
}

bool SystemEngineClipboard::get(const std::string& entry, std::vector<uint8_t>& bytes)
{
    // Emptied before the lookup, so an unknown entry or a failed fetch leaves no bytes of an
    // earlier call behind.
    bytes.clear();
    for (const EngineClipBoardFormat::Kind kind : {EngineClipBoardFormat::kGroups, EngineClipBoardFormat::kSample,
                                                    EngineClipBoardFormat::kZoneEnvelopes, EngineClipBoardFormat::kZones})
        if (EngineClipBoardFormat::formatName(kind) == "quorvane." + entry)
            return fetchClipPayload(kind, bytes);
    return false;
}

bool EngineClipBoardBuffer::putSample(const BSample& sample)
{
    std::vector<uint8_t> payload;
    // The image is built completely before anything is published, so a writer failure leaves the
    // clipboard's present content in place.
    return writeSamplePayload(sample, payload) && publishClipPayload(EngineClipBoardFormat::kSample, payload);
}

bool EngineClipBoardBuffer::getSample(BSample& sample)
{
    clear();
    std::vector<uint8_t> payload;
    return fetchClipPayload(EngineClipBoardFormat::kSample, payload) &&
           readSamplePayload(payload.data(), payload.size(), sample);
}
