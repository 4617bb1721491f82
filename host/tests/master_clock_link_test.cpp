// The network clock: its command queue (order, the 128-record pool and what
// happens when it is exhausted), the host-time filter, a start that waits
// for its beat and the MIDI it sends, all on a scripted timeline; the
// host's standard clocks, whose Link timeline stays disabled; and two clocks
// on real Link timelines, which a child process enables only inside a
// network of its own where loopback is the one interface up.

#include "host/master_clock_link.h"

#include "host/clock_command_queue.h"
#include "host/host_clocks.h"
#include "host/link_timeline.h"
#include "host/master_clock_midi.h"

#include "testsupport/allocation_counter.h"
#include "varave/abcore/event_queue.h"
#include "varave/gp/block_allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using QV::AB::BeatTickTime;
using QV::AB::ClockCommand;
using QV::AB::ClockCommandQueue;
using QV::AB::EventList;
using QV::AB::EventNode;
using QV::AB::MasterClockLink;
using QV::AB::NetworkTimeline;

// A timeline without peers (unless told), at a constant tempo between
// changes, on a host clock the test moves.
class ScriptedTimeline final : public NetworkTimeline {
public:
    void capture() noexcept override { ++captures; }
    void commit() noexcept override { ++commits; }
    double tempo() const noexcept override { return bpm; }
    void setTempo(double next, int64_t at) noexcept override
    {
        originBeat = beatAtTime(at, 4.0);
        originTime = at;
        bpm = std::clamp(next, 20.0, 999.0);
    }
    double beatAtTime(int64_t micros, double) const noexcept override
    {
        return originBeat + double(micros - originTime) * bpm / 60e6;
    }
    void requestBeatAtTime(double beat, int64_t micros, double quantum) noexcept override
    {
        if (peerCount == 0) {
            originBeat = beat;
            originTime = micros;
            return;
        }
        // With peers the beat keeps the session's phase: it comes at the
        // next time the bar's phase matches.
        const double now = beatAtTime(micros, quantum);
        const double phase = std::fmod(now, quantum);
        const double wait = phase == 0.0 ? 0.0 : quantum - phase;
        originBeat = beat;
        originTime = micros + int64_t(std::llround(wait * 60e6 / bpm));
    }
    std::size_t peers() const noexcept override { return peerCount; }
    int64_t hostMicros() const noexcept override { return now; }
    void enable(bool) override { }

    double bpm = 120.0;
    double originBeat = 0.0;
    int64_t originTime = 0;
    int64_t now = 1'000'000;
    std::size_t peerCount = 0;
    int captures = 0;
    int commits = 0;
};

class LinkClockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto line = std::make_unique<ScriptedTimeline>();
        timeline = line.get();
        clock = std::make_unique<MasterClockLink>(nullptr, 120.0f, std::move(line));
    }
    // One block of 441 frames (10 ms at the clock's 44.1 kHz), the host
    // clock moving with it.
    void block(int64_t jitter = 0)
    {
        timeline->now = hostTime + jitter;
        clock->processBlock(input, output, engine, 0, 441, 0);
        hostTime += 10'000;
    }
    std::vector<uint8_t> sent() const
    {
        std::vector<uint8_t> statuses;
        for (const EventNode* node = output.first(); node != nullptr; node = node->next)
            statuses.push_back(node->event.status);
        return statuses;
    }

    QV::GP::Atomic::RegularAllocator pool { sizeof(EventNode), 4096, 0, 0 };
    EventList input { pool };
    EventList output { pool };
    EventList engine { pool };
    ScriptedTimeline* timeline = nullptr;
    std::unique_ptr<MasterClockLink> clock;
    int64_t hostTime = 1'000'000;
};

