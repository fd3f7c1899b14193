// Slow and idle clients against qelhost, and keep-alive throughput.
//
//   host_slow_clients_bench [idle] [trickling]     (defaults 10000 and 1000)
//
// Serves a copy of the example site with the qelhost of this build (a child
// process, so that its resident size and threads are its own) and runs:
//  1. A probe fetching the catalogue page on a fresh connection, first on
//     an idle server (the baseline), then while `idle` connections sit open
//     without a byte and `trickling` ones send one header line a second.
//     Prints p50/p99 of both and their ratio (goal: p99 under 50 ms with the
//     load, no probe failing), and the server's resident size and threads.
//  2. Keep-alive throughput at 64 connections: the catalogue page, and the
//     same bytes as a static file through qelhost; requests a second of
//     both, their ratio, and the resident size.
//  3. 32 parallel posts of 31 MB: resident size before, at the peak and
//     after (the body budget and the return of memory to the system).
//  4. A flood, against a second server with the default limits
//     (max_connections 10000, 256 per client, 10 s for a head): 40 loopback
//     addresses (127.0.1.1 to 127.0.1.40) each hold 250 silent sockets and
//     open a new one for each the server closes, while the probe runs.
//     Prints the probe alone and under the flood, their ratio, the probes
//     that failed or got 503 (goal: p99 under 50 ms and none).
// The head deadline is raised for the run, so the idle connections stay for
// all of it (the worst case); every loop is bounded in count and time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/host_bench_client.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using namespace qelbench;

namespace {

// Sends requests one after another, so each time is that of a single client and not of probes
// queuing behind each other. It ends at count or at limit, whichever comes first, so fewer than
// count results are possible.
Latencies Probe(int port, int count, std::chrono::seconds limit)
{
    Latencies result;
    const std::string request =
        "GET /catalogue.html HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    auto end = Clock::now() + limit;
    for (int i = 0; i < count && Clock::now() < end; ++i) {
        // The time covers connecting, the request, the whole response and the close; the 5 ms
        // pause between probes lies outside it.
        auto started = Clock::now();
        int fd = Connect(port);
        bool ok = fd >= 0 && RoundTrip(fd, request, nullptr);
        if (fd >= 0)
            close(fd);
        if (!ok)
            ++result.failed;
        else
            result.ms.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return result;
}

double KeepAliveRate(int port, const std::string &path, int connections,
                     std::chrono::seconds duration, int *failed)
{
    std::atomic<long> done{0};
    std::atomic<int> failures{0};
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    auto end = Clock::now() + duration;
    std::vector<std::thread> clients;
    for (int c = 0; c < connections; ++c)
        clients.emplace_back([&] {
            std::string response;
            int fd = Connect(port);
            while (fd >= 0 && Clock::now() < end) {
                if (!RoundTrip(fd, request, response)) {
                    failures.fetch_add(1);
                    break;
                }
                done.fetch_add(1);
            }
            if (fd >= 0)
                close(fd);
        });
    for (std::thread &client : clients)
        client.join();
    *failed = failures.load();
    return static_cast<double>(done.load()) / static_cast<double>(duration.count());
}

// A connection from a given loopback address (127.0.1.N), without a byte sent.
int ConnectFrom(const std::string &source, int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &peer.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 ||
        (connect(fd, reinterpret_cast<sockaddr *>(&peer), sizeof peer) != 0 &&
         errno != EINPROGRESS)) {
        close(fd);
        return -1;
    }
    return fd;
}

// 40 addresses, each keeping `each` silent sockets open until stop.
void Flood(int port, int each, const std::atomic<bool> &stop, std::atomic<long> *reopened)
{
    std::vector<std::thread> addresses;
    for (int a = 1; a <= 40; ++a)
        addresses.emplace_back([&, a] {
            const std::string source = "127.0.1." + std::to_string(a);
            std::vector<pollfd> sockets;
            while (!stop) {
                while (static_cast<int>(sockets.size()) < each) {
                    int fd = ConnectFrom(source, port);
                    if (fd < 0)
                        break;
                    sockets.push_back({fd, POLLIN, 0});
                }
                if (poll(sockets.data(), sockets.size(), 100) <= 0)
                    continue;
                for (size_t i = 0; i < sockets.size();) {
                    if (sockets[i].revents != 0) {
                        close(sockets[i].fd);
                        sockets[i] = sockets.back();
                        sockets.pop_back();
                        reopened->fetch_add(1);
                    } else {
                        ++i;
                    }
                }
            }
            for (pollfd &p : sockets)
                close(p.fd);
        });
    for (std::thread &address : addresses)
        address.join();
}

} // namespace

