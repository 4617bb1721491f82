// Standard MIDI files into and out of the script MIDI buffer: the reader's
// channel events become buffer records (note-offs paired into note
// lengths), and the export area is written as a format-1 file of 960 ticks
// per quarter note.

#include "script_midi_object.h"

#include "engine/files/file_utilities.h"
#include "engine/midi/midi_file.h"
#include "engine/midi/midi_file_writer.h"
#include "engine/model/engine.h"
#include "varave/gp/file_name.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

namespace {

constexpr int32_t kScriptMidiTicksPerBeat = 960;
constexpr int32_t kScriptMidiLastTrack = 0xFFFF;
constexpr int32_t kScriptMidiNameBytes = 320;

bool scriptMidiExportable(const BScriptMidiEvent& r) noexcept
{
    return !r.removed && r.command >= 128 && r.channel >= 0 && r.channel <= 15 && r.byteOne >= 0
           && r.byteOne <= 127 && r.byteTwo >= 0 && r.byteTwo <= 127 && r.track >= 0 && r.track <= kScriptMidiLastTrack;
}

// MIDI treats a note-on with velocity 0 as a note-off.
bool scriptMidiNoteOff(const BScriptMidiEvent& r) noexcept
{
    return r.command == 0x80 || (r.command == 0x90 && r.byteTwo == 0);
}

bool sortedByPosition(const BScriptMidiEvent& a, const BScriptMidiEvent& b) noexcept
{
    return BScriptMidiObject::positionLess(&a, &b);
}

// The file's base name as the buffer's name: ASCII only, at most 320 bytes;
// any other byte gives the empty name.
std::string scriptMidiBufferName(const std::string& path)
{
    std::string base = std::filesystem::path(path).stem().string();
    for (const char c : base)
        if (uint8_t(c) < 1 || uint8_t(c) > 127)
            return std::string();
    if (base.size() > size_t(kScriptMidiNameBytes))
        base.resize(size_t(kScriptMidiNameBytes));
    return base;
}

// A buffer position (ticks at 960 per beat) as a file position: whole
// beats and the rest in 240,000ths of a beat, rounded to the nearest (ties
// to even).
QV::AB::BeatTickTime scriptMidiFilePosition(int32_t position) noexcept
{
    // Example: position 1000 is 1 whole beat and 40 buffer ticks, which become 40 * 250 = 10000
    // file ticks.
    const double beats = double(position) / kScriptMidiTicksPerBeat;
    const double whole = std::trunc(beats);
    const double ticks = std::nearbyint((beats - whole) * double(QV::AB::BeatTickTime::kTicksPerBeat));
    return QV::AB::BeatTickTime(int32_t(whole), int64_t(ticks));
}

} // namespace

// Gives each note-on the distance to its note-off as length, then removes the note-offs and
// returns how many records remain. The records of a track have to be in time order, since a
// note-off closes the note opened before it. A note-on without a note-off keeps its negative
// length.
int32_t BScriptMidiObject::pairNoteOffs(std::vector<BScriptMidiEvent>& records)
{
    int32_t highest = -1;
    for (const BScriptMidiEvent& r : records)
        if (scriptMidiExportable(r))
            highest = std::max(highest, r.track);
    std::vector<bool> drop(records.size(), false);
    std::vector<int32_t> open(16 * 128);
    for (int32_t track = 0; track <= highest; ++track) {
        // A second note-on of a key that is still open has to wait for another pass, where the
        // first one has its length and no longer opens the key. A note that never ends conflicts
        // in each pass, so the record count bounds them.
        for (size_t pass = 0; pass < records.size(); ++pass) {
            std::fill(open.begin(), open.end(), -1);
            bool conflict = false;
            for (size_t i = 0; i < records.size(); ++i) {
                BScriptMidiEvent& r = records[i];
                if (r.track != track || r.byteOne < 0 || r.byteOne > 127 || r.channel < 0 || r.channel > 15)
                    continue;
                // One slot per channel and key, holding the index of the open note-on or -1.
                // Example: channel 2, key 60 is slot 2 * 128 + 60 = 316.
                int32_t& slot = open[size_t(r.channel * 128 + r.byteOne)];
                if (r.command == 0x90 && r.byteTwo > 0 && r.length < 0) {
                    if (slot >= 0)
                        conflict = true;
                    else
                        slot = int32_t(i);
                } else if (scriptMidiNoteOff(r)) {
                    if (slot >= 0) {
                        BScriptMidiEvent& on = records[size_t(slot)];
                        on.length = r.position - on.position;
                        slot = -1;
                    }
                    // A note-off that closes nothing is dropped as well.
                    drop[i] = true;
                }
            }
            if (!conflict)
                break;
        }
    }
    size_t kept = 0;
    for (size_t i = 0; i < records.size(); ++i)
        if (!drop[i])
            records[kept++] = records[i];
    records.resize(kept);
    return int32_t(kept);
}

