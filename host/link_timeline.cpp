/*
 * Works on one local copy of the Link session state. capture replaces that copy, the tempo and
 * beat methods read or edit it, and commit hands it back to Link, so an edit that is not committed
 * is lost at the next capture. Peer count, host clock and enable go straight to the Link instance.
 */
#include "host/link_timeline.h"

#include <ableton/Link.hpp>

#include <chrono>
#include <optional>

namespace QV::AB {

using std::chrono::microseconds;

struct LinkTimeline::Session {
    explicit Session(double bpm)
        : link(bpm)
        , state(link.captureAppSessionState())
    {
    }
    // Declared before state, because members are built in declaration order and state is captured
    // from link.
    ableton::Link link;
    ableton::Link::SessionState state;
};

LinkTimeline::LinkTimeline(double bpm)
    : session(std::make_unique<Session>(bpm))
{
}

LinkTimeline::~LinkTimeline()
{
    session->link.enable(false);
}

void LinkTimeline::capture() noexcept { session->state = session->link.captureAudioSessionState(); }

void LinkTimeline::commit() noexcept { session->link.commitAudioSessionState(session->state); }

double LinkTimeline::tempo() const noexcept { return session->state.tempo(); }

void LinkTimeline::setTempo(double bpm, int64_t atMicros) noexcept
{
    session->state.setTempo(bpm, microseconds(atMicros));
}

double LinkTimeline::beatAtTime(int64_t micros, double quantum) const noexcept
{
    return session->state.beatAtTime(microseconds(micros), quantum);
}

void LinkTimeline::requestBeatAtTime(double beat, int64_t micros, double quantum) noexcept
{
    // With peers, Link keeps the shared phase and maps the beat to the next matching time, which
    // may be later than micros.
    session->state.requestBeatAtTime(beat, microseconds(micros), quantum);
}

std::size_t LinkTimeline::peers() const noexcept { return session->link.numPeers(); }

int64_t LinkTimeline::hostMicros() const noexcept { return session->link.clock().micros().count(); }

void LinkTimeline::enable(bool on) { session->link.enable(on); }

void LinkTimeline::onPeersChanged(std::function<void(std::size_t)> callback)
{
    session->link.setNumPeersCallback(std::move(callback));
}

void LinkTimeline::onTempoChanged(std::function<void(double)> callback)
{
    session->link.setTempoCallback(std::move(callback));
}

} // namespace QV::AB
