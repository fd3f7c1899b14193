// The entry point through the host double: the five selectors, registration
// with refusals, the enable check, output writing, and what the entry does
// with an exception that reaches it. The tag handlers are swapped for
// recording stand-ins, so these tests watch the dispatch alone.
#include "foundation/allocator.h"
#include "foundation/qel_object.h"
#include "foundation/qel_string.h"
#include "module/tag_table.h"
#include "tags/editdb/editor_labels.h"
#include "tests/support/host_double.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qeltest::HostDouble;
using Codes = std::vector<std::string>;

// What the stand-in handlers do and saw.
struct StandIn {
    std::vector<int> ran; // table index of each handler run
    std::string append;   // appended to the output
    uint32_t status = 0;  // returned
    bool throwAfterAppend = false;
};
// The handlers put in the tag table are plain functions with no context argument, so orders to
// them and records from them both pass through this one global.
StandIn gStandIn;

// Shared body of the three handlers below. The run is recorded first, so it counts even when the
// call ends in a throw.
uint32_t RunStandIn(int index, QelString &output)
{
    gStandIn.ran.push_back(index);
    output.Append(gStandIn.append.c_str());
    // Throwing after the append means the output already holds text when the exception leaves,
    // which lets a test tell dropped output from output that was never made.
    if (gStandIn.throwAfterAppend)
        throw QelObject::MemoryAllocationFailure();
    return gStandIn.status;
}
uint32_t StandInEdit(QelRequest &, QelString &output)
{
    return RunStandIn(0, output);
}
uint32_t StandInModify(QelRequest &, QelString &output)
{
    return RunStandIn(1, output);
}
uint32_t StandInSearch(QelRequest &, QelString &output)
{
    return RunStandIn(2, output);
}

// Swaps the three entries of the tag table, which outlives a single test, and puts the old ones
// back afterwards so that later tests get the handlers they expect.
class Entry : public ::testing::Test {
protected:
    void SetUp() override
    {
        gStandIn = StandIn{};
        // The call hands back the handler it replaces. Index 0 is edit, 1 modify and 2 search, the
        // same order in which the tags are registered.
        saved_[0] = ReplaceTagHandler(0, &StandInEdit);
        saved_[1] = ReplaceTagHandler(1, &StandInModify);
        saved_[2] = ReplaceTagHandler(2, &StandInSearch);
    }
    void TearDown() override
    {
        for (uint32_t i = 0; i < 3; ++i)
            ReplaceTagHandler(i, saved_[i]);
        // This checks the fixture's own host alone. A test that builds another host has to check
        // that one itself, as the dispatch test does with tagHost.
        EXPECT_TRUE(host.ProtocolErrors().empty()) << host.Trace();
    }

    HostDouble host;
    QelTagHandler saved_[3] = {};
};

TEST_F(Entry, InitializeRegistersIdentityAndTagsAndFillsTheLabels)
{
    EXPECT_EQ(host.Process(QelSelectorInitialize), 0u);
    // Whole vectors are compared, so the order counts too: four identity calls, then one 'MRfT'
    // for each of the three tags.
    EXPECT_EQ(host.CallCodes(), (Codes{"MRMN", "MRMV", "MRMA", "MRVt", "MRfT", "MRfT", "MRfT"}));
    EXPECT_EQ(host.ModuleName(), "Database Module");
    EXPECT_EQ(host.ModuleVersion(), "2.1.8");
    EXPECT_EQ(host.ModuleVendor(), "Orlanvik Software, Inc.");
    EXPECT_EQ(host.VersionTracker(), QEL_VERSION_TRACKER);
    using Tag = std::pair<std::string, uint32_t>;
    EXPECT_EQ(host.RegisteredTags(), (std::vector<Tag>{{"qelEditDatabase", 0x20},
                                                       {"qelModifyDatabase", 0x20},
                                                       {"qelSearchDatabase", 0x12}}));
    EXPECT_EQ(QelEditorLabels.Count(), static_cast<uint32_t>(QelLabelCount));
}

