#pragma once

// The HTTP client the CDDB lookup uses: one GET at a time, on libcurl, run
// on a worker thread while the caller's Qt event loop keeps running, so the
// window that asked paints, shows progress and can cancel. UI thread only
// (the events are called on it, from inside Get).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::net {

struct HttpReply {
    bool Ok = false;       // a reply came; Body holds it, whatever its status
    int Status = 0;        // the HTTP status, for the record; the caller reads the body
    std::string Body;      // bytes as received
    std::string Error;     // why there is no reply; empty when Ok
};

class HttpClient {
public:
    static constexpr size_t DefaultMaxBody = 1u << 20; // 1 MiB
    static constexpr int DefaultPort = 80;

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // The proxy later GETs go through: empty (blanks only) for none, else
    // "address:port". An address without a port means port 80, HTTP's own.
    // A text holding credentials ("@"), a scheme ("://"), blanks inside,
    // control characters or a port outside 1..65535 is refused: the result
    // is false and every GET fails, saying so, until another proxy is set,
    // rather than going out directly behind the user's back.
    bool SetProxy(const std::string &proxy);
    // The proxy as it is used ("address:port"), empty for none or a refused one.
    std::string Proxy() const { return m_proxy; }

    // Connecting may take ConnectTimeoutMs; once connected, a reply that
    // sends nothing for ReadTimeoutMs (whole seconds, at least one) fails.
    int ConnectTimeoutMs = 30000;
    int ReadTimeoutMs = 60000;
    // A body longer than this fails the GET.
    size_t MaxBody = DefaultMaxBody;

    // GETs the URL exactly as given (http only, no redirects followed) and
    // waits for the whole reply, running the calling thread's event loop
    // meanwhile. A reply with any HTTP status is a reply. On failure or
    // cancel, OnError is called with the error's text before Get returns,
    // and the reply says the same. A host that cannot be looked up gives a
    // text containing "found". Refused while a GET runs (no event then).
    [[nodiscard]] HttpReply Get(const std::string &url);
    // Cancels the running GET (from a handler that runs during it); nothing
    // when none runs.
    void Cancel();
    bool Busy() const { return m_busy; }

    // Called on the UI thread during Get, in this order as far as the
    // transfer gets: the connection is open and the request sent; parts of
    // the body arrived (percent of the announced length, 0 when none was
    // announced, and bytes so far); the transfer is ending; it has ended.
    std::function<void()> OnOpen;
    std::function<void(int percent, int64_t bytes)> OnProgress;
    std::function<void()> OnClosing;
    std::function<void()> OnClosed;
    std::function<void(const std::string &message)> OnError;

    struct Transfer; // the worker's state, shared with Cancel

private:
    HttpReply fail(const std::string &error);

    std::string m_proxy;
    std::string m_proxyError;
    bool m_busy = false;
    std::shared_ptr<Transfer> m_transfer;
};

// The text with every byte outside letters, digits and "-._~" written as
// "%XX" (upper-case hexadecimal), for one field of a query string.
std::string percentEncode(const std::string &text);

} // namespace platform::net
