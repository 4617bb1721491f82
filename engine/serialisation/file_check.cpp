#include "engine/serialisation/file_check.h"

#include "engine/paths/path_file_operations.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <tuple>

namespace SER {

bool PathOrder::operator()(const BPath& a, const BPath& b) const
{
    if (a.hash() != b.hash())
        return uint32_t(a.hash()) < uint32_t(b.hash());
    const auto& x = a.elements();
    const auto& y = b.elements();
    if (x.size() != y.size())
        return x.size() < y.size();
    for (size_t i = 0; i < x.size(); ++i) {
        const auto l = std::tie(x[i].kind, x[i].libraryId, x[i].text);
        const auto r = std::tie(y[i].kind, y[i].libraryId, y[i].text);
        if (l != r)
            return l < r;
    }
    return false;
}

UnresolvedFile* UnresolvedFileSet::find(const BPath& path)
{
    const auto it = entries_.find(path);
    return it == entries_.end() ? nullptr : &it->second;
}

bool sameFileTime(uint64_t stored, uint64_t current, bool inContainer)
{
    if (stored == kNoTime || current == kNoTime)
        return false;
    const int64_t d = (static_cast<int64_t>(current) - static_cast<int64_t>(stored)) / 1000000;
    if (d > -8 && d < 8)
        return true;
    if (!inContainer)
        return false;
    const int64_t hours = d / 3600;
    const int64_t rest = d - 3600 * hours;
    return hours > -24 && hours < 24 && rest > -8 && rest < 8;
}

uint64_t lastWriteTime(const BPath& path)
{
    const int kind = path.kind();
    const BPath file = (kind == BPath::kInMonolith || kind == BPath::kInFileContainer) ? path.containerFile() : path;
    if (file.isEmpty())
        return kNoTime;
    boost::posix_time::ptime modified;
    if (!file.lastWriteTime(modified, 2) || modified.is_special())
        return kNoTime;
    static const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
    return static_cast<uint64_t>((modified - epoch).total_microseconds());
}

ContainerTimeCache& ContainerTimeCache::instance()
{
    static ContainerTimeCache cache;
    return cache;
}

uint64_t ContainerTimeCache::timeOf(const BPath& container)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto it = times_.find(container);
        if (it != times_.end())
            return it->second;
    }
    const uint64_t time = lastWriteTime(container);
    if (time != kNoTime) {
        std::lock_guard<std::mutex> guard(lock_);
        times_.emplace(container, time);
    }
    return time;
}

namespace {

bool inContainer(const BPath& path)
{
    const int kind = path.kind();
    return kind == BPath::kInMonolith || kind == BPath::kInFileContainer;
}

UnresolvedFile missing(const BPath& path)
{
    return {path, BPath(), kNoTime, kFileMissing};
}

// The last try before a file counts as missing: libraries written where
// names ignore letter case may name "Piano C4.WAV" for "piano c4.wav". The
// reference then names the file on disk, so that it loads and a save
// writes that name.
bool adoptNameOnDisk(BPath& path)
{
    BPath onDisk = findIgnoringCase(path);
    if (onDisk.isEmpty())
        return false;
    path = std::move(onDisk);
    return true;
}

} // namespace

