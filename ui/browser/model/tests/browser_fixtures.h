#pragma once
// The browser model's fixtures: ten instrument files whose sound
// information names timbres, a type and sub-type, a vendor, an author, a
// bank and a comment, built in an engine and saved by its patch saver; the
// attribute definitions that describe them; and python3's sqlite3 reading
// the stored database as the independent answer to a query.
//
// The saved sound information reaches the database as attribute texts of
// their own form: a timbre "Warm" as "\.Warm", a type "Keys" as "\:Keys"
// and its sub-type "Piano" as "\:Keys\:Piano". The definitions use those
// texts; the tests write them as T(".Warm"), T(":Keys"), T(":Keys:Piano").

#include "ui/browser/model/browser_db_query_result.h"

#include "database/property_value.h"
#include "engine/paths/path.h"
#include "engine/settings/preferences.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/patchio/patch_services.h"
#include "engine/patchio/sound_items.h"
#include "engine/serialisation/engine_helpers.h"
#include "instrument_builder.h"
#include "offline_instrument.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace browsertest {

struct Sound {
    std::string name; // the file "<name>.zqi"
    std::vector<std::string> timbres;
    std::string type, subType;
    std::string vendor, author, bank, comment;
};

// The stored form of a timbre, type or sub-type text: each "." and ":" takes
// a backslash before it.
inline std::string T(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '.' || c == ':')
            out += '\\';
        out += c;
    }
    return out;
}

// The corpus. Timbre ".Cold" and type ":Drums" occur in the definitions
// only; the comments hold the texts the search-text tests look for.
inline const std::vector<Sound>& corpus()
{
    static const std::vector<Sound> sounds = {
        {"Grand", {"Warm"}, "Keys", "Piano", "Quorvane", "Ada", "Classic", "100% natural"},
        {"Rhodes", {"Warm", "Bright"}, "Keys", "Organ", "Quorvane", "Ben", "Vintage", "1001 nights"},
        {"Choir", {"Airy"}, "Pads", "Strings", "Nimbus", "Ada", "Vintage", "a' OR '1'='1"},
        {"Sweep", {"Bright"}, "Leads", "Synth", "Nimbus", "Cleo", "Modern", "under_score"},
        {"Sub", {"Dark"}, "Bass", "Synth", "Quorvane", "Cleo", "Modern", "underscore"},
        {"Fingers", {"Warm", "Dark"}, "Bass", "Finger", "Nimbus", "Ben", "Classic", "100 percent"},
        {"Glass", {"Bright", "Airy"}, "Pads", "Synth", "Quorvane", "Ada", "Modern", "glass pad"},
        {"Upright", {"Warm"}, "Keys", "Piano", "Nimbus", "Cleo", "Classic", ""},
        {"Drone", {"Dark", "Airy"}, "Pads", "Strings", "Nimbus", "Ada", "Vintage", "dark pad"},
        {"Pluck", {"Bright"}, "Leads", "Synth", "Quorvane", "Ben", "Modern", ""},
    };
    return sounds;
}

// The stored texts of the definitions' sets, in their stored order.
inline const std::vector<std::string>& timbreValues()
{
    static const std::vector<std::string> values = {T(".Warm"), T(".Bright"), T(".Dark"), T(".Airy"), T(".Cold")};
    return values;
}
inline const std::vector<std::string>& typeValues()
{
    static const std::vector<std::string> values = {T(":Keys"), T(":Pads"), T(":Leads"), T(":Bass"), T(":Drums")};
    return values;
}
inline const std::vector<std::string>& subTypeValues()
{
    static const std::vector<std::string> values = {T(":Keys:Piano"), T(":Keys:Organ"), T(":Pads:Strings"),
                                                    T(":Pads:Synth"), T(":Leads:Synth"), T(":Bass:Synth"),
                                                    T(":Bass:Finger")};
    return values;
}

// The factory definitions: the sets "Timbre", "Type" and "SubType", the set
// "Bank" of the property's values, and the tree "Category" pairing "Type"
// with "SubType".
inline std::string factoryDefinitions()
{
    const auto set = [](const std::string& name, const std::vector<std::string>& values) {
        std::string text = "<set name=\"" + name + "\">";
        for (const std::string& value : values)
            text += "<attribute name=\"" + value + "\"/>";
        return text + "</set>";
    };
    return "<?xml version=\"1.0\"?>\n<vesk2-attribute-definition version=\"110\">\n<attributes>\n"
        + set("Timbre", timbreValues()) + set("Type", typeValues()) + set("SubType", subTypeValues())
        + "<set name=\"Banks\" derive-from=\"Bank\" sort=\"yes\"/>"
        + "<tree name=\"Category\"><pair><first name=\"Type\"/><second name=\"SubType\"/></pair></tree>"
        + "\n</attributes>\n</vesk2-attribute-definition>\n";
}

