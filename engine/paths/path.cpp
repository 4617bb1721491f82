/*
 * Holds a path as a list of typed elements and converts it to and from Windows, Mac and POSIX
 * text. Parsing fills elements_, writing walks them, and the kinds of the elements rather than
 * their texts decide how a path is classified. A path may instead carry an impl_ object; members
 * that depend on the form test for it first. hash_ is derived from the element texts, so code that
 * changes them recomputes it. Disk checks, library folders and the factory folder are reached
 * through replaceable hooks.
 */
#include "engine/paths/path.h"

#include "engine/settings/content_libraries.h"

#include "engine/import/foreign_path.h"
#include "engine/paths/path_internal.h"

#include "varave/gp/file_name.h"
#include "varave/gp/text_encoding.h"

#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <mutex>

using QV::GP::FileName;

namespace bpath_detail {

std::string fromAnsi(const char* ansi)
{
    std::string out;
    ansiToUtf8(out, ansi);
    return out;
}

std::string toAnsi(const std::string& utf8)
{
    std::string out;
    utf8ToAnsi(out, utf8);
    return out;
}

} // namespace bpath_detail

using bpath_detail::fromAnsi;

// ------------------------------------------------------------------ hooks

namespace {

bool existsOnDisk(const BPath& path)
{
    const std::string native = path.toFileName().fullPath();
    struct stat info {};
    // Folders count as existing too, since stat() succeeds for them as well; a path without native
    // text does not exist.
    return !native.empty() && ::stat(native.c_str(), &info) == 0;
}

BPath registeredLibraryFolder(uint16_t libraryId, int32_t subId)
{
    const auto library = lookUpContentLibrary(libraryId, static_cast<uint32_t>(subId));
    return library ? library->folder : BPath();
}
BPath noFactoryFolder() { return BPath(); }

// Plain pointers without synchronisation, so they have to be set before other threads work with
// paths.
PathExistsHook gExistsHook = existsOnDisk;
ContentLibraryFolderHook gLibraryFolderHook = registeredLibraryFolder;
FactoryFolderHook gFactoryFolderHook = noFactoryFolder;

// element() returns a reference, so its answer for a bad index needs an object that outlives the
// call.
const std::string kEmptyText;

} // namespace

// In these three setters null brings back the default, which keeps the pointers non-null and lets
// the callers use them untested.
void setPathExistsHook(PathExistsHook hook) { gExistsHook = hook ? hook : existsOnDisk; }
void setContentLibraryFolderHook(ContentLibraryFolderHook hook) { gLibraryFolderHook = hook ? hook : registeredLibraryFolder; }
void setFactoryFolderHook(FactoryFolderHook hook) { gFactoryFolderHook = hook ? hook : noFactoryFolder; }
bool pathExists(const BPath& path) { return gExistsHook(path); }

namespace {
std::atomic<DatabaseUpdateHook> gDatabaseUpdateHook{nullptr};
}

void setDatabaseUpdateHook(DatabaseUpdateHook hook) { gDatabaseUpdateHook = hook; }

void BPath::scheduleDatabaseUpdate(bool onlyInsideLocations) const
{
    // Loaded once into a local, so a hook removed by another thread between the test and the call
    // cannot lead to a call through null.
    if (const DatabaseUpdateHook hook = gDatabaseUpdateHook)
        hook(*this, onlyInsideLocations);
}

BPath contentLibraryFolder(uint16_t libraryId, int32_t subId) { return gLibraryFolderHook(libraryId, subId); }
BPath factoryFolder() { return gFactoryFolderHook(); }

// ------------------------------------------------------------------ text helpers

uint32_t pathElementHash(const std::string& text)
{
    // Each byte is taken as signed and shifted left by its index modulo 32, with the sum wrapping
    // at 32 bits; the length is then ORed in from bit 16 up. For "ab" the sum is 97 + (98 << 1) =
    // 293, and the result is (2 << 16) | 293 = 131365. A byte of 0xC3 adds -61, not 195, so the
    // signed cast is part of the value.
    uint32_t sum = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<int8_t>(text[i]);
        sum += static_cast<uint32_t>(static_cast<int32_t>(byte)) << (i % 32);
    }
    return (static_cast<uint32_t>(text.size()) << 16) | sum;
}

