// The ODBC data source backend through the database dispatcher, against a
// real driver: the SQLite ODBC driver (QEL_ODBC_DRIVER_SQLITE) or psqlODBC
// on the test run's PostgreSQL server (QEL_ODBC_DRIVER_POSTGRES). The same
// scenarios run on both.
#include <gtest/gtest.h>

#include "server/engine/engine.h"
#include "server/odbc/odbc_backend.h"
#include "server/odbc/odbc_catalog_cache.h"
#include "tests/engine/engine_client.h"
#include "tests/odbc/odbc_test_support.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace qeltest {
namespace {

constexpr uint32_t Code(uint32_t info)
{
    return (info >> 16) & 0xFF;
}

class OdbcBackendTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        OdbcConfiguration::Get();
        qelhost::InstallOdbcDataSources();
    }

    void SetUp() override
    {
        std::string error;
        engine = qelhost::OpenEngine(site.Settings(), &error);
        ASSERT_TRUE(engine) << error;
        client = std::make_unique<Client>(engine);
#ifdef QEL_ODBC_DRIVER_POSTGRES
        ASSERT_TRUE(OdbcConfiguration::Get().HasPostgres())
            << "the PostgreSQL server of the test run is not running";
        connection = OdbcConfiguration::Get().PostgresConnection();
#else
        connection = OdbcConfiguration::Get().SqliteConnection();
#endif
        ASSERT_EQ(0u, client->StartWith(connection)) << client->ErrorText(0);
        // Each test has tables of its own on the shared server.
        prefix = std::string("t_") +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_";
        DropOwnTables();
    }

    void TearDown() override
    {
        if (!client)
            return;
        client->Stop(); // closes what the test left open
        if (client->StartWith(connection) == 0) {
            DropOwnTables();
            client->Stop();
        }
    }

    void DropOwnTables()
    {
        for (const std::string &name : client->DatabaseNames())
            if (name.rfind(prefix, 0) == 0)
                client->Delete(name);
    }

    // A new table of the given fields, open in the mode.
    uint32_t MakeTable(const std::string &name,
                       const std::vector<std::pair<std::string, uint32_t>> &fields,
                       uint32_t mode = QelAccessShared, const std::string &id = "")
    {
        uint32_t h = client->OpenOk(name, QelAccessExclusive, id);
        for (const auto &field : fields)
            EXPECT_EQ(0u, client->AddField(h, field.first, field.second))
                << field.first << ": " << client->ErrorText(h);
        if (mode == QelAccessExclusive)
            return h;
        client->Close(h);
        return client->OpenOk(name, mode, id);
    }

    // The People table: a counter ID, a name, an age, a balance, a flag.
    uint32_t MakePeople()
    {
        std::string people = prefix + "People";
        uint32_t h = MakeTable(people,
                               {{"ID", Info(QelTypeInteger, QelFieldAutoUnique)},
                                {"Name", Info(QelTypeText, QelFieldIndexed, 40)},
                                {"Age", Info(QelTypeInteger)},
                                {"Balance", Info(QelTypeNumber, 0, 12)},
                                {"Active", Info(QelTypeBoolean)}},
                               QelAccessShared, "ID");
        const char *rows[][4] = {{"Smith", "41", "10.5", "true"},
                                 {"Jones", "29", "0", "false"},
                                 {"Adams", "35", "-3.25", "true"},
                                 {"Baker", "29", "7", "true"},
                                 {"Lee; DROP TABLE x", "-2", "0", "false"}};
        for (auto &row : rows)
            EXPECT_EQ(0u, client->AddRecord(h, {{"Name", row[0]},
                                                {"Age", row[1]},
                                                {"Balance", row[2]},
                                                {"Active", row[3]}}))
                << client->ErrorText(h);
        return h;
    }

    std::string Ids(uint32_t h, const std::string &criteria)
    {
        uint32_t status = client->Search(h, criteria);
        if (status != 0)
            return Fourcc(status) + ": " + client->ErrorText(h);
        std::string ids;
        for (const std::string &id : client->Column(h, "ID"))
            ids += (ids.empty() ? "" : ",") + id;
        return ids;
    }

    SiteFolder site;
    std::shared_ptr<qelhost::Engine> engine;
    std::unique_ptr<Client> client;
    std::string connection, prefix;
};

TEST_F(OdbcBackendTest, ConnectionFailuresNeverShowThePassword)
{
    const std::string injected = (OdbcConfiguration::Get().Folder() / "injected.db").string();
    struct Case {
        std::string connection;
        uint32_t status;
        std::string says;
    } cases[] = {
        {"no_such_source,someone,pa55word-xyz", QelStatusFailed, "could not be reached"},
        {"qel_sqlite;DRIVER=/tmp/evil.so,someone,pa55word-xyz", QelStatusFailed,
         "not a valid ODBC data source name"},
        // The SQLite driver splits at every ";", braces or not: a user or
        // password must not add settings such as another database file or
        // an extension library to load.
        {"qel_sqlite,x;Database=" + injected + ";,pa55word-xyz", QelStatusFailed, "user name"},
        {"qel_sqlite,someone,pa55word-xyz;LoadExt=/nonexistent/qel-ext.so;", QelStatusFailed,
         "password"},
        {"qel_sqlite,someone,pa55word-xyz}};Database=" + injected + ";", QelStatusFailed,
         "password"},
#ifdef QEL_ODBC_DRIVER_POSTGRES
        {"qel_pg,qeladmin,pa55word-xyz", QelStatusFailed, "could not be reached"},
#endif
    };
    for (const Case &c : cases) {
        Client other(engine);
        EXPECT_EQ(Fourcc(c.status), Fourcc(other.StartWith(c.connection))) << c.connection;
        std::string text = other.service().LastErrorText();
        EXPECT_NE(std::string::npos, text.find(c.says)) << text;
        EXPECT_EQ(std::string::npos, text.find("pa55word")) << text;
    }
    EXPECT_FALSE(std::filesystem::exists(injected));
}

TEST_F(OdbcBackendTest, ConnectionsArePooledBetweenTagCalls)
{
    client->Stop();
    size_t idle = qelhost::PooledConnectionCount();
    ASSERT_GE(idle, 1u);
    ASSERT_EQ(0u, client->StartWith(connection));
    EXPECT_EQ(idle - 1, qelhost::PooledConnectionCount()); // the idle one was taken again
}

TEST_F(OdbcBackendTest, TablesAreDatabasesAndColumnsAreFields)
{
    std::string name = prefix + "Shop";
    uint32_t h = MakeTable(name,
                           {{"Code", Info(QelTypeInteger, QelFieldAutoUnique)},
                            {"Label", Info(QelTypeText, QelFieldUnique, 30)},
                            {"Price", Info(QelTypeFloat, QelFieldIndexed)},
                            {"Story", Info(QelTypeLongText)},
                            {"Paid", Info(QelTypeBoolean)}},
                           QelAccessExclusive);
    std::vector<std::string> names = client->DatabaseNames();
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), name));
    EXPECT_EQ((std::vector<std::string>{"Code", "Label", "Price", "Story", "Paid"}),
              client->FieldNames(h));
    uint32_t info = 0;
    ASSERT_EQ(0u, client->FieldInfo(h, "code", &info)); // names ignore case
    EXPECT_EQ(0x44u, Code(info));
    EXPECT_TRUE(info & QelFieldAutoUnique) << std::hex << info;
    EXPECT_TRUE(info & QelFieldUnique) << std::hex << info;
    ASSERT_EQ(0u, client->FieldInfo(h, "Label", &info));
    EXPECT_TRUE(Code(info) == 0x4C || Code(info) == 0x41) << std::hex << info;
    EXPECT_EQ(30u, info & 0xFFFF);
    EXPECT_EQ(QelFieldIndexed | QelFieldUnique, info & (QelFieldIndexed | QelFieldUnique));
    ASSERT_EQ(0u, client->FieldInfo(h, "Price", &info));
    EXPECT_TRUE(Code(info) == 0x48 || Code(info) == 0x46) << std::hex << info;
    EXPECT_EQ(QelFieldIndexed, info & (QelFieldIndexed | QelFieldUnique));
    ASSERT_EQ(0u, client->FieldInfo(h, "Paid", &info));
    EXPECT_EQ(0x87u, Code(info)) << std::hex << info;
    // The unique-ID name stands for the primary key.
    ASSERT_EQ(0u, client->FieldInfo(h, "QELIDFIELD", &info));
    EXPECT_EQ(0x44u, Code(info));
    // Field names of the type's key come from the type list.
    uint32_t key = info & 0x01FF0000, typeInfo = 0;
    std::vector<char> buffer(64);
    uint32_t size = 64;
    ASSERT_EQ(0u, client->Call(QelDbGetOdbcTypeName, A(&key), A(buffer.data()), A(&size), 0, 0,
                               A(&typeInfo)));
    EXPECT_FALSE(std::string(buffer.data(), size).empty());
    EXPECT_EQ(key & 0x00FF0000, typeInfo & 0x00FF0000);

    EXPECT_EQ(Fourcc(QelStatusNotUnique), Fourcc(client->AddField(h, "LABEL", Info(QelTypeText))));
    EXPECT_EQ(Fourcc(QelStatusBadValue),
              Fourcc(client->AddField(h, "bad name\"; DROP TABLE x", Info(QelTypeText))));
    ASSERT_EQ(0u, client->Named(QelDbDeleteField, "Story", h)) << client->ErrorText(h);
    EXPECT_EQ((std::vector<std::string>{"Code", "Label", "Price", "Paid"}), client->FieldNames(h));
    EXPECT_EQ(Fourcc(QelStatusNotFound), Fourcc(client->Named(QelDbDeleteField, "Story", h)));
    ASSERT_EQ(0u, client->AddRecord(h, {{"Label", "x"}})) << client->ErrorText(h);
    EXPECT_EQ(Fourcc(QelStatusNotUnique), Fourcc(client->AddRecord(h, {{"Label", "x"}})))
        << client->ErrorText(h);
    EXPECT_EQ(Fourcc(QelStatusNotAllowed), Fourcc(client->AddField(h, "Later", Info(QelTypeText))));
    client->Close(h);

    EXPECT_EQ(Fourcc(QelStatusNotUnique), Fourcc(client->Create(name)));
    ASSERT_EQ(0u, client->Delete(name)) << client->ErrorText(0);
    names = client->DatabaseNames();
    EXPECT_EQ(names.end(), std::find(names.begin(), names.end(), name));
    EXPECT_EQ(Fourcc(QelStatusNotFound), Fourcc(client->Delete(name)));
    // A name that is no table opens empty and leaves nothing behind.
    h = client->OpenOk(prefix + "Nothing");
    EXPECT_EQ(0u, client->CountOf(QelDbCountFields, h));
    EXPECT_EQ(Fourcc(QelStatusEndOfFile), Fourcc(client->Simple(QelDbMoveToFirstRecord, h)));
    client->Close(h);
    ASSERT_EQ(0u, client->Create(prefix + "Made")) << client->ErrorText(0);
    names = client->DatabaseNames();
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), prefix + "Made"));
    EXPECT_EQ(names.end(), std::find(names.begin(), names.end(), prefix + "Nothing"));
}

