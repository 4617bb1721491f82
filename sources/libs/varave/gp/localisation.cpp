/*
 * Turns gettext catalogues stored as module resources into maps and answers translations from
 * three tables that live as long as the process. The first call of a table's getter asks the
 * installed source for language and module, loads the catalogue and fixes it, so
 * setCatalogueSource has to run before that call. Later lookups go through the table's own caches
 * under its own lock, while the source has a separate lock.
 */
#include "varave/gp/localisation.h"

#include "varave/gp/message_box.h"
#include "varave/gp/text_encoding.h"

#include <boost/format.hpp>

#include <atomic>
#include <cstring>
#include <utility>

namespace QV::GP {

namespace {

// The magic is read in the machine's own byte order. Finding the same four bytes reversed means
// that the numbers in the file have the other order.
constexpr std::uint32_t kMagic = 0x950412DE;
constexpr std::uint32_t kMagicSwapped = 0xDE120495;

std::mutex& sourceLock() {
    static std::mutex lock;
    return lock;
}

// Callers hold sourceLock() for as long as they use the returned reference.
CatalogueSource& source() {
    static CatalogueSource s;
    return s;
}

// The installed function runs with the source lock held, so it must not call back into
// setCatalogueSource or load a catalogue. A null it answers is passed on; the fallback to this
// binary serves only a missing function.
const platform::ResourceModule* sourceModule() {
    std::lock_guard guard(sourceLock());
    if (source().module)
        return source().module();
    return &platform::thisModule();
}

// The language code, or empty for none (null, empty or the marker byte 1).
std::string sourceLanguage() {
    std::lock_guard guard(sourceLock());
    const char* code = source().language ? source().language() : nullptr;
    if (code == nullptr || code[0] == '\0' || code[0] == '\1')
        return {};
    return code;
}

// A little reader over the catalogue bytes that refuses anything out of range.
class MoReader {
public:
    MoReader(std::span<const std::byte> bytes, bool swapped) : bytes_(bytes), swapped_(swapped) {}

    bool u32(std::uint64_t offset, std::uint32_t& out) const {
        // The offset is compared first so that the subtraction cannot wrap. With 20 bytes, offset
        // 16 still leaves a full number and offset 17 is refused.
        if (offset > bytes_.size() || bytes_.size() - offset < 4)
            return false;
        std::uint32_t v = 0;
        // The offset need not be aligned for a 32-bit read, so the bytes are copied.
        std::memcpy(&v, bytes_.data() + offset, 4);
        out = swapped_ ? __builtin_bswap32(v) : v;
        return true;
    }

    // The string at (length, offset), cut at its first zero byte.
    bool text(std::uint32_t length, std::uint32_t offset, std::string& out) const {
        if (offset > bytes_.size() || bytes_.size() - offset < length)
            return false;
        const char* p = reinterpret_cast<const char*>(bytes_.data()) + offset;
        // A plural entry packs its forms with zero bytes between them: "file\0files" has length 10
        // and is stored as "file".
        out.assign(p, strnlen(p, length));
        return true;
    }

private:
    std::span<const std::byte> bytes_;
    bool swapped_;
};

std::string validUtf8(std::string_view text) { return makeValidUTF8String(text.data(), text.size()); }

// Without a language the table gets an empty catalogue and texts come back as written.
// sourceLanguage returns a copy and releases the source lock, which loadCatalogue then takes again
// to find the module.
TranslationTable* buildTable(const char* name) {
    Catalogue catalogue;
    const std::string language = sourceLanguage();
    if (!language.empty())
        loadCatalogue(catalogue, name, language.c_str());
    return new TranslationTable(name, std::move(catalogue));
}

} // namespace

void setCatalogueSource(CatalogueSource s) {
    std::lock_guard guard(sourceLock());
    source() = std::move(s);
}

bool parseCatalogue(Catalogue& catalogue, std::span<const std::byte> bytes) {
    std::uint32_t magic = 0;
    if (!MoReader(bytes, false).u32(0, magic) || (magic != kMagic && magic != kMagicSwapped))
        return false;
    const MoReader in(bytes, magic == kMagicSwapped);
    std::uint32_t revision = 0, count = 0, sources = 0, translations = 0;
    if (!in.u32(4, revision) || revision != 0 || !in.u32(8, count) || !in.u32(12, sources) ||
        !in.u32(16, translations))
        return false;
    std::string source, translated;
    // The 64-bit index keeps 8 * i from wrapping for large counts. Each descriptor is a length
    // followed by an offset: with sources at 28, entry 1 has them at 36 and 40. A count too large
    // for the file ends at the first descriptor outside the bytes.
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint32_t srcLength = 0, srcOffset = 0, trLength = 0, trOffset = 0;
        if (!in.u32(sources + 8 * i, srcLength) || !in.u32(sources + 8 * i + 4, srcOffset))
            return false;
        if (srcLength == 0)
            continue; // the header entry
        if (!in.text(srcLength, srcOffset, source) || !in.u32(translations + 8 * i, trLength) ||
            !in.u32(translations + 8 * i + 4, trOffset) || !in.text(trLength, trOffset, translated))
            return false;
        // A repeated source text takes the later translation, also over an entry the catalogue
        // held before the call.
        catalogue.insert_or_assign(source, translated);
    }
    return true;
}