TEST(ClockCommandQueue, RunsCommandsInOrderAndDropsWhatThePoolCannotHold)
{
    ClockCommandQueue queue;
    std::vector<ClockCommand*> taken;
    for (uint32_t i = 0; i < ClockCommandQueue::kRecords; ++i) {
        ClockCommand* c = queue.acquire();
        ASSERT_NE(c, nullptr) << i;
        c->hasTempo = true;
        c->tempo = float(i);
        taken.push_back(c);
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(taken[0]) % 64, 0u) << "one block on a 64-byte boundary";
    EXPECT_EQ(queue.acquire(), nullptr);
    EXPECT_EQ(queue.droppedCount(), 1u);
    for (ClockCommand* c : taken)
        queue.push(c);
    int drained = 0;
    {
        zt::CountAllocations counter;
        queue.drain([&](const ClockCommand& c) { drained += c.hasTempo ? 1 : 0; });
        EXPECT_EQ(counter.count(), 0);
    }
    EXPECT_EQ(drained, int(ClockCommandQueue::kRecords));
    std::vector<float> order;
    order.reserve(ClockCommandQueue::kRecords);
    // Every record is free again, and comes back cleared.
    for (uint32_t i = 0; i < ClockCommandQueue::kRecords; ++i) {
        ClockCommand* c = queue.acquire();
        ASSERT_NE(c, nullptr);
        EXPECT_FALSE(c->hasTempo);
        c->hasTempo = true;
        c->tempo = float(i);
        queue.push(c);
    }
    queue.drain([&](const ClockCommand& c) { order.push_back(c.tempo); });
    ASSERT_EQ(order.size(), ClockCommandQueue::kRecords);
    for (uint32_t i = 0; i < ClockCommandQueue::kRecords; ++i)
        ASSERT_EQ(order[i], float(i)) << "in the order they were made";
}

TEST_F(LinkClockTest, RequestsBeyondThePoolAreDroppedAndCounted)
{
    for (int i = 0; i < 130; ++i)
        clock->setTempo(100.0f + float(i));
    EXPECT_EQ(clock->droppedRequests(), 2u);
    block();
    EXPECT_EQ(clock->tempo, 227.0f) << "the last request the pool held";
    clock->setTempo(90.0f);
    EXPECT_EQ(clock->droppedRequests(), 2u);
    block();
    EXPECT_EQ(clock->tempo, 90.0f);
    // The timeline's own range holds.
    clock->setTempo(5000.0f);
    block();
    EXPECT_EQ(clock->tempo, 999.0f);
}