TEST_F(OdbcBackendTest, ValuesInEveryForm)
{
    uint32_t h = MakePeople();
    ASSERT_EQ(0u, client->Search(h, "Name = 'Smith'"));
    ASSERT_EQ(0u, client->Simple(QelDbMoveToFirstRecord, h));
    EXPECT_EQ("Smith", client->Text(h, "Name"));
    EXPECT_EQ("10.5", client->Text(h, "Balance").substr(0, 4));
    uint32_t value = 0;
    EXPECT_EQ(0u, client->GetNumber(h, "Active", QelValueUnsigned, &value));
    EXPECT_EQ(1u, value);
    EXPECT_EQ(0u, client->GetNumber(h, "Age", QelValueSigned, &value));
    EXPECT_EQ(41u, value);
    double d = 0;
    EXPECT_EQ(0u, client->GetDouble(h, "Balance", &d));
    EXPECT_DOUBLE_EQ(10.5, d);
    std::string id = client->Text(h, "ID");

    // Typed writes, then an update of the current record.
    EXPECT_EQ(0u, client->SetNumber(h, "Age", QelValueSigned, uint32_t(-7)));
    EXPECT_EQ(0u, client->SetNumber(h, "Active", QelValueUnsigned, 0));
    EXPECT_EQ(0u, client->SetDouble(h, "Balance", 2.75));
    EXPECT_EQ(0u, client->SetText(h, "Name", "Smith-O'Neil"));
    EXPECT_EQ(Fourcc(QelStatusNotAllowed), Fourcc(client->SetText(h, "ID", "99")));
    EXPECT_EQ(Fourcc(QelStatusBadValue), Fourcc(client->SetText(h, "Age", "12abc")));
    EXPECT_EQ(Fourcc(QelStatusBadValue), Fourcc(client->SetText(h, "Age", "99999999999")));
    EXPECT_EQ(Fourcc(QelStatusBadValue), Fourcc(client->SetText(h, "Active", "maybe")));
    EXPECT_EQ(Fourcc(QelStatusNotFound), Fourcc(client->SetText(h, "Nope", "1")));
    ASSERT_EQ(0u, client->Simple(QelDbUpdateRecord, h)) << client->ErrorText(h);
    client->Close(h);

    h = client->OpenOk(prefix + "People", QelAccessShared, "ID");
    ASSERT_EQ(0u, client->ById(QelDbMoveToRecord, h, id)) << client->ErrorText(h);
    EXPECT_EQ("Smith-O'Neil", client->Text(h, "Name"));
    EXPECT_EQ("-7", client->Text(h, "Age"));
    EXPECT_EQ(0u, client->GetNumber(h, "Active", QelValueUnsigned, &value));
    EXPECT_EQ(0u, value);
    EXPECT_EQ(0u, client->GetDouble(h, "Balance", &d));
    EXPECT_DOUBLE_EQ(2.75, d);
    EXPECT_EQ(Fourcc(QelStatusNotFound), Fourcc(client->ById(QelDbMoveToRecord, h, "999999")));
    EXPECT_EQ(Fourcc(QelStatusNotFound), Fourcc(client->ById(QelDbMoveToRecord, h, "1 OR 1=1")));
    EXPECT_EQ(5u, client->CountOf(QelDbCountRecords, h));
    client->Close(h);

    // A whole number past the 64-bit range is refused, not stored rounded.
    h = MakeTable(
        prefix + "Big",
        {{"ID", Info(QelTypeInteger, QelFieldAutoUnique)}, {"Big", Info(QelTypeUInteger)}},
        QelAccessShared, "ID");
    ASSERT_EQ(0u, client->Simple(QelDbNewRecord, h));
    EXPECT_EQ(Fourcc(QelStatusBadValue), Fourcc(client->SetText(h, "Big", "99999999999999999999")));
    EXPECT_EQ(Fourcc(QelStatusBadValue), Fourcc(client->SetText(h, "Big", "9223372036854775808")));
    ASSERT_EQ(0u, client->SetText(h, "Big", "9223372036854775807"));
    ASSERT_EQ(0u, client->Simple(QelDbAddRecord, h)) << client->ErrorText(h);
    ASSERT_EQ(0u, client->Search(h, ""));
    EXPECT_EQ((std::vector<std::string>{"9223372036854775807"}), client->Column(h, "Big"));
}

TEST_F(OdbcBackendTest, CriteriaSelectAndOrder)
{
    uint32_t h = MakePeople();
    struct Case {
        const char *criteria;
        const char *names;
    } cases[] = {
        {"", "Smith,Jones,Adams,Baker,Lee; DROP TABLE x"},
        {"ORDER BY Name", "Adams,Baker,Jones,Lee; DROP TABLE x,Smith"},
        {"Age = 29 ORDER BY Name DESC", "Jones,Baker"},
        {"Age >= 30 AND Active = 'true' ORDER BY Age", "Adams,Smith"},
        {"Age < 0 OR Name = 'Jones'", "Jones,Lee; DROP TABLE x"},
        {"NOT (Age = 29) ORDER BY Balance", "Adams,Lee; DROP TABLE x,Smith"},
        {"Name BEGINSWITH 'Ba'", "Baker"},
        {"Name CONTAINS 'DROP'", "Lee; DROP TABLE x"},
        {"Name ENDSWITH 's'", "Jones,Adams"},
        {"Balance > 5 ORDER BY Balance DESC", "Smith,Baker"},
        {"Balance = 0 ORDER BY Name", "Jones,Lee; DROP TABLE x"},
        {"Age <> 29 AND Age != 41", "Adams,Lee; DROP TABLE x"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(0u, client->Search(h, c.criteria)) << c.criteria << ": " << client->ErrorText(h);
        std::string names;
        for (const std::string &name : client->Column(h, "Name"))
            names += (names.empty() ? "" : ",") + name;
        EXPECT_EQ(c.names, names) << c.criteria;
    }
    ASSERT_EQ(0u, client->Search(h, "Age = 29"));
    EXPECT_EQ(2u, client->CountOf(QelDbCountSearchResults, h));
    struct Bad {
        const char *criteria;
        uint32_t status;
        const char *error;
    } bad[] = {
        {"Town = 'x'", QelStatusNotFound, "Town"},
        {"ORDER BY Zip", QelStatusNotFound, "Zip"},
        {"Age = 'abc'", QelStatusMalformed,
         "The value for the field Age is not a number at character 7."},
        {"Age CONTAINS '3'", QelStatusMalformed,
         "The comparison contains needs a text field, and Age is not one at character 14."},
        {"Name = 'x'; DELETE FROM t", QelStatusMalformed, "Unexpected \";\" at character 11."},
    };
    for (const Bad &b : bad) {
        EXPECT_EQ(Fourcc(b.status), Fourcc(client->Search(h, b.criteria))) << b.criteria;
        EXPECT_EQ(b.error, client->ErrorText(h)) << b.criteria;
    }
}

// Joins n terms, alternating first and second, with the connective ("OR",
// "AND", or "mixed" for AND and OR in turn).
std::string Chain(size_t n, const std::string &first, const std::string &second,
                  const std::string &connective)
{
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        if (i > 0)
            text += connective == "mixed" ? (i % 2 ? " AND " : " OR ") : " " + connective + " ";
        text += i % 2 ? second : first;
    }
    return text;
}

std::string Nested(size_t depth, const std::string &inner, const std::string &open = "(")
{
    std::string text;
    for (size_t i = 0; i < depth; ++i)
        text += open;
    return text + inner + std::string(depth, ')');
}

