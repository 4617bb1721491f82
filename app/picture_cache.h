#pragma once
// The pictures that come from files rather than from the program's
// resources (an instrument's icon or wallpaper, a library banner, a user's
// own picture): loaded once per file, handed to a picture manager under ids
// of their own from 50000 up, shared by id, purged when nobody uses them and
// reloaded on request.
//
// Each picture may have a picture-information file beside it, named like
// the picture with ".txt": nine "Key: value" lines that give its alpha
// channel, animation frames and stretching. Example:
//   Has Alpha Channel: no
//   Number of Animations: 0
//   Horizontal Animation:  no
//   Vertical Resizable: no
//   Horizontal Resizable: no
//   Fixed Top: 0
//   Fixed Bottom: 0
//   Fixed Left: 0
//   Fixed Right:  0
//
// Paths may point into a monolith or a file container; openPathStream reads
// such contents as if they were files.
//
// Threads: acquire, purgeUnused and releaseReferences take the cache's lock
// (the loads run under it); everything else belongs to the GUI thread. The
// ids are only meaningful in the manager that received them.

#include "engine/paths/path.h"

#include "varave/gp/critical_section.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace QV::GP {
class FileStream;
}
namespace QV::QGL {
class PictureManager;
}
namespace QV::UIA {
class Picture;
class PictureProperties;
} // namespace QV::UIA

// Where a content library keeps its pictures: its description container
// file (pictures at "Info\pictures" inside it) and its folder (pictures at
// "Info\pictures" below it). The library registry answers it; tests answer
// with a fake.
class PictureLibraries {
public:
    virtual ~PictureLibraries() = default;
    // False when no library with this id is registered; either path may be
    // empty when the library has no such place.
    virtual bool findLibrary(int32_t libraryId, BPath& infoFile, BPath& folder) const = 0;
};

// The registered content libraries of the database: their folders (the
// description container path is not part of that registry yet, so only the
// folder place is answered).
const PictureLibraries& registeredPictureLibraries();

class PictureCache {
public:
    static constexpr int32_t kFirstId = 50000;
    // Ids outside 1..kLastLibraryId name no library.
    static constexpr int32_t kLastLibraryId = 20480;
    // A plain information file larger than this is refused; a monolith
    // entry is read up to this many bytes.
    static constexpr std::size_t kMaxInformationSize = 600;
    static constexpr const char* kDefaultInformation =
        "Has Alpha Channel: no \nNumber of Animations: 0\nHorizontal Animation:  no\n"
        "Vertical Resizable: no\nHorizontal Resizable: no\nFixed Top: 0\nFixed Bottom: 0\n"
        "Fixed Left: 0\nFixed Right:  0\n";

    // The user folder is documentsFolder() + "pictures", the common folder
    // commonProgramFilesFolder() + "pictures"; libraries by the registry.
    PictureCache();
    // The same with the folders and the library lookup given (the lookup
    // must outlive the cache).
    PictureCache(BPath userFolder, BPath commonFolder, const PictureLibraries& libraries);
    ~PictureCache();
    PictureCache(const PictureCache&) = delete;
    PictureCache& operator=(const PictureCache&) = delete;

    // The id of the picture at `path` in the manager, loading it on first
    // use (with stretchLastColumn only its last column stretches); -1 for a
    // missing or undecodable file (no manager entry is left then). Purges
    // unused pictures first, so an id just given back may come again.
    int32_t acquire(const BPath& path, QV::QGL::PictureManager& manager, bool stretchLastColumn);
    // name + ".png", then ".tga", in the library (when libraryId names one)
    // or else the user folder; then both in the common folder. Applies the
    // picture information beside it once; a user picture without one gets
    // the default file written. -1 when none loads, or for a name holding
    // a separator or "..".
    int32_t loadNamedPicture(QV::QGL::PictureManager& manager, const char* name, int32_t libraryId);
    // True when the entry with this id has had its information applied.
    bool hasProperties(int32_t id) const;
    // Reads the information file into properties, setting each value as it
    // is read; false at the first missing key or bad value (the earlier
    // ones stay set), or for a file that cannot be read or is too large.
    static bool readProperties(const BPath& file, QV::UIA::PictureProperties& properties);
    // Sets the properties on the manager's picture under the id and marks
    // every entry with the id as applied.
    void applyProperties(QV::QGL::PictureManager& manager, int32_t id, const QV::UIA::PictureProperties& properties);
    // Creates or replaces the file with the default text; on success the
    // properties get the default values and true is answered.
    static bool writeDefaultProperties(const BPath& file, QV::UIA::PictureProperties& properties);
    // Drops the entries whose manager entry nobody uses.
    void purgeUnused(QV::QGL::PictureManager& manager);
    // Gives back the use each entry holds; the next purge drops the
    // pictures nobody else holds.
    void releaseReferences(QV::QGL::PictureManager& manager);
    // The next acquire of each path reloads its file, and the next named
    // load reads its information again.
    void markAllForReload();
    // The alpha-channel switch of the manager's picture under the id (the
    // cache's entries are not touched); nothing when the manager lacks it.
    static void setHasAlphaChannel(QV::QGL::PictureManager& manager, int32_t id, bool on);

    const BPath& userFolder() const noexcept { return userFolder_; }
    const BPath& commonFolder() const noexcept { return commonFolder_; }

private:
    struct Entry {
        BPath path;
        int32_t id = 0;
        bool propertiesApplied = false;
        bool needsReload = false;
        bool holdsReference = false;
    };

    void purgeLocked(QV::QGL::PictureManager& manager);
    int32_t freeId(const QV::QGL::PictureManager& manager) const;
    Entry* entryWithId(int32_t id);
    const Entry* entryWithId(int32_t id) const;
    int32_t tryNamed(QV::QGL::PictureManager& manager, std::string_view fileName, std::string_view stem,
                     int32_t libraryId, const BPath* folder);

    mutable QV::GP::CriticalSection lock_;
    std::vector<Entry> entries_;
    int32_t nextId_ = kFirstId;
    int32_t highestId_ = kFirstId;
    BPath userFolder_;
    BPath commonFolder_;
    const PictureLibraries& libraries_;
};

// Parses an information text (the nine keys in their order) into the
// properties, setting each value as it is read; false at the first key
// that is missing, has no line end or no value of its kind.
bool parsePictureInformation(std::string_view text, QV::UIA::PictureProperties& properties);

// Decodes the file into the picture (PNG, JPEG or Targa); with
// stretchLastColumn the picture becomes horizontally resizable with a fixed
// left margin of its width - 1. False without a picture, without a stream
// or for bytes that do not decode.
bool loadPictureFile(const BPath& path, QV::UIA::Picture* picture, bool stretchLastColumn);

// A stream positioned at the bytes the path names: a plain file from its
// start, a monolith entry at its data, a file container's content; null
// when it cannot be opened. sizeOut (when given) gets the number of bytes
// that belong to the item.
std::unique_ptr<QV::GP::FileStream> openPathStream(const BPath& path, uint64_t* sizeOut = nullptr);

// The program's cache between start step 22 and stop step 5; null outside.
PictureCache* pictureCache();
void createPictureCache();
void deletePictureCache();
