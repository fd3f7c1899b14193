// host_bench_client.h: what the host's benchmarks share to run the qelhost
// of the build as a child process on copies of the example site, talk
// HTTP/1.1 to it on loopback and sum up the times of its answers.
#ifndef QEL_BENCH_HOST_BENCH_CLIENT_H
#define QEL_BENCH_HOST_BENCH_CLIENT_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qelbench {

namespace fs = std::filesystem;

inline int Connect(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &peer.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr *>(&peer), sizeof peer) != 0) {
        close(fd);
        return -1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval timeout{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
}

inline bool SendAll(int fd, const std::string &bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// One request and its 200 response (Content-Length framed), head and body,
// into response, which is cleared first: a loop that passes the same string
// each time allocates only while the responses grow. *bodyAt, when given, is
// where the body starts.
inline bool RoundTrip(int fd, const std::string &request, std::string &response,
                      size_t *bodyAt = nullptr)
{
    if (!SendAll(fd, request))
        return false;
    response.clear();
    size_t headEnd = std::string::npos, total = 0;
    char chunk[65536];
    while (true) {
        ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            return false;
        response.append(chunk, static_cast<size_t>(got));
        if (headEnd == std::string::npos) {
            headEnd = response.find("\r\n\r\n");
            if (headEnd == std::string::npos)
                continue;
            size_t at = response.find("Content-Length: ");
            if (at == std::string::npos || response.compare(9, 3, "200") != 0)
                return false;
            total = headEnd + 4 + std::strtoul(response.c_str() + at + 16, nullptr, 10);
        }
        if (response.size() >= total) {
            if (bodyAt)
                *bodyAt = headEnd + 4;
            return response.size() == total;
        }
    }
}

// The same with the body alone in *body (nullptr: not kept).
inline bool RoundTrip(int fd, const std::string &request, std::string *body)
{
    std::string response;
    size_t bodyAt = 0;
    if (!RoundTrip(fd, request, response, &bodyAt))
        return false;
    if (body)
        *body = response.substr(bodyAt);
    return true;
}

inline std::string ReadFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A line of /proc/PID/status, such as "VmRSS:" or "Threads:".
inline std::string Status(pid_t pid, const std::string &key)
{
    std::istringstream lines(ReadFile("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(lines, line))
        if (line.compare(0, key.size(), key) == 0) {
            size_t start = line.find_first_not_of(" \t", key.size());
            return start == std::string::npos ? "" : line.substr(start);
        }
    return "?";
}

struct Child {
    pid_t pid = -1;
    int port = 0;
};

inline Child StartServer(const fs::path &qelhost, const fs::path &site, const fs::path &output)
{
    Child child;
    child.pid = fork();
    if (child.pid == 0) {
        FILE *out = std::fopen(output.c_str(), "w");
        dup2(fileno(out), 1);
        dup2(fileno(out), 2);
        execl(qelhost.c_str(), qelhost.c_str(), "serve", site.c_str(), "--port", "0",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 1500 && child.port == 0; ++i) {
        std::string text = ReadFile(output);
        size_t at = text.find(" on http://");
        if (at != std::string::npos) {
            size_t colon = text.find(':', at + 11), slash = text.find('/', colon);
            if (slash != std::string::npos)
                child.port = std::atoi(text.substr(colon + 1, slash - colon - 1).c_str());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return child;
}

inline void StopServer(const Child &child)
{
    kill(child.pid, SIGTERM);
    int status = 0;
    waitpid(child.pid, &status, 0);
}

// One temporary folder for a run, the sites it serves and their servers'
// output, removed when the run ends; the qelhost is the build's, beside the
// bench folder. A run ignores SIGPIPE, so that a connection the server
// closed fails its send instead of ending the bench.
class ExampleSiteRun {
public:
    explicit ExampleSiteRun(const std::string &name)
    {
        signal(SIGPIPE, SIG_IGN);
        std::string pattern =
            (fs::temp_directory_path() / ("qelhost-" + name + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        folder_ = pattern;
        qelhost_ =
            fs::canonical("/proc/self/exe").parent_path().parent_path() / "server" / "qelhost";
    }
    ~ExampleSiteRun() { fs::remove_all(folder_); }
    ExampleSiteRun(const ExampleSiteRun &) = delete;
    ExampleSiteRun &operator=(const ExampleSiteRun &) = delete;

    const fs::path &Folder() const { return folder_; }
    const fs::path &Qelhost() const { return qelhost_; }

    // A copy of the example site in the folder, the access log off and
    // `settings` (lines of qelhost.conf) added to its settings.
    fs::path CopySite(const std::string &name, const std::string &settings = "") const
    {
        const fs::path site = folder_ / name;
        fs::copy(QEL_EXAMPLE_SITE, site, fs::copy_options::recursive);
        std::ofstream(site / ".qel" / "qelhost.conf", std::ios::app) << "\naccess_log = off\n"
                                                                     << settings;
        return site;
    }

    // Serves the site; its port is 0, and what the server wrote is on
    // standard error, when it did not start.
    Child Serve(const fs::path &site) const
    {
        const fs::path output = folder_ / (site.filename().string() + ".out");
        Child server = StartServer(qelhost_, site, output);
        if (server.port == 0)
            std::fprintf(stderr, "qelhost did not start: %s\n", ReadFile(output).c_str());
        return server;
    }

private:
    fs::path folder_;
    fs::path qelhost_;
};

// The times of the requests of one measure.
struct Latencies {
    std::vector<double> ms; // a time for each request answered
    int failed = 0;         // the requests not answered
    double Percentile(double p)
    {
        if (ms.empty())
            return 0;
        std::sort(ms.begin(), ms.end());
        return ms[std::min(ms.size() - 1, static_cast<size_t>(p * static_cast<double>(ms.size())))];
    }
};

} // namespace qelbench

#endif
