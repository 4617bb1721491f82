#include "engine/files/desktop_search.h"

#include "engine/text/utf8_compare.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <utility>

extern char** environ;

namespace {

constexpr const char* kFileRowPrefix = "file:";
// More files of one name than a person would look through.
constexpr const char* kMostResults = "1000";

std::mutex gMakerMutex;
std::function<std::unique_ptr<DesktopSearchBackEnd>()> gMaker;

std::string programOnPath(const char* name)
{
    const char* path = std::getenv("PATH");
    std::string folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        start = end + 1;
        if (folder.empty())
            continue;
        const std::string candidate = folder + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// The index takes a pattern without wildcards as a part of a name to find:
// wildcard characters of the file name are escaped, and the results are
// matched against the whole base name afterwards.
std::string literalPattern(const std::string& name)
{
    std::string out;
    for (char c : name) {
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

std::string baseName(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

class LocateSearchBackEnd : public DesktopSearchBackEnd {
public:
    explicit LocateSearchBackEnd(std::string program) : program_(std::move(program)) {}

    int32_t query(const std::string& fileName, std::vector<std::string>& rows) override
    {
        rows.clear();
        if (fileName.empty())
            return 0;
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            return errno;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        // The name goes to the program as one argument after "--": no shell
        // reads it, and a name starting with "-" is no option.
        const std::string pattern = literalPattern(fileName);
        const char* argv[] = {program_.c_str(), "-i", "-b", "-e", "-0", "-l", kMostResults, "--", pattern.c_str(),
                              nullptr};
        pid_t pid = -1;
        const int spawned =
            posix_spawn(&pid, program_.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        std::string output;
        if (spawned == 0) {
            char buffer[4096];
            for (;;) {
                const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                output.append(buffer, std::size_t(n));
            }
        }
        ::close(pipeFds[0]);
        if (spawned != 0)
            return spawned;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // Exit code 1 is "nothing found".
        if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 1))
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::size_t start = 0;
        while (start < output.size()) {
            std::size_t end = output.find('\0', start);
            if (end == std::string::npos)
                end = output.size();
            const std::string found = output.substr(start, end - start);
            start = end + 1;
            if (!found.empty() && compareUtf8(baseName(found), fileName, false) == 0)
                rows.push_back(kFileRowPrefix + found);
        }
        return 0;
    }

private:
    std::string program_;
};

std::unique_ptr<DesktopSearchBackEnd> makeBackEnd()
{
    std::function<std::unique_ptr<DesktopSearchBackEnd>()> maker;
    {
        std::lock_guard lock(gMakerMutex);
        maker = gMaker;
    }
    return maker ? maker() : makeLocateSearchBackEnd();
}

} // namespace

std::unique_ptr<DesktopSearchBackEnd> makeLocateSearchBackEnd()
{
    for (const char* name : {"plocate", "locate"}) {
        std::string program = programOnPath(name);
        if (!program.empty())
            return std::make_unique<LocateSearchBackEnd>(std::move(program));
    }
    return nullptr;
}

void setDesktopSearchBackEndMaker(std::function<std::unique_ptr<DesktopSearchBackEnd>()> maker)
{
    std::lock_guard lock(gMakerMutex);
    gMaker = std::move(maker);
}

bool isDesktopSearchAvailable() { return makeBackEnd() != nullptr; }

DesktopSearchQuery::DesktopSearchQuery() : backEnd_(makeBackEnd()) {}

DesktopSearchQuery::DesktopSearchQuery(std::unique_ptr<DesktopSearchBackEnd> backEnd) : backEnd_(std::move(backEnd)) {}

DesktopSearchQuery::~DesktopSearchQuery() = default;

int32_t DesktopSearchQuery::search(const BPath& path)
{
    if (!backEnd_)
        return 0;
    rows_.clear();
    hasResult_ = false;
    const std::string name = path.element(path.elementCount() - 1);
    const int32_t status = backEnd_->query(name, rows_);
    if (status != 0)
        rows_.clear();
    else
        hasResult_ = true;
    return status;
}

int32_t DesktopSearchQuery::resultCount() const
{
    return backEnd_ && hasResult_ ? int32_t(rows_.size()) : 0;
}

BPath DesktopSearchQuery::resultPath(int32_t index) const
{
    if (index < 0 || index >= resultCount())
        return BPath();
    const std::string& row = rows_[std::size_t(index)];
    const std::string prefix = kFileRowPrefix;
    if (row.compare(0, prefix.size(), prefix) != 0)
        return BPath();
    std::string text = row.substr(prefix.size());
    if (text.empty() || text[0] != '/')
        text.insert(text.begin(), '/');
    BPath path;
    path.setText(text, BPath::kPosix);
    return path;
}
