#pragma once
// The strand of one connection, for the network sources only (it brings the
// asynchronous I/O library in).

#include <asio/io_context.hpp>
#include <asio/strand.hpp>

namespace QV::Pelvar {

class ConnectionStrand {
public:
    explicit ConnectionStrand(asio::io_context& io) : strand(asio::make_strand(io)) {}
    asio::strand<asio::io_context::executor_type> strand;
};

} // namespace QV::Pelvar
