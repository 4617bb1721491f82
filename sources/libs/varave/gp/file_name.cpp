/*
 * Splits a path text into root, folder, base name, extension and container sub-path, and joins it
 * again when a part changes. fullPath_ is the source and the other path parts are derived from it:
 * the setters for root, folder, file name and extension join the old parts with the new one, set
 * the kind where needed and run parse(), which splits the result afresh. After a parse fullPath_
 * equals root_ + folder_ + baseName_ + extension_, and the setters rely on that. getParent()
 * builds its answer through the same parse, while PathIterator walks its own copy of the full
 * path.
 */
#include "varave/gp/file_name.h"

#include <algorithm>

namespace QV::GP {

namespace {

bool isPosixText(const std::string& text)
{
    return !text.empty() && text[0] == '/' && (text.size() == 1 || text[1] != '/');
}

bool isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Byte length of the first character when it is a well-formed UTF-8 sequence
// of one UTF-16 unit (a drive letter is one unit followed by ":"); 0 otherwise.
std::size_t firstUnitLength(const std::string& text)
{
    if (text.empty())
        return 0;
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    if (lead < 0x80)
        length = 1;
    else if ((lead & 0xE0) == 0xC0)
        length = 2;
    else if ((lead & 0xF0) == 0xE0)
        length = 3;
    // A four-byte lead also ends here with length 0, since such a character takes two UTF-16 units
    // and cannot be a drive letter.
    if (length == 0 || text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            return 0;
    return length;
}

// The Windows split honours both separators: a volume root keeps its
// separators as written, so "/" can still reach it.
bool isWindowsSeparator(char c)
{
    return c == '\\' || c == '/';
}

} // namespace

FileName::FileName(const std::string& path) : fullPath_(path)
{
    parse(false);
}

FileName::FileName(const FileName& source, uint32_t kind)
{
    switch (kind) {
    case kFile:
        // The sub-path is joined on again so that parse can split it off. The kind is left open,
        // so the text decides it: a source "C:\a\" still gives a folder here.
        fullPath_ = source.fullPath_ + source.subPath_;
        type_ = source.type_;
        parse(false);
        break;
    case kFolder:
        // The kind is set before the parse, which then treats the text as a folder. If root and
        // folder are both empty, the parse resets it to kNone.
        kind_ = kFolder;
        fullPath_ = source.root_ + source.folder_;
        parse(false);
        break;
    case kVolumeRoot:
        makeVolumeRoot(source.root_);
        break;
    default:
        kind_ = kind;
        break;
    }
}

FileName::FileName(const FileName& other)
    : fullPath_(other.fullPath_), root_(other.root_), folder_(other.folder_),
      baseName_(other.baseName_), extension_(other.extension_), subPath_(other.subPath_),
      type_(other.type_), kind_(other.kind_),
      nested_(other.nested_ ? std::make_unique<FileName>(*other.nested_) : nullptr),
      relative_(other.relative_)
{
}

FileName& FileName::operator=(const FileName& other)
{
    if (this == &other)
        return *this;
    // Copy the nested name first: it may be part of this object's own chain.
    std::unique_ptr<FileName> nested =
        other.nested_ ? std::make_unique<FileName>(*other.nested_) : nullptr;
    fullPath_ = other.fullPath_;
    root_ = other.root_;
    folder_ = other.folder_;
    baseName_ = other.baseName_;
    extension_ = other.extension_;
    subPath_ = other.subPath_;
    type_ = other.type_;
    kind_ = other.kind_;
    relative_ = other.relative_;
    // This comes last because other may live inside the old nested chain, which is freed here.
    nested_ = std::move(nested);
    return *this;
}

// ------------------------------------------------------------------ parse

void FileName::makeVolumeRoot(const std::string& root)
{
    // Sets the parts directly instead of parsing. nested_ is not touched; parse() has already
    // dropped it when it calls this.
    kind_ = kVolumeRoot;
    root_ = root;
    fullPath_ = root;
    folder_.clear();
    baseName_.clear();
    extension_.clear();
    subPath_.clear();
    relative_ = 0;
    type_ = getFileType(kFileTypeVolume);
}

// Derives the parts from fullPath_, steered by a kind_ set beforehand; kNone lets the text decide.
// The order matters: the sub-path is cut off first, then separators are adjusted, then the rest is
// split, and the kind is settled last from the parts found.
bool FileName::parse(bool strict)
{
    nested_.reset();

    if (fullPath_.empty()) {
        kind_ = kNone;
        root_.clear();
        folder_.clear();
        baseName_.clear();
        extension_.clear();
        subPath_.clear();
        relative_ = 0;
        return true;
    }
    // A bare drive is a volume root whatever kind was asked for, so the folder of "C:take.wav",
    // which is the text "C:", becomes a volume root too.
    if (fullPath_.size() == 2 && isAsciiLetter(fullPath_[0]) && fullPath_[1] == ':') {
        makeVolumeRoot(fullPath_);
        return true;
    }

    const bool posix = isPosixText(fullPath_);

    // The container sub-path starts at a "<" in the last component. A sub-path
    // separates its own components with "/"; in POSIX form that is also the
    // folder separator, so there the first "<" marks it.
    std::size_t from = 0;
    if (!posix) {
        // A "<" in an earlier folder is no marker: in "D:\a<b\c.wav" the search starts at "c.wav"
        // and finds none.
        const std::size_t lastSeparator = fullPath_.rfind('\\');
        from = lastSeparator == std::string::npos ? 0 : lastSeparator + 1;
    }
    const std::size_t marker = fullPath_.find('<', from);
    // Without a marker subPath_ stays as it is, so a file keeps its sub-path when a setter
    // rebuilds fullPath_ from the parts. The cut comes before the separator change below, which
    // would otherwise turn the "/" inside "<inst/kick.wav" into a backslash.
    if (marker != std::string::npos) {
        subPath_ = fullPath_.substr(marker);
        fullPath_.resize(marker);
    }

    if (kind_ != kVolumeRoot) {
        if (!posix)
            std::replace(fullPath_.begin(), fullPath_.end(), '/', '\\');
        const char separator = posix ? '/' : '\\';
        if (kind_ == kFolder && (fullPath_.empty() || fullPath_.back() != separator))
            fullPath_ += separator;
    }

    // The split functions write only the parts they find, so leftovers of the previous path have
    // to go first.
    root_.clear();
    folder_.clear();
    baseName_.clear();
    extension_.clear();
    relative_ = 0;
    if (posix) {
        root_ = "/";
        splitFolderAndFile(fullPath_.substr(1), true);
    } else {
        splitWindows(fullPath_);
    }

    // "/" is the volume root of a POSIX name, also where a folder was asked
    // for (the parent of "/x.wav"), as "C:" is for a drive.
    if (posix && fullPath_ == "/" && kind_ == kFolder)
        kind_ = kVolumeRoot;
    // The last part present decides. "C:\dir" has the base name "dir" and becomes a file;
    // "C:\dir\" has none and becomes a folder.
    if (kind_ == kNone) {
        if (!baseName_.empty())
            kind_ = kFile;
        else if (!folder_.empty())
            kind_ = kFolder;
        else if (!root_.empty())
            kind_ = kVolumeRoot;
    }

    // Folders and volume roots get their fixed type here, while a file keeps the type it had; the
    // parse does not look at the extension for it.
    switch (kind_) {
    case kFolder:
        subPath_.clear();
        type_ = getFileType(kFileTypeDirectory);
        break;
    case kVolumeRoot:
        subPath_.clear();
        type_ = getFileType(kFileTypeVolume);
        break;
    case kFile:
        // Both parts are needed for an absolute Windows name, so "C:take.wav" (no folder) and
        // "\a\take.wav" (no root) both count as relative.
        relative_ = (!posix && (root_.empty() || folder_.empty())) ? 1 : 0;
        break;
    default:
        subPath_.clear();
        break;
    }

    if (!strict)
        return true;
    if (kind_ == kFile && baseName_.empty())
        return false;
    if ((kind_ == kFolder || kind_ == kVolumeRoot) && !extension_.empty())
        return false;
    if (kind_ == kFolder && folder_.empty())
        return false;
    return true;
}

void FileName::splitWindows(const std::string& path)
{
    if (path.size() >= 2 && isWindowsSeparator(path[0]) && isWindowsSeparator(path[1])) {
        // UNC: the root is \\server\share; without a separator after the share
        // (or without a share) the whole text is the root.
        auto separatorFrom = [&](std::size_t start) {
            for (std::size_t i = start; i < path.size(); ++i)
                if (isWindowsSeparator(path[i]))
                    return i;
            return std::string::npos;
        };
        // The search starts behind the two leading separators. "\\srv\share\a\b.wav" gives the
        // root "\\srv\share" and leaves "\a\b.wav", so the folder is "\a\".
        const std::size_t afterServer = separatorFrom(2);
        const std::size_t afterShare =
            afterServer == std::string::npos ? std::string::npos : separatorFrom(afterServer + 1);
        if (afterShare == std::string::npos) {
            root_ = path;
            return;
        }
        root_ = path.substr(0, afterShare);
        splitFolderAndFile(path.substr(afterShare), false);
        return;
    }
    const std::size_t driveLength = firstUnitLength(path);
    if (driveLength > 0 && path.size() > driveLength && path[driveLength] == ':') {
        // The root takes the colon but not the separator after it: "C:\a\b.wav" splits into "C:",
        // "\a\" and "b.wav".
        root_ = path.substr(0, driveLength + 1);
        splitFolderAndFile(path.substr(driveLength + 1), false);
        return;
    }
    splitFolderAndFile(path, false);
}

void FileName::splitFolderAndFile(const std::string& rest, bool posix)
{
    const std::size_t lastSeparator = posix ? rest.rfind('/') : rest.find_last_of("\\/");
    std::string file;
    if (lastSeparator == std::string::npos) {
        file = rest;
    } else {
        // The folder keeps its closing separator, which lets the setters join the parts without
        // adding one.
        folder_ = rest.substr(0, lastSeparator + 1);
        file = rest.substr(lastSeparator + 1);
    }
    const std::size_t dot = file.rfind('.');
    // A component whose only dot leads it (".cfg") is a base name alone.
    if (dot == std::string::npos || dot == 0) {
        baseName_ = std::move(file);
    } else {
        // The last dot splits, so "take.tar.gz" gives "take.tar" and ".gz".
        baseName_ = file.substr(0, dot);
        extension_ = file.substr(dot);
    }
}

bool FileName::isPosix() const
{
    return root_ == "/";
}

// ---------------------------------------------------------------- setters

bool FileName::setPath(const std::string& path)
{
    // The old kind would steer the parse: on a former folder, "C:\x.wav" would become the folder
    // "C:\x.wav\".
    kind_ = kNone;
    fullPath_ = path;
    return parse(false);
}

bool FileName::setPathChecked(const std::string& path)
{
    kind_ = kNone;
    fullPath_ = path;
    return parse(true);
}

void FileName::setRoot(const std::string& root)
{
    // An empty name must be a volume root before the parse, or the separators in the root text
    // would be changed.
    if (kind_ == kNone)
        kind_ = kVolumeRoot;
    fullPath_ = root + folder_ + baseName_ + extension_;
    parse(false);
}

void FileName::setFolder(const std::string& folder, bool absolute)
{
    if (kind_ == kNone || kind_ == kVolumeRoot)
        kind_ = kFolder;
    const std::string prefix = absolute ? std::string() : root_;
    // An existing root decides the form of a relative folder; without one the folder text itself
    // does.
    const bool posix = prefix.empty() ? isPosixText(folder) : prefix == "/";
    std::string text = folder;
    if (!posix)
        std::replace(text.begin(), text.end(), '/', '\\');
    const char separator = posix ? '/' : '\\';
    if (text.empty() || text.back() != separator)
        text += separator;
    // The POSIX root already ends with the separator.
    if (prefix == "/")
        text.erase(0, text.find_first_not_of('/'));
    // For the root "/" the leading slashes of the folder are gone by now, so "/x" and "b.wav" give
    // "/x/b.wav". Kept, they would make the text start with "//", which parses as a UNC name.
    fullPath_ = prefix + text + baseName_ + extension_;
    parse(false);
}

void FileName::setFileName(const std::string& name, bool includesExtension)
{
    fullPath_ = root_ + folder_ + name + (includesExtension ? std::string() : extension_);
    // The parse keeps the type of a file, so a directory or volume type has to be dropped here. A
    // name that was already a file keeps its old type until detectFileType or setFileType changes
    // it.
    if (kind_ == kFolder || kind_ == kVolumeRoot)
        type_ = FileTypeHandle();
    kind_ = kFile;
    parse(false);
}

void FileName::setExtension(const std::string& extension, bool hasDot)
{
    // An empty text with hasDot set removes the extension, and the parse then splits again:
    // "take.tar.gz" becomes "take.tar" with the extension ".tar". Without hasDot an empty text
    // leaves a lone dot.
    fullPath_ = root_ + folder_ + baseName_ + (hasDot ? "" : ".") + extension;
    parse(false);
}

void FileName::appendExtension(const std::string& extension, bool hasDot)
{
    // Passing the old extension as part of the name makes it part of the base name: "take.wav"
    // with "bak" gives "take.wav" and ".bak".
    setFileName(baseName_ + extension_ + (hasDot ? "" : ".") + extension, true);
}

bool FileName::setFileType(FileTypeHandle type)
{
    const bool changed = type != type_;
    type_ = type;
    return changed;
}

void FileName::setNestedName(const FileName& shortcut)
{
    // The copy includes the shortcut's own nested chain. Since a parse drops it, set the nested
    // name after the path.
    nested_ = std::make_unique<FileName>(shortcut);
}

void FileName::clear()
{
    fullPath_.clear();
    root_.clear();
    folder_.clear();
    baseName_.clear();
    extension_.clear();
    subPath_.clear();
    // A parse of an empty text leaves the type alone; only clear() resets it as well.
    type_ = FileTypeHandle();
    kind_ = kNone;
    nested_.reset();
    relative_ = 0;
}

// -------------------------------------------------------------- accessors

std::string FileName::getExtension(bool withDot) const
{
    // The check for an empty extension also protects substr(1), which throws on an empty string.
    if (withDot || extension_.empty())
        return extension_;
    return extension_.substr(1);
}

std::string FileName::folder(bool withRoot) const
{
    return withRoot ? root_ + folder_ : folder_;
}

std::string FileName::composePathString(bool withExtension) const
{
    return withExtension ? baseName_ + extension_ : baseName_;
}

std::string FileName::pathWithForwardSlashes() const
{
    std::string text = fullPath_;
    if (!isPosix())
        std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

bool FileName::getParent(FileName& out) const
{
    // The result is built in a local name and moved to out at the end, so out may be the object
    // itself.
    FileName parent;
    bool found = false;
    auto folderName = [&parent](const std::string& text) {
        parent.kind_ = kFolder;
        parent.fullPath_ = text;
        parent.parse(false);
    };

    switch (kind_) {
    case kFile:
        // "C:\a\b.wav" gives "C:\a\". For "/x.wav" the text is "/", which the parse turns into the
        // volume root.
        folderName(root_ + folder_);
        // A bare relative file name has no enclosing folder to report.
        found = !parent.isNone();
        break;
    case kFolder: {
        const bool posix = isPosix();
        const char separator = posix ? '/' : '\\';
        std::string text = folder_;
        if (!text.empty() && text.back() == separator)
            text.pop_back();
        // With the closing separator removed, this finds the one before the last component:
        // "\a\b\" becomes "\a\b", and cutting after position 2 leaves "\a\".
        const std::size_t before = text.rfind(separator);
        if (posix) {
            // The root "/" ends every POSIX folder chain.
            if (folder_.empty())
                break;
            if (before == std::string::npos)
                parent.makeVolumeRoot("/");
            else
                folderName("/" + text.substr(0, before + 1));
            found = true;
        } else {
            // No separator before the last component: a root folder (C:\).
            if (before == std::string::npos)
                break;
            // Only the leading separator remains, as in "\a", so the parent of "C:\a\" is the
            // volume root "C:" and not the folder "C:\".
            if (before == 0) {
                if (root_.empty())
                    break;
                parent.makeVolumeRoot(root_);
            } else {
                folderName(root_ + text.substr(0, before + 1));
            }
            found = true;
        }
        break;
    }
    case kVolumeRoot:
        // A loop that climbs has to stop on the false result, since out is not empty here.
        out = *this;
        return false;
    default:
        break;
    }
    if (!found)
        parent.clear();
    out = std::move(parent);
    return found;
}

bool FileName::operator==(const FileName& other) const
{
    // Kind, type and nested name do not count.
    return subPath_ == other.subPath_ && fullPath_ == other.fullPath_;
}

// ---------------------------------------------------------- path iterator

PathIterator::PathIterator(const FileName& name, uint32_t direction)
    : path_(name.fullPath()), direction_(direction), posix_(name.isPosix())
{
    // Loads the first component, so a new iterator can be read before any call of next().
    next();
}

PathIterator PathIterator::beginFromRoot(const FileName& name)
{
    return PathIterator(name, kFromRoot);
}

PathIterator PathIterator::begin(const FileName& name, bool fromEnd)
{
    return PathIterator(name, fromEnd ? kFromLeaf : kFromRoot);
}

bool PathIterator::next()
{
    const char separator = posix_ ? '/' : '\\';
    const std::size_t length = path_.size();
    component_.clear();
    // position_ counts the bytes already used, from the front when walking from the root and from
    // the back when walking from the leaf.
    if (position_ >= length)
        return false;

    if (direction_ == kFromRoot) {
        if (posix_ && position_ == 0) {
            component_ = "/";
            position_ = 1;
            return true;
        }
        // Runs of separators are skipped because an empty component means the end. A UNC name
        // therefore starts with its server and then its share as two components.
        std::size_t start = position_;
        while (start < length && path_[start] == separator)
            ++start;
        if (start >= length) {
            position_ = length;
            return false;
        }
        std::size_t end = path_.find(separator, start);
        if (end == std::string::npos)
            end = length;
        component_ = path_.substr(start, end - start);
        position_ = end;
        return true;
    }

    std::size_t end = length - position_;
    while (end > 0 && path_[end - 1] == separator)
        --end;
    if (end == 0) {
        // Only separators are left. Marking the path as used up first makes the POSIX root come
        // out once, as the last component.
        position_ = length;
        if (!posix_)
            return false;
        component_ = "/";
        return true;
    }
    const std::size_t separatorAt = path_.rfind(separator, end - 1);
    const std::size_t start = separatorAt == std::string::npos ? 0 : separatorAt + 1;
    component_ = path_.substr(start, end - start);
    // For "C:\a\b\" (7 bytes) the first step finds "b" at 5 and stores 2; the next one starts at
    // 5, skips the separator and finds "a".
    position_ = length - start;
    return true;
}

} // namespace QV::GP