void ReadContext::checkReferencedFiles(UnresolvedFileSet& unresolved)
{
    unresolved_ = &unresolved;
    // The first table only records where things were when the file was
    // written: each zone's sample as it was before the path-saving mode (for
    // a monolith, the folder its samples were packed from), the instrument's
    // own file, the snapshot's and save settings' places. A load reads none of
    // them (a zone plays the file of its second-table reference), so their
    // absence is no missing content: reporting them would ask the user to
    // find files that nothing needs, on every load of a monolith or of a
    // patch moved with its samples.
    fileStates.resize(table2.size(), 0);
    timeStamps.resize(table2.size(), kNoTime);
    for (size_t j = 0; j < table2.size(); ++j) {
        BPath& path = table2[j];
        if (path.isEmpty())
            continue;
        if (inContainer(path)) {
            uint64_t containerTime = ContainerTimeCache::instance().timeOf(path.containerFile());
            if (containerTime == kNoTime && adoptNameOnDisk(path))
                containerTime = ContainerTimeCache::instance().timeOf(path.containerFile());
            if (containerTime == kNoTime) {
                unresolved.insert(missing(path));
                fileStates[j] = kFileMissing;
            } else if (sameFileTime(timeStamps[j], containerTime, true)) {
                fileStates[j] = kFileUnchanged;
            } else if (pathExists(path)) {
                unresolved.insert({path, path, containerTime, kFileModified});
            } else {
                unresolved.insert(missing(path));
            }
        } else if ((pathExists(path) || adoptNameOnDisk(path)) && !path.isFolderOnDisk() &&
                   !path.isUnreadableOnDisk()) {
            // A folder of the sample's name (a sample folder moved into
            // its place, say) holds no sound, nor does a file whose access
            // rights refuse it: the sample is missing, for the user to find
            // or skip, instead of a zone left silent unasked.
            const uint64_t fileTime = lastWriteTime(path);
            if (sameFileTime(timeStamps[j], fileTime, false))
                fileStates[j] = kFileUnchanged;
            else
                unresolved.insert({path, path, fileTime, kFileModified});
        } else {
            unresolved.insert(missing(path));
            fileStates[j] = kFileMissing;
        }
    }
    for (size_t i = 0; i < table3.size(); ++i) {
        BPath& path = table3[i];
        const int32_t value = i < extraValues.size() ? extraValues[i] : 0;
        if (!path.isEmpty() && value == 0 && !pathExists(path) && !adoptNameOnDisk(path))
            unresolved.insert(missing(path));
    }
}

void ReadContext::applyFileDecisions(UnresolvedFileSet& unresolved)
{
    // A file the user skipped has no replacement and keeps the path it was
    // stored with: its zone, impulse response or reference must still name
    // it, or the next save would drop it.
    for (std::vector<BPath>* table : {&table1, &table3}) {
        for (BPath& path : *table) {
            if (const UnresolvedFile* entry = unresolved.find(path); entry && !entry->newPath.isEmpty())
                path = entry->newPath;
        }
    }
    fileStates.resize(table2.size(), 0);
    timeStamps.resize(table2.size(), kNoTime);
    for (size_t j = 0; j < table2.size(); ++j) {
        const UnresolvedFile* entry = unresolved.find(table2[j]);
        if (!entry)
            continue;
        // Skipped, it stays missing, so its zone does not try to load it.
        if (entry->newPath.isEmpty()) {
            fileStates[j] = kFileMissing;
            continue;
        }
        table2[j] = entry->newPath;
        if (entry->state == kFileMissing || entry->time == kNoTime) {
            const BPath& now = table2[j];
            const bool monolith = now.kind() == BPath::kInMonolith;
            const uint64_t time = monolith ? ContainerTimeCache::instance().timeOf(now.containerFile()) : lastWriteTime(now);
            if (sameFileTime(timeStamps[j], time, monolith)) {
                fileStates[j] = kFileUnchanged;
            } else {
                fileStates[j] = kFileModified;
                timeStamps[j] = time;
            }
        } else {
            fileStates[j] = entry->state;
            timeStamps[j] = entry->time;
        }
    }
}

} // namespace SER

#include "engine/serialisation/engine_access.h"

namespace SER {

bool prepareInteractiveRead(EngineAccess& engine, ReadContext& context)
{
    UnresolvedFileSet& unresolved = engine.unresolvedFiles();
    unresolved.clear();
    context.checkReferencedFiles(unresolved);
    if (!unresolved.empty()) {
        if (engine.dialogs().showUnresolvedFiles(context.filePath, unresolved) == BEngineDialogs::kCancel)
            return false;
    }
    if (!unresolved.empty())
        context.applyFileDecisions(unresolved);
    if (engine.hasPendingSampleContainers()) {
        if (engine.dialogs().isProgressRunActive()) {
            engine.prepareSampleContainers();
        } else {
            engine.dialogs().runWithProgress("Progress", [&engine](LoadProgressSink& sink) {
                setProgressPhase(sink, 20);
                engine.prepareSampleContainers();
            });
        }
    }
    return true;
}

} // namespace SER
