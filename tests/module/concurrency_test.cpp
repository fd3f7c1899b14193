// Many 'MTag' requests at once, each thread with its own host double, as a
// multi-threaded host makes them. Run under the sanitizer builds, a race on
// the module's shared state (the empty string body, the globals, the label
// table) shows as a report; everywhere, every request must give the output
// of a lone one.
#include "tests/support/host_double.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using qeltest::FieldInfo;
using qeltest::HostDouble;

struct Scenario {
    const char *tag;
    uint32_t language;
};

std::string RunOnce(const Scenario &s)
{
    HostDouble host;
    qeltest::FakeDatabase &people = host.AddDatabase("People");
    people.AddField("Name", FieldInfo(QelTypeText, 40, QelFieldIndexed));
    people.AddRecord({{"Name", "Ann"}});
    people.AddRecord({{"Name", "Bob"}});
    host.SetTag(s.tag);
    host.SetLanguage(s.language);
    host.SetCgiVariable("SCRIPT_NAME", "/page.html");
    host.AddParameter("databaseName", "People");
    host.AddParameter("mode", "listFields");
    host.AddParameter("resultVariableName", "r");
    host.SetBody("<li>&qelDBField(Name);</li>");
    uint32_t status = host.Process(QelSelectorTag);
    return std::to_string(status) + "|" + host.Output() + "|" + host.Trace();
}

TEST(Concurrency, ConcurrentTagRequestsOnSeparateHosts)
{
    HostDouble init;
    ASSERT_EQ(init.Process(QelSelectorInitialize), 0u);
    const Scenario scenarios[] = {{"qelSearchDatabase", QelLanguageEnglish},
                                  {"qelEditDatabase", QelLanguageFrench},
                                  {"qelModifyDatabase", QelLanguageSpanish}};
    std::vector<std::string> expected;
    for (const Scenario &s : scenarios)
        expected.push_back(RunOnce(s));

    constexpr int kThreads = 8, kRounds = 60;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                const size_t k = static_cast<size_t>(t + i) % 3;
                if (RunOnce(scenarios[k]) != expected[k])
                    ++mismatches;
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(init.Process(QelSelectorTerminate), 0u);
}

} // namespace
