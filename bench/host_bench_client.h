// host_bench_client.h: what the host's benchmarks share to run the qelhost
// of the build as a child process and talk HTTP/1.1 to it on loopback.
#ifndef QEL_BENCH_HOST_BENCH_CLIENT_H
#define QEL_BENCH_HOST_BENCH_CLIENT_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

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

// One request and its 200 response (Content-Length framed); the body in *body.
inline bool RoundTrip(int fd, const std::string &request, std::string *body)
{
    if (!SendAll(fd, request))
        return false;
    std::string buffer;
    size_t headEnd = std::string::npos, total = 0;
    char chunk[65536];
    while (true) {
        ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            return false;
        buffer.append(chunk, static_cast<size_t>(got));
        if (headEnd == std::string::npos) {
            headEnd = buffer.find("\r\n\r\n");
            if (headEnd == std::string::npos)
                continue;
            size_t at = buffer.find("Content-Length: ");
            if (at == std::string::npos || buffer.compare(9, 3, "200") != 0)
                return false;
            total = headEnd + 4 + std::strtoul(buffer.c_str() + at + 16, nullptr, 10);
        }
        if (buffer.size() >= total) {
            if (body)
                *body = buffer.substr(headEnd + 4);
            return buffer.size() == total;
        }
    }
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

} // namespace qelbench

#endif
