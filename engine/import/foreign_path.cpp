#include "engine/import/foreign_path.h"
#include "engine/paths/path_internal.h"

#include <algorithm>
#include <array>
#include <cstdio>

using bpath_detail::hexValue;

namespace {

// The type codes whose source path names a file of its own (sorted).
constexpr std::array<uint32_t, 49> kFileBackedTypes = {
    192, 193, 202, 206, 207, 208, 209, 210, 211, 212, 213, 214, 222, 270, 275, 276, 277,
    279, 300, 305, 310, 311, 312, 313, 318, 319, 320, 321, 327, 328, 329, 330, 376,
    421, 422, 426, 427, 430, 431, 442, 443, 444, 445, 458, 459, 460, 461, 462, 488,
};

// The four-digit length field of the "P" and "N" texts.
constexpr std::size_t kMaximumStoredTextLength = 9999;

// Appends tag + "%04d" length + the "@" form of a Windows path text; false
// when it cannot be stored.
bool appendStoredText(std::string& out, char tag, const std::string& windowsText)
{
    BPath path;
    path.setText(windowsText, BPath::kWindows);
    const BString stored = path.toStoredString();
    if (stored.isNull() || stored.length() > kMaximumStoredTextLength)
        return false;
    char head[8];
    std::snprintf(head, sizeof head, "%c%04zu", tag, stored.length());
    out += head;
    out += stored.text();
    return true;
}

// The style a source text is written in. The library on this system names
// its sources with native paths, while items stored elsewhere carry Windows
// texts; each keeps its own. A bare name takes the form of the folder it is
// resolved against: a drive letter marks a Windows folder.
int sourceTextStyle(const std::string& text, const BPath& base)
{
    if (text.find('\\') != std::string::npos)
        return BPath::kWindows;
    if (text.find('/') != std::string::npos)
        return BPath::kNativeStyle;
    const auto& elements = base.elements();
    const bool lettered = !elements.empty() && elements.front().kind == BPathElement::kDrive
        && !elements.front().text.empty();
    return lettered ? BPath::kWindows : BPath::kNativeStyle;
}

} // namespace

bool isFileBackedType(const MorvexWrapperData& data)
{
    return std::binary_search(kFileBackedTypes.begin(), kFileBackedTypes.end(), data.typeCode);
}

std::unique_ptr<MorvexWrapper> MorvexWrapperImpl::clone() const
{
    return std::make_unique<MorvexWrapperImpl>(*this);
}

template <typename Operation> void MorvexWrapperImpl::rewriteSource(const BPath& base, Operation&& operation)
{
    if (data_.sourcePath.empty() || !isFileBackedType(data_))
        return;
    const int style = sourceTextStyle(data_.sourcePath, base);
    BPath source;
    source.setText(data_.sourcePath, style);
    operation(source);
    source.toString(data_.sourcePath, style, false);
}

void MorvexWrapperImpl::resolveAgainst(const BPath& base)
{
    rewriteSource(base, [&](BPath& source) { source.resolveAgainst(base); });
}

void MorvexWrapperImpl::makeRelativeTo(const BPath& base)
{
    rewriteSource(base, [&](BPath& source) { source.makeRelativeTo(base); });
}

void MorvexWrapperImpl::normalise()
{
    rewriteSource(BPath(), [](BPath& source) { source.normalise(); });
}

BString MorvexWrapperImpl::storedForm() const
{
    char head[80];
    std::snprintf(head, sizeof head, "#p%08xv%08xl%08xs%08xt%08xf%08xh%dc%dr%d", data_.partition, data_.volume,
                  data_.location, data_.size, data_.typeCode, data_.sixthWord, data_.container ? 1 : 0,
                  data_.folder ? 1 : 0, data_.subFoldersOnly ? 1 : 0);
    std::string out = head;
    if (!data_.sourcePath.empty() && !appendStoredText(out, 'P', data_.sourcePath))
        return BString();
    if (!data_.displayName.empty() && !appendStoredText(out, 'N', data_.displayName))
        return BString();
    return BString(out.c_str());
}

bool MorvexWrapperImpl::equals(const MorvexWrapper& other, bool) const
{
    const MorvexWrapperData* theirs = other.descriptor();
    return theirs != nullptr && data_ == *theirs;
}

std::unique_ptr<MorvexWrapperImpl> parseStoredWrapper(const char* text)
{
    if (text == nullptr || text[0] != '#')
        return nullptr;
    const std::string stored(text);
    auto wrapper = std::make_unique<MorvexWrapperImpl>();
    MorvexWrapperData& data = wrapper->data();
    std::size_t at = 1;
    while (at < stored.size()) {
        const char tag = stored[at++];
        const std::size_t left = stored.size() - at;
        switch (tag) {
        case 'p': case 'v': case 'l': case 's': case 't': case 'f': {
            const std::size_t width = std::min<std::size_t>(8, left);
            uint32_t value = 0;
            for (std::size_t i = 0; i < width && hexValue(stored[at + i]) >= 0; ++i)
                value = value * 16 + static_cast<uint32_t>(hexValue(stored[at + i]));
            at += width;
            uint32_t* word = tag == 'p' ? &data.partition
                : tag == 'v'             ? &data.volume
                : tag == 'l'             ? &data.location
                : tag == 's'             ? &data.size
                : tag == 't'             ? &data.typeCode
                                         : &data.sixthWord;
            *word = value;
            break;
        }
        case 'h': case 'c': case 'r': {
            // A flag letter at the very end sets its flag.
            const bool value = left == 0 || stored[at] != '0';
            bool& flag = tag == 'h' ? data.container : tag == 'c' ? data.folder : data.subFoldersOnly;
            flag = value;
            at += std::min<std::size_t>(1, left);
            break;
        }
        case 'P': case 'N': {
            const std::size_t digits = std::min<std::size_t>(4, left);
            std::size_t length = 0;
            for (std::size_t i = 0; i < digits && stored[at + i] >= '0' && stored[at + i] <= '9'; ++i)
                length = length * 10 + static_cast<std::size_t>(stored[at + i] - '0');
            at += digits;
            length = std::min(length, stored.size() - at);
            // A nested "#" record would have no Windows text; it is not read,
            // so that a text of many of them cannot nest calls.
            std::string text;
            if (length > 0 && stored[at] != '#') {
                BPath path;
                path.setEncoded(stored.substr(at, length).c_str(), false);
                path.toString(text, BPath::kWindows, false);
            }
            at += length;
            (tag == 'P' ? data.sourcePath : data.displayName) = std::move(text);
            break;
        }
        default:
            return nullptr;
        }
    }
    return wrapper;
}
