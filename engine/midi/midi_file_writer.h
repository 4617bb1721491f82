#pragma once
// BMidiFile: a MIDI file the engine writes. It is a QV::MEDIA::MidiFile
// (tracks of channel messages at beat and tick positions, the tempo map and
// the texts) with the writer added: a format-1 Standard MIDI File of 960
// ticks per quarter note, a tempo track first, then one chunk per track.
//
// Delta times are rounded from beat positions at 960 ticks per beat; a
// status byte is written only when it changes (running status); events
// that are not channel messages (status 0x80 .. 0xEF) are left out, their
// time joining the next event's delta. Meta texts are written as ASCII of
// at most 127 bytes; a text holding any other byte is written empty.
//
// Threads: none of its own; made on the stack for one save.

#include "engine/midi/midi_file.h"

#include <cstdint>
#include <string>
#include <vector>

class BMidiFile : public QV::MEDIA::MidiFile {
public:
    static constexpr int32_t kWrittenTicksPerBeat = 960;

    // The whole file: header, tempo track and one chunk per track.
    void writeStream(std::vector<uint8_t>& out) const;
    std::vector<uint8_t> bytes() const;
    // Writes the file beside the target and then puts it in place, so that
    // a failed write leaves an existing file as it was. False when the file
    // cannot be written, and for a target marked read-only, which the rename
    // would replace whatever its mode.
    bool writeFile(const std::string& path) const;

    // The tempo track's body: the copyright, the texts (or the generator's
    // name without any), the tempo changes and the time signatures.
    void writeTempoTrack(std::vector<uint8_t>& body) const;
    // One track's body: sequence number, names, its channel messages and
    // the end of the track.
    static void writeTrack(std::vector<uint8_t>& body, const QV::MEDIA::MidiTrack& track);
};
