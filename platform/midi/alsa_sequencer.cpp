/*
 * Receives and plays MIDI through the ALSA sequencer. A scan stores the ports of other clients;
 * names and opens only look up an index in that stored list, so a count query has to come first.
 * An open input or stream has a sequencer client and a thread of its own. Input runs from the
 * reader thread through a decoder, or through the lent buffers for SysEx, to the handler. Output
 * runs from the player, asked for due events by the stream's thread, straight to the connected
 * port. Port announcements reuse the input's pair of connection and reader.
 */
#include "platform/midi/alsa_sequencer.h"

#include "platform/midi/stream_player.h"
#include "platform/midi/sysex_buffer_queue.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <functional>
#include <mutex>
#include <thread>

namespace platform::midi {

namespace {

constexpr const char* kClientName = "Zantrel";
// Ports of ours are private: others cannot route to them, and our own scans
// leave them out.
constexpr unsigned kPrivate = SND_SEQ_PORT_CAP_NO_EXPORT;
constexpr std::size_t kCodecBuffer = 256;

// The library reports a missing sequencer on stderr; that is an expected
// state here, not news.
void quietErrors(const char*, int, const char*, int, const char*, ...)
{
}

snd_seq_t* openSequencer(int mode)
{
    static std::once_flag quiet;
    // The error handler belongs to the whole library, so one replacement before the first open
    // covers every client opened here.
    std::call_once(quiet, [] { snd_lib_error_set_handler(&quietErrors); });
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", mode, 0) < 0)
        return nullptr;
    snd_seq_set_client_name(seq, kClientName);
    return seq;
}

uint32_t packMessage(const unsigned char* bytes, long count)
{
    // The first byte lands lowest: 90 3C 64 becomes 0x643C90. Bytes after the third are dropped,
    // so the top byte stays 0.
    uint32_t word = 0;
    for (long i = 0; i < count && i < 3; ++i)
        word |= uint32_t(bytes[i]) << (8 * i);
    return word;
}

// A private client and port connected to one system port, with a thread.
struct Connection {
    snd_seq_t* seq = nullptr;
    int port = -1;

    ~Connection()
    {
        // Closing the client also removes its port and subscription, so a connection that failed
        // halfway through open needs no other cleanup.
        if (seq != nullptr)
            snd_seq_close(seq);
    }
    // `input`: we receive from the system port; otherwise we send to it.
    bool open(const AlsaSequencer::Address& address, bool input)
    {
        seq = openSequencer(input ? SND_SEQ_OPEN_INPUT : SND_SEQ_OPEN_OUTPUT);
        if (seq == nullptr)
            return false;
        // Capabilities are seen from the other side: the system port writes into the port we
        // receive on and reads from the one we send on.
        const unsigned caps = (input ? SND_SEQ_PORT_CAP_WRITE : SND_SEQ_PORT_CAP_READ) | kPrivate;
        port = snd_seq_create_simple_port(
            seq, input ? "In" : "Out", caps, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (port < 0)
            return false;
        return (input ? snd_seq_connect_from(seq, port, address.client, address.port)
                      : snd_seq_connect_to(seq, port, address.client, address.port))
            >= 0;
    }
};

// A thread that hands every event arriving at a connection to `receive`
// until it is stopped. The sequencer is read without blocking; a pipe wakes
// the thread for its end.
class EventReader {
public:
    using Receive = std::function<void(const snd_seq_event_t&)>;

    ~EventReader() { stop(); }

    bool start(snd_seq_t* sequencer, Receive handler)
    {
        // The pipe has to exist before the thread does, since it is the only way to end a poll
        // that has no timeout.
        if (::pipe(wake) != 0)
            return false;
        seq = sequencer;
        receive = std::move(handler);
        // Without this the draining loop in run would block inside the library once the queue is
        // empty, where the pipe cannot wake it.
        snd_seq_nonblock(seq, 1);
        thread = std::thread([this] { run(); });
        return true;
    }
    // Waits for the thread to end; nothing is received afterwards.
    void stop()
    {
        if (thread.joinable()) {
            // The flag is set before the byte is written, so a thread woken by the pipe finds it
            // set. The byte is never read: the pipe stays readable, and a stop that falls between
            // the check of quit and the poll is still noticed.
            quit = true;
            const char byte = 0;
            [[maybe_unused]] const auto written = ::write(wake[1], &byte, 1);
            thread.join();
        }
        // Also runs when no thread was started; the reset to -1 lets stop be called again, as the
        // destructor does.
        for (int& fd : wake) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    }

private:
    void run()
    {
        const int count = snd_seq_poll_descriptors_count(seq, POLLIN);
        // One entry more than the sequencer needs: with a count of 1, index 0 is the sequencer and
        // index 1 the pipe.
        std::vector<pollfd> fds(std::size_t(count) + 1);
        snd_seq_poll_descriptors(seq, fds.data(), unsigned(count), POLLIN);
        fds[std::size_t(count)] = { wake[0], POLLIN, 0 };
        while (!quit) {
            // A signal is no reason to end: the loop below then finds nothing to read and the
            // thread polls again.
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
                break;
            snd_seq_event_t* event = nullptr;
            // Reads until the library has nothing left, because one read may fetch several events
            // into its own buffer, and poll does not report those. An error, such as the one for
            // an empty queue, leads back to poll.
            while (!quit && snd_seq_event_input(seq, &event) >= 0 && event != nullptr)
                receive(*event);
        }
    }