// The same texts as on the internal databases: the right records or a clear
// refusal, and the connection still serves the next search.
TEST_F(OdbcBackendTest, CriteriaOfAnyShapeGiveTheRightRecordsOrAClearRefusal)
{
    uint32_t h = MakePeople();
    const std::string chains = Chain(900, "Age = 35", "Age = 41", "OR") + " AND " +
                               Chain(99, "Age > 0", "Age < 50", "AND");
    struct Case {
        std::string what, criteria, ids;
    } cases[] = {
        {"10 OR", Chain(10, "Age = 29", "Age = 41", "OR"), "1,2,4"},
        {"10 AND", Chain(10, "Age > 0", "Age < 40", "AND"), "2,3,4"},
        {"10 mixed", Chain(10, "Age = 29", "Name = 'Jones'", "mixed"), "2"},
        {"1000 OR", Chain(1000, "Age = 29", "Age = 41", "OR"), "1,2,4"},
        {"1000 AND", Chain(1000, "Age > 0", "Age < 40", "AND"), "2,3,4"},
        {"1000 mixed", Chain(1000, "Age = 29", "Name = 'Jones'", "mixed"), "2"},
        {"1001 OR", Chain(1001, "Age = 29", "Age = 41", "OR"),
         "MIFt: The search text holds more than 1000 conditions at character 12001."},
        {"1001 mixed", Chain(1001, "Age = 29", "Name = 'Jones'", "mixed"),
         "MIFt: The search text holds more than 1000 conditions at character 15501."},
        {"16 negated parentheses", Nested(16, "Age = 35", "NOT ("), "3"},
        {"200 parentheses", Nested(200, "Age = 35"),
         "MIFt: The search text is nested too deeply (more than 16 parentheses open at once) at character 17."},
        {"long chains 16 deep", Nested(16, chains, "NOT ("), "1,3"},
        {"64 KB and one byte", "Name = '" + std::string(65536 - 8, 'x') + "'",
         "MIFt: The search text is longer than 65536 bytes."},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.ids, Ids(h, c.criteria)) << c.what;
        EXPECT_EQ("3", Ids(h, "Age = 35")) << c.what;
    }
}

// A statement the data source refuses fails the search itself, with the
// data source's reason: never a count of 0. A Latin-1 value is no such
// case: it reaches a UTF-8 data source converted, and is found or not.
TEST_F(OdbcBackendTest, ASearchTheDataSourceRefusesFailsAsASearch)
{
    uint32_t h = MakePeople();
    EXPECT_EQ(0u, client->Search(h, "Name = 'J\xE9r\xF4me'")) << client->ErrorText(h);
    EXPECT_EQ(0u, client->CountOf(QelDbCountSearchResults, h));
    client->Close(h);
    h = MakeTable(prefix + "Dated",
                  {{"ID", Info(QelTypeInteger, QelFieldAutoUnique)}, {"Day", uint32_t(0x49) << 16}},
                  QelAccessShared, "ID");
    ASSERT_EQ(0u, client->AddRecord(h, {{"Day", "2024-02-29"}})) << client->ErrorText(h);
    const uint32_t status = client->Search(h, "Day = '2024-02-30'");
#ifdef QEL_ODBC_DRIVER_POSTGRES
    // No such date: PostgreSQL refuses the value when the statement runs.
    EXPECT_EQ(Fourcc(QelStatusFailed), Fourcc(status));
    EXPECT_EQ(0u, client->ErrorText(h).rfind("The search could not be run: ", 0))
        << client->ErrorText(h);
    EXPECT_NE(std::string::npos, client->ErrorText(h).find("(22008)")) << client->ErrorText(h);
#else
    // SQLite keeps dates as text: nothing matches.
    EXPECT_EQ(0u, status) << client->ErrorText(h);
    EXPECT_EQ(0u, client->CountOf(QelDbCountSearchResults, h));
#endif
    ASSERT_EQ(0u, client->Search(h, "Day = '2024-02-29'"));
    EXPECT_EQ(1u, client->CountOf(QelDbCountSearchResults, h));
}

TEST_F(OdbcBackendTest, NamesWithNulOrControlBytesAreRefused)
{
    const std::string name = prefix + "People";
    for (const std::string &bad : {name + std::string("\0x", 2), name + "\t", name + "\x7F"}) {
        uint32_t handle = 0;
        EXPECT_EQ(Fourcc(QelStatusBadValue), Fourcc(client->Open(bad, QelAccessExclusive, &handle)))
            << bad;
        EXPECT_EQ(Fourcc(QelStatusBadValue), Fourcc(client->Create(bad))) << bad;
    }
    uint32_t h = client->OpenOk(name, QelAccessExclusive);
    EXPECT_EQ(Fourcc(QelStatusBadValue),
              Fourcc(client->AddField(h, std::string("Name\0x", 6), Info(QelTypeText))));
    EXPECT_EQ("A field name cannot hold a NUL byte or another control character.",
              client->ErrorText(h));
    EXPECT_EQ(0u, client->CountOf(QelDbCountFields, h));
}

TEST_F(OdbcBackendTest, InjectionAttemptsChangeNothing)
{
    uint32_t h = MakePeople();
    const char *attempts[] = {
        "Name = 'x'' OR ''1''=''1'",
        "Name = ''' OR 1=1 --'",
        "Name = 'Smith''); DROP TABLE qel_databases; --'",
        "Name = 'x'' UNION SELECT Name, Name, Name, Name, Name FROM People --'",
        "Name CONTAINS '%'",
        "Name CONTAINS '_'",
        "Name BEGINSWITH '!'",
        "Name = 'x\\'' OR 1=1 --'",
    };
    for (const char *criteria : attempts)
        EXPECT_EQ("", Ids(h, criteria)) << criteria;
    EXPECT_EQ(1u, client->Search(h, "Name = 'Lee; DROP TABLE x'") == 0
                      ? client->Column(h, "Name").size()
                      : 0u);
    struct Name {
        const char *field;
        uint32_t status;
    } names[] = {
        {"Name\" = 'x' OR \"Name", QelStatusMalformed}, {"\"Name\"", QelStatusMalformed},
        {"Name; DROP TABLE x", QelStatusMalformed},     {"Nameless", QelStatusNotFound},
        {"sqlite_master", QelStatusNotFound},           {"pg_catalog", QelStatusNotFound},
    };
    for (const Name &n : names)
        EXPECT_EQ(Fourcc(n.status), Fourcc(client->Search(h, std::string(n.field) + " = 'x'")))
            << n.field;
    // Names given to services are checked against the table's columns.
    EXPECT_EQ(Fourcc(QelStatusNotFound), Fourcc(client->SetText(h, "Name\" = 'y' --", "z")));
    EXPECT_EQ(Fourcc(QelStatusNotFound), Fourcc(client->ById(QelDbDeleteRecord, h, "1 OR 1=1")));
    uint32_t other = 0;
    EXPECT_NE(0u, client->Open("People\"; DROP TABLE \"People", QelAccessShared, &other));
    ASSERT_EQ(0u, client->Search(h, ""));
    EXPECT_EQ(5u, client->CountOf(QelDbCountSearchResults, h));
    EXPECT_EQ(5u, client->CountOf(QelDbCountRecords, h));
}

TEST_F(OdbcBackendTest, MovesPagesAndDeletionGaps)
{
    uint32_t h = MakeTable(prefix + "Numbers",
                           {{"ID", Info(QelTypeInteger, QelFieldAutoUnique)},
                            {"N", Info(QelTypeInteger, QelFieldIndexed)}},
                           QelAccessShared, "ID");
    for (int i = 1; i <= 12; ++i)
        ASSERT_EQ(0u, client->AddRecord(h, {{"N", std::to_string(i)}})) << client->ErrorText(h);
    ASSERT_EQ(0u, client->Search(h, "N > 0 ORDER BY N DESC"));
    EXPECT_EQ(12u, client->CountOf(QelDbCountSearchResults, h));
    // Page 3 of 5: jump from before the first.
    ASSERT_EQ(0u, client->Simple(QelDbMoveToFirstRecord, h));
    ASSERT_EQ(0u, client->Jump(h, 10));
    EXPECT_EQ("2", client->Text(h, "N"));
    ASSERT_EQ(0u, client->Simple(QelDbMoveToNextRecord, h));
    EXPECT_EQ("1", client->Text(h, "N"));
    EXPECT_EQ(Fourcc(QelStatusEndOfFile), Fourcc(client->Simple(QelDbMoveToNextRecord, h)));
    EXPECT_EQ("1", client->Text(h, "N")); // a failed move keeps the record
    ASSERT_EQ(0u, client->Simple(QelDbMoveToPreviousRecord, h));
    EXPECT_EQ("2", client->Text(h, "N"));
    ASSERT_EQ(0u, client->Simple(QelDbMoveToLastRecord, h));
    EXPECT_EQ("1", client->Text(h, "N"));
    ASSERT_EQ(0u, client->Simple(QelDbMoveToFirstRecord, h));
    EXPECT_EQ("12", client->Text(h, "N"));
    EXPECT_EQ(Fourcc(QelStatusBeginOfFile), Fourcc(client->Simple(QelDbMoveToPreviousRecord, h)));
    EXPECT_EQ("12", client->Text(h, "N"));
    EXPECT_EQ(Fourcc(QelStatusEndOfFile),
              Fourcc(client->Jump(h, 20))); // past the end: no current record
    std::string value;
    EXPECT_NE(0u, client->GetText(h, "N", &value));
    // Deleting the current record leaves the cursor in the gap.
    ASSERT_EQ(0u, client->Simple(QelDbMoveToFirstRecord, h));
    ASSERT_EQ(0u, client->Jump(h, 4));
    EXPECT_EQ("8", client->Text(h, "N"));
    std::string id = client->Text(h, "ID");
    ASSERT_EQ(0u, client->ById(QelDbDeleteRecord, h, id)) << client->ErrorText(h);
    ASSERT_EQ(0u, client->Simple(QelDbMoveToNextRecord, h));
    EXPECT_EQ("7", client->Text(h, "N"));
    ASSERT_EQ(0u, client->ById(QelDbDeleteRecord, h, client->Text(h, "ID")));
    ASSERT_EQ(0u, client->Simple(QelDbMoveToPreviousRecord, h));
    EXPECT_EQ("9", client->Text(h, "N"));
    EXPECT_EQ(Fourcc(QelStatusNotFound), Fourcc(client->ById(QelDbDeleteRecord, h, id)));
    // The delete-everything loop of the modify tag.
    ASSERT_EQ(0u, client->Search(h, "N <= 6"));
    int deleted = 0;
    for (uint32_t s = client->Simple(QelDbMoveToFirstRecord, h); s == 0;
         s = client->Simple(QelDbMoveToNextRecord, h)) {
        ASSERT_EQ(0u, client->ById(QelDbDeleteRecord, h, client->Text(h, "ID")));
        ++deleted;
    }
    EXPECT_EQ(6, deleted);
    EXPECT_EQ(4u, client->CountOf(QelDbCountRecords, h));
    // A record just added is current; the walk goes on from it.
    ASSERT_EQ(0u, client->Search(h, "ORDER BY N"));
    ASSERT_EQ(0u, client->AddRecord(h, {{"N", "10"}}));
    EXPECT_EQ("10", client->Text(h, "N"));
    ASSERT_EQ(0u, client->Simple(QelDbMoveToNextRecord, h)); // after the older 10, by ID
    EXPECT_EQ("11", client->Text(h, "N"));
    ASSERT_EQ(0u, client->Simple(QelDbMoveToPreviousRecord, h));
    ASSERT_EQ(0u, client->Simple(QelDbMoveToPreviousRecord, h));
    EXPECT_EQ("10", client->Text(h, "N"));
    ASSERT_EQ(0u, client->Simple(QelDbDeleteAllRecords, h));
    EXPECT_EQ(0u, client->CountOf(QelDbCountRecords, h));
}

