// The host-call layer against the host double: the 'MBtS' retry protocol of every
// text answer, size cells and presets (the double reports any breach), and
// the fallback of each operation after a failure.
#include "foundation/qel_decimal.h"
#include "host/host_services.h"
#include "module/module_identity.h"
#include "tags/modifydb/modifydb_names.h"
#include "tags/searchdb/searchdb_names.h"
#include "tests/support/host_double.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using qeltest::FieldInfo;
using qeltest::HostDouble;

// Builds the copy from pointer and length, so a zero byte inside a QelString would not cut the
// text short, and a failed EXPECT_EQ prints readable text.
std::string S(const QelString &s)
{
    return std::string(s.CString(), s.Length());
}

// At 11 bytes this fits each first buffer in the table, even where a row repeats it: twice is 22
// of 64 bytes, four times is 44 of 128.
const std::string kShort = "short value";
// At 70 bytes this overflows the 32-byte buffers by itself. The row with 64 bytes doubles it to
// 140 and the row with 128 bytes repeats it four times to 280, so each row needs a retry.
const std::string kLong = "a value much longer than thirty-two bytes, so it needs a second buffer";

// One text answer of the bridge: how to script it, how to ask for it, and
// what the bridge gives after a failure.
struct TextAnswer {
    // Goes into failure messages only. Two rows share the code 'MTPm', so the code alone would not
    // tell which one failed.
    const char *name;
    // Selects the calls that a test counts. Helper calls such as those of OpenPeople have other
    // codes and stay out of the count. Expected() also uses it to find the rows whose value is
    // repeated.
    const char *code;
    // Capacity that the first call must announce, in bytes. A change of a buffer size in the
    // bridge has to be matched here.
    uint32_t firstCapacity;
    // Has to run before ask, on a fresh host, because it puts the value in place that the host
    // will answer with.
    std::function<void(HostDouble &, const std::string &)> script;
    // Must lead to a single logical request for the code, since the tests take one call as "no
    // retry" and two as "one retry".
    std::function<std::string(QelRequest &)> ask;
    // Differs by operation: the caller's default, an empty text, or the output variable's old
    // content where a failure leaves it alone.
    std::string fallback;
};

// Both statuses are dropped. A failed open leaves the handle at its preset 0, so a caller would go
// on with 0 and the test would fail on its text comparison.
QelDatabaseHandle OpenPeople(QelRequest &r)
{
    QelDatabaseHandle handle = 0;
    StartDatabaseSystem(r, QelString(), QelString(), QelString());
    OpenDatabase(r, QelString("People"), QelAccessShared, QelString(), handle);
    return handle;
}