    snd_seq_t* seq = nullptr;
    Receive receive;
    int wake[2] = { -1, -1 };
    std::thread thread;
    std::atomic<bool> quit { false };
};

// The reader runs from open until destruction, and started only gates delivery: events that arrive
// while the input is stopped are read and dropped, so they do not turn up late after the next
// start.
class AlsaInput final : public InputPort {
public:
    AlsaInput(InputHandler& handler)
        : handler(handler)
    {
    }
    ~AlsaInput() override
    {
        // The order matters: the thread has ended before the buffers go back and the decoder it
        // uses is freed.
        started = false;
        reader.stop();
        reset();
        if (decoder != nullptr)
            snd_midi_event_free(decoder);
    }

    bool open(const AlsaSequencer::Address& address)
    {
        // The decoder is made before the reader starts, as receive may run on the new thread at
        // once.
        if (!connection.open(address, true) || snd_midi_event_new(kCodecBuffer, &decoder) < 0)
            return false;
        // Turns running status off, so every decoded message begins with its status byte, which
        // packMessage puts in the low byte.
        snd_midi_event_no_status(decoder, 1);
        return reader.start(connection.seq, [this](const snd_seq_event_t& event) { receive(event); });
    }

    bool addBuffer(SysExBuffer& buffer) noexcept override
    {
        std::lock_guard<std::mutex> guard(mutex);
        return buffers.push(buffer);
    }
    bool start() override
    {
        started = true;
        return true;
    }
    bool stop() override
    {
        started = false;
        return true;
    }
    bool reset() override
    {
        // The queue is swapped out under the lock and emptied without it, since longData may queue
        // the buffer again and addBuffer takes the same mutex. Such a buffer lands in the member
        // queue, not in the one being emptied, so the loop ends.
        SysExBufferQueue returned;
        {
            std::lock_guard<std::mutex> guard(mutex);
            std::swap(returned, buffers);
        }
        while (SysExBuffer* buffer = returned.take()) {
            // Bytes already collected for an unfinished message are given up here.
            buffer->recorded = 0;
            handler.longData(*buffer);
        }
        return true;
    }

private:
    void receive(const snd_seq_event_t& event)
    {
        if (!started)
            return;
        if (event.type == SND_SEQ_EVENT_SYSEX) {
            collect(static_cast<const uint8_t*>(event.data.ext.ptr), event.data.ext.len);
            return;
        }
        unsigned char bytes[kCodecBuffer];
        const long count = snd_midi_event_decode(decoder, bytes, sizeof bytes, &event);
        // Sequencer events that have no MIDI form give no bytes and stop here.
        if (count > 0)
            handler.shortMessage(packMessage(bytes, count));
    }

    // SysEx bytes into the queued buffers: a buffer goes back when full or
    // when a message ends in it. Bytes without a buffer are lost.
    void collect(const uint8_t* bytes, unsigned length)
    {
        // With buffers of 4 bytes, F0 7E 01 02 F7 returns one buffer with 4 bytes and a second
        // with only F7. A message spread over several events goes on in the same front buffer,
        // because recorded keeps its place between calls.
        for (unsigned i = 0; i < length; ++i) {
            // Locked anew for each byte: the lock is released around longData, and a reset may
            // empty the queue between two bytes, so the front buffer is looked up again.
            std::unique_lock<std::mutex> guard(mutex);
            SysExBuffer* buffer = buffers.front();
            if (buffer == nullptr)
                return;
            buffer->data[buffer->recorded++] = bytes[i];
            if (buffer->recorded < buffer->capacity && bytes[i] != 0xF7)
                continue;
            buffers.take();
            guard.unlock();
            handler.longData(*buffer);
        }
    }

