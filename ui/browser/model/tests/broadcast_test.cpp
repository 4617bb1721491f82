// The browser's change broadcaster: order, listeners leaving or joining
// during a broadcast, dropped nested broadcasts, and the null notice when
// the broadcaster goes (also from inside its own broadcast).
#include "ui/browser/model/broadcast.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using BRWS::Broadcast;

// Records what it hears into a shared log and runs a reaction on each call.
class Recorder : public Broadcast::Listener {
public:
    Recorder(std::string name, std::vector<std::string>& log) : name(std::move(name)), log(log) {}
    void changed(Broadcast* broadcaster) override
    {
        log.push_back(name + (broadcaster ? "" : ":null"));
        if (react)
            react(broadcaster);
    }
    std::string name;
    std::vector<std::string>& log;
    std::function<void(Broadcast*)> react;
};

TEST(BrowserBroadcast, ListenersHearInSubscriptionOrderAndMayLeaveOrJoinMidWalk)
{
    std::vector<std::string> log;
    Recorder a("a", log), b("b", log), c("c", log), late("late", log);
    Broadcast broadcaster;
    broadcaster.addListener(&a, false);
    broadcaster.addListener(&b, true); // told at once
    broadcaster.addListener(&c, false);
    EXPECT_EQ(log, std::vector<std::string>{"b"});

    // a takes b out before b's turn, and brings in a listener the same walk
    // reaches; b is not called, the others are.
    log.clear();
    a.react = [&](Broadcast* from) {
        from->removeListener(&b);
        from->addListener(&late, false);
        a.react = nullptr;
    };
    broadcaster.broadcast();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c", "late"}));
    EXPECT_EQ(broadcaster.listenerCount(), 3u) << "b's entry is gone after the walk";

    // A listener that leaves itself during the walk.
    log.clear();
    c.react = [&](Broadcast* from) { from->removeListener(&c); };
    broadcaster.broadcast();
    broadcaster.broadcast();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c", "late", "a", "late"}));
    broadcaster.removeListener(&c); // not subscribed: nothing
    EXPECT_EQ(broadcaster.listenerCount(), 2u);
}

TEST(BrowserBroadcast, ABroadcastFromInsideAListenerIsDropped)
{
    std::vector<std::string> log;
    Recorder a("a", log), b("b", log);
    Broadcast broadcaster;
    a.react = [](Broadcast* from) {
        if (from)
            from->broadcast();
    };
    broadcaster.addListener(&a, false);
    broadcaster.addListener(&b, false);
    broadcaster.broadcast();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    broadcaster.broadcast();
    EXPECT_EQ(log.size(), 4u) << "the next broadcast runs again";
}

TEST(BrowserBroadcast, GoingAwayTellsEveryListenerOnceWithNull)
{
    struct Case {
        const char* what;
        bool firstLeaves;
        bool secondLeaves;
    };
    const Case cases[] = {
        {"both leave when told", true, true},
        {"the first stays subscribed", false, true},
        {"neither leaves", false, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> log;
        auto broadcaster = std::make_unique<Broadcast>();
        // A listener keeps the broadcaster it subscribed to.
        Broadcast* subscribed = broadcaster.get();
        Recorder first("first", log), second("second", log);
        first.react = [&](Broadcast*) {
            if (c.firstLeaves)
                subscribed->removeListener(&first);
        };
        second.react = [&](Broadcast*) {
            if (c.secondLeaves)
                subscribed->removeListener(&second);
        };
        broadcaster->addListener(&first, false);
        broadcaster->addListener(&second, false);
        broadcaster.reset();
        EXPECT_EQ(log, (std::vector<std::string>{"first:null", "second:null"})) << c.what;
    }
}

TEST(BrowserBroadcast, ABroadcasterDestroyedByItsOwnListenerEndsTheWalk)
{
    std::vector<std::string> log;
    auto broadcaster = std::make_unique<Broadcast>();
    Recorder a("a", log), b("b", log);
    a.react = [&](Broadcast* from) {
        if (from)
            broadcaster.reset();
    };
    broadcaster->addListener(&a, false);
    broadcaster->addListener(&b, false);
    broadcaster->broadcast();
    // b hears the going-away but never a change from a gone owner.
    EXPECT_EQ(log, (std::vector<std::string>{"a", "a:null", "b:null"}));
    EXPECT_EQ(broadcaster, nullptr);
}

} // namespace
