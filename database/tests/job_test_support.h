#pragma once
// For tests of the database's stepped jobs: an indicator that records what a
// job tells it.

#include "ui/window/timer_job.h"

#include <string>
#include <vector>

namespace dbtest {

class RecordingIndicator : public QV::UIA::ProgressIndicator {
public:
    void started() override { ++starts; }
    void progressText(const std::string& text) override { texts.push_back(text); }
    void progressFraction(double) override {}
    void finished() override { ++finishes; }
    bool mayContinue() override { return true; }

    int starts = 0;
    int finishes = 0;
    std::vector<std::string> texts;
};

} // namespace dbtest
