// Pages through the Windows DLL and its bridge against the native module:
// one keep-alive connection, the example site's catalogue page.
//
//   host_dll_bridge_bench WIN32_BUILD [requests]     (default 300)
//
// Serves two copies of the example site with the qelhost of this build, one
// with the native module and one with WIN32_BUILD/qeldb.dll (through
// qelbridge.exe under Wine, the build's Wine prefix), fetches the page
// `requests` times from each over one connection, and prints p50 and p99 of
// both and their ratio. Every service call of a page through the DLL is a
// round trip between processes, so the ratio stays well above 1; what it
// shows is whether a page pays more than those round trips (a fixed wait).
#include <cstdio>
#include <vector>

#include "bench/host_bench_client.h"

using namespace qelbench;
using Clock = std::chrono::steady_clock;

namespace {

Latencies Fetch(int port, int requests)
{
    Latencies times;
    const std::string request = "GET /catalogue.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::string response;
    int fd = Connect(port);
    for (int i = 0; i < requests && fd >= 0; ++i) {
        auto started = Clock::now();
        if (!RoundTrip(fd, request, response)) {
            ++times.failed;
            close(fd);
            fd = Connect(port);
            continue;
        }
        times.ms.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    }
    if (fd >= 0)
        close(fd);
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: host_dll_bridge_bench WIN32_BUILD [requests]\n");
        return 2;
    }
    const fs::path win32 = fs::absolute(argv[1]);
    const int requests = argc > 2 ? std::atoi(argv[2]) : 300;
    ExampleSiteRun bench("dll");
    struct Run {
        const char *name;
        std::string module; // "" : the native module
        Latencies times;
    };
    std::vector<Run> runs = {{"native module", "", {}},
                             {"qeldb.dll through the bridge", (win32 / "qeldb.dll").string(), {}}};
    for (Run &run : runs) {
        const fs::path site =
            bench.CopySite(run.module.empty() ? "native" : "dll",
                           run.module.empty() ? "" : "module = " + run.module + "\n");
        Child server = bench.Serve(site);
        if (server.port == 0)
            return 1;
        Fetch(server.port, 20); // warm: the catalogue, the bridge started
        run.times = Fetch(server.port, requests);
        StopServer(server);
    }
    std::printf("/catalogue.html, one keep-alive connection, %d requests each:\n", requests);
    for (Run &run : runs)
        std::printf("  %-30s %d failed, p50 %7.2f ms, p99 %7.2f ms\n", run.name, run.times.failed,
                    run.times.Percentile(0.5), run.times.Percentile(0.99));
    double nativeP50 = runs[0].times.Percentile(0.5), dllP50 = runs[1].times.Percentile(0.5);
    double nativeP99 = runs[0].times.Percentile(0.99), dllP99 = runs[1].times.Percentile(0.99);
    std::printf("  ratio dll/native: p50 %.1f, p99 %.1f\n", nativeP50 > 0 ? dllP50 / nativeP50 : 0,
                nativeP99 > 0 ? dllP99 / nativeP99 : 0);
    return 0;
}
