#pragma once
// BPath: the engine's path value.
//
// A path is a list of typed elements (drive or volume, folders, a file, and
// the special elements: up, library and factory roots, container files), or,
// for a path into a foreign sampler file, an owned MorvexWrapper that answers
// for the path itself and leaves the element list empty. Element texts are
// UTF-8. The path does not depend on a separator style: it is read from and
// written to text in three styles (Windows "\", Mac ":", POSIX "/") and kept
// in two stored text forms (":::" and "@"/"#") and one binary form.
//
// A 32-bit hash over the element texts rejects most unequal paths quickly and
// is the first ordering key of path sets; every operation that changes the
// elements recomputes it.
//
// On this platform the file system speaks the POSIX style (kNativeStyle):
// toFileName and the default of toWide use it, while the stored forms and the
// style-0 text keep the Windows form that stored files carry.
//
// A path is a plain value with no locks of its own: one thread at a time.

#include "engine/text/bstring.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QV::GP {
class FileName;
class Stream;
} // namespace QV::GP

namespace boost::posix_time {
class ptime;
} // namespace boost::posix_time

class MorvexWrapper;
struct MorvexWrapperData;

struct BPathElement {
    // Element kinds. The numbers appear in the stored and binary forms.
    static constexpr int16_t kNone = 0;             // left by an unknown stored code
    static constexpr int16_t kDrive = 1;            // drive letter, volume name, or "" for the root
    static constexpr int16_t kFolder = 2;
    static constexpr int16_t kUp = 3;               // the parent of what comes before
    static constexpr int16_t kFile = 4;
    static constexpr int16_t kLibraryDecimal = 5;   // older library root: libraryId in decimal
    static constexpr int16_t kFactoryRoot = 6;      // the program's folder under the common program files
    static constexpr int16_t kReserved = 7;         // has no text in any text form
    static constexpr int16_t kMonolith = 8;         // the monolith file the rest of the path lies in
    static constexpr int16_t kFileContainer = 9;    // the container file the rest of the path lies in
    static constexpr int16_t kLibrary = 10;         // library root, libraryId in BCD (decimal 123 is 0x0123)
    static constexpr int16_t kLibraryFromContext = 11;

    std::string text; // UTF-8; empty for the kinds that carry no name
    int16_t kind = kNone;
    uint16_t libraryId = 0; // library roots only

    static bool isLibraryRoot(int16_t kind) { return kind == kLibraryDecimal || kind == kLibrary || kind == kLibraryFromContext; }
    static bool isContainer(int16_t kind) { return kind == kMonolith || kind == kFileContainer; }
};

class BPath {
public:
    // Text styles.
    static constexpr int kWindows = 0;
    static constexpr int kMac = 1;
    static constexpr int kPosix = 2;
    // The style the file system of this platform reads.
    static constexpr int kNativeStyle = kPosix;

    // Classification (kind()): how a file named by the path is opened.
    static constexpr int kEmpty = 0;
    static constexpr int kOrdinary = 1;
    static constexpr int kInMonolith = 2;
    static constexpr int kInFileContainer = 3;
    static constexpr int kImplementation = 4;
    static constexpr int kLibraryRooted = 5;
    static constexpr int kFactoryRooted = 6;

    // The file element that stands for a path form this program cannot read.
    static constexpr const char* kUnsupportedPathText = "### unsupported path ###";

    BPath();
    BPath(const BPath& other);
    BPath(BPath&& other) noexcept;
    // A path of one element: a folder when folder is set, else a file. A null
    // or empty text gives the empty path.
    explicit BPath(const char* utf8, bool folder = false);
    // The same from text in the system code page.
    BPath(const BString& ansi, bool folder);
    ~BPath();
    BPath& operator=(const BPath& other);
    BPath& operator=(BPath&& other) noexcept;

    // Removes the elements and the implementation; the hash becomes 0.
    void clear();
    void rehash();
    // Recomputes the hash when the path has no implementation; answers false.
    bool refreshHash();
    int32_t hash() const { return hash_; }

