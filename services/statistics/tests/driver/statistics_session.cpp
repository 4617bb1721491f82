// One program session of the usage statistics, for the statistics tests:
// the start and the stop the program makes, with the environment the test
// sets (registry, configuration server).
//
//   statistics_session <local-app-data-folder> crash
//       starts, tracks one event and ends without stopping
//   statistics_session <local-app-data-folder> session <events> [fake-clock]
//       starts, tracks that many events and stops; with the fake clock the
//       waits pass at once, and the main thread's waits are printed as
//       "wait <ms> <expired>" lines

#include "services/statistics/application_statistics.h"
#include "services/statistics/statistics.h"
#include "services/statistics/tests/statistics_fake_clock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const std::string folder = argv[1];
    const std::string mode = argv[2];
    std::unique_ptr<statistics_test::FakeStatisticsClock> clock;
    if (argc > 4 && std::strcmp(argv[4], "fake-clock") == 0) {
        clock = std::make_unique<statistics_test::FakeStatisticsClock>(true);
        qv::tovk::setStatisticsClock(clock.get());
    }
    qv::tovk::startEngineStatistics("Zantrel 5", qv::tovk::HostRecord{}, folder);
    const int events = argc > 3 ? std::atoi(argv[3]) : 1;
    for (int i = 0; i < events; ++i)
        qv::tovk::trackStatisticsEvent(qv::tovk::Event("Editor open", true), nullptr);
    if (mode == "crash")
        std::_Exit(3);
    qv::tovk::stopEngineStatistics();
    if (clock) {
        for (const auto& wait : clock->waits())
            if (wait.thread == std::this_thread::get_id())
                std::printf("wait %lld %d\n", static_cast<long long>(wait.ticks / qv::tovk::kTicksPerMillisecond),
                            wait.expired ? 1 : 0);
        qv::tovk::setStatisticsClock(nullptr);
    }
    return 0;
}