    InputHandler& handler;
    Connection connection;
    snd_midi_event_t* decoder = nullptr;
    EventReader reader;
    std::atomic<bool> started { false };
    std::mutex mutex; // the buffer queue
    SysExBufferQueue buffers;
};

// The stream is its own event sink: run gives the player the current position, and the events come
// back through play on the same thread.
class AlsaStream final : public StreamOutput, private EventSink {
public:
    explicit AlsaStream(StreamHandler& handler)
        : player(handler)
    {
    }
    ~AlsaStream() override
    {
        {
            // Setting quit under the mutex keeps the notification from slipping in between the
            // thread's check and its wait. The thread is joined before stop and before the encoder
            // is freed, as play uses both player and encoder.
            std::lock_guard<std::mutex> guard(mutex);
            quit = true;
        }
        wakeUp.notify_all();
        if (thread.joinable())
            thread.join();
        stop();
        if (encoder != nullptr)
            snd_midi_event_free(encoder);
    }

    bool open(const AlsaSequencer::Address& address)
    {
        if (!connection.open(address, false) || snd_midi_event_new(kCodecBuffer, &encoder) < 0)
            return false;
        thread = std::thread([this] { run(); });
        return true;
    }

    bool setTimeDivision(uint32_t ticks) override { return ticks > 0; }
    bool setTempo(uint32_t microseconds) override { return microseconds > 0; }
    bool restart() override
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            // Written before running, because positionMs reads both without the mutex and must not
            // pair a fresh start with an old time.
            startTicks = Clock::now().time_since_epoch().count();
            running = true;
        }
        wakeUp.notify_all();
        return true;
    }
    bool positionMs(uint32_t& milliseconds) noexcept override
    {
        // Touches only atomics, so run can call it while holding the mutex. A stopped stream
        // answers 0 and false.
        milliseconds = 0;
        if (!running)
            return false;
        const auto since = Clock::now() - Clock::time_point(Clock::duration(startTicks.load()));
        milliseconds = uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
        return true;
    }
    bool queue(StreamHeader& header) noexcept override
    {
        player.queue(header);
        return true;
    }
    bool stop() override
    {
        // The thread holds this mutex while it plays, so the discard waits for the current round
        // and no event is sent afterwards until a restart.
        std::lock_guard<std::mutex> guard(mutex);
        running = false;
        player.discard();
        return true;
    }

private:
    using Clock = std::chrono::steady_clock;
    // Without a known next event the thread looks again this often: queue
    // runs on the audio thread and cannot wake it.
    static constexpr std::chrono::milliseconds kIdleCheck { 2 };

    void run()
    {
        // Held for the whole loop except inside wait_for, which is where restart and stop get
        // their turn.
        std::unique_lock<std::mutex> guard(mutex);
        while (!quit) {
            auto wait = kIdleCheck;
            if (running) {
                uint32_t position = 0;
                positionMs(position);
                player.play(position, *this);
                uint32_t next = 0;
                // At position 100 an event due at 101 gives a wait of 1 ms; one due at 500 leaves
                // it at 2 ms, so a block queued meanwhile is still noticed soon.
                if (player.nextEventTime(next) && next > position)
                    wait = std::min(wait, std::chrono::milliseconds(next - position));
            }
            wakeUp.wait_for(guard, wait);
        }
    }

    void play(uint32_t, const uint8_t* bytes, uint32_t length) override
    {
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        if (length > 0 && bytes[0] == 0xF0) {
            // The event only points at the player's bytes, which is enough because it is sent
            // before play returns. It also avoids the encoder, whose buffer is limited to
            // kCodecBuffer bytes.
            snd_seq_ev_set_sysex(&event, length, const_cast<uint8_t*>(bytes));
        } else {
            // Forgets the status and any partial message left from the call before, so each
            // message is encoded on its own.
            snd_midi_event_reset_encode(encoder);
            // An incomplete message can use up its bytes and still yield no event; the type then
            // stays NONE and nothing is sent.
            if (snd_midi_event_encode(encoder, bytes, long(length), &event) <= 0
                || event.type == SND_SEQ_EVENT_NONE)
                return;
        }
        snd_seq_ev_set_source(&event, connection.port);
        // Addressed to the subscribers, which means the system port connected in open. Direct
        // delivery skips the sequencer's queues, since run has already waited for the right time.
        snd_seq_ev_set_subs(&event);
        snd_seq_ev_set_direct(&event);
        snd_seq_event_output_direct(connection.seq, &event);
    }

    Connection connection;
    snd_midi_event_t* encoder = nullptr;
    StreamPlayer player;
    std::thread thread;
    std::mutex mutex; // the player's reading side, running and quit
    std::condition_variable wakeUp;
    bool quit = false;
    std::atomic<bool> running { false };
    std::atomic<Clock::rep> startTicks { 0 };
};

} // namespace