    // --- Reading text ------------------------------------------------------
    // Parses a text in a style (null or empty: the empty path). A Windows
    // network share name ("\\server\share") gives the empty path.
    void setText(const char* utf8, int style);
    void setText(const std::string& utf8, int style) { setText(utf8.c_str(), style); }
    void setAnsiText(const char* ansi, int style);
    void setWideText(const std::u16string& wide, int style);
    // The first stored form: ":::m" + three-digit length + container text +
    // inner text, ":::d/e/g/i/s" (unsupported), or any plain text in the style.
    // An empty text or an unknown ":::" letter leaves the path unchanged.
    // The BString form consumes the text: it is released in every case.
    void parse(BString& ansi, int style);
    void parse(const char* ansi, int style);
    // The second stored form: "@" + element codes, or a "#" foreign record.
    // With codePage set the element texts are system-code-page bytes, else
    // escaped UTF-16. Any other text gives the empty path.
    void setEncoded(const char* stored, bool codePage);
    void setEncoded(const BString& stored, bool codePage) { setEncoded(stored.text(), codePage); }
    void setStoredText(const char* stored, bool codePage) { setEncoded(stored, codePage); }
    void setStoredText(const BString& stored, bool codePage) { setEncoded(stored.text(), codePage); }
    // Reads a platform file name (its Windows or POSIX form); a container
    // sub-path becomes a file-container path.
    void assignFileName(const QV::GP::FileName& name);
    static BPath fromFileName(const QV::GP::FileName& name)
    {
        BPath path;
        path.assignFileName(name);
        return path;
    }
    // After a text parse: elements written "<<<name>>>" become monolith
    // containers (kind 8).
    void resolveContainerMarkers();

    // --- Writing text -------------------------------------------------------
    // Writes the elements in a style, last to first with reverse; the empty
    // text for the empty path and for a path with an implementation.
    bool toString(std::string& out, int style, bool reverse = false) const;
    // toString, except that a path with an implementation answers the
    // implementation's name text.
    std::string toText(bool reverse, int style) const;
    // toString forward; leaves out untouched for a path with an implementation.
    void toStdString(std::string& out, int style) const;
    void toWide(std::u16string& out, int style = kNativeStyle) const;
    // toText in the system code page ("_" for characters it lacks).
    BString toAnsiString(bool reverse, int style) const;
    // toString in the system code page; without text for a path with an
    // implementation.
    BString toBString(int style) const;
    void toAnsiStdString(std::string& out, int style) const;
    // The name the file system opens: the container file with the inner name
    // as its sub-path for a path into a file container, else the whole path,
    // in the native style. Empty for a path with an implementation.
    QV::GP::FileName toFileName() const;

    // --- Stored forms -------------------------------------------------------
    // "@" + element codes, or the implementation's "#" record. Without text
    // when the path cannot be stored so that it reads back the same (an
    // element text of 1,000 or more escaped characters, a library id that the
    // reader could not tell from the next code, a foreign text too long).
    BString toStoredString() const;
    // Appends one element's code; false (out unchanged) when it cannot be
    // stored faithfully.
    static bool encodePathElement(const BPathElement& element, std::string& out);
    static bool elementCode(const BPathElement& element, std::string& out) { return encodePathElement(element, out); }
    // Reads one element code from text[0, length); answers the characters
    // used (at least 1 while length > 0, never more than length).
    static std::size_t decodePathElement(BPathElement& element, const char* text, std::size_t length, bool codePage);
    static std::size_t parseElementCode(BPathElement& element, const char* text, std::size_t length, bool codePage)
    {
        return decodePathElement(element, text, length, codePage);
    }

    // --- Binary form --------------------------------------------------------
    // False when the stream failed (or the implementation cannot be stored).
    bool write(QV::GP::Stream& stream) const;
    // Replaces the path; false when the stream failed, keeping the elements
    // read before the failure (with their hash).
    bool read(QV::GP::Stream& stream);

    // --- Queries -------------------------------------------------------------
    int kind() const;
    bool isEmpty() const;
    bool isAbsolute() const;
    bool isFile() const;
    bool hasImplementation() const { return impl_ != nullptr; }
    const MorvexWrapper* implementation() const { return impl_.get(); }
    int elementCount() const;
    const std::vector<BPathElement>& elements() const { return elements_; }
    // Adds an element at the end as it is (no checks), recomputing the hash.
    void addElement(const BPathElement& element);
    // The i-th element's text; a shared empty text when out of range.
    const std::string& element(int i) const;
    // Without text when out of range.
    BString elementAnsi(int i) const;
    std::size_t elementLength(int i) const;
    // The extension of a file's name in the system code page, without ".";
    // without text when the name has no "." or the path names no file.
    BString extensionAnsi() const;

