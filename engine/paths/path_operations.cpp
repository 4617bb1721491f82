// The operations that derive one path from another or change one in place
// without touching the disk.

#include "engine/import/foreign_path.h"
#include "engine/paths/path.h"
#include "engine/paths/path_internal.h"

#include "varave/gp/string_utils.h"
#include "varave/gp/text_encoding.h"

#include <algorithm>

using bpath_detail::fromAnsi;
using bpath_detail::toAnsi;

namespace {

// The byte offset after the first count code points of text (the whole text
// when it has fewer). Never lands inside a UTF-8 sequence.
std::size_t offsetAfterCodePoints(const std::string& text, std::size_t count)
{
    const char* p = text.data();
    const char* end = p + text.size();
    while (count > 0 && p < end) {
        // decodeUTF8 takes the pointer by reference and moves it past one code point; the decoded
        // value itself is not needed here.
        QV::GP::detail::decodeUTF8(p, end);
        --count;
    }
    return static_cast<std::size_t>(p - text.data());
}

std::size_t codePointCount(const std::string& text)
{
    const char* p = text.data();
    const char* end = p + text.size();
    std::size_t count = 0;
    while (p < end) {
        QV::GP::detail::decodeUTF8(p, end);
        ++count;
    }
    return count;
}

// resolveSpecialRoot treats both kinds alike: whichever base folder its caller supplies takes the
// place of either root.
bool isSpecialRoot(int16_t kind) { return BPathElement::isLibraryRoot(kind) || kind == BPathElement::kFactoryRoot; }

} // namespace

// ------------------------------------------------------------------ joining and cutting

bool BPath::append(const BPath& relative)
{
    // On every refusal this path stays as it was. A path starting with a drive cannot be put below
    // another, and nothing can lie below a file, so an empty relative path is refused there too.
    if (impl_ || relative.impl_)
        return false;
    if (!relative.elements_.empty() && relative.elements_.front().kind == BPathElement::kDrive)
        return false;
    if (isFile())
        return false;
    // Inserting a vector's own range into itself is undefined, because growing it invalidates the
    // source iterators; the copy makes appending a path to itself work.
    const std::vector<BPathElement> added = relative.elements_; // relative may be this path
    elements_.insert(elements_.end(), added.begin(), added.end());
    rehash();
    return true;
}

// Only a trailing file element is removed. A path that ends in a folder comes back unchanged, so
// repeated calls do not climb the tree; dropTrailing does that.
BPath BPath::parent() const
{
    if (impl_)
        return BPath();
    BPath out = *this;
    if (!out.elements_.empty() && out.elements_.back().kind == BPathElement::kFile) {
        out.elements_.pop_back();
        out.rehash();
    }
    return out;
}

// The first n elements, the drive counting as one. Zero or a negative n gives an empty path, and
// an n beyond the end gives the whole path.
BPath BPath::prefix(int n) const
{
    BPath out;
    if (impl_ || n <= 0)
        return out;
    const std::size_t count = std::min(static_cast<std::size_t>(n), elements_.size());
    out.elements_.assign(elements_.begin(), elements_.begin() + static_cast<std::ptrdiff_t>(count));
    out.rehash();
    return out;
}

BPath BPath::dropLeading(int n) const
{
    BPath out;
    if (impl_)
        return out;
    // A negative count drops nothing. The clamp must come before the cast, which would turn -1
    // into a huge number and empty the result.
    const std::size_t from = static_cast<std::size_t>(std::max(n, 0));
    if (from >= elements_.size())
        return out;
    out.elements_.assign(elements_.begin() + static_cast<std::ptrdiff_t>(from), elements_.end());
    out.rehash();
    return out;
}

// Works on folder paths only and changes this path in place. A count larger than the path empties
// it and still answers true.
bool BPath::dropTrailing(int n)
{
    if (impl_ || isFile())
        return false;
    const std::size_t count = std::min(static_cast<std::size_t>(std::max(n, 0)), elements_.size());
    elements_.resize(elements_.size() - count);
    rehash();
    return true;
}

