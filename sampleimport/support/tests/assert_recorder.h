/*
 * Installs itself as the assert sink on construction and puts the earlier sink back on
 * destruction, so a test can count the failed checks of the calls in between. Nested recorders
 * must therefore end in reverse order of creation.
 */
#pragma once
// Records the failed-check reports made while it is installed.

#include "sampleimport/support/assert_failed.h"

#include <string>
#include <vector>

namespace morvex::test {

class AssertRecorder : public AssertSink {
public:
    struct Report {
        std::string source;
        std::string function;
    };

    AssertRecorder() : previous_(SetAssertSink(this)) {}
    ~AssertRecorder() override { SetAssertSink(previous_); }
    // A copy's destructor would restore the sink a second time.
    AssertRecorder(const AssertRecorder&) = delete;
    AssertRecorder& operator=(const AssertRecorder&) = delete;

    // The unnamed third argument is not kept.
    void report(const char* source, const char* function, int) noexcept override
    {
        reports.push_back({ source, function });
    }

    std::size_t count() const { return reports.size(); }
    // How many reports named `function`.
    std::size_t count(const std::string& function) const
    {
        std::size_t n = 0;
        for (const Report& r : reports)
            n += r.function == function ? 1 : 0;
        return n;
    }
    void clear() { reports.clear(); }

    std::vector<Report> reports;

private:
    AssertSink* previous_;
};

} // namespace morvex::test