    // Removes up elements together with the element they cancel.
    void normalise();
    void normalize() { normalise(); }

    // --- Container paths ----------------------------------------------------
    // This path becomes the container path with its last element made a
    // container (kind 8, or 9 for the Kind9 form) followed by the inner path.
    // False when the container path is empty or the inner path cannot follow.
    bool setContainerPath(const BPath& container, const BPath& inner);
    bool setContainerPathKind9(const BPath& container, const BPath& inner);
    BPath containerFile() const;
    BPath innerPath() const;
    bool splitContainerPath(BPath& container, BPath& inner) const;

    // --- Joining and cutting -------------------------------------------------
    bool append(const BPath& relative);
    BPath parent() const;
    BPath prefix(int n) const;
    BPath dropLeading(int n) const;
    bool dropTrailing(int n);
    BPath leaf() const;
    BPath rootOf() const;
    bool endsWithContainer() const;

    // --- Leaf names and extensions -------------------------------------------
    std::string extension(bool upper) const;
    std::string extensionUpper() const { return extension(true); }
    BPath withoutExtension() const;
    // Gives the file name the extension, cutting the name with "~" so that
    // the result has at most maximumLength characters (code points; 0 or
    // less: no limit). The present extension stays part of the name.
    bool truncateLeaf(const std::string& extension, int maximumLength);
    // Replaces the extension, then truncateLeaf.
    bool shortenLeaf(const std::string& extension, int maximumLength);
    void addToLeafName(const char* ansi, bool atEnd);
    void markAsFile();
    void markAsFolder();
    // Replaces the characters the file system refuses (and "." with dots) by "_".
    void makeValidNames(bool dots);
    void upperCaseAll();

    // --- Comparing ----------------------------------------------------------
    bool equals(const BPath& other, bool ignoreCase) const;
    bool operator==(const BPath& other) const { return equals(other, false); }
    static bool elementEquals(const BPathElement& a, const BPathElement& b);
    bool startsWith(const BPath& prefix) const;

    // --- The content database -------------------------------------------------
    // Asks the content database to refresh the item of the file this path
    // names, after the file was loaded or written; with onlyInsideLocations
    // only when it lies in one of the database locations. Does nothing until
    // the database installs its hook. Any thread.
    void scheduleDatabaseUpdate(bool onlyInsideLocations) const;

    // --- Relative and special-root paths -------------------------------------
    void makeRelativeTo(const BPath& base);
    void resolveAgainst(const BPath& base);
    void makeAbsolute(const BPath& base) { resolveAgainst(base); }
    // out = a library root (kind 11) followed by what of this path lies below
    // base, or a copy when it does not lie below it. With check, base must
    // exist on disk.
    void relativeToFolder(const BPath& base, BPath& out, bool check) const;
    void libraryRelative(const BPath& base, BPath& out, bool check) const { relativeToFolder(base, out, check); }
    void relativeToLibrary(BPath& out, uint16_t libraryId, int32_t subId) const;
    BPath relativeToFactory() const;
    // out = base followed by this path after its leading library or factory
    // root, when base exists; else a copy.
    void resolveSpecialRoot(BPath& out, const BPath& base) const;
    void resolveLibraryRoot(BPath& out, uint16_t libraryId, int32_t subId) const;
    BPath rebaseOnLibrary(uint16_t libraryId, int32_t subId) const;
    BPath resolveFactoryRoot() const;
    BPath rebaseOnCommonFiles() const { return resolveFactoryRoot(); }

    // --- Foreign-format paths -----------------------------------------------
    void setForeignPath(const MorvexWrapperData& data);
    // The implementation's "#" stored form into out (without text when there
    // is none or it cannot be stored).
    BString& passToImplementation(BString& out) const;
    // Whether the import library handles what the path names, with the
    // item's description in out: a foreign path answers its own record, a
    // folder (or drive, or the empty path) a folder record (type code 254)
    // without asking the library; a file is asked about when its extension is
    // a foreign sampler extension or it has none (sample_import_library.h).
    bool isForeignSamplerFile(MorvexWrapperData& out) const;
    // Sets the path to a new, randomly named temporary folder below the
    // program's local application data ("Temp.<n>", n below 2^24), or below
    // the system's temporary folder ("_Zantrel_temp.<n>") when that is
    // unknown; nothing is created (program_folders.h). Any thread.
    void setToNewTempFolder();

