#include "services/support/service_log.h"

#include "services/support/text_scrambling.h"

#include "varave/gp/file_system.h"
#include "varave/gp/file_type.h"
#include "varave/gp/text_encoding.h"

#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace QV::Pelvar {

namespace {

std::tm systemLocalTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    return local;
}

std::uint64_t systemThreadId() { return static_cast<std::uint64_t>(::gettid()); }

// "2016-May-03 14:07:09": the month in English whatever the locale.
std::string formatStamp(const std::tm& time)
{
    static constexpr const char* months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    const int month = time.tm_mon >= 0 && time.tm_mon < 12 ? time.tm_mon : 0;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%s-%02d %02d:%02d:%02d", time.tm_year + 1900, months[month], time.tm_mday,
                  time.tm_hour, time.tm_min, time.tm_sec);
    return text;
}

} // namespace

ServiceLog& ServiceLog::instance()
{
    static ServiceLog log;
    return log;
}

ServiceLog::ServiceLog() : scrambler_(std::make_shared<const TextScrambler>(kDefaultKey)) {}

ServiceLog::~ServiceLog() { close(); }

bool ServiceLog::open(const GP::FileName& path, std::int32_t level, const std::string& header)
{
    if (isOpen() || level <= 0)
        return true;
    std::lock_guard guard(mutex_);
    if (isOpen())
        return true;
    GP::FileName name(path);
    if (!name.fileType())
        name.setFileType(GP::getFileType(GP::kFileTypeUnknown));
    GP::createFolder(GP::FileName(name, GP::FileName::kFolder), true);
    if (!file_.open(name, GP::kModeWrite))
        return false;
    if (!header.empty()) {
        file_.storage()->write(header.data(), header.size());
        file_.fileStorage().flush();
    }
    level_.store(level, std::memory_order_release);
    return true;
}

void ServiceLog::close()
{
    if (!isOpen())
        return;
    writeLine(kEndMarker);
    std::lock_guard guard(mutex_);
    level_.store(0, std::memory_order_release);
    file_.close();
}

std::string ServiceLog::entryText(std::string_view message, unsigned level) const
{
    const std::tm time = localTime_ ? localTime_() : systemLocalTime();
    const std::uint64_t thread = threadId_ ? threadId_() : systemThreadId();
    std::string entry = "[" + formatStamp(time) + "] [" + std::to_string(thread) + "]";
    entry.append(std::size_t(level) * 2, ' ');
    entry.append(message);
    return entry;
}

void ServiceLog::writeEntry(const std::string& message, unsigned level)
{
    const std::int32_t configured = this->level();
    if (configured <= 0 || level > static_cast<unsigned>(configured))
        return;
    writeLine(entryText(message, level));
}

void ServiceLog::writeLine(const std::string& line)
{
    if (!isOpen())
        return;
    std::string scrambled = scrambler()->scramble(line, false);
    scrambled.push_back('\n');
    std::lock_guard guard(mutex_);
    if (!isOpen())
        return;
    file_.storage()->write(scrambled.data(), scrambled.size());
    file_.fileStorage().flush();
}

void ServiceLog::setKey(std::string_view key)
{
    if (!key.empty())
        scrambler_.store(std::make_shared<const TextScrambler>(key));
}

std::shared_ptr<const TextScrambler> ServiceLog::scrambler() const { return scrambler_.load(); }

void ServiceLog::setStampSources(LocalTimeSource localTime, ThreadIdSource threadId)
{
    localTime_ = std::move(localTime);
    threadId_ = std::move(threadId);
}

std::string makeEngineBanner(std::string_view engineName, const qv::commons::VersionNumber& engineVersion,
                             std::uint32_t systemMajor, std::uint32_t systemMinor)
{
    std::string banner(engineName);
    banner += ' ';
    banner += qv::commons::VersionNumber::toString(engineVersion, 4);
    banner += " (64bit) Win ";
    banner += qv::commons::VersionNumber::toString(qv::commons::VersionNumber(systemMajor, systemMinor, 0, 0), 4);
    return banner;
}

SupportsLogging::SupportsLogging(std::int32_t levelOffset) : levelOffset_(levelOffset)
{
    ServiceLog* log = &ServiceLog::instance();
    sink_ = [log](const std::string& text, unsigned level) { log->writeEntry(text, level); };
}

SupportsLogging::~SupportsLogging() { sink_ = nullptr; }

void SupportsLogging::log(const std::string& text, unsigned level) const
{
    if (!sink_ || text.empty() || !ServiceLog::instance().isOpen())
        return;
    if (level == 1)
        sink_("ERROR: " + text, level);
    else if (level == 2)
        sink_("WARNING: " + text, level);
    else
        sink_(text, level + static_cast<unsigned>(levelOffset_));
}

void SupportsLogging::log(const char* text, unsigned level) const
{
    if (text == nullptr)
        return;
    log(GP::makeStringFromEncoding(text, std::strlen(text), GP::kEncodingSystemAnsi), level);
}

} // namespace QV::Pelvar
