// The connection service: worker threads per registration, start and stop.

#include "services/net/network.h"
#include "services/net/network_worker.h"
#include "services/net/socket2.h"

#include "net_test_support.h"

#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <gtest/gtest.h>

#include <future>

using namespace QV::Pelvar;

namespace {

ConnectionBase* fakeConnection(int n)
{
    static char slots[16];
    return reinterpret_cast<ConnectionBase*>(&slots[n]);
}

TEST(NetworkTest, OneWorkerPerRegistrationUpToTheMaximum)
{
    Network network;
    EXPECT_EQ(network.registerConnection(fakeConnection(0)), nullptr) << "not started";
    EXPECT_EQ(network.connectionCount(), 0u);

    ASSERT_EQ(network.start(4), 0u);
    EXPECT_EQ(network.start(4), 1u);
    EXPECT_EQ(network.workerCount(), 1u);
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(network.registerConnection(fakeConnection(i)), nullptr);
    EXPECT_EQ(network.workerCount(), 4u);
    EXPECT_NE(network.registerConnection(fakeConnection(3)), nullptr);
    EXPECT_EQ(network.workerCount(), 4u) << "a fifth registration adds none";
    EXPECT_EQ(network.registerConnection(fakeConnection(3)), nullptr) << "registered already";

    EXPECT_EQ(network.stop(), 3u);
    for (int i = 0; i < 4; ++i)
        network.unregisterConnection(fakeConnection(i));
    EXPECT_EQ(network.stop(), 0u);
    EXPECT_EQ(network.stop(), 2u);
    EXPECT_EQ(network.workerCount(), 0u);

    // Started again, it serves.
    ASSERT_EQ(network.start(0), 0u);
    EXPECT_EQ(network.maxThreads(), 1u);
    asio::io_context* io = network.registerConnection(fakeConnection(0));
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(network.workerCount(), 1u);
    std::promise<void> ran;
    asio::post(*io, [&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(net_test::kWaitBound), std::future_status::ready);
    network.unregisterConnection(fakeConnection(0));
    EXPECT_EQ(network.stop(), 0u);
}

TEST(NetworkTest, StopWaitsForTheLastConnection)
{
    Network& network = Network::instance();
    network.start(4);
    auto socket = std::make_unique<Socket2>();
    ASSERT_TRUE(socket->hasIoService());
    EXPECT_EQ(network.stop(), 3u);
    socket.reset();
    EXPECT_EQ(network.stop(), 0u);
    ASSERT_EQ(network.start(4), 0u);
    Socket2 again;
    EXPECT_EQ(again.state(), 1);
}

TEST(NetworkTest, ASocketMadeWhileStoppedRefusesToConnect)
{
    Network& network = Network::instance();
    network.start(4);
    ASSERT_EQ(network.stop(), 0u);
    {
        Socket2 socket;
        EXPECT_EQ(socket.state(), 14);
        EXPECT_EQ(socket.lastError(), 1u);
        EXPECT_EQ(socket.connect("localhost", "80", false), 1u);
    }
    network.start(4);
}

TEST(NetworkTest, TheEngineStartsAndStopsTheService)
{
    Network& network = Network::instance();
    network.start(4);
    ASSERT_EQ(network.stop(), 0u);
    NetworkEngineWorker worker;
    EXPECT_TRUE(worker.start(4));
    EXPECT_FALSE(worker.start(4)) << "started already";
    {
        Socket2 live;
        worker.stop();
        EXPECT_TRUE(network.started()) << "a live connection keeps it running";
    }
    worker.stop();
    EXPECT_FALSE(network.started());
    network.start(4);
}

} // namespace
