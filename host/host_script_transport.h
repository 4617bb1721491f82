#pragma once
// HostScriptTransport: the host side's writer of the transport the script
// language reads (ScriptHostReadings): once per block it asks the host
// interface for its clock state (InterfaceBase::getTimeInfo) and stores the
// tempo, the time signature, the running and loop flags, and the song
// position and loop in quarter notes. The song position is the block's
// start, which is also where the engine's block starts.
//
// Install it on the engine (BEngine::scriptTransportSource) for the
// interface's lifetime.
//
// Threads: writeTransport runs on the audio thread; it allocates nothing
// and takes no lock (the host's getTimeInfo reads its current clock).

#include "engine/script/script_builtin_values.h"

#include "varave/abcore/interface_base.h"
#include "varave/abcore/transport.h"

namespace QV::AB {

// The host's transport as the readings keep it: a tempo that is not a
// positive number and a signature part below 1 leave the readings' values.
void writeScriptTransport(const TransportInfo& info, ScriptHostReadings& readings) noexcept;

class HostScriptTransport final : public ScriptTransportSource {
public:
    explicit HostScriptTransport(InterfaceBase& host) noexcept : host_(host) {}
    void writeTransport(ScriptHostReadings& readings) noexcept override;

private:
    InterfaceBase& host_;
};

} // namespace QV::AB
