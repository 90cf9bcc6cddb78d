#include "platform/net/SmtpClient.h"

#include "platform/base/Paths.h"
#include "platform/base/Text.h"
#include "platform/net/CurlLibrary.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace platform::net {

namespace {

// Parses "host" or "host:port"; throws for a name that could change the
// URL it goes into.
void splitServer(const std::string &text, int defaultPort, std::string &host, int &port)
{
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t");
    host = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    port = defaultPort;
    if (const size_t colon = host.rfind(':'); colon != std::string::npos && host.find(':') == colon) {
        const std::string digits = host.substr(colon + 1);
        host.resize(colon);
        if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), [](char d) { return d >= '0' && d <= '9'; }))
            throw MailError("Invalid SMTP server port: " + digits);
        port = std::stoi(digits);
    }
    if (host.empty())
        throw MailError("No SMTP server is set.");
    for (unsigned char c : host)
        if (c <= 0x20 || c == 0x7F || std::strchr("/\\@?#[]:%", c))
            throw MailError("Invalid SMTP server name: " + host);
}

struct CurlHandle {
    const CurlApi &api;
    CURL *curl = api.easy_init();
    ~CurlHandle()
    {
        if (curl)
            api.easy_cleanup(curl);
    }
};

struct SlistHandle {
    const CurlApi &api;
    curl_slist *list = nullptr;
    ~SlistHandle() { api.slist_free_all(list); }
    void append(const std::string &item)
    {
        curl_slist *grown = api.slist_append(list, item.c_str());
        if (!grown)
            throw MailError("Out of memory");
        list = grown;
    }
};

// What one send knows while libcurl calls back.
struct Session {
    SmtpClient *client = nullptr;
    const SmtpEvents *events = nullptr;
    int logFd = -1;
    std::string upload;
    size_t offset = 0;
    int64_t lastReported = -1;
    bool opened = false;
    std::string pendingRecipient;
    bool awaitingRecipientReply = false;
    // Recipients the server refused, and its last such reply: the text a
    // send fails with when it refused them all.
    size_t recipientsRefused = 0;
    std::string recipientRefusal;
    // The greeting's extensions, as far as the client acts on them.
    bool mailFromSent = false;
    bool offersSmtpUtf8 = false;
    enum { NoData, DataAsked, DataGoing, DataDone } data = NoData;
    bool mailAccepted = false;
    bool quitSent = false;
    // The client's own time-out: the socket, and when either side last
    // said something. A silent server is given up once, and its socket
    // shut, so libcurl says no QUIT into it to wait on a second time.
    curl_socket_t socket = CURL_SOCKET_BAD;
    std::chrono::steady_clock::time_point lastHeard = std::chrono::steady_clock::now();
    bool timedOut = false;
    // The lines of the reply being read, and the last whole reply when it
    // refused what the client asked (empty once a later one agreed): the
    // text a failed send shows, rather than libcurl's own.
    std::string replyText;
    std::string refusal;
    std::string inBuffer;
    bool dataLineStart = true;
    // An exception of an event handler, carried past libcurl's C frames.
    std::exception_ptr failure;

    void log(const char *prefix, const char *bytes, size_t size, bool &lineStart)
    {
        if (logFd < 0)
            return;
        std::string out;
        out.reserve(size + 8);
        for (size_t i = 0; i < size; ++i) {
            if (lineStart) {
                out += prefix;
                lineStart = false;
            }
            out += bytes[i];
            if (bytes[i] == '\n')
                lineStart = true;
        }
        const char *p = out.data();
        size_t left = out.size();
        while (left > 0) {
            const ssize_t n = ::write(logFd, p, left);
            if (n <= 0)
                break;
            p += n;
            left -= size_t(n);
        }
    }

    void call(const std::function<void()> &event)
    {
        if (event && !failure) {
            // Time the handlers take (the window's thread may be busy) is
            // not the server's silence.
            const auto start = std::chrono::steady_clock::now();
            try {
                event();
            } catch (...) {
                failure = std::current_exception();
            }
            lastHeard += std::chrono::steady_clock::now() - start;
        }
    }