void utf8ToAnsi(std::string& out, const std::string& utf8)
{
    // `out` is emptied before `utf8` is read, so the two must not be the same string.
    out.clear();
    out.reserve(utf8.size());
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    while (p < end) {
        // decodeUTF8() moves p past what it read; `start` keeps the beginning, so that this one
        // character can be converted by itself.
        const char* start = p;
        const char32_t cp = QV::GP::detail::decodeUTF8(p, end);
        if (cp == QV::GP::detail::kInvalidCodePoint)
            continue; // invalid input is left out, as every converter here does
        if (cp == 0)
            break; // the code-page converter takes a zero-terminated text
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        bool lossy = false;
        // Converting character by character limits a loss to one "_" for each character the code
        // page lacks. A character that needs two bytes there also becomes "_", so the result has
        // at most one byte per character.
        const std::string one = QV::GP::makeEncodedString(std::string(start, p), QV::GP::kEncodingSystemAnsi, &lossy);
        if (lossy || one.size() != 1)
            out.push_back('_');
        else
            out += one;
    }
}

namespace {

constexpr std::size_t kWaveEditorPathCapacity = 319;

std::mutex gWaveEditorMutex;
std::string gWaveEditorPath;

} // namespace

void setWaveEditorPath(const BPath& path)
{
    // Converted before the lock is taken, which leaves only the assignment inside it. A path with
    // an impl_ gives a null string and is stored as empty text.
    const BString ansi = path.toBString(BPath::kWindows);
    std::string text = ansi.isNull() ? std::string() : ansi.text();
    if (text.size() > kWaveEditorPathCapacity)
        text.resize(kWaveEditorPathCapacity);
    const std::lock_guard<std::mutex> lock(gWaveEditorMutex);
    gWaveEditorPath = std::move(text);
}

std::string waveEditorPathText()
{
    // The text is copied out under the lock, so callers hold no reference into the shared string.
    const std::lock_guard<std::mutex> lock(gWaveEditorMutex);
    return gWaveEditorPath;
}

// ------------------------------------------------------------------ construction

BPath::BPath() = default;

// impl_ is cloned, not shared, so normalising one copy leaves the other as it was.
BPath::BPath(const BPath& other)
    : hash_(other.hash_), elements_(other.elements_), impl_(other.impl_ ? other.impl_->clone() : nullptr)
{
}

BPath::BPath(BPath&& other) noexcept
    : hash_(other.hash_), elements_(std::move(other.elements_)), impl_(std::move(other.impl_))
{
    // Leaves the source as a proper empty path, its hash matching its empty element list.
    other.hash_ = 0;
    other.elements_.clear();
}

BPath::BPath(const char* utf8, bool folder)
{
    if (utf8 == nullptr || *utf8 == '\0')
        return;
    // The text becomes one element as it stands, without being split: "a/b" gives a single element
    // "a/b". Use setText() for a text with separators.
    elements_.push_back({utf8, folder ? BPathElement::kFolder : BPathElement::kFile, 0});
    rehash();
}

BPath::~BPath() = default;

BPath& BPath::operator=(const BPath& other)
{
    if (this != &other) {
        // Cloned before anything is assigned, so that this path is still unchanged if the clone
        // throws.
        auto impl = other.impl_ ? other.impl_->clone() : nullptr;
        elements_ = other.elements_;
        hash_ = other.hash_;
        impl_ = std::move(impl);
    }
    return *this;
}

BPath& BPath::operator=(BPath&& other) noexcept
{
    if (this != &other) {
        elements_ = std::move(other.elements_);
        impl_ = std::move(other.impl_);
        hash_ = other.hash_;
        other.elements_.clear();
        other.hash_ = 0;
    }
    return *this;
}

BPath::BPath(const BString& ansi, bool folder) : BPath(fromAnsi(ansi.text()).c_str(), folder) {}

void BPath::clear()
{
    elements_.clear();
    impl_.reset();
    hash_ = 0;
}

void BPath::rehash()
{
    // A plain sum of the element hashes: neither the order nor the kinds of the elements count, so
    // "a/b" and "b/a" have the same hash. Equal hashes therefore do not prove equal paths.
    uint32_t sum = 0;
    for (const auto& element : elements_)
        sum += pathElementHash(element.text);
    hash_ = static_cast<int32_t>(sum);
}

bool BPath::refreshHash()
{
    // With an impl_ the hash is left as it is, since it would otherwise be computed from the
    // elements alone. The result is false in both cases.
    if (!impl_)
        rehash();
    return false;
}