    // --- File-system operations (path_file_operations.h has the rest) ------
    // Existence: ordinary paths on disk, paths into a monolith or a file
    // container through their container; false for other kinds.
    bool exists() const;
    bool isFolderOnDisk() const;
    // An ordinary path whose file this process may not read (its access
    // rights refuse it); false for a file it may read and for other kinds.
    bool isUnreadableOnDisk() const;
    // which: 0 creation, 1 last access, 2 last write time, as the two halves
    // of a Windows file time; any other which answers true with both 0.
    bool getFileTime(uint32_t& high, uint32_t& low, int which) const;
    // The same time as a UTC time point (not-a-date-time when unknown).
    bool lastWriteTime(boost::posix_time::ptime& out, int which) const;
    // 0 when the deepest folder was created by this call, else 4.
    int createFolders(bool hide) const;
    // Creates the folder and every missing folder above it; true when the
    // folder exists afterwards (also when it did before).
    bool createFolderTree() const;
    // Copies the source file's bytes into the file this path names; false,
    // with that file left as it is, when it is marked read-only.
    bool copyFrom(const BPath& source) const;
    // Moves the source's file to this path's name: 0, or 11 on failure.
    int moveFrom(const BPath& source) const;
    // Deletes the file, read-only or not: 0, also when it does not exist;
    // 11 when it stays.
    int deleteFile() const;
    // A free name beside the path's file: its name stripped of a "-[n]"
    // suffix and numbered "-[1]", "-[2]", ...; the empty path when none of
    // the first 10,000 is free.
    static BPath uniqueFileName(const BPath& path);

private:
    bool setContainerPathOfKind(const BPath& container, const BPath& inner, int16_t kind);
    bool relativeToFolderImpl(const BPath& base, BPath& out, bool check) const;
    void parseStoredElements(const std::string& stored, bool codePage);
    std::string storedText() const;

    int32_t hash_ = 0;
    std::vector<BPathElement> elements_;
    std::unique_ptr<MorvexWrapper> impl_;
};

// The hash of one element's text: the sum of its bytes (as signed 8-bit
// values) shifted left by (index mod 32), ORed with its length << 16.
uint32_t pathElementHash(const std::string& text);

// UTF-8 to the system code page; "_" for characters the code page lacks.
void utf8ToAnsi(std::string& out, const std::string& utf8);
// The external wave editor's program: the path's Windows text in the system
// code page, at most 319 characters, kept process-wide for the preferences
// (saved as "waveEditorAppPath"). Safe from any thread.
void setWaveEditorPath(const BPath& path);
std::string waveEditorPathText();

// Characters of the escaped "@" form of a text: 5 for every UTF-16 unit
// below 32 or above 127, 2 for "%", 1 for any other unit.
std::size_t escapedLength(const std::string& utf8);
// The Windows text of a path, except that a path from the file system's root
// is written "\dir\file" (rooted, without a drive letter): the Windows form
// that reads back to the root and not to drive C. Empty when the path has no
// text form.
std::string rootedWindowsText(const BPath& path);
// Both null: true; one null: false; else equal without regard to case.
bool textEqualsIgnoreCase(const char* a, const char* b);

// Services of later layers that the path operations need. Each is set once
// at start-up (before other threads use paths); a null hook restores the
// default.
using PathExistsHook = bool (*)(const BPath& path);
using ContentLibraryFolderHook = BPath (*)(uint16_t libraryId, int32_t subId);
using FactoryFolderHook = BPath (*)();
// Default: the native name is found on disk.
void setPathExistsHook(PathExistsHook hook);
// Default: the folder of the library registered in the content-library map
// (content_libraries.h; the empty path for none).
void setContentLibraryFolderHook(ContentLibraryFolderHook hook);
// Default: the factory folder is unknown (the empty path).
void setFactoryFolderHook(FactoryFolderHook hook);
// What BPath::scheduleDatabaseUpdate calls. Default: nothing. May be set
// while other threads use paths.
using DatabaseUpdateHook = void (*)(const BPath& path, bool onlyInsideLocations);
void setDatabaseUpdateHook(DatabaseUpdateHook hook);
bool pathExists(const BPath& path);