TEST_F(OdbcBackendTest, ARecordAddedWithoutItsIdIsNeverTakenForAnother)
{
    // No primary key: the unique column Num identifies the records, and a
    // new record may leave it empty.
    uint32_t h = MakeTable(prefix + "Loose", {{"Num", Info(QelTypeInteger, QelFieldUnique)},
                                              {"Name", Info(QelTypeText, 0, 20)}});
    ASSERT_EQ(0u, client->AddRecord(h, {{"Num", "2"}, {"Name", "first"}})) << client->ErrorText(h);
    ASSERT_EQ(0u, client->AddRecord(h, {{"Num", "3"}, {"Name", "second"}})) << client->ErrorText(h);
    ASSERT_EQ(0u, client->AddRecord(h, {{"Name", "third"}})) << client->ErrorText(h);
    EXPECT_EQ("third", client->Text(h, "Name"));
    EXPECT_EQ("", client->Text(h, "Num"));
    // Storing a change of it must not reach the record whose Num is 3.
    EXPECT_EQ(0u, client->SetText(h, "Name", "changed"));
    client->Simple(QelDbUpdateRecord, h);
    ASSERT_EQ(0u, client->Search(h, "ORDER BY Num"));
    std::vector<std::string> names = client->Column(h, "Name");
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"first", "second", "third"}), names);
}

TEST_F(OdbcBackendTest, ExportAndImportRoundTrip)
{
    uint32_t h = MakePeople();
    ASSERT_EQ(0u, client->Search(h, "Age = 29 ORDER BY Name"));
    uint32_t count = 0;
    ASSERT_EQ(0u, client->Transfer(QelDbExportRecords, h, "people.csv", "Name, Age", &count))
        << client->ErrorText(h);
    EXPECT_EQ(2u, count);
    EXPECT_EQ("Name,Age\r\nBaker,29\r\nJones,29\r\n", ReadFile(site.Transfers() / "people.csv"));
    client->Close(h);

    // Into a table that does not exist yet: the header defines the fields,
    // typed as the values suggest (an empty one stays NULL), with a counter
    // that identifies the records.
    WriteFile(site.Transfers() / "in.csv",
              "Name,Age,Note,Paid,Day,Zip\r\nKim,30,\"a, b \\ {c} NULL\",1.50,2024-02-29,007\r\n"
              "Pat,,\"say \"\"hi\"\"\",-12,,12\r\n");
    h = client->OpenOk(prefix + "Imported", QelAccessExclusive);
    ASSERT_EQ(0u, client->Transfer(QelDbImportRecords, h, "in.csv", "", &count))
        << client->ErrorText(h);
    EXPECT_EQ(2u, count);
    EXPECT_EQ((std::vector<std::string>{"QELIDFIELD", "Name", "Age", "Note", "Paid", "Day", "Zip"}),
              client->FieldNames(h));
    uint32_t info = 0;
    for (const auto &[field, code] : std::vector<std::pair<std::string, uint32_t>>{
             {"QELIDFIELD", 0x44}, {"Age", 0x44}, {"Day", 0x4C}, {"Zip", 0x4C}}) {
        ASSERT_EQ(0u, client->FieldInfo(h, field, &info));
        EXPECT_EQ(code, Code(info)) << field;
    }
    ASSERT_EQ(0u, client->FieldInfo(h, "Paid", &info));
    EXPECT_TRUE(Code(info) == 0x42 || Code(info) == 0x48)
        << Code(info); // SQLite's numeric is a double
    ASSERT_EQ(0u, client->Search(h, "ORDER BY Name"));
    EXPECT_EQ((std::vector<std::string>{"30", ""}), client->Column(h, "Age"));
    EXPECT_EQ((std::vector<std::string>{"007", "12"}), client->Column(h, "Zip"));
    ASSERT_EQ(0u, client->Search(h, "ORDER BY Name"));
    EXPECT_EQ((std::vector<std::string>{"a, b \\ {c} NULL", "say \"hi\""}),
              client->Column(h, "Note"));
    client->Close(h);

    // A bad line imports nothing and is named.
    h = client->OpenOk(prefix + "People", QelAccessShared, "ID");
    WriteFile(site.Transfers() / "bad.csv", "Name,Age\r\nNew,1\r\nWorse,notanumber\r\n");
    EXPECT_EQ(Fourcc(QelStatusBadValue),
              Fourcc(client->Transfer(QelDbImportRecords, h, "bad.csv", "", &count)));
    EXPECT_NE(std::string::npos, client->ErrorText(h).find("Line 3")) << client->ErrorText(h);
    EXPECT_EQ(5u, client->CountOf(QelDbCountRecords, h));
    WriteFile(site.Transfers() / "good.csv", "name,AGE,Active\r\nNew,1,true\r\n");
    ASSERT_EQ(0u, client->Transfer(QelDbImportRecords, h, "good.csv", "", &count))
        << client->ErrorText(h);
    EXPECT_EQ(6u, client->CountOf(QelDbCountRecords, h));
    EXPECT_EQ(Fourcc(QelStatusNotAllowed),
              Fourcc(client->Transfer(QelDbImportRecords, h, "../escape.csv", "", &count)));
}

// An import that fails says why in the same words on every data source,
// and stores none of the file's records; a failed batch names its lines.
TEST_F(OdbcBackendTest, ImportFailuresNameTheLinesAndStoreNothing)
{
    uint32_t h = MakePeople();
    const std::string people = prefix + "People";
    struct Case {
        const char *file;
        uint32_t status;
        std::string text; // the whole text, or its start when it ends in ": "
    };
    const Case cases[] = {
        {"Name,NAME\r\nA,B\r\n", QelStatusBadValue, "Line 1: the column NAME is named twice."},
        {"Name,Colour\r\nA,B\r\n", QelStatusNotFound,
         "Line 1: the column Colour names no field of the database " + people + "."},
        {"Name,Age\r\nA,1\r\nB\r\n", QelStatusBadValue,
         "Line 3: the record has 1 values, but the header names 2 columns."},
        {"Name,Age\r\nA,1\r\n\"B,2\r\n", QelStatusBadValue,
         "Line 3: the quoted value has no closing quote."},
        // The second row's ID is one already in use: its batch fails whole.
        {"ID,Name\r\n100,A\r\n1,B\r\n", QelStatusNotUnique,
         "Lines 2 to 3: a value for a unique field is already in use: "},
    };
    for (const Case &c : cases) {
        WriteFile(site.Transfers() / "fail.csv", c.file);
        uint32_t count = 7;
        EXPECT_EQ(Fourcc(c.status),
                  Fourcc(client->Transfer(QelDbImportRecords, h, "fail.csv", "", &count)))
            << c.file << client->ErrorText(h);
        const std::string text = client->ErrorText(h);
        if (c.text.size() >= 2 && c.text.compare(c.text.size() - 2, 2, ": ") == 0)
            EXPECT_EQ(c.text, text.substr(0, c.text.size())) << c.file;
        else
            EXPECT_EQ(c.text, text) << c.file;
        EXPECT_EQ(0u, count) << c.file;
        EXPECT_EQ(5u, client->CountOf(QelDbCountRecords, h)) << c.file;
    }
    client->Close(h);

    // Fields are defined only by an import into a database open for
    // exclusive use.
    h = client->OpenOk(prefix + "Undefined");
    WriteFile(site.Transfers() / "new.csv", "Name\r\nA\r\n");
    uint32_t count = 7;
    EXPECT_EQ(Fourcc(QelStatusNotAllowed),
              Fourcc(client->Transfer(QelDbImportRecords, h, "new.csv", "", &count)));
    EXPECT_EQ(
        "Fields can be defined by an import only while the database is open for exclusive use.",
        client->ErrorText(h));
    EXPECT_EQ(0u, client->CountOf(QelDbCountFields, h));
    client->Close(h);
}

