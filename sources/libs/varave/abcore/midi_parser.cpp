#include "varave/abcore/midi_parser.h"

#include "varave/gp/trace.h"

#include <algorithm>
#include <cstring>

namespace QV::AB {

namespace {

constexpr uint8_t kSysExStart = 0xF0;
constexpr uint8_t kSysExEnd = 0xF7;
constexpr uint8_t kFirstRealTime = 0xF8;
constexpr const char* kTraceChannel = "AB.MidiParser";

} // namespace

MidiParser::~MidiParser()
{
    MidiSysExEvent::destroy(sysExRecord);
}

MidiSysExEvent* MidiParser::createSysExRecord(uint64_t capacity) noexcept
{
    return MidiSysExEvent::create(capacity);
}

MidiSysExEvent* MidiParser::resizeSysExRecord(MidiSysExEvent*& record, uint64_t capacity, bool keep) noexcept
{
    if (record != nullptr && MidiSysExEvent::sizeFor(capacity) == record->size)
        return record;
    MidiSysExEvent* replacement = MidiSysExEvent::create(capacity);
    if (replacement == nullptr)
        return nullptr;
    if (record != nullptr) {
        if (keep) {
            replacement->offset = record->offset;
            replacement->port = record->port;
            std::memcpy(replacement->header, record->header, sizeof record->header);
            replacement->length = std::min(record->length, replacement->capacity());
            replacement->timestamp = record->timestamp;
            std::memcpy(replacement->payload(), record->payload(), replacement->length);
        }
        MidiSysExEvent::destroy(record);
    }
    record = replacement;
    return record;
}

void MidiParser::setSysExByte(MidiSysExEvent* record, uint32_t index, uint8_t byte) noexcept
{
    if (record == nullptr || index >= record->capacity())
        return;
    record->payload()[index] = byte;
    if (record->length < index + 1)
        record->length = index + 1;
}

uint32_t MidiParser::word() const noexcept
{
    return uint32_t(message[0]) | uint32_t(message[1]) << 8 | uint32_t(message[2]) << 16
        | uint32_t(message[3]) << 24;
}

void MidiParser::parse(const uint8_t* bytes, uint32_t byteCount, uint64_t time, bool passOn) noexcept
{
    for (uint32_t i = 0; i < byteCount; ++i) {
        const uint8_t byte = bytes[i];
        if (byte >= kFirstRealTime) {
            const bool dropped = (dropMask >> (byte & 0x0F)) & 1u;
            const bool defined = byte <= 0xFC || byte == 0xFF;
            if (passOn && !dropped && defined && shortMessageOutput)
                shortMessageOutput(byte, time);
            continue;
        }
        if (message[0] == kSysExStart) {
            if (byte < 0x80) {
                handleSysExData(byte);
                continue;
            }
            endSysEx(byte, time, passOn);
            if (!passOn || byte == kSysExEnd)
                continue;
            // The cancelling status byte starts what it stands for.
        }
        if (byte >= 0x80)
            handleStatus(byte);
        else
            handleData(byte, time, passOn);
    }
}

void MidiParser::handleSysExData(uint8_t byte) noexcept
{
    if (position == 0)
        return;
    if (position == 1) {
        message[1] = byte;
        position = 2;
        count = 0;
        return;
    }
    if ((position == 2 || position == 3) && message[1] == 0) {
        message[position] = byte;
        ++position;
        return;
    }
    ++position;
    if (count == 0) {
        if (sysExRecord != nullptr)
            sysExRecord->length = 0;
        else
            sysExRecord = createSysExRecord(kInitialSysExCapacity);
        if (sysExRecord == nullptr) {
            position = 0;
            return;
        }
        std::memcpy(sysExRecord->header, message, sizeof message);
    }
    if (count >= sysExRecord->capacity()
        && resizeSysExRecord(sysExRecord, uint64_t(sysExRecord->capacity()) * 2, true) == nullptr) {
        // Out of memory, or past the payload limit: the rest is ignored.
        position = 0;
        return;
    }
    setSysExByte(sysExRecord, count, byte);
    ++count;
}

void MidiParser::endSysEx(uint8_t byte, uint64_t time, bool passOn) noexcept
{
    message[0] = 0;
    if (!passOn)
        return;
    if (byte == kSysExEnd) {
        const bool identifierComplete = position >= 2 && (message[1] != 0 || position >= 4);
        // count > 0: a payload byte of this message arrived. A record left
        // from a message given up earlier must not be sent again.
        if (identifierComplete && sysExOutput && sysExRecord != nullptr && count > 0) {
            sysExRecord->timestamp = time;
            MidiSysExEvent* done = sysExRecord;
            sysExRecord = nullptr;
            count = 0;
            if (std::shared_ptr<MidiSysExEvent> shared = MidiSysExEvent::share(done))
                sysExOutput(std::move(shared));
        }
        return;
    }
    if (QV::GP::traceEnabled(kTraceChannel))
        QV::GP::trace(kTraceChannel, "Cancelled invalid SysEx message.");
}

void MidiParser::handleStatus(uint8_t byte) noexcept
{
    if (byte >= 0xF0) {
        if ((dropMask >> (byte & 0x0F)) & 1u) {
            std::memset(message, 0, sizeof message);
            return;
        }
        message[0] = byte;
        position = 1;
        remaining = 0;
        switch (byte) {
        case kSysExStart:
            count = 0;
            break;
        case 0xF1:
        case 0xF3:
            remaining = 1;
            break;
        case 0xF2:
            remaining = 2;
            break;
        default: // 0xF4 to 0xF7 carry nothing; a lone 0xF7 is ignored
            message[0] = 0;
            break;
        }
        return;
    }
    message[0] = byte;
    position = 1;
    remaining = (byte >= 0xC0 && byte <= 0xDF) ? 1 : 2;
}

void MidiParser::handleData(uint8_t byte, uint64_t time, bool passOn) noexcept
{
    if (message[0] == 0 || remaining == 0 || position > 2)
        return;
    message[position] = byte;
    --remaining;
    if (remaining > 0) {
        ++position;
        return;
    }
    if (message[0] < 0xF0) {
        // Running status: the next data bytes form another message.
        remaining = position;
        position = 1;
    }
    if (passOn && shortMessageOutput)
        shortMessageOutput(word(), time);
}

} // namespace QV::AB