    void serverLine(std::string line)
    {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (!opened) {
            opened = true;
            call(events->onOpen);
        }
        // Only the last line of a reply ("250 ..." rather than "250-...") ends it.
        const std::string text = line.size() > 4 ? line.substr(4) : std::string();
        if (!mailFromSent && line.compare(0, 3, "250") == 0 && text.size() >= 8 &&
            strncasecmp(text.c_str(), "SMTPUTF8", 8) == 0 && (text.size() == 8 || text[8] == ' '))
            offersSmtpUtf8 = true;
        replyText += (replyText.empty() ? line.substr(0, 3) + " " : std::string(" ")) + text;
        if (line.size() < 3 || (line.size() > 3 && line[3] != ' '))
            return;
        const std::string reply = platform::trim(replyText);
        replyText.clear();
        const int code = std::atoi(line.substr(0, 3).c_str());
        if (awaitingRecipientReply) {
            // A refused recipient is reported on its own; the send goes on.
            awaitingRecipientReply = false;
            if (code >= 400) {
                ++recipientsRefused;
                recipientRefusal = reply;
                if (events->onAddressRejected) {
                    const std::string address = pendingRecipient;
                    call([&] { events->onAddressRejected(address, reply); });
                }
            }
            return;
        }
        if (!quitSent)
            refusal = code >= 400 ? reply : std::string();
        if (data == DataAsked) {
            data = code == 354 ? DataGoing : DataDone;
        } else if (data == DataGoing) {
            data = DataDone;
            if (code >= 200 && code < 300) {
                mailAccepted = true;
                call(events->onMailSent);
            }
        }
    }

    void clientLine(const std::string &line)
    {
        auto startsWith = [&](const char *word) {
            const size_t n = std::strlen(word);
            return line.size() >= n && strncasecmp(line.c_str(), word, n) == 0;
        };
        if (startsWith("MAIL FROM:")) {
            mailFromSent = true;
            call(events->onPrepare);
        } else if (startsWith("RCPT TO:")) {
            std::string address = line.substr(8);
            while (!address.empty() && (address.back() == '\r' || address.back() == '\n'))
                address.pop_back();
            if (address.size() >= 2 && address.front() == '<' && address.back() == '>')
                address = address.substr(1, address.size() - 2);
            pendingRecipient = address;
            awaitingRecipientReply = true;
        } else if (startsWith("DATA")) {
            data = DataAsked;
            call(events->onSending);
        } else if (startsWith("QUIT")) {
            quitSent = true;
            call(events->onClosing);
        }
    }
};

int debugCallback(CURL *, curl_infotype type, char *bytes, size_t size, void *user)
{
    auto *s = static_cast<Session *>(user);
    if (type == CURLINFO_HEADER_IN || type == CURLINFO_HEADER_OUT || type == CURLINFO_DATA_OUT)
        s->lastHeard = std::chrono::steady_clock::now();
    switch (type) {
    case CURLINFO_HEADER_IN: {
        bool lineStart = true;
        s->log("< ", bytes, size, lineStart);
        s->inBuffer.append(bytes, size);
        size_t end;
        while ((end = s->inBuffer.find('\n')) != std::string::npos) {
            s->serverLine(s->inBuffer.substr(0, end + 1));
            s->inBuffer.erase(0, end + 1);
        }
        break;
    }
    case CURLINFO_HEADER_OUT: {
        bool lineStart = true;
        s->log("> ", bytes, size, lineStart);
        s->clientLine(std::string(bytes, size));
        break;
    }
    case CURLINFO_DATA_OUT:
        s->log("> ", bytes, size, s->dataLineStart);
        break;
    default:
        break;
    }
    return 0;
}

size_t readCallback(char *buffer, size_t size, size_t count, void *user)
{
    auto *s = static_cast<Session *>(user);
    if (s->client->cancelled() || s->failure)
        return CURL_READFUNC_ABORT;
    const size_t n = std::min(size * count, s->upload.size() - s->offset);
    std::memcpy(buffer, s->upload.data() + s->offset, n);
    s->offset += n;
    return n;
}

