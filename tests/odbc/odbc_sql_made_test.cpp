// Tables made with SQL outside the host, through the ODBC data source
// backend on both drivers: keys, catalog changes, far pages, exports, column
// types, UTF-8, connection failures, a server restart and the timeout.
#include "tests/odbc/odbc_backend_fixture.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <tuple>

namespace qeltest {
namespace {

// A table without a single-column key (a composite key, or none) is read
// and searched with the database's row address as its ID; writes are
// refused with the reason.
TEST_P(SqlMadeTest, TablesWithoutASingleColumnKeyAreReadOnly)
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
        // MariaDB offers no row address: the records are read without an ID.
        const bool addressed = !MariaDb();
        uint32_t info = 0;
        ASSERT_EQ(addressed ? 0u : QelStatusNotFound, client->FieldInfo(h, "QELIDFIELD", &info))
            << client->ErrorText(h);
        ASSERT_EQ(0u, client->Search(h, "note = 'second' OR note = 'x' ORDER BY note"))
            << client->ErrorText(h);
        EXPECT_EQ(t == pair ? 1u : 2u, client->Column(h, "note").size());
        std::vector<std::string> ids = client->Column(h, addressed ? "QELIDFIELD" : "note");
        if (addressed) {
            ASSERT_EQ(0u, client->ById(QelDbMoveToRecord, h, ids.back())) << client->ErrorText(h);
        } else {
            ASSERT_EQ(0u, client->Simple(QelDbMoveToLastRecord, h)) << client->ErrorText(h);
        }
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

// A store of values given back as they read writes nothing: NULLs read as
// 0, false and "" in every form stay NULL, a float given back as its double
// is not rewritten, and a value that changed is written alone. Both drivers.
TEST_F(SqlMadeTest, AStoreOfUnchangedValuesKeepsNulls)
{
    auto raw = Raw(connection);
    ASSERT_TRUE(raw);
    const std::string table = prefix + "nulls";
    Sql(*raw, "CREATE TABLE " + table +
                  " (id integer PRIMARY KEY, n integer, f double precision, b boolean, "
                  "t varchar(20))");
    Sql(*raw, "INSERT INTO " + table + " (id) VALUES (1)");
    uint32_t h = client->OpenOk(table, QelAccessShared, "id");
    auto row = [&] {
        return One(*raw, "SELECT COALESCE(CAST(n AS varchar(20)), 'NULL') || ' ' || "
                         "COALESCE(CAST(f AS varchar(30)), 'NULL') || ' ' || "
                         "COALESCE(CAST(b AS varchar(10)), 'NULL') || ' ' || "
                         "COALESCE(t, 'NULL') FROM " +
                             table);
    };
    ASSERT_EQ(0u, client->ById(QelDbMoveToRecord, h, "1")) << client->ErrorText(h);
    EXPECT_EQ(0u, client->SetNumber(h, "n", QelValueSigned, 0));
    EXPECT_EQ(0u, client->SetDouble(h, "f", 0.0));
    EXPECT_EQ(0u, client->SetNumber(h, "b", QelValueUnsigned, 0));
    EXPECT_EQ(0u, client->SetText(h, "t", ""));
    ASSERT_EQ(0u, client->Simple(QelDbUpdateRecord, h)) << client->ErrorText(h);
    EXPECT_EQ("NULL NULL NULL NULL", row());

    ASSERT_EQ(0u, client->SetNumber(h, "n", QelValueSigned, 0));
    ASSERT_EQ(0u, client->SetText(h, "f", "2.5"));
    ASSERT_EQ(0u, client->Simple(QelDbUpdateRecord, h)) << client->ErrorText(h);
    EXPECT_EQ("NULL 2.5 NULL NULL", row());
    client->Close(h);
    Sql(*raw, "DROP TABLE " + table);
}

// Opens see every change of the catalog at once, although the tables and
// columns are kept between tag calls: changes made with SQL elsewhere (a
// column added, a table made again with other columns, an index, a table
// made or dropped) and fields added or deleted through another backend.
TEST_P(SqlMadeTest, OpensSeeEveryChangeOfTheCatalog)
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
    Client other(engine, sources);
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
TEST_P(SqlMadeTest, JumpsAndPagesFarIntoALargeSelection)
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
            std::string(Postgres()  ? "TIMESTAMP '2024-01-01 10:00:00' + n * INTERVAL '1 minute'"
                        : MariaDb() ? "TIMESTAMP '2024-01-01 10:00:00' + INTERVAL n MINUTE"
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
        EXPECT_EQ(One(*raw, "SELECT COALESCE(" + AsText("at") + ", '') FROM " + t +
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
TEST_P(SqlMadeTest, ExportWritesEveryValueAsThePagesReadIt)
{
    // On MariaDB past the rows from which an export streams on a
    // connection of its own.
    const int rows = MariaDb() ? 12000 : 2500;
    auto raw = Raw(connection);
    ASSERT_TRUE(raw);
    const std::string t = prefix + "exported";
    Sql(*raw, "CREATE TABLE " + t +
                  " (id integer PRIMARY KEY, note varchar(12), story text, amount numeric(12,2))");
    Sql(*raw,
        "INSERT INTO " + t +
            " WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < " +
            std::to_string(rows) +
            ") "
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
    EXPECT_EQ(uint32_t(rows), count);
    const std::vector<std::string> fields{"id", "note", "story", "amount"};
    std::vector<std::vector<std::string>> columns;
    for (const std::string &field : fields)
        columns.push_back(client->Column(h, field));
    ASSERT_EQ(size_t(rows), columns[0].size());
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

// What only PostgreSQL has: parts of an export in one snapshot, its
// types without a form, a UTF-8 database beside the LATIN1 one, the logins
// of its entries and its session's statement limit.
class PostgresSqlTest : public SqlMadeTest {};

// A large export in the key's order is read in parts side by side (ranges
// of the key, each on a connection of its own, in one snapshot): the file
// holds the same bytes as one statement's reading, with gaps in the keys,
// NULLs, quotes, commas, characters outside Latin-1, times and a long text.
TEST_P(PostgresSqlTest, ExportInPartsWritesTheSameFileAsOneStatement)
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
TEST_P(PostgresSqlTest, ColumnTypesWithoutAFormAreTextFields)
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
    EXPECT_EQ("0102", client->Text(h, "b"));

    // A new record of written values, and each refused value with the reason.
    ASSERT_EQ(0u, client->Simple(QelDbNewRecord, h));
    for (const Column &c : columns)
        EXPECT_EQ(0u, client->SetText(h, c.name, c.written)) << c.name;
    EXPECT_EQ(0u, client->SetText(h, "n", "1.5e3"));
    // Binary data is written as the hex digits it is shown with.
    EXPECT_EQ(Fourcc(QelStatusBadValue), Fourcc(client->SetText(h, "b", "01x2")));
    EXPECT_NE(std::string::npos, client->ErrorText(h).find("hex digits")) << client->ErrorText(h);
    EXPECT_EQ(0u, client->SetText(h, "b", "0aFF"));
    ASSERT_EQ(0u, client->Simple(QelDbAddRecord, h)) << client->ErrorText(h);
    EXPECT_EQ("2", One(*raw, "SELECT COUNT(*) FROM " + t));
    EXPECT_EQ(
        "1",
        One(*raw,
            "SELECT COUNT(*) FROM " + t +
                " WHERE d = '2024-03-01' AND tm = '01:02:03.5' AND "
                "tz = '2024-02-29 23:02:03+00' AND iv = '3 days' AND m = '7.25' AND ip = '192.168.1.0/24' "
                "AND jb = '[3]' AND a = '{4,5}' AND e = 'sad' AND n = 1500 AND b = '\\x0aff'"));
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
TEST_P(PostgresSqlTest, Utf8DatabaseRoundTrip)
{
    // The test run's server holds the database (pg_server.sh makes it).
    const std::string utf8 = OdbcConfiguration::Get().PostgresUtf8Connection();
    auto raw = Raw(utf8);
    ASSERT_TRUE(raw);
    const std::string t = prefix + "cities";
    Sql(*raw, "DROP TABLE IF EXISTS " + t);
    Sql(*raw, "CREATE TABLE " + t + " (id serial PRIMARY KEY, name varchar(40))");
    Sql(*raw,
        "INSERT INTO " + t +
            " (name) VALUES ('Z\xC3\xBCrich'), ('Euro \xE2\x82\xAC'), ('\xE5\x8C\x97\xE4\xBA\xAC')");
    Client other(engine, sources);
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
TEST_P(PostgresSqlTest, ConnectionFailuresGiveTheReason)
{
    struct Case {
        std::string connection, says;
    } cases[] = {
        {"qel_pg,qeladmin,wrong-pa55word", "password authentication failed"},
        {"qel_pg_nowhere,qeladmin,x", "(IM002)"},
        {"qel_pg_down,qeladmin,x", "(08001)"},
    };
    for (const Case &c : cases) {
        Client other(engine, sources);
        EXPECT_EQ(Fourcc(QelStatusFailed), Fourcc(other.StartWith(c.connection))) << c.connection;
        const std::string text = other.service().LastErrorText();
        EXPECT_NE(std::string::npos, text.find(c.says)) << text;
        EXPECT_EQ(std::string::npos, text.find("pa55word")) << text;
    }
    Client entry(engine, sources);
    ASSERT_EQ(0u, entry.StartWith("qel_pg_login,,")) << entry.service().LastErrorText();
    EXPECT_EQ(0u, entry.Create(prefix + "ByEntry")) << entry.ErrorText(0);
    EXPECT_EQ(0u, entry.Delete(prefix + "ByEntry")) << entry.ErrorText(0);
    entry.Stop();
}

// A restart of the server leaves the pool with dead connections: they are
// found out and replaced, and no call fails.
TEST_P(SqlMadeTest, ServerRestartCostsNoFailedCall)
{
    // Only in its own run (odbc_restart_tests), alone on the server.
    if (!std::getenv("QEL_ODBC_RESTART") || Sqlite())
        GTEST_SKIP() << "runs as odbc_restart_tests, on a server";
    uint32_t h = MakePeople();
    client->Close(h);
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(NewClient());
        ASSERT_EQ(0u, clients.back()->StartWith(connection));
    }
    client->Stop();
    clients.clear(); // all back in the pool
    ASSERT_GE(sources->Pool().Count(), 3u);
    ASSERT_TRUE(RestartServer());
    // The pooled connections stay idle past the probe-after-idle time (1 s), so
    // that each is asked before reuse: the pause is the scenario.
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
    qelhost::OdbcOptions trusting;
    trusting.probeAfterIdle = std::chrono::hours(1);
    UseOptions(trusting);
    for (int i = 0; i < 3; ++i) {
        clients.push_back(NewClient());
        ASSERT_EQ(0u, clients.back()->StartWith(connection));
    }
    clients.clear();
    ASSERT_TRUE(RestartServer());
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
}

// A server that is down: the failure says the connection was lost, not
// that a table is missing; once it is back, the next call is served.
TEST_P(SqlMadeTest, AServerThatIsDownIsALostConnection)
{
    if (!std::getenv("QEL_ODBC_RESTART") || Sqlite())
        GTEST_SKIP() << "runs as odbc_restart_tests, on a server";
    uint32_t h = MakePeople();
    client->Close(h);
    qelhost::OdbcOptions trusting;
    trusting.probeAfterIdle = std::chrono::hours(1); // the pooled one is not asked first
    UseOptions(trusting);
    ASSERT_EQ(0u, client->StartWith(connection)) << client->service().LastErrorText();
    client->Stop(); // its connection waits in the pool
    ASSERT_TRUE(RestartServer("halt"));
    struct Resume { // the server runs again whatever fails here
        bool maria;
        bool pending = true;
        ~Resume()
        {
            if (pending)
                maria ? OdbcConfiguration::Get().RestartMariaDb("resume")
                      : OdbcConfiguration::Get().RestartPostgres("resume");
        }
    } resume{MariaDb()};
    // The pooled connection is dead: found out on taking it (MariaDB's
    // driver asks) or by the first statement.
    std::string said;
    uint32_t handle = 0;
    if (client->StartWith(connection) == 0) {
        EXPECT_EQ(Fourcc(QelStatusFailed),
                  Fourcc(client->Open(prefix + "People", QelAccessShared, &handle, "ID")));
        said = client->ErrorText(0);
        EXPECT_NE(std::string::npos, said.find("was lost, and a new one could not be made"))
            << said;
    } else {
        said = client->service().LastErrorText();
        EXPECT_NE(std::string::npos, said.find("could not be reached")) << said;
    }
    EXPECT_EQ(std::string::npos, said.find("no database")) << said;
    client->Stop();
    ASSERT_TRUE(RestartServer("resume"));
    resume.pending = false;
    UseOptions(qelhost::OdbcOptions());
    ASSERT_EQ(0u, client->StartWith(connection)) << client->service().LastErrorText();
    ASSERT_EQ(0u, client->Open(prefix + "People", QelAccessShared, &handle, "ID"))
        << client->ErrorText(0);
    client->Close(handle);
}

// A statement that waits past odbc_query_timeout_ms ends with the reason,
// and so does a catalog query (of an open) that waits.
TEST_P(PostgresSqlTest, StatementsEndAtTheQueryTimeout)
{
    uint32_t h = MakePeople();
    client->Close(h);
    qelhost::OdbcOptions quick;
    quick.queryTimeout = std::chrono::milliseconds(1000);
    UseOptions(quick); // new connections, with the short limit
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
    sources->Catalog().ForgetAll();
    EXPECT_EQ(Fourcc(QelStatusFailed),
              Fourcc(client->Open(prefix + "People", QelAccessShared, &other, "ID")));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    raw->EndTransaction(false, &error);
    UseOptions(qelhost::OdbcOptions());
    ASSERT_EQ(0u, client->StartWith(connection));
}

// A column declared with a precision and scale is an exact number of that
// scale on every source, also where the driver describes it otherwise (the
// SQLite driver: numeric(p,s) a double, decimal(p,s) a text of s
// characters): more decimals than it keeps are refused, not stored.
TEST_P(SqlMadeTest, ADeclaredScaleRefusesMoreDecimals)
{
    auto raw = Raw(connection);
    ASSERT_TRUE(raw);
    const std::string t = prefix + "scaled";
    Sql(*raw, "CREATE TABLE " + t + " (id integer PRIMARY KEY, a numeric(12,2), b decimal(8,3))");
    Sql(*raw, "INSERT INTO " + t + " VALUES (1, 12.5, 1.5)");
    uint32_t h = client->OpenOk(t, QelAccessShared);
    ASSERT_EQ(0u, client->Search(h, ""));
    ASSERT_EQ(0u, client->Simple(QelDbMoveToFirstRecord, h));
    for (const auto &[field, kept, refused] :
         {std::make_tuple("a", "1.25", "0.125"), std::make_tuple("b", "1.125", "1.1255")}) {
        uint32_t info = 0;
        ASSERT_EQ(0u, client->FieldInfo(h, field, &info)) << field;
        EXPECT_EQ(0x42u, Code(info)) << field << " " << std::hex << info;
        EXPECT_EQ(Fourcc(QelStatusBadValue), Fourcc(client->SetText(h, field, refused))) << field;
        EXPECT_EQ(0u, client->SetText(h, field, kept)) << field << client->ErrorText(h);
    }
    ASSERT_EQ(0u, client->Simple(QelDbUpdateRecord, h)) << client->ErrorText(h);
    client->Close(h);
    EXPECT_EQ("1.25", One(*raw, "SELECT " + AsText("a") + " FROM " + t));
    EXPECT_EQ("1.125", One(*raw, "SELECT " + AsText("b") + " FROM " + t));
    Sql(*raw, "DROP TABLE " + t);
}

// What MariaDB's columns become: every character type a text field (the
// driver says wide types), decimals exact, uuid, inet6, json, enum, set,
// dates and times text, binary data hex digits; a plain integer column is
// written, a computed one never; a record of defaults only is added.
class MariaDbSqlTest : public SqlMadeTest {};

TEST_P(MariaDbSqlTest, ColumnTypesAsFields)
{
    auto raw = Raw(connection);
    ASSERT_TRUE(raw);
    const std::string t = prefix + "typed";
    Sql(*raw, "CREATE TABLE " + t +
                  " (id int AUTO_INCREMENT PRIMARY KEY, visits int, name varchar(40), story text, "
                  "c char(3), e enum('sad','happy'), st set('x','y'), j json, lt longtext, "
                  "d date, dt datetime, tm time, u uuid, ip inet6, amount decimal(6,2), "
                  "b blob, flag boolean, twice int GENERATED ALWAYS AS (visits * 2) VIRTUAL) "
                  "DEFAULT CHARSET=utf8mb4");
    Sql(*raw,
        "INSERT INTO " + t +
            " (visits, name, story, c, e, st, j, lt, d, dt, tm, u, ip, amount, b, flag) "
            "VALUES (3, 'Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m', 'Euro \xE2\x82\xAC', 'abc', "
            "'happy', 'x,y', '{\"a\": 1}', 'long', '2024-02-29', '2024-02-29 12:34:56', "
            "'12:34:56', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '::1', -99.99, x'0102ff', 1)");
    uint32_t h = client->OpenOk(t, QelAccessShared);
    struct Column {
        const char *name;
        uint32_t code;
        const char *shown, *written, *stored; // stored: the column in SQL, as text
    } columns[] = {
        {"name", 0x4C, "Zo\xEB \xC5ngstr\xF6m", "J\xE9r\xF4me &#8364;",
         "J\xC3\xA9r\xC3\xB4me \xE2\x82\xAC"},
        {"story", 0x81, "Euro &#8364;", "more", "more"},
        {"c", 0x41, "abc", "xyz", "xyz"},
        {"e", 0x41, "happy", "sad", "sad"},
        {"st", 0x41, "x,y", "y", "y"},
        {"j", 0x81, "{\"a\": 1}", "[1, 2]", "[1, 2]"},
        {"lt", 0x81, "long", "longer", "longer"},
        {"d", 0x4C, "2024-02-29", "2024-03-01", "2024-03-01"},
        {"dt", 0x4C, "2024-02-29 12:34:56", "2024-03-01 01:02:03", "2024-03-01 01:02:03"},
        {"tm", 0x4C, "12:34:56", "01:02:03", "01:02:03"},
        {"u", 0x4C, "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a12",
         "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a12"},
        {"ip", 0x4C, "::1", "2001:db8::1", "2001:db8::1"},
        {"amount", 0x42, "-99.99", "1234.56", "1234.56"},
        {"b", 0x4C, "0102ff", "0aff", "0AFF"},
        {"visits", 0x44, "3", "4", "4"},
    };
    ASSERT_EQ(0u, client->Search(h, ""));
    ASSERT_EQ(0u, client->Simple(QelDbMoveToFirstRecord, h));
    for (const Column &c : columns) {
        uint32_t info = 0;
        ASSERT_EQ(0u, client->FieldInfo(h, c.name, &info)) << c.name;
        EXPECT_EQ(c.code, Code(info)) << c.name << " " << std::hex << info;
        EXPECT_EQ(0u, info & QelFieldAutoUnique) << c.name;
        EXPECT_EQ(c.shown, client->Text(h, c.name)) << c.name;
    }
    uint32_t info = 0;
    ASSERT_EQ(0u, client->FieldInfo(h, "id", &info));
    EXPECT_NE(0u, info & QelFieldAutoUnique);
    double amount = 0;
    EXPECT_EQ(0u, client->GetDouble(h, "amount", &amount));
    EXPECT_DOUBLE_EQ(-99.99, amount);
    // Every column but the numbered and the computed one is written.
    for (const Column &c : columns)
        EXPECT_EQ(0u, client->SetText(h, c.name, c.written)) << c.name << client->ErrorText(h);
    for (const char *given : {"id", "twice"}) {
        EXPECT_EQ(Fourcc(QelStatusNotAllowed), Fourcc(client->SetText(h, given, "9")));
        EXPECT_EQ("The field " + std::string(given) + " is given its values by the database.",
                  client->ErrorText(h));
    }
    ASSERT_EQ(0u, client->Simple(QelDbUpdateRecord, h)) << client->ErrorText(h);
    for (const Column &c : columns)
        EXPECT_EQ(c.stored,
                  One(*raw, "SELECT " +
                                std::string(c.name == std::string("b") ? "HEX(b)" : c.name) +
                                " FROM " + t))
            << c.name;
    EXPECT_EQ("8", One(*raw, "SELECT twice FROM " + t));
    // Refused values, with the server's reason.
    for (const auto &[field, bad] : std::vector<std::pair<std::string, std::string>>{
             {"e", "angry"}, {"d", "2024-02-30"}, {"j", "{oops"}, {"u", "not-a-uuid"}}) {
        ASSERT_EQ(0u, client->Simple(QelDbNewRecord, h));
        ASSERT_EQ(0u, client->SetText(h, field, bad));
        EXPECT_EQ(Fourcc(QelStatusFailed), Fourcc(client->Simple(QelDbAddRecord, h))) << field;
    }
    EXPECT_EQ(Fourcc(QelStatusBadValue), Fourcc(client->SetText(h, "amount", "0.125")));
    // New with no value: a record of the columns' defaults.
    ASSERT_EQ(0u, client->Simple(QelDbNewRecord, h));
    ASSERT_EQ(0u, client->Simple(QelDbAddRecord, h)) << client->ErrorText(h);
    EXPECT_EQ("2", One(*raw, "SELECT COUNT(*) FROM " + t));
    EXPECT_EQ("2", client->Text(h, "id"));
    // Criteria and the order compare as the server's types.
    for (const char *criteria :
         {"amount = 1234.56", "amount > 1e3", "e = 'sad'", "d > '2024-02-29'",
          "name CONTAINS '&#8364;'", "b = '0AFF'", "j CONTAINS '2]'", "dt BEGINSWITH '2024-03'"}) {
        ASSERT_EQ(0u, client->Search(h, criteria)) << criteria << ": " << client->ErrorText(h);
        EXPECT_EQ(1u, client->CountOf(QelDbCountSearchResults, h)) << criteria;
    }
    client->Close(h);
    // The database list is the data source's own database, not the
    // server's own tables.
    const std::vector<std::string> names = client->DatabaseNames();
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), t));
    for (const char *theirs : {"columns_priv", "accounts", "sys_config", "global_priv"})
        EXPECT_EQ(names.end(), std::find(names.begin(), names.end(), theirs)) << theirs;
    Sql(*raw, "DROP TABLE " + t);
}

// An export of a table of every type imports back into a table of the same
// definition with the same values, compared in SQL: NULLs, numbers at full
// precision (and PostgreSQL's NaN and infinities), binary data, arrays,
// JSON, dates and times, texts with quotes, commas and line breaks. (NULL
// and the empty text, or empty binary data, both export as an empty field:
// the one difference a CSV file cannot carry, left out here.)
TEST_P(SqlMadeTest, AnExportImportsBackExactly)
{
    auto raw = Raw(connection);
    ASSERT_TRUE(raw);
    struct Server {
        const char *columns; // the table's definition
        const char *rows;    // INSERT ... VALUES rows
        const char *compare; // the columns compared ("*" or expressions)
    };
    const Server postgres = {
        "id serial PRIMARY KEY, n integer, big bigint, r real, f double precision, "
        "amount numeric(30,10), t text, v varchar(20), d date, ts timestamp, tz timestamptz, "
        "tm time, iv interval, u uuid, jb jsonb, a text[], ia int[], b bytea, flag boolean",
        "(1, -2147483648, 9223372036854775807, 'NaN', 'Infinity', 12345678901234567890.0123456789, "
        "'say \"hi\", then\nleave', 'x,y', '2024-02-29', '2024-02-29 12:34:56.125', "
        "'2024-02-29 12:34:56+02', '23:59:59.5', '1 day 02:00:00', "
        "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '{\"a\": [1, \"b\"]}', '{\"x, y\",\"q\\\"z\"}', "
        "'{1,NULL,3}', '\\x00ff10', true), "
        "(2, NULL, NULL, '-Infinity', 0.1, -0.0000000001, 'plain', '', NULL, NULL, NULL, NULL, "
        "NULL, NULL, NULL, '{}', NULL, NULL, NULL), "
        "(5, 7, -1, 1.5, 2.2250738585072014e-308, 0, 'J\xC3\xA9r\xC3\xB4me', 'v', '0001-01-01', "
        "'1999-12-31 23:59:59', NULL, '00:00:00', '-3 mons', NULL, '[]', NULL, '{}', NULL, false)",
        "*"};
    const Server mariadb = {
        "id int AUTO_INCREMENT PRIMARY KEY, n int, big bigint, r float, f double, "
        "amount decimal(30,10), t text, v varchar(20), d date, dt datetime(3), tm time(1), "
        "u uuid, ip inet6, j json, e enum('sad','happy'), st set('x','y'), b blob, "
        "flag boolean",
        "(1, -2147483648, 9223372036854775807, 1.5, 1.7976931348623157e308, "
        "12345678901234567890.0123456789, 'say \"hi\", then\nleave', 'x,y', '2024-02-29', "
        "'2024-02-29 12:34:56.125', '23:59:59.5', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '::1', "
        "'{\"a\": [1, \"b\"]}', 'happy', 'x,y', x'00ff10', 1), "
        "(2, NULL, NULL, NULL, 0.1, -0.0000000001, 'plain', '', NULL, NULL, NULL, NULL, NULL, "
        "NULL, NULL, NULL, NULL, NULL), "
        "(5, 7, -1, -3.25, 2.2250738585072014e-308, 0, 'J\xC3\xA9r\xC3\xB4me \xE2\x82\xAC', 'v', "
        "'1000-01-01', '1999-12-31 23:59:59', '-838:59:59', NULL, '::ffff:10.0.0.1', '[]', 'sad', 'y', "
        "NULL, 0)",
        "*"};
    const Server sqlite = {
        "id integer PRIMARY KEY, n integer, big bigint, f double, amount numeric(30,10), t text, "
        "v varchar(20), d date, b blob, flag boolean",
        "(1, -2147483648, 9223372036854775807, 1.2345678901234567, 1234567.25, "
        "'say \"hi\", then\nleave', 'x,y', '2024-02-29', x'00ff10', 1), "
        "(2, NULL, NULL, 0.1, -0.5, 'plain', '', NULL, NULL, NULL), "
        "(5, 7, -1, 0.30000000000000004, 0, 'J\xC3\xA9r\xC3\xB4me \xE2\x82\xAC', 'v', "
        "'0001-01-01', NULL, 0)",
        "*"};
    const Server &server = Postgres() ? postgres : MariaDb() ? mariadb : sqlite;
    const std::string t = prefix + "every", copy = prefix + "copy";
    Sql(*raw, "CREATE TABLE " + t + " (" + server.columns + ")");
    Sql(*raw, "CREATE TABLE " + copy + " (" + server.columns + ")");
    Sql(*raw, "INSERT INTO " + t + " VALUES " + server.rows);
    uint32_t h = client->OpenOk(t, QelAccessShared);
    uint32_t count = 0;
    ASSERT_EQ(0u, client->Transfer(QelDbExportRecords, h, "every.csv", "", &count))
        << client->ErrorText(h);
    EXPECT_EQ(3u, count);
    client->Close(h);
    h = client->OpenOk(copy, QelAccessShared);
    ASSERT_EQ(0u, client->Transfer(QelDbImportRecords, h, "every.csv", "", &count))
        << client->ErrorText(h) << "\n"
        << ReadFile(site.Transfers() / "every.csv");
    EXPECT_EQ(3u, count);
    client->Close(h);
    // The same rows both ways; the empty varchar of row 2 is the text the
    // import stores for an empty field.
    const std::string difference = "SELECT COUNT(*) FROM (SELECT " + std::string(server.compare) +
                                   " FROM @1 EXCEPT SELECT " + server.compare + " FROM @2) AS x";
    for (const auto &[from, to] : {std::make_pair(t, copy), std::make_pair(copy, t)}) {
        std::string sql = difference;
        sql.replace(sql.find("@1"), 2, from);
        sql.replace(sql.find("@2"), 2, to);
        EXPECT_EQ("0", One(*raw, sql)) << from << " against " << to << "\n"
                                       << ReadFile(site.Transfers() / "every.csv");
    }
    EXPECT_EQ("3", One(*raw, "SELECT COUNT(*) FROM " + copy));
    // And its export is the same file.
    h = client->OpenOk(copy, QelAccessShared);
    ASSERT_EQ(0u, client->Transfer(QelDbExportRecords, h, "again.csv", "", &count))
        << client->ErrorText(h);
    client->Close(h);
    EXPECT_EQ(ReadFile(site.Transfers() / "every.csv"), ReadFile(site.Transfers() / "again.csv"));
    Sql(*raw, "DROP TABLE " + t);
    Sql(*raw, "DROP TABLE " + copy);
}

QEL_ON_EVERY_DATA_SOURCE(SqlMadeTest);
INSTANTIATE_TEST_SUITE_P(, MariaDbSqlTest,
                         ::testing::Values(DataSource{"mariadb", Server::MariaDb}), SourceName);
INSTANTIATE_TEST_SUITE_P(, PostgresSqlTest,
                         ::testing::Values(DataSource{"postgres", Server::Postgres}), SourceName);

} // namespace
} // namespace qeltest
