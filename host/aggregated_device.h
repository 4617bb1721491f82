#pragma once
// Grouped devices: several endpoints of one sound card (a render endpoint, a
// capture endpoint, ...) run as one audio device. The group's inputs are its
// members' inputs and its outputs their outputs, one member after the other;
// it runs them at one rate and buffer size, lets the first member with
// active outputs pace the group (the clock master), and calls the engine
// once per period with blocks whose channel pointers lead straight into the
// members' own buffers, so nothing is copied.
//
// Member order is the order of the members' addresses, not the order in
// which they were added: the channel numbering, the clock-master choice and
// every fall-back to "the first member" follow it.
//
// A member is a driver's own device wrapped as AggregationClient<T>: its
// buffer preparation also prepares the group, its processAudio reports the
// period to the group instead of calling the engine, and its rate changes
// go to the group.
//
// Threads:
// - control thread (GUI): open, close, start, stop, the setters and channel
//   switches. start, stop, buffer preparation and rate changes hold `lock`.
// - audio threads: memberProcessed runs on the thread that serviced a
//   member (each member's own thread, or the clock master's thread for all
//   of them) and only try-locks `lock`: while the control thread holds it,
//   that period's engine call is skipped and the members deliver their
//   buffers unchanged. The per-period time stamps and skip flags are atomic,
//   since several member threads may report at once.

#include "host/audio_device.h"
#include "varave/gp/critical_section.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace QV::QSA {

class AggregatedDevice : public AudioDevice {
public:
    // The most channels a group addresses per direction.
    static constexpr uint32_t kMaxChannels = QV::AB::AudioBlock::kMaxChannels;

    // `name` may be empty: the first member's name is then taken on the
    // first getName and kept.
    AggregatedDevice(BaseDriver* driver, std::string name);
    // Deletes every member.
    ~AggregatedDevice() override;

    // Takes ownership of `member`, with its skip flag clear. Not while the
    // group is open.
    void addMember(AudioDevice* member);

    std::string getName() override;
    // Opens every member (true when at least one opened), then asks each for
    // the group's buffer size; a clock master's answer becomes the group's.
    bool open() override;
    // Stops and closes every open member. Nothing while running.
    void close() override;
    // Chooses the clock master, starts the members with active channels,
    // stops those whose rate disagrees, and prepares the combined blocks.
    bool start() override;
    void stop() override;
    bool isOpen() noexcept override { return opened.load(std::memory_order_acquire); }
    bool isRunning() noexcept override { return running.load(std::memory_order_acquire); }
    // The sum over the members, at most kMaxChannels; false with 0 when a
    // member cannot tell.
    bool getNumOutputChannels(int& count) noexcept override;
    bool getNumInputChannels(int& count) noexcept override;
    bool setOutputChannelActive(unsigned index, bool active) override;
    bool setInputChannelActive(unsigned index, bool active) override;
    // The name the member holding the channel gives it; beyond every member,
    // the base naming with the group's name and total count.
    bool getOutputChannelName(unsigned index, std::string& name) override;
    bool getInputChannelName(unsigned index, std::string& name) override;
    bool getSampleRates(std::vector<unsigned>& rates) override;
    bool getSampleRate(unsigned& rate) noexcept override;
    bool setSampleRate(unsigned rate) override;
    bool getBufferSize(int& frames) noexcept override;
    // Asks every member; true when the group's size is then `frames`.
    // `frames` is not written back.
    bool setBufferSize(int& frames) override;
    bool canSetBufferSize() override;
    // The last member's answer.
    bool getBufferSizeLimits(int& minimum, int& maximum) override;
    // The largest input and output latency among the members that answer.
    bool getLatencies(unsigned& input, unsigned& output) override;
    // Builds the combined blocks from the members' buffers. A member whose
    // buffers are shorter than the group's buffer size is asked for that
    // size first; the preparation fails when its buffers stay shorter.
    bool prepareBuffers() override;

    // The members, in member order.
    std::vector<AudioDevice*> getMembers() const;

