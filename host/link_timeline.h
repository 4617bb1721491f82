#pragma once
// LinkTimeline: the network timeline on Ableton Link. Made disabled: it
// joins no peers (and sends nothing) until enable(true), which nothing in
// the program calls.
//
// Threads: as NetworkTimeline; the Link instance runs its own network
// thread while enabled.

#include "host/network_timeline.h"

#include <functional>
#include <memory>

namespace QV::AB {

class LinkTimeline final : public NetworkTimeline {
public:
    explicit LinkTimeline(double bpm);
    ~LinkTimeline() override;

    void capture() noexcept override;
    void commit() noexcept override;
    double tempo() const noexcept override;
    void setTempo(double bpm, int64_t atMicros) noexcept override;
    double beatAtTime(int64_t micros, double quantum) const noexcept override;
    void requestBeatAtTime(double beat, int64_t micros, double quantum) noexcept override;
    std::size_t peers() const noexcept override;
    int64_t hostMicros() const noexcept override;
    void enable(bool on) override;

    // Called on Link's thread when the session's peer count or tempo
    // changes. Control thread, before enable.
    void onPeersChanged(std::function<void(std::size_t)> callback);
    void onTempoChanged(std::function<void(double)> callback);

private:
    struct Session;
    std::unique_ptr<Session> session;
};

} // namespace QV::AB
