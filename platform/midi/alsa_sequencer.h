#pragma once
// AlsaSequencer: the system's MIDI ports through the ALSA sequencer. Every
// sequencer port that others may read from is an input, every one they may
// write to an output, named by the port's name. An open input or stream is a
// client of its own with one private port connected to the system port, and
// a thread that delivers its input or plays its stream in real time.
// Announcements of ports that start or end reach the port watcher from a
// thread of their own; those of our own private clients count as well (a
// rescan finds nothing new then).
//
// Without the sequencer device (no /dev/snd/seq, as in containers) it offers
// no ports and every open fails.
//
// Threads: as the Backend interface says; the input handler and the stream's
// done run on the port's own thread.

#include "platform/midi/midi_backend.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::midi {

class AlsaSequencer final : public Backend {
public:
    AlsaSequencer();
    ~AlsaSequencer() override;

    // Whether the sequencer could be opened (tried again on each count query).
    bool available();

    unsigned inputCount() override;
    unsigned outputCount() override;
    bool inputName(unsigned id, std::string& name) override;
    bool outputName(unsigned id, std::string& name) override;
    std::unique_ptr<InputPort> openInput(unsigned id, InputHandler& handler) override;
    std::unique_ptr<StreamOutput> openStream(unsigned id, StreamHandler& handler) override;
    // Follows the sequencer's announcements of clients and ports that start
    // or end. Nothing is reported without the sequencer.
    void watchPorts(PortWatcher* watcher) override;

    struct Address {
        int client = 0;
        int port = 0;
        std::string name;
    };

private:
    std::vector<Address> scan(bool outputs);

    struct Handle;
    struct Announcements;
    std::unique_ptr<Handle> handle;
    std::unique_ptr<Announcements> announcements;
    std::vector<Address> inputs;
    std::vector<Address> outputs;
};

} // namespace platform::midi