// Each row pairs a setup of the double with the bridge function that reads it back. The tests
// below run all rows through the same checks, so a new text answer needs a row here, plus a branch
// in Expected() if its script alters the value.
std::vector<TextAnswer> TextAnswers()
{
    return {
        {"GetCurrentTag", "MTag", 32, [](HostDouble &h, const std::string &v) { h.SetTag(v); },
         [](QelRequest &r) { return S(GetCurrentTag(r).Name()); }, ""},
        {"GetTagParameter", "MTPm", 32,
         [](HostDouble &h, const std::string &v) { h.AddParameter("databaseName", v); },
         [](QelRequest &r) {
             QelString v;
             // The default "dflt" differs from both scripted values, so a result of "dflt" can
             // only mean that the bridge fell back.
             GetTagParameter(r, QelSearchParameter::databaseName, 0, QelString("dflt"), v);
             return S(v);
         },
         "dflt"},
        {"GetTagParameterKey", "MTPm", 32,
         [](HostDouble &h, const std::string &v) { h.AddParameter("mode", v); },
         [](QelRequest &r) {
             QelNameKey v;
             // The key is built from free text, and Name() must give that text back. On failure
             // the default key comes out, which is why this row's fallback is "addField".
             GetTagParameterKey(r, QelModifyParameter::mode, 0, QelModifyMode::addField, v);
             return S(v.Name());
         },
         "addField"},
        {"GetPathArgument", "MPAr", 32,
         [](HostDouble &h, const std::string &v) { h.AddPathArgument("q", v); },
         [](QelRequest &r) {
             QelString v;
             GetPathArgument(r, QelString("q"), 0, QelString("dflt"), v);
             return S(v);
         },
         "dflt"},
        {"GetPostArgument", "MFAr", 32,
         [](HostDouble &h, const std::string &v) { h.AddPostArgument("f", v); },
         [](QelRequest &r) {
             QelString v;
             GetPostArgument(r, QelString("f"), 0, QelString("dflt"), v);
             return S(v);
         },
         "dflt"},
        {"GetCgiVariable", "MCGI", 32,
         [](HostDouble &h, const std::string &v) { h.SetCgiVariable("SCRIPT_NAME", v); },
         [](QelRequest &r) { return S(GetCgiVariable(r, QelString("SCRIPT_NAME"))); }, ""},
        {"GetPageVariable", "MGPV", 32,
         [](HostDouble &h, const std::string &v) { h.SetPageVariable("v", v); },
         [](QelRequest &r) {
             QelString v;
             GetPageVariable(r, QelString("v"), QelString("dflt"), v);
             return S(v);
         },
         "dflt"},
        {"GetPreference", "MGPr", 32,
         [](HostDouble &h, const std::string &v) { h.SetPreference("maxResults", v); },
         [](QelRequest &r) {
             QelString v;
             GetPreference(r, QelPreferenceName::maxResults, QelString("100"), v);
             return S(v);
         },
         "100"},
        {"GetDatabaseNameAt", "MDNI", 32,
         [](HostDouble &h, const std::string &v) { h.AddDatabase(v); },
         [](QelRequest &r) {
             // The preset text makes a failure visible: this operation has no default argument and
             // must not write to its output unless the call succeeds.
             QelString v("untouched");
             GetDatabaseNameAt(r, 0, v);
             return S(v);
         },
         "untouched"},
        {"GetDatabaseName", "MDNm", 32,
         [](HostDouble &h, const std::string &v) {
             h.AddDatabase("People");
             // The handler captures the value by copy because it runs later, during ask, when the
             // reference passed to script may no longer be valid. It writes the answer through
             // argument 2.
             h.OnService("MDNm", [v](const qeltest::RawCall &raw) { return raw.Answer(2, v); });
         },
         [](QelRequest &r) { return S(GetDatabaseName(r, OpenPeople(r))); }, ""},
        {"GetDatabaseErrorText", "MDEI", 128,
         [](HostDouble &h, const std::string &v) {
             // The first buffer here is 128 bytes, so a single long value of 70 bytes would still
             // fit and never cause a retry.
             h.SetDatabaseErrorText(v + v + v + v); // beyond 128 bytes when long
         },
         [](QelRequest &r) { return S(GetDatabaseErrorText(r, 0)); }, ""},
        {"GetFieldAt", "MFII", 32,
         [](HostDouble &h, const std::string &v) {
             h.AddDatabase("People").AddField(v, FieldInfo(QelTypeText));
         },
         [](QelRequest &r) {
             QelString v("untouched");
             // The out parameter needs a variable, but this table checks the name only.
             // FieldsAndTypes checks what happens to the info word.
             uint32_t info = 7;
             GetFieldAt(r, OpenPeople(r), 0, v, info);
             return S(v);
         },
         "untouched"},
        {"GetFieldValueText", "MFGV", 64,
         [](HostDouble &h, const std::string &v) {
             qeltest::FakeDatabase &db = h.AddDatabase("People");
             db.AddField("Name", FieldInfo(QelTypeLongText));
             db.AddRecord({{"Name", v + v}}); // beyond 64 bytes when long
         },
         [](QelRequest &r) {
             QelDatabaseHandle h = OpenPeople(r);
             // A value is read from the current record, so the move has to come before the read.
             MoveToFirstRecord(r, h);
             return S(GetFieldValueText(r, h, QelString("Name")));
         },
         ""},
        {"GetOdbcTypeAt", "MOFI", 32,
         [](HostDouble &h, const std::string &v) {
             h.AddOdbcType(v, FieldInfo(QelTypeSqlVarChar, 255));
         },
         [](QelRequest &r) {
             // Although preset, the text comes back as "" after a failure: unlike GetFieldAt, this
             // operation clears its outputs. The row's fallback is therefore empty.
             QelString v("untouched");
             uint32_t info = 7;
             GetOdbcTypeAt(r, 0, v, info);
             return S(v);
         },
         ""},
    };
}

// Mirrors the repetition done by the scripts of 'MDEI' and 'MFGV'. For kLong it gives 280 and 140
// bytes, and 70 for the other rows. Changing a script without changing this breaks both the text
// and the capacity checks.
std::string Expected(const TextAnswer &t, const std::string &value)
{
    if (std::string(t.code) == "MDEI")
        return value + value + value + value;
    if (std::string(t.code) == "MFGV")
        return value + value;
    return value;
}

TEST(BridgeTextAnswers, ShortTextTakesOneCallWithTheFirstBuffer)
{
    for (const TextAnswer &t : TextAnswers()) {
        // A new double for each row keeps calls and scripted values of one row out of the counts
        // of the next.
        HostDouble host;
        t.script(host, kShort);
        EXPECT_EQ(t.ask(host.Request(QelSelectorTag)), Expected(t, kShort)) << t.name;
        std::vector<qeltest::HostCall> calls = host.CallsTo(t.code);
        ASSERT_EQ(calls.size(), 1u) << t.name;
        // Stops here when no capacity was recorded, because the next check indexes the first
        // element.
        ASSERT_FALSE(calls[0].capacities.empty()) << t.name << "\n" << host.Trace();
        EXPECT_EQ(calls[0].capacities[0], t.firstCapacity) << t.name;
        EXPECT_TRUE(host.ProtocolErrors().empty()) << t.name << "\n" << host.Trace();
    }
}

