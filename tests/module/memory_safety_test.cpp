// Memory safety under failure, as a countdown: a whole sequence of requests
// ('MIni', a call of each tag, 'MGPr', 'MSPr', 'MTrm') runs once for every
// N with the Nth allocation through the host's hook failing, until a run
// meets no failure. Every request must return, and afterwards every block
// the module took from the host must be back.
#include "tests/support/host_double.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qeltest::FieldInfo;
using qeltest::HostDouble;
using qeltest::HostMemory;

void AddPeople(HostDouble &host)
{
    qeltest::FakeDatabase &people = host.AddDatabase("People");
    people.AddField("Name", FieldInfo(QelTypeText, 40, QelFieldIndexed));
    people.AddField("Age", FieldInfo(QelTypeInteger, 0, QelFieldIndexed));
    people.AddRecord({{"Name", "Ann"}, {"Age", "31"}});
    people.AddRecord({{"Name", "Bob"}, {"Age", "42"}});
}

// One pass of the whole sequence; returns the text of everything written.
std::string RunSequence()
{
    std::string written;
    {
        HostDouble host;
        host.Process(QelSelectorInitialize);
    }
    {
        HostDouble host;
        AddPeople(host);
        host.SetTag("qelEditDatabase");
        host.SetCgiVariable("SCRIPT_NAME", "/admin.html");
        host.AddPostArgument("qelEditDatabase_Action", "Records");
        host.AddPostArgument("qelEditDatabase_SelectedDatabase", "People");
        host.SetLanguage(QelLanguageFrench);
        host.Process(QelSelectorTag);
        written += host.Output();
    }
    {
        HostDouble host;
        AddPeople(host);
        host.SetTag("qelModifyDatabase");
        host.AddParameter("mode", "addRecord");
        host.AddParameter("databaseName", "People");
        host.AddParameter("fieldName", "Name");
        host.AddParameter("fieldValue", "Cy");
        host.AddParameter("resultVariableName", "added");
        host.Process(QelSelectorTag);
        written += host.Output();
    }
    {
        HostDouble host;
        AddPeople(host);
        host.SetTag("qelSearchDatabase");
        host.AddParameter("databaseName", "People");
        host.AddParameter("keyFieldName", "Age");
        host.AddParameter("fieldValue", "31");
        host.AddParameter("resultVariableName", "found");
        host.SetBody("<li>&qelDBField(Name);</li>");
        host.Process(QelSelectorTag);
        written += host.Output();
    }
    {
        HostDouble host;
        host.SetPreference("maxResults", "250");
        host.Process(QelSelectorGetPreferences);
        written += host.Output();
        host.AddPostArgument("qelSearchDatabase", "yes");
        host.AddPostArgument("qelSearchDatabasePref_MaxResults", "50");
        host.Process(QelSelectorSetPreferences);
        host.Process(QelSelectorTerminate);
    }
    return written;
}

TEST(MemorySafety, EveryFailedAllocationIsSurvivedAndNothingLeaks)
{
    HostMemory::FailAllocation(0);
    const long start = HostMemory::LiveBlocks();
    const long before = HostMemory::AllocationCount();
    const std::string clean = RunSequence();
    const long perRun = HostMemory::AllocationCount() - before;
    ASSERT_EQ(HostMemory::LiveBlocks(), start);
    ASSERT_GT(perRun, 0);
    EXPECT_FALSE(clean.empty());

    long n = 1;
    for (; n <= perRun + 1; ++n) {
        HostMemory::FailAllocation(n);
        RunSequence();
        const bool met = HostMemory::FailureMet();
        HostMemory::FailAllocation(0);
        ASSERT_EQ(HostMemory::LiveBlocks(), start) << "blocks left after failing allocation " << n;
        if (!met)
            break;
    }
    EXPECT_LE(n, perRun + 1) << "the sequence never ran without meeting the failure";
    EXPECT_EQ(HostMemory::BadFrees(), 0);
}

} // namespace
