#pragma once

// The SMTP client: hands one message to a server (greeting, sender, one
// recipient command for every address of To, then CC, then BCC, the data,
// quit) through libcurl, reporting each stage through its events.
//
// Threads: send() runs on one thread (the mail worker) and calls every
// event on that thread, in order; cancel() may be called from any thread
// and makes a running send end within about a second.
//
// The log file, when named, gets every line sent and received, each
// behind "> " (sent) or "< " (received). It is opened for appending,
// created with mode 0600, never through a symbolic link and never without
// blocking; a log that cannot be opened or is no regular file (a named
// pipe, a device) is left out without failing the send. No password
// exists in this client, so nothing secret can reach the log.

#include "platform/net/MailMessage.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace platform::net {

struct SmtpEvents {
    std::function<void()> onOpen;    // the server greeted
    std::function<void()> onPrepare; // the envelope is about to be given
    std::function<void()> onSending; // the data starts
    std::function<void(int percent, int64_t bytesSent)> onProgress;
    std::function<void()> onMailSent;  // the server took the data
    std::function<void()> onClosing;   // quit is sent
    std::function<void()> onClosed;    // the connection is gone (only after onOpen)
    std::function<void()> onCancel;    // cancel() ended the send
    std::function<void(const std::string &text)> onError;
    // A recipient the server refused (or one refused before sending): the
    // send goes on with the others.
    std::function<void(const std::string &address, const std::string &reply)> onAddressRejected;
};

enum class SmtpResult { Sent, Cancelled };

class SmtpClient {
public:
    // "host" or "host:port"; blanks around it are dropped.
    std::string server;
    int port = 25;              // used when the server text names none
    int timeoutSeconds = 90;    // for connecting and for each server reply
    std::string logFile;        // empty: no log
    SmtpEvents events;

    // Sends the message. Returns Sent, or Cancelled after onCancel; on any
    // failure calls onError with the text and throws MailError with it: the
    // server's own reply when it refused the sender, every recipient or the
    // data, else the client's text. A server that does not answer within
    // timeoutSeconds fails the send once; after a failure QUIT is said but
    // not waited for. An unsafe sender address fails the send; an unsafe
    // recipient is reported through onAddressRejected and left out.
    // Addresses with non-ASCII characters go out only to a server that
    // offers SMTPUTF8: when one is listed, the server's greeting is heard
    // first on a connection of its own, and without that extension a
    // non-ASCII recipient is reported and left out, a non-ASCII sender
    // fails the send.
    SmtpResult send(const MailMessage &message);
    // Any thread: ends a running send (and a later one, until reset()).
    void cancel() { m_cancelled = true; }
    void reset() { m_cancelled = false; }
    bool cancelled() const { return m_cancelled; }

private:
    std::atomic<bool> m_cancelled{false};
};

} // namespace platform::net