// The refused first call names the size it needs, and the retry must use exactly that. The size is
// the text length plus one: 71 for most rows with kLong, 141 for 'MFGV' and 281 for 'MDEI'.
TEST(BridgeTextAnswers, LongTextGetsExactlyOneMoreCallWithTheNamedSize)
{
    for (const TextAnswer &t : TextAnswers()) {
        HostDouble host;
        t.script(host, kLong);
        const std::string expected = Expected(t, kLong);
        EXPECT_EQ(t.ask(host.Request(QelSelectorTag)), expected) << t.name;
        std::vector<qeltest::HostCall> calls = host.CallsTo(t.code);
        // Must be fatal, as the checks below read both calls by index.
        ASSERT_EQ(calls.size(), 2u) << t.name;
        EXPECT_EQ(calls[0].status, static_cast<uint32_t>(QelStatusBufferTooSmall)) << t.name;
        EXPECT_EQ(calls[1].capacities.at(0), expected.size() + 1) << t.name;
        EXPECT_EQ(calls[1].status, 0u) << t.name;
        EXPECT_TRUE(host.ProtocolErrors().empty()) << t.name << "\n" << host.Trace();
    }
}

TEST(BridgeTextAnswers, SecondBufferTooSmallGivesTheFallback)
{
    // Two refusals in a row: the first names the size, the retry is refused
    // again, and the bridge gives up with the row's fallback.
    for (const std::string &value : {kShort, kLong}) {
        for (const TextAnswer &t : TextAnswers()) {
            HostDouble host;
            t.script(host, value);
            // The count of 2 covers the first call and the retry. It refuses even kShort, which
            // would fit, so the retry then asks for 12 bytes in the rows that use the value once.
            host.ForceBufferTooSmall(t.code, 2);
            // This row answers through its own OnService handler, so its refusal is set with Fail.
            // The capacity check below leaves it out for the same reason.
            if (std::string(t.code) == "MDNm")
                host.Fail("MDNm", QelStatusBufferTooSmall);
            EXPECT_EQ(t.ask(host.Request(QelSelectorTag)), t.fallback) << t.name << " " << value;
            std::vector<qeltest::HostCall> calls = host.CallsTo(t.code);
            // Two calls and no third: the bridge must not loop while the host keeps refusing.
            ASSERT_EQ(calls.size(), 2u) << t.name << " " << value;
            if (std::string(t.code) != "MDNm") {
                EXPECT_EQ(calls[1].capacities.at(0), Expected(t, value).size() + 1) << t.name;
            }
        }
    }
}

// A status other than "buffer too small" must not start a retry, so one call is expected, and the
// row's fallback comes back although the double has a value scripted.
TEST(BridgeTextAnswers, FailureGivesTheFallback)
{
    for (const TextAnswer &t : TextAnswers()) {
        HostDouble host;
        t.script(host, kShort);
        host.Fail(t.code, QelStatusNotFound);
        EXPECT_EQ(t.ask(host.Request(QelSelectorTag)), t.fallback) << t.name;
        EXPECT_EQ(host.CallsTo(t.code).size(), 1u) << t.name;
    }
}

// The first capacity takes a body of 63 bytes whole, while a refusal names the length plus one. So
// 63 bytes need one call with 63, and 64 bytes need a second call with 65.
TEST(BridgeTagBody, WritesIntoTheStringWithCapacity63ThenTheNamedSize)
{
    struct Case {
        size_t length;
        // Number of refusals forced on the double. With 0 the body's own length decides; with 2
        // even a body of 10 bytes is refused twice, giving the capacities 63 and 11.
        int forced;
        std::vector<uint32_t> capacities;
        bool received;
    } cases[] = {
        {62, 0, {63}, true},       {63, 0, {63}, true},        {64, 0, {63, 65}, true},
        {500, 0, {63, 501}, true}, {500, 2, {63, 501}, false}, {10, 2, {63, 11}, false},
    };
    for (const Case &k : cases) {
        HostDouble host;
        const std::string body(k.length, 'b');
        host.SetBody(body);
        host.ForceBufferTooSmall("MTBd", k.forced);
        QelString got = GetTagBody(host.Request(QelSelectorTag));
        // After two refusals the result must be empty. The string is the receive buffer itself, so
        // no partly filled or oversized text may be left in it.
        EXPECT_EQ(S(got), k.received ? body : "") << k.length;
        std::vector<uint32_t> capacities;
        for (const qeltest::HostCall &c : host.CallsTo("MTBd"))
            capacities.push_back(c.capacities.at(0));
        EXPECT_EQ(capacities, k.capacities) << k.length;
    }
}

// One call fills two buffers, a name and a value, and a refusal names a size for each. The retry
// has to enlarge both at once.
TEST(BridgeTagParameterAt, RetriesWithBothNamedSizes)
{
    HostDouble host;
    host.AddParameter("databaseName", "People");
    host.AddParameter("aVeryLongParameterNameIndeedYesReally", kLong);
    QelRequest &r = host.Request(QelSelectorTag);
    QelNameKey name;
    QelString value;
    ASSERT_TRUE(GetTagParameterAt(r, 0, name, value));
    EXPECT_TRUE(name.Equals(QelSearchParameter::databaseName));
    EXPECT_EQ(S(value), "People");
    ASSERT_TRUE(GetTagParameterAt(r, 1, name, value));
    EXPECT_EQ(S(name.Name()), "aVeryLongParameterNameIndeedYesReally");
    EXPECT_EQ(S(value), kLong);
    std::vector<qeltest::HostCall> calls = host.CallsTo("MTPI");
    // Index 0 fits and takes one call, index 1 takes two. The list is fetched before the request
    // for index 2, which would add another.
    ASSERT_EQ(calls.size(), 3u);
    // The name has 37 characters and the value 70, so with one more byte each the retry announces
    // 38 and 71.
    EXPECT_EQ(calls[2].capacities,
              (std::vector<uint32_t>{38, static_cast<uint32_t>(kLong.size() + 1)}));
    // Past the last parameter: outputs untouched.
    EXPECT_FALSE(GetTagParameterAt(r, 2, name, value));
    EXPECT_EQ(S(value), kLong);
    EXPECT_TRUE(host.ProtocolErrors().empty()) << host.Trace();
}

