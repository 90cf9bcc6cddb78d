#pragma once

// The local HTTP server of the CDDB and HTTP client tests (cddb_server.py
// beside this file), run as a process of its own on 127.0.0.1 at a port the
// system picks. Each rule says how requests whose target holds its `match`
// text are answered; the first matching rule wins, and a request no rule
// matches gets an HTML 404 page.

#include "tests/support/TestSupport.h"

#include <string>
#include <vector>

namespace testsupport {

class HttpTestServer {
public:
    struct Rule {
        std::string match;            // a text the request target holds ("" matches all)
        int status = 200;
        std::string body;
        int repeat = 1;               // the body that many times
        std::string mode = "normal";  // "drop": close without a reply; "partial": half the body, then close;
                                      // "drip": the body one byte a second
        double delaySeconds = 0;      // before answering
        std::string contentType = "text/plain";
        std::string charset = "utf-8"; // the bytes the body is sent as (a Python codec name)
    };

    // Starts the server; throws when it does not come up.
    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer &) = delete;
    HttpTestServer &operator=(const HttpTestServer &) = delete;

    int port() const { return m_port; }
    // "127.0.0.1:<port>".
    std::string address() const;
    // Replaces the rules; the next request reads them.
    void setRules(const std::vector<Rule> &rules);
    // The request lines received so far ("GET /... HTTP/1.1"), in order.
    std::vector<std::string> requests() const;

private:
    TempDir m_dir;
    int m_pid = -1;
    int m_port = 0;
};

} // namespace testsupport
