#pragma once
// A private X server for GUI tests and benchmarks: one Xvfb per object,
// started with -displayfd so that it picks a free display number itself, with
// no TCP listener and no reset when its last client leaves. Callers that need
// a display skip with skipReason() when the server cannot start (no Xvfb
// installed, or it exits at once).

#include <string>
#include <sys/types.h>

namespace zt {

class XvfbServer {
public:
    // Starts the server with one screen of `screen` ("WIDTHxHEIGHTxDEPTH")
    // and waits (at most ten seconds) until it reports its display number.
    explicit XvfbServer(const std::string& screen = "640x480x24");
    // Stops the server and waits for it.
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool running() const { return pid_ > 0 && !display_.empty(); }
    // ":N", empty when the server is not running.
    const std::string& display() const { return display_; }
    // Why the server is not running.
    const std::string& skipReason() const { return reason_; }

private:
    void stop();

    pid_t pid_ = -1;
    std::string display_;
    std::string reason_;
};

} // namespace zt