// The user's definitions: the user set "Mood" with one value.
inline std::string userDefinitions()
{
    return "<?xml version=\"1.0\"?>\n<vesk2-attribute-definition version=\"110\">\n<attributes>\n"
           "<sets><set name=\"Mood\"><attribute name=\"Calm\"/></set></sets>"
           "\n</attributes>\n</vesk2-attribute-definition>\n";
}

// A query result as the database tab is one: it may query while
// `querying` is set, and keeps each result's items, in row order, in `log`.
class RecordingQueryResult : public BRWS::BrowserDBQueryResult {
public:
    explicit RecordingQueryResult(std::vector<std::vector<int32_t>>& log) : log(log) {}
    void queryFinished(std::shared_ptr<QV::DB::Query::Vector::Worker> result) override
    {
        std::vector<int32_t> rows;
        for (int32_t row = 0; row < result->size(); ++row)
            rows.push_back(result->at(row));
        log.push_back(rows);
    }
    bool canQuery() override { return querying; }

    std::vector<std::vector<int32_t>>& log;
    bool querying = true;
};

// A container's values as texts or ids.
inline std::vector<std::string> texts(const std::vector<QV::DB::Attribute>& values)
{
    std::vector<std::string> out;
    for (const QV::DB::Attribute& value : values)
        out.push_back(value.text);
    return out;
}
inline std::vector<int32_t> ids(const std::vector<QV::DB::Property>& values)
{
    std::vector<int32_t> out;
    for (const QV::DB::Property& value : values)
        out.push_back(value.entry);
    return out;
}

inline BPath enginePath(const std::filesystem::path& path)
{
    BPath p;
    p.setText(path.string(), BPath::kPosix);
    return p;
}

// What saving instruments needs of the program's start-up services, put in
// place again should an earlier test of the process have taken some down:
// the program's sound items, the sound item header reader and the
// content-library lookup with the program's own library (id 0).
inline void startSaveServices()
{
    zt::startProgramServices();
    QV::SOUND::setItemFactory(qvsItemFactory());
    installSoundItemHeaderReader();
    SER::setContentLibraryLookup([](uint32_t id, std::string& name) {
        name = "Zantrel";
        return id == 0;
    });
}

// Saves every sound of the corpus as "<name>.zqi" into `folder`, each an
// instrument of one zone playing a sox tone, built in slot 0 of `engine`
// (which is emptied again). The test fails when a step does.
inline void writeCorpus(BEngine& engine, const std::filesystem::path& folder)
{
    startSaveServices();
    // Each sample is loaded before its instrument is saved: the saver reads
    // the sample's size, which a background load would still be writing.
    struct ForegroundLoads {
        ForegroundLoads() : saved(gPreferences.loadSamplesInBackground) { gPreferences.loadSamplesInBackground = false; }
        ~ForegroundLoads() { gPreferences.loadSamplesInBackground = saved; }
        bool saved;
    } foreground;
    std::filesystem::create_directories(folder);
    const std::filesystem::path wav = folder / "tone.wav";
    ASSERT_EQ(zt::runCommand("sox -n -r 22050 -c 1 -b 16 '" + wav.string() + "' synth 0.05 sine 440").exitCode, 0);
    for (const Sound& sound : corpus()) {
        zt::InstrumentRecipe recipe;
        recipe.name = sound.name;
        recipe.zones.push_back({wav});
        std::string error;
        BProgram* program = zt::buildInstrument(engine, recipe, 0, error);
        ASSERT_NE(program, nullptr) << error;
        QV::SOUND::SoundInfoData& info = program->soundInfo;
        info.modes = std::set<std::string>(sound.timbres.begin(), sound.timbres.end());
        info.categories = {{sound.type, {{sound.subType, {}}}}};
        info.vendor = sound.vendor;
        info.author = sound.author;
        // The bank of an instrument of the program's own library is the
        // second step of its bank path.
        info.setBankPath({"Zantrel", sound.bank});
        info.comment = sound.comment;
        ASSERT_EQ(engine.savePatchFile(0, enginePath(folder / (sound.name + ".zqi")), BPath(), 0, false, -1, false,
                                       false, nullptr),
                  0)
            << sound.name;
    }
    engine.rack().removeBank(0);
}

