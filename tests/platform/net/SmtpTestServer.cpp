/*
 * Runs a Python mail server as a child process and hands the tests what it received. The
 * constructor forks the server and waits for it to write its port into the temporary folder; the
 * destructor stops it. That folder is the channel back: messages() reads the numbered file pairs
 * found there. inspect() is static and needs no running server: it runs a second script on one
 * message file and turns the tagged lines it prints into an Inspected.
 */
#include "tests/platform/net/SmtpTestServer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <strings.h>

namespace fs = std::filesystem;

namespace testsupport {

namespace {

fs::path scriptFolder() { return sourceFolder() / "tests/platform/net"; }

// Turns the two-character sequences backslash-r and backslash-n into the control characters, so
// that a value with line breaks can travel on one output line. A backslash before anything else,
// or at the very end, is copied as it stands.
std::string unescape(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'r' || text[i + 1] == 'n')) {
            out += text[i + 1] == 'r' ? '\r' : '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// An empty list gives an empty string, which the constructor still passes as the value of
// --refuse.
std::string joined(const std::vector<std::string> &items)
{
    std::string out;
    for (const std::string &item : items)
        out += (out.empty() ? "" : ",") + item;
    return out;
}

} // namespace

SmtpTestServer::SmtpTestServer(const Options &options)
{
    const std::string script = (scriptFolder() / "smtp_server.py").string();
    const std::string out = m_dir.path().string();
    const std::string refuse = joined(options.refuse);
    // The strings behind argv are built before the fork, so the child has its own copies and the
    // pointers hold until execv replaces the process.
    m_pid = fork();
    if (m_pid == 0) {
        std::vector<const char *> argv = {"python3", script.c_str(), out.c_str(), "--refuse", refuse.c_str()};
        if (!options.drop.empty()) {
            argv.push_back("--drop");
            argv.push_back(options.drop.c_str());
        }
        if (!options.dataReply.empty()) {
            argv.push_back("--data-reply");
            argv.push_back(options.dataReply.c_str());
        }
        if (options.utf8)
            argv.push_back("--utf8");
        argv.push_back(nullptr);
        execv("/usr/bin/python3", const_cast<char *const *>(argv.data()));
        // Reached only when execv fails. _exit leaves out the exit handlers and the stdio buffers
        // inherited from the test process, which exit would run and flush a second time.
        _exit(127);
    }
    // Without a child m_port stays 0, so started() is false.
    if (m_pid < 0)
        return;
    const fs::path portFile = m_dir / "port";
    // The port file is the sign that the server is up. If it does not appear in time, m_port stays
    // 0, but the child is still stopped by the destructor.
    if (pollUntil([&] { return fs::exists(portFile); }, 30000))
        m_port = std::stoi(readFile(portFile));
}

SmtpTestServer::~SmtpTestServer()
{
    // The test matters: kill with -1 would signal all processes the user may signal.
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        // Reaps the child, and does so before m_dir is destroyed, so the server is gone while its
        // folder still exists.
        waitpid(m_pid, &status, 0);
    }
}

std::vector<SmtpTestServer::Received> SmtpTestServer::messages() const
{
    std::vector<Received> out;
    // Numbers start at 1 and the first missing .eml ends the list, so messages come in number
    // order.
    for (int n = 1;; ++n) {
        const fs::path eml = m_dir / ("msg-" + std::to_string(n) + ".eml");
        if (!fs::exists(eml))
            break;
        Received r;
        r.file = eml;
        // The .env file holds the sender on its first line and one recipient on each line after
        // it.
        std::istringstream env(readFile(m_dir / ("msg-" + std::to_string(n) + ".env")));
        std::getline(env, r.from);
        for (std::string line; std::getline(env, line);)
            r.recipients.push_back(line);
        out.push_back(r);
    }
    return out;
}

// Returns an empty string for a missing header as well as for an empty one; hasHeader() tells the
// two apart.
std::string SmtpTestServer::Inspected::header(const std::string &name) const
{
    for (const auto &[key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    return {};
}

bool SmtpTestServer::Inspected::hasHeader(const std::string &name) const
{
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto &h) { return strcasecmp(h.first.c_str(), name.c_str()) == 0; });
}

SmtpTestServer::Inspected SmtpTestServer::inspect(const fs::path &file)
{
    TempDir out;
    std::string output;
    const std::string command = "PYTHONIOENCODING=utf-8 /usr/bin/python3 '" + (scriptFolder() / "mail_inspect.py").string() + "' '" +
                                file.string() + "' '" + out.path().string() + "'";
    Inspected result;
    // A script that fails gives an Inspected with nothing in it.
    if (runCommand(command, &output) != 0)
        return result;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // substr throws when the start lies past the end, hence the min: the bare line "text" has
        // 4 characters, and rest(5) gives an empty string for it.
        auto rest = [&](size_t n) { return line.substr(std::min(n, line.size())); };
        if (line.rfind("header ", 0) == 0) {
            const std::string item = rest(7);
            const size_t colon = item.find(": ");
            // "header Subject: Hi" leaves "Subject: Hi"; the colon is at 7, so the name is
            // "Subject" and the value starts at 9.
            result.headers.emplace_back(item.substr(0, colon), unescape(item.substr(colon + 2)));
        } else if (line.rfind("part-header ", 0) == 0) {
            result.partHeaders.push_back(unescape(rest(12)));
        } else if (line.rfind("text ", 0) == 0 || line == "text") {
            result.text.push_back(unescape(rest(5)));
        } else if (line.rfind("attachment ", 0) == 0 || line.rfind("uu ", 0) == 0) {
            const bool uu = line[0] == 'u';
            // "attachment 2 a b.txt" leaves "2 a b.txt": the number is 2, the name is the rest of
            // the line without its one separating blank, "a b.txt", and the bytes come from att-2.
            std::istringstream item(rest(uu ? 3 : 11));
            std::string number;
            item >> number;
            std::string name;
            std::getline(item, name);
            if (!name.empty() && name[0] == ' ')
                name.erase(0, 1);
            const std::string bytes = readFile(out / ((uu ? "uu-" : "att-") + number));
            (uu ? result.uuFiles : result.attachments).emplace_back(unescape(name), bytes);
        }
    }
    return result;
}

} // namespace testsupport