BPath BPath::leaf() const
{
    BPath out;
    // A foreign-format path has no elements to copy, so its name is parsed as Windows path text
    // instead.
    if (impl_) {
        out.setText(impl_->nameText(), kWindows);
        return out;
    }
    if (!isFile())
        return out;
    // For a file in a container the stored text can carry a leading '<', which is not part of the
    // name shown. A name that is just "<" is kept, so the leaf never becomes empty here.
    BPathElement last = elements_.back();
    if (kind() == kInFileContainer && last.text.size() > 1 && last.text[0] == '<')
        last.text.erase(0, 1);
    out.elements_.push_back(std::move(last));
    out.rehash();
    return out;
}

BPath BPath::rootOf() const
{
    BPath out;
    if (!impl_ && !elements_.empty() && elements_.front().kind == BPathElement::kDrive) {
        out.elements_.push_back(elements_.front());
        out.rehash();
    }
    return out;
}

bool BPath::endsWithContainer() const
{
    return !impl_ && !elements_.empty() && BPathElement::isContainer(elements_.back().kind);
}

// ------------------------------------------------------------------ leaf names and extensions

std::string BPath::extension(bool upper) const
{
    if (impl_ || !isFile())
        return std::string();
    const std::string& name = elements_.back().text;
    // Counts from the last dot: "a.b.wav" gives "wav", "name." gives an empty text and ".cfg"
    // gives "cfg", although withoutExtension keeps that last name whole.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return std::string();
    std::string out = name.substr(dot + 1);
    if (upper) {
        for (char& c : out) {
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

BPath BPath::withoutExtension() const
{
    if (impl_ || !isFile())
        return BPath();
    BPath out = *this;
    std::string& name = out.elements_.back().text;
    const std::size_t dot = name.rfind('.');
    // A dot in first place is part of the name: cutting ".cfg" there would leave a file without a
    // name.
    if (dot != std::string::npos && dot != 0) {
        name.resize(dot);
        out.rehash();
    }
    return out;
}

// Appends the extension to the leaf without removing an old one, and shortens the name first when
// the result would exceed maximumLength code points. Zero or a negative maximum means no limit. On
// false the path is unchanged.
bool BPath::truncateLeaf(const std::string& extension, int maximumLength)
{
    if (impl_ || extension.empty() || !isFile())
        return false;
    std::string name = elements_.back().text;
    if (maximumLength > 0) {
        // Room is what the extension leaves for the name and the dot. With maximum 12 and "wav" it
        // is 9, so a name of up to 8 stays; a longer one is cut to 7 plus '~', and with ".wav"
        // makes exactly 12.
        const long room = static_cast<long>(maximumLength) - static_cast<long>(codePointCount(extension));
        // The cut below keeps room - 2 code points, which would be negative for a room of 1 or
        // less. At 2 the name shrinks to "~" alone.
        if (room <= 1)
            return false;
        if (codePointCount(name) > static_cast<std::size_t>(room - 1)) {
            name.resize(offsetAfterCodePoints(name, static_cast<std::size_t>(room - 2)));
            name.push_back('~');
        }
    }
    if (extension[0] != '.')
        name.push_back('.');
    name += extension;
    elements_.back().text = std::move(name);
    rehash();
    return true;
}

// The old extension goes first, so "kick.wav" with "mp3" becomes "kick.mp3", where truncateLeaf
// alone would give "kick.wav.mp3".
bool BPath::shortenLeaf(const std::string& extension, int maximumLength)
{
    *this = withoutExtension();
    return truncateLeaf(extension, maximumLength);
}

void BPath::addToLeafName(const char* ansi, bool atEnd)
{
    if (impl_ || elements_.empty())
        return;
    const std::string added = fromAnsi(ansi);
    std::string& text = elements_.back().text;
    // At the end means after the extension too: "a.wav" with "2" becomes "a.wav2". The last
    // element may also be a folder.
    text = atEnd ? text + added : added + text;
    rehash();
}

void BPath::markAsFile()
{
    if (!impl_ && !elements_.empty() && !isFile())
        elements_.back().kind = BPathElement::kFile;
}

void BPath::markAsFolder()
{
    if (!impl_ && isFile())
        elements_.back().kind = BPathElement::kFolder;
}

void BPath::makeValidNames(bool dots)
{
    if (impl_)
        return;
    for (auto& element : elements_) {
        // Other kinds, such as the step up or the special roots, are no plain names on disk, so
        // their text is left alone.
        if (element.kind != BPathElement::kDrive && element.kind != BPathElement::kFolder
            && element.kind != BPathElement::kFile)
            continue;
        // The round trip through the system code page is part of the clean-up: characters it lacks
        // come back as "_".
        std::string ansi = toAnsi(element.text);
        for (char& c : ansi) {
            switch (c) {
            case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
                c = '_';
                break;
            case '.':
                // With dots set the one before the extension goes too: "a.b.wav" becomes
                // "a_b_wav".
                if (dots)
                    c = '_';
                break;
            default:
                break;
            }
        }
        element.text = fromAnsi(ansi);
    }
    rehash();
}

void BPath::upperCaseAll()
{
    if (impl_)
        return;
    for (auto& element : elements_) {
        // As in makeValidNames, characters outside the system code page turn into "_" here, while
        // accented letters it has keep their case.
        std::string ansi = toAnsi(element.text);
        for (char& c : ansi) {
            // The C library's toupper in the "C" locale: ASCII letters only.
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        }
        element.text = fromAnsi(ansi);
    }
    rehash();
}

// ------------------------------------------------------------------ comparing

bool textEqualsIgnoreCase(const char* a, const char* b)
{
    // Two null pointers are equal; null and an empty text are not.
    if (a == nullptr || b == nullptr)
        return a == b;
    const std::u16string wa = QV::GP::toWideString(std::string(a));
    const std::u16string wb = QV::GP::toWideString(std::string(b));
    // Case is folded one unit at a time, so texts of different length never match, even where a
    // capital form is written with more letters.
    if (wa.size() != wb.size())
        return false;
    for (std::size_t i = 0; i < wa.size(); ++i) {
        if (wa[i] != wb[i] && QV::GP::toUpperCodePoint(wa[i]) != QV::GP::toUpperCodePoint(wb[i]))
            return false;
    }
    return true;
}

bool BPath::elementEquals(const BPathElement& a, const BPathElement& b)
{
    return a.kind == b.kind && a.libraryId == b.libraryId && a.text == b.text;
}

bool BPath::equals(const BPath& other, bool ignoreCase) const
{
    if (impl_ || other.impl_) {
        // A foreign-format path equals only another one; it is never compared by text with an
        // ordinary path.
        if (!impl_ || !other.impl_)
            return false;
        return impl_->equals(*other.impl_, ignoreCase);
    }
    // The hash covers the exact bytes, so it can only reject when case matters.
    if (!ignoreCase && hash_ != 0 && hash_ != other.hash_)
        return false;
    if (elements_.size() != other.elements_.size())
        return false;
    for (std::size_t i = 0; i < elements_.size(); ++i) {
        const BPathElement& a = elements_[i];
        const BPathElement& b = other.elements_[i];
        if (a.kind != b.kind || a.libraryId != b.libraryId || a.text.size() != b.text.size())
            return false;
        const bool same = ignoreCase ? textEqualsIgnoreCase(a.text.c_str(), b.text.c_str()) : a.text == b.text;
        if (!same)
            return false;
    }
    return true;
}

// Compares whole elements with case: "C:\ab" does not start with "C:\a". A path starts with
// itself.
bool BPath::startsWith(const BPath& prefix) const
{
    if (impl_ || prefix.impl_ || !isAbsolute() || !prefix.isAbsolute())
        return false;
    if (prefix.elements_.size() > elements_.size())
        return false;
    for (std::size_t i = 0; i < prefix.elements_.size(); ++i) {
        if (!elementEquals(prefix.elements_[i], elements_[i]))
            return false;
    }
    return true;
}

// ------------------------------------------------------------------ relative and special roots

void BPath::makeRelativeTo(const BPath& base)
{
    if (impl_) {
        if (impl_->sourceText() != nullptr)
            impl_->makeRelativeTo(base);
        return;
    }
    if (!isAbsolute() || !base.isAbsolute() || !rootOf().equals(base.rootOf(), false))
        return;
    // From "C:\a\b\x.wav" to the base "C:\a\c", two elements are shared: one step up replaces "c",
    // then "b" and "x.wav" follow. Each unshared base element counts as a level, so the base
    // should be a folder.
    const std::size_t shorter = std::min(elements_.size(), base.elements_.size());
    std::size_t shared = 0;
    while (shared < shorter && elementEquals(elements_[shared], base.elements_[shared]))
        ++shared;
    std::vector<BPathElement> result(base.elements_.size() - shared, BPathElement{"", BPathElement::kUp, 0});
    result.insert(result.end(), elements_.begin() + static_cast<std::ptrdiff_t>(shared), elements_.end());
    elements_ = std::move(result);
    rehash();
}

void BPath::resolveAgainst(const BPath& base)
{
    if (impl_ && impl_->sourceText() != nullptr) {
        impl_->resolveAgainst(base);
        return;
    }
    if (impl_ || (!elements_.empty() && elements_.front().kind == BPathElement::kDrive)) {
        refreshHash();
        return;
    }
    // The assignment of base overwrites this path's elements, so they are saved first and appended
    // afterwards.
    const BPath own = *this;
    *this = base;
    append(own);
}

bool BPath::relativeToFolderImpl(const BPath& base, BPath& out, bool check) const
{
    // Since out is written before base is read, out may be this path but must not be base. When
    // the answer is false, out holds an unchanged copy of this path.
    const BPath self = *this; // out may be this path
    out = self;
    if (impl_ || !isAbsolute())
        return false;
    // An unknown folder (an empty base) is below nothing, or every path would
    // be taken for a path inside it.
    if (base.isEmpty() || base.impl_)
        return false;
    if (check && !pathExists(base))
        return false;
    if (elements_.size() < base.elements_.size())
        return false;
    for (std::size_t i = 0; i < base.elements_.size(); ++i) {
        if (!elementEquals(elements_[i], base.elements_[i]))
            return false;
    }
    // With base "C:\Lib", the path "C:\Lib\Drums\k.wav" becomes the context root, "Drums",
    // "k.wav". The base itself becomes the root alone.
    out.clear();
    out.elements_.push_back({"", BPathElement::kLibraryFromContext, 0});
    out.elements_.insert(out.elements_.end(), self.elements_.begin() + static_cast<std::ptrdiff_t>(base.elements_.size()),
                         self.elements_.end());
    out.rehash();
    return true;
}

void BPath::relativeToFolder(const BPath& base, BPath& out, bool check) const
{
    relativeToFolderImpl(base, out, check);
}

void BPath::relativeToLibrary(BPath& out, uint16_t libraryId, int32_t subId) const
{
    relativeToFolder(contentLibraryFolder(libraryId, subId), out, true);
}

BPath BPath::relativeToFactory() const
{
    BPath out;
    // The shared helper writes a library root, which is retagged here. A path outside the factory
    // folder is returned as it is; the folder's existence is not checked.
    if (relativeToFolderImpl(factoryFolder(), out, false))
        out.elements_.front().kind = BPathElement::kFactoryRoot;
    return out;
}

void BPath::resolveSpecialRoot(BPath& out, const BPath& base) const
{
    // Without a special root in front, or without an existing base folder, the path passes through
    // unchanged, its root still unresolved.
    if (impl_ || elements_.empty() || !isSpecialRoot(elements_.front().kind) || base.isEmpty() || base.impl_
        || !pathExists(base)) {
        out = *this;
        return;
    }
    const std::vector<BPathElement> rest(elements_.begin() + 1, elements_.end()); // out may be this path
    out = base;
    out.elements_.insert(out.elements_.end(), rest.begin(), rest.end());
    out.rehash();
}

void BPath::resolveLibraryRoot(BPath& out, uint16_t libraryId, int32_t subId) const
{
    resolveSpecialRoot(out, contentLibraryFolder(libraryId, subId));
}

BPath BPath::rebaseOnLibrary(uint16_t libraryId, int32_t subId) const
{
    BPath out;
    resolveLibraryRoot(out, libraryId, subId);
    return out;
}

BPath BPath::resolveFactoryRoot() const
{
    BPath out;
    resolveSpecialRoot(out, factoryFolder());
    return out;
}

// ------------------------------------------------------------------ foreign-format paths

void BPath::setForeignPath(const MorvexWrapperData& data)
{
    // Clearing first drops the old elements; from then on the implementation alone describes the
    // path, and the element operations above test for it before anything else.
    clear();
    impl_ = std::make_unique<MorvexWrapperImpl>(data);
}

BString& BPath::passToImplementation(BString& out) const
{
    // An ordinary path has no stored form, so out is released rather than left with its earlier
    // content.
    if (impl_)
        out = impl_->storedForm();
    else
        out.release();
    return out;
}