// --- python3's answers ---------------------------------------------------------

// A query for the oracle, as JSON: ["all", ...], ["any", ...],
// ["attr", text], ["text", text] (a part of some property text or attribute,
// case-free), ["entry", property id]; texts and key names in hexadecimal.
namespace q {
// Texts travel as hexadecimal digits of their bytes, so that no text needs
// quoting on its way to python3.
inline std::string quoted(const std::string& text)
{
    return "\"" + zt::toHex(text) + "\"";
}
inline std::string node(const std::string& op, const std::vector<std::string>& parts)
{
    std::string out = "[\"" + op + "\"";
    for (const std::string& part : parts)
        out += "," + part;
    return out + "]";
}
inline std::string all(const std::vector<std::string>& parts) { return node("all", parts); }
inline std::string any(const std::vector<std::string>& parts) { return node("any", parts); }
inline std::string attr(const std::string& text) { return node("attr", {quoted(text)}); }
inline std::string text(const std::string& text) { return node("text", {quoted(text)}); }
inline std::string entry(int32_t id) { return node("entry", {std::to_string(id)}); }
inline std::string anyAttr(const std::vector<std::string>& texts)
{
    std::vector<std::string> parts;
    for (const std::string& t : texts)
        parts.push_back(attr(t));
    return any(parts);
}
} // namespace q

// Reads the storage with sqlite3 alone: the live items (Items less
// DeadItems), their attribute texts (Items_Attributes) and their property
// entries with key names and texts (Items_Properties, PropertiesMap_B,
// PropertyKeys, PropertyStrings_B, PropertyStringLists_Values). Each
// request is a query with, optionally, candidate attribute texts or
// property ids; the answer line lists the matching item ids (ascending, or
// by the upper-case text of a key), or the positions of the candidates some
// matching item carries.
inline const char* kOracle = R"PY(
import json, sqlite3, sys, urllib.parse
request = json.load(open(sys.argv[1]))
def unhex(t):
    return bytes.fromhex(t).decode('utf-8')
db = sqlite3.connect('file:' + urllib.parse.quote(unhex(request['db'])) + '?mode=ro', uri=True)
def text(b):
    return b.decode('utf-8', 'replace') if isinstance(b, bytes) else str(b)
strings = {r: text(v) for r, v in db.execute('SELECT _row, Value FROM PropertyStrings_B')}
lists = {}
for r, v in db.execute('SELECT _row, Value FROM PropertyStringLists_Values ORDER BY _row, _pos'):
    lists.setdefault(r, []).append(strings.get(v, ''))
keys = {r: text(k) for r, k in db.execute('SELECT _row, Key FROM PropertyKeys')}
entries = {r: (k, t, v) for r, k, t, v in db.execute('SELECT _row, Key, Type, Value FROM PropertiesMap_B')}
attribute_texts = {r: text(v) for r, v in db.execute('SELECT _row, Value FROM Attributes')}
dead = {r[0] for r in db.execute('SELECT "Index" FROM DeadItems')}
items = [r[0] for r in db.execute('SELECT _row FROM Items ORDER BY _row') if r[0] not in dead]
attrs = {i: set() for i in items}
for i, a in db.execute('SELECT _row, "Index" FROM Items_Attributes'):
    if i in attrs:
        attrs[i].add(attribute_texts.get(a, ''))
props = {i: {} for i in items}
for i, e in db.execute('SELECT _row, "Index" FROM Items_Properties'):
    if i in props and e in entries:
        props[i][e] = entries[e]
def texts_of(entry):
    key, kind, value = entry
    if kind == 1:
        return [strings.get(value, '')]
    if kind == 3:
        return lists.get(value, [])
    return []
def matches(i, query):
    op = query[0]
    if op == 'all':
        return all(matches(i, part) for part in query[1:])
    if op == 'any':
        return any(matches(i, part) for part in query[1:])
    if op == 'attr':
        return unhex(query[1]) in attrs[i]
    if op == 'entry':
        return query[1] in props[i]
    if op == 'text':
        wanted = unhex(query[1]).upper()
        pool = list(attrs[i]) + [t for e in props[i].values() for t in texts_of(e)]
        return any(wanted in t.upper() for t in pool)
    raise ValueError(op)