// The path variable is both input and result. The retry must send the original "out.csv" again and
// not whatever the refused first call left in the buffer.
TEST(BridgeResolvePath, CopiesThePathAgainOnTheRetry)
{
    HostDouble host;
    QelRequest &r = host.Request(QelSelectorTag);
    QelString path("out.csv");
    ASSERT_TRUE(ResolvePath(r, path));
    EXPECT_EQ(S(path), "/site/.qel/transfers/out.csv");
    std::vector<qeltest::HostCall> calls = host.CallsTo("MRCP");
    // The resolved path has 28 characters against 7 in the input, and the answer takes a refused
    // call and a retry.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].texts, std::vector<std::string>{"out.csv"});
    EXPECT_EQ(calls[1].texts, std::vector<std::string>{"out.csv"});

    QelString refused("../etc/passwd");
    EXPECT_FALSE(ResolvePath(r, refused));
    // A refusal must leave the caller's path as it was, so the false result is the only sign that
    // it was not resolved.
    EXPECT_EQ(S(refused), "../etc/passwd");
    EXPECT_TRUE(host.ProtocolErrors().empty()) << host.Trace();
}

TEST(BridgeArguments, EmptyValuesAndOccurrences)
{
    HostDouble host;
    host.AddParameter("fieldValue", "");
    host.AddPostArgument("SearchBox", "");
    host.AddPostArgument("Colors", "red");
    host.AddPostArgument("Colors", "");
    host.AddPostArgument("Colors", "blue");
    QelRequest &r = host.Request(QelSelectorTag);
    QelString v;
    // A parameter present without a value is "", not the default.
    EXPECT_TRUE(GetTagParameter(r, QelSearchParameter::fieldValue, 0, QelString("dflt"), v));
    EXPECT_EQ(S(v), "");
    // A text box left empty counts as not posted.
    EXPECT_FALSE(GetPostArgument(r, QelString("SearchBox"), 0, QelString("dflt"), v));
    EXPECT_EQ(S(v), "dflt");
    std::vector<std::string> colors;
    // The loop ends on the return value, not on an empty text, because the second of three posted
    // colors is itself empty. It stops at index 3, past the last occurrence.
    for (uint32_t i = 0; GetPostArgument(r, QelString("Colors"), i, QelString(), v); ++i)
        colors.push_back(S(v));
    EXPECT_EQ(colors, (std::vector<std::string>{"red", "", "blue"}));
}

// The tag appears in the spelling the host gave it, here in capitals, and the markup characters
// are escaped because the message is shown in a page.
TEST(BridgeRequiredParameter, MissingParameterReportNamesTagAndParameter)
{
    HostDouble host;
    host.SetTag("QELSEARCHDATABASE");
    QelRequest &r = host.Request(QelSelectorTag);
    QelString value("old");
    EXPECT_FALSE(GetRequiredTagParameter(r, QelSearchParameter::databaseName, 0, value));
    // The old content is cleared, so a caller that ignores the result does not work on with a
    // stale value.
    EXPECT_EQ(S(value), "");
    QelNameKey key;
    EXPECT_FALSE(GetRequiredTagParameterKey(r, QelModifyParameter::mode, 0, key));
    ASSERT_EQ(host.ErrorReports().size(), 2u);
    EXPECT_EQ(host.ErrorReports()[0].message,
              "An &lt;QELSEARCHDATABASE&gt; tag was found but it is missing its "
              "&quot;databaseName&quot; parameter.");
    EXPECT_EQ(host.ErrorReports()[0].hint,
              "Check the &lt;QELSEARCHDATABASE&gt; tag to see if the &quot;databaseName&quot; "
              "parameter is missing or misspelled.");
    EXPECT_EQ(host.ErrorReports()[1].message,
              "An &lt;QELSEARCHDATABASE&gt; tag was found but it is missing its &quot;mode&quot; "
              "parameter.");
    // A missing parameter is reported to the page author but leaves no log entry, unlike
    // ReportErrorAndLog.
    EXPECT_TRUE(host.LogEntries().empty());

    host.AddParameter("databaseName", "People");
    EXPECT_TRUE(GetRequiredTagParameter(r, QelSearchParameter::databaseName, 0, value));
    EXPECT_EQ(S(value), "People");
    // Still the two earlier reports: finding the parameter adds none.
    EXPECT_EQ(host.ErrorReports().size(), 2u);
}

