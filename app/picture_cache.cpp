#include "app/picture_cache.h"

#include "engine/settings/content_libraries.h"
#include "engine/files/file.h"
#include "engine/files/monolith.h"
#include "engine/paths/program_folders.h"
#include "ui/toolkit/picture_manager.h"
#include "ui/window/picture.h"

#include "varave/gp/stream.h"

#include <array>
#include <climits>
#include <new>
#include <cstdio>
#include <string>

namespace {

BPath picturesBelow(BPath folder)
{
    if (folder.isEmpty() || !folder.append(BPath("pictures", true)))
        return BPath();
    return folder;
}

class RegisteredLibraries final : public PictureLibraries {
public:
    bool findLibrary(int32_t libraryId, BPath& infoFile, BPath& folder) const override
    {
        const auto library = lookUpContentLibrary(libraryId, 0);
        if (!library)
            return false;
        infoFile = library->infoFile;
        folder = library->folder;
        if (!folder.isEmpty())
            folder.markAsFolder();
        return true;
    }
};

// A name that stays one element: no separator of any path style, no "..".
bool isPlainPictureName(std::string_view name)
{
    return !name.empty() && name.find_first_of("/\\:") == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

// "Info\pictures\<file>" as a relative path.
BPath libraryPictureInner(std::string_view fileName)
{
    BPath inner("Info", true);
    inner.append(BPath("pictures", true));
    inner.append(BPath(std::string(fileName).c_str()));
    return inner;
}

// The bytes of an information file, at most limit + 1 of them so that a
// plain file over the limit shows as such; false when it cannot be read.
bool readInformationBytes(const BPath& file, std::string& text)
{
    uint64_t size = 0;
    auto stream = openPathStream(file, &size);
    if (!stream)
        return false;
    const bool inMonolith = file.kind() == BPath::kInMonolith;
    if (!inMonolith && size > PictureCache::kMaxInformationSize)
        return false;
    // A monolith entry's size comes from the file: read no more than a
    // plain file may hold.
    if (size > PictureCache::kMaxInformationSize)
        size = PictureCache::kMaxInformationSize;
    text.resize(size);
    return size == 0 || stream->readBytes(text.data(), size) == size;
}

// The first yes/no letter of the value decides; none fails.
bool parseYesNo(std::string_view value, bool& out)
{
    const std::size_t at = value.find_first_of("yYnN");
    if (at == std::string_view::npos)
        return false;
    out = value[at] == 'y' || value[at] == 'Y';
    return true;
}

// The first run of decimal digits; none fails. Values beyond 32 bits stop
// at INT32_MAX.
bool parseNumber(std::string_view value, int32_t& out)
{
    std::size_t at = value.find_first_of("0123456789");
    if (at == std::string_view::npos)
        return false;
    int64_t number = 0;
    for (; at < value.size() && value[at] >= '0' && value[at] <= '9'; ++at) {
        number = number * 10 + (value[at] - '0');
        if (number > INT32_MAX)
            number = INT32_MAX;
    }
    out = int32_t(number);
    return true;
}

} // namespace

const PictureLibraries& registeredPictureLibraries()
{
    static const RegisteredLibraries libraries;
    return libraries;
}

// --- Information text ----------------------------------------------------------

bool parsePictureInformation(std::string_view text, QV::UIA::PictureProperties& properties)
{
    enum class Field { kAlpha, kHorizontalFrames, kVertical, kHorizontal, kFrames, kTop, kBottom, kLeft, kRight };
    struct Key {
        std::string_view text;
        Field field;
    };
    static constexpr std::array<Key, 9> kKeys{{
        {"Has Alpha Channel:", Field::kAlpha},
        {"Horizontal Animation:", Field::kHorizontalFrames},
        {"Vertical Resizable:", Field::kVertical},
        {"Horizontal Resizable:", Field::kHorizontal},
        {"Number of Animations:", Field::kFrames},
        {"Fixed Top:", Field::kTop},
        {"Fixed Bottom:", Field::kBottom},
        {"Fixed Left:", Field::kLeft},
        {"Fixed Right:", Field::kRight},
    }};
    for (const Key& key : kKeys) {
        // A key that is not there fails rather than borrowing another
        // key's value.
        const std::size_t keyAt = text.find(key.text);
        if (keyAt == std::string_view::npos)
            return false;
        const std::size_t colon = keyAt + key.text.size() - 1;
        std::size_t end = text.find('\n', colon + 1);
        if (end == std::string_view::npos)
            end = text.find('\r', colon + 1);
        if (end == std::string_view::npos)
            return false;
        std::string_view value = text.substr(colon + 1, end - colon - 1);
        // With line feeds as line ends a carriage return before one is
        // part of the line end, not of the value.
        const std::size_t cr = value.find('\r');
        if (cr != std::string_view::npos)
            value = value.substr(0, cr);
        bool yes = false;
        int32_t number = 0;
        switch (key.field) {
        case Field::kAlpha:
        case Field::kHorizontalFrames:
        case Field::kVertical:
        case Field::kHorizontal:
            if (!parseYesNo(value, yes))
                return false;
            break;
        default:
            if (!parseNumber(value, number))
                return false;
            break;
        }
        switch (key.field) {
        case Field::kAlpha: properties.setTransparent(yes ? 1 : 0); break;
        case Field::kHorizontalFrames: properties.setHorizontalFrames(yes); break;
        case Field::kVertical: properties.setTopBottomBorders(yes); break;
        case Field::kHorizontal: properties.setLeftRightBorders(yes); break;
        case Field::kFrames: properties.setFrameCount(number); break;
        case Field::kTop: properties.setTopInset(number); break;
        case Field::kBottom: properties.setBottomInset(number); break;
        case Field::kLeft: properties.setLeftInset(number); break;
        case Field::kRight: properties.setRightInset(number); break;
        }
    }
    return true;
}

// --- Streams and picture files ------------------------------------------------

std::unique_ptr<QV::GP::FileStream> openPathStream(const BPath& path, uint64_t* sizeOut)
{
    BPath file = path;
    uint64_t offset = 0;
    uint64_t size = 0;
    bool sized = false;
    if (path.kind() == BPath::kInMonolith) {
        BPath inner;
        if (!path.splitContainerPath(file, inner))
            return nullptr;
        BFile container;
        if (container.openFile(file, false, false) != BFile::kOk)
            return nullptr;
        BMonolith::ItemInfo info;
        // The locator refuses an entry whose bytes run past the file.
        if (!BMonolith::locateItem(container, containerRootOffset(file, container), inner, info))
            return nullptr;
        offset = info.offset;
        size = info.size;
        sized = true;
    }
    if (file.isEmpty())
        return nullptr;
    // A name with a container sub-path opens that content; the stream's
    // storage is then limited to it.
    auto stream = std::make_unique<QV::GP::FileStream>();
    if (!stream->open(file.toFileName(), QV::GP::kModeRead))
        return nullptr;
    if (!sized)
        size = stream->size();
    if (offset != 0) {
        stream->storage()->seek(int64_t(offset), QV::GP::kSeekStart);
        if (!stream->storage()->canTransfer())
            return nullptr;
    }
    if (sizeOut)
        *sizeOut = size;
    return stream;
}

bool loadPictureFile(const BPath& path, QV::UIA::Picture* picture, bool stretchLastColumn)
{
    if (!picture)
        return false;
    auto stream = openPathStream(path);
    if (!stream)
        return false;
    const bool decoded = picture->load(*stream, true);
    if (decoded && stretchLastColumn) {
        picture->setLeftRightBorders(true);
        picture->setLeftInset(picture->width() - 1);
    }
    stream->close();
    return decoded;
}

// --- The cache -------------------------------------------------------------------

PictureCache::PictureCache()
    : PictureCache(picturesBelow(documentsFolder()), picturesBelow(commonProgramFilesFolder()),
                   registeredPictureLibraries())
{
}

PictureCache::PictureCache(BPath userFolder, BPath commonFolder, const PictureLibraries& libraries)
    : userFolder_(std::move(userFolder)), commonFolder_(std::move(commonFolder)), libraries_(libraries)
{
    if (!lock_.create())
        throw std::bad_alloc();
}

PictureCache::~PictureCache() = default;

PictureCache::Entry* PictureCache::entryWithId(int32_t id)
{
    for (Entry& entry : entries_)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

const PictureCache::Entry* PictureCache::entryWithId(int32_t id) const
{
    return const_cast<PictureCache*>(this)->entryWithId(id);
}

int32_t PictureCache::freeId(const QV::QGL::PictureManager& manager) const
{
    if (highestId_ < kFirstId)
        return kFirstId;
    for (int32_t id = kFirstId; id <= highestId_; ++id) {
        const QV::QGL::PictureEntry* entry = manager.entry(uint32_t(id));
        if (!entry || (!entry->picture() && entry->useCount() == 0 && !entryWithId(id)))
            return id;
    }
    return highestId_ + 1;
}

void PictureCache::purgeLocked(QV::QGL::PictureManager& manager)
{
    for (int32_t id = kFirstId; id <= highestId_; ++id) {
        const QV::QGL::PictureEntry* entry = manager.entry(uint32_t(id));
        if (!entry || entry->useCount() != 0)
            continue;
        std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
        manager.remove(uint32_t(id));
    }
    // Ids given back are handed out again from the lowest.
    nextId_ = freeId(manager);
}

int32_t PictureCache::acquire(const BPath& path, QV::QGL::PictureManager& manager, bool stretchLastColumn)
{
    QV::GP::ScopedCriticalSection hold(lock_);
    purgeLocked(manager);
    if (!path.exists())
        return -1;
    for (Entry& entry : entries_) {
        if (!entry.path.equals(path, false))
            continue;
        if (!entry.needsReload)
            return entry.id;
        entry.needsReload = false;
        QV::QGL::PictureEntry* held = manager.entry(uint32_t(entry.id));
        QV::UIA::Picture* picture = held ? held->picture() : nullptr;
        if (held && !picture) {
            // References were given back; the entry keeps its id.
            held->setPicture(new QV::UIA::Picture);
            picture = held->picture();
        }
        if (!loadPictureFile(path, picture, stretchLastColumn)) {
            manager.release(entry.id);
            return -1;
        }
        if (!entry.holdsReference) {
            manager.acquire(entry.id);
            entry.holdsReference = true;
        }
        return entry.id;
    }

    const int32_t id = nextId_;
    auto [added, isNew] = manager.add(uint32_t(id));
    QV::UIA::Picture* picture = nullptr;
    if (added && (isNew || !added->picture())) {
        added->setPicture(new QV::UIA::Picture);
        picture = added->picture();
    }
    if (!loadPictureFile(path, picture, stretchLastColumn)) {
        if (isNew)
            manager.remove(uint32_t(id));
        return -1;
    }
    Entry entry;
    entry.path = path;
    entry.id = id;
    entry.holdsReference = true;
    entries_.push_back(std::move(entry));
    manager.acquire(id);
    if (highestId_ < id)
        highestId_ = id;
    nextId_ = freeId(manager);
    return id;
}

void PictureCache::purgeUnused(QV::QGL::PictureManager& manager)
{
    QV::GP::ScopedCriticalSection hold(lock_);
    purgeLocked(manager);
}

void PictureCache::releaseReferences(QV::QGL::PictureManager& manager)
{
    QV::GP::ScopedCriticalSection hold(lock_);
    for (Entry& entry : entries_) {
        if (!entry.holdsReference)
            continue;
        manager.release(entry.id);
        entry.holdsReference = false;
    }
}

void PictureCache::markAllForReload()
{
    for (Entry& entry : entries_) {
        entry.propertiesApplied = false;
        entry.needsReload = true;
    }
}

bool PictureCache::hasProperties(int32_t id) const
{
    const Entry* entry = entryWithId(id);
    return entry && entry->propertiesApplied;
}

void PictureCache::applyProperties(QV::QGL::PictureManager& manager, int32_t id,
                                   const QV::UIA::PictureProperties& properties)
{
    QV::QGL::PictureEntry* held = manager.entry(uint32_t(id));
    if (QV::UIA::Picture* picture = held ? held->picture() : nullptr) {
        picture->setTopInset(properties.topInset());
        picture->setBottomInset(properties.bottomInset());
        picture->setLeftInset(properties.leftInset());
        picture->setRightInset(properties.rightInset());
        picture->setLeftRightBorders((properties.borderFlags() & QV::UIA::PictureProperties::kLeftRightBorders) != 0);
        picture->setTopBottomBorders((properties.borderFlags() & QV::UIA::PictureProperties::kTopBottomBorders) != 0);
        picture->setTransparent(properties.transparent());
        picture->setFrameCount(properties.frameCount());
        picture->setHorizontalFrames(properties.frameLayout() == QV::UIA::PictureProperties::kFramesSideBySide);
    }
    for (Entry& entry : entries_)
        if (entry.id == id)
            entry.propertiesApplied = true;
}

void PictureCache::setHasAlphaChannel(QV::QGL::PictureManager& manager, int32_t id, bool on)
{
    QV::QGL::PictureEntry* held = manager.entry(uint32_t(id));
    if (QV::UIA::Picture* picture = held ? held->picture() : nullptr)
        picture->setTransparent(on ? 1 : 0);
}

bool PictureCache::readProperties(const BPath& file, QV::UIA::PictureProperties& properties)
{
    std::string text;
    return readInformationBytes(file, text) && parsePictureInformation(text, properties);
}

bool PictureCache::writeDefaultProperties(const BPath& file, QV::UIA::PictureProperties& properties)
{
    const std::string_view text(kDefaultInformation);
    // Written beside the file and renamed over it, so that no half-written
    // file replaces one that was there.
    BPath temporary = file;
    temporary.addToLeafName(".part", true);
    {
        BFile out;
        if (out.openFile(temporary, true, true) != BFile::kOk)
            return false;
        const bool written = out.write(text.data(), uint32_t(text.size())) == text.size();
        out.close();
        if (!written) {
            temporary.deleteFile();
            return false;
        }
    }
    std::string from;
    std::string to;
    if (!temporary.toString(from, BPath::kNativeStyle) || !file.toString(to, BPath::kNativeStyle) ||
        std::rename(from.c_str(), to.c_str()) != 0) {
        temporary.deleteFile();
        return false;
    }
    properties.setTransparent(0);
    properties.setFrameCount(0);
    properties.setHorizontalFrames(false);
    properties.setTopBottomBorders(false);
    properties.setLeftRightBorders(false);
    properties.setTopInset(0);
    properties.setBottomInset(0);
    properties.setLeftInset(0);
    properties.setRightInset(0);
    return true;
}

// --- Named pictures ---------------------------------------------------------------

int32_t PictureCache::tryNamed(QV::QGL::PictureManager& manager, std::string_view fileName, std::string_view stem,
                               int32_t libraryId, const BPath* folder)
{
    // The path of a file in the place: a folder, or a library's
    // description container, else its folder.
    BPath infoFile;
    BPath libraryFolder;
    if (!folder && !libraries_.findLibrary(libraryId, infoFile, libraryFolder))
        return -1;
    auto placed = [&](std::string_view name) {
        BPath path;
        if (folder) {
            path = *folder;
            path.append(BPath(std::string(name).c_str()));
            return path;
        }
        const BPath inner = libraryPictureInner(name);
        if (!infoFile.isEmpty() && path.setContainerPath(infoFile, inner) && path.exists())
            return path;
        path = libraryFolder;
        if (path.isEmpty() || !path.append(inner))
            return BPath();
        return path;
    };
    const BPath picturePath = placed(fileName);
    if (picturePath.isEmpty())
        return -1;
    const int32_t id = acquire(picturePath, manager, false);
    if (id < 0 || hasProperties(id))
        return id;
    const BPath informationPath = placed(std::string(stem) + ".txt");
    QV::UIA::PictureProperties properties;
    if (!informationPath.isEmpty() && readProperties(informationPath, properties)) {
        applyProperties(manager, id, properties);
    } else if (folder == &userFolder_ && !informationPath.isEmpty() && !informationPath.exists()) {
        // Only a missing file is written: a user's malformed one stays as
        // it is, and the picture keeps its current properties.
        writeDefaultProperties(informationPath, properties);
    }
    return id;
}

int32_t PictureCache::loadNamedPicture(QV::QGL::PictureManager& manager, const char* name, int32_t libraryId)
{
    if (!name || !isPlainPictureName(name))
        return -1;
    const bool library = libraryId >= 1 && libraryId <= kLastLibraryId;
    const std::string stem(name);
    const BPath* userPlace = library ? nullptr : &userFolder_;
    for (const char* extension : {".png", ".tga"}) {
        if (!library && userFolder_.isEmpty())
            break;
        const int32_t id = tryNamed(manager, stem + extension, stem, libraryId, userPlace);
        if (id >= 0)
            return id;
    }
    if (commonFolder_.isEmpty())
        return -1;
    for (const char* extension : {".png", ".tga"}) {
        const int32_t id = tryNamed(manager, stem + extension, stem, libraryId, &commonFolder_);
        if (id >= 0)
            return id;
    }
    return -1;
}

// --- The program's cache ----------------------------------------------------------

namespace {
std::unique_ptr<PictureCache>& programPictureCache()
{
    static std::unique_ptr<PictureCache> cache;
    return cache;
}
} // namespace

PictureCache* pictureCache() { return programPictureCache().get(); }
void createPictureCache() { programPictureCache() = std::make_unique<PictureCache>(); }
void deletePictureCache() { programPictureCache().reset(); }
