/*
 * Simulates MIDI inputs and outputs in memory, with a clock that the caller sets through
 * advanceTo. The simulation's controls name a port by its lasting key, while the open and name
 * calls use an id, its current position among the ports of that direction. Messages sent to an
 * input go straight to its handler on the calling thread; blocks queued on a stream wait until
 * pump plays them into the port's played list. Open handles share ownership of their port, so it
 * outlives its removal from the list by unplug.
 */
#include "platform/midi/virtual_midi.h"

#include "platform/midi/stream_player.h"
#include "platform/midi/sysex_buffer_queue.h"
#include "varave/gp/device_notifications.h"

#include <algorithm>
#include <cstring>

namespace platform::midi {

namespace {

class VirtualInput;
class VirtualStream;

void raiseDeviceChange(int event, const std::string& name)
{
    QV::GP::DeviceBroadcast record;
    record.deviceType = QV::GP::DeviceBroadcast::deviceInterface;
    record.name = name;
    QV::GP::deliverDeviceChange(event, record);
}

} // namespace

// What outlives a single open: handles come and go while the port keeps its name and played
// events. input and stream are not owned; each handle sets its pointer when built and clears it
// when destroyed, and null means free to open.
struct VirtualMidi::Port {
    int key = 0;
    std::string name;
    bool output = false;
    bool plugged = true;
    bool nameReadable = true;
    VirtualInput* input = nullptr; // the open handle
    VirtualStream* stream = nullptr;
    std::vector<PlayedEvent> played;
};

namespace {

class VirtualInput final : public InputPort {
public:
    VirtualInput(std::shared_ptr<VirtualMidi::Port> port, InputHandler& handler)
        : port(std::move(port))
        , handler(handler)
    {
        // Needs this->, as the parameter of the same name has been moved from and is empty.
        this->port->input = this;
    }
    ~VirtualInput() override
    {
        // Cleared first, so that no message is delivered while the buffers go back.
        started = false;
        reset();
        port->input = nullptr;
    }

    bool addBuffer(SysExBuffer& buffer) noexcept override { return buffers.push(buffer); }
    bool start() override
    {
        started = true;
        return true;
    }
    // Keeps the lent buffers queued; reset is what returns them.
    bool stop() override
    {
        started = false;
        return true;
    }
    bool reset() override
    {
        while (SysExBuffer* buffer = buffers.take()) {
            buffer->recorded = 0;
            handler.longData(*buffer);
        }
        return true;
    }

    void deliverShort(uint32_t message)
    {
        if (started && port->plugged)
            handler.shortMessage(message);
    }
    // Spreads the message over as many lent buffers as it needs and returns the bytes that found
    // room: 10 bytes into two buffers of 4 give two longData calls and 8.
    uint32_t deliverSysEx(const std::vector<uint8_t>& bytes)
    {
        uint32_t taken = 0;
        // Checked again each round because the handler runs in between and may stop the input or
        // unplug the port.
        while (started && port->plugged && taken < bytes.size()) {
            SysExBuffer* buffer = buffers.take();
            if (buffer == nullptr)
                break;
            const auto size = uint32_t(std::min<size_t>(buffer->capacity, bytes.size() - taken));
            std::memcpy(buffer->data, bytes.data() + taken, size);
            buffer->recorded = size;
            taken += size;
            handler.longData(*buffer);
        }
        return taken;
    }
    size_t queuedCount() const { return buffers.size(); }

private:
    std::shared_ptr<VirtualMidi::Port> port;
    InputHandler& handler;
    bool started = false;
    SysExBufferQueue buffers;
};

class VirtualStream final : public StreamOutput, private EventSink {
public:
    VirtualStream(std::shared_ptr<VirtualMidi::Port> port, const VirtualMidi& owner, StreamHandler& handler)
        : port(std::move(port))
        , owner(owner)
        , player(handler)
    {
        this->port->stream = this;
    }
    ~VirtualStream() override
    {
        stop();
        port->stream = nullptr;
    }

    // Stored for streamTicksPerQuarter and not used in timing: deltas are played as milliseconds.
    // A zero is kept too, though the call returns false.
    bool setTimeDivision(uint32_t ticks) override
    {
        ticksPerQuarter = ticks;
        return ticks > 0;
    }
    bool setTempo(uint32_t microseconds) override
    {
        tempo = microseconds;
        return microseconds > 0;
    }
    bool restart() override
    {
        running = true;
        // Position counts from here: started at 100, a clock of 150 is position 50. Blocks queued
        // earlier wait for this.
        startMs = owner.nowMs();
        return true;
    }
    bool positionMs(uint32_t& milliseconds) noexcept override
    {
        milliseconds = running ? owner.nowMs() - startMs : 0;
        return running;
    }
    bool queue(StreamHeader& header) noexcept override
    {
        // Atomic because queue may run on another thread than lastBlockLength; only the number
        // itself is shared, so relaxed order is enough.
        lastLength.store(header.length, std::memory_order_relaxed);
        player.queue(header);
        return true;
    }
    bool stop() override
    {
        running = false;
        // Also sets the player's stream time back to 0, which matches the new startMs of the next
        // restart.
        player.discard();
        return true;
    }

    void pump()
    {
        if (running)
            player.play(owner.nowMs() - startMs, *this);
    }

    uint32_t ticksPerQuarter = 0;
    uint32_t tempo = 0;
    std::atomic<uint32_t> lastLength { 0 };

private:
    void play(uint32_t streamTimeMs, const uint8_t* bytes, uint32_t length) override
    {
        if (port->plugged)
            port->played.push_back({ streamTimeMs, std::vector<uint8_t>(bytes, bytes + length) });
    }

