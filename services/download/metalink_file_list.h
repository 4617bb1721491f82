#pragma once
// The file list of a download: what a metalink document says about each file
// (its name, URL, size, whole-file digest and the digests of the equal-sized
// parts it is cut into), read from and written to the program's metalink form.
// The same form is the table of contents of a paused download, so a list read
// back from it compares equal to the list that started the download.
//
// A file's name becomes a path in the download folder and its URL is fetched:
// the reader refuses names that could leave the folder, URLs that are not
// http or https, and counts or sizes that could not be real, and a list that
// held such a file is not valid as a whole.
//
// No locks: a list is used by one thread at a time. Part ids come from a
// process-wide atomic counter.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace QV::XML {
struct XmlDocument;
struct XmlNode;
} // namespace QV::XML

namespace QV::Pelvar {

// Digest types, numbered as the platform digests are (digest.h).
enum MetalinkHashType : uint32_t {
    kMetalinkHashNone = 0,
    kMetalinkHashMD5 = 1,
    kMetalinkHashSHA1 = 2,
    kMetalinkHashSHA256 = 3,
};

// "md5", "sha-1", "sha-256" in any case; 0 for anything else.
uint32_t metalinkHashType(std::string_view name);
// The lower-case name of a type; empty for 0 and unknown values.
std::string metalinkHashName(uint32_t type);
// Digest texts are hexadecimal: equal when equal ignoring case.
bool digestTextsEqual(std::string_view a, std::string_view b);

// Limits past which a document cannot describe a real download.
inline constexpr std::size_t kMaxMetalinkFiles = 10000;
inline constexpr std::size_t kMaxPartsPerFile = 65536;

// Whether the text may name a file directly inside the download folder: not
// empty, not "." or "..", no "/", "\", ":" and no control character.
bool isSafeDownloadName(std::string_view name);
// Whether the URL's scheme is http or https (case-insensitive).
bool isFetchableUrl(std::string_view url);

// One part of a file.
struct PartInfo {
    int32_t id = 0;       // process-wide, one per part made
    int32_t index = 0;    // the part's number; a file's parts are keyed by it
    bool resume = false;  // keep and continue an incomplete part file
    std::string url;      // the file's URL
    std::string path;     // where the download keeps the part (empty until then)
    uint64_t offset = 0;  // first byte in the file
    uint64_t length = 0;  // byte count
    uint32_t digestType = kMetalinkHashNone;
    std::string digest;

    // A fresh part with the next id from the process-wide counter.
    static PartInfo make(int32_t index, const std::string& url, uint64_t offset, uint64_t length);
};

// One file of a list.
struct FileInfo {
    std::string url;
    std::string name;
    // Values and texts the download machinery keeps with a file; documents do
    // not carry them. The values take part in equality, the texts do not.
    std::array<int32_t, 3> values {};
    std::array<std::string, 2> texts;
    uint32_t digestType = kMetalinkHashNone;
    std::string digest;
    uint64_t size = 0;
    std::map<int32_t, PartInfo> parts;  // ordered by, and unique in, index
    uint64_t maxPartLength = 0;         // set by checkParts
    bool valid = false;                 // the result of the last checkParts

    // Reads a "file" element, the record reset first. Accepts the layout
    // with "resources" and "verification" children and the flat one this
    // program writes. False when "name", "url" or "size" is missing or
    // unreadable, when the parts do not fit the size, or when the file is
    // refused (then `refused` is set when given): an unsafe name, a URL that
    // is not http or https, a part length of 0, too many parts.
    bool readXml(const XML::XmlNode& file, bool* refused = nullptr);
    // Fills a "file" element in the flat layout. Always true.
    bool writeXml(const XML::XmlNode& file) const;

    // The parts follow each other from offset 0 and add up to the size (or
    // there are none); sets maxPartLength and valid and returns valid.
    bool checkParts();
    // URL and name set, size not 0, parts valid.
    bool isUsable() const { return !url.empty() && !name.empty() && size != 0 && valid; }

    // Names, the kept values, digest types, digests (ignoring case) and sizes
    // equal, and the parts match; a record without parts matches one with.
    bool operator==(const FileInfo& other) const;

private:
    bool readParts(const XML::XmlNode& pieces, bool& refused);
};

class MetalinkFileList {
public:
    std::vector<FileInfo> files;

    // Reads the document's "metalink" element, the list cleared first. Files
    // that cannot be read are left out, as are files past the limit of
    // kMaxMetalinkFiles; a refused file, or one too many, makes the list not
    // valid. False when there is no "metalink" top-level element.
    bool readXml(const XML::XmlDocument& document);
    // Replaces the document with a new "metalink" one holding every file.
    bool writeXml(XML::XmlDocument& document) const;

    // Well-formed for a download: not empty, nothing refused while reading,
    // every file usable with a safe name and a fetchable URL, sizes that add
    // up within 64 bits, and no two files with the same whole-file digest.
    bool isValid() const;
    // The sum of the file sizes; false when it does not fit 64 bits.
    bool totalSize(uint64_t& total) const;
    // Appends one default record when the list is empty.
    void ensureOne();

    bool operator==(const MetalinkFileList& other) const;

private:
    bool refused_ = false;
};

} // namespace QV::Pelvar
