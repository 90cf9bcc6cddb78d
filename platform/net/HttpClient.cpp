/*
 * Runs one HTTP GET through libcurl's multi interface on a worker thread while the calling thread
 * keeps its event loop going. Get sets up the handles and a shared Transfer, the worker drives
 * them, and libcurl's callbacks post closures to a mailbox so that the client's events run on the
 * calling thread. The worker's last closure brings the result code and ends the wait; after the
 * join, the calling thread reads the transfer and frees the handles. Cancel only sets a flag and
 * wakes the worker, so the failure still comes out of Get.
 */
#include "platform/net/HttpClient.h"

#include "platform/base/Text.h"

#include "platform/threads/Mailbox.h"

#include "platform/net/CurlLibrary.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <thread>

namespace platform::net {

namespace {

// Strips spaces only: a tab at either end stays, and SetProxy then refuses the text.
std::string trimBlanks(const std::string &text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

bool allDigits(const std::string &text)
{
    // An empty text is no number, so a proxy such as "host:" fails. The unsigned parameter matters
    // because isdigit is undefined for negative values.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The host of an http URL, for the error texts.
std::string hostOf(const std::string &url)
{
    std::string rest = url;
    const size_t scheme = rest.find("://");
    if (scheme != std::string::npos)
        rest = rest.substr(scheme + 3);
    return rest.substr(0, rest.find_first_of("/?#"));
}

} // namespace

// Lives as long as both the caller's Get and the worker need it.
struct HttpClient::Transfer {
    // Guards `multi`. The worker clears the pointer under it before taking the handle apart, so
    // cancel() cannot wake a handle that Get has freed.
    std::mutex lock;
    const CurlApi *api = nullptr;
    CURLM *multi = nullptr; // set while the worker runs
    std::atomic<bool> cancelled{false};
    std::atomic<bool> opened{false};
    size_t maxBody = DefaultMaxBody;
    bool tooLong = false;
    std::string body;
    char errorText[CURL_ERROR_SIZE] = {};
    // What onProgress posted last; -1 makes the first bytes count as a change.
    int percent = -1;
    curl_off_t bytes = -1;
    Mailbox *mailbox = nullptr;
    HttpClient *client = nullptr;

    void cancel()
    {
        // The flag is set before the wake-up, since a worker that woke and found it unset would go
        // back to polling.
        cancelled = true;
        std::lock_guard<std::mutex> guard(lock);
        if (multi)
            api->multi_wakeup(multi);
    }
};

namespace {

using Transfer = HttpClient::Transfer;

size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t n = size * count;
    // A body of exactly maxBody bytes passes. The piece that would go past it is dropped whole,
    // and tooLong lets Get tell this from other write errors.
    if (t->body.size() + n > t->maxBody) {
        t->tooLong = true;
        return 0; // libcurl ends the transfer with a write error
    }
    t->body.append(data, n);
    return n;
}

int onProgress(void *user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t)
{
    auto *t = static_cast<Transfer *>(user);
    // A non-zero result makes libcurl abort, so a cancel also takes effect inside multi_perform.
    if (t->cancelled)
        return 1;
    // 300 of 1200 bytes give 25. Without an announced length `total` is 0 and the percentage stays
    // 0, so the byte count alone triggers the reports.
    const int percent = total > 0 ? int(std::min<curl_off_t>(now * 100 / total, 100)) : 0;
    if (now > 0 && (percent != t->percent || now != t->bytes)) {
        t->percent = percent;
        t->bytes = now;
        HttpClient *client = t->client;
        const int64_t bytes = now;
        // The numbers are copied into the closure, because the worker may change the fields before
        // it runs.
        t->mailbox->postCall([client, percent, bytes] {
            if (client->OnProgress)
                client->OnProgress(percent, bytes);
        });
    }
    return 0;
}

// The request going out is the sign that the connection is open.
int onDebug(CURL *, curl_infotype type, char *, size_t, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    // Several headers may go out, but the exchange lets only the first one post OnOpen.
    if (type == CURLINFO_HEADER_OUT && !t->opened.exchange(true)) {
        HttpClient *client = t->client;
        t->mailbox->postCall([client] {
            if (client->OnOpen)
                client->OnOpen();
        });
    }
    return 0;
}

} // namespace

HttpClient::HttpClient() = default;

HttpClient::~HttpClient() = default;

bool HttpClient::SetProxy(const std::string &proxy)
{
    // Cleared before any test, so a refused text does not leave the older proxy in use.
    m_proxy.clear();
    m_proxyError.clear();
    const std::string text = trimBlanks(proxy);
    if (text.empty())
        return true;
    const bool badChar = std::any_of(text.begin(), text.end(), [](unsigned char c) {
        return c <= ' ' || c == 0x7F || c == '@' || c == '/' || c == '?' || c == '#';
    });
    std::string address = text;
    std::string port = std::to_string(DefaultPort);
    const size_t colon = text.rfind(':');
    const size_t bracket = text.rfind(']');
    // A colon inside brackets belongs to an IPv6 address: "[::1]" keeps the default port, while
    // "[::1]:3128" splits into "[::1]" and "3128".
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        address = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    // The length test comes before stoi, which throws when a number does not fit an int. "70000"
    // passes the length test and fails the range.
    const bool goodPort = allDigits(port) && port.size() <= 5 && std::stoi(port) >= 1 && std::stoi(port) <= 65535;
    if (badChar || address.empty() || !goodPort) {
        m_proxyError = "Invalid proxy address \"" + text + "\"";
        return false;
    }
    m_proxy = address + ":" + port;
    return true;
}

void HttpClient::Cancel()
{
    if (m_transfer)
        m_transfer->cancel();
}

HttpReply HttpClient::fail(const std::string &error)
{
    if (OnError)
        OnError(error);
    HttpReply reply;
    reply.Error = error;
    return reply;
}

HttpReply HttpClient::Get(const std::string &url)
{
    // Reached when a handler calls Get during the wait below. The reply is built by hand because
    // fail would raise OnError in the middle of the running GET.
    if (m_busy) {
        HttpReply reply;
        reply.Error = "Another request is running";
        return reply;
    }
    if (!m_proxyError.empty())
        return fail(m_proxyError);

    std::string loadError;
    const CurlApi *api = loadCurl(loadError);
    if (!api)
        return fail(loadError);
    CURL *easy = api->easy_init();
    CURLM *multi = api->multi_init();
    if (!easy || !multi) {
        if (easy)
            api->easy_cleanup(easy);
        if (multi)
            api->multi_cleanup(multi);
        return fail("Unable to start the HTTP client");
    }

    // The worker uses this and other locals by pointer or reference; they stay valid because it is
    // joined before Get returns.
    Mailbox mailbox;
    auto transfer = std::make_shared<Transfer>();
    transfer->api = api;
    transfer->maxBody = MaxBody;
    transfer->mailbox = &mailbox;
    transfer->client = this;

    api->easy_setopt(easy, CURLOPT_URL, url.c_str());
    api->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
    api->easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    api->easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    api->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    api->easy_setopt(easy, CURLOPT_USERAGENT, "Tunemill");
    api->easy_setopt(easy, CURLOPT_DEFAULT_PROTOCOL, "http");
    // An empty proxy also keeps libcurl from taking one from the environment.
    const std::string proxy = m_proxy.empty() ? std::string() : "http://" + m_proxy;
    api->easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
    // Zero would select libcurl's own default limit, so the least value passed is 1 ms.
    api->easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(std::max(ConnectTimeoutMs, 1)));
    api->easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Fewer than one byte a second for this long ends the transfer. Milliseconds round up to whole
    // seconds: 1500 gives 2, and 0 gives 1.
    api->easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(std::max((ReadTimeoutMs + 999) / 1000, 1)));
    api->easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    api->easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    api->easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    api->easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
    api->easy_setopt(easy, CURLOPT_XFERINFODATA, transfer.get());
    api->easy_setopt(easy, CURLOPT_DEBUGFUNCTION, onDebug);
    api->easy_setopt(easy, CURLOPT_DEBUGDATA, transfer.get());
    // The debug callback, and with it OnOpen, works only in verbose mode.
    api->easy_setopt(easy, CURLOPT_VERBOSE, 1L);
    api->easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorText);
    api->multi_add_handle(multi, easy);
    {
        std::lock_guard<std::mutex> guard(transfer->lock);
        transfer->multi = multi;
    }

    m_busy = true;
    m_transfer = transfer;
    bool finished = false;
    CURLcode result = CURLE_OK;
    std::thread worker([&, t = transfer.get()] {
        int running = 1;
        while (running > 0 && !t->cancelled) {
            if (api->multi_perform(multi, &running) != CURLM_OK)
                break;
            if (running > 0 && !t->cancelled)
                api->multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        // Stands when no finished transfer is queued, as after a cancel between two rounds or a
        // failed multi_perform.
        CURLcode code = CURLE_ABORTED_BY_CALLBACK;
        int left = 0;
        while (CURLMsg *msg = api->multi_info_read(multi, &left))
            if (msg->msg == CURLMSG_DONE)
                code = msg->data.result;
        const bool opened = t->opened;
        if (opened)
            t->mailbox->postCall([client = t->client] {
                if (client->OnClosing)
                    client->OnClosing();
            });
        {
            std::lock_guard<std::mutex> guard(t->lock);
            t->multi = nullptr;
        }
        api->multi_remove_handle(multi, easy);
        // Posted after OnClosing's closure. It sets `result` and `finished` on the calling thread,
        // so neither needs a lock.
        t->mailbox->postCall([&, code, opened, client = t->client] {
            if (opened && client->OnClosed)
                client->OnClosed();
            result = code;
            finished = true;
        });
    });
    processEventsUntil([&] { return finished; });
    worker.join();
    // Cleared before the outcome is reported, so an OnError handler may start another GET.
    m_busy = false;
    m_transfer.reset();

    long status = 0;
    // The status must be read before easy_cleanup frees the handle.
    api->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    api->easy_cleanup(easy);
    api->multi_cleanup(multi);

    // The flags come before the result code: a cancel counts even if the last byte had arrived,
    // and a body over the limit would otherwise show as a plain write error.
    if (transfer->cancelled)
        return fail("Transfer cancelled");
    if (transfer->tooLong)
        return fail("The reply is longer than " + std::to_string(MaxBody) + " bytes");
    switch (result) {
    case CURLE_OK: {
        HttpReply reply;
        reply.Ok = true;
        reply.Status = int(status);
        reply.Body = std::move(transfer->body);
        return reply;
    }
    case CURLE_COULDNT_RESOLVE_HOST:
        return fail("Host not found: " + hostOf(url));
    case CURLE_COULDNT_RESOLVE_PROXY:
        return fail("Proxy host not found: " + m_proxy);
    default: {
        std::string text = transfer->errorText;
        if (text.empty())
            text = api->easy_strerror(result);
        return fail(text);
    }
    }
}

std::string percentEncode(const std::string &text) { return platform::percentEncode(text, "-._~"); }

} // namespace platform::net