struct AlsaSequencer::Handle {
    snd_seq_t* seq = nullptr;
    ~Handle()
    {
        if (seq != nullptr)
            snd_seq_close(seq);
    }
};

// A private client subscribed to the system's announce port.
struct AlsaSequencer::Announcements {
    Connection connection;
    EventReader reader;

    bool open(PortWatcher& watcher)
    {
        const Address announce { SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE, {} };
        return connection.open(announce, true)
            && reader.start(connection.seq, [&watcher](const snd_seq_event_t& event) {
                   // Runs on the reader's thread. Other announcements, such as ports being
                   // connected, leave the list of ports as it was and are ignored.
                   switch (event.type) {
                   case SND_SEQ_EVENT_CLIENT_START:
                   case SND_SEQ_EVENT_CLIENT_EXIT:
                   case SND_SEQ_EVENT_PORT_START:
                   case SND_SEQ_EVENT_PORT_EXIT:
                   case SND_SEQ_EVENT_PORT_CHANGE:
                       watcher.portsChanged();
                       break;
                   default:
                       break;
                   }
               });
    }
};

AlsaSequencer::AlsaSequencer()
    : handle(std::make_unique<Handle>())
{
}

AlsaSequencer::~AlsaSequencer() = default;

void AlsaSequencer::watchPorts(PortWatcher* watcher)
{
    // The reader stops before its connection closes (member order).
    announcements.reset();
    if (watcher == nullptr || !available())
        return;
    // Kept only once it is fully open; after a failure nothing is watched, the former watcher
    // included.
    auto watching = std::make_unique<Announcements>();
    if (watching->open(*watcher))
        announcements = std::move(watching);
}

bool AlsaSequencer::available()
{
    // A failed open is tried again at the next call, while an opened client is kept for later
    // scans.
    if (handle->seq == nullptr)
        handle->seq = openSequencer(SND_SEQ_OPEN_DUPLEX);
    return handle->seq != nullptr;
}

std::vector<AlsaSequencer::Address> AlsaSequencer::scan(bool wantOutputs)
{
    std::vector<Address> found;
    if (!available())
        return found;
    snd_seq_t* seq = handle->seq;
    // Both bits are required: a port that can be written to but not subscribed to is left out,
    // because open connects by subscription.
    const unsigned wanted = wantOutputs ? (SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE)
                                        : (SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ);
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    // The queries look for the next higher number, so -1 makes them begin with number 0; the port
    // number is set back likewise for each client.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq, client) >= 0) {
        const int id = snd_seq_client_info_get_client(client);
        // Leaves out the system client's timer and announce ports, and the client that does this
        // scan.
        if (id == SND_SEQ_CLIENT_SYSTEM || id == snd_seq_client_id(seq))
            continue;
        snd_seq_port_info_set_client(port, id);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq, port) >= 0) {
            const unsigned caps = snd_seq_port_info_get_capability(port);
            if ((caps & kPrivate) || (caps & wanted) != wanted)
                continue;
            const char* name = snd_seq_port_info_get_name(port);
            found.push_back({ id, snd_seq_port_info_get_port(port), name != nullptr ? name : "" });
        }
    }
    return found;
}

unsigned AlsaSequencer::inputCount()
{
    // Replaces the whole list, so ids belong to the latest count: when the first of three ports
    // goes away, id 1 means the former third.
    inputs = scan(false);
    return unsigned(inputs.size());
}

unsigned AlsaSequencer::outputCount()
{
    outputs = scan(true);
    return unsigned(outputs.size());
}

bool AlsaSequencer::inputName(unsigned id, std::string& name)
{
    // An unknown id clears the name as well as answering false.
    name = id < inputs.size() ? inputs[id].name : std::string();
    return id < inputs.size();
}

bool AlsaSequencer::outputName(unsigned id, std::string& name)
{
    name = id < outputs.size() ? outputs[id].name : std::string();
    return id < outputs.size();
}

std::unique_ptr<InputPort> AlsaSequencer::openInput(unsigned id, InputHandler& handler)
{
    if (id >= inputs.size())
        return nullptr;
    auto port = std::make_unique<AlsaInput>(handler);
    // The port may have gone since the count. Whatever open had already made is released by the
    // destructor.
    if (!port->open(inputs[id]))
        return nullptr;
    return port;
}

std::unique_ptr<StreamOutput> AlsaSequencer::openStream(unsigned id, StreamHandler& handler)
{
    if (id >= outputs.size())
        return nullptr;
    auto stream = std::make_unique<AlsaStream>(handler);
    if (!stream->open(outputs[id]))
        return nullptr;
    return stream;
}

} // namespace platform::midi