TEST(BridgeOutput, WritesReportsAndLogs)
{
    HostDouble host;
    QelRequest &r = host.Request(QelSelectorTag);
    EXPECT_TRUE(WriteOutput(r, QelString()));
    // Empty output succeeds without a host call, so callers need not test for it first.
    EXPECT_EQ(host.OutputCalls(), 0);
    EXPECT_TRUE(WriteOutput(r, QelString("<p>x</p>")));
    EXPECT_EQ(host.Output(), "<p>x</p>");
    ReportErrorAndLog(
        r, QelString("The database system was unable to open the &quot;x&quot; database."),
        QelString("hint"));
    ASSERT_EQ(host.ErrorReports().size(), 1u);
    EXPECT_EQ(host.ErrorReports()[0].hint, "hint");
    EXPECT_EQ(host.LogEntries(),
              std::vector<std::string>{
                  "The database system was unable to open the &quot;x&quot; database."});
    // The list proves that the empty write sent nothing, and that the report goes out before the
    // log entry. It is compared before YieldToHost.
    EXPECT_EQ(host.CallCodes(), (std::vector<std::string>{"MWtS", "MSEI", "MWtL"}));
    EXPECT_TRUE(YieldToHost(r));
    EXPECT_EQ(host.Yields(), 1);
    EXPECT_TRUE(host.ProtocolErrors().empty()) << host.Trace();
}

TEST(BridgeLanguage, CellPresetToZeroIsReturnedWhateverTheStatus)
{
    HostDouble host;
    QelRequest &r = host.Request(QelSelectorTag);
    EXPECT_EQ(GetLanguage(r), static_cast<uint32_t>(QelLanguageEnglish));
    host.SetLanguage(QelLanguageFrench);
    EXPECT_EQ(GetLanguage(r), static_cast<uint32_t>(QelLanguageFrench));
    host.LeaveLanguageCellAlone();
    // The host leaves the cell alone, so the preset 0 shows through. Without the preset the result
    // would be whatever the memory held, or the French value of the call before.
    EXPECT_EQ(GetLanguage(r), 0u);
    host.SetLanguage(QelLanguageSpanish);
    // The handler fills the cell and still returns a failure. The bridge must hand on the value
    // from the cell and ignore the status.
    host.OnService("MGDL", [](const qeltest::RawCall &raw) {
        raw.SetCell(5, QelLanguageSpanish);
        return static_cast<uint32_t>(QelStatusFailed);
    });
    EXPECT_EQ(GetLanguage(r), static_cast<uint32_t>(QelLanguageSpanish));
    EXPECT_TRUE(host.ProtocolErrors().empty()) << host.Trace();
}

TEST(BridgeRegistration, SendsIdentityAndTagsWithFlags)
{
    HostDouble host;
    QelRequest &r = host.Request(QelSelectorInitialize);
    EXPECT_TRUE(RegisterModuleName(r, QelModuleIdentity::name));
    EXPECT_TRUE(RegisterTag(r, QelTagName::searchDatabase, 0x12));
    // Set after the first registration, so that one is recorded and the second is refused. This is
    // why a single tag is expected below.
    host.Fail("MRfT", QelStatusFailed);
    EXPECT_FALSE(RegisterTag(r, QelTagName::editDatabase, 0x20));
    EXPECT_EQ(host.ModuleName(), "Database Module");
    ASSERT_EQ(host.RegisteredTags().size(), 1u);
    EXPECT_EQ(host.RegisteredTags()[0].first, "qelSearchDatabase");
    EXPECT_EQ(host.RegisteredTags()[0].second, 0x12u);
    EXPECT_TRUE(host.ProtocolErrors().empty()) << host.Trace();
}

// A named data source always gets its connection text (its odbc.ini entry
// may hold the login); only a tag naming none uses the internal databases.
TEST(BridgeDatabaseSystem, ConnectionTextWheneverADataSourceIsNamed)
{
    // The connection text joins source, user and password with commas and keeps the commas of
    // empty parts: "Sales" alone gives "Sales,,". With an empty source the user and password are
    // not sent at all.
    struct Case {
        const char *source, *user, *password, *connection;
    } cases[] = {
        {"Sales", "ann", "secret", "Sales,ann,secret"},
        {"Sales", "ann", "", "Sales,ann,"},
        {"Sales", "", "", "Sales,,"},
        {"", "ann", "secret", ""},
    };
    for (const Case &k : cases) {
        HostDouble host;
        QelRequest &r = host.Request(QelSelectorTag);
        EXPECT_EQ(
            StartDatabaseSystem(r, QelString(k.source), QelString(k.user), QelString(k.password)),
            0u);
        EXPECT_EQ(host.ConnectionText(), k.connection);
        // With no source the call must carry no text argument, rather than an empty one.
        EXPECT_EQ(host.LastCall("MIni").texts.size(), std::string(k.connection).empty() ? 0u : 1u);
        EXPECT_EQ(StopDatabaseSystem(r), 0u);
        EXPECT_FALSE(host.DatabaseSystemRunning());
        EXPECT_TRUE(host.ProtocolErrors().empty()) << host.Trace();
    }
}