int main(int argc, char **argv)
{
    const int idleCount = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int trickleCount = argc > 2 ? std::atoi(argv[2]) : 1000;
    ExampleSiteRun bench("slow");
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    const int connections = idleCount + trickleCount + 1000;
    const fs::path site =
        bench.CopySite("site", "max_connections = " + std::to_string(connections) +
                                   "\nmax_connections_per_client = " + std::to_string(connections) +
                                   "\nheader_timeout_ms = 600000\n");
    Child server = bench.Serve(site);
    if (server.port == 0)
        return 1;
    std::string catalogue;
    {
        int fd = Connect(server.port);
        if (fd < 0 ||
            !RoundTrip(fd, "GET /catalogue.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", &catalogue))
            return 1;
        close(fd);
    }
    std::ofstream(site / "catalogue-copy.txt", std::ios::binary) << catalogue;
    std::printf("qelhost pid %d, catalogue page %zu bytes, %u cores\n", server.pid,
                catalogue.size(), std::thread::hardware_concurrency());
    std::printf("idle server: resident %s, threads %s\n", Status(server.pid, "VmRSS:").c_str(),
                Status(server.pid, "Threads:").c_str());

    // 1. Probe alone, then under idle and trickling connections.
    Latencies baseline = Probe(server.port, 300, std::chrono::seconds(30));
    std::vector<int> idle, trickling;
    for (int i = 0; i < idleCount; ++i) {
        int fd = Connect(server.port);
        if (fd >= 0)
            idle.push_back(fd);
    }
    for (int i = 0; i < trickleCount; ++i) {
        int fd = Connect(server.port);
        if (fd >= 0 && SendAll(fd, "GET /catalogue.html HTTP/1.1\r\n"))
            trickling.push_back(fd);
    }
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        for (int line = 0; !stop && line < 600; ++line) {
            for (int fd : trickling)
                SendAll(fd, "X-Trickle-" + std::to_string(line) + ": slow\r\n");
            for (int i = 0; i < 10 && !stop; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Latencies loaded = Probe(server.port, 1000, std::chrono::seconds(60));
    std::string loadedRss = Status(server.pid, "VmRSS:"),
                loadedThreads = Status(server.pid, "Threads:");
    stop = true;
    trickle.join();
    int closedIdle = 0;
    for (int fd : idle) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) > 0)
            ++closedIdle;
        close(fd);
    }
    for (int fd : trickling)
        close(fd);

    std::printf("\nprobe of /catalogue.html, a fresh connection each time:\n");
    double baseP50 = baseline.Percentile(0.5), baseP99 = baseline.Percentile(0.99);
    double loadP50 = loaded.Percentile(0.5), loadP99 = loaded.Percentile(0.99);
    std::printf("  alone:                     %4zu probes, %d failed, p50 %.2f ms, p99 %.2f ms\n",
                baseline.ms.size(), baseline.failed, baseP50, baseP99);
    std::printf(
        "  with %5zu idle + %4zu trickling: %4zu probes, %d failed, p50 %.2f ms, p99 %.2f ms\n",
        idle.size(), trickling.size(), loaded.ms.size(), loaded.failed, loadP50, loadP99);
    std::printf("  ratio loaded/alone: p50 %.2f, p99 %.2f; goal p99 < 50 ms and none failing: %s\n",
                baseP50 > 0 ? loadP50 / baseP50 : 0, baseP99 > 0 ? loadP99 / baseP99 : 0,
                loadP99 < 50 && loaded.failed == 0 ? "met" : "NOT MET");
    std::printf(
        "  server under load: resident %s, threads %s; idle connections the server dropped: %d\n",
        loadedRss.c_str(), loadedThreads.c_str(), closedIdle);

    // 2. Keep-alive throughput, 64 connections.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    int pageFailed = 0, fileFailed = 0;
    double page =
        KeepAliveRate(server.port, "/catalogue.html", 64, std::chrono::seconds(5), &pageFailed);
    std::string pageRss = Status(server.pid, "VmRSS:");
    double file =
        KeepAliveRate(server.port, "/catalogue-copy.txt", 64, std::chrono::seconds(5), &fileFailed);
    std::printf("\nkeep-alive, 64 connections, 5 s each:\n");
    std::printf("  catalogue page:         %9.0f requests/s (%d failed), resident %s\n", page,
                pageFailed, pageRss.c_str());
    std::printf("  same bytes, static file: %9.0f requests/s (%d failed), resident %s\n", file,
                fileFailed, Status(server.pid, "VmRSS:").c_str());
    std::printf("  ratio page/static: %.2f\n", file > 0 ? page / file : 0);

    // 3. Large bodies at once.
    std::ofstream("/proc/" + std::to_string(server.pid) + "/clear_refs")
        << "5"; // the peak starts from now
    std::string before = Status(server.pid, "VmRSS:");
    const std::string body = "a=" + std::string(31u << 20, 'x');
    const std::string head = "POST /catalogue.html HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                             "application/x-www-form-urlencoded\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    std::atomic<int> answered{0}, busy{0};
    std::vector<std::thread> posters;
    for (int i = 0; i < 32; ++i)
        posters.emplace_back([&] {
            int fd = Connect(server.port);
            if (fd < 0)
                return;
            timeval timeout{60, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            SendAll(fd, head);
            SendAll(fd, body);
            char status[16] = {};
            if (recv(fd, status, 12, MSG_WAITALL) == 12)
                (std::strncmp(status + 9, "503", 3) == 0 ? busy : answered)++;
            close(fd);
        });
    for (std::thread &poster : posters)
        poster.join();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::printf("\n32 parallel posts of 31 MB: %d answered, %d got 503\n", answered.load(),
                busy.load());
    std::printf("  resident before %s, peak %s, after %s\n", before.c_str(),
                Status(server.pid, "VmHWM:").c_str(), Status(server.pid, "VmRSS:").c_str());

    StopServer(server);

    // 4. The flood from many addresses, against the default limits.
    Child plain = bench.Serve(bench.CopySite("defaults"));
    if (plain.port == 0)
        return 1;
    Latencies calm = Probe(plain.port, 300, std::chrono::seconds(30));
    std::atomic<bool> stopFlood{false};
    std::atomic<long> reopened{0};
    std::thread flood([&] { Flood(plain.port, 250, stopFlood, &reopened); });
    std::this_thread::sleep_for(std::chrono::seconds(3)); // the flood fills the server
    Latencies flooded = Probe(plain.port, 1000, std::chrono::seconds(40));
    stopFlood = true;
    flood.join();
    double calmP99 = calm.Percentile(0.99), floodP99 = flooded.Percentile(0.99);
    std::printf("\nflood of 40 addresses x 250 silent sockets, default limits:\n");
    std::printf("  alone:      %4zu probes, %d failed, p50 %.2f ms, p99 %.2f ms\n", calm.ms.size(),
                calm.failed, calm.Percentile(0.5), calmP99);
    std::printf("  under flood: %4zu probes, %d failed or 503, p50 %.2f ms, p99 %.2f ms; sockets "
                "the server closed: %ld\n",
                flooded.ms.size(), flooded.failed, flooded.Percentile(0.5), floodP99,
                reopened.load());
    std::printf("  ratio flood/alone: p99 %.2f; goal p99 < 50 ms and none failing: %s\n",
                calmP99 > 0 ? floodP99 / calmP99 : 0,
                floodP99 < 50 && flooded.failed == 0 ? "met" : "NOT MET");
    StopServer(plain);
    return 0;
}