void BPath::addElement(const BPathElement& element)
{
    elements_.push_back(element);
    rehash();
}

std::string rootedWindowsText(const BPath& path)
{
    std::string text;
    if (!path.toString(text, BPath::kWindows))
        return std::string();
    const auto& elements = path.elements();
    // toString() writes a drive without a name as "C:\". Dropping the first two characters
    // restores the rooted form, so "/a/b" comes out as "\a\b", while a path whose drive really is
    // named "C" keeps its "C:\".
    if (!elements.empty() && elements.front().kind == BPathElement::kDrive && elements.front().text.empty()
        && text.compare(0, 3, "C:\\") == 0)
        text.erase(0, 2);
    return text;
}

// ------------------------------------------------------------------ parsing text

namespace {

char separatorOf(int style)
{
    switch (style) {
    case BPath::kWindows:
        return '\\';
    case BPath::kMac:
        return ':';
    case BPath::kPosix:
        return '/';
    default:
        // No separator: setText() then keeps the whole text as one file element, and toString()
        // writes the elements without a break.
        return '\0';
    }
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

} // namespace

void BPath::setText(const char* utf8, int style)
{
    // Clearing comes first, so `utf8` must not point into this path's own elements. Null and empty
    // text leave an empty path.
    clear();
    if (utf8 == nullptr || *utf8 == '\0')
        return;
    const std::string text(utf8);
    const char separator = separatorOf(style);
    std::size_t position = 0;

    // Takes the root off the front and leaves `position` at the first ordinary piece. In Windows
    // style "c:\a\b.wav" gives a drive "C", then the folder "a" and the file "b.wav"; "\a" gives a
    // drive without a name; the leading ".\" of a relative path is dropped.
    switch (style) {
    case kWindows:
        if (text.compare(0, 2, "\\\\") == 0)
            return; // a network share name is not a path this form can hold
        if (text[0] == '\\') {
            elements_.push_back({"", BPathElement::kDrive, 0});
            position = 1;
        } else if (text.compare(0, 2, ".\\") == 0) {
            position = 2;
        } else if (text.size() >= 3 && text[1] == ':' && text[2] == '\\') {
            elements_.push_back({std::string(1, asciiUpper(text[0])), BPathElement::kDrive, 0});
            position = 3;
        }
        break;
    case kMac:
        // Mac style works the other way round from the others: a leading colon marks a relative
        // path, and without one the first piece is the volume. "HD:a:b" is drive "HD", folder "a",
        // file "b".
        if (text[0] == ':') {
            position = 1;
        } else {
            const std::size_t colon = text.find(':');
            elements_.push_back({text.substr(0, colon), BPathElement::kDrive, 0});
            position = colon == std::string::npos ? text.size() : colon + 1;
        }
        break;
    case kPosix:
        if (text[0] == '/') {
            // The form "/C:/" is how toString() writes a named drive in POSIX style, so it is read
            // back as that drive. The letter keeps its case here, unlike in the Windows branch.
            if (text.size() >= 4 && isAsciiLetter(text[1]) && text[2] == ':' && text[3] == '/') {
                elements_.push_back({std::string(1, text[1]), BPathElement::kDrive, 0});
                position = 4;
            } else {
                elements_.push_back({"", BPathElement::kDrive, 0});
                position = 1;
            }
        } else if (text.compare(0, 2, "./") == 0) {
            position = 2;
        }
        break;
    default:
        break;
    }

    // A piece closed by a separator is a folder and a last piece without one is a file: "a/b/"
    // ends in a folder, "a/b" in a file. A final ".." without a separator thus becomes a file
    // element with that text, not a kUp element, and normalise() does not cancel it.
    while (position < text.size()) {
        if (separator == '\0') {
            elements_.push_back({text.substr(position), BPathElement::kFile, 0});
            break;
        }
        // A colon where a piece should begin means one step up: ":a::b" gives the folder "a", an
        // up and the file "b".
        if (style == kMac && text[position] == ':') {
            elements_.push_back({"", BPathElement::kUp, 0});
            ++position;
            continue;
        }
        const std::size_t next = text.find(separator, position);
        if (next == std::string::npos) {
            elements_.push_back({text.substr(position), BPathElement::kFile, 0});
            break;
        }
        std::string piece = text.substr(position, next - position);
        if (style != kMac && piece == "..")
            elements_.push_back({"", BPathElement::kUp, 0});
        else
            elements_.push_back({std::move(piece), BPathElement::kFolder, 0});
        position = next + 1;
    }
    rehash();
}

void BPath::setAnsiText(const char* ansi, int style)
{
    setText(fromAnsi(ansi), style);
}

void BPath::setWideText(const std::u16string& wide, int style)
{
    setText(QV::GP::toUTF8String(wide), style);
}

void BPath::assignFileName(const FileName& name)
{
    setText(name.fullPath(), name.isPosix() ? kPosix : kWindows);
    if (name.kind() == FileName::kFile && !name.subPath().empty()) {
        // The inner element holds the content name without its "<", or a
        // whole sub-path when it starts with one (toFileName writes such a
        // text as it stands). A sub-path that opens by id ("<<7>") must stay
        // whole: without its first "<" it would read back as the name "7>".
        const std::string& subPath = name.subPath();
        const bool byId = subPath.size() > 1 && subPath[1] == '<';
        const BPath container = *this;
        const BPath inner(subPath.c_str() + (byId ? 0 : 1), false);
        setContainerPathKind9(container, inner);
    } else if (name.kind() == FileName::kFolder && !elements_.empty() && elements_.back().kind == BPathElement::kFile) {
        // A folder name without a closing separator was parsed as a file. Changing the kind alone
        // needs no new hash, because only the texts count.
        elements_.back().kind = BPathElement::kFolder;
    }
}

void BPath::resolveContainerMarkers()
{
    for (auto& element : elements_) {
        const std::string& text = element.text;
        // A length above 5 keeps the two marks from overlapping and the subtraction below from
        // going negative; "<<<>>>" has 6 characters and gives an empty name. toString() writes
        // both container kinds with these marks, but reading them back always gives kMonolith.
        if (text.size() > 5 && text.compare(0, 3, "<<<") == 0 && text.compare(text.size() - 3, 3, ">>>") == 0) {
            element.text = text.substr(3, text.size() - 6);
            element.kind = BPathElement::kMonolith;
        }
    }
    rehash();
}

// ------------------------------------------------------------------ writing text

bool BPath::toString(std::string& out, int style, bool reverse) const
{
    out.clear();
    if (elements_.empty())
        return true;
    std::size_t reserve = 30;
    for (const auto& element : elements_)
        reserve += element.text.size() + 1;
    out.reserve(reserve);

    const char separator = separatorOf(style);
    auto appendSeparator = [&] {
        if (separator != '\0')
            out.push_back(separator);
    };
    auto writeElement = [&](const BPathElement& element) {
        switch (element.kind) {
        case BPathElement::kDrive:
            if (style == kWindows) {
                // A drive text that is not exactly one character long is written as "C", so a Mac
                // volume name is lost in Windows style.
                out += element.text.size() == 1 ? element.text : std::string("C");
                out.push_back(':');
                appendSeparator();
            } else if (style == kMac) {
                out += element.text.empty() ? std::string("Macintosh HD") : element.text;
                appendSeparator();
            } else if (style == kPosix) {
                // The drive "C" becomes "/C:/" and a drive without a name just "/", the two forms
                // setText() reads back.
                if (!element.text.empty()) {
                    out.push_back('/');
                    out += element.text;
                    out.push_back(':');
                }
                appendSeparator();
            }
            break;
        case BPathElement::kFolder:
            out += element.text;
            appendSeparator();
            break;
        case BPathElement::kUp:
            // In Mac style an up is an empty piece: its colon directly follows the one that closed
            // the piece before.
            if (style != kMac)
                out += "..";
            appendSeparator();
            break;
        case BPathElement::kFile:
            out += element.text;
            break;
        case BPathElement::kFactoryRoot:
            out += "<FACTORY>";
            appendSeparator();
            break;
        case BPathElement::kMonolith:
        case BPathElement::kFileContainer:
            out += "<<<";
            out += element.text;
            out += ">>>";
            appendSeparator();
            break;
        case BPathElement::kLibraryDecimal:
        case BPathElement::kLibrary:
        case BPathElement::kLibraryFromContext:
            // The three library kinds share this text and the id is not part of it, so a library
            // path cannot be rebuilt from its text.
            out += "<LIBRARY>";
            appendSeparator();
            break;
        default:
            break; // kind 7 and unknown kinds have no text
        }
    };
    if (reverse) {
        for (auto it = elements_.rbegin(); it != elements_.rend(); ++it)
            writeElement(*it);
    } else {
        for (const auto& element : elements_)
            writeElement(element);
    }
    return true;
}

std::string BPath::toText(bool reverse, int style) const
{
    // A path with an impl_ has a name to show but no path text, so only this function and
    // toAnsiString(), which calls it, give text for it.
    if (impl_)
        return impl_->nameText();
    std::string out;
    toString(out, style, reverse);
    return out;
}

void BPath::toStdString(std::string& out, int style) const
{
    // With an impl_ `out` keeps its old content; it is not cleared, as it is in toAnsiStdString().
    if (!impl_)
        toString(out, style, false);
}

void BPath::toWide(std::u16string& out, int style) const
{
    std::string text;
    if (!impl_)
        toString(text, style, false);
    out = QV::GP::toWideString(text);
}

BString BPath::toAnsiString(bool reverse, int style) const
{
    std::string out;
    utf8ToAnsi(out, toText(reverse, style));
    return BString(out.c_str());
}

BString BPath::toBString(int style) const
{
    if (impl_)
        return BString();
    return toAnsiString(false, style);
}

void BPath::toAnsiStdString(std::string& out, int style) const
{
    out.clear();
    if (!impl_)
        utf8ToAnsi(out, toText(false, style));
}

FileName BPath::toFileName() const
{
    FileName name;
    if (impl_)
        return name;
    std::string text;
    // The container goes in as the path and the content as the sub-path. The "<" that
    // assignFileName() removed is put back, so "Name" becomes "<Name", while a text already
    // starting with "<", such as "<<7>", is passed as it is. Only the last element is used for the
    // sub-path.
    if (kind() == kInFileContainer) {
        containerFile().toString(text, kNativeStyle, false);
        name.setPathChecked(text);
        if (!elements_.empty()) {
            const std::string& last = elements_.back().text;
            name.setSubPath(!last.empty() && last[0] == '<' ? last : "<" + last);
        }
        return name;
    }
    toString(text, kNativeStyle, false);
    name.setPathChecked(text);
    return name;
}

// ------------------------------------------------------------------ queries

int BPath::kind() const
{
    if (impl_)
        return kImplementation;
    if (elements_.empty())
        return kEmpty;
    // The root is tested before any container, so a library path that leads into a monolith is
    // still kLibraryRooted.
    const int16_t first = elements_.front().kind;
    if (BPathElement::isLibraryRoot(first))
        return kLibraryRooted;
    if (first == BPathElement::kFactoryRoot)
        return kFactoryRooted;
    // The first container element decides; containers nested further in do not change the answer.
    for (const auto& element : elements_) {
        if (element.kind == BPathElement::kMonolith)
            return kInMonolith;
        if (element.kind == BPathElement::kFileContainer)
            return kInFileContainer;
    }
    return kOrdinary;
}

bool BPath::isEmpty() const { return elements_.empty() && !impl_; }

bool BPath::isAbsolute() const
{
    // Only a drive at the front makes a path of elements absolute; library and factory roots do
    // not.
    return impl_ || (!elements_.empty() && elements_.front().kind == BPathElement::kDrive);
}

bool BPath::isFile() const
{
    if (impl_)
        return !impl_->isFolder();
    // A path that ends in a container element is not a file by this test, as that element's kind
    // is no longer kFile.
    return !elements_.empty() && elements_.back().kind == BPathElement::kFile;
}

// Zero for a path with an impl_, which makes element() and elementAnsi() answer with empty text
// for any index.
int BPath::elementCount() const { return impl_ ? 0 : static_cast<int>(elements_.size()); }

const std::string& BPath::element(int i) const
{
    if (i < 0 || i >= elementCount())
        return kEmptyText;
    return elements_[static_cast<std::size_t>(i)].text;
}

BString BPath::elementAnsi(int i) const
{
    if (i < 0 || i >= elementCount())
        return BString();
    std::string out;
    utf8ToAnsi(out, elements_[static_cast<std::size_t>(i)].text);
    return BString(out.c_str());
}

std::size_t BPath::elementLength(int i) const { return element(i).size(); }

BString BPath::extensionAnsi() const
{
    if (impl_ || !isFile())
        return BString();
    std::string name;
    utf8ToAnsi(name, elements_.back().text);
    // The last dot counts: "a.b.wav" gives "wav".
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? BString() : BString(name.c_str() + dot + 1);
}

// ------------------------------------------------------------------ normalising

void BPath::normalise()
{
    if (impl_) {
        if (impl_->sourceText() != nullptr)
            impl_->normalise();
        return;
    }
    auto rootLike = [](int16_t kind) {
        return kind == BPathElement::kDrive || kind == BPathElement::kFactoryRoot || BPathElement::isLibraryRoot(kind);
    };
    // Starts at 1 because an up at the front has nothing before it to cancel and must stay in a
    // relative path.
    std::size_t cursor = 1;
    while (cursor < elements_.size()) {
        if (elements_[cursor].kind != BPathElement::kUp) {
            ++cursor;
            continue;
        }
        const int16_t before = elements_[cursor - 1].kind;
        if (before == BPathElement::kUp) {
            // "..\..\x": an up cannot cancel another up; both stay.
            ++cursor;
        } else if (rootLike(before)) {
            // An up directly below a root leads nowhere and is dropped, so "/../a" becomes "/a".
            // The cursor stays, as the next element has moved into this place.
            elements_.erase(elements_.begin() + static_cast<std::ptrdiff_t>(cursor));
        } else {
            elements_.erase(elements_.begin() + static_cast<std::ptrdiff_t>(cursor - 1),
                            elements_.begin() + static_cast<std::ptrdiff_t>(cursor + 1));
            // Steps back one place, because the next up may now cancel the element before the
            // erased pair. In "a/b/../../c" the first up removes "b" with the cursor going from 2
            // to 1; the second then removes "a", leaving "c". The cursor does not fall below 1,
            // since the loop reads the element before it.
            cursor = cursor - 1 > 0 ? cursor - 1 : 1;
        }
    }
    rehash();
}

// ------------------------------------------------------------------ container paths

bool BPath::setContainerPathOfKind(const BPath& container, const BPath& inner, int16_t kind)
{
    // An empty container, or one with an impl_, has no last element to mark; this path is then
    // left unchanged.
    if (container.elements_.empty() || container.impl_)
        return false;
    const BPath innerCopy = inner; // either argument may be this path
    *this = container;
    // The container's own file element becomes the container element with its text kept, and the
    // inner path follows it. If append() fails, this path has already been overwritten.
    elements_.back().kind = kind;
    rehash();
    return append(innerCopy);
}

bool BPath::setContainerPath(const BPath& container, const BPath& inner)
{
    return setContainerPathOfKind(container, inner, BPathElement::kMonolith);
}

bool BPath::setContainerPathKind9(const BPath& container, const BPath& inner)
{
    return setContainerPathOfKind(container, inner, BPathElement::kFileContainer);
}

namespace {

// The index of the container element that decides a container path's
// classification, or -1.
std::ptrdiff_t decidingContainer(const BPath& path)
{
    // Relies on the order of tests in kind(): a library- or factory-rooted path gives -1 even if
    // it holds a container element, so containerFile() and innerPath() are then empty.
    const int kind = path.kind();
    if (kind != BPath::kInMonolith && kind != BPath::kInFileContainer)
        return -1;
    const int16_t wanted = kind == BPath::kInMonolith ? BPathElement::kMonolith : BPathElement::kFileContainer;
    const auto& elements = path.elements();
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (elements[i].kind == wanted)
            return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
}

} // namespace

BPath BPath::containerFile() const
{
    const std::ptrdiff_t at = decidingContainer(*this);
    if (at < 0)
        return BPath();
    BPath out = prefix(static_cast<int>(at + 1));
    // Undoes the marking made by setContainerPathOfKind(), so that the result names the container
    // as an ordinary file.
    out.elements_.back().kind = BPathElement::kFile;
    out.rehash();
    return out;
}

BPath BPath::innerPath() const
{
    const std::ptrdiff_t at = decidingContainer(*this);
    if (at < 0)
        return BPath();
    // Starts right after the element where containerFile() ends. With "/d/<<<a>>>/b.wav", once its
    // markers are resolved, the container has index 2: three elements form "/d/a" and the rest is
    // "b.wav". Containers nested further in stay part of the inner path.
    return dropLeading(static_cast<int>(at + 1));
}

bool BPath::splitContainerPath(BPath& container, BPath& inner) const
{
    // Both outputs are cleared before this path is read, so neither may be this path itself. They
    // stay empty when the result is false.
    container.clear();
    inner.clear();
    if (decidingContainer(*this) < 0)
        return false;
    container = containerFile();
    inner = innerPath();
    return true;
}