// Gives each test an open "People" database with a record that has all six fields set and a second
// that has only a name. The closing checks on handles and protocol errors run for each test, so a
// test must close what it opens beyond the shared handle.
class BridgeDatabase : public ::testing::Test {
protected:
    void SetUp() override
    {
        qeltest::FakeDatabase &db = host.AddDatabase("People");
        db.AddField("Name", FieldInfo(QelTypeText, 40, QelFieldIndexed));
        db.AddField("Age", FieldInfo(QelTypeInteger));
        db.AddField("Size", FieldInfo(QelTypeUInteger));
        // The value exceeds 2147483647, so reading it through a signed 32-bit type would give a
        // wrong number.
        db.AddField("Score", FieldInfo(QelTypeFloat));
        db.AddField("Amount", FieldInfo(QelTypeNumber, 20));
        db.AddField("Active", FieldInfo(QelTypeBoolean));
        db.AddRecord({{"Name", "Ann"},
                      {"Age", "-31"},
                      {"Size", "4000000000"},
                      {"Score", "1.5"},
                      {"Amount", "12.5"},
                      {"Active", "1"}});
        db.AddRecord({{"Name", "Bob"}});
        // The system has to run before a database is opened. TearDown undoes both in reverse
        // order.
        StartDatabaseSystem(r, QelString(), QelString(), QelString());
        ASSERT_EQ(OpenDatabase(r, QelString("People"), QelAccessShared, QelString(), handle), 0u);
    }
    void TearDown() override
    {
        CloseDatabase(r, handle);
        StopDatabaseSystem(r);
        EXPECT_EQ(host.OpenHandles(), 0);
        EXPECT_TRUE(host.ProtocolErrors().empty()) << host.Trace();
    }

    // Must stay declared before the request: members are initialized in this order, and the
    // reference below is obtained from this object.
    HostDouble host;
    QelRequest &r = host.Request(QelSelectorTag);
    QelDatabaseHandle handle = 0;
};

TEST_F(BridgeDatabase, OpenFailureLeavesTheHandle)
{
    host.Fail("MDOp", QelStatusFailed, 1);
    QelDatabaseHandle other = 99;
    EXPECT_EQ(OpenDatabase(r, QelString("People"), QelAccessExclusive, QelString("ID"), other),
              static_cast<uint32_t>(QelStatusFailed));
    EXPECT_EQ(other, 99u);
    // The call carries a handle cell preset to 0, not the caller's 99. The bridge works on its own
    // cell and copies it out only on success.
    EXPECT_EQ(host.LastCall("MDOp").cells, (std::vector<uint32_t>{0, QelAccessExclusive}));
    EXPECT_EQ(host.LastCall("MDOp").texts, (std::vector<std::string>{"People", "ID"}));
}

TEST_F(BridgeDatabase, FieldsAndTypes)
{
    EXPECT_EQ(CountFields(r, handle), 6u);
    QelString name("before");
    uint32_t info = 7;
    // Indexes start at 0, so 4 is the fifth field and 6 is the first one past the end. The failed
    // call must leave both name and info as the successful one set them.
    EXPECT_EQ(GetFieldAt(r, handle, 4, name, info), 0u);
    EXPECT_EQ(S(name), "Amount");
    EXPECT_EQ(info, FieldInfo(QelTypeNumber, 20));
    EXPECT_EQ(GetFieldAt(r, handle, 6, name, info), static_cast<uint32_t>(QelStatusNotFound));
    EXPECT_EQ(S(name), "Amount");
    EXPECT_EQ(info, FieldInfo(QelTypeNumber, 20));

    // Asked for in lower case and found as "Name": the double ignores case in field names.
    EXPECT_EQ(GetFieldInfo(r, handle, QelString("name"), info), 0u);
    EXPECT_EQ(info, FieldInfo(QelTypeText, 40, QelFieldIndexed));
    EXPECT_EQ(GetFieldInfo(r, handle, QelString("Nope"), info),
              static_cast<uint32_t>(QelStatusNotFound));
    // Here a failure does change the output. A lookup by name clears the info word, while a lookup
    // by index leaves it alone.
    EXPECT_EQ(info, 0u);
    EXPECT_EQ(GetTypeInfo(r, QelString("Counter"), info), 0u);
    EXPECT_EQ(info, FieldInfo(QelTypeUInteger, 0, QelFieldAutoUnique));
    // The database has records, so the double refuses new fields.
    EXPECT_EQ(AddField(r, handle, QelString("Extra"), FieldInfo(QelTypeText)),
              static_cast<uint32_t>(QelStatusNotAllowed));
    EXPECT_EQ(host.LastCall("MFAd").cells, (std::vector<uint32_t>{handle, FieldInfo(QelTypeText)}));
}