// A table's lock waits as long as the site's lock wait says, as the
// internal databases' do: a short wait gives up at once, a long one outlasts
// a holder that lets go after more than the two seconds once fixed here.
TEST_F(OdbcBackendTest, OpensWaitForTheirLockAsLongAsTheLockWait)
{
    const std::string name = prefix + "Locked";
    uint32_t h = MakeTable(name, {{"A", Info(QelTypeText)}}, QelAccessExclusive);
    auto openElsewhere = [&](uint32_t mode) {
        uint32_t status = 0;
        std::thread other([&] {
            Client second(engine);
            ASSERT_EQ(0u, second.StartWith(connection));
            uint32_t handle = 0;
            status = second.Open(name, mode, &handle);
            second.Stop();
        });
        other.join();
        return status;
    };
    engine->lockWait = std::chrono::milliseconds(50);
    EXPECT_EQ(Fourcc(QelStatusInUse), Fourcc(openElsewhere(QelAccessShared)));

    engine->lockWait = std::chrono::milliseconds(6000);
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2300));
        client->Close(h);
    });
    EXPECT_EQ(0u, openElsewhere(QelAccessShared));
    closer.join();
}

TEST_F(OdbcBackendTest, CapabilitiesAndTypesComeFromTheDriver)
{
    uint32_t word = 0, cursor = 0, types = 0;
    EXPECT_EQ(0u, client->Call(QelDbGetOdbcCapabilities, 0, 0, 0, 0, 0, A(&word)));
    EXPECT_EQ(0u, client->Call(QelDbGetOdbcCursorCapabilities, 0, 0, 0, 0, 0, A(&cursor)));
    EXPECT_EQ(0u, client->Call(QelDbCountOdbcTypes, 0, 0, 0, 0, 0, A(&types)));
    EXPECT_EQ(0x0060u, word & 0x0060) << std::hex << word;     // SQLTables, SQLColumns
    EXPECT_EQ(0x3000u, cursor & 0x3000) << std::hex << cursor; // forward-only, next
    ASSERT_GT(types, 3u);
    std::vector<std::string> seen;
    bool varchar = false;
    for (uint32_t i = 0; i < types; ++i) {
        uint32_t index = i, info = 0, size = 64;
        std::vector<char> buffer(64);
        ASSERT_EQ(0u, client->Call(QelDbGetOdbcTypeAt, A(&index), A(buffer.data()), A(&size), 0, 0,
                                   A(&info)));
        std::string name(buffer.data(), size);
        EXPECT_EQ(seen.end(),
                  std::find(seen.begin(), seen.end(), name + std::to_string(info & 0x01FF0000)))
            << name;
        seen.push_back(name + std::to_string(info & 0x01FF0000));
        if (Code(info) == 0x4C)
            varchar = true;
        EXPECT_EQ(0u, info & 0xF6000000) << name; // no index flags on types
    }
    EXPECT_TRUE(varchar);
    uint32_t index = types, info = 7, size = 64;
    std::vector<char> buffer(64);
    EXPECT_NE(0u, client->Call(QelDbGetOdbcTypeAt, A(&index), A(buffer.data()), A(&size), 0, 0,
                               A(&info)));
    EXPECT_EQ(0u, info);
    // 'MDFN' knows the driver's names and the built-in ones.
    uint32_t typeInfo = 0;
    EXPECT_EQ(0u, client->Named(QelDbGetTypeInfo, "VARCHAR", 0, &typeInfo));
    EXPECT_EQ(0x4Cu, Code(typeInfo));
    EXPECT_EQ(0u, client->Named(QelDbGetTypeInfo, "counter", 0, &typeInfo));
    EXPECT_NE(0u, client->Named(QelDbGetTypeInfo, "no such type", 0, &typeInfo));
}

#ifdef QEL_ODBC_DRIVER_POSTGRES
constexpr bool kPostgres = true;
#else
constexpr bool kPostgres = false;
#endif

// Tables made outside the host, with SQL on a connection of the test's own.
class SqlMadeTest : public OdbcBackendTest {
protected:
    std::unique_ptr<qelhost::OdbcConnection> Raw(const std::string &text)
    {
        qelhost::DataSourceLogin login;
        qelhost::SplitConnectionText(text, &login);
        std::string error;
        auto raw = qelhost::ConnectDataSource(login, &error);
        EXPECT_TRUE(raw) << error;
        return raw;
    }
    void Sql(qelhost::OdbcConnection &raw, const std::string &sql)
    {
        std::string error;
        EXPECT_TRUE(raw.Exec(sql, &error)) << sql << ": " << error;
    }
    std::string One(qelhost::OdbcConnection &raw, const std::string &sql)
    {
        std::string error;
        qelhost::OdbcStatement statement = raw.NewStatement(&error);
        if (!SQL_SUCCEEDED(SQLExecDirect(statement.get(), (SQLCHAR *)sql.c_str(), SQL_NTS)) ||
            !SQL_SUCCEEDED(SQLFetch(statement.get())))
            return "failed: " + qelhost::Diagnostics(SQL_HANDLE_STMT, statement.get());
        std::optional<std::string> value;
        statement.GetText(1, &value, &error);
        return value.value_or("NULL");
    }
};

// A table without a single-column key (a composite key, or none) is read
// and searched with the database's row address as its ID; writes are
// refused with the reason.
TEST_F(SqlMadeTest, TablesWithoutASingleColumnKeyAreReadOnly)
{
    auto raw = Raw(connection);
    ASSERT_TRUE(raw);
    const std::string pair = prefix + "pair", loose = prefix + "loose";
    Sql(*raw,
        "CREATE TABLE " + pair +
            " (a integer NOT NULL, b integer NOT NULL, note varchar(20), PRIMARY KEY (a, b))");
    Sql(*raw, "CREATE TABLE " + loose + " (note varchar(20), n integer)");
    Sql(*raw, "INSERT INTO " + pair + " VALUES (1, 1, 'first'), (1, 2, 'second'), (2, 1, 'third')");
    Sql(*raw, "INSERT INTO " + loose + " VALUES ('x', 3), ('y', 1), ('x', 2)");
    for (const std::string &t : {pair, loose}) {
        SCOPED_TRACE(t);
        uint32_t h = client->OpenOk(t, QelAccessShared);
        EXPECT_EQ(t == pair ? 3u : 2u, client->FieldNames(h).size()); // the address is no field
        uint32_t info = 0;
        ASSERT_EQ(0u, client->FieldInfo(h, "QELIDFIELD", &info)) << client->ErrorText(h);
        ASSERT_EQ(0u, client->Search(h, "note = 'second' OR note = 'x' ORDER BY note"))
            << client->ErrorText(h);
        std::vector<std::string> ids = client->Column(h, "QELIDFIELD");
        ASSERT_EQ(t == pair ? 1u : 2u, ids.size());
        ASSERT_EQ(0u, client->ById(QelDbMoveToRecord, h, ids.back())) << client->ErrorText(h);
        EXPECT_EQ(t == pair ? "second" : "x", client->Text(h, "note"));
        EXPECT_EQ(0u, client->SetText(h, "note", "changed"));
        EXPECT_EQ(Fourcc(QelStatusNotAllowed), Fourcc(client->Simple(QelDbUpdateRecord, h)));
        EXPECT_NE(std::string::npos, client->ErrorText(h).find("no single-column key"))
            << client->ErrorText(h);
        EXPECT_EQ(Fourcc(QelStatusNotAllowed),
                  Fourcc(client->ById(QelDbDeleteRecord, h, ids.back())));
        EXPECT_EQ(Fourcc(QelStatusNotAllowed), Fourcc(client->Simple(QelDbDeleteAllRecords, h)));
        ASSERT_EQ(0u, client->Simple(QelDbNewRecord, h));
        EXPECT_EQ(Fourcc(QelStatusNotAllowed), Fourcc(client->Simple(QelDbAddRecord, h)));
        EXPECT_EQ(3u, client->CountOf(QelDbCountRecords, h));
        client->Close(h);
    }
    EXPECT_EQ("0", One(*raw, "SELECT COUNT(*) FROM " + pair + " WHERE note = 'changed'"));
    Sql(*raw, "DROP TABLE " + pair);
    Sql(*raw, "DROP TABLE " + loose);
}

// Opens see every change of the catalog at once, although the tables and
// columns are kept between tag calls: changes made with SQL elsewhere (a
// column added, a table made again with other columns, an index, a table
// made or dropped) and fields added or deleted through another backend.
TEST_F(SqlMadeTest, OpensSeeEveryChangeOfTheCatalog)
{
    auto raw = Raw(connection);
    ASSERT_TRUE(raw);
    const std::string t = prefix + "changing", u = prefix + "later", v = prefix + "fields";
    auto fieldsOf = [&](const std::string &table) {
        client->Stop();
        EXPECT_EQ(0u, client->StartWith(connection)); // a tag call of its own
        uint32_t h = client->OpenOk(table, QelAccessShared, "id");
        std::vector<std::string> names = client->FieldNames(h);
        names.push_back(std::to_string(client->CountOf(QelDbCountRecords, h)));
        client->Close(h);
        return names;
    };
    using Names = std::vector<std::string>;
    Sql(*raw, "CREATE TABLE " + t + " (id integer PRIMARY KEY, a varchar(10))");
    Sql(*raw, "INSERT INTO " + t + " VALUES (1, 'x')");
    EXPECT_EQ((Names{"id", "a", "1"}), fieldsOf(t));
    Sql(*raw, "ALTER TABLE " + t + " ADD COLUMN b integer");
    EXPECT_EQ((Names{"id", "a", "b", "1"}), fieldsOf(t));
    Sql(*raw, "DROP TABLE " + t);
    Sql(*raw, "CREATE TABLE " + t + " (id integer PRIMARY KEY, c varchar(5))");
    Sql(*raw, "INSERT INTO " + t + " VALUES (1, 'p'), (2, 'q')");
    EXPECT_EQ((Names{"id", "c", "2"}), fieldsOf(t));
    {
        uint32_t h = client->OpenOk(t, QelAccessShared, "id"), info = 0;
        ASSERT_EQ(0u, client->FieldInfo(h, "c", &info));
        EXPECT_EQ(0u, info & QelFieldIndexed);
        client->Close(h);
    }
    Sql(*raw, "CREATE INDEX " + t + "_c ON " + t + " (c)");
    fieldsOf(t);
    {
        uint32_t h = client->OpenOk(t, QelAccessShared, "id"), info = 0;
        ASSERT_EQ(0u, client->FieldInfo(h, "c", &info));
        EXPECT_NE(0u, info & QelFieldIndexed);
        client->Close(h);
    }
    // A table made after the tables were listed is the table, not a new
    // empty database; one dropped opens as a new empty database.
    Sql(*raw, "CREATE TABLE " + u + " (id integer PRIMARY KEY, d varchar(5))");
    Sql(*raw, "INSERT INTO " + u + " VALUES (7, 'z')");
    EXPECT_EQ((Names{"id", "d", "1"}), fieldsOf(u));
    Sql(*raw, "DROP TABLE " + t);
    EXPECT_EQ((Names{"0"}), fieldsOf(t));

    // Fields added and deleted through one backend are seen by the next
    // tag call of another at once.
    Sql(*raw, "CREATE TABLE " + v + " (id integer PRIMARY KEY)");
    Client other(engine);
    ASSERT_EQ(0u, other.StartWith(connection));
    EXPECT_EQ((Names{"id", "0"}), fieldsOf(v));
    uint32_t h = other.OpenOk(v, QelAccessExclusive, "id");
    ASSERT_EQ(0u, other.AddField(h, "extra", Info(QelTypeText))) << other.ErrorText(h);
    other.Close(h);
    EXPECT_EQ((Names{"id", "extra", "0"}), fieldsOf(v));
    h = other.OpenOk(v, QelAccessExclusive, "id");
    ASSERT_EQ(0u, other.Named(QelDbDeleteField, "extra", h)) << other.ErrorText(h);
    other.Close(h);
    other.Stop();
    EXPECT_EQ((Names{"id", "0"}), fieldsOf(v));
    Sql(*raw, "DROP TABLE " + u);
    Sql(*raw, "DROP TABLE " + v);
}