void loadCatalogue(Catalogue& catalogue, std::string_view name, const char* languageCode) {
    std::string resource(name);
    if (languageCode != nullptr) {
        resource += '_';
        resource += languageCode;
    }
    const platform::ResourceModule* module = sourceModule();
    if (module == nullptr)
        return;
    const platform::ResourceBytes bytes = module->find("LOCA", resource);
    // The result is ignored on purpose of use: a damaged catalogue still contributes the entries
    // read before the damage.
    if (bytes.data() != nullptr)
        parseCatalogue(catalogue, bytes);
}

std::string_view lookupText(const Catalogue& catalogue, std::string_view text) {
    auto it = catalogue.find(text);
    return it == catalogue.end() ? text : std::string_view(it->second);
}

TranslationTable::TranslationTable(std::string name, Catalogue catalogue)
    : name_(std::move(name)), catalogue_(std::move(catalogue)) {}

// Two literals with equal text at different addresses get separate entries. A reused buffer would
// get the translation of its earlier text, hence the need for static lifetime. References outlast
// the lock because map nodes stay put and no entry is erased.
const std::string& TranslationTable::translate(const char* staticText) {
    std::lock_guard guard(cacheLock_);
    auto it = byAddress_.find(staticText);
    if (it == byAddress_.end()) {
        // A string view must not be built from null, so null is looked up as an empty text and
        // cached under the null key.
        const std::string_view text = staticText != nullptr ? std::string_view(staticText) : std::string_view();
        it = byAddress_.emplace(staticText, validUtf8(lookupText(catalogue_, text))).first;
    }
    return it->second;
}

const std::string& TranslationTable::translate(const std::string& text) {
    std::lock_guard guard(cacheLock_);
    auto it = byContent_.find(text);
    if (it == byContent_.end())
        it = byContent_.emplace(text, validUtf8(lookupText(catalogue_, text))).first;
    return it->second;
}

// The tables are never destroyed: texts are translated from static
// destructors and other threads until the very end of the process.
TranslationTable& getLocalizationTable() {
    // The static is initialised once, and threads arriving meanwhile wait for it.
    static TranslationTable* table = buildTable("application");
    return *table;
}

TranslationTable& getLibraryTexts() {
    static TranslationTable* table = buildTable("lib");
    return *table;
}

TranslationTable& getResourceTexts() {
    static TranslationTable* table = buildTable("resources");
    return *table;
}

void getLanguageNames(std::map<std::string, std::string>& out) {
    Catalogue names;
    loadCatalogue(names, "LanguageNames", nullptr);
    const platform::ResourceModule* module = sourceModule();
    if (module == nullptr)
        return;
    for (const platform::ResourceName& resource : module->names("LOCA")) {
        // The size test keeps the index in range. "LIB_DEU" has its "_" at index 3, four from the
        // end, which leaves "DEU" as the code.
        const std::string& n = resource.text();
        // "<CATALOGUE>_<LLL>": "LANGUAGENAMES" itself has no "_" there.
        if (n.size() <= 4 || n[n.size() - 4] != '_')
            continue;
        const std::string code = n.substr(n.size() - 3);
        out[code] = validUtf8(lookupText(names, code));
    }
}

// The returned copy is made before the guard unlocks, so feeding it arguments leaves the cached
// format untouched. If parsing the translation throws, nothing is stored and the next call tries
// again.
boost::format translatedFormat(const char* staticFormatText) {
    static std::mutex lock;
    static auto* formats = new std::map<const char*, boost::format>();
    std::lock_guard guard(lock);
    auto it = formats->find(staticFormatText);
    if (it == formats->end())
        it = formats->emplace(staticFormatText, boost::format(getLocalizationTable().translate(staticFormatText))).first;
    return it->second;
}

const std::string& formatErrorFallback(const std::exception& error, const char* formatText) {
    static std::atomic<bool> reported{false};
    // exchange answers the previous value, so of several threads failing together just one shows
    // the box.
    if (!reported.exchange(true)) {
        std::string text = "Internationalization exception:\n";
        text += error.what();
        text += "\n( '";
        text += formatText != nullptr ? formatText : "???";
        text += "' )";
        showMessageBox(text, MessageBoxButtons::ok, MessageBoxResult::noDefault, MessageBoxIcon::none, nullptr);
    }
    // This lookup caches by address, so formatText needs static lifetime here too.
    return getLibraryTexts().translate(formatText);
}

} // namespace QV::GP