TEST_F(LinkClockTest, TheHostTimeFilterSmoothsJitterAndIsClearedOnALatencyChange)
{
    const int jitters[] = { 700, -400, 900, -800, 300, -600 };
    for (int i = 0; i < 600; ++i)
        block(jitters[i % 6]);
    // The filtered host time of the last block lies on the steady line
    // through the blocks, far closer than the jitter.
    EXPECT_NEAR(double(clock->lastFilteredHostTime()), double(hostTime - 10'000), 150.0);

    // A latency change clears it: the next block takes the clock as it is.
    clock->storeOutputLatency(5000);
    clock->clearHostTimeFilter();
    block(3000);
    EXPECT_EQ(clock->lastFilteredHostTime(), hostTime - 10'000 + 3000);
}

TEST_F(LinkClockTest, AStartWaitsForItsBeatAndTheMasterSendsFromTheTimeline)
{
    clock->setSyncMode(2);
    clock->setSyncMode(1);
    EXPECT_EQ(clock->mode, 0u) << "no slave mode";
    clock->setSyncMode(2);

    // Without peers a start takes effect at once, on the next sixteenth.
    clock->play();
    block();
    EXPECT_TRUE(clock->playing);
    EXPECT_FALSE(clock->startPending());
    std::vector<uint8_t> first = sent();
    ASSERT_GE(first.size(), 3u);
    EXPECT_EQ(first[0], 0xF2);
    EXPECT_EQ(first[1], 0xFA) << "from 0";
    // 10 ms at 120 bpm is 0.02 beats: the block carries one clock at most.
    output.clear();
    int clocks = 0;
    for (int i = 0; i < 100; ++i) { // one second: two beats, 48 clocks
        block();
        for (uint8_t s : sent())
            clocks += s == 0xF8;
        output.clear();
    }
    EXPECT_NEAR(clocks, 48, 1);
    EXPECT_NEAR(clock->position.beatsReal, 2.0, 0.05);

    // Stop: 0xFC goes out; with peers a start waits for the next bar.
    clock->stop(false);
    block();
    ASSERT_FALSE(sent().empty());
    EXPECT_EQ(sent()[0], 0xFC);
    output.clear();
    timeline->peerCount = 1;
    clock->play();
    block();
    EXPECT_TRUE(clock->startPending());
    EXPECT_EQ(clock->pendingStartBeat(), 4.0) << "the next bar of 4/4";
    int blocks = 1;
    while (clock->startPending() && blocks < 400) {
        block();
        ++blocks;
    }
    EXPECT_TRUE(clock->playing);
    EXPECT_GT(blocks, 1);
    bool started = false;
    for (uint8_t s : sent())
        started = started || s == 0xFA;
    EXPECT_TRUE(started) << "with peers a start is a start";
}

TEST_F(LinkClockTest, BlocksAllocateNothing)
{
    clock->setSyncMode(2);
    clock->play();
    block();
    zt::CountAllocations counter;
    for (int i = 0; i < 50; ++i) {
        clock->setTempo(121.0f + float(i));
        clock->setPosition(BeatTickTime(i, 0));
        block(i % 3 * 100);
        output.clear();
    }
    EXPECT_EQ(counter.count(), 0);
}

TEST(StandardClocks, TheHostMakesBothWithTheNetworkClockDisabled)
{
    QV::AB::InterfaceQSA host(0, 2, QV::AB::makeStandardClocks);
    const QV::AB::HostClocks& clocks = host.hostClocks();
    EXPECT_EQ(host.currentClock(), clocks.midi.get());
    ASSERT_NE(dynamic_cast<QV::AB::MasterClockMidi*>(clocks.midi.get()), nullptr);
    auto* network = dynamic_cast<MasterClockLink*>(clocks.network.get());
    ASSERT_NE(network, nullptr);
    EXPECT_EQ(clocks.networkLatency, network);
    EXPECT_EQ(network->timeline().peers(), 0u);
    EXPECT_EQ(network->tempo, 120.0f);
}

// --- Two Link sessions in a private network ---

bool writeText(const char* path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    return bool(out.flush());
}

// Moves this (single-threaded) process into a network namespace of its
// own, with loopback up, able to multicast and routed for the multicast
// groups, as `unshare -rn` and `ip` would. Empty on success, else why not.
std::string enterPrivateNetwork()
{
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0) {
        // Root inside, as `unshare -r`: the network set-up below needs it.
        writeText("/proc/self/setgroups", "deny");
        if (!writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
            || !writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return "cannot map the user into the new user namespace";
    } else {
        const int userError = errno;
        // A chroot refuses user namespaces; real root may still make the
        // network one alone.
        if (unshare(CLONE_NEWNET) != 0)
            return std::string("cannot make a network namespace (unshare: ") + std::strerror(userError) + ", "
                + std::strerror(errno) + ")";
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::string("no socket in the new namespace: ") + std::strerror(errno);
    ifreq request {};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    std::string failure;
    if (ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
        failure = std::string("cannot read loopback's flags: ") + std::strerror(errno);
    } else {
        request.ifr_flags = short(request.ifr_flags | IFF_UP | IFF_MULTICAST);
        if (ioctl(fd, SIOCSIFFLAGS, &request) != 0)
            failure = std::string("cannot bring loopback up: ") + std::strerror(errno);
    }
    if (failure.empty()) {
        // 224.0.0.0/4 dev lo
        rtentry route {};
        auto* destination = reinterpret_cast<sockaddr_in*>(&route.rt_dst);
        destination->sin_family = AF_INET;
        destination->sin_addr.s_addr = htonl(0xE0000000u);
        auto* mask = reinterpret_cast<sockaddr_in*>(&route.rt_genmask);
        mask->sin_family = AF_INET;
        mask->sin_addr.s_addr = htonl(0xF0000000u);
        route.rt_flags = RTF_UP;
        char device[] = "lo";
        route.rt_dev = device;
        if (ioctl(fd, SIOCADDRT, &route) != 0)
            failure = std::string("cannot route multicast to loopback: ") + std::strerror(errno);
    }
    close(fd);
    return failure;
}

// The guard before any Link session is enabled: every interface that is up
// (Link binds to the addresses of those only) is a loopback interface with
// loopback addresses, and at least one IPv4 loopback address is there for
// Link to use. A fresh namespace may also list tunnel devices, which stay
// down and have no address.
bool onlyLoopbackIsUp()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool loopbackV4 = false;
    bool other = false;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if ((entry->ifa_flags & IFF_UP) == 0)
            continue;
        if ((entry->ifa_flags & IFF_LOOPBACK) == 0) {
            other = true;
            continue;
        }
        if (entry->ifa_addr == nullptr)
            continue;
        if (entry->ifa_addr->sa_family == AF_INET) {
            const uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
            if ((address >> 24) == 127)
                loopbackV4 = true;
            else
                other = true;
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            const in6_addr& address = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr;
            if (!IN6_IS_ADDR_LOOPBACK(&address))
                other = true;
        }
    }
    freeifaddrs(list);
    return loopbackV4 && !other;
}

// What the Link threads tell the test.
struct SessionEvents {
    std::mutex lock;
    std::condition_variable changed;
    std::size_t peers[2] = {};
    double tempo[2] = {};

    template <class Condition>
    bool waitFor(Condition condition)
    {
        std::unique_lock<std::mutex> held(lock);
        return changed.wait_for(held, std::chrono::seconds(20), [&] { return condition(*this); });
    }
};

// Runs in the child, inside its namespace. "" when the two clocks agreed,
// else what went wrong.
std::string twoClocksAgreeOnTempo()
{
    if (!onlyLoopbackIsUp())
        return "refused to enable Link: an interface other than loopback is up";
    SessionEvents events;
    QV::GP::Atomic::RegularAllocator pool { sizeof(EventNode), 256, 0, 0 };
    EventList input { pool };
    EventList output { pool };
    EventList engine { pool };
    std::unique_ptr<MasterClockLink> clocks[2];
    QV::AB::LinkTimeline* lines[2] = {};
    for (int i = 0; i < 2; ++i) {
        auto line = std::make_unique<QV::AB::LinkTimeline>(120.0);
        lines[i] = line.get();
        line->onPeersChanged([&events, i](std::size_t count) {
            std::lock_guard<std::mutex> held(events.lock);
            events.peers[i] = count;
            events.changed.notify_all();
        });
        line->onTempoChanged([&events, i](double bpm) {
            std::lock_guard<std::mutex> held(events.lock);
            events.tempo[i] = bpm;
            events.changed.notify_all();
        });
        clocks[i] = std::make_unique<MasterClockLink>(nullptr, 120.0f, std::move(line));
    }
    std::string failure;
    for (QV::AB::LinkTimeline* line : lines)
        line->enable(true);
    if (!events.waitFor([](const SessionEvents& e) { return e.peers[0] == 1 && e.peers[1] == 1; })) {
        failure = "the two sessions did not find each other on loopback";
    } else {
        clocks[0]->setTempo(141.0f);
        clocks[0]->processBlock(input, output, engine, 0, 441, 0);
        if (std::fabs(clocks[0]->getTempo() - 141.0f) > 0.01f)
            failure = "the first clock did not take its own tempo";
        else if (!events.waitFor([](const SessionEvents& e) { return std::fabs(e.tempo[1] - 141.0) < 0.01; }))
            failure = "the second session never heard the new tempo";
        clocks[1]->processBlock(input, output, engine, 0, 441, 0);
        if (failure.empty() && std::fabs(clocks[1]->getTempo() - 141.0f) > 0.01f)
            failure = "the second clock reports " + std::to_string(clocks[1]->getTempo()) + " bpm";
    }
    for (QV::AB::LinkTimeline* line : lines)
        line->enable(false);
    return failure;
}

TEST(LinkSession, TwoClocksInAPrivateNetworkAgreeOnTempo)
{
    // The child makes the namespace (a process cannot leave one) and reports
    // one line: 'o' agreed, 's' and why there is no namespace, 'f' and what
    // failed.
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeEnds[0]);
        std::string report;
        const std::string why = enterPrivateNetwork();
        if (!why.empty())
            report = "s" + why;
        else if (const std::string failure = twoClocksAgreeOnTempo(); !failure.empty())
            report = "f" + failure;
        else
            report = "o";
        const ssize_t written = write(pipeEnds[1], report.data(), report.size());
        _exit(written == ssize_t(report.size()) ? 0 : 1);
    }
    close(pipeEnds[1]);
    std::string report;
    char buffer[256];
    pollfd readable { pipeEnds[0], POLLIN, 0 };
    // Generous: the child waits at most 20 s per step itself.
    bool ended = false;
    while (!ended && poll(&readable, 1, 60'000) == 1) {
        const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
        ended = got <= 0;
        if (got > 0)
            report.append(buffer, size_t(got));
    }
    close(pipeEnds[0]);
    if (!ended)
        kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_FALSE(report.empty()) << "the child reported nothing (status " << status << ")";
    if (report[0] == 's')
        GTEST_SKIP() << "no private network namespace here, so Link stays off: " << report.substr(1);
    EXPECT_EQ(report, "o") << report.substr(1);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace
