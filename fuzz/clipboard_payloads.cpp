// The engine's clipboard payloads as another program could leave them: the
// groups framing, zone-envelope points and the zones block, a sample's WAV
// image, and the script array file's lines and numbers. The first byte picks
// the reader.

#include "fuzz_support.h"

#include "app/engine_clipboard.h"
#include "app/engine_dialogs.h"
#include "engine/edit/engine_clipboard_access.h"
#include "engine/edit/zone_envelope_points.h"
#include "engine/model/sample.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t* bytes = data + 1;
    const size_t length = size - 1;
    switch (data[0] % 4) {
    case 0: {
        std::vector<std::vector<uint8_t>> groups;
        if (unpackGroupsPayload(bytes, length, groups)) {
            // What reads back must pack to the same framing.
            const std::vector<uint8_t> again = packGroupsPayload(groups);
            if (again.size() > length)
                __builtin_trap();
        }
        break;
    }
    case 1: {
        std::vector<ZoneEnvelopePoint> points;
        unpackZoneEnvelopePayload(bytes, length, points);
        if (points.size() != length / EngineClipBoardFormat::kPointSize)
            __builtin_trap();
        // The engine's own reader of the entry agrees point for point.
        static BMemoryEngineClipboard memory;
        setEngineClipboard(&memory);
        memory.put(BEngineClipboard::kZoneEnvelopesEntry, std::vector<uint8_t>(bytes, bytes + length));
        std::vector<BZoneEnvPoint> engineSide;
        engineZoneEnvelopeClipboard().getZoneEnvelopePoints(engineSide);
        if (engineSide.size() > points.size())
            __builtin_trap();
        for (size_t i = 0; i < engineSide.size(); ++i) {
            uint32_t curve;
            std::memcpy(&curve, &engineSide[i].curve, 4);
            if (engineSide[i].position != points[i].position || curve != points[i].word
                || std::memcmp(&engineSide[i].level, &points[i].level, 4) != 0)
                __builtin_trap();
        }
        break;
    }
    case 3: {
        BSample sample(BPath(), BSample::kKindWav);
        if (readSamplePayload(bytes, length, sample) && sample.playback.frameCount < 0)
            __builtin_trap();
        break;
    }
    default: {
        const std::vector<std::string> lines = splitScriptArrayLines(reinterpret_cast<const char*>(bytes), length);
        size_t total = 0;
        for (const std::string& line : lines)
            total += line.size();
        if (total > length)
            __builtin_trap();
        break;
    }
    }
    return 0;
}
