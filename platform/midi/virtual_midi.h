#pragma once
// VirtualMidi: an in-process MIDI back end for tests. A test creates and
// unplugs named ports (each change is raised as a device notification, which
// reaches listeners once QV::GP::startDeviceNotifications has run, and
// reported to the port watcher), sends
// short messages and system-exclusive bytes into inputs, and reads what each
// output played, with stream times, on a millisecond clock it sets itself.
//
// Threads: everything runs on the calling thread. Handlers are called from
// inside sendShortMessage, sendSysEx, reset and advanceTo/pump, on the
// thread that calls them.

#include "platform/midi/midi_backend.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::midi {

class VirtualMidi final : public Backend {
public:
    struct PlayedEvent {
        uint32_t streamTimeMs = 0;
        std::vector<uint8_t> bytes;
    };

    VirtualMidi();
    ~VirtualMidi() override;

    // Adds a port at the end of its direction's list; answers its key.
    int addInput(const std::string& name);
    int addOutput(const std::string& name);
    // Takes a port away; its open handle stops delivering or playing. The
    // ports after it move up one number.
    void unplug(int key);
    // Makes the port's name unreadable (the capabilities query fails).
    void setNameReadable(int key, bool readable);

    // A short message into an input; delivered only while it is started.
    void sendShortMessage(int key, uint32_t message);
    // Bytes into an input's queued SysEx buffers, each handed back when
    // full or at the end of the bytes; dropped when no buffer is queued.
    // Delivered only while started. Answers how many bytes were taken.
    uint32_t sendSysEx(int key, const std::vector<uint8_t>& bytes);
    // Buffers queued on the input now.
    size_t queuedBuffers(int key);

    // The clock every stream runs on, in ms; plays what became due.
    void advanceTo(uint32_t milliseconds);
    uint32_t nowMs() const { return now; }
    // Plays what is due at the current time.
    void pump();
    // What the output has played so far, in order.
    std::vector<PlayedEvent> played(int key);
    // Bytes of the block the output's stream was last given.
    uint32_t lastBlockLength(int key);
    // Whether the output's stream is open, and its settings.
    bool streamOpen(int key);
    uint32_t streamTicksPerQuarter(int key);
    uint32_t streamTempo(int key);

    unsigned inputCount() override;
    unsigned outputCount() override;
    bool inputName(unsigned id, std::string& name) override;
    bool outputName(unsigned id, std::string& name) override;
    std::unique_ptr<InputPort> openInput(unsigned id, InputHandler& handler) override;
    std::unique_ptr<StreamOutput> openStream(unsigned id, StreamHandler& handler) override;
    // Every port added or unplugged is reported to the watcher as well.
    void watchPorts(PortWatcher* watcher) override { this->watcher = watcher; }

    struct Port;

private:
    int addPort(const std::string& name, bool output);
    std::shared_ptr<Port> find(int key);
    std::vector<std::shared_ptr<Port>> portsOf(bool output);

    std::vector<std::shared_ptr<Port>> ports;
    int nextKey = 1;
    PortWatcher* watcher = nullptr;
    uint32_t now = 0;
};

} // namespace platform::midi
