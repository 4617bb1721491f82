#pragma once
// FileName: the path record every layer passes around.
//
// A name is a file, a folder or a volume root, parsed once into root, folder,
// base name and extension and kept in UTF-8. Beside the path it carries a file
// type from the type registry, the sub-path of a content inside a container
// file ("D:\lib\set.zqx<inst/kick.wav": the sub-path is "<inst/kick.wav"), and
// for a name reached through a shortcut file, that shortcut's own name.
//
// Two path forms are understood:
// - Windows form, as stored files, foreign formats and older data carry them:
//   drive roots "C:", UNC roots "\\server\share", backslash separators (a
//   forward slash becomes a backslash). A folder ends with a separator: without
//   one, "C:\dir" parses as a file named "dir". "C:" alone is a volume root,
//   "C:\" the folder "\" on it.
// - POSIX form: a text whose first character is "/" and whose second is not.
//   Its root is "/", its folder runs from after the root to the last "/"
//   ("/a/b.wav" has folder "a/"), "/" stays the separator, "\" is an ordinary
//   character, and such a name is never relative. "/" alone is the volume root.
//   "//srv/shr" is a UNC name in Windows form.
//
// Parsing is pure text work; nothing here touches the disk. A kind set before
// a parse steers it (setFolder makes "C:\a" a folder, setRoot leaves the
// separators as written). Every parse drops the nested shortcut name.
// Not thread-safe; copy a name to hand it to another thread.

#include "varave/gp/file_type.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QV::GP {

class FileName {
public:
    // Kinds of name. Other values may be set through FileName(source, kind)
    // and behave like kNone.
    static constexpr uint32_t kNone = 0;
    static constexpr uint32_t kFile = 1;
    static constexpr uint32_t kFolder = 2;
    static constexpr uint32_t kVolumeRoot = 3;

    FileName() = default;
    // Takes a UTF-8 path text and parses it leniently.
    explicit FileName(const std::string& path);
    // Derives a name of the given kind from another: kFile re-parses the
    // source's full path with its sub-path and keeps its type; kFolder is the
    // source's root and folder as a folder; kVolumeRoot is the source's root;
    // any other kind gives an empty name of that kind.
    FileName(const FileName& source, uint32_t kind);
    FileName(const FileName& other);
    FileName& operator=(const FileName& other);
    FileName(FileName&& other) noexcept = default;
    FileName& operator=(FileName&& other) noexcept = default;
    ~FileName() = default;

    // Setters; each ends with a parse and drops the nested name.
    // Replaces the path (kind reset) and parses leniently; always true.
    bool setPath(const std::string& path);
    // The same with a strict parse: false when the parts do not fit the kind
    // (a file without base name, a folder or root with an extension, a folder
    // without folder part). The parts are kept either way.
    bool setPathChecked(const std::string& path);
    // Replaces the root; an empty name becomes a volume root.
    void setRoot(const std::string& root);
    // Replaces root-and-folder (absolute) or the folder below the current root
    // (relative). A trailing separator is added when missing; an empty name or
    // a volume root becomes a folder, a file stays a file.
    void setFolder(const std::string& folder, bool absolute);
    void setFolder(const std::string& folder) { setFolder(folder, false); }
    // Replaces the last component; the name becomes a file. Without
    // includesExtension the current extension is kept.
    void setFileName(const std::string& name, bool includesExtension);
    void setFileName(const std::string& name) { setFileName(name, false); }
    // Replaces the extension; hasDot tells whether the text starts with its dot.
    void setExtension(const std::string& extension, bool hasDot);
    void setExtension(const std::string& extension) { setExtension(extension, false); }
    // Appends an extension: "take.wav" becomes "take.wav.bak".
    void appendExtension(const std::string& extension, bool hasDot);
    void appendExtension(const std::string& extension) { appendExtension(extension, false); }
    // Stores the type; true when it differs from the previous one.
    bool setFileType(FileTypeHandle type);
    // Replaces the container sub-path (a text starting with "<", or empty)
    // without a parse.
    void setSubPath(const std::string& subPath) { subPath_ = subPath; }
    // The shortcut file this name was reached through; a copy is kept.
    void setNestedName(const FileName& shortcut);
    // Empties every part: kind none, no type, no nested name.
    void clear();

