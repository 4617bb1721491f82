#pragma once
// Plays a Standard MIDI file through an instrument's process call, block by
// block, as an offline (synchronous) host would: the file's channel messages
// from every track are merged in time order and placed at sample frames
// through the file's tempo map, and each block hands the instrument the
// messages that fall inside it, at their frame offsets.
//
// Threads: the caller's, which drives the offline instrument's blocks.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QV::MEDIA {
class MidiFile;
}

namespace zt {

class OfflineInstrument;

// One channel message at a frame from the start of the file, in 8 bytes:
// a player holds every message of its file (30,720 for the benchmark's
// 256-note file), which a host receiving them as they come would not. 40
// bits of frames last 130 days at 48 kHz.
struct TimedMidiMessage {
    int64_t frame : 40 = 0;
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
};
static_assert(sizeof(TimedMidiMessage) == 8);

// Every channel message of the file, in time order (at one time: the
// tracks in file order, each track's messages in its own order), at the
// frame of `rate` its position has under the tempo map (120 beats per
// minute before the first tempo); `endFrame` is the frame of the file's
// end, the latest end of track. Positions are converted from the running
// tick total of each tempo segment, so long files do not drift.
std::vector<TimedMidiMessage> midiFileFrames(const QV::MEDIA::MidiFile& file, double rate, int64_t& endFrame);

// Feeds timed messages to an offline instrument and renders it block by
// block; `blockFrames` is at most the instrument's maxFrames.
class OfflineMidiPlayer {
public:
    OfflineMidiPlayer(OfflineInstrument& target, std::vector<TimedMidiMessage> messages, int64_t totalFrames,
                      uint32_t blockFrames);

    // Frames rendered so far.
    int64_t position() const noexcept { return position_; }
    int64_t totalFrames() const noexcept { return totalFrames_; }
    bool done() const noexcept { return position_ >= totalFrames_; }
    // Queues this block's messages at their offsets and renders the block.
    // The last block is shorter when totalFrames is not a whole number of
    // blocks. Answers the frames rendered (0 once done).
    uint32_t renderBlock();
    // The messages queued so far.
    std::size_t messagesPlayed() const noexcept { return next_; }

private:
    OfflineInstrument& target_;
    std::vector<TimedMidiMessage> messages_;
    int64_t totalFrames_ = 0;
    uint32_t blockFrames_ = 0;
    int64_t position_ = 0;
    std::size_t next_ = 0;
};

} // namespace zt
