/*
 * Runs a Python script as a child process and deals with it through a pipe and two files. The
 * constructor writes both files, forks, and waits for the port on the pipe. From then on
 * setRules() swaps the rules file, requests() reads the log back, and the destructor ends the
 * child and reaps it.
 */
#include "tests/support/HttpTestServer.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

std::string jsonText(const std::string &text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

} // namespace

HttpTestServer::HttpTestServer()
{
    setRules({});
    const std::string script = (sourceFolder() / "tests/support/cddb_server.py").string();
    const std::string rules = (m_dir / "rules.json").string();
    const std::string log = (m_dir / "requests.log").string();
    writeFile(m_dir / "requests.log", "");
    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    m_pid = fork();
    if (m_pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execlp("python3", "python3", script.c_str(), "--rules", rules.c_str(), "--log", log.c_str(),
               static_cast<char *>(nullptr));
        // Reached only when exec fails; _exit keeps the forked copy from running on as a second
        // test process.
        _exit(127);
    }
    // While the parent held this end open, a child that died early would never show as end of
    // file.
    close(out[1]);
    // The first line names the port; give the interpreter time to start.
    std::string line;
    pollfd fd{out[0], POLLIN, 0};
    // The line may arrive in pieces; the 20 seconds apply to each wait, not to the whole.
    while (line.find('\n') == std::string::npos && poll(&fd, 1, 20000) > 0) {
        char buffer[64];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        line.append(buffer, size_t(n));
    }
    close(out[0]);
    if (std::sscanf(line.c_str(), "PORT %d", &m_port) != 1) {
        // The destructor doesn't run when the constructor throws, so the child is ended and reaped
        // here.
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        throw std::runtime_error("the test HTTP server did not start: " + line);
    }
}

HttpTestServer::~HttpTestServer()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

std::string HttpTestServer::address() const
{
    return "127.0.0.1:" + std::to_string(m_port);
}

void HttpTestServer::setRules(const std::vector<Rule> &rules)
{
    std::ostringstream json;
    json << "[";
    for (size_t i = 0; i < rules.size(); ++i) {
        const Rule &r = rules[i];
        json << (i ? "," : "") << "{\"match\":" << jsonText(r.match) << ",\"status\":" << r.status
             << ",\"body\":" << jsonText(r.body) << ",\"repeat\":" << r.repeat << ",\"mode\":" << jsonText(r.mode)
             << ",\"delay\":" << r.delaySeconds << ",\"contentType\":" << jsonText(r.contentType)
             << ",\"charset\":" << jsonText(r.charset) << "}";
    }
    json << "]";
    // Written beside and renamed, so the server never reads half a file.
    writeFile(m_dir / "rules.tmp", json.str());
    std::filesystem::rename(m_dir / "rules.tmp", m_dir / "rules.json");
}

std::vector<std::string> HttpTestServer::requests() const
{
    std::vector<std::string> lines;
    std::istringstream in(readFile(m_dir / "requests.log"));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace testsupport