TEST_F(BridgeDatabase, TypedValuesInEveryForm)
{
    ASSERT_EQ(MoveToFirstRecord(r, handle), 0u);
    EXPECT_EQ(S(GetFieldValueText(r, handle, QelString("Name"))), "Ann");
    EXPECT_EQ(GetFieldValueSigned(r, handle, QelString("Age")), -31);
    EXPECT_EQ(GetFieldValueUnsigned(r, handle, QelString("Size")), 4000000000u);
    EXPECT_EQ(GetFieldValueFloating(r, handle, QelString("Score")), 1.5);
    EXPECT_TRUE(GetFieldValueBoolean(r, handle, QelString("Active")));
    // The expected text goes through the same host precision and scale as the value read, so the
    // comparison does not depend on how many decimals that scale prints.
    EXPECT_EQ(S(GetFieldValueNumber(r, handle, QelString("Amount")).ToText()),
              S(QelDecimal(QelDecimal::HostPrecision, QelDecimal::HostScale, QelString("12.5"))
                    .ToText()));
    // A missing field reads as false / 0 / "", like a stored empty value.
    EXPECT_FALSE(GetFieldValueBoolean(r, handle, QelString("Missing")));
    EXPECT_EQ(GetFieldValueSigned(r, handle, QelString("Missing")), 0);
    EXPECT_EQ(GetFieldValueFloating(r, handle, QelString("Missing")), 0.0);
    EXPECT_EQ(S(GetFieldValueLongText(r, handle, QelString("Missing"))), "");

    struct Case {
        // Each row calls one typed setter, and the loop then checks the form in which it reached
        // the host: a boolean goes as the unsigned value 0 and a decimal as text.
        std::function<uint32_t()> set;
        const char *field;
        uint32_t valueType;
        const char *value;
    } cases[] = {
        {[&] { return SetFieldValueBoolean(r, handle, QelString("Active"), false); }, "Active",
         QelValueUnsigned, "0"},
        {[&] { return SetFieldValueSigned(r, handle, QelString("Age"), -7); }, "Age",
         QelValueSigned, "-7"},
        {[&] { return SetFieldValueUnsigned(r, handle, QelString("Size"), 4294967295u); }, "Size",
         QelValueUnsigned, "4294967295"},
        {[&] { return SetFieldValueFloating(r, handle, QelString("Score"), 2.25); }, "Score",
         QelValueDouble, "2.25"},
        {[&] {
             return SetFieldValueNumber(r, handle, QelString("Amount"),
                                        QelDecimal(QelString("3.75")));
         },
         "Amount", QelValueText, "3.75"},
        {[&] { return SetFieldValueText(r, handle, QelString("Name"), QelString("Cy")); }, "Name",
         QelValueText, "Cy"},
        {[&] { return SetFieldValueLongText(r, handle, QelString("Name"), QelString("")); }, "Name",
         QelValueText, ""},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(k.set(), 0u) << k.field;
        qeltest::HostCall call = host.LastCall("MFSV");
        EXPECT_EQ(call.texts.at(0), k.field);
        EXPECT_EQ(call.valueType, k.valueType) << k.field;
        EXPECT_EQ(call.value, k.value) << k.field;
    }
    EXPECT_EQ(UpdateRecord(r, handle), 0u);
    EXPECT_EQ(S(GetFieldValueText(r, handle, QelString("Name"))), "");
}

TEST_F(BridgeDatabase, RecordsSearchesAndMoves)
{
    EXPECT_EQ(CountRecords(r, handle), 2u);
    // A search without a match succeeds. The empty result shows in the count of 0, and in the
    // end-of-file status when moving to the first record.
    EXPECT_EQ(Search(r, handle, QelString("Name = 'Nobody'")), 0u);
    EXPECT_EQ(CountSearchResults(r, handle), 0u);
    EXPECT_EQ(MoveToFirstRecord(r, handle), static_cast<uint32_t>(QelStatusEndOfFile));
    EXPECT_EQ(ClearSearch(r, handle), 0u);
    // An empty condition selects all records, so both are found again.
    EXPECT_EQ(Search(r, handle, QelString("")), 0u);
    EXPECT_EQ(CountSearchResults(r, handle), 2u);
    EXPECT_EQ(MoveToRecord(r, handle, QelString("2")), 0u);
    EXPECT_EQ(S(GetFieldValueText(r, handle, QelString("Name"))), "Bob");
    EXPECT_EQ(MoveToPreviousRecord(r, handle), 0u);
    // The move before went from Bob back to Ann, the first record, so this one runs off the start.
    EXPECT_EQ(MoveToPreviousRecord(r, handle), static_cast<uint32_t>(QelStatusBeginOfFile));
    EXPECT_EQ(MoveToLastRecord(r, handle), 0u);
    EXPECT_EQ(MoveToNextRecord(r, handle), static_cast<uint32_t>(QelStatusEndOfFile));
    EXPECT_EQ(MoveToFirstRecord(r, handle), 0u);
    EXPECT_EQ(JumpRecords(r, handle, 1), 0u);
    // The jump distance travels as its own cell next to the handle. From Ann, a distance of 1
    // lands on Bob.
    EXPECT_EQ(host.LastCall("MMJp").cells, (std::vector<uint32_t>{handle, 1}));
    EXPECT_EQ(S(GetFieldValueText(r, handle, QelString("Name"))), "Bob");

    // Record IDs go with their length only.
    EXPECT_EQ(DeleteRecord(r, handle, QelString("17")), static_cast<uint32_t>(QelStatusNotFound));
    EXPECT_EQ(host.LastCall("MRDl").texts, std::vector<std::string>{"17"});
    // The second cell marks the ID as text, although its characters are digits.
    EXPECT_EQ(host.LastCall("MRDl").cells, (std::vector<uint32_t>{handle, QelValueText}));
    EXPECT_EQ(DeleteRecord(r, handle, QelString("1")), 0u);
    // A new record is started, filled, and only then added, and it is the current one afterwards.
    // Its ID is 3, not the 1 that was just freed.
    EXPECT_EQ(NewRecord(r, handle), 0u);
    EXPECT_EQ(SetFieldValueText(r, handle, QelString("Name"), QelString("Dee")), 0u);
    EXPECT_EQ(AddRecord(r, handle), 0u);
    EXPECT_EQ(S(GetFieldValueText(r, handle, QelString("QELIDFIELD"))), "3");
    EXPECT_EQ(DeleteAllRecords(r, handle), 0u);
    EXPECT_EQ(CountRecords(r, handle), 0u);
    // The quote is left open, so the search is refused as malformed, and the error text asked for
    // next must not be empty.
    EXPECT_EQ(Search(r, handle, QelString("Name = 'x")), static_cast<uint32_t>(QelStatusMalformed));
    EXPECT_EQ(S(GetDatabaseErrorText(r, handle)).empty(), false);
}