// Reads the file and builds a complete new storage beside the current one, which is replaced only
// at the end. An unknown mode, an unreadable file or a failed build returns false with the buffer
// as it was.
bool BScriptMidiObject::loadMidiFile(BEngine& engine, const std::string& path, int32_t trackOffset,
                                     int32_t positionOffset, int32_t mode, bool throughJob, bool* cut)
{
    if (cut)
        *cut = false;
    if (mode != kReplace && mode != kReplaceSpan && mode != kAdd && mode != kLoad)
        return false;
    QV::MEDIA::MidiFile file;
    if (!file.readFile(QV::GP::FileName(path)))
        return false;

    // The file's channel events, in track order and file order. The
    // reader's counts are bounded by the file's bytes; the buffer's cap
    // bounds what is taken.
    std::vector<BScriptMidiEvent> records;
    int32_t lowest = std::numeric_limits<int32_t>::max();
    int32_t highest = std::numeric_limits<int32_t>::min();
    // A negative offset counts as 0. The sum is kept in 64 bits, so a late event is clamped to the
    // highest position instead of wrapping.
    const int64_t base = std::max(positionOffset, 0);
    bool full = false;
    for (size_t t = 0; t < file.tracks.size() && !full; ++t) {
        // Tracks shifted beyond either end collapse onto track 0 or the last track.
        const int32_t track = int32_t(std::clamp<int64_t>(int64_t(t) + trackOffset, 0, kScriptMidiLastTrack));
        for (const auto* e = file.tracks[t]->first(); e; e = e->next()) {
            if (e->event.kind != QV::AB::MidiEvent::kMidiMessage || e->event.status < 0x80 || e->event.status > 0xEF)
                continue;
            // Tested after the filter above, so a file with exactly kMaxRecords channel events is
            // not reported as cut.
            if (records.size() >= size_t(kMaxRecords)) {
                full = true;
                break;
            }
            BScriptMidiEvent r;
            r.id = nextRecordId();
            r.track = track;
            r.channel = e->event.status & 0x0F;
            r.command = e->event.status & 0xF0;
            r.byteOne = e->event.data1;
            r.byteTwo = e->event.data2;
            // 240,000 reader ticks are 960 buffer ticks: 250 to one.
            const int64_t ticks = (e->time.totalTicks() * kScriptMidiTicksPerBeat * 2 + QV::MEDIA::MidiFile::kTicksPerBeat)
                                  / (2 * int64_t(QV::MEDIA::MidiFile::kTicksPerBeat));
            r.position = int32_t(std::clamp<int64_t>(base + ticks, 0, std::numeric_limits<int32_t>::max()));
            // Taken before the note-offs are paired away, so the span reaches to the end of a last
            // note and not just to its start.
            lowest = std::min(lowest, r.position);
            highest = std::max(highest, r.position);
            records.push_back(r);
        }
    }
    if (cut)
        *cut = full;
    // kLoad keeps the note-offs as records of their own.
    if (mode != kLoad)
        pairNoteOffs(records);

    // The old records the mode keeps.
    const int64_t oldFree = freeCount();
    const int64_t oldAll = int64_t(storage.records.size());
    // Free slots are carried over because insert cannot grow the storage. Example: 100 file
    // records and an old buffer of 50 slots, 20 of them free, give 120 slots for kReplace and 150
    // for kAdd.
    const int64_t capacity = std::min<int64_t>(
        int64_t(records.size()) + (mode == kReplace || mode == kLoad ? oldFree : oldAll), kMaxRecords);
    if (mode == kReplaceSpan || mode == kAdd)
        for (const BScriptMidiEvent* old : storage.byPosition) {
            // Reached early only when kMaxRecords limits the capacity; the file's records then go
            // before the old ones.
            if (int64_t(records.size()) >= capacity)
                break;
            // kReplaceSpan keeps an old record only if it lies wholly outside the file's span.
            // Example: with a span of 960 to 1920, a note at 480 with length 400 ends at 880 and
            // stays, while length 480 touches 960 and goes. A file without channel events replaces
            // nothing.
            const int64_t end = int64_t(old->position) + std::max(old->length, 0);
            if (mode == kAdd || records.empty() || old->position > highest || end < lowest)
                records.push_back(*old);
        }
    if (int64_t(records.size()) > capacity)
        records.resize(size_t(capacity));
    // build takes the records in position order and does not sort them itself. The pointers are
    // collected after this, as sorting or resizing would make them point at other records.
    std::stable_sort(records.begin(), records.end(), sortedByPosition);
    std::vector<BScriptMidiEvent*> order(records.size());
    for (size_t i = 0; i < records.size(); ++i)
        order[i] = &records[i];
    // Uses the pool of the current storage, so the lists can change places with it.
    BScriptMidiStorage fresh(storage.records.pool());
    if (!fresh.build(order.data(), order.size(), size_t(capacity)))
        return false;

    const std::string newName = mode == kLoad ? scriptMidiBufferName(path) : std::string();
    if (throughJob) {
        engine.publishMidiSequence(*this, fresh, newName.c_str(), mode == kLoad);
    } else {
        storage.swap(fresh);
        // The old index means nothing in the new order.
        cursor = -1;
        if (mode == kLoad)
            name = newName.c_str();
    }
    // After the direct swap, fresh holds the buffer's former storage, which goes back to the pool
    // here.
    fresh.release();
    return true;
}