// Far places are reached through the data source (OFFSET) with the
// search's order; near ones by reading on; a write keeps the place.
TEST_F(SqlMadeTest, JumpsAndPagesFarIntoALargeSelection)
{
    auto raw = Raw(connection);
    ASSERT_TRUE(raw);
    const std::string t = prefix + "many";
    // A timestamp is read as the server's text, converted only for the rows
    // a window gives.
    Sql(*raw, "CREATE TABLE " + t +
                  " (id integer PRIMARY KEY, grp integer, note varchar(10), at timestamp)");
    Sql(*raw,
        "INSERT INTO " + t +
            " WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 3000) "
            "SELECT n, n % 7, 'n' || n, CASE WHEN n % 5 = 0 THEN NULL ELSE " +
            std::string(kPostgres ? "TIMESTAMP '2024-01-01 10:00:00' + n * INTERVAL '1 minute'"
                                  : "datetime('2024-01-01 10:00:00', '+' || n || ' minutes')") +
            " END FROM s");
    ASSERT_EQ("3000", One(*raw, "SELECT COUNT(*) FROM " + t));
    uint32_t h = client->OpenOk(t, QelAccessShared, "id");
    ASSERT_EQ(0u, client->Search(h, "grp < 6 ORDER BY grp DESC")); // 5 first, then by id
    ASSERT_EQ(0u, client->Jump(h, 1000)); // the 1000th: grp 5 has 429 rows, grp 4 428
    EXPECT_EQ("3", client->Text(h, "grp"));
    const std::string thousandth = client->Text(h, "id");
    EXPECT_EQ(One(*raw, "SELECT id FROM " + t +
                            " WHERE grp < 6 ORDER BY grp DESC, id LIMIT 1 OFFSET 999"),
              thousandth);
    ASSERT_EQ(0u, client->Simple(QelDbMoveToNextRecord, h));
    EXPECT_EQ(One(*raw, "SELECT id FROM " + t +
                            " WHERE grp < 6 ORDER BY grp DESC, id LIMIT 1 OFFSET 1000"),
              client->Text(h, "id"));
    ASSERT_EQ(0u, client->SetText(h, "note", "written"));
    ASSERT_EQ(0u, client->Simple(QelDbUpdateRecord, h)) << client->ErrorText(h);
    ASSERT_EQ(0u, client->Simple(QelDbMoveToPreviousRecord, h));
    EXPECT_EQ(thousandth, client->Text(h, "id"));
    ASSERT_EQ(0u, client->Jump(h, 500));
    EXPECT_EQ(One(*raw, "SELECT id FROM " + t +
                            " WHERE grp < 6 ORDER BY grp DESC, id LIMIT 1 OFFSET 1499"),
              client->Text(h, "id"));
    for (int i = 0; i < 6; ++i) { // times, and a NULL among them
        EXPECT_EQ(One(*raw, "SELECT COALESCE(CAST(at AS VARCHAR), '') FROM " + t +
                                " WHERE grp < 6 ORDER BY grp DESC, id LIMIT 1 OFFSET " +
                                std::to_string(1499 + i)),
                  client->Text(h, "at"))
            << i;
        ASSERT_EQ(0u, client->Simple(QelDbMoveToNextRecord, h));
    }
    ASSERT_EQ(0u, client->Jump(h, -6));
    // Walking on past the end of the rows a far statement reads.
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(0u, client->Simple(QelDbMoveToNextRecord, h)) << i;
    EXPECT_EQ(One(*raw, "SELECT id FROM " + t +
                            " WHERE grp < 6 ORDER BY grp DESC, id LIMIT 1 OFFSET 1799"),
              client->Text(h, "id"));
    // Past the end: no record, and the count stays true.
    EXPECT_EQ(Fourcc(QelStatusEndOfFile), Fourcc(client->Jump(h, 5000)));
    EXPECT_EQ(One(*raw, "SELECT COUNT(*) FROM " + t + " WHERE grp < 6"),
              std::to_string(client->CountOf(QelDbCountSearchResults, h)));
    ASSERT_EQ(0u, client->Simple(QelDbMoveToLastRecord, h));
    EXPECT_EQ(One(*raw, "SELECT id FROM " + t + " WHERE grp = 0 ORDER BY id DESC LIMIT 1"),
              client->Text(h, "id"));
    client->Close(h);
    Sql(*raw, "DROP TABLE " + t);
}

// An export writes each record as the pages read it, over blocks of rows,
// with NULLs empty and values longer than any block's buffer whole.
TEST_F(SqlMadeTest, ExportWritesEveryValueAsThePagesReadIt)
{
    auto raw = Raw(connection);
    ASSERT_TRUE(raw);
    const std::string t = prefix + "exported";
    Sql(*raw, "CREATE TABLE " + t +
                  " (id integer PRIMARY KEY, note varchar(12), story text, amount numeric(12,2))");
    Sql(*raw,
        "INSERT INTO " + t +
            " WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 2500) "
            "SELECT n, 'n' || n, CASE WHEN n % 5 = 0 THEN NULL ELSE 'story ' || n END, n * 0.25 FROM s");
    std::string longStory;
    for (int i = 0; i < 5000; ++i)
        longStory += char('a' + i % 26);
    Sql(*raw, "UPDATE " + t + " SET story = '" + longStory + "' || id WHERE id % 97 = 0");
    uint32_t h = client->OpenOk(t, QelAccessShared, "id");
    ASSERT_EQ(0u, client->Search(h, "ORDER BY id"));
    uint32_t count = 0;
    ASSERT_EQ(0u, client->Transfer(QelDbExportRecords, h, "exported.csv", "", &count))
        << client->ErrorText(h);
    EXPECT_EQ(2500u, count);
    const std::vector<std::string> fields{"id", "note", "story", "amount"};
    std::vector<std::vector<std::string>> columns;
    for (const std::string &field : fields)
        columns.push_back(client->Column(h, field));
    ASSERT_EQ(2500u, columns[0].size());
    EXPECT_EQ(longStory + "97", columns[2][96]);
    EXPECT_EQ("", columns[2][4]);
    std::string expected = "id,note,story,amount\r\n";
    for (size_t row = 0; row < columns[0].size(); ++row)
        for (size_t c = 0; c < columns.size(); ++c)
            expected += columns[c][row] + (c + 1 < columns.size() ? "," : "\r\n");
    EXPECT_EQ(expected, ReadFile(site.Transfers() / "exported.csv"));
    client->Close(h);
    Sql(*raw, "DROP TABLE " + t);
}

#ifdef QEL_ODBC_DRIVER_POSTGRES