def key_text(i, name):
    found = [t for e in props[i].values() if keys.get(e[0]) == name for t in texts_of(e)]
    return found[0] if found else ''
for r in request['requests']:
    found = [i for i in items if matches(i, r['query'])]
    if 'sort' in r:
        found.sort(key=lambda i: (key_text(i, unhex(r['sort'])).upper(), i), reverse=r['descending'])
    if 'attrs' in r:
        print(' '.join(str(n) for n, a in enumerate(r['attrs']) if any(unhex(a) in attrs[i] for i in found)))
    elif 'entries' in r:
        print(' '.join(str(n) for n, e in enumerate(r['entries']) if any(e in props[i] for i in found)))
    else:
        print(' '.join(str(i) for i in found))
)PY";

// The oracle over the storage at `storage`. Collect requests, then ask():
// one answer per request, in order.
class Oracle {
public:
    explicit Oracle(std::string storage) : storage_(std::move(storage)) {}

    // The items matching the query, ascending.
    std::size_t items(const std::string& query) { return add("{\"query\":" + query + "}"); }
    // The same by the upper-case text of the key's value (ties by item).
    std::size_t sortedItems(const std::string& query, const std::string& key, bool descending)
    {
        return add("{\"query\":" + query + ",\"sort\":" + q::quoted(key) + ",\"descending\":"
                   + (descending ? "true" : "false") + "}");
    }
    // Of the candidates, those carried by some item matching the query, in
    // the candidates' order.
    std::size_t attributes(const std::string& query, const std::vector<std::string>& candidates)
    {
        std::string list;
        for (const std::string& c : candidates)
            list += (list.empty() ? "" : ",") + q::quoted(c);
        return add("{\"query\":" + query + ",\"attrs\":[" + list + "]}");
    }
    std::size_t entries(const std::string& query, const std::vector<int32_t>& candidates)
    {
        std::string list;
        for (const int32_t c : candidates)
            list += (list.empty() ? "" : ",") + std::to_string(c);
        return add("{\"query\":" + query + ",\"entries\":[" + list + "]}");
    }

    // Runs python3 once; false (with a test failure) when it fails.
    bool ask()
    {
        zt::TempDir scratch;
        zt::writeFile(scratch / "oracle.py", std::string(kOracle));
        std::string body = "{\"db\":" + q::quoted(storage_) + ",\"requests\":[";
        for (std::size_t i = 0; i < requests_.size(); ++i)
            body += (i ? "," : "") + requests_[i];
        zt::writeFile(scratch / "request.json", body + "]}");
        // Standard output alone is the answer; what python says on standard
        // error only explains a failure.
        const zt::CommandResult result = zt::runCommand("python3 '" + (scratch / "oracle.py").string() + "' '"
                                                        + (scratch / "request.json").string() + "' 2>'"
                                                        + (scratch / "errors.txt").string() + "'");
        EXPECT_EQ(result.exitCode, 0) << zt::readTextFile(scratch / "errors.txt");
        if (result.exitCode != 0)
            return false;
        answers_.clear();
        std::istringstream lines(result.output);
        std::string line;
        while (std::getline(lines, line)) {
            std::vector<int32_t> numbers;
            std::istringstream words(line);
            for (int32_t n = 0; words >> n;)
                numbers.push_back(n);
            answers_.push_back(numbers);
        }
        EXPECT_EQ(answers_.size(), requests_.size()) << result.output;
        return answers_.size() == requests_.size();
    }
    const std::vector<int32_t>& answer(std::size_t request) const { return answers_.at(request); }

    // The candidates at the positions an answer names.
    template <class T>
    static std::vector<T> pick(const std::vector<T>& candidates, const std::vector<int32_t>& positions)
    {
        std::vector<T> out;
        for (const int32_t p : positions)
            out.push_back(candidates.at(static_cast<std::size_t>(p)));
        return out;
    }

private:
    std::size_t add(std::string request)
    {
        requests_.push_back(std::move(request));
        return requests_.size() - 1;
    }

    std::string storage_;
    std::vector<std::string> requests_;
    std::vector<std::vector<int32_t>> answers_;
};

} // namespace browsertest
