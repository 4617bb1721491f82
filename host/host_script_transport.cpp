// The host's transport written into the scripts' readings once per block.

#include "host/host_script_transport.h"

namespace QV::AB {

namespace {

// A position in quarter notes from its beats and ticks, which the clocks
// keep exact (the real form only follows them).
double quarterNotes(const BeatTickTime& time) noexcept
{
    return double(time.beats) + double(time.ticks) / double(BeatTickTime::kTicksPerBeat);
}

} // namespace

void writeScriptTransport(const TransportInfo& info, ScriptHostReadings& readings) noexcept
{
    if (info.tempo > 0.0f)
        readings.tempo = info.tempo;
    if (info.numerator >= 1)
        readings.numerator = info.numerator;
    if (info.denominator >= 1)
        readings.denominator = info.denominator;
    readings.running = (info.flags & TransportInfo::kPlaying) ? 1 : 0;
    readings.looping = (info.flags & TransportInfo::kLoopEnabled) ? 1 : 0;
    readings.songPosition = quarterNotes(info.position);
    readings.blockSongPosition = readings.songPosition;
    readings.loopStart = quarterNotes(info.loopStart);
    readings.loopEnd = quarterNotes(info.loopEnd);
}

void HostScriptTransport::writeTransport(ScriptHostReadings& readings) noexcept
{
    TransportInfo info;
    // A host that answers without the valid flags has no clock yet.
    host_.getTimeInfo(info);
    if ((info.flags & TransportInfo::kValidFlags) != TransportInfo::kValidFlags)
        return;
    writeScriptTransport(info, readings);
}

} // namespace QV::AB