    // For a file with an extension, looks the extension up in the type
    // registry and stores the type found. An unknown or ambiguous extension
    // leaves the type as it was. True when the type changed.
    bool detectFileType();

    const std::string& fullPath() const { return fullPath_; }
    const std::string& root() const { return root_; }
    const std::string& getFolder() const { return folder_; }
    const std::string& getBaseName() const { return baseName_; }
    const std::string& subPath() const { return subPath_; }
    // The extension with its dot when withDot is set (or when it is empty),
    // otherwise without.
    std::string getExtension(bool withDot) const;
    std::string extensionWithoutDot() const { return getExtension(false); }
    FileTypeHandle fileType() const { return type_; }
    uint32_t kind() const { return kind_; }
    bool isNone() const { return kind_ == kNone; }
    // Set for a file whose root or folder part is empty.
    bool isRelative() const { return relative_ != 0; }
    // The shortcut this name was reached through; null when none.
    const FileName* nestedName() const { return nested_.get(); }
    // True for a name in POSIX form (see above).
    bool isPosix() const;

    // The folder part, with the root in front when asked.
    std::string folder(bool withRoot) const;
    // The base name, with the extension when asked.
    std::string composePathString(bool withExtension) const;
    std::string fullPathWithSubPath() const { return fullPath_ + subPath_; }
    // The full path with every "\" turned into "/". A POSIX name is returned
    // as it is: a backslash in it is part of a file name.
    std::string pathWithForwardSlashes() const;
    // The enclosing folder or volume root. False (and out cleared) when there
    // is none: a root folder, an empty name, a file without folder or root.
    // The parent of a volume root is a copy of itself, with false.
    bool getParent(FileName& out) const;

    // Full path and sub-path equal byte for byte; case matters.
    bool operator==(const FileName& other) const;

    // Writes a shortcut file to the target (shortcuts.h): into the folder
    // `location` as the target's name with its extension and ".lnk", else
    // at `location`, ".lnk" appended unless its extension is exactly ".lnk"
    // (set.zqi becomes set.zqi.lnk). Its path is the target's full path and
    // its description the target's name with its extension; a file already
    // there is replaced once the new one is whole. False when the target is
    // no file while the location is a file or a folder, or the file could
    // not be written. Defined in shortcuts.cpp.
    static bool createShortcut(const FileName& target, const FileName& location);

private:
    bool parse(bool strict);
    void splitWindows(const std::string& path);
    void splitPosix(const std::string& path);
    void splitFolderAndFile(const std::string& rest, bool posix);
    void makeVolumeRoot(const std::string& root);

    std::string fullPath_;
    std::string root_;
    std::string folder_;
    std::string baseName_;
    std::string extension_;
    std::string subPath_;
    FileTypeHandle type_;
    uint32_t kind_ = kNone;
    std::unique_ptr<FileName> nested_;
    uint8_t relative_ = 0;
};

// A list of file names, as file-list callbacks receive them.
class FileNameColl : public std::vector<FileName> {
public:
    using std::vector<FileName>::vector;

    // Steps the cursor to the next name whose type belongs to the group (null:
    // group 0, all files) and copies it to out; false at the end. A name of
    // type 0 is matched by the type its extension names; a name without type
    // is never picked.
    static bool findNext(const FileNameColl& collection, FileTypeGroupHandle group,
                         std::size_t& cursor, FileName& out);
};

// A cursor over the components of a name's full path, walking from the root
// towards the leaf (C:, a, b for C:\a\b\) or from the leaf towards the root
// (b, a, C:). In Windows form only "\" separates components; in POSIX form
// "/" does, and the root "/" is a component of its own (/, a, b for /a/b/).
class PathIterator {
public:
    static constexpr uint32_t kFromRoot = 0;
    static constexpr uint32_t kFromLeaf = 1;

    // Both load the first component at once.
    static PathIterator beginFromRoot(const FileName& name);
    static PathIterator begin(const FileName& name, bool fromEnd = true);

    // Loads the next component; false (and an empty component) at the end.
    bool next();
    const std::string& component() const { return component_; }
    bool atEnd() const { return component_.empty(); }

private:
    PathIterator(const FileName& name, uint32_t direction);

    std::string component_;
    std::string path_;
    std::size_t position_ = 0;
    uint32_t direction_ = kFromRoot;
    bool posix_ = false;
};

} // namespace QV::GP
