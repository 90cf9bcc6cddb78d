#pragma once

// A real mail server on 127.0.0.1 for the mail tests (smtp_server.py under
// the system's Python, which has aiosmtpd), and Python's mail parser to read
// what it received (mail_inspect.py).

#include "tests/support/TestSupport.h"

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class SmtpTestServer {
public:
    struct Options {
        std::vector<std::string> refuse; // recipients answered with 550
        std::string drop;                // "rcpt" or "data": close the connection there
        std::string dataReply;           // the answer to the data instead of "250"; "silent": none
        bool utf8 = false;               // offers SMTPUTF8
    };
    SmtpTestServer() : SmtpTestServer(Options{}) {}
    explicit SmtpTestServer(const Options &options);
    ~SmtpTestServer();
    SmtpTestServer(const SmtpTestServer &) = delete;
    SmtpTestServer &operator=(const SmtpTestServer &) = delete;

    bool started() const { return m_port > 0; }
    int port() const { return m_port; }
    // "127.0.0.1:<port>", as the server setting takes it.
    std::string address() const { return "127.0.0.1:" + std::to_string(m_port); }

    struct Received {
        std::string from;
        std::vector<std::string> recipients;
        std::filesystem::path file; // the data as received
    };
    std::vector<Received> messages() const;

    // A received message as Python's parser reads it.
    struct Inspected {
        std::vector<std::pair<std::string, std::string>> headers; // top level, decoded
        std::vector<std::string> partHeaders;                     // "N Name: value"
        std::vector<std::string> text;                            // text part lines
        std::vector<std::pair<std::string, std::string>> attachments; // file name, bytes
        std::vector<std::pair<std::string, std::string>> uuFiles;     // file name, bytes
        std::string header(const std::string &name) const; // first with that name, any case
        bool hasHeader(const std::string &name) const;
    };
    static Inspected inspect(const std::filesystem::path &file);

private:
    TempDir m_dir;
    pid_t m_pid = -1;
    int m_port = 0;
};

} // namespace testsupport
