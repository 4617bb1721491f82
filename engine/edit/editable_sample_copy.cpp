// The editable copy of a sample that cannot be edited in place (a
// block-coded format, or a file inside a container): a WAV file beside the
// sample (or beside its container), loaded into the sample pool in place of
// the old sample for one zone. And the zone's detach from its sample.

#include "engine/base/message_box.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/samples/deferred_deletion_list.h"
#include "engine/samples/sample_pool.h"
#include "engine/samples/sample_readers.h"
#include "sample_edit_services.h"

#include <cstdio>
#include <string>

namespace {

constexpr const char* kProductName = "Zantrel 5";

std::string leafText(const BPath& path)
{
    std::string text;
    path.leaf().toString(text, BPath::kNativeStyle);
    return text;
}

BString format(const char* pattern, const std::string& a, const std::string& b = std::string())
{
    const int n = std::snprintf(nullptr, 0, pattern, a.c_str(), b.c_str());
    std::string out(size_t(n > 0 ? n : 0), '\0');
    std::snprintf(out.data(), out.size() + 1, pattern, a.c_str(), b.c_str());
    return BString(out.c_str());
}

void couldNotWrite(const BPath& target)
{
    BMessageBox().show(format("Could not write %s", leafText(target)), 4, 0, 0);
}

} // namespace

uint32_t BSample::presentPartFlags() const
{
    uint32_t bits = flags & kDerivedPartsMask;
    if (BSampleAnalysis* analysis = sampleAnalysis())
        for (int32_t part = 0; part < kAnalysisParts; ++part)
            if (analysis->present(*this, part))
                bits |= kTransientPart << part;
    return bits;
}

bool BSample::missesParts() const
{
    BSampleAnalysis* analysis = sampleAnalysis();
    for (int32_t part = 0; part < kAnalysisParts; ++part)
        if ((flags & (kTransientPart << part)) != 0 && !(analysis && analysis->present(*this, part)))
            return true;
    return false;
}

void BZone::detachSample()
{
    BRWLock::ScopedLock held(samplePool().lock, BRWLock::ScopedLock::kExclusive);
    if (sample && isLinked())
        releaseSample(*sample);
    sample = nullptr;
}

BPath BZone::editableCopyPath() const
{
    if (!sample)
        return BPath();
    BPath target = sample->path;
    const int kind = target.kind();
    if (kind == BPath::kInMonolith || kind == BPath::kInFileContainer) {
        // Beside the container, under the sample's own name.
        BPath folder = sample->containerFilePath().parent();
        if (folder.isEmpty())
            return BPath();
        folder.append(target.leaf());
        target = folder;
    }
    if (!target.shortenLeaf("wav", 0))
        return BPath();
    // Never over a file of the user's ("loop.wav" beside "loop.qcw").
    if (target.exists())
        target = BPath::uniqueFileName(target);
    return target;
}

bool BZone::makeEditableSampleCopy()
{
    if (!sample)
        return false;
    const std::string name = leafText(sample->path);
    const BString question =
        format("%s can not be edited directly.\n%s will now create an editable copy of the sample", name, kProductName);
    if (BMessageBox().show(question, 2, 1, 0) != 0)
        return false;
    const BPath target = editableCopyPath();
    // The writer goes through a temporary file and a rename.
    if (target.isEmpty() || !sample->exportToFile(target, false, false)) {
        couldNotWrite(target.isEmpty() ? sample->path : target);
        return false;
    }
    const uint32_t parts = sample->presentPartFlags();
    BSamplePoolItem* old = sample;
    PlaybackState request(old->playback.preloadSize, old->playback.preloadStart);
    int32_t error = BSamplePool::kLoaded;
    purged = false;
    purgedShared = false;
    // The pool releases the old sample only once the copy is the zone's: a
    // copy that fails to load leaves the zone with the sample it had.
    if (!samplePool().acquireSample(*this, target, &request, false, nullptr, error, nullptr) || !sample) {
        target.deleteFile();
        couldNotWrite(target);
        return false;
    }
    sample->flags |= parts;
    if (parts != 0)
        sample->loadMissingParts();
    sample->modified = true;
    BPath list = target.parent();
    list.append(BPath(BDeferredDeletionList::kFileName));
    BDeferredDeletionList(list).append(target, BDeferredDeletionList::kFile);
    sample->flags |= BSample::kEditableCopy;
    return true;
}
