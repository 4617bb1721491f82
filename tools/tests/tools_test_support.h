#pragma once
// What the tests of tools/ share: quoting for the shell, Debian's python3,
// and the render benchmark program of this build.

#include <filesystem>
#include <string>

namespace toolstest {

inline std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// Debian's interpreter, the one its packages (mido, numpy) serve, even when
// PATH puts another python3 first.
inline std::string python()
{
    return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// bench_render_midi of this build: beside this test program (the test
// build makes it in tools/), or in bench/ when the build has the
// benchmarks; empty when neither exists.
inline std::filesystem::path renderBenchmark()
{
    namespace fs = std::filesystem;
    const fs::path self = fs::read_symlink("/proc/self/exe").parent_path();
    for (const fs::path& candidate : {self / "bench_render_midi", self.parent_path() / "bench" / "bench_render_midi"})
        if (fs::exists(candidate))
            return candidate;
    return {};
}

} // namespace toolstest
