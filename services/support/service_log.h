#pragma once
// The service library's log file, "pelvar.log", and the logging base every
// service class mixes in.
//
// The file holds a header in clear text, written once when the log opens
// (the engine banner and "\n\n"), then one line per message: the entry text
// scrambled (text_scrambling.h) under the log key, and one line feed. Closing
// adds the scrambled end marker "\n\n[End of log]" and its line feed. Each
// opening truncates the file; there is no size limit and no rotation.
//
// An entry text is "[<local time>] [<thread id>]", two blanks for each unit
// of the message's level, then the message (which carries its "ERROR: " or
// "WARNING: " prefix). The time is to the second, as in
// "2016-May-03 14:07:09".
//
// Levels: a smaller number is more important; the configured level is the
// largest level written, 0 means the log is closed.
//
// Thread safety: any thread may log. The level is read without the lock,
// entry texts are built and scrambled outside it, and each line is written
// and flushed under it, so lines never interleave; they appear in the order
// their writers took the lock. A message racing with the close is written
// (possibly after the end marker) or dropped, never written to a closed file.

#include "varave/gp/file_name.h"
#include "varave/gp/stream.h"
#include "varave/gp/version_number.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace QV::Pelvar {

class TextScrambler;

class ServiceLog {
public:
    static constexpr const char* kFileName = "pelvar.log";
    // The log key's default; a setting of the service library.
    static constexpr const char* kDefaultKey = "W7QM4T";
    static constexpr const char* kEndMarker = "\n\n[End of log]";

    // The local time of a stamp and the id of the writing thread.
    using LocalTimeSource = std::function<std::tm()>;
    using ThreadIdSource = std::function<std::uint64_t()>;

    // The process's log, created on first use and closed at process exit.
    static ServiceLog& instance();

    ServiceLog();
    ~ServiceLog();
    ServiceLog(const ServiceLog&) = delete;
    ServiceLog& operator=(const ServiceLog&) = delete;

    // True at once, changing nothing, when the log is open already or the
    // level is 0 or below. Otherwise opens the file for writing (an existing
    // file is emptied, missing folders are made), sets the level, writes the
    // header unchanged when it is not empty and answers true; false, the log
    // staying closed, when the file cannot be opened. The platform library's
    // file types must be registered (its start-up does it).
    bool open(const GP::FileName& path, std::int32_t level, const std::string& header);
    // Writes the end marker, then closes the file; nothing when closed.
    void close();

    // The sink of every SupportsLogging: nothing when the log is closed or
    // the level is above the configured one (tested before anything is
    // formatted); otherwise the entry text goes to writeLine.
    void writeEntry(const std::string& message, unsigned level);
    // Scrambles the line, then writes it and a line feed and flushes, while
    // the log is open.
    void writeLine(const std::string& line);

    // 0 while closed.
    std::int32_t level() const { return level_.load(std::memory_order_acquire); }
    bool isOpen() const { return level() > 0; }

    // The log key. An empty key is refused (the log key is never empty).
    // Set before the log opens.
    void setKey(std::string_view key);
    // The time and thread-id sources of the stamps; null puts the system's
    // back (localtime_r of the current time, the kernel thread id). Set
    // while no thread logs.
    void setStampSources(LocalTimeSource localTime, ThreadIdSource threadId);

    // The entry text of a message at a level, stamped now.
    std::string entryText(std::string_view message, unsigned level) const;

private:
    std::shared_ptr<const TextScrambler> scrambler() const;

    GP::FileStream file_;
    std::atomic<std::int32_t> level_ {0};
    std::mutex mutex_;
    std::atomic<std::shared_ptr<const TextScrambler>> scrambler_;
    LocalTimeSource localTime_;
    ThreadIdSource threadId_;
};

// The header of the log and the identification text of the service's HTTP
// client: the engine's name, its version in four parts, " (64bit)", " Win "
// and the running system's major.minor.0.0.
std::string makeEngineBanner(std::string_view engineName, const qv::commons::VersionNumber& engineVersion,
                             std::uint32_t systemMajor, std::uint32_t systemMinor);

// The logging base of every service class. The sink is bound to the
// process's ServiceLog; the level offset is added to every level but the
// error (1) and warning (2) levels. Copies keep the sink and the offset.
class SupportsLogging {
public:
    using Sink = std::function<void(const std::string& text, unsigned level)>;

    explicit SupportsLogging(std::int32_t levelOffset = 0);
    SupportsLogging(const SupportsLogging&) = default;
    SupportsLogging& operator=(const SupportsLogging&) = default;
    virtual ~SupportsLogging();

    // Nothing when there is no sink, the text is empty or the service log is
    // closed. Level 1 gets "ERROR: " in front, level 2 "WARNING: "; both keep
    // their level. Any other level gets no prefix and the offset added.
    virtual void log(const std::string& text, unsigned level) const;
    // A text in the system's ANSI code page; null logs nothing.
    virtual void log(const char* text, unsigned level) const;

    std::int32_t logLevelOffset() const { return levelOffset_; }

protected:
    // Another target for this object's messages (null: none).
    void setLogSink(Sink sink) { sink_ = std::move(sink); }

private:
    Sink sink_;
    std::int32_t levelOffset_;
};

} // namespace QV::Pelvar
