/*
 * Flattens a MIDI file's tracks into one list of messages stamped with output frames, then feeds
 * that list to an offline instrument block by block. The tempo map becomes stretches of constant
 * tempo, and each tick is converted through the stretch it falls in. The player keeps its position
 * and the next unsent message between calls, so the list has to be in frame order.
 */
#include "offline_midi_player.h"

#include "offline_instrument.h"

#include "engine/midi/midi_file.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zt {

namespace {

// A stretch of constant tempo: from `tick` (of 240,000 per beat) on, at
// `frame`, `framesPerTick` frames per tick.
struct TempoSegment {
    int64_t tick = 0;
    double frame = 0.0;
    double framesPerTick = 0.0;
};

std::vector<TempoSegment> tempoSegments(const QV::MEDIA::MidiFile& file, double rate)
{
    const double ticksPerBeat = double(QV::AB::BeatTickTime::kTicksPerBeat);
    // At 48000 Hz and 120 beats per minute, with 240,000 ticks per beat, this is 0.1 frames per
    // tick.
    auto framesPerTick = [&](double bpm) { return rate * 60.0 / bpm / ticksPerBeat; };
    std::vector<std::pair<int64_t, float>> changes;
    for (const QV::MEDIA::MidiTempoEntry& entry : file.tempoMap)
        if (entry.tempo > 0.0f) // 0: a time signature only
            changes.emplace_back(entry.position.totalTicks(), entry.tempo);
    // Tempo events may sit in any track; the map is ordered by position.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // A MIDI file plays at 120 beats per minute until it sets a tempo. This entry also keeps the
    // list from being empty, which frameAt relies on.
    std::vector<TempoSegment> segments{{0, 0.0, framesPerTick(120.0)}};
    for (const auto& [tick, bpm] : changes) {
        TempoSegment& last = segments.back();
        // A change at the tick where the last stretch starts replaces its tempo, so one at tick 0
        // overrides the default and the later of two at one tick wins.
        if (tick <= last.tick) {
            last.framesPerTick = framesPerTick(bpm);
            continue;
        }
        // At 48000 Hz, a change to 60 at tick 480,000 after 120 starts at frame 48,000 and runs at
        // 0.2 frames per tick.
        segments.push_back({tick, last.frame + double(tick - last.tick) * last.framesPerTick, framesPerTick(bpm)});
    }
    return segments;
}

int64_t frameAt(const std::vector<TempoSegment>& segments, int64_t tick)
{
    // Finds the first stretch that starts after the tick; the one before it applies. The tick must
    // be 0 or more, or there would be none before it.
    auto after = std::upper_bound(segments.begin(), segments.end(), tick,
                                  [](int64_t t, const TempoSegment& s) { return t < s.tick; });
    const TempoSegment& s = *(after - 1);
    return std::llround(s.frame + double(tick - s.tick) * s.framesPerTick);
}

} // namespace

std::vector<TimedMidiMessage> midiFileFrames(const QV::MEDIA::MidiFile& file, double rate, int64_t& endFrame)
{
    const std::vector<TempoSegment> segments = tempoSegments(file, rate);
    struct Timed {
        int64_t tick;
        TimedMidiMessage message;
    };
    size_t count = 0;
    for (const auto& track : file.tracks)
        for (auto* e = track->first(); e; e = e->next())
            count += e->event.kind == QV::AB::MidiEvent::kMidiMessage;
    std::vector<Timed> all;
    all.reserve(count);
    int64_t endTick = 0;
    for (const auto& track : file.tracks) {
        for (auto* e = track->first(); e; e = e->next()) {
            if (e->event.kind != QV::AB::MidiEvent::kMidiMessage)
                continue;
            TimedMidiMessage m;
            m.status = e->event.status;
            m.data1 = e->event.data1;
            m.data2 = e->event.data2;
            all.push_back({e->time.totalTicks(), m});
        }
        // The end is the latest track end, so silence after the last message counts; the loop
        // below extends it if a message lies later still.
        endTick = std::max(endTick, track->endPosition.totalTicks());
    }
    // Stable: the tracks in file order at one time, each in its own order.
    std::stable_sort(all.begin(), all.end(), [](const Timed& a, const Timed& b) { return a.tick < b.tick; });
    std::vector<TimedMidiMessage> out;
    out.reserve(all.size());
    for (Timed& t : all) {
        t.message.frame = frameAt(segments, t.tick);
        out.push_back(t.message);
        endTick = std::max(endTick, t.tick);
    }
    endFrame = frameAt(segments, endTick);
    return out;
}

OfflineMidiPlayer::OfflineMidiPlayer(OfflineInstrument& target, std::vector<TimedMidiMessage> messages,
                                     int64_t totalFrames, uint32_t blockFrames)
    : target_(target)
    , messages_(std::move(messages))
    , totalFrames_(std::max<int64_t>(totalFrames, 0))
    , blockFrames_(std::clamp<uint32_t>(blockFrames, 1, target.maxFrames()))
{
}

uint32_t OfflineMidiPlayer::renderBlock()
{
    if (done())
        return 0;
    // The last block may be shorter: 1000 frames in blocks of 512 render as 512 and 488.
    const uint32_t frames = uint32_t(std::min<int64_t>(blockFrames_, totalFrames_ - position_));
    const int64_t end = position_ + frames;
    // A message exactly at the block's end waits for the next block, where its offset is 0. Those
    // at or past the total length are not sent.
    for (; next_ < messages_.size() && messages_[next_].frame < end; ++next_) {
        const TimedMidiMessage& m = messages_[next_];
        // A message from before this block is played at its first frame, as the offset is unsigned
        // and cannot be negative.
        target_.queueMidi(uint32_t(std::max<int64_t>(m.frame - position_, 0)), m.status, m.data1, m.data2);
    }
    target_.process(frames);
    position_ = end;
    return frames;
}

} // namespace zt
