#pragma once
// The desktop search query: when samples of an instrument are missing, the
// missing-sample search asks the system's file index for files of the same
// name. A query takes the last element of a path, asks the search back end
// and keeps the rows it found; each row that begins with "file:" names a
// found file.
//
// The back end here is the file-name index of plocate or locate when one of
// them is installed (the bare file name is looked up, matched case-blind
// against whole base names); without one the search is not available and
// every query finds nothing.
//
// Threads: one query object per search run, used by the thread that made it
// (the missing-sample search's worker).

#include "engine/paths/path.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the query needs of a search service.
class DesktopSearchBackEnd {
public:
    virtual ~DesktopSearchBackEnd() = default;
    // Looks up files named `fileName` (UTF-8) and fills `rows` with one text
    // per file ("file:" and the path). Answers the status: 0 on success.
    virtual int32_t query(const std::string& fileName, std::vector<std::string>& rows) = 0;
};

// The installed index's back end (plocate, else locate); null when neither
// is installed.
std::unique_ptr<DesktopSearchBackEnd> makeLocateSearchBackEnd();

// Replaces the maker of back ends that new queries and the availability
// test use (tests); an empty function restores makeLocateSearchBackEnd.
void setDesktopSearchBackEndMaker(std::function<std::unique_ptr<DesktopSearchBackEnd>()> maker);

// Whether a back end can be had: the missing-samples dialog shows its
// "DesktopSearch" option only then.
bool isDesktopSearchAvailable();

class DesktopSearchQuery {
public:
    // Takes a back end from the maker; without one the query is not
    // available.
    DesktopSearchQuery();
    explicit DesktopSearchQuery(std::unique_ptr<DesktopSearchBackEnd> backEnd);
    ~DesktopSearchQuery();
    DesktopSearchQuery(const DesktopSearchQuery&) = delete;
    DesktopSearchQuery& operator=(const DesktopSearchQuery&) = delete;

    bool isAvailable() const { return backEnd_ != nullptr; }
    // Queries the path's last element; replaces the previous result, which
    // a failing status clears. Answers the status (0 when not available).
    int32_t search(const BPath& path);
    // The rows of the last query; 0 when not available or without a result.
    int32_t resultCount() const;
    // Row `index` without its leading "file:", read as a POSIX path (a "/"
    // is put before a row that lacks one: "file:C:/x/y.wav" gives the drive
    // C: with the folder x and the file y.wav). The empty path for an index
    // outside the rows or a row that does not begin with "file:".
    BPath resultPath(int32_t index) const;

private:
    std::unique_ptr<DesktopSearchBackEnd> backEnd_;
    bool hasResult_ = false;
    std::vector<std::string> rows_;
};
