// The Standard MIDI file reader: the input read from a stream and again from
// a file, every track's events, the tempo map and every text list walked;
// then the whole input as a text through the UTF-8 mending; then the file
// loaded into the multi scripts' MIDI buffer in every load mode (note-offs
// paired, offsets applied) and written back as a file's bytes.

#include "fuzz_support.h"

#include "engine/memory/pool_mem.h"
#include "engine/settings/preferences.h"
#include "engine/midi/midi_file.h"
#include "engine/midi/script_midi_object.h"
#include "engine/model/engine.h"
#include "varave/gp/file_name.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    MemoryFacts facts;
    facts.pageSize = 4096;
    facts.totalPhysicalBytes = std::uint64_t(8) << 30;
    createGlobalPools(facts);
    gPreferences.numCPUsInUse = 1;
    return 0;
}

namespace {

// A sum of everything read, so that no walk is left out.
uint64_t walk(const QV::MEDIA::MidiFile& file)
{
    uint64_t sum = file.format + uint64_t(file.division) + file.trackCount;
    for (const auto& track : file.tracks) {
        sum += track->trackName.size() + track->instrumentName.size() + uint64_t(track->sequenceNumber);
        for (auto* e = track->first(); e != nullptr; e = e->next())
            sum += e->event.status + e->event.data1 + e->event.data2 + uint64_t(e->time.beats) + e->time.ticks;
    }
    for (const auto& entry : file.tempoMap)
        sum += uint64_t(entry.tempo) + entry.numerator + entry.denominator + uint64_t(entry.position.beats);
    for (const auto* list : {&file.texts, &file.lyrics, &file.markers, &file.cuePoints})
        for (const auto& text : *list)
            sum += text.text.size() + uint64_t(text.position.ticks);
    return sum + file.copyright.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static volatile uint64_t sink = 0;
    {
        fuzz::MemoryReader stream(data, size);
        QV::MEDIA::MidiFile file;
        if (file.readStream(stream))
            sink = sink + walk(file);
        file.clear();
    }
    {
        const std::string path = fuzz::writeScratchFile("f.mid", data, size);
        QV::MEDIA::MidiFile file;
        if (file.readFile(QV::GP::FileName(path)))
            sink = sink + walk(file);
        static BEngine* engine = new BEngine();
        BScriptMidiObject* buffer = engine->scriptMidiBuffer(-1);
        const int32_t offset = size > 0 ? int32_t(data[0]) * 97 : 0;
        for (const int32_t mode : {BScriptMidiObject::kReplace, BScriptMidiObject::kReplaceSpan,
                                   BScriptMidiObject::kAdd, BScriptMidiObject::kLoad})
            if (buffer && buffer->loadMidiFile(*engine, path, int32_t(size % 5), offset, mode, false))
                sink = sink + buffer->midiFileBytes().size();
        engine->resetMidiBuffer(-1, false);
    }
    sink = sink + QV::MEDIA::readMidiText(std::string(reinterpret_cast<const char*>(data), size)).size();
    return 0;
}
