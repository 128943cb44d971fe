#pragma once
// One HTTPS request on a fresh libcurl handle: https only, peer certificate and host name always
// verified against the system's trust (plus the extra authorities of `cloud_ca_file`), the service's
// key pinned when `cloud_pin` is set, no redirect followed, no connection kept. The time-out bounds
// the connection and each wait for data, never the request as a whole.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/errors.h"

namespace corvel::cloud {

// What went wrong with a call of the web service, by kind. Log lines show kind_name().
enum class FailureKind {
    not_https,        // the address is not an https one: refused before any connection
    bad_address,      // the address cannot be parsed
    name_lookup,      // the host name does not resolve
    refused,          // nobody listens there
    connect,          // any other failure to connect, send or receive
    timeout,          // the connection or a wait for data took longer than the time-out
    tls,              // the handshake or the certificate (chain, host name, pin) failed
    http_status,      // an answer outside 2xx (redirects included: they are not followed)
    malformed,        // the answer is not what the call needs (not JSON, wrong shape, too large)
    bad_archive,      // a map bundle that is no readable gzip tar
    refused_member,   // a map bundle member that the extraction rules refuse
    deadline,         // the whole transfer ran past the limit its caller set
};

class Failure : public Error {
public:
    Failure(FailureKind kind, const std::string& detail, long status = 0, std::string answer_body = {});
    FailureKind failure_kind() const noexcept { return kind_; }
    long status() const noexcept { return status_; }
    // An error status's answer as the service sent it (its sentence for the user may be in it).
    const std::string& answer_body() const noexcept { return answer_body_; }
    // "timeout", "TLS", "HTTP 500", ...
    std::string kind_name() const;

private:
    FailureKind kind_;
    long status_;
    std::string answer_body_;
};

// The short name of the failure being handled: a Failure's kind_name(), else the error's kind.
std::string current_failure_kind();

// No answer of the service is larger than this (a downloaded attachment included).
inline constexpr size_t MAX_BODY = size_t{512} << 20;
// A JSON answer of the check-in, the account and admin routes or the report upload.
inline constexpr size_t JSON_BODY_CAP = size_t{1} << 20;

struct Request {
    std::string method = "GET";  // "GET" or "POST"
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;            // POST only
    double timeout = 8.0;        // seconds: the connection and each wait for data
    double total_limit = 0.0;    // seconds for the whole request (0: none); past it, Failure(deadline)
    // The largest body this answer can be (0: MAX_BODY); a larger one ends the transfer as
    // Failure(malformed) before it is held in memory. Error answers are held to it too.
    size_t max_body = 0;
    // When set, a 2xx answer's body goes here piece by piece instead of into Response::body; a throw
    // from it ends the transfer and passes to the caller.
    std::function<void(std::string_view)> sink;
};

struct Response {
    long status = 0;
    std::string body;
};

// Throws Failure(not_https) unless the address is an https one with a host part.
void require_https(std::string_view url);

// Whether two addresses name the same scheme, user part, host and port, as libcurl parses them (an
// address that does not parse matches nothing).
bool same_origin(std::string_view a, std::string_view b);

// Sends the request and reads the answer whole. Throws Failure for every failure, a status outside
// 2xx included. On the host's watched thread an interrupt (Ctrl-C) ends the request and passes.
Response perform(const Request& request);

}  // namespace corvel::cloud
