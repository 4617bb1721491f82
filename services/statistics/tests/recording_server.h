#pragma once
// The loopback HTTP server of tests/data/recording_server.py as a test
// holds it: what it answers, what it received, and the JSON a statistics
// post carries. The statistics tests and the program's start test use it.

#include "testsupport/test_support.h"
#include "varave/gp/base64.h"

#include <gtest/gtest.h>

// After gtest: the REST library's U() macro would break its templates.
#include <cpprest/json.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <signal.h>
#include <vector>

namespace statistics_test {

// The loopback server of tests/data/recording_server.py, in a folder of its
// own, stopped by the destructor.
class RecordingServer {
public:
    RecordingServer()
    {
        const std::string command =
            "exec python3 '" + (zt::sourceDir() / "services/statistics/tests/data/recording_server.py").string() + "' '" +
            dir_.path().string() + "' 2>/dev/null";
        pipe_ = ::popen(command.c_str(), "r");
        if (pipe_ == nullptr || std::fscanf(pipe_, "%d %d", &port_, &pid_) != 2)
            ADD_FAILURE() << "the recording server did not start";
    }
    ~RecordingServer()
    {
        if (pid_ > 0)
            ::kill(pid_, SIGTERM);
        if (pipe_ != nullptr)
            ::pclose(pipe_);
    }
    RecordingServer(const RecordingServer&) = delete;
    RecordingServer& operator=(const RecordingServer&) = delete;

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::string base() const { return url(""); }

    // Answers the path with the status and body from now on.
    void respond(const std::string& path, int status, const std::string& body)
    {
        responses_[path] = web::json::value::object(
            {{"status", web::json::value::number(status)}, {"body", web::json::value::string(body)}});
        zt::writeFile(dir_ / "responses.json", responses_.serialize());
    }

    // The path's first requests get these statuses, then `status`; the
    // requests numbered in `hold` wait for release().
    void respond(const std::string& path, int status, const std::string& body, const std::vector<int>& statuses,
                 const std::vector<int>& hold)
    {
        web::json::value response = web::json::value::object(
            {{"status", web::json::value::number(status)}, {"body", web::json::value::string(body)}});
        response["statuses"] = web::json::value::array();
        for (size_t i = 0; i < statuses.size(); ++i)
            response["statuses"][i] = web::json::value::number(statuses[i]);
        response["hold"] = web::json::value::array();
        for (size_t i = 0; i < hold.size(); ++i)
            response["hold"][i] = web::json::value::number(hold[i]);
        responses_[path] = response;
        zt::writeFile(dir_ / "responses.json", responses_.serialize());
        zt::writeFile(dir_ / "hold", std::string("held"));
    }
    void release() { std::filesystem::remove(dir_ / "hold"); }
    // Wait (at most 10 s) until the server has received that many posts or
    // requests.
    bool awaitPosts(size_t count) const { return awaitCount(count, true); }
    bool awaitRequests(size_t count) const { return awaitCount(count, false); }

    struct Request {
        std::string method, path, body, contentType;
    };
    std::vector<Request> requests() const
    {
        std::vector<Request> out;
        std::string text = zt::readTextFile(dir_ / "requests.jsonl");
        text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1); // a line being written
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            const web::json::value r = web::json::value::parse(line);
            out.push_back({r.at("method").as_string(), r.at("path").as_string(), r.at("body").as_string(),
                           r.at("content_type").as_string()});
        }
        return out;
    }
    std::vector<Request> posts() const
    {
        std::vector<Request> out;
        for (Request& r : requests())
            if (r.method == "POST")
                out.push_back(std::move(r));
        return out;
    }

private:
    bool awaitCount(size_t count, bool postsOnly) const
    {
        for (int i = 0; i < 2000; ++i) {
            if ((postsOnly ? posts() : requests()).size() >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    zt::TempDir dir_;
    FILE* pipe_ = nullptr;
    int port_ = 0;
    int pid_ = 0;
    web::json::value responses_ = web::json::value::object();
};

// The JSON a statistics post carries: "ip=1&data=" + base64.
inline web::json::value postedJson(const std::string& body)
{
    const std::string prefix = "ip=1&data=";
    EXPECT_EQ(body.rfind(prefix, 0), 0u) << body;
    const std::vector<uint8_t> bytes = QV::GP::base64Decode(body.substr(prefix.size()));
    return web::json::value::parse(std::string(bytes.begin(), bytes.end()));
}

} // namespace statistics_test
