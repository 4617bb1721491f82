#pragma once
// Progress texts of the database's stepped jobs: a format translated through
// the application's text table and filled with its arguments; when the
// translation does not fit the arguments, the text table's fallback text
// (reported once per process) is used instead.
//
// Threads: any (the GUI thread in practice).

#include "varave/gp/localisation.h"

#include <boost/format.hpp>

#include <exception>
#include <string>

namespace QV::DB {

template <class... Args> std::string formatProgressText(const char* format, const Args&... args)
{
    try {
        boost::format text = GP::translatedFormat(format);
        (text % ... % args);
        return text.str();
    } catch (const std::exception& error) {
        return GP::formatErrorFallback(error, format);
    }
}

} // namespace QV::DB