// A large export in the key's order is read in parts side by side (ranges
// of the key, each on a connection of its own, in one snapshot): the file
// holds the same bytes as one statement's reading, with gaps in the keys,
// NULLs, quotes, commas, characters outside Latin-1, times and a long text.
TEST_F(SqlMadeTest, ExportInPartsWritesTheSameFileAsOneStatement)
{
    auto raw = Raw(connection);
    ASSERT_TRUE(raw);
    const std::string t = prefix + "parts";
    Sql(*raw, "CREATE TABLE " + t +
                  " (id integer PRIMARY KEY, note text, amount numeric(12,2), at timestamp, "
                  "yes boolean)");
    Sql(*raw,
        "INSERT INTO " + t +
            " SELECT n * 3 + n % 7, CASE WHEN n % 11 = 0 THEN NULL WHEN n % 13 = 0 THEN "
            "'a \"quoted\", comma ' || n WHEN n % 17 = 0 THEN 'Z' || chr(252) || 'rich ' || n "
            "ELSE 'n' || n END, n * 0.25, TIMESTAMP '2024-01-01' + n * INTERVAL '1 second', "
            "n % 2 = 0 FROM generate_series(1, 60000) AS n");
    Sql(*raw, "UPDATE " + t + " SET note = repeat('long', 3000) || id WHERE id % 9973 = 0");
    uint32_t h = client->OpenOk(t, QelAccessShared, "id");
    uint32_t parts = 0, whole = 0;
    ASSERT_EQ(0u, client->Transfer(QelDbExportRecords, h, "parts.csv", "", &parts))
        << client->ErrorText(h);
    // A search's order (here the same) is read by one statement.
    ASSERT_EQ(0u, client->Search(h, "ORDER BY id"));
    ASSERT_EQ(0u, client->Transfer(QelDbExportRecords, h, "whole.csv", "", &whole))
        << client->ErrorText(h);
    EXPECT_EQ(60000u, parts);
    EXPECT_EQ(60000u, whole);
    const std::string inParts = ReadFile(site.Transfers() / "parts.csv");
    EXPECT_TRUE(inParts == ReadFile(site.Transfers() / "whole.csv"));
    EXPECT_NE(std::string::npos, inParts.find("\"a \"\"quoted\"\", comma 13\""));
    EXPECT_NE(std::string::npos, inParts.find("Z\xc3\xbcrich 17"));
    // With a criterion, the parts read only the selection.
    ASSERT_EQ(0u, client->Simple(QelDbClearSearch, h));
    ASSERT_EQ(0u, client->Search(h, "amount > 2000"));
    ASSERT_EQ(0u, client->Transfer(QelDbExportRecords, h, "some.csv", "note,id", &parts))
        << client->ErrorText(h);
    EXPECT_EQ(One(*raw, "SELECT COUNT(*) FROM " + t + " WHERE amount > 2000"),
              std::to_string(parts));
    ASSERT_EQ(0u, client->Search(h, "amount > 2000 ORDER BY id"));
    ASSERT_EQ(0u, client->Transfer(QelDbExportRecords, h, "one.csv", "note,id", &whole))
        << client->ErrorText(h);
    EXPECT_TRUE(ReadFile(site.Transfers() / "some.csv") == ReadFile(site.Transfers() / "one.csv"));
    client->Close(h);
    Sql(*raw, "DROP TABLE " + t);
}

// Dates, times, intervals, uuid, money, inet, json, arrays and enums are
// text fields, read and written as text that the server converts; a value
// the column cannot take is refused with the server's reason.
TEST_F(SqlMadeTest, ColumnTypesWithoutAFormAreTextFields)
{
    auto raw = Raw(connection);
    ASSERT_TRUE(raw);
    const std::string t = prefix + "typed";
    Sql(*raw, "DROP TYPE IF EXISTS " + prefix + "mood CASCADE");
    Sql(*raw, "CREATE TYPE " + prefix + "mood AS ENUM ('sad', 'happy')");
    Sql(*raw, "CREATE TABLE " + t +
                  " (id serial PRIMARY KEY, d date, tm time, ts timestamp, tz timestamptz, "
                  "iv interval, u uuid, m money, ip inet, j json, jb jsonb, a int[], e " +
                  prefix +
                  "mood, b bytea, "
                  "n numeric(12,2))");
    Sql(*raw, "SET TIME ZONE 'UTC'");
    struct Column {
        const char *name, *stored, *shown, *written, *bad;
    } columns[] = {
        {"d", "2024-02-29", "2024-02-29", "2024-03-01", "2024-02-30"},
        {"tm", "12:34:56", "12:34:56", "01:02:03.5", "25:99:00"},
        {"ts", "2024-02-29 12:34:56.25", "2024-02-29 12:34:56.25", "2024-03-01 01:02:03",
         "yesterday noonish"},
        {"tz", "2024-02-29 12:34:56+00", "2024-02-29 12:34:56+00", "2024-03-01 01:02:03+02",
         "2024-13-01 00:00+00"},
        {"iv", "1 day 02:00:00", "1 day 02:00:00", "3 days", "three days"},
        {"u", "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11",
         "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a12", "not-a-uuid"},
        {"m", "12.50", "$12.50", "7.25", "seven"},
        {"ip", "10.0.0.1", "10.0.0.1", "192.168.1.0/24", "10.0.0.300"},
        {"j", "{\"a\":1}", "{\"a\":1}", "[1, 2]", "{oops"},
        {"jb", "{\"b\":2}", "{\"b\": 2}", "[3]", "[3"},
        {"a", "{1,2,3}", "{1,2,3}", "{4,5}", "{x}"},
        {"e", "happy", "happy", "sad", "angry"},
    };
    std::string names, values;
    for (const Column &c : columns) {
        names += std::string(names.empty() ? "" : ", ") + c.name;
        values += std::string(values.empty() ? "'" : ", '") + c.stored + "'";
    }
    Sql(*raw,
        "INSERT INTO " + t + " (" + names + ", b, n) VALUES (" + values + ", '\\x0102', 12.25)");
    client->Stop();
    ASSERT_EQ(0u, client->StartWith(connection));
    uint32_t h = client->OpenOk(t, QelAccessShared);
    // Sessions of the pool answer in UTC like the one above.
    for (const Column &c : columns) {
        uint32_t info = 0;
        ASSERT_EQ(0u, client->FieldInfo(h, c.name, &info)) << c.name;
        EXPECT_EQ(0x4Cu, Code(info)) << c.name;
        EXPECT_GE(info & 0xFFFF, 36u) << c.name;
    }
    ASSERT_EQ(0u, client->Search(h, ""));
    ASSERT_EQ(0u, client->Simple(QelDbMoveToFirstRecord, h));
    for (const Column &c : columns)
        EXPECT_EQ(c.shown, client->Text(h, c.name)) << c.name;
    EXPECT_EQ("12.25", client->Text(h, "n"));

    // A new record of written values, and each refused value with the reason.
    ASSERT_EQ(0u, client->Simple(QelDbNewRecord, h));
    for (const Column &c : columns)
        EXPECT_EQ(0u, client->SetText(h, c.name, c.written)) << c.name;
    EXPECT_EQ(0u, client->SetText(h, "n", "1.5e3"));
    EXPECT_EQ(Fourcc(QelStatusBadValue), Fourcc(client->SetText(h, "b", "0102")));
    EXPECT_NE(std::string::npos, client->ErrorText(h).find("binary")) << client->ErrorText(h);
    ASSERT_EQ(0u, client->Simple(QelDbAddRecord, h)) << client->ErrorText(h);
    EXPECT_EQ("2", One(*raw, "SELECT COUNT(*) FROM " + t));
    EXPECT_EQ(
        "1",
        One(*raw,
            "SELECT COUNT(*) FROM " + t +
                " WHERE d = '2024-03-01' AND tm = '01:02:03.5' AND "
                "tz = '2024-02-29 23:02:03+00' AND iv = '3 days' AND m = '7.25' AND ip = '192.168.1.0/24' "
                "AND jb = '[3]' AND a = '{4,5}' AND e = 'sad' AND n = 1500"));
    for (const Column &c : columns) {
        ASSERT_EQ(0u, client->Simple(QelDbNewRecord, h));
        ASSERT_EQ(0u, client->SetText(h, c.name, c.bad)) << c.name;
        EXPECT_EQ(Fourcc(QelStatusFailed), Fourcc(client->Simple(QelDbAddRecord, h))) << c.name;
        EXPECT_NE(std::string::npos, client->ErrorText(h).find("(22"))
            << c.name << ": " << client->ErrorText(h);
    }
    ASSERT_EQ(0u, client->Simple(QelDbNewRecord, h));
    EXPECT_EQ(Fourcc(QelStatusBadValue), Fourcc(client->SetText(h, "n", "0.125")));
    EXPECT_EQ(Fourcc(QelStatusBadValue), Fourcc(client->SetText(h, "n", "1e")));
    EXPECT_EQ("2", One(*raw, "SELECT COUNT(*) FROM " + t));

    // Criteria and the order on such fields compare as the server's types.
    EXPECT_EQ(0u, client->Search(h, "d > '2024-02-29' ORDER BY d DESC"));
    EXPECT_EQ((std::vector<std::string>{"2024-03-01"}), client->Column(h, "d"));
    for (const char *criteria :
         {"m = '7.25'", "u = 'A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A12'", "e = 'sad'",
          "tz > '2024-02-29 13:00+00'", "iv > '2 days'", "ip = '192.168.1.0/24'"}) {
        ASSERT_EQ(0u, client->Search(h, criteria)) << criteria << ": " << client->ErrorText(h);
        EXPECT_EQ(1u, client->CountOf(QelDbCountSearchResults, h))
            << criteria << ": " << client->ErrorText(h);
    }
    EXPECT_EQ(0u, client->Search(h, "d contains '03-01'"));
    EXPECT_EQ(1u, client->CountOf(QelDbCountSearchResults, h)) << client->ErrorText(h);
    client->Close(h);
    Sql(*raw, "DROP TABLE " + t);
    Sql(*raw, "DROP TYPE " + prefix + "mood");
}