int progressCallback(void *user, curl_off_t, curl_off_t, curl_off_t ulTotal, curl_off_t ulNow)
{
    auto *s = static_cast<Session *>(user);
    if (s->client->cancelled() || s->failure)
        return 1;
    // After a failed exchange the goodbye is a courtesy: a server that did
    // not take the mail gets no second time-out to answer QUIT.
    if (s->quitSent && !s->mailAccepted)
        return 1;
    if (std::chrono::steady_clock::now() - s->lastHeard > std::chrono::seconds(s->client->timeoutSeconds)) {
        s->timedOut = true;
        if (s->socket != CURL_SOCKET_BAD)
            ::shutdown(s->socket, SHUT_RDWR);
        return 1;
    }
    if (s->data == Session::DataGoing && ulTotal > 0 && ulNow != s->lastReported && s->events->onProgress) {
        s->lastReported = ulNow;
        const int percent = int(std::min<curl_off_t>(100, ulNow * 100 / ulTotal));
        s->call([&] { s->events->onProgress(percent, int64_t(ulNow)); });
    }
    return 0;
}

int socketCallback(void *user, curl_socket_t socket, curlsocktype)
{
    static_cast<Session *>(user)->socket = socket;
    return CURL_SOCKOPT_OK;
}

struct LogFile {
    int fd = -1;
    explicit LogFile(const std::string &path)
    {
        if (path.empty())
            return;
        // Opened without blocking, so a named pipe or a device cannot hold
        // the send up; anything but a regular file is left out.
        fd = platform::openRegularFile(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
    }
    ~LogFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

namespace {

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x80; });
}

constexpr const char *kNoSmtpUtf8 = "not sent: the mail server does not offer SMTPUTF8 for non-ASCII addresses";

// One exchange with the server: the whole send, or with `greetOnly` the
// greeting and the server's list of extensions and no more.
CURLcode perform(const CurlApi &api, Session &session, const std::string &url, const std::string &from,
                 const std::vector<std::string> &recipients, int timeoutSeconds, bool greetOnly,
                 char (&errorText)[CURL_ERROR_SIZE])
{
    CurlHandle handle{api};
    if (!handle.curl)
        throw MailError("Cannot start the mail client.");
    SlistHandle rcpt{api};
    for (const std::string &address : recipients)
        rcpt.append("<" + address + ">");
    CURL *c = handle.curl;
    api.easy_setopt(c, CURLOPT_URL, url.c_str());
    if (greetOnly) {
        api.easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
    } else {
        api.easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
        api.easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.list);
#if LIBCURL_VERSION_NUM >= 0x080200
        api.easy_setopt(c, CURLOPT_MAIL_RCPT_ALLOWFAILS, 1L);
#else
        api.easy_setopt(c, CURLOPT_MAIL_RCPT_ALLLOWFAILS, 1L);
#endif
        api.easy_setopt(c, CURLOPT_UPLOAD, 1L);
        api.easy_setopt(c, CURLOPT_READFUNCTION, readCallback);
        api.easy_setopt(c, CURLOPT_READDATA, &session);
        api.easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(session.upload.size()));
    }
    api.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    api.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progressCallback);
    api.easy_setopt(c, CURLOPT_XFERINFODATA, &session);
    api.easy_setopt(c, CURLOPT_VERBOSE, 1L);
    api.easy_setopt(c, CURLOPT_DEBUGFUNCTION, debugCallback);
    api.easy_setopt(c, CURLOPT_DEBUGDATA, &session);
    api.easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    api.easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(timeoutSeconds));
    api.easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, socketCallback);
    api.easy_setopt(c, CURLOPT_SOCKOPTDATA, &session);
    // The client's own time-out (progressCallback) comes first; this one
    // only stands behind it.
    api.easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(timeoutSeconds) + 30);
    api.easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    session.lastHeard = std::chrono::steady_clock::now();
    return api.easy_perform(c);
    // Cleaning up says QUIT when the connection is still there.
}

} // namespace

