// Requests and answers as plain values: everything above the wire speaks in these, and only
// the connection code knows the HTTP library.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ferrolith::http {

struct Header {
    std::string name;  // lower case
    std::string value;
};

struct Request {
    std::string method;
    std::string target;  // as sent: path and query
    std::string path;    // percent-decoded, without the query
    std::vector<Header> headers;
    std::string body;
    std::string peer;  // the client's address as the socket sees it

    // The value of the last header called `name` (lower case); empty when there is none.
    std::string_view header(std::string_view name) const;
    std::size_t header_count(std::string_view name) const;
};

struct Response {
    int status = 200;
    std::string content_type;
    std::string body;
    std::vector<Header> headers;
    // The connection ends after this answer (the request could not be read to its end).
    bool close = false;

    void set_header(std::string name, std::string value);
    std::string_view header(std::string_view name) const;

    static Response json(int status, std::string body);
    // {"error": message}
    static Response error(int status, std::string_view message);
};

}  // namespace ferrolith::http
