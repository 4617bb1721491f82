#pragma once
// The loopback file server of the download tests (data/range_server.py):
// files put into its folder are served with byte ranges; every request is
// logged for the tests to count.

#include "services/net/tests/net_test_support.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace download_test {

namespace fs = std::filesystem;
using namespace net_test;

class RangeServer {
public:
    explicit RangeServer(const fs::path& folder)
        : folder_(folder)
    {
        fs::create_directories(folder / "files");
        const std::string command = "exec python3 '"
            + (zt::sourceDir() / "services/download/tests/data/range_server.py").string() + "' '" + folder.string()
            + "' 2>/dev/null";
        pipe_ = ::popen(command.c_str(), "r");
        if (pipe_ == nullptr || std::fscanf(pipe_, "%d %d", &port_, &pid_) != 2)
            ADD_FAILURE() << "the range server did not start";
    }
    ~RangeServer()
    {
        if (pid_ > 0)
            ::kill(pid_, SIGTERM);
        if (pipe_ != nullptr)
            ::pclose(pipe_);
    }
    void put(const std::string& name, const std::string& bytes) { zt::writeFile(folder_ / "files" / name, bytes); }
    std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + name; }
    std::vector<std::string> requests() const
    {
        std::vector<std::string> lines;
        std::ifstream in(folder_ / "requests.log");
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

private:
    fs::path folder_;
    FILE* pipe_ = nullptr;
    int pid_ = 0;
    int port_ = 0;
};

// Bytes that differ from part to part.
inline std::string bytesOf(std::size_t n, char seed)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(seed + static_cast<char>(i % 61));
    return s;
}

} // namespace download_test