SmtpResult SmtpClient::send(const MailMessage &message)
{
    auto fail = [this](const std::string &text) -> SmtpResult {
        if (events.onError)
            events.onError(text);
        throw MailError(text);
    };

    std::string host;
    int serverPort = port;
    try {
        splitServer(server, port, host, serverPort);
    } catch (const MailError &error) {
        return fail(error.what());
    }
    if (!IsSafeMailAddress(message.fromAddress))
        return fail("Invalid sender address: \"" + message.fromAddress + "\"");

    // Unsafe recipients never reach the server; the others still get the mail.
    std::vector<std::string> recipients;
    for (const auto *list : {&message.to, &message.cc, &message.bcc}) {
        for (const std::string &address : *list) {
            if (IsSafeMailAddress(address))
                recipients.push_back(address);
            else if (events.onAddressRejected)
                events.onAddressRejected(address, "invalid address");
        }
    }
    if (recipients.empty())
        return fail("No valid recipient address.");

    std::string loadError;
    const CurlApi *api = loadCurl(loadError);
    if (!api)
        return fail(loadError);
    LogFile log(logFile);
    const std::string url = "smtp://" + host + ":" + std::to_string(serverPort);
    const std::string from = "<" + message.fromAddress + ">";
    char errorText[CURL_ERROR_SIZE] = {};
    // The text a failed exchange gives: the server's own reply when it
    // refused, else the client's.
    auto failureText = [&](const Session &session, CURLcode code) -> std::string {
        if (session.timedOut)
            return "The mail server did not answer within " + std::to_string(timeoutSeconds) + " seconds.";
        if (!session.refusal.empty())
            return session.refusal;
        return errorText[0] ? std::string(errorText) : std::string(api->easy_strerror(code));
    };

    // An address with non-ASCII characters may go to a server only when it
    // says it takes them; the server is asked first, so none is sent raw.
    MailMessage sent = message;
    const bool anyNonAscii = !isAscii(message.fromAddress) ||
                             std::any_of(recipients.begin(), recipients.end(), [](const std::string &a) { return !isAscii(a); });
    if (anyNonAscii) {
        Session probe;
        const SmtpEvents silent;
        probe.client = this;
        probe.events = &silent;
        probe.logFd = log.fd;
        CURLcode code = CURLE_OK;
        try {
            code = perform(*api, probe, url, from, {}, timeoutSeconds, true, errorText);
        } catch (const MailError &error) {
            return fail(error.what());
        }
        if (cancelled()) {
            if (events.onCancel)
                events.onCancel();
            return SmtpResult::Cancelled;
        }
        if (code != CURLE_OK)
            return fail(failureText(probe, code));
        if (!probe.offersSmtpUtf8) {
            if (!isAscii(message.fromAddress))
                return fail("The sender address \"" + message.fromAddress +
                            "\" has non-ASCII characters, which the mail server does not take (it offers no SMTPUTF8).");
            std::vector<std::string> taken;
            for (const std::string &address : recipients) {
                if (isAscii(address))
                    taken.push_back(address);
                else if (events.onAddressRejected)
                    events.onAddressRejected(address, kNoSmtpUtf8);
            }
            recipients = std::move(taken);
            if (recipients.empty())
                return fail("No valid recipient address.");
            // Nor do they go into the headers of a mail that server carries.
            for (auto *list : {&sent.to, &sent.cc, &sent.bcc})
                std::erase_if(*list, [](const std::string &address) { return !isAscii(address); });
        }
        errorText[0] = '\0';
    }

    Session session;
    session.client = this;
    session.events = &events;
    session.logFd = log.fd;
    try {
        session.upload = BuildMailText(sent, "=_Tunemill_" + RandomToken(), MailDateNow(),
                                       RandomToken() + "@tunemill.invalid");
    } catch (const MailError &error) {
        return fail(error.what());
    }

    CURLcode code = CURLE_OK;
    try {
        code = perform(*api, session, url, from, recipients, timeoutSeconds, false, errorText);
    } catch (const MailError &error) {
        return fail(error.what());
    }
    if (session.opened && events.onClosed)
        session.call(events.onClosed);
    if (session.failure)
        std::rethrow_exception(session.failure);
    if (cancelled()) {
        if (events.onCancel)
            events.onCancel();
        return SmtpResult::Cancelled;
    }
    // The mail is the server's once it took the data, whatever became of the goodbye.
    if (session.mailAccepted)
        return SmtpResult::Sent;
    // Every recipient refused: the server's word for the last one, not the
    // client's summary of it.
    if (!session.timedOut && session.recipientsRefused == recipients.size() && !session.recipientRefusal.empty())
        return fail(session.recipientRefusal);
    if (code != CURLE_OK || session.timedOut || !session.refusal.empty())
        return fail(failureText(session, code));
    return SmtpResult::Sent;
}

} // namespace platform::net
