#include "midi_file.h"

#include "varave/gp/file_name.h"
#include "varave/gp/storage.h"
#include "varave/gp/stream.h"

#include <cstring>
#include <limits>
#include <new>

namespace QV::MEDIA {

namespace {

constexpr uint32_t kHeaderId = 0x4D546864; // "MThd"
constexpr uint32_t kTrackId = 0x4D54726B; // "MTrk"

// Wide enough for any 64-bit tick total times 240,000.
__extension__ typedef unsigned __int128 WideTicks;

// Nearest integer of numerator / denominator, ties to even; both positive.
int64_t roundedQuotient(WideTicks numerator, uint64_t denominator)
{
    const WideTicks quotient = numerator / denominator;
    const WideTicks twiceRest = (numerator % denominator) * 2;
    WideTicks result = quotient;
    if (twiceRest > denominator || (twiceRest == denominator && (quotient & 1) != 0))
        ++result;
    return result > WideTicks(std::numeric_limits<int64_t>::max())
        ? std::numeric_limits<int64_t>::max()
        : int64_t(result);
}

} // namespace

// Reads big-endian values and keeps two budgets: the bytes the stream really
// has left and the bytes the current chunk may still use. Every read checks
// both, so no count taken from the file can reach past its end.
//
// A chunk's bytes come from the stream in one read when the chunk begins
// (its length is checked against the bytes left first) and its values are
// then taken from that copy: a track is thousands of one- and two-byte
// values, and a stream read each cost more than the parse. Reads stop
// where the stream's bytes did, and at the chunk's end the stream is set
// back to just after the last byte used, so what follows is read from
// where it was before.
class MidiFile::Reader {
public:
    explicit Reader(GP::Stream& stream) : stream_(stream), storage_(*stream.storage())
    {
        const int64_t here = storage_.position();
        storage_.seek(0, GP::kSeekEnd);
        const int64_t end = storage_.position();
        storage_.seek(here, GP::kSeekStart);
        left_ = end > here && storage_.canTransfer() ? end - here : 0;
    }

    bool u8(uint8_t& out) { return take(1) && raw(&out, 1); }
    bool u16(uint16_t& out)
    {
        uint8_t b[2];
        if (!take(2) || !raw(b, 2))
            return false;
        out = uint16_t(b[0] << 8 | b[1]);
        return true;
    }
    bool u32(uint32_t& out)
    {
        uint8_t b[4];
        if (!take(4) || !raw(b, 4))
            return false;
        out = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
        return true;
    }
    // A variable-length number of at most four bytes (28 bits).
    bool variable(uint32_t& out)
    {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t b;
            if (!u8(b))
                return false;
            out = out << 7 | (b & 0x7F);
            if ((b & 0x80) == 0)
                return true;
        }
        return false;
    }
    bool bytes(std::string& out, uint32_t count)
    {
        if (!take(count))
            return false;
        out.resize(count);
        return count == 0 || raw(out.data(), count);
    }
    bool skip(uint32_t count)
    {
        if (!take(count))
            return false;
        if (inChunk_) {
            chunkAt_ += count;
            return true;
        }
        storage_.seek(int64_t(count), GP::kSeekCurrent);
        return storage_.canTransfer();
    }

    // Starts a chunk of `length` bytes: refused when the stream has fewer,
    // or when the storage fails while they are read.
    bool beginChunk(uint32_t length)
    {
        if (int64_t(length) > left_)
            return false;
        chunk_.resize(length);
        chunkRead_ = length == 0 ? 0 : size_t(stream_.readBytes(chunk_.data(), length));
        chunkAt_ = 0;
        if (storage_.state() == GP::kStateError)
            return false;
        chunkLeft_ = length;
        inChunk_ = true;
        return true;
    }
    void endChunk()
    {
        if (inChunk_ && chunkAt_ < chunkRead_)
            storage_.seek(-int64_t(chunkRead_ - chunkAt_), GP::kSeekCurrent);
        inChunk_ = false;
    }
    int64_t chunkLeft() const { return chunkLeft_; }

private:
    bool take(int64_t count)
    {
        if (count > left_ || (inChunk_ && count > chunkLeft_))
            return false;
        left_ -= count;
        if (inChunk_)
            chunkLeft_ -= count;
        return true;
    }
    bool raw(void* out, uint32_t count)
    {
        if (!inChunk_)
            return stream_.readBytes(out, count) == count && storage_.state() != GP::kStateError;
        // A skip may have passed the bytes the stream delivered.
        if (chunkAt_ > chunkRead_ || count > chunkRead_ - chunkAt_)
            return false;
        std::memcpy(out, chunk_.data() + chunkAt_, count);
        chunkAt_ += count;
        return true;
    }

