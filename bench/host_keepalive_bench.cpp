// Requests per second that qelhost serves on keep-alive connections: a small
// processed page and a small static file, one connection per client thread.
//
// The server runs in this process on a free loopback port with a temporary
// site; the module is the libqeldb.so of the build (beside the bench folder),
// or the library named by QEL_MODULE.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "bench/host_bench_client.h"
#include "server/boundary/host_services.h"
#include "server/http/http_server.h"
#include "server/site/settings.h"
#include "server/site/site.h"

namespace fs = std::filesystem;
using qelbench::Connect;
using qelbench::RoundTrip;

namespace {

// QEL_MODULE is taken as it stands. Otherwise the path comes from the running program:
// /build/bench/prog leads to /build/libqeldb.so.
fs::path ModulePath()
{
    if (const char *named = std::getenv("QEL_MODULE"))
        return named;
    return fs::canonical("/proc/self/exe").parent_path().parent_path() / "libqeldb.so";
}

// One site and server for the whole run.
struct BenchServer {
    fs::path root;
    std::unique_ptr<qelhost::Site> site;
    std::unique_ptr<qelhost::HttpServer> server;

    BenchServer()
    {
        std::string pattern = (fs::temp_directory_path() / "qelhost-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        root = pattern;
        fs::create_directories(root / ".qel");
        std::ofstream(root / ".qel" / "qelhost.conf") << "port = 0\naccess_log = off\n";
        std::ofstream(root / "small.html")
            << "<!DOCTYPE html>\n<html lang=\"en\"><head><title>Small</title></head><body>\n"
               "<qelSetVar name=\"who\" value=\"world\"><p>Hello &qelVar(who);!</p>\n</body></html>\n";
        std::ofstream(root / "small.txt") << "Hello, world!\n";
        qelhost::SiteSettings settings;
        std::string error;
        if (!qelhost::LoadSiteSettings(root, &settings, &error))
            std::abort();
        site = qelhost::OpenSite(settings, ModulePath(), &error);
        if (!site) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        server = std::make_unique<qelhost::HttpServer>(*site);
        if (!server->Start(&error))
            std::abort();
    }
    ~BenchServer()
    {
        server.reset();
        site.reset();
        fs::remove_all(root);
    }
};

BenchServer &Server()
{
    // Built on the first call. Several benchmark threads may arrive together, and C++ guarantees
    // that one of them builds it while the others wait.
    static BenchServer instance;
    return instance;
}

void KeepAlive(benchmark::State &state, const char *path)
{
    int port = Server().server->Port();
    int fd = Connect(port);
    if (fd < 0) {
        state.SkipWithError("no connection");
        return;
    }
    const std::string request = std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::string buffer;
    for (auto _ : state) {
        if (!RoundTrip(fd, request, buffer)) {
            state.SkipWithError("request failed");
            break;
        }
    }
    close(fd);
    state.SetItemsProcessed(state.iterations());
}

void BM_KeepAliveProcessedPage(benchmark::State &state)
{
    KeepAlive(state, "/small.html");
}
void BM_KeepAliveStaticFile(benchmark::State &state)
{
    KeepAlive(state, "/small.txt");
}

// Rates are based on wall time, because a client thread spends much of each round trip waiting,
// which its CPU time would leave out.
BENCHMARK(BM_KeepAliveProcessedPage)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(BM_KeepAliveStaticFile)->Threads(1)->Threads(4)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
