#include "platform/midi/alsa_sequencer.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace platform::midi;

bool haveSequencer()
{
    return std::filesystem::exists("/dev/snd/seq");
}

// Where the sequencer is missing the back end must simply offer nothing.
TEST(AlsaSequencer, WithoutTheSequencerItOffersNoPorts)
{
    if (haveSequencer())
        GTEST_SKIP() << "this machine has an ALSA sequencer (/dev/snd/seq); the loop-back test covers it";
    AlsaSequencer sequencer;
    EXPECT_FALSE(sequencer.available());
    EXPECT_EQ(sequencer.inputCount(), 0u);
    EXPECT_EQ(sequencer.outputCount(), 0u);
    std::string name = "x";
    EXPECT_FALSE(sequencer.inputName(0, name));
    struct : InputHandler {
        void shortMessage(uint32_t) noexcept override { }
        void longData(SysExBuffer&) noexcept override { }
    } input;
    struct : StreamHandler {
        void done(StreamHeader&) noexcept override { }
    } output;
    EXPECT_EQ(sequencer.openInput(0, input), nullptr);
    EXPECT_EQ(sequencer.openStream(0, output), nullptr);
    struct : PortWatcher {
        void portsChanged() noexcept override { ++reports; }
        int reports = 0;
    } watcher;
    sequencer.watchPorts(&watcher); // nothing to follow: no thread, no report
    sequencer.watchPorts(nullptr);
    EXPECT_EQ(watcher.reports, 0);
}

// What the back end's threads hand over, with a wait for it.
class Mailbox : public InputHandler, public StreamHandler, public PortWatcher {
public:
    void shortMessage(uint32_t message) noexcept override
    {
        put([&] { messages.push_back(message); });
    }
    void longData(SysExBuffer& buffer) noexcept override
    {
        put([&] { sysEx.insert(sysEx.end(), buffer.data, buffer.data + buffer.recorded); });
    }
    void done(StreamHeader&) noexcept override
    {
        put([&] { ++blocksDone; });
    }
    void portsChanged() noexcept override
    {
        put([&] { ++portReports; });
    }

    // Waits up to 10 s of real time for the sequencer's threads.
    template <class Ready> bool waitFor(Ready ready)
    {
        std::unique_lock<std::mutex> guard(mutex);
        return changed.wait_for(guard, std::chrono::seconds(10), ready);
    }

    std::vector<uint32_t> messages;
    std::vector<uint8_t> sysEx;
    int blocksDone = 0;
    int portReports = 0;

private:
    template <class Change> void put(Change change)
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            change();
        }
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
};

// A client of the test's own with one port that others may read from and
// write to: it is both an input and an output of the back end.
class LoopClient {
public:
    LoopClient()
    {
        if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0)
            seq = nullptr;
    }
    ~LoopClient()
    {
        if (seq != nullptr)
            snd_seq_close(seq);
    }
    int addPort(const char* name)
    {
        return snd_seq_create_simple_port(seq, name,
            SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ | SND_SEQ_PORT_CAP_WRITE
                | SND_SEQ_PORT_CAP_SUBS_WRITE,
            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    }
    // Sends a note-on to everyone subscribed to the port.
    bool sendNoteOn(int port, int note, int velocity)
    {
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        snd_seq_ev_set_source(&event, port);
        snd_seq_ev_set_subs(&event);
        snd_seq_ev_set_direct(&event);
        snd_seq_ev_set_noteon(&event, 0, note, velocity);
        return snd_seq_event_output_direct(seq, &event) >= 0;
    }
    // The next event that reaches the client, as a note (note, velocity);
    // false when none comes within 10 s.
    bool receiveNoteOn(int& note, int& velocity)
    {
        const int count = snd_seq_poll_descriptors_count(seq, POLLIN);
        std::vector<pollfd> fds(static_cast<size_t>(count));
        snd_seq_poll_descriptors(seq, fds.data(), unsigned(count), POLLIN);
        if (::poll(fds.data(), fds.size(), 10'000) <= 0)
            return false;
        snd_seq_event_t* event = nullptr;
        if (snd_seq_event_input(seq, &event) < 0 || event == nullptr || event->type != SND_SEQ_EVENT_NOTEON)
            return false;
        note = event->data.note.note;
        velocity = event->data.note.velocity;
        return true;
    }

    snd_seq_t* seq = nullptr;
};

bool findPort(AlsaSequencer& sequencer, bool output, const std::string& wanted, unsigned& id)
{
    const unsigned count = output ? sequencer.outputCount() : sequencer.inputCount();
    for (id = 0; id < count; ++id) {
        std::string name;
        if ((output ? sequencer.outputName(id, name) : sequencer.inputName(id, name)) && name == wanted)
            return true;
    }
    return false;
}

// Needs the kernel's sequencer: a port of a client of ours is listed in both
// directions, what it sends arrives at an open input, a stream plays to it,
// and a port that starts later is announced to the watcher.
TEST(AlsaSequencer, LoopsMessagesThroughAPortOfAnotherClient)
{
    if (!haveSequencer())
        GTEST_SKIP() << "no ALSA sequencer on this machine (/dev/snd/seq is missing)";
    LoopClient loop;
    ASSERT_NE(loop.seq, nullptr);
    const int port = loop.addPort("Zantrel Loop Test");
    ASSERT_GE(port, 0);

    AlsaSequencer sequencer;
    ASSERT_TRUE(sequencer.available());
    Mailbox mailbox;
    sequencer.watchPorts(&mailbox);

    unsigned id = 0;
    ASSERT_TRUE(findPort(sequencer, false, "Zantrel Loop Test", id));
    auto input = sequencer.openInput(id, mailbox);
    ASSERT_NE(input, nullptr);
    ASSERT_TRUE(input->start());
    ASSERT_TRUE(loop.sendNoteOn(port, 60, 100));
    ASSERT_TRUE(mailbox.waitFor([&] { return !mailbox.messages.empty(); }));
    EXPECT_EQ(mailbox.messages[0] & 0xFFFFFF, 0x643C90u);
    input.reset();

    ASSERT_TRUE(findPort(sequencer, true, "Zantrel Loop Test", id));
    auto stream = sequencer.openStream(id, mailbox);
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(stream->setTimeDivision(1));
    ASSERT_TRUE(stream->setTempo(1000));
    ASSERT_TRUE(stream->restart());
    const uint8_t block[12] = { 0, 0, 0, 0, 0, 0, 0, 0, 0x90, 0x3E, 0x50, 0 };
    StreamHeader header;
    header.data = block;
    header.length = sizeof block;
    ASSERT_TRUE(stream->queue(header));
    int note = 0;
    int velocity = 0;
    ASSERT_TRUE(loop.receiveNoteOn(note, velocity));
    EXPECT_EQ(note, 0x3E);
    EXPECT_EQ(velocity, 0x50);
    ASSERT_TRUE(mailbox.waitFor([&] { return mailbox.blocksDone == 1; }));
    stream.reset();

    const int before = mailbox.portReports;
    ASSERT_GE(loop.addPort("Zantrel Loop Test 2"), 0);
    EXPECT_TRUE(mailbox.waitFor([&] { return mailbox.portReports > before; }));
    sequencer.watchPorts(nullptr);
}

} // namespace
