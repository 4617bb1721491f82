#pragma once
// A private X server for GUI tests: one Xvfb per object, started with
// -displayfd so that it picks a free display number itself, with no TCP
// listener. Tests that need a display skip with skipReason() when the server
// cannot start (no Xvfb installed, or it exits at once).

#include <string>
#include <sys/types.h>

namespace zt {

class XvfbServer {
public:
    // Starts the server and waits (at most ten seconds) until it reports its
    // display number.
    XvfbServer();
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
