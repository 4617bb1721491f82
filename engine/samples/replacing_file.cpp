/*
 * Stages a file's bytes in a temporary file beside the target and moves the finished file onto the
 * target's name in one step. open sets both names and the stream, write records a short write in
 * failed_, and commit or discard ends the round. A non-empty temporary_ marks a file that still
 * has to be renamed or removed, so the ways out of a round clear it.
 */
#include "replacing_file.h"

#include "varave/gp/file_name.h"
#include "varave/gp/file_system.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

BReplacingFile::~BReplacingFile() { discard(); }

bool BReplacingFile::open(const BPath& target)
{
    // The object can be reused: an uncommitted round is dropped before its names are overwritten.
    discard();
    failed_ = false;
    if (target.kind() != BPath::kOrdinary || !QV::GP::diskPathOf(target.toFileName(), target_))
        return false;
    if (!QV::GP::createTemporaryFileBeside(target_, temporary_)) {
        temporary_.clear();
        return false;
    }
    BPath temporaryPath;
    temporaryPath.setText(temporary_, BPath::kPosix);
    if (file_.openFile(temporaryPath, true, true) != BFile::kOk) {
        discard();
        return false;
    }
    return true;
}

bool BReplacingFile::write(const void* bytes, uint32_t count)
{
    if (failed_ || !file_.isOpen())
        return false;
    if (count != 0 && file_.write(bytes, count) != count)
        failed_ = true;
    return !failed_;
}

bool BReplacingFile::commit(bool replace)
{
    if (temporary_.empty())
        return false;
    file_.close();
    bool placed = false;
    if (!failed_) {
        if (replace) {
            placed = ::rename(temporary_.c_str(), target_.c_str()) == 0;
        } else {
            // A hard link is refused when the target exists, so a name that
            // was taken meanwhile is never written over.
            placed = ::link(temporary_.c_str(), target_.c_str()) == 0;
            // After link both names lead to the same file, so only the extra name goes.
            if (placed)
                ::unlink(temporary_.c_str());
        }
    }
    if (!placed)
        ::unlink(temporary_.c_str());
    temporary_.clear();
    return placed;
}

void BReplacingFile::discard() noexcept
{
    file_.close();
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
    temporary_.clear();
}