    GP::Stream& stream_;
    GP::IStorage& storage_;
    int64_t left_ = 0;
    int64_t chunkLeft_ = 0;
    bool inChunk_ = false;
    std::string chunk_; // the current chunk's bytes
    size_t chunkRead_ = 0; // how many of them the stream delivered
    size_t chunkAt_ = 0; // the next one to be used
};

MidiTrack::Event* MidiTrack::findInsertPosition(const AB::BeatTickTime& position) const noexcept
{
    Event* event = last();
    while (event && event->time > position)
        event = event->previous();
    return event;
}

MidiFile::~MidiFile() = default;

void MidiFile::clear()
{
    format = 0;
    division = kTicksPerBeat;
    trackCount = 0;
    tracks.clear();
    tempoMap.clear();
    copyright.clear();
    texts.clear();
    lyrics.clear();
    markers.clear();
    cuePoints.clear();
    trackEnded = false;
}

bool MidiFile::readFile(const GP::FileName& path)
{
    GP::FileStream stream;
    if (!stream.open(path, GP::kModeRead)) {
        clear();
        return false;
    }
    return readStream(stream);
}

bool MidiFile::readStream(GP::Stream& stream)
{
    clear();
    GP::IStorage* storage = stream.storage();
    if (storage == nullptr || !storage->isOpen())
        return false;
    const int32_t order = stream.byteOrder();
    stream.setByteOrder(GP::Stream::kBigEndian);
    bool ok = false;
    try {
        ok = readAll(stream);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    stream.setByteOrder(order);
    // A failed read keeps nothing: callers never see half a file.
    if (!ok)
        clear();
    return ok;
}

bool MidiFile::readAll(GP::Stream& stream)
{
    Reader in(stream);
    uint32_t id = 0;
    uint32_t length = 0;
    uint16_t fileDivision = 0;
    if (!in.u32(id) || id != kHeaderId || !in.u32(length) || length != 6)
        return false;
    if (!in.u16(format) || format > 2 || !in.u16(trackCount) || trackCount == 0 || !in.u16(fileDivision))
        return false;
    // A division of 0 would put every event at an infinite position.
    if (fileDivision == 0)
        return false;
    division = fileDivision;
    for (uint16_t i = 0; i < trackCount; ++i)
        if (!readTrack(in))
            return false;
    return true;
}

bool MidiFile::readTrack(Reader& in)
{
    uint32_t id = 0;
    uint32_t length = 0;
    if (!in.u32(id) || id != kTrackId || !in.u32(length) || !in.beginChunk(length))
        return false;
    trackEnded = false;
    auto track = std::make_unique<MidiTrack>();
    bool hasEvents = false;

    // The running total in the file's ticks, converted whole at each event.
    uint64_t fileTicks = 0;
    uint64_t lastEventTicks = 0;
    const auto positionOf = [this](uint64_t total, AB::BeatTickTime& out) {
        const int64_t ticks = division == kTicksPerBeat
            ? int64_t(total)
            : roundedQuotient(WideTicks(total) * kTicksPerBeat, uint64_t(division));
        if (ticks / kTicksPerBeat > std::numeric_limits<int32_t>::max())
            return false;
        out = AB::BeatTickTime(0, ticks);
        return true;
    };
    AB::BeatTickTime now;
    uint8_t running = 0;
    bool ok = true;
    while (ok && in.chunkLeft() > 0) {
        uint32_t delta = 0;
        uint8_t status = 0;
        if (!in.variable(delta) || !in.u8(status)) {
            ok = false;
            break;
        }
        fileTicks += delta;
        if (!positionOf(fileTicks, now)) {
            ok = false;
            break;
        }
        if (status >= 0xF0 && status <= 0xF7) {
            uint32_t size = 0;
            ok = in.variable(size) && in.skip(size);
            running = 0;
        } else if (status >= 0xF8 && status <= 0xFE) {
            ok = false;
        } else if (status == 0xFF) {
            uint8_t type = 0;
            uint32_t size = 0;
            std::string data;
            ok = in.u8(type) && in.variable(size) && in.bytes(data, size);
            if (!ok)
                break;
            const auto* d = reinterpret_cast<const uint8_t*>(data.data());
            switch (type) {
            case 0x01:
                texts.push_back({ now, readMidiText(data) });
                break;
            case 0x02:
                copyright = readMidiText(data);
                break;
            case 0x03:
                track->trackName = readMidiText(data);
                break;
            case 0x04:
                track->instrumentName = readMidiText(data);
                break;
            case 0x05:
                lyrics.push_back({ now, readMidiText(data) });
                break;
            case 0x06:
                markers.push_back({ now, readMidiText(data) });
                break;
            case 0x07:
                cuePoints.push_back({ now, readMidiText(data) });
                break;
            case 0x2F:
                track->endPosition = now;
                trackEnded = true;
                break;
            case 0x51: {
                // Three bytes of microseconds per quarter note; 0 is no tempo.
                const uint32_t micros = size >= 3 ? uint32_t(d[0]) << 16 | uint32_t(d[1]) << 8 | d[2] : 0;
                if (micros == 0) {
                    ok = false;
                    break;
                }
                const float tempo = 60000000.0f / float(micros);
                setTempoAt(now, &tempo, nullptr, nullptr);
                break;
            }
            case 0x58: {
                if (size < 2) {
                    ok = false;
                    break;
                }
                const uint8_t numerator = d[0];
                const uint8_t denominator = d[1] < 8 ? uint8_t(1u << d[1]) : 0;
                setTempoAt(now, nullptr, numerator != 0 ? &numerator : nullptr, &denominator);
                break;
            }
            default:
                break;
            }
            if (trackEnded)
                break;
        } else {
            uint8_t first = 0;
            if (status & 0x80) {
                running = status;
                if (!in.u8(first)) {
                    ok = false;
                    break;
                }
            } else if (running != 0) {
                first = status;
                status = running;
            } else {
                ok = false;
                break;
            }
            uint8_t second = 0;
            if ((status < 0xC0 || status > 0xDF) && !in.u8(second)) {
                ok = false;
                break;
            }
            track->addShortMessage(now, status, first, second);
            hasEvents = true;
            lastEventTicks = fileTicks;
        }
    }
    in.endChunk();
    if (!ok)
        return false;
    if (!trackEnded && hasEvents) {
        AB::BeatTickTime end;
        if (!positionOf(lastEventTicks + 1, end))
            return false;
        track->endPosition = end;
    }
    if (hasEvents)
        tracks.push_back(std::move(track));
    return true;
}

void MidiFile::setTempoAt(const AB::BeatTickTime& at, const float* tempo, const uint8_t* numerator,
                          const uint8_t* denominator)
{
    if (tempoMap.empty() || tempoMap.back().position != at) {
        MidiTempoEntry entry;
        entry.position = at;
        tempoMap.push_back(entry);
    }
    MidiTempoEntry& entry = tempoMap.back();
    if (tempo != nullptr)
        entry.tempo = *tempo;
    if (numerator != nullptr)
        entry.numerator = *numerator;
    if (denominator != nullptr)
        entry.denominator = *denominator;
}

std::string readMidiText(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        const uint8_t lead = p[i];
        const size_t length = lead < 0x80 ? 1
            : (lead & 0xE0) == 0xC0       ? 2
            : (lead & 0xF0) == 0xE0       ? 3
            : (lead & 0xF8) == 0xF0       ? 4
                                          : 0;
        bool whole = length != 0 && i + length <= n;
        for (size_t k = 1; whole && k < length; ++k)
            whole = (p[i + k] & 0xC0) == 0x80;
        if (whole) {
            out.append(bytes, i, length);
            i += length;
        } else {
            out.push_back('?');
            ++i;
        }
    }
    return out;
}

} // namespace QV::MEDIA
