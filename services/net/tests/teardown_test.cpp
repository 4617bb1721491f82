// The logging base's teardown releases what its sink holds.

#include "services/support/service_log.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class Logged : public QV::Pelvar::SupportsLogging {
public:
    void holdInSink(std::shared_ptr<int> target)
    {
        setLogSink([target](const std::string&, unsigned) { (void)target; });
    }
};

TEST(SupportsLoggingTeardownTest, TheSinkTargetIsReleased)
{
    auto target = std::make_shared<int>(7);
    {
        Logged logged;
        logged.holdInSink(target);
        EXPECT_EQ(target.use_count(), 2);
    }
    EXPECT_EQ(target.use_count(), 1);
}

} // namespace