// One call is refused per case, and skip picks which of the repeated 'MRfT' calls it is: 0 refuses
// the first tag, 2 the last. The refusal changes the result code but stops neither the later calls
// nor the filling of the labels.
TEST_F(Entry, ARefusedRegistrationStillMakesEveryCall)
{
    struct Case {
        const char *code;
        int skip;
    } cases[] = {{"MRMN", 0}, {"MRMV", 0}, {"MRMA", 0}, {"MRVt", 0},
                 {"MRfT", 0}, {"MRfT", 1}, {"MRfT", 2}};
    for (const Case &k : cases) {
        HostDouble refusing;
        refusing.Fail(k.code, QelStatusFailed, 1, k.skip);
        // Labels left by the previous case would satisfy the count check below even if this
        // initialise filled nothing.
        ClearLabelTable();
        EXPECT_EQ(refusing.Process(QelSelectorInitialize),
                  static_cast<uint32_t>(QelResultRegistrationFailed))
            << k.code << " " << k.skip;
        EXPECT_EQ(refusing.CallCodes(),
                  (Codes{"MRMN", "MRMV", "MRMA", "MRVt", "MRfT", "MRfT", "MRfT"}));
        // A refused tag is missing from the host's list, giving 3 - 1 = 2. A refused identity call
        // leaves all three tags registered.
        EXPECT_EQ(refusing.RegisteredTags().size(), std::string(k.code) == "MRfT" ? 2u : 3u);
        EXPECT_EQ(QelEditorLabels.Count(), static_cast<uint32_t>(QelLabelCount));
        // The module then answers later requests as if initialised.
        refusing.SetTag("qelModifyDatabase");
        EXPECT_EQ(refusing.Process(QelSelectorTag), 0u);
    }
    // gStandIn is not reset inside the loop, so the seven cases with one tag request each add up
    // to seven runs.
    EXPECT_EQ(gStandIn.ran.size(), 7u);
}

// Tag names match without regard to case but must match in full, so a trailing "X" finds no
// handler. The preference is compared exactly: "no" disables the tag, while "No", "NO" and an
// empty value leave it enabled.
TEST_F(Entry, EnableCheckAndDispatchByCaseBlindName)
{
    struct Case {
        const char *reported;   // tag name as the host reports it
        const char *preference; // stored preference under that name, or null
        int handler;            // table index expected to run, or -1
    } cases[] = {
        {"qelSearchDatabase", nullptr, 2}, {"qelSearchDatabase", "no", -1},
        {"qelSearchDatabase", "No", 2},    {"qelSearchDatabase", "NO", 2},
        {"qelSearchDatabase", "yes", 2},   {"QELSEARCHDATABASE", nullptr, 2},
        {"qeleditdatabase", nullptr, 0},   {"QelModifyDatabase", "", 1},
        {"qelUnknownTag", nullptr, -1},    {"qelSearchDatabaseX", nullptr, -1},
    };
    for (const Case &k : cases) {
        HostDouble tagHost;
        tagHost.SetTag(k.reported);
        if (k.preference)
            tagHost.SetPreference(k.reported, k.preference);
        // Without a reset for each case, ran would still hold the indexes of earlier cases and
        // both checks on it would fail.
        gStandIn = StandIn{};
        gStandIn.append = "<p>out</p>";
        // Disabled and unknown tags also answer 0, so the status alone does not show whether a
        // handler ran.
        EXPECT_EQ(tagHost.Process(QelSelectorTag), 0u) << k.reported;
        // The preference is read under the name as reported, default "yes".
        EXPECT_EQ(tagHost.CallsTo("MGPr").at(0).texts, Codes{k.reported});
        // The preference is asked for even when the name is unknown, so 'MGPr' appears here too;
        // with no output there is no 'MWtS'.
        if (k.handler < 0) {
            EXPECT_TRUE(gStandIn.ran.empty()) << k.reported;
            EXPECT_EQ(tagHost.CallCodes(), (Codes{"MTag", "MGPr"})) << k.reported;
        } else {
            EXPECT_EQ(gStandIn.ran, std::vector<int>{k.handler}) << k.reported;
            EXPECT_EQ(tagHost.CallCodes(), (Codes{"MTag", "MGPr", "MWtS"})) << k.reported;
            EXPECT_EQ(tagHost.Output(), "<p>out</p>");
        }
        EXPECT_TRUE(tagHost.ProtocolErrors().empty()) << tagHost.Trace();
    }
}

// A failure status returned by the handler does not discard its output, unlike an exception, which
// does.
TEST_F(Entry, PartialOutputIsWrittenAndTheStatusPassedOn)
{
    host.SetTag("qelModifyDatabase");
    gStandIn.append = "<p>half";
    gStandIn.status = QelStatusNotFound;
    EXPECT_EQ(host.Process(QelSelectorTag), static_cast<uint32_t>(QelStatusNotFound));
    EXPECT_EQ(host.Output(), "<p>half");
    EXPECT_EQ(host.OutputCalls(), 1);
}

TEST_F(Entry, EmptyOutputMakesNoWrite)
{
    host.SetTag("qelEditDatabase");
    gStandIn.status = QelStatusFailed;
    EXPECT_EQ(host.Process(QelSelectorTag), static_cast<uint32_t>(QelStatusFailed));
    EXPECT_EQ(host.OutputCalls(), 0);
    EXPECT_EQ(host.CallCodes(), (Codes{"MTag", "MGPr"}));
}

