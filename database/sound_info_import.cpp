/*
 * Reads sound-info documents into the database and holds the hooks that translate between files
 * and stored locations. A file is loaded by its type and checked for root name and version; its
 * header is then read for components and each item is imported in document order. Within an item
 * the location selects the database item that the following date and sound info apply to, so the
 * order of the elements matters. The hooks are shared by all threads and are copied out under a
 * mutex before they are called. The date and location helpers also serve the writing of such
 * documents.
 */
#include "database/sound_info_import.h"

#include "database/attribute_definitions.h"

#include "sound/sound_info.h"
#include "sound/sound_info_document.h"
#include "sound/sound_pack_reader.h"
#include "varave/gp/file_url.h"

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace QV::DB {

namespace {

using XML::XmlNode;

// The mutex guards the three hooks. It is not recursive, so no hook may be called while it is
// held.
struct Hooks {
    std::mutex lock;
    LocationSplitter splitter;
    LocationResolver resolver;
    SoundInfoFillHook fill;
};

Hooks& hooks()
{
    static Hooks h;
    return h;
}

// Counts attempts, including those whose parse or root check then fails.
std::atomic<uint64_t> gLoads{0};

const char* const kMonths[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

// Reads 1..maxDigits decimal digits at `at`.
bool readNumber(const std::string& text, std::size_t& at, std::size_t maxDigits, int& value)
{
    // Leaves the position after the last digit read. Fewer digits than the maximum will do, so "7"
    // and "07" both give 7; no digit at all is a failure.
    const std::size_t start = at;
    value = 0;
    while (at < text.size() && at - start < maxDigits && text[at] >= '0' && text[at] <= '9')
        value = value * 10 + (text[at++] - '0');
    return at > start;
}

// Steps over the character only on a match.
bool expect(const std::string& text, std::size_t& at, char c)
{
    if (at >= text.size() || text[at] != c)
        return false;
    ++at;
    return true;
}

bool readMonthName(const std::string& text, std::size_t& at, int& month)
{
    if (at + 3 > text.size())
        return false;
    for (int i = 0; i < 12; ++i) {
        bool same = true;
        // Setting bit 0x20 turns an ASCII capital into its small letter, so "MAR", "Mar" and "mar"
        // all give month 3.
        for (std::size_t k = 0; k < 3; ++k)
            same = same && (text[at + k] | 0x20) == (kMonths[i][k] | 0x20);
        if (same) {
            month = i + 1;
            at += 3;
            return true;
        }
    }
    return false;
}

// Reads year/month/day-hour:minute:second and gives not_a_date_time for anything else, so callers
// test is_special() and need no exception handling.
boost::posix_time::ptime parseDate(const std::string& text, bool monthName)
{
    using namespace boost::posix_time;
    std::size_t at = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The && chain stops at the first part that does not fit, and the last test refuses trailing
    // text.
    const bool ok = readNumber(text, at, 4, year) && expect(text, at, '/')
        && (monthName ? readMonthName(text, at, month) : readNumber(text, at, 2, month)) && expect(text, at, '/')
        && readNumber(text, at, 2, day) && expect(text, at, '-') && readNumber(text, at, 2, hour)
        && expect(text, at, ':') && readNumber(text, at, 2, minute) && expect(text, at, ':')
        && readNumber(text, at, 2, second) && at == text.size();
    // Boost's calendar begins at year 1400 and its date constructor throws outside its range, so
    // bad values are turned away first. The four-digit limit keeps the year at 9999 or below.
    if (!ok || year < 1400 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59)
        return ptime(boost::date_time::not_a_date_time);
    // Needs the valid month tested above. 2023/02/29 fails here, as that month ends on day 28,
    // while 2024/02/29 passes.
    if (day > boost::gregorian::gregorian_calendar::end_of_month_day(static_cast<unsigned short>(year),
                                                                     static_cast<unsigned short>(month)))
        return ptime(boost::date_time::not_a_date_time);
    const boost::gregorian::date date(static_cast<unsigned short>(year), static_cast<unsigned short>(month),
                                      static_cast<unsigned short>(day));
    return ptime(date, hours(hour) + minutes(minute) + seconds(second));
}

std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    // Text of blanks alone gives an empty string; without this test the substr below would start
    // at npos and throw.
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The "url" element's location through the resolver.
bool resolveUrlElement(const XmlNode& url, const LocationResolver& resolver, GP::FileName& out)
{
    // An empty std::function throws when called, so a missing resolver counts as an unresolved
    // location.
    if (!resolver)
        return false;
    return resolver(XML::xmlAttributeValue(url, "root"), trimmed(XML::xmlElementText(url)), out);
}

// Both the root's name and its version must fit; the version limits are inclusive.
bool acceptedRoot(const XML::XmlDocument& document, const char* name)
{
    XmlNode root;
    if (!XML::xmlDocumentElement(document, root) || !XML::xmlNodeIsNamed(root, name))
        return false;
    const int32_t version = XML::xmlTextToInt(XML::xmlAttributeValue(root, "version"));
    return version >= kLowestSoundInfosVersion && version <= kHighestSoundInfosVersion;
}

// One "item": its children in order, stopping at the first that says so.
void importItem(const XmlNode& item, const LocationResolver& resolver, bool isPack, const std::string& packName,
                const std::set<std::string>& components)
{
    Database& db = Database::instance();
    int32_t current = -1;
    // The child and sibling calls move the node they are given, so the walk uses a copy and leaves
    // the caller's item where it is.
    XmlNode child = item;
    if (!XML::xmlFirstChildElement(child))
        return;
    do {
        if (XML::xmlNodeIsNamed(child, "url")) {
            GP::FileName file;
            if (!resolveUrlElement(child, resolver, file))
                return;
            // The full path is the value of the "URL" key; its entry leads to the item that the
            // elements after it write to.
            const int32_t entry = db.valueEntry(db.keyForPath("URL"), PropertyValue(file.fullPath()));
            current = db.itemForEntry(entry);
            // Without a database item there is nothing to write to, so the rest of the element is
            // dropped.
            if (current < 0)
                return;
        } else if (XML::xmlNodeIsNamed(child, "modification-date")) {
            if (current < 0)
                return;
            const boost::posix_time::ptime date = parseDocumentDate(XML::xmlElementText(child));
            // Stays false for a date that cannot be read, so the sound info that follows is still
            // imported.
            bool unchanged = false;
            if (!date.is_special()) {
                const int32_t key = db.keyForPath("Date Modified");
                const int32_t entry = db.itemEntryForKey(current, key);
                const PropertyValue stored = entry >= 0 ? db.entryValue(entry) : PropertyValue();
                // The kind is tested first, so a missing entry or a value of another kind counts
                // as changed.
                unchanged = stored.kind() == PropertyValue::kDateTime && stored.dateTime() == date;
                if (!unchanged)
                    db.setItemValue(current, key, PropertyValue(date));
            }
            // Written before the unchanged test below, so that a sound already up to date still
            // gets its pack's name.
            if (isPack && !packName.empty())
                db.setItemValue(current, db.keyForPath("SoundPack"), PropertyValue(packName));
            // The same date means the stored sound info is current; leaving here skips the
            // costlier "soundinfo" element after it.
            if (unchanged)
                return;
        } else if (XML::xmlNodeIsNamed(child, "soundinfo")) {
            if (current < 0)
                return;
            SND::SoundInfo info;
            // In a do-while loop continue goes to the condition, so the walk moves on to the next
            // sibling.
            if (!SND::readSoundInfoElement(info, child))
                continue;
            // The header's components are the ones this document's sounds
            // need unless a record names its own.
            if (!components.empty() && info.modules.empty())
                info.setModules(components);
            db.writeSoundInfo(info, current);
        }
    } while (XML::xmlNextSiblingElement(child));
}

} // namespace

void installLocationHooks(LocationSplitter splitter, LocationResolver resolver)
{
    // Both hooks change under one lock, but a reader fetches one at a time and may see the pair
    // from before and after a change.
    std::lock_guard<std::mutex> hold(hooks().lock);
    hooks().splitter = std::move(splitter);
    hooks().resolver = std::move(resolver);
}

void installSoundInfoHooks(SoundInfoHook writeHook, SoundInfoFillHook fillHook)
{
    // The write hook is kept by Database and the fill hook here; the mutex covers only the latter.
    Database::setSoundInfoHook(std::move(writeHook));
    std::lock_guard<std::mutex> hold(hooks().lock);
    hooks().fill = std::move(fillHook);
}

SoundInfoFillHook soundInfoFillHook()
{
    std::lock_guard<std::mutex> hold(hooks().lock);
    return hooks().fill;
}

LocationResolver locationResolver()
{
    std::lock_guard<std::mutex> hold(hooks().lock);
    return hooks().resolver;
}

bool resolveLocation(const std::string& root, const std::string& text, GP::FileName& out)
{
    // Works on a copy, so the resolver runs without the mutex and may itself call resolveLocation.
    const LocationResolver resolver = locationResolver();
    return resolver && resolver(root, text, out);
}

bool splitLocation(const GP::FileName& file, std::string& root, std::string& text)
{
    // The inner block ends the lock before the splitter is called. Without an installed splitter
    // the factory rule below applies.
    LocationSplitter splitter;
    {
        std::lock_guard<std::mutex> hold(hooks().lock);
        splitter = hooks().splitter;
    }
    return splitter ? splitter(file, root, text) : defaultSplitLocation(file, root, text);
}

// Recognises files below the factory folder by their URL and fails for all others, leaving root
// and text untouched.
bool defaultSplitLocation(const GP::FileName& file, std::string& root, std::string& text)
{
    static const std::string kFactoryPart = "Factory%20Content";
    const std::string url = GP::fileUrlFromPath(file);
    // The marker is in its URL-escaped form because the search runs over the URL; the last
    // occurrence counts.
    const std::size_t found = url.rfind(kFactoryPart);
    if (url.empty() || found == std::string::npos)
        return false;
    // The 1 steps over the slash after the marker: ".../Factory%20Content/Kits/a" gives "Kits/a".
    const std::size_t rest = found + kFactoryPart.size() + 1;
    root = "factory";
    // If the URL ends with the marker itself, rest lies one past its size and substr would throw,
    // so the text is empty.
    text = rest <= url.size() ? url.substr(rest) : std::string();
    return true;
}

boost::posix_time::ptime parseDocumentDate(const std::string& text)
{
    const std::string date = trimmed(text);
    const boost::posix_time::ptime numeric = parseDate(date, false);
    // Digits are tried first, then a month name: "2024/Mar/05-07:08:09" fails the first reading at
    // "M" and gives the same time as "2024/03/05-07:08:09".
    return numeric.is_special() ? parseDate(date, true) : numeric;
}

// Writes the numeric form that parseDocumentDate reads first. Fractions of a second are dropped,
// and a special time gives an empty text.
std::string formatDocumentDate(const boost::posix_time::ptime& time)
{
    if (time.is_special())
        return {};
    const boost::gregorian::date day = time.date();
    const boost::posix_time::time_duration clock = time.time_of_day();
    char text[32];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d-%02d:%02d:%02d", int(day.year()), int(day.month()),
                  int(day.day()), int(clock.hours()), int(clock.minutes()), int(clock.seconds()));
    return text;
}

bool loadSoundInfoDocument(const GP::FileName& file, XML::XmlDocument& document)
{
    if (file.kind() != GP::FileName::kFile)
        return false;
    // A copy, because detecting the type changes the file name object and the caller's is const.
    GP::FileName typed = file;
    if (!typed.fileType() || typed.fileType() == GP::getFileType(0))
        typed.detectFileType();
    const DatabaseFileTypes& types = databaseFileTypes();
    if (!typed.fileType())
        return false;
    if (typed.fileType() == types.dump) {
        ++gLoads;
        // The root must match the file type: "soundinfos" for a dump, "soundpack" for a sound
        // pack. On failure the document may already hold what was parsed.
        return XML::loadXmlDocumentFromFile(document, typed) && acceptedRoot(document, "soundinfos");
    }
    if (typed.fileType() == types.soundPack) {
        ++gLoads;
        return SND::readSoundPackDocument(typed, document) && acceptedRoot(document, "soundpack");
    }
    return false;
}

bool addLocationElement(const XML::XmlNode& parent, const GP::FileName& file)
{
    std::string root;
    std::string text;
    // Tested before anything is added, so a location that cannot be split leaves the parent
    // unchanged.
    if (!splitLocation(file, root, text))
        return false;
    XmlNode url;
    XML::addXmlTextElement(parent, "url", &text, &url);
    if (!root.empty())
        XML::setXmlAttribute(url, "root", root);
    return true;
}

bool importSoundInfoDocument(const XML::XmlNode& root, const LocationResolver& resolver)
{
    // The root's name decides whether a pack name is looked for and stored with the items.
    const bool isPack = XML::xmlNodeIsNamed(root, "soundpack");
    GP::FileName baseFolder;
    std::set<std::string> components;
    std::string packName;
    XmlNode child = root;
    if (!XML::xmlFirstChildElement(child))
        return false;
    do {
        if (XML::xmlNodeIsNamed(child, "all")) {
            // Components and pack name reach only the items that come after this header. A header
            // that stops early still leaves the components gathered so far.
            readDocumentHeader(child, baseFolder, components);
            // The search for the pack's name moves this copy, so the loop's own position is kept.
            XmlNode pack = child;
            if (isPack && XML::xmlFirstChildElement(pack, "soundpack"))
                packName = XML::xmlElementText(pack);
        } else if (XML::xmlNodeIsNamed(child, "item")) {
            importItem(child, resolver, isPack, packName, components);
        }
    } while (XML::xmlNextSiblingElement(child));
    // True means that the root had child elements, not that each item could be imported.
    return true;
}

bool importSoundInfoFile(const GP::FileName& file)
{
    XML::XmlDocument document;
    if (!loadSoundInfoDocument(file, document))
        return false;
    XmlNode root;
    // Cannot fail here: the load has already found and checked the root element.
    XML::xmlDocumentElement(document, root);
    return importSoundInfoDocument(root, locationResolver());
}

bool readDocumentHeader(const XML::XmlNode& all, GP::FileName& baseFolder, std::set<std::string>& components)
{
    // Becomes true with the first usable part, and an empty "components" element counts as one. A
    // bad element returns false at once, but what was stored before it stays in the outputs.
    bool read = false;
    const LocationResolver resolver = locationResolver();
    XmlNode child = all;
    if (!XML::xmlFirstChildElement(child))
        return false;
    do {
        if (XML::xmlNodeIsNamed(child, "components")) {
            XmlNode component = child;
            if (XML::xmlFirstChildElement(component)) {
                do {
                    if (!XML::xmlNodeIsNamed(component, "component"))
                        return false;
                    components.insert(XML::xmlElementText(component));
                } while (XML::xmlNextSiblingElement(component));
            }
            read = true;
        } else if (XML::xmlNodeIsNamed(child, "url")) {
            GP::FileName resolved;
            if (!resolveUrlElement(child, resolver, resolved))
                return false;
            // A location that is not of folder kind is made into a folder from its full path, so
            // baseFolder is set to a folder here.
            if (resolved.kind() != GP::FileName::kFolder) {
                GP::FileName folder;
                folder.setFolder(resolved.fullPath(), true);
                resolved = folder;
            }
            // With several "url" elements the last one stands, whereas components add up.
            baseFolder = resolved;
            read = true;
        }
    } while (XML::xmlNextSiblingElement(child));
    return read;
}

uint64_t soundInfoDocumentLoads()
{
    return gLoads.load();
}

} // namespace QV::DB
