// A data source that goes away and comes back, as in a switchover: the
// test's PostgreSQL server is reached through a relay of the test, which is
// stopped (every connection cut, nothing listening) and started again.
// While it is away, pages whose tags cannot reach it answer 503 with
// Retry-After and their error box, and the health check fails at once;
// afterwards the same server answers 200 again without a restart.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/e2e/support/e2e_support.h"
#include "tests/e2e/support/odbc_e2e_support.h"

namespace {

using qele2e::HttpResponse;
using qele2e::Server;
using qele2e::TestSite;

// Forwards TCP connections from a loopback port to another, until Stop,
// which cuts every connection and stops listening; Start listens again on
// the same port.
class TcpRelay {
public:
    explicit TcpRelay(int target) : target_(target), port_(qele2e::FreePort()) {}
    ~TcpRelay() { Stop(); }
    int Port() const { return port_; }

    bool Start()
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address = Loopback(port_);
        if (bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            listen(listener_, 64) != 0)
            return false;
        running_ = true;
        acceptor_ = std::thread([this] { AcceptLoop(); });
        return true;
    }

    void Stop()
    {
        if (!running_.exchange(false))
            return;
        shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        close(listener_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (int fd : open_)
                shutdown(fd, SHUT_RDWR);
        }
        for (std::thread &pump : pumps_)
            pump.join();
        pumps_.clear();
        open_.clear();
    }

private:
    static sockaddr_in Loopback(int port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        return address;
    }

    void AcceptLoop()
    {
        while (running_) {
            int client = accept(listener_, nullptr, nullptr);
            if (client < 0)
                return;
            int server = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address = Loopback(target_);
            if (connect(server, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
                close(client);
                close(server);
                continue;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            open_.push_back(client);
            open_.push_back(server);
            pumps_.emplace_back([client, server] { Pump(client, server); });
        }
    }

    // Copies both ways until either side ends.
    static void Pump(int a, int b)
    {
        char chunk[16384];
        pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        while (poll(fds, 2, -1) > 0) {
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
                if (got <= 0 || write(fds[1 - i].fd, chunk, size_t(got)) != got) {
                    shutdown(a, SHUT_RDWR);
                    shutdown(b, SHUT_RDWR);
                    return;
                }
            }
        }
    }

    int target_, port_;
    int listener_ = -1;
    std::atomic<bool> running_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<int> open_;
    std::vector<std::thread> pumps_;
};

class DataSourceOutage : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!pg_.Ready())
            GTEST_SKIP() << "no PostgreSQL server for the test run";
        ASSERT_TRUE(pg_.Exec("CREATE TABLE qel_outage_books (\"Title\" varchar(40))"));
        ASSERT_TRUE(pg_.Exec("INSERT INTO qel_outage_books VALUES ('Dune')"));
        relay_ = std::make_unique<TcpRelay>(qeltest::OdbcConfiguration::Get().PostgresPort());
        ASSERT_TRUE(relay_->Start());
        const char *odbcIni = std::getenv("ODBCINI");
        ASSERT_NE(odbcIni, nullptr);
        std::ofstream(odbcIni, std::ios::app)
            << "\n[qel_pg_relay]\nDriver=QelPostgreSQL\nServername=127.0.0.1\nPort="
            << relay_->Port() << "\nDatabase=postgres\n";
        for (TestSite *site : {&site_, &keepsOk_}) {
            site->WriteFile("books.html", "<qelSearchDatabase databaseName=\"qel_outage_books\">"
                                          "[&qelDBField(Title);]</qelSearchDatabase>");
            site->WriteFile(".qel/pg.password", std::string(qeltest::kPostgresPassword) + "\n");
            site->AddSetting("default_data_source", "qel_pg_relay");
            site->AddSetting("default_data_source_user", "qeladmin");
            site->AddSetting("default_data_source_password_file", ".qel/pg.password");
        }
        keepsOk_.AddSetting("outage_status", "200");
    }

    qele2e::OdbcSource pg_{"qel_outage_"};
    std::unique_ptr<TcpRelay> relay_;
    TestSite site_, keepsOk_;
};

TEST_F(DataSourceOutage, PagesAnswer503WhileTheDataSourceIsAwayAnd200Afterwards)
{
    Server server(site_), lenient(keepsOk_);
    ASSERT_TRUE(server.Running()) << server.Output();
    ASSERT_TRUE(lenient.Running()) << lenient.Output();
    HttpResponse before = server.Get("/books.html");
    EXPECT_EQ(before.status, 200);
    EXPECT_EQ(before.body, "[Dune]");
    EXPECT_EQ(server.Get("/qel-admin/health").status, 200);
    EXPECT_EQ(lenient.Get("/books.html").status, 200); // its connection is pooled now

    relay_->Stop();
    // The first check after the server went away fails, pooled connection or not.
    HttpResponse health = server.Get("/qel-admin/health");
    EXPECT_EQ(health.status, 503);
    EXPECT_EQ(health.body, "unavailable\n");
    HttpResponse during = server.Get("/books.html");
    EXPECT_EQ(during.status, 503);
    EXPECT_EQ(during.Header("Retry-After"), "5");
    EXPECT_NE(during.body.find("class=\"qel-error\""), std::string::npos) << during.body;
    EXPECT_NE(during.body.find("could not be reached"), std::string::npos) << during.body;
    // The error log's line names the data source and says what went wrong.
    const std::string log = site_.ReadFile(".qel/logs/error.log");
    EXPECT_NE(log.find("could not be reached"), std::string::npos) << log;
    EXPECT_NE(log.find("qel_pg_relay"), std::string::npos) << log;
    HttpResponse kept = lenient.Get("/books.html");
    EXPECT_EQ(kept.status, 200); // outage_status = 200
    EXPECT_NE(kept.body.find("class=\"qel-error\""), std::string::npos) << kept.body;

    ASSERT_TRUE(relay_->Start());
    HttpResponse after = server.Get("/books.html");
    EXPECT_EQ(after.status, 200) << after.body;
    EXPECT_EQ(after.body, "[Dune]");
    EXPECT_EQ(server.Get("/qel-admin/health").status, 200);
}

} // namespace
