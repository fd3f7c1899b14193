// The memory that uploads take: 32 uploads of 16 MiB at once to the
// transfer page of qelhost (a child process serving a copy of the example
// site), against its body_memory_limit (256 MiB by default).
//
//   host_upload_memory_bench [uploads] [MiB]     (defaults 32 and 16)
//
// Prints the server's resident size idle, its peak during the uploads (from
// VmHWM, reset just before) and after, the peak above idle as a share of
// body_memory_limit, and whether it stayed within the limit plus 64 MiB (the
// stated constant: threads' stacks, the allocator's spare, the page being
// written). Each upload is held twice while its request runs (as received,
// and decoded into its form field), both counted against the limit; uploads
// that find no room wait for it, up to the head deadline, then get 503.
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench/host_bench_client.h"

using namespace qelbench;

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kConstantMiB = 64;

double KilobytesOf(const std::string &status)
{
    return std::strtod(status.c_str(), nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    const int uploads = argc > 1 ? std::atoi(argv[1]) : 32;
    const size_t size = (argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 16) << 20;
    ExampleSiteRun bench("upload");
    const double limitMiB = 256;
    const fs::path site =
        bench.CopySite("site", "max_upload_size = " + std::to_string(size + 4096) +
                                   "\nmax_body_size = " + std::to_string(2 * size) +
                                   "\nheader_timeout_ms = 120000\n");
    const std::string password = "upload bench password";
    if (std::system(("echo '" + password + "' | '" + bench.Qelhost().string() + "' passwd '" +
                     site.string() + "' >/dev/null")
                        .c_str()) != 0)
        return 1;
    Child server = bench.Serve(site);
    if (server.port == 0)
        return 1;
    // Warm: one page served, so the idle size includes the module and a worker.
    if (int fd = Connect(server.port); fd >= 0) {
        RoundTrip(fd, "GET /catalogue.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", nullptr);
        close(fd);
    }
    std::ofstream("/proc/" + std::to_string(server.pid) + "/clear_refs") << "5";
    const double idle = KilobytesOf(Status(server.pid, "VmRSS:")) / 1024;

    // A browser's upload: the file field, its name and the action.
    const std::string boundary = "----qelbenchUpload";
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port);
    const std::string token = "YWRtaW46dXBsb2FkIGJlbmNoIHBhc3N3b3Jk"; // admin:upload bench password
    std::atomic<int> stored{0}, busy{0}, other{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < uploads; ++i)
        clients.emplace_back([&, i] {
            const std::string name = "upload-" + std::to_string(i) + ".csv";
            const std::string before =
                "--" + boundary +
                "\r\nContent-Disposition: form-data; name=\"action\"\r\n\r\nupload\r\n--" +
                boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name +
                "\"\r\nContent-Type: text/csv\r\n\r\n";
            const std::string after = "\r\n--" + boundary + "--\r\n";
            const size_t length = before.size() + size + after.size();
            const std::string head = "POST /qel-admin/transfers HTTP/1.1\r\nHost: 127.0.0.1:" +
                                     std::to_string(server.port) + "\r\nOrigin: " + origin +
                                     "\r\nAuthorization: Basic " + token +
                                     "\r\nContent-Type: multipart/form-data; boundary=" + boundary +
                                     "\r\nContent-Length: " + std::to_string(length) +
                                     "\r\nConnection: close\r\n\r\n";
            int fd = Connect(server.port);
            if (fd < 0)
                return (void)other++;
            timeval timeout{180, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            const std::string chunk(1u << 20, 'x');
            bool sent = SendAll(fd, head) && SendAll(fd, before);
            for (size_t done = 0; sent && done < size; done += chunk.size())
                sent = SendAll(fd, chunk.substr(0, std::min(chunk.size(), size - done)));
            sent = sent && SendAll(fd, after);
            char status[16] = {};
            if (recv(fd, status, 12, MSG_WAITALL) == 12)
                (std::strncmp(status + 9, "200", 3) == 0   ? stored
                 : std::strncmp(status + 9, "503", 3) == 0 ? busy
                                                           : other)++;
            else
                other++;
            close(fd);
        });
    for (std::thread &client : clients)
        client.join();
    const double peak = KilobytesOf(Status(server.pid, "VmHWM:")) / 1024;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double after = KilobytesOf(Status(server.pid, "VmRSS:")) / 1024;

    std::printf("%d uploads of %.0f MiB at once to /qel-admin/transfers: %d stored, %d got 503, "
                "%d other\n",
                uploads, double(size) / kMiB, stored.load(), busy.load(), other.load());
    std::printf("  resident: idle %.0f MiB, peak %.0f MiB, after %.0f MiB\n", idle, peak, after);
    std::printf("  peak above idle %.0f MiB = %.2f x body_memory_limit (%.0f MiB); goal at most "
                "the limit + %.0f MiB: %s\n",
                peak - idle, (peak - idle) / limitMiB, limitMiB, kConstantMiB,
                peak - idle <= limitMiB + kConstantMiB ? "met" : "NOT MET");

    StopServer(server);
    return 0;
}