// The text appended before the throw is lost, and the handler's own status gives way to
// QelResultException.
TEST_F(Entry, AnExceptionGivesUnknownAndWritesNothing)
{
    host.SetTag("qelSearchDatabase");
    gStandIn.append = "<p>partial";
    gStandIn.throwAfterAppend = true;
    EXPECT_EQ(host.Process(QelSelectorTag), static_cast<uint32_t>(QelResultException));
    EXPECT_EQ(host.OutputCalls(), 0);
}

TEST_F(Entry, UnhandledSelectorsAnswerAtOnce)
{
    for (uint32_t selector :
         {static_cast<uint32_t>(QelSelectorAction), 0u, QEL_FOURCC('M', 'X', 'y', 'z')}) {
        EXPECT_EQ(host.Process(selector), static_cast<uint32_t>(QelResultUnhandled));
    }
    EXPECT_EQ(ProcessQelRequest(nullptr), static_cast<uint32_t>(QelResultUnhandled));
    // One check at the end covers all the requests above, since the record is not cleared between
    // them.
    EXPECT_TRUE(host.Calls().empty());
}

TEST_F(Entry, TerminateEmptiesTheLabelsWithoutCallingTheHost)
{
    ASSERT_EQ(host.Process(QelSelectorInitialize), 0u);
    // Drops the calls made by initialise, so the empty record below speaks for terminate alone.
    host.ClearRecord();
    EXPECT_EQ(host.Process(QelSelectorTerminate), 0u);
    EXPECT_TRUE(host.Calls().empty());
    EXPECT_EQ(QelEditorLabels.Count(), 0u);
    // A lookup in the emptied table yields an empty text.
    EXPECT_EQ(LookupLabel(QelLabelWordDatabases, QelLanguageEnglish).Length(), 0u);
}

TEST_F(Entry, PreferenceRequestsWriteTheBlockOrNothing)
{
    EXPECT_EQ(host.Process(QelSelectorGetPreferences), 0u);
    EXPECT_EQ(host.OutputCalls(), 1);
    // With a start position of 0, rfind can match only at the very beginning, so 0 means the
    // output starts with this text.
    EXPECT_EQ(host.Output().rfind("<table width=\"100%\"", 0), 0u);
    host.ClearRecord();
    EXPECT_EQ(host.Process(QelSelectorSetPreferences), 0u);
    EXPECT_EQ(host.OutputCalls(), 0);
}

TEST_F(Entry, BlocksMadeBeforeInitializeGoBackToTheHeap)
{
    // Hooks may still be set from an earlier initialise; clearing them makes the next string take
    // a local block.
    SetAllocationHooks(nullptr, nullptr);
    QelString early("a text long enough to need a block of its own, made before 'MIni'");
    const long live = qeltest::HostMemory::LiveBlocks();
    const long badFrees = qeltest::HostMemory::BadFrees();
    ASSERT_EQ(host.Process(QelSelectorInitialize), 0u);
    early.Clear(); // a local block: the host's release hook must not see it
    EXPECT_EQ(qeltest::HostMemory::BadFrees(), badFrees);
    const long afterInit = qeltest::HostMemory::LiveBlocks(); // the label texts
    QelString late("a text long enough to need a block of its own, made after 'MIni'");
    EXPECT_GT(qeltest::HostMemory::LiveBlocks(), afterInit); // a host block
    late.Clear();
    EXPECT_EQ(qeltest::HostMemory::LiveBlocks(), afterInit);
    host.Process(QelSelectorTerminate);
    // Terminate has released the label texts, so the count is back at its value from before
    // initialise.
    EXPECT_EQ(qeltest::HostMemory::LiveBlocks(), live);
}

TEST_F(Entry, AHostWithoutHooksGetsOnlyLocalBlocks)
{
    host.WithoutHooks();
    const long live = qeltest::HostMemory::LiveBlocks();
    // The live count alone would miss a host block taken and released in between; the running
    // total of allocations shows it.
    const long allocations = qeltest::HostMemory::AllocationCount();
    ASSERT_EQ(host.Process(QelSelectorInitialize), 0u);
    host.SetTag("qelSearchDatabase");
    gStandIn.append = "<p>local</p>";
    EXPECT_EQ(host.Process(QelSelectorTag), 0u);
    EXPECT_EQ(host.Output(), "<p>local</p>");
    host.Process(QelSelectorTerminate);
    EXPECT_EQ(qeltest::HostMemory::AllocationCount(), allocations);
    EXPECT_EQ(qeltest::HostMemory::LiveBlocks(), live);
}

} // namespace