    // Calls from the members (AggregationClient):
    // One period of `member` ended (audio thread).
    void memberProcessed(AudioDevice* member, int64_t inputTimeUs, int64_t outputTimeUs) noexcept;
    // `member` changed its rate: the others follow it when it has active
    // channels, and the engine hears the group's rate.
    void memberRateChanged(AudioDevice* member);
    // True when the open members with active channels run at one rate.
    bool ratesAgree() noexcept;
    // Stops every running member whose rate is not the group's.
    void stopMismatchedMembers();

    // The group's lock, for control operations that must keep the engine
    // call out of the periods meanwhile (recursive).
    QV::GP::CriticalSection& getLock() noexcept { return lock; }

private:
    struct MemberState {
        // The engine already ran for the period this member is about to deliver.
        std::atomic<bool> skipNext { false };
    };
    using MemberMap = std::map<AudioDevice*, MemberState>;

    // The member holding the group's channel `index`, and the channel's index
    // inside it; null when no member holds it (a failing count ends the search).
    AudioDevice* findMember(unsigned index, bool outputSide, unsigned& memberIndex) noexcept;
    bool chooseClockMaster();
    bool hasActiveOutputMembers() noexcept;
    bool anyClockMasterRunning() noexcept;
    void takeRateAndSize(AudioDevice* member) noexcept;
    void restart();
    bool sumChannels(int& count, bool outputSide) noexcept;
    void fillPointers(std::vector<float*>& pointers, bool outputSide);

    std::atomic<bool> opened { false };
    std::atomic<bool> running { false };
    MemberMap members;
    uint32_t bufferSize = 512;
    uint32_t sampleRate = 48000;
    std::string name;
    QV::GP::CriticalSection lock;
    std::atomic<uint64_t> minInputTime { 0 };
    std::atomic<uint64_t> maxOutputTime { 0 };
    std::vector<float*> inputPointers;
    std::vector<float*> outputPointers;
};

// A grouped device in a driver's list: it matches every id one of its
// members matches.
template <class Id>
class AggregatedDeviceOS : public AggregatedDevice, public DeviceListItem<AudioDevice, Id> {
public:
    using AggregatedDevice::AggregatedDevice;

    // Adds a member (owned by the group) together with its list face.
    template <class Member> void addMember(Member* member)
    {
        memberItems.push_back(member);
        AggregatedDevice::addMember(member);
    }

    bool matchesId(const Id& id) override
    {
        for (DeviceListItem<AudioDevice, Id>* item : memberItems)
            if (item->matchesId(id))
                return true;
        return false;
    }
    AudioDevice* getDevice() override { return this; }

    // The members' list faces, in the order they were added.
    const std::vector<DeviceListItem<AudioDevice, Id>*>& getMemberItems() const noexcept { return memberItems; }

private:
    std::vector<DeviceListItem<AudioDevice, Id>*> memberItems;
};

// A driver's device `T` running as a member of a group. Constructed with the
// group (not owned) followed by T's own constructor arguments.
template <class T> class AggregationClient : public T {
public:
    template <class... Args>
    explicit AggregationClient(AggregatedDevice* group, Args&&... args)
        : T(std::forward<Args>(args)...)
        , group(group)
    {
    }

    // The member's own preparation, then the group's: members whose rate
    // disagrees are stopped, and the combined blocks are rebuilt under the
    // group's lock. The member's answer is the result.
    bool prepareBuffers() override
    {
        const bool prepared = T::prepareBuffers();
        if (!group->ratesAgree())
            group->stopMismatchedMembers();
        QV::GP::ScopedCriticalSection guard(group->getLock());
        group->prepareBuffers();
        return prepared;
    }
    // Reports the period to the group; the member never calls the engine.
    void processAudio(int64_t inputTimeUs, int64_t outputTimeUs) noexcept override
    {
        group->memberProcessed(this, inputTimeUs, outputTimeUs);
    }
    void notifySampleRateChanged() override { group->memberRateChanged(this); }

    AggregatedDevice* getGroup() const noexcept { return group; }

private:
    AggregatedDevice* group;
};

} // namespace QV::QSA
