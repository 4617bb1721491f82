#pragma once
// Sound-info documents and their import: XML documents that describe a
// batch of sounds (location, modification date and sound-info record each).
// They come as database dumps (".vdb", plain XML with the root "soundinfos"),
// as sound packs (".vsp", a compressed document whose "info" chunk holds a
// "soundpack" document) and as the pre-built databases of content libraries.
//
// Locations in the documents are (root, text) pairs: an empty root makes the
// text a complete file URL, a named root a folder the database knows with the
// rest of the URL below it. The database converts them through two
// replaceable functions, the resolver and the splitter.
//
// Threads: the import runs on its caller's thread; each store operation takes
// the store's lock for its own duration, so a reader may see the first items
// of a document before the last ones are written. The hooks may be replaced
// while other threads read them (each read takes a copy).

#include "database/database.h"

#include "varave/gp/file_name.h"
#include "varave/qvxml/qvxml.h"

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstdint>
#include <functional>
#include <set>
#include <string>

namespace QV::SND {
class SoundInfo;
}

namespace QV::DB {

// Root and text of a location into a file name; false when it cannot.
using LocationResolver = std::function<bool(const std::string& root, const std::string& text, GP::FileName& out)>;
// A file name into root and text; false when it cannot.
using LocationSplitter = std::function<bool(const GP::FileName& file, std::string& root, std::string& text)>;
// Fills a record from an item's attributes; false keeps them off the record.
using SoundInfoFillHook = std::function<bool(SND::SoundInfo& info, int32_t item, bool includeReserved)>;

// The versions of the "soundinfos" and "soundpack" roots that are read.
inline constexpr int32_t kLowestSoundInfosVersion = 100;
inline constexpr int32_t kHighestSoundInfosVersion = 110;

// Replaces the splitter and resolver; an empty function counts as none.
void installLocationHooks(LocationSplitter splitter, LocationResolver resolver);
// Replaces the store's write hook (Database::setSoundInfoHook) and the fill
// hook the file-type handlers consult.
void installSoundInfoHooks(SoundInfoHook writeHook, SoundInfoFillHook fillHook);
SoundInfoFillHook soundInfoFillHook();
// The installed resolver (empty when none).
LocationResolver locationResolver();

// Through the installed resolver; false without one.
bool resolveLocation(const std::string& root, const std::string& text, GP::FileName& out);
// Through the installed splitter, or the default one: the file URL of the
// path, cut after its last "Factory%20Content" and the one character that
// follows it, with the root "factory"; false when the URL has no such part.
bool splitLocation(const GP::FileName& file, std::string& root, std::string& text);
bool defaultSplitLocation(const GP::FileName& file, std::string& root, std::string& text);
// Appends the location as a "url" element (its root as the "root" attribute
// when not empty); nothing when splitLocation cannot split it. False then.
bool addLocationElement(const XML::XmlNode& parent, const GP::FileName& file);

// Dates are "%Y/%m/%d-%H:%M:%S" (2011/03/15-14:02:33), read also with the
// month as an English three-letter abbreviation (2011/Mar/15-14:02:33),
// without time zone and independent of the process locale. Text that
// matches neither form gives not-a-date-time.
boost::posix_time::ptime parseDocumentDate(const std::string& text);
// The first form; empty for a special value.
std::string formatDocumentDate(const boost::posix_time::ptime& time);

// Reads a dump (XML) or a sound pack into `document`, detecting the type
// from the extension when the name has none. True when it was read and its
// root is "soundinfos" (a dump) or "soundpack" (a sound pack) with a
// version of 100 to 110. Folders and other types give false.
bool loadSoundInfoDocument(const GP::FileName& file, XML::XmlDocument& document);
// Imports the document under `root` with the resolver. True when the root
// has child elements.
bool importSoundInfoDocument(const XML::XmlNode& root, const LocationResolver& resolver);
// loadSoundInfoDocument, then importSoundInfoDocument with the database's
// resolver.
bool importSoundInfoFile(const GP::FileName& file);
// Reads an "all" element: "components" lists into `components`, a "url"
// resolves into `baseFolder` (as a folder). True when it read a "url" or a
// "components" child; false at a "components" child that is no "component"
// and at a "url" that does not resolve (what was read before stays).
bool readDocumentHeader(const XML::XmlNode& all, GP::FileName& baseFolder, std::set<std::string>& components);

// How many times loadSoundInfoDocument read a file since the process began
// (the import list's tests count the dumps it parses).
uint64_t soundInfoDocumentLoads();

} // namespace QV::DB