// Works on copies of the records in the export area, so the buffer stays unchanged. A note with a
// length becomes a note-on and a note-off; one with a negative length is written without a
// note-off.
void BScriptMidiObject::writeMidiFile(BMidiFile& file) const
{
    int32_t first = 0;
    int32_t end = 0;
    int32_t lowTrack = 0;
    int32_t highTrack = 0;
    exportRange(exportArea, first, end, lowTrack, highTrack);
    const int32_t shiftPosition = std::max(exportArea[0], 0);
    const int32_t shiftTrack = std::max(exportArea[2], 0);

    std::vector<BScriptMidiEvent> events;
    for (int32_t i = first; i < end; ++i) {
        BScriptMidiEvent r = *at(i);
        if (!scriptMidiExportable(r) || r.track < lowTrack || r.track > highTrack)
            continue;
        r.position -= shiftPosition;
        r.track -= shiftTrack;
        events.push_back(r);
        if ((r.command & 0xF0) == 0x90 && r.length >= 0) {
            // The copy keeps the note's id. For a length of 0 the pair therefore compares equal,
            // and the stable sort leaves the note-on first.
            BScriptMidiEvent off = r;
            off.command = 0x80;
            // Summed in 64 bits and held at the highest position, since position plus length can
            // exceed 32 bits.
            off.position = int32_t(std::min<int64_t>(int64_t(r.position) + r.length, std::numeric_limits<int32_t>::max()));
            events.push_back(off);
        }
    }
    std::stable_sort(events.begin(), events.end(), sortedByPosition);
    // An empty export still writes one track.
    int32_t tracks = 1;
    for (const BScriptMidiEvent& e : events)
        tracks = std::max(tracks, e.track + 1);

    file.clear();
    for (int32_t t = 0; t < tracks; ++t)
        file.tracks.push_back(std::make_unique<QV::MEDIA::MidiTrack>());
    for (const BScriptMidiEvent& e : events) {
        // Statuses a byte cannot hold are no channel messages: the writer
        // leaves them out.
        const int32_t status = (e.command & 0xF0) == 0xF0 ? e.command : ((e.command & 0xF0) | e.channel);
        auto event = std::make_unique<QV::MEDIA::MidiTrack::Event>();
        event->time = scriptMidiFilePosition(e.position);
        event->event.kind = QV::AB::MidiEvent::kMidiMessage;
        event->event.status = status > 0xFF ? 0 : uint8_t(status);
        event->event.data1 = uint8_t(e.byteOne);
        event->event.data2 = uint8_t(e.byteTwo);
        QV::MEDIA::MidiTrack& track = *file.tracks[size_t(e.track)];
        // Looked up before the move below, which leaves event null.
        QV::MEDIA::MidiTrack::Event* after = track.findInsertPosition(event->time);
        track.insertAfter(after, std::move(event));
    }
}

std::vector<uint8_t> BScriptMidiObject::midiFileBytes() const
{
    BMidiFile file;
    writeMidiFile(file);
    return file.bytes();
}

// A folder as path gets a file named after the buffer, any other path names the file itself. An
// empty path returns false.
bool BScriptMidiObject::saveMidiFile(const std::string& path) const
{
    if (path.empty())
        return false;
    std::filesystem::path target(path);
    std::error_code error;
    // With the error argument the check does not throw; a path that cannot be examined counts as a
    // file.
    if (std::filesystem::is_directory(target, error)) {
        // The buffer's name comes from scripts: only its last component is
        // taken, so that it cannot lead out of the folder.
        std::string leaf = std::filesystem::path(name.text() ? name.text() : "").filename().string();
        if (leaf.empty() || leaf == "." || leaf == "..")
            leaf = "Untitled";
        target /= leaf;
    }
    // Replaces an extension that is already there: "song.txt" becomes "song.mid".
    target.replace_extension("mid");
    BMidiFile file;
    writeMidiFile(file);
    return file.writeFile(target.string());
}
