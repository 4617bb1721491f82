/*
 * Joins several member devices into one device whose channels are the members' channels laid end
 * to end in the iteration order of `members`. One member at most is the clock master, and its
 * sample rate and buffer size become the group's. The group is opened, then started; while it
 * runs, each member reports its periods to `memberProcessed`, where the first output member to
 * arrive runs the engine once for all. `lock` keeps starting, stopping and rate changes apart from
 * that processing. Its holders call other methods that enter it too, so it has to be re-enterable
 * by one thread.
 */
#include "host/aggregated_device.h"

#include <algorithm>

namespace QV::QSA {

namespace {

// An unknown or negative count becomes 0, so callers can read 0 as "takes no part in this
// direction".
int channelCount(AudioDevice* device, bool outputSide) noexcept
{
    int count = 0;
    const bool known = outputSide ? device->getNumOutputChannels(count) : device->getNumInputChannels(count);
    return known && count > 0 ? count : 0;
}

// True when the member's allocated buffers in a direction it uses hold fewer
// than `frames` samples.
bool buffersShorterThan(AudioDevice* member, uint32_t frames) noexcept
{
    // A direction without allocated channels is not checked: a member with 2 output channels of
    // 256 frames and no inputs is too short for 512 frames but long enough for 256.
    return (member->getInputBufferChannels() > 0 && member->getInputBufferFrames() < frames)
        || (member->getOutputBufferChannels() > 0 && member->getOutputBufferFrames() < frames);
}

// Lowers (or, for `raise`, raises) a per-period time stamp; 0 means no value
// yet, so the first one of the period is taken as it is.
void foldTime(std::atomic<uint64_t>& stamp, uint64_t time, bool raise) noexcept
{
    uint64_t current = stamp.load(std::memory_order_relaxed);
    // A failed exchange loads the stored value into `current`, and the condition is tested again,
    // so a better time from another thread is kept. With `raise`, 0 takes 500, then 450 changes
    // nothing and 520 replaces it.
    while (current == 0 || (raise ? time > current : time < current)) {
        if (stamp.compare_exchange_weak(current, time, std::memory_order_relaxed))
            return;
    }
}

} // namespace

AggregatedDevice::AggregatedDevice(BaseDriver* driver, std::string name)
    : AudioDevice(driver)
    , name(std::move(name))
{
    lock.create();
}

AggregatedDevice::~AggregatedDevice()
{
    // The group owns its members. They are deleted while the lock still exists, and the lock goes
    // last.
    for (auto& entry : members)
        delete entry.first;
    lock.destroy();
}

void AggregatedDevice::addMember(AudioDevice* member)
{
    // Ownership passes to the group. Adding the same pointer again leaves the existing entry and
    // its state alone, so it is deleted only once.
    members.try_emplace(member);
}

std::vector<AudioDevice*> AggregatedDevice::getMembers() const
{
    std::vector<AudioDevice*> list;
    for (const auto& entry : members)
        list.push_back(entry.first);
    return list;
}

std::string AggregatedDevice::getName()
{
    // An unnamed group takes the name of its first member on the first request and keeps it from
    // then on.
    if (name.empty() && !members.empty())
        name = members.begin()->first->getName();
    return name;
}

// Rate and size are taken independently: a value the member cannot report leaves the group's
// previous one in place.
void AggregatedDevice::takeRateAndSize(AudioDevice* member) noexcept
{
    unsigned rate = 0;
    if (member->getSampleRate(rate))
        sampleRate = rate;
    int frames = 0;
    if (member->getBufferSize(frames) && frames >= 0)
        bufferSize = static_cast<uint32_t>(frames);
}

bool AggregatedDevice::open()
{
    if (isOpen())
        return false;
    bool any = false;
    // The call stands before `|| any` so that every member is opened; the other way round, the
    // first success would skip the rest. One opened member is enough for the group to count as
    // open.
    for (auto& entry : members)
        any = entry.first->open() || any;
    opened.store(any, std::memory_order_release);
    if (!any)
        return false;
    for (auto& entry : members) {
        AudioDevice* member = entry.first;
        int frames = static_cast<int>(bufferSize);
        member->setBufferSize(frames);
        int used = 0;
        // The size the clock master really uses becomes the group's at once, so members after it
        // in the loop are asked for that size. If the group has 512 and the master settles on 480,
        // the later ones are asked for 480.
        if (member->isClockMaster() && member->getBufferSize(used) && used >= 0)
            bufferSize = static_cast<uint32_t>(used);
    }
    return true;
}

// A running group is left untouched, so `stop` has to come first. Members that still run although
// the group does not are stopped before they are closed.
void AggregatedDevice::close()
{
    if (!isOpen() || isRunning())
        return;
    for (auto& entry : members) {
        AudioDevice* member = entry.first;
        if (!member->isOpen())
            continue;
        if (member->isRunning())
            member->stop();
        member->close();
    }
    opened.store(false, std::memory_order_release);
}

// All flags are cleared first, so at most one member ends up as master. The first open member with
// active channels and at least one output channel wins; an input-only member is passed over. On
// false the group has no master, and callers fall back to the first member's values.
bool AggregatedDevice::chooseClockMaster()
{
    for (auto& entry : members)
        entry.first->setClockMaster(false);
    for (auto& entry : members) {
        AudioDevice* member = entry.first;
        if (member->isOpen() && member->hasActiveChannels() && channelCount(member, true) > 0) {
            member->setClockMaster(true);
            takeRateAndSize(member);
            return true;
        }
    }
    return false;
}

bool AggregatedDevice::start()
{
    if (!isOpen() || isRunning())
        return false;
    QV::GP::ScopedCriticalSection guard(lock);
    // Zero marks both stamps as empty, so times left from an earlier run do not enter the first
    // period.
    minInputTime.store(0);
    maxOutputTime.store(0);
    const bool haveMaster = chooseClockMaster();
    for (auto& [member, state] : members) {
        state.skipNext.store(false);
        // The master's values were already taken when it was chosen; they are read again because
        // starting the device may change them.
        if (member->hasActiveChannels() && member->start() && member->isClockMaster())
            takeRateAndSize(member);
    }
    if (!haveMaster && !members.empty())
        takeRateAndSize(members.begin()->first);
    // This must follow the choice of the group's rate, since members are stopped for differing
    // from `sampleRate`.
    if (!ratesAgree())
        stopMismatchedMembers();
    // `running` is set only once the pointer tables are ready. Until then `memberProcessed` clears
    // the output of a reporting member instead of running the engine.
    if (prepareBuffers()) {
        running.store(true, std::memory_order_release);
        return true;
    }
    for (auto& entry : members)
        if (entry.first->isRunning())
            entry.first->stop();
    running.store(false, std::memory_order_release);
    return false;
}

void AggregatedDevice::stop()
{
    if (!isRunning())
        return;
    QV::GP::ScopedCriticalSection guard(lock);
    // Members are stopped with the lock held. `memberProcessed` only tries the lock, so a callback
    // still under way does not wait for this thread.
    for (auto& entry : members)
        if (entry.first->isRunning())
            entry.first->stop();
    running.store(false, std::memory_order_release);
}

// One member with an unknown count fails the whole query and leaves `count` at 0. The sum is
// capped at `kMaxChannels` after each member.
bool AggregatedDevice::sumChannels(int& count, bool outputSide) noexcept
{
    count = 0;
    int sum = 0;
    for (auto& entry : members) {
        int memberCount = 0;
        const bool known = outputSide ? entry.first->getNumOutputChannels(memberCount)
                                      : entry.first->getNumInputChannels(memberCount);
        if (!known)
            return false;
        sum += std::max(memberCount, 0);
        if (sum > static_cast<int>(kMaxChannels))
            sum = static_cast<int>(kMaxChannels);
    }
    count = sum;
    return true;
}

bool AggregatedDevice::getNumOutputChannels(int& count) noexcept
{
    return sumChannels(count, true);
}

bool AggregatedDevice::getNumInputChannels(int& count) noexcept
{
    return sumChannels(count, false);
}

// Maps a group channel to a member and its own channel. With members of 2, 4 and 2 outputs, index
// 5 lies past the first member's 2 and below 2 + 4, so it is channel 3 of the second. An index
// past the end, or an unknown count on the way, gives null.
AudioDevice* AggregatedDevice::findMember(unsigned index, bool outputSide, unsigned& memberIndex) noexcept
{
    memberIndex = 0;
    unsigned position = 0;
    for (auto& entry : members) {
        AudioDevice* member = entry.first;
        int count = 0;
        const bool known
            = outputSide ? member->getNumOutputChannels(count) : member->getNumInputChannels(count);
        if (!known)
            return nullptr;
        const auto width = static_cast<unsigned>(std::max(count, 0));
        if (index < position + width) {
            memberIndex = index - position;
            return member;
        }
        position += width;
    }
    return nullptr;
}

bool AggregatedDevice::getOutputChannelName(unsigned index, std::string& channelName)
{
    channelName.clear();
    if (!isOpen())
        return false;
    unsigned memberIndex = 0;
    if (AudioDevice* member = findMember(index, true, memberIndex))
        return member->getOutputChannelName(memberIndex, channelName);
    // No member covers this index, so the base class supplies the answer.
    return AudioDevice::getOutputChannelName(index, channelName);
}

bool AggregatedDevice::getInputChannelName(unsigned index, std::string& channelName)
{
    channelName.clear();
    if (!isOpen())
        return false;
    unsigned memberIndex = 0;
    if (AudioDevice* member = findMember(index, false, memberIndex))
        return member->getInputChannelName(memberIndex, channelName);
    return AudioDevice::getInputChannelName(index, channelName);
}

bool AggregatedDevice::setInputChannelActive(unsigned index, bool active)
{
    if (!isOpen() || !AudioDevice::setInputChannelActive(index, active))
        return false;
    unsigned memberIndex = 0;
    AudioDevice* member = findMember(index, false, memberIndex);
    if (member == nullptr)
        return false;
    const bool result = member->setInputChannelActive(memberIndex, active);
    // In a running group a member runs only while it has active channels: the first one switched
    // on starts it, the last one switched off stops it. The returned value is that of the channel
    // change, not of the start.
    if (isRunning()) {
        const bool memberActive = member->hasActiveChannels();
        if (!member->isRunning() && memberActive)
            member->start();
        else if (member->isRunning() && !memberActive)
            member->stop();
    }
    return result;
}

bool AggregatedDevice::hasActiveOutputMembers() noexcept
{
    if (!isRunning())
        return false;
    for (auto& entry : members)
        if (entry.first->hasActiveChannels() && channelCount(entry.first, true) > 0)
            return true;
    return false;
}

bool AggregatedDevice::anyClockMasterRunning() noexcept
{
    for (auto& entry : members)
        if (entry.first->isClockMaster() && entry.first->isRunning())
            return true;
    return false;
}

bool AggregatedDevice::setOutputChannelActive(unsigned index, bool active)
{
    if (!isOpen() || !AudioDevice::setOutputChannelActive(index, active))
        return false;
    unsigned memberIndex = 0;
    AudioDevice* member = findMember(index, true, memberIndex);
    if (member == nullptr)
        return false;
    // This is read before the change, because afterwards the member itself could count as an
    // active output.
    const bool hadActiveOutputs = hasActiveOutputMembers();
    const bool result = member->setOutputChannelActive(memberIndex, active);
    if (!isRunning())
        return result;

    unsigned memberRate = 0;
    // With outputs sounding at 48000, a member at 44100 is refused. If nothing sounded yet, it may
    // go on, and the restart below can make it the master.
    if (active && hadActiveOutputs && member->getSampleRate(memberRate) && memberRate != sampleRate) {
        // The member cannot join a group that already sounds at another
        // rate: its channel, and the group's, stay off.
        member->setOutputChannelActive(memberIndex, false);
        output.setChannelSilent(index, true);
        return false;
    }
    const bool memberActive = member->hasActiveChannels();
    const bool master = member->isClockMaster();
    if (!member->isRunning()) {
        if (memberActive && !master) {
            // A running master lets the member simply join. Without one, the group restarts so
            // that a master is chosen.
            if (anyClockMasterRunning())
                member->start();
            else
                restart();
        }
        return result;
    }
    if (!memberActive) {
        // A master without active channels can no longer lead, so the restart picks another; any
        // other member just stops.
        if (master)
            restart();
        else
            member->stop();
    }
    return result;
}

// Stops everything, chooses the master and rate anew and starts again, all under one hold of the
// lock so that no engine run falls in between.
void AggregatedDevice::restart()
{
    QV::GP::ScopedCriticalSection guard(lock);
    for (auto& entry : members)
        if (entry.first->isRunning())
            entry.first->stop();
    // This clears the group's `running` flag; `setSampleRate` and `start` refuse to work while it
    // is set.
    stop();
    const uint32_t rateBefore = sampleRate;
    // The call also chooses a new master and may adopt its rate. If the group was at 44100 and the
    // new master stays at 48000, the first call returns false with `sampleRate` at 48000, and the
    // second asks all open members for 48000.
    if (!setSampleRate(sampleRate)) {
        unsigned reported = sampleRate;
        getSampleRate(reported);
        setSampleRate(reported);
    }
    if (sampleRate != rateBefore)
        notifySampleRateChanged();
    start();
}

bool AggregatedDevice::getSampleRates(std::vector<unsigned>& rates)
{
    rates.clear();
    if (!isOpen() || members.empty())
        return false;
    for (auto& entry : members)
        if (entry.first->isClockMaster() && entry.first->getSampleRates(rates))
            return true;
    // A master whose query failed may have left entries behind, so the list is emptied before the
    // first member is asked.
    rates.clear();
    return members.begin()->first->getSampleRates(rates);
}

bool AggregatedDevice::getSampleRate(unsigned& rate) noexcept
{
    rate = isOpen() ? sampleRate : 0;
    return isOpen();
}

// Every open member is asked for the rate, but the group adopts what the master reports
// afterwards, or the first member when there is no master. True therefore means that the group's
// resulting rate equals the requested one, not that each member accepted it.
bool AggregatedDevice::setSampleRate(unsigned rate)
{
    if (!isOpen() || isRunning())
        return false;
    QV::GP::ScopedCriticalSection guard(lock);
    const bool haveMaster = chooseClockMaster();
    for (auto& [member, state] : members) {
        state.skipNext.store(false);
        if (member->isOpen() && member->setSampleRate(rate) && member->isClockMaster())
            takeRateAndSize(member);
    }
    if (!haveMaster && !members.empty())
        takeRateAndSize(members.begin()->first);
    return rate == sampleRate;
}

bool AggregatedDevice::getBufferSize(int& frames) noexcept
{
    frames = isOpen() ? static_cast<int>(bufferSize) : 0;
    return isOpen();
}

bool AggregatedDevice::setBufferSize(int& frames)
{
    if (!isOpen() || isRunning())
        return false;
    for (auto& entry : members) {
        AudioDevice* member = entry.first;
        // Each member gets its own copy, so an adjustment by one does not reach the next, and the
        // caller's `frames` stays unchanged.
        int asked = frames;
        int used = 0;
        if (member->setBufferSize(asked) && member->isClockMaster() && member->getBufferSize(used)
            && used >= 0)
            bufferSize = static_cast<uint32_t>(used);
    }
    // Only the master can change `bufferSize`. If 256 is asked and the master uses 512, the group
    // is at 512 and the result is false.
    return frames >= 0 && static_cast<uint32_t>(frames) == bufferSize;
}

bool AggregatedDevice::canSetBufferSize()
{
    if (!isOpen())
        return false;
    for (auto& entry : members)
        if (!entry.first->canSetBufferSize())
            return false;
    return true;
}

bool AggregatedDevice::getBufferSizeLimits(int& minimum, int& maximum)
{
    minimum = maximum = 0;
    if (!isOpen())
        return false;
    for (auto& entry : members)
        entry.first->getBufferSizeLimits(minimum, maximum);
    return true;
}

bool AggregatedDevice::getLatencies(unsigned& inputLatency, unsigned& outputLatency)
{
    inputLatency = outputLatency = 0;
    if (!isOpen())
        return false;
    for (auto& entry : members) {
        unsigned memberInput = 0;
        unsigned memberOutput = 0;
        if (entry.first->getLatencies(memberInput, memberOutput)) {
            // The two maxima are independent: members with 128/256 and 200/100 give 200/256.
            // Members that cannot report are left out.
            inputLatency = std::max(inputLatency, memberInput);
            outputLatency = std::max(outputLatency, memberOutput);
        }
    }
    return true;
}

// Writes the members' channel buffers into one flat table, using null for block channels beyond
// the allocated ones.
void AggregatedDevice::fillPointers(std::vector<float*>& pointers, bool outputSide)
{
    size_t position = 0;
    for (auto& entry : members) {
        AudioDevice* member = entry.first;
        const QV::AB::AudioBlock& block = outputSide ? member->getOutputBlock() : member->getInputBlock();
        float* const* buffers = outputSide ? member->getOutputBuffers() : member->getInputBuffers();
        const uint32_t allocated
            = outputSide ? member->getOutputBufferChannels() : member->getInputBufferChannels();
        // The tables hold at most kMaxChannels entries; member channels
        // beyond them are left out.
        for (uint32_t i = 0; i < block.channelCount && position + i < pointers.size(); ++i)
            pointers[position + i] = i < allocated ? buffers[i] : nullptr;
        // The offset advances by the device's channel count, not the block's, so table positions
        // match the indices `findMember` resolves.
        position += static_cast<size_t>(channelCount(member, outputSide));
    }
}

bool AggregatedDevice::prepareBuffers()
{
    QV::GP::ScopedCriticalSection guard(lock);
    int frames = 0;
    int inputs = 0;
    if (!isOpen() || !getBufferSize(frames) || !getNumInputChannels(inputs))
        return false;
    // Every entry starts as null, so a channel that no member fills stays recognisable as missing.
    inputPointers.assign(static_cast<size_t>(inputs), nullptr);
    int outputs = 0;
    if (!getNumOutputChannels(outputs))
        return false;
    outputPointers.assign(static_cast<size_t>(outputs), nullptr);

    // The engine reads and writes bufferSize frames through the members'
    // buffers: a member with shorter ones is asked for the group's size, and
    // the group cannot run while they stay shorter.
    for (auto& entry : members) {
        AudioDevice* member = entry.first;
        if (!buffersShorterThan(member, bufferSize))
            continue;
        int asked = static_cast<int>(bufferSize);
        member->setBufferSize(asked);
        // The qualified call runs the base class's buffer preparation directly, past any override,
        // and only on a member that is not running, whose buffers are not in use.
        if (!member->isRunning())
            member->AudioDevice::prepareBuffers();
        if (buffersShorterThan(member, bufferSize))
            return false;
    }

    // The tables are filled after the loop above, since resizing a member may replace the buffers
    // they point to.
    fillPointers(inputPointers, false);
    fillPointers(outputPointers, true);
    input.attach(
        static_cast<uint32_t>(inputs), bufferSize, inputs > 0 ? inputPointers.data() : nullptr, true);
    output.attach(
        static_cast<uint32_t>(outputs), bufferSize, outputs > 0 ? outputPointers.data() : nullptr, true);
    return true;
}

// Compares the members with one another, not with `sampleRate`. Closed or inactive members and
// those with an unknown or zero rate have no say, so a group without any comparable member agrees.
bool AggregatedDevice::ratesAgree() noexcept
{
    unsigned seen = 0;
    for (auto& entry : members) {
        AudioDevice* member = entry.first;
        unsigned rate = 0;
        if (!member->isOpen() || !member->hasActiveChannels() || !member->getSampleRate(rate) || rate == 0)
            continue;
        if (seen == 0)
            seen = rate;
        else if (rate != seen)
            return false;
    }
    return true;
}

void AggregatedDevice::stopMismatchedMembers()
{
    for (auto& entry : members) {
        AudioDevice* member = entry.first;
        unsigned rate = 0;
        if (member->isRunning() && member->getSampleRate(rate) && rate != sampleRate)
            member->stop();
    }
}

// Handles one finished period of a member. Suppose outputs A and B both have `skipNext` clear. A
// arrives, runs the engine, sets both flags and clears its own; B then finds its flag set, clears
// it and leaves the engine alone. The next arrival of A starts a new period. The order may be
// reversed, as whichever output comes first does the work.
void AggregatedDevice::memberProcessed(
    AudioDevice* member, int64_t inputTimeUs, int64_t outputTimeUs) noexcept
{
    const auto found = members.find(member);
    if (found == members.end())
        return;
    const bool master = member->isClockMaster();
    if (master) {
        // The captures of the period arrive before the engine runs.
        for (auto& entry : members)
            if (entry.first != member && entry.first->isRunning() && channelCount(entry.first, false) > 0)
                entry.first->serviceStream();
    }
    int frames = 0;
    // With no engine output to deliver, the block is cleared so that old samples are not played
    // again.
    if (!isRunning() || !member->getBufferSize(frames)) {
        QV::AB::AudioBlock& block = member->getOutputBlock();
        clearChannels(block, block.channelCount, block.frames);
        return;
    }
    const int outputs = channelCount(member, true);
    // The engine gets the earliest input time and the latest output time gathered in the period.
    if (channelCount(member, false) > 0)
        foldTime(minInputTime, static_cast<uint64_t>(inputTimeUs), false);
    if (outputs > 0)
        foldTime(maxOutputTime, static_cast<uint64_t>(outputTimeUs), true);
    // An input-only member adds its time stamp but does not run the engine.
    if (outputs == 0)
        return;
    MemberState& state = found->second;
    if (!state.skipNext.load(std::memory_order_acquire)) {
        // The audio callback must not wait for a start, stop or rate change, so it skips the
        // engine when the lock is taken. The stamps are then not reset and carry over.
        if (lock.tryEnter()) {
            // The group may have stopped between the first check and entering the lock, so the
            // flag is read again.
            if (isRunning())
                processAudio(
                    static_cast<int64_t>(minInputTime.load()), static_cast<int64_t>(maxOutputTime.load()));
            minInputTime.store(0);
            maxOutputTime.store(0);
            lock.leave();
        }
        // The flags are set even when the lock was not free, so the other outputs do not try again
        // within this period. They must be set before the master services those outputs below.
        for (auto& entry : members)
            entry.second.skipNext.store(true, std::memory_order_release);
        if (master) {
            // The other outputs deliver the period the engine just filled.
            for (auto& entry : members)
                if (entry.first != member && entry.first->isRunning() && !entry.first->isClockMaster()
                    && channelCount(entry.first, true) > 0)
                    entry.first->serviceStream();
        }
    }
    // Either the skip has now been used up or the loop above has just set this member's own flag;
    // in both cases its next period has to count as new.
    state.skipNext.store(false, std::memory_order_release);
}

// Brings the group to a rate that a member changed by itself. While the lock is held,
// `memberProcessed` cannot run the engine.
void AggregatedDevice::memberRateChanged(AudioDevice* member)
{
    unsigned rate = 0;
    if (!member->getSampleRate(rate))
        return;
    QV::GP::ScopedCriticalSection guard(lock);
    // Remembers which members were running, so that idle ones are not started at the end.
    std::vector<AudioDevice*> stopped;
    for (auto& entry : members) {
        if (entry.first->isRunning()) {
            entry.first->stop();
            stopped.push_back(entry.first);
        }
    }
    // An inactive member does not impose its rate on the group, though the running members are
    // still stopped and restarted and the change is still announced.
    if (member->hasActiveChannels()) {
        for (auto& entry : members)
            if (entry.first != member && entry.first->isOpen())
                entry.first->setSampleRate(rate);
        for (auto& entry : members) {
            if (entry.first->isClockMaster()) {
                unsigned masterRate = 0;
                // The group's rate comes from the master, not from `rate`, because the master may
                // not have accepted it. Without a master it stays as it was.
                if (entry.first->getSampleRate(masterRate))
                    sampleRate = masterRate;
                break;
            }
        }
        for (auto& entry : members) {
            int asked = static_cast<int>(bufferSize);
            int used = 0;
            // The size is asked for again after the rate change, and the master's actual size is
            // taken over as in `open`.
            entry.first->setBufferSize(asked);
            if (entry.first->isClockMaster() && entry.first->getBufferSize(used) && used >= 0)
                bufferSize = static_cast<uint32_t>(used);
        }
    }
    for (AudioDevice* restarted : stopped)
        restarted->start();
    notifySampleRateChanged();
}

} // namespace QV::QSA