    std::shared_ptr<VirtualMidi::Port> port;
    const VirtualMidi& owner;
    StreamPlayer player;
    bool running = false;
    uint32_t startMs = 0;
};

} // namespace

VirtualMidi::VirtualMidi() = default;
VirtualMidi::~VirtualMidi() = default;

int VirtualMidi::addPort(const std::string& name, bool output)
{
    auto port = std::make_shared<Port>();
    port->key = nextKey++;
    port->name = name;
    port->output = output;
    // Listed before the notices go out, so a callback that counts ports sees the new one.
    ports.push_back(port);
    raiseDeviceChange(QV::GP::DeviceEvent::arrival, name);
    if (watcher != nullptr)
        watcher->portsChanged();
    return port->key;
}

int VirtualMidi::addInput(const std::string& name)
{
    return addPort(name, false);
}

int VirtualMidi::addOutput(const std::string& name)
{
    return addPort(name, true);
}

void VirtualMidi::unplug(int key)
{
    const auto it = std::find_if(ports.begin(), ports.end(), [key](const auto& p) { return p->key == key; });
    if (it == ports.end())
        return;
    // Copied because erase destroys the port when no handle shares it.
    const std::string name = (*it)->name;
    (*it)->plugged = false;
    // From here find and pump no longer reach the port; blocks on an open stream stay queued until
    // it is stopped or destroyed.
    ports.erase(it);
    raiseDeviceChange(QV::GP::DeviceEvent::removal, name);
    if (watcher != nullptr)
        watcher->portsChanged();
}

void VirtualMidi::setNameReadable(int key, bool readable)
{
    if (auto port = find(key))
        port->nameReadable = readable;
}

std::shared_ptr<VirtualMidi::Port> VirtualMidi::find(int key)
{
    for (const auto& port : ports)
        if (port->key == key)
            return port;
    return nullptr;
}

// Lists ports in the order they were added, so a position here is the public id.
std::vector<std::shared_ptr<VirtualMidi::Port>> VirtualMidi::portsOf(bool output)
{
    std::vector<std::shared_ptr<Port>> list;
    for (const auto& port : ports)
        if (port->output == output)
            list.push_back(port);
    return list;
}

void VirtualMidi::sendShortMessage(int key, uint32_t message)
{
    // The shared pointer keeps the port alive even if the handler unplugs it during the call.
    if (auto port = find(key); port && port->input)
        port->input->deliverShort(message);
}

uint32_t VirtualMidi::sendSysEx(int key, const std::vector<uint8_t>& bytes)
{
    if (auto port = find(key); port && port->input)
        return port->input->deliverSysEx(bytes);
    return 0;
}

size_t VirtualMidi::queuedBuffers(int key)
{
    auto port = find(key);
    return port && port->input ? port->input->queuedCount() : 0;
}

void VirtualMidi::advanceTo(uint32_t milliseconds)
{
    now = milliseconds;
    pump();
}

void VirtualMidi::pump()
{
    for (const auto& port : ports)
        if (port->stream)
            port->stream->pump();
}

std::vector<VirtualMidi::PlayedEvent> VirtualMidi::played(int key)
{
    auto port = find(key);
    return port ? port->played : std::vector<PlayedEvent> {};
}

uint32_t VirtualMidi::lastBlockLength(int key)
{
    auto port = find(key);
    return port && port->stream ? port->stream->lastLength.load(std::memory_order_relaxed) : 0;
}

bool VirtualMidi::streamOpen(int key)
{
    auto port = find(key);
    return port && port->stream;
}

uint32_t VirtualMidi::streamTicksPerQuarter(int key)
{
    auto port = find(key);
    return port && port->stream ? port->stream->ticksPerQuarter : 0;
}

uint32_t VirtualMidi::streamTempo(int key)
{
    auto port = find(key);
    return port && port->stream ? port->stream->tempo : 0;
}

unsigned VirtualMidi::inputCount()
{
    return unsigned(portsOf(false).size());
}

unsigned VirtualMidi::outputCount()
{
    return unsigned(portsOf(true).size());
}

bool VirtualMidi::inputName(unsigned id, std::string& name)
{
    const auto list = portsOf(false);
    // Cleared first, so every failure leaves an empty name.
    name.clear();
    if (id >= list.size() || !list[id]->nameReadable)
        return false;
    name = list[id]->name;
    return true;
}

bool VirtualMidi::outputName(unsigned id, std::string& name)
{
    const auto list = portsOf(true);
    name.clear();
    if (id >= list.size() || !list[id]->nameReadable)
        return false;
    name = list[id]->name;
    return true;
}

std::unique_ptr<InputPort> VirtualMidi::openInput(unsigned id, InputHandler& handler)
{
    const auto list = portsOf(false);
    // One handle per port at a time. The handle keeps the port itself, so later renumbering does
    // not affect it.
    if (id >= list.size() || list[id]->input != nullptr)
        return nullptr;
    return std::make_unique<VirtualInput>(list[id], handler);
}

std::unique_ptr<StreamOutput> VirtualMidi::openStream(unsigned id, StreamHandler& handler)
{
    const auto list = portsOf(true);
    if (id >= list.size() || list[id]->stream != nullptr)
        return nullptr;
    return std::make_unique<VirtualStream>(list[id], *this, handler);
}

} // namespace platform::midi