// A UTF-8 database: its text reaches the pages in Latin-1, characters
// outside it as references, and goes back as the characters.
TEST_F(SqlMadeTest, Utf8DatabaseRoundTrip)
{
    {
        auto admin = Raw(connection);
        ASSERT_TRUE(admin);
        std::string error;
        if (One(*admin, "SELECT COUNT(*) FROM pg_database WHERE datname = 'qelutf8'") == "0")
            Sql(*admin, "CREATE DATABASE qelutf8 ENCODING 'UTF8' TEMPLATE template0");
    }
    const std::string utf8 = OdbcConfiguration::Get().PostgresUtf8Connection();
    auto raw = Raw(utf8);
    ASSERT_TRUE(raw);
    const std::string t = prefix + "cities";
    Sql(*raw, "DROP TABLE IF EXISTS " + t);
    Sql(*raw, "CREATE TABLE " + t + " (id serial PRIMARY KEY, name varchar(40))");
    Sql(*raw,
        "INSERT INTO " + t +
            " (name) VALUES ('Z\xC3\xBCrich'), ('Euro \xE2\x82\xAC'), ('\xE5\x8C\x97\xE4\xBA\xAC')");
    Client other(engine);
    ASSERT_EQ(0u, other.StartWith(utf8)) << other.ErrorText(0);
    uint32_t h = other.OpenOk(t, QelAccessShared);
    ASSERT_EQ(0u, other.Search(h, "name = 'Z\xFCrich'")) << other.ErrorText(h);
    EXPECT_EQ((std::vector<std::string>{"Z\xFCrich"}), other.Column(h, "name"));
    ASSERT_EQ(0u, other.Search(h, "name contains '\xFC'")) << other.ErrorText(h);
    EXPECT_EQ(1u, other.CountOf(QelDbCountSearchResults, h));
    ASSERT_EQ(0u, other.Search(h, "ORDER BY id"));
    const std::vector<std::string> shown{"Z\xFCrich", "Euro &#8364;", "&#21271;&#20140;"};
    EXPECT_EQ(shown, other.Column(h, "name"));
    ASSERT_EQ(0u, other.Search(h, "name = '&#21271;&#20140;'"));
    EXPECT_EQ(1u, other.CountOf(QelDbCountSearchResults, h));

    // The editor writes back what it showed: the characters are stored.
    ASSERT_EQ(0u, other.Simple(QelDbMoveToFirstRecord, h));
    ASSERT_EQ(0u, other.SetText(h, "name", "&#21271;&#20140; \xE9t\xE9 &#8364;"));
    ASSERT_EQ(0u, other.Simple(QelDbUpdateRecord, h)) << other.ErrorText(h);
    EXPECT_EQ(
        "1",
        One(*raw, "SELECT COUNT(*) FROM " + t +
                      " WHERE name = '\xE5\x8C\x97\xE4\xBA\xAC \xC3\xA9t\xC3\xA9 \xE2\x82\xAC'"));

    // Export writes what the pages see; an import of it stores the characters.
    ASSERT_EQ(0u, other.Search(h, "ORDER BY id"));
    uint32_t count = 0;
    ASSERT_EQ(0u, other.Transfer(QelDbExportRecords, h, "cities.csv", "name", &count))
        << other.ErrorText(h);
    const std::string exported = ReadFile(site.Transfers() / "cities.csv");
    // Export files are UTF-8: the references are characters again.
    EXPECT_NE(std::string::npos, exported.find("Euro \xE2\x82\xAC")) << exported;
    EXPECT_NE(std::string::npos, exported.find("Z\xC3\xBCrich")) << exported;
    other.Close(h);
    Sql(*raw, "CREATE TABLE " + t + "_copy (id serial PRIMARY KEY, name varchar(40))");
    h = other.OpenOk(t + "_copy", QelAccessShared);
    ASSERT_EQ(0u, other.Transfer(QelDbImportRecords, h, "cities.csv", "", &count))
        << other.ErrorText(h);
    EXPECT_EQ(3u, count);
    EXPECT_EQ("3", One(*raw, "SELECT COUNT(*) FROM " + t + "_copy c JOIN " + t +
                                 " o ON o.name = c.name"));
    other.Close(h);
    other.Stop();
    Sql(*raw, "DROP TABLE " + t + "_copy");
    Sql(*raw, "DROP TABLE " + t);
}

// Every connection failure names the driver's reason; a named source
// without user and password logs in with its entry's.
TEST_F(SqlMadeTest, ConnectionFailuresGiveTheReason)
{
    struct Case {
        std::string connection, says;
    } cases[] = {
        {"qel_pg,qeladmin,wrong-pa55word", "password authentication failed"},
        {"qel_pg_nowhere,qeladmin,x", "(IM002)"},
        {"qel_pg_down,qeladmin,x", "(08001)"},
    };
    for (const Case &c : cases) {
        Client other(engine);
        EXPECT_EQ(Fourcc(QelStatusFailed), Fourcc(other.StartWith(c.connection))) << c.connection;
        const std::string text = other.service().LastErrorText();
        EXPECT_NE(std::string::npos, text.find(c.says)) << text;
        EXPECT_EQ(std::string::npos, text.find("pa55word")) << text;
    }
    Client entry(engine);
    ASSERT_EQ(0u, entry.StartWith("qel_pg_login,,")) << entry.service().LastErrorText();
    EXPECT_EQ(0u, entry.Create(prefix + "ByEntry")) << entry.ErrorText(0);
    EXPECT_EQ(0u, entry.Delete(prefix + "ByEntry")) << entry.ErrorText(0);
    entry.Stop();
}

// A restart of the server leaves the pool with dead connections: they are
// found out and replaced, and no call fails.
TEST_F(SqlMadeTest, ServerRestartCostsNoFailedCall)
{
    // Only in its own run (odbc_postgres_restart_test), alone on the server.
    if (!std::getenv("QEL_PG_RESTART"))
        GTEST_SKIP() << "runs as odbc_postgres_restart_test";
    uint32_t h = MakePeople();
    client->Close(h);
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<Client>(engine));
        ASSERT_EQ(0u, clients.back()->StartWith(connection));
    }
    client->Stop();
    clients.clear(); // all back in the pool
    ASSERT_GE(qelhost::PooledConnectionCount(), 3u);
    ASSERT_TRUE(OdbcConfiguration::Get().RestartPostgres());
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(0u, client->StartWith(connection)) << client->service().LastErrorText();
        uint32_t handle = 0;
        ASSERT_EQ(0u, client->Open(prefix + "People", QelAccessShared, &handle, "ID"))
            << client->ErrorText(0);
        EXPECT_EQ(5u, client->CountOf(QelDbCountRecords, handle)) << client->ErrorText(handle);
        client->Close(handle);
        client->Stop();
    }
    ASSERT_EQ(0u, client->StartWith(connection));

    // Connections reused at once are not asked first: the first statement
    // finds the connection gone and runs again on a new one.
    client->Stop();
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<Client>(engine));
        ASSERT_EQ(0u, clients.back()->StartWith(connection));
    }
    clients.clear();
    qelhost::OdbcOptions saved = qelhost::CurrentOdbcOptions(), trusting = saved;
    trusting.probeAfterIdle = std::chrono::hours(1);
    qelhost::SetOdbcOptions(trusting);
    ASSERT_TRUE(OdbcConfiguration::Get().RestartPostgres());
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(0u, client->StartWith(connection)) << client->service().LastErrorText();
        uint32_t handle = 0;
        ASSERT_EQ(0u, client->Open(prefix + "People", QelAccessShared, &handle, "ID"))
            << client->ErrorText(0);
        EXPECT_EQ(5u, client->CountOf(QelDbCountRecords, handle)) << client->ErrorText(handle);
        client->Close(handle);
        client->Stop();
    }
    qelhost::SetOdbcOptions(saved);
    ASSERT_EQ(0u, client->StartWith(connection));
}

// A statement that waits past odbc_query_timeout_ms ends with the reason,
// and so does a catalog query (of an open) that waits.
TEST_F(SqlMadeTest, StatementsEndAtTheQueryTimeout)
{
    uint32_t h = MakePeople();
    client->Close(h);
    client->Stop();
    qelhost::OdbcOptions saved = qelhost::CurrentOdbcOptions(), quick = saved;
    quick.queryTimeout = std::chrono::milliseconds(1000);
    qelhost::SetOdbcOptions(quick);
    qelhost::DropPooledConnections(); // new connections, with the short limit
    ASSERT_EQ(0u, client->StartWith(connection));
    uint32_t handle = client->OpenOk(prefix + "People", QelAccessShared, "ID");
    ASSERT_EQ(0u, client->Search(handle, "Name = 'Smith'"));
    auto raw = Raw(connection);
    ASSERT_TRUE(raw);
    std::string error;
    ASSERT_TRUE(raw->SetAutoCommit(false, &error)) << error;
    Sql(*raw, "SET statement_timeout = 0");
    Sql(*raw, "LOCK TABLE \"" + prefix + "People\" IN ACCESS EXCLUSIVE MODE");
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Fourcc(QelStatusFailed), Fourcc(client->Simple(QelDbMoveToFirstRecord, handle)));
    EXPECT_NE(std::string::npos, client->ErrorText(handle).find("(57014)"))
        << client->ErrorText(handle);
    EXPECT_EQ(Fourcc(QelStatusFailed), Fourcc(client->Search(handle, "Name = 'Jones'")));
    EXPECT_NE(std::string::npos, client->ErrorText(handle).find("(57014)"))
        << client->ErrorText(handle);
    // An open from the catalog cache asks nothing of the locked table; its
    // first read ends at the limit. Without the cache the catalog's
    // queries wait and end there too.
    uint32_t other = 0;
    ASSERT_EQ(0u, client->Open(prefix + "People", QelAccessShared, &other, "ID"))
        << client->ErrorText(0);
    EXPECT_EQ(Fourcc(QelStatusFailed), Fourcc(client->Simple(QelDbMoveToFirstRecord, other)));
    EXPECT_NE(std::string::npos, client->ErrorText(other).find("(57014)"))
        << client->ErrorText(other);
    client->Close(other);
    qelhost::CatalogCache::Get().ForgetAll();
    EXPECT_EQ(Fourcc(QelStatusFailed),
              Fourcc(client->Open(prefix + "People", QelAccessShared, &other, "ID")));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    raw->EndTransaction(false, &error);
    client->Stop();
    qelhost::SetOdbcOptions(saved);
    qelhost::DropPooledConnections();
    ASSERT_EQ(0u, client->StartWith(connection));
}

#endif

} // namespace
} // namespace qeltest