// The count is handed over even when the call fails, so a caller can tell how many records went
// through before the failure: 1 for the export and 4 for the import here.
TEST_F(BridgeDatabase, ExportAndImportCountsWhateverTheStatus)
{
    uint32_t count = 99;
    EXPECT_EQ(ExportRecords(r, handle, QelString("/t/out.csv"), QelString(""), count), 0u);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(host.Exports().size(), 1u);
    EXPECT_EQ(host.Exports()[0].path, "/t/out.csv");
    EXPECT_EQ(host.Exports()[0].fields, "");
    host.SetExportAnswer(QelStatusFailed, 1);
    EXPECT_EQ(ExportRecords(r, handle, QelString("/t/out.csv"), QelString("Name,Age"), count),
              static_cast<uint32_t>(QelStatusFailed));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(host.Exports()[1].fields, "Name,Age");
    host.SetImportAnswer(QelStatusBadValue, 4);
    EXPECT_EQ(ImportRecords(r, handle, QelString("/t/in.csv"), count),
              static_cast<uint32_t>(QelStatusBadValue));
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(host.Imports(), std::vector<std::string>{"/t/in.csv"});
}

TEST_F(BridgeDatabase, DatabasesCreateListDelete)
{
    EXPECT_EQ(CreateDatabase(r, QelString("Orders")), 0u);
    // Names that differ only in case count as the same database, so the second create is refused
    // and the total stays at 2.
    EXPECT_EQ(CreateDatabase(r, QelString("orders")), static_cast<uint32_t>(QelStatusNotUnique));
    EXPECT_EQ(CountDatabases(r), 2u);
    QelString name;
    EXPECT_EQ(GetDatabaseNameAt(r, 1, name), 0u);
    EXPECT_EQ(S(name), "Orders");
    EXPECT_EQ(GetDatabaseNameAt(r, 2, name), static_cast<uint32_t>(QelStatusNotFound));
    EXPECT_EQ(S(name), "Orders");
    EXPECT_EQ(DeleteDatabase(r, QelString("Orders")), 0u);
    host.Fail("MDCt", QelStatusFailed);
    // A failed count reads as 0, so a loop over the databases simply does not run.
    EXPECT_EQ(CountDatabases(r), 0u);
    EXPECT_EQ(S(GetDatabaseName(r, handle)), "People");
}

TEST(BridgeOdbc, WordsAndTypesByIndexAndKey)
{
    HostDouble host;
    QelRequest &r = host.Request(QelSelectorTag);
    // Two different words, so a bridge function that read the wrong one would be noticed.
    host.SetOdbcCapabilities(0x11, 0x22);
    host.AddOdbcType("INTEGER", FieldInfo(QelTypeSqlInteger, 10));
    host.AddOdbcType("COUNTER", FieldInfo(QelTypeSqlInteger, 10, QelFieldAutoUnique));
    EXPECT_EQ(GetOdbcCapabilities(r), 0x11u);
    EXPECT_EQ(GetOdbcCursorCapabilities(r), 0x22u);
    EXPECT_EQ(CountOdbcTypes(r), 2u);
    QelString name;
    uint32_t info = 0;
    // Both types share the same base type, and the flag decides between them: with it the search
    // passes over "INTEGER", listed first, and gives "COUNTER". The length 0 in the key does not
    // prevent a match with the stored 10.
    EXPECT_EQ(GetOdbcTypeName(r, FieldInfo(QelTypeSqlInteger, 0, QelFieldAutoUnique), name, info),
              0u);
    EXPECT_EQ(S(name), "COUNTER");
    EXPECT_EQ(GetOdbcTypeName(r, FieldInfo(QelTypeSqlInteger), name, info), 0u);
    EXPECT_EQ(S(name), "INTEGER");
    // The info word comes back as the host's full entry with length 10, not as the key that was
    // passed in.
    EXPECT_EQ(info, FieldInfo(QelTypeSqlInteger, 10));
    EXPECT_EQ(GetOdbcTypeAt(r, 5, name, info), static_cast<uint32_t>(QelStatusNotFound));
    // Past the last type both outputs are cleared, so the values of the lookup before do not
    // survive.
    EXPECT_EQ(S(name), "");
    EXPECT_EQ(info, 0u);
    EXPECT_TRUE(host.ProtocolErrors().empty()) << host.Trace();
}

} // namespace
