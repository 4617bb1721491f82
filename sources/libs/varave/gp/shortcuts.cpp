#include "varave/gp/shortcuts.h"

#include "varave/gp/file_info.h"
#include "varave/gp/file_system.h"
#include "varave/gp/text_encoding.h"

#include "platform/shelllink/shell_link.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QV::GP {

namespace {

namespace link = platform::shelllink;

// The whole file, when it is a regular file of at most the link size limit.
// Opened without waiting: a pipe or device named like a link is no link,
// and must not hold the reader.
bool readLinkFile(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::uint64_t(st.st_size) <= kMaxShortcutFileSize;
    if (ok) {
        bytes.resize(std::size_t(st.st_size));
        std::size_t got = 0;
        while (ok && got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            if (ok)
                got += std::size_t(n);
        }
    }
    ::close(fd);
    return ok;
}

std::string decoded(const link::LinkText& text)
{
    return text.unicode ? text.text
                        : makeStringFromEncoding(text.text.data(), text.text.size(), kEncodingWindows1252);
}

// 100 ns units since 1601-01-01; 0 for a time that is not set.
std::uint64_t fileTimeOf(const boost::posix_time::ptime& t)
{
    static const boost::posix_time::ptime epoch(boost::gregorian::date(1601, 1, 1));
    if (t.is_special() || t < epoch)
        return 0;
    return std::uint64_t((t - epoch).total_microseconds()) * 10;
}

// Writes the bytes as the file at `path`, replacing one there only once the
// new one is whole.
bool replaceFileWith(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::string temporary;
    if (!createTemporaryFileBeside(path, temporary))
        return false;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    bool ok = fd >= 0 && writeFully(fd, bytes.data(), bytes.size());
    if (fd >= 0 && ::close(fd) != 0)
        ok = false;
    ok = ok && std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok)
        std::remove(temporary.c_str());
    return ok;
}

} // namespace

bool resolveShortcut(const std::string& linkPath, FileName& out, bool noUi)
{
    (void)noUi; // nothing here ever asks
    out.clear();
    const FileName linkFile(linkPath);
    std::string disk;
    std::vector<std::uint8_t> bytes;
    link::ShellLink shellLink;
    if (!diskPathOf(linkFile, disk) || !readLinkFile(disk, bytes) || !link::readShellLink(bytes, shellLink) ||
        !shellLink.hasLocalPath)
        return false;
    const std::string target = decoded(shellLink.localBasePath) + decoded(shellLink.commonPathSuffix);
    if (target.empty() || FileName(target).root().empty())
        return false;

    FileName folder;
    folder.setFolder(target, true);
    FileName resolved;
    if (folderExists(folder)) {
        resolved = folder;
    } else if (!resolved.setPathChecked(target) || resolved.kind() != FileName::kFile || !exists(resolved)) {
        return false;
    }
    out = std::move(resolved);
    out.setNestedName(linkFile);
    return true;
}

bool FileName::createShortcut(const FileName& target, const FileName& location)
{
    if (target.kind() != kFile && (location.kind() == kFile || location.kind() == kFolder))
        return false;
    FileName file = location;
    if (location.kind() == kFolder)
        file.setFileName(target.composePathString(true) + ".lnk", true);
    else if (location.getExtension(true) != ".lnk")
        file.setFileName(location.composePathString(true) + ".lnk", true);

    link::LinkTarget made;
    made.path = target.fullPath();
    made.ansiPath = makeEncodedString(made.path, kEncodingWindows1252);
    made.description = target.composePathString(true);
    FileInfo info;
    if (getFileInfo(target, info)) {
        made.fileAttributes = (info.attributes & kAttributeReadOnly) ? link::kAttributeReadOnly : 0;
        made.fileAttributes |= link::kAttributeArchive;
        made.creationTime = fileTimeOf(info.created);
        made.accessTime = fileTimeOf(info.accessed);
        made.writeTime = fileTimeOf(info.modified);
        made.fileSize = info.size;
    }
    const std::vector<std::uint8_t> bytes = link::writeShellLink(made);
    std::string disk;
    return !bytes.empty() && diskPathOf(file, disk) && replaceFileWith(disk, bytes);
}

} // namespace QV::GP
