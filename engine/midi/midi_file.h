#pragma once
// QV::MEDIA::MidiFile: the contents of a Standard MIDI File (formats 0, 1
// and 2) in the engine's time base: every event, tempo change and text at a
// position of whole beats and ticks, 240,000 ticks per quarter note.
//
// The reader keeps the channel messages of each track (system exclusive is
// skipped), the tempo map (tempo and time signature), the copyright, the
// track and instrument names and the text, lyric, marker and cue-point
// lists. Times accumulate in the file's own ticks and each position is
// converted from the running total, so long files do not drift.
//
// Every count and length the file states is checked against the bytes it
// really has; any fault fails the read and leaves the object empty.
//
// Threads: none of its own; one thread reads an object at a time.

#include "varave/abcore/beat_tick_time_event.h"
#include "varave/abcore/midi_event.h"
#include "varave/abcore/transport.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace QV::GP {
class FileName;
class Stream;
} // namespace QV::GP

namespace QV::MEDIA {

// One entry of the tempo map: a tempo of 0 means "none at this position".
struct MidiTempoEntry {
    AB::BeatTickTime position;
    float tempo = 0.0f; // beats per minute
    uint8_t numerator = 4;
    uint8_t denominator = 4;
};

struct MidiTimedText {
    AB::BeatTickTime position;
    std::string text; // well-formed UTF-8
};

// One track: its channel messages (kind 1: status and data bytes) in file
// order.
class MidiTrack : public AB::BeatTickTimeEventList<AB::MidiEvent> {
public:
    // The last event at or before `position`, after which an event of that
    // position goes so that events of one position keep their order of
    // insertion; null when every event lies later (insert first). Walks
    // from the end: appending in position order costs one step.
    Event* findInsertPosition(const AB::BeatTickTime& position) const noexcept;

    std::string trackName;
    std::string instrumentName;
    int32_t sequenceNumber = -1;
    AB::BeatTickTime endPosition;
};

class MidiFile {
public:
    static constexpr int32_t kTicksPerBeat = int32_t(AB::BeatTickTime::kTicksPerBeat);

    MidiFile() = default;
    virtual ~MidiFile();
    MidiFile(const MidiFile&) = delete;
    MidiFile& operator=(const MidiFile&) = delete;

    // Empties the object: no tracks, tempo entries or texts, division 240,000.
    void clear();

    // Opens the file (a path with a container sub-path inside its container)
    // and reads it. False when it cannot be opened or is not a well-formed
    // Standard MIDI File.
    bool readFile(const GP::FileName& path);
    // Reads from the stream's position, big-endian; the stream's byte order
    // is restored. False without an open storage or on any malformed input.
    bool readStream(GP::Stream& stream);

    uint16_t format = 0;
    int32_t division = kTicksPerBeat; // the file's ticks per quarter note
    uint16_t trackCount = 0; // as the header states it
    std::vector<std::unique_ptr<MidiTrack>> tracks; // only tracks with channel events
    std::list<MidiTempoEntry> tempoMap;
    std::string copyright;
    std::vector<MidiTimedText> texts;
    std::vector<MidiTimedText> lyrics;
    std::vector<MidiTimedText> markers;
    std::vector<MidiTimedText> cuePoints;
    bool trackEnded = false; // the current track reached its end-of-track event

private:
    class Reader;
    bool readAll(GP::Stream& stream);
    bool readTrack(Reader& in);
    void setTempoAt(const AB::BeatTickTime& at, const float* tempo, const uint8_t* numerator,
                    const uint8_t* denominator);
};

// The bytes with every byte that does not start or continue a well-formed
// UTF-8 sequence replaced by '?', one byte at a time.
std::string readMidiText(const std::string& bytes);

} // namespace QV::MEDIA
