#pragma once
// QV::DB::XMLExporter: writes the sound information of database items into a
// dump file, the "soundinfos" document the dump import reads back. The
// database browser opens the exporter on a file name, hands it its current
// result list through the query callback, and finishes it.
//
// The document is kept in memory until finishDump, which writes it to a
// temporary beside the target and renames it over the target, so a failed
// export never leaves a partial dump (a name inside a container file writes
// that content).
//
// Threads: GUI thread; each store read takes the store's lock for its own
// duration.

#include "database/query.h"

#include "varave/gp/file_name.h"
#include "varave/qvxml/qvxml.h"

#include <memory>

namespace QV::DB {

class XMLExporter : public Query::Callback {
public:
    XMLExporter() = default;
    ~XMLExporter() override = default;
    XMLExporter(const XMLExporter&) = delete;
    XMLExporter& operator=(const XMLExporter&) = delete;

    // False, writing nothing, when the name is not a file or its place
    // cannot be written. Otherwise the name takes the dump file type and a
    // document with root "soundinfos" (version "110") and an empty "all"
    // element is started.
    bool openDump(const GP::FileName& file);
    // Appends one "item" element per item of the result, in result order: its
    // "url" (when the database's splitter can split its "URL"), its
    // "modification-date" (when it has a "Date Modified" date-time) and its
    // "soundinfo" record (reserved type texts included). An item without a
    // record ("Name") is skipped. Nothing before openDump.
    void queryFinished(std::shared_ptr<Query::Vector::Worker> result) override;
    // Writes the document; true when the whole dump is in place. False, with
    // no dump and no temporary left, when it could not be written or was
    // never opened.
    bool finishDump();

    // Items written so far.
    int32_t itemCount() const { return items_; }

private:
    GP::FileName file_;
    XML::XmlDocument document_;
    XML::XmlNode root_;
    XML::XmlNode all_;
    int32_t items_ = 0;
    bool open_ = false;
};

} // namespace QV::DB
