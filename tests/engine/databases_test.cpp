// Databases, fields and the dispatcher's protocol of the internal engine.
#include <sqlite3.h>

#include "tests/engine/engine_client.h"

namespace qeltest {
namespace {

// Gives each test its own site folder, one engine on it and one client that has already started.
// Members are destroyed in reverse order, so the client and the engine reference go before the
// folder is removed; keep the site declared first.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        engine = qelhost::OpenEngine(site.Settings(), &error);
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use the engine
        // and the client without checking them for null.
        ASSERT_TRUE(engine) << error;
        client = std::make_unique<Client>(engine);
        ASSERT_EQ(0u, client->Start());
    }
    SiteFolder site;
    std::shared_ptr<qelhost::Engine> engine;
    std::unique_ptr<Client> client;
};

TEST_F(EngineTest, OdbcConnectionTextIsRefusedWithAReason)
{
    // A second client is needed because the one of the fixture has already started, and the
    // connection text is an argument of the start call.
    Client other(engine);
    EXPECT_EQ(Fourcc(QelStatusNotSupported), Fourcc(other.StartWith("dsn,user,secret")));
    EXPECT_EQ("ODBC data sources are not available on this server.",
              other.service().LastErrorText());
    // The reason must also be readable through the error text service with handle 0, although this
    // client's start was refused.
    EXPECT_EQ("ODBC data sources are not available on this server.", other.ErrorText(0));
}

TEST_F(EngineTest, OdbcServicesAnswerFailureAndZeroWords)
{
    for (uint32_t code :
         {QelDbGetOdbcCapabilities, QelDbGetOdbcCursorCapabilities, QelDbCountOdbcTypes}) {
        // Preset to all ones, so that reading 0 afterwards proves the service wrote the cell even
        // though it answered with a failure status.
        uint32_t word = 0xFFFFFFFF;
        EXPECT_EQ(Fourcc(QelStatusNotSupported),
                  Fourcc(client->Call(code, 0, 0, 0, 0, 0, A(&word))));
        EXPECT_EQ(0u, word);
    }
    // The type sits in the upper bits of the key, shifted as in a field's info word. The info cell
    // starts at 7 so that the 0 expected below must come from the service.
    uint32_t key = uint32_t(QelTypeSqlInteger) << QelFieldTypeShift, info = 7, size = 32;
    char buffer[32] = "untouched";
    EXPECT_NE(0u, client->Call(QelDbGetOdbcTypeName, A(&key), A(buffer), A(&size), 0, 0, A(&info)));
    EXPECT_EQ(0u, info);
}

TEST_F(EngineTest, ServicesBeforeStartFail)
{
    Client other(engine);
    uint32_t count = 9;
    EXPECT_EQ(Fourcc(QelStatusFailed),
              Fourcc(other.Call(QelDbCountDatabases, 0, 0, 0, 0, 0, A(&count))));
    EXPECT_EQ("The database system has not been started.", other.service().LastErrorText());
}

TEST_F(EngineTest, DatabasesAreListedWithoutRegardToCase)
{
    for (const char *name : {"beta", "Alpha", "gamma.db", "ALPHA2", "a-b c_d"})
        EXPECT_EQ(0u, client->Create(name)) << name;
    EXPECT_EQ(5u, client->CountOf(QelDbCountDatabases));
    // Plain byte order would put ALPHA2 before Alpha, since 'L' is less than 'l', and both before
    // a-b c_d. Ignoring case, '-' sorts before 'l', and Alpha comes before ALPHA2 because it is
    // the shorter of two names that begin alike.
    EXPECT_EQ((std::vector<std::string>{"a-b c_d", "Alpha", "ALPHA2", "beta", "gamma.db"}),
              client->DatabaseNames());
    EXPECT_EQ(Fourcc(QelStatusNotUnique), Fourcc(client->Create("BETA")));
    // The text shows the stored spelling, beta, and not the BETA that was asked for.
    EXPECT_EQ("A database named beta already exists.", client->ErrorText(0));
    // This removes the database stored as Alpha, which is why the next call, with the exact
    // spelling, no longer finds it. ALPHA2 must survive, so the match is on the whole name.
    EXPECT_EQ(0u, client->Delete("ALPHA"));
    EXPECT_EQ(Fourcc(QelStatusNotFound), Fourcc(client->Delete("Alpha")));
    EXPECT_EQ("There is no database named Alpha.", client->ErrorText(0));
    EXPECT_EQ((std::vector<std::string>{"a-b c_d", "ALPHA2", "beta", "gamma.db"}),
              client->DatabaseNames());
}

TEST_F(EngineTest, NameRulesRefuseWithAReason)
{
    struct Case {
        std::string name;
        std::string error;
    } cases[] = {
        {"", "A database name cannot be empty."},
        {std::string(65, 'a'),
         "The database name \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa...\" is longer than 64 characters."},
        {"x;DROP TABLE y",
         "The database name \"x;DROP TABLE y\" may hold only letters, digits, spaces, \"_\", \"-\" and \".\"."},
        {"../etc",
         "The database name \"../etc\" may hold only letters, digits, spaces, \"_\", \"-\" and \".\"."},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Fourcc(QelStatusBadValue), Fourcc(client->Create(c.name))) << c.name;
        EXPECT_EQ(c.error, client->ErrorText(0));
    }
    // The longest name allowed: 64 characters pass, while the 65 in the table above are refused.
    EXPECT_EQ(0u, client->Create(std::string(64, 'a')));
    // Exclusive use is needed to add fields. With shared use the names below would run into that
    // rule as well, and the test would not show which one refused them.
    uint32_t h = client->OpenOk("People", QelAccessExclusive);
    struct FieldCase {
        std::string name;
        std::string error;
    } fields[] = {
        {"1abc", "The field name \"1abc\" must begin with a letter or \"_\"."},
        {"a b", "The field name \"a b\" may hold only letters, digits and \"_\"."},
        {"name\"--", "The field name \"name\"--\" may hold only letters, digits and \"_\"."},
        {"", "A field name cannot be empty."},
    };
    for (const FieldCase &c : fields) {
        EXPECT_EQ(Fourcc(QelStatusBadValue), Fourcc(client->AddField(h, c.name, Info(QelTypeText))))
            << c.name;
        EXPECT_EQ(c.error, client->ErrorText(h));
    }
    // Four characters and sixty more make 64, here with the underscore as the first character.
    EXPECT_EQ(0u, client->AddField(h, "_ok_" + std::string(60, 'x'), Info(QelTypeText)));
    client->Close(h);

    // The Latin-1 letters are letters; the signs among those bytes are not.
    EXPECT_EQ(0u, client->Create("Ni\xF1os y a\xF1os"));
    // The literal is split because a hex escape takes in every hex digit that follows, so "\xD73"
    // would be read as one escape. Byte 0xD7, the multiplication sign, lies in the middle of the
    // Latin-1 letters, as does the division sign 0xF7 below, so a simple range check would let
    // both through.
    EXPECT_EQ(Fourcc(QelStatusBadValue), Fourcc(client->Create("2\xD7"
                                                               "3")));
    EXPECT_EQ(Fourcc(QelStatusBadValue), Fourcc(client->Create("caf\xE9\xA9")));
    h = client->OpenOk("Ni\xF1os y a\xF1os", QelAccessExclusive);
    EXPECT_EQ(0u, client->AddField(h, "\xC9tage", Info(QelTypeText, QelFieldIndexed)));
    // Split for the same reason as above: the final e is a hex digit and would be drawn into the
    // escape before it.
    EXPECT_EQ(0u, client->AddField(h,
                                   "Gr\xF6\xDF"
                                   "e",
                                   Info(QelTypeInteger, QelFieldIndexed)));
    EXPECT_EQ(Fourcc(QelStatusBadValue), Fourcc(client->AddField(h,
                                                                 "a\xF7"
                                                                 "b",
                                                                 Info(QelTypeText))));
    EXPECT_EQ(0u, client->AddRecord(h, {{"\xC9tage", "deux"},
                                        {"Gr\xF6\xDF"
                                         "e",
                                         "2"}}));
    EXPECT_EQ(0u, client->AddRecord(h, {{"\xC9tage", "un"},
                                        {"Gr\xF6\xDF"
                                         "e",
                                         "1"}}));
    // The criteria use the Latin-1 names both in a comparison and as the sort key, so the parser
    // of criteria has to accept the same letters as the name rules. The stored values 2 and 1 are
    // both above 0, hence two results.
    ASSERT_EQ(0u, client->Search(h, "Gr\xF6\xDF"
                                    "e > 0 ORDER BY \xC9tage"))
        << client->ErrorText(h);
    EXPECT_EQ(2u, client->CountOf(QelDbCountSearchResults, h));
}

TEST_F(EngineTest, NamesWithNulOrControlBytesAreRefusedWholeNeverCut)
{
    const std::string dbError =
        "A database name cannot hold a NUL byte or another control character.";
    const std::string fieldError =
        "A field name cannot hold a NUL byte or another control character.";
    // The explicit lengths keep the NUL in the string; built from the literal alone, it would end
    // at People. The first has 8 bytes: six letters, the NUL and the x.
    const std::string names[] = {std::string("People\0x", 8),
                                 std::string("People\0", 7),
                                 "Peo\tple",
                                 "People\r\n",
                                 "\x1b[31mPeople",
                                 "People\x7F"};
    for (const std::string &name : names) {
        EXPECT_EQ(Fourcc(QelStatusBadValue), Fourcc(client->Create(name))) << name;
        EXPECT_EQ(dbError, client->ErrorText(0));
        uint32_t handle = 0;
        EXPECT_EQ(Fourcc(QelStatusBadValue), Fourcc(client->Open(name, QelAccessShared, &handle)))
            << name;
        EXPECT_EQ(dbError, client->ErrorText(0));
        // Deleting is tried as well, so that a name cut at its NUL cannot reach a database with
        // the shorter name.
        EXPECT_EQ(Fourcc(QelStatusBadValue), Fourcc(client->Delete(name))) << name;
    }
    // Had one of the creates cut its name at the NUL, a database called People would be listed
    // here.
    EXPECT_TRUE(client->DatabaseNames().empty());
    uint32_t h = client->OpenOk("People", QelAccessExclusive);
    ASSERT_EQ(0u, client->AddField(h, "Name", Info(QelTypeText)));
    for (const std::string &field :
         {std::string("Name\0x", 6), std::string("City\0", 5), std::string("Ci\tty")}) {
        EXPECT_EQ(Fourcc(QelStatusBadValue), Fourcc(client->AddField(h, field, Info(QelTypeText))))
            << field;
        EXPECT_EQ(fieldError, client->ErrorText(h));
        // A field called Name exists, so a delete that stopped at the NUL would succeed and remove
        // it. The field count at the end of the test confirms that it is still there.
        EXPECT_EQ(Fourcc(QelStatusBadValue), Fourcc(client->Named(QelDbDeleteField, field, h)))
            << field;
    }
    // A lookup with a NUL inside finds nothing, instead of the name before it.
    uint32_t info = 0;
    EXPECT_EQ(Fourcc(QelStatusNotFound),
              Fourcc(client->FieldInfo(h, std::string("Name\0x", 6), &info)));
    EXPECT_EQ(0u, client->FieldInfo(h, "Name", &info));
    EXPECT_EQ(1u, client->CountOf(QelDbCountFields, h));
}

TEST_F(EngineTest, AMissingNameOpensEmptyAndIsStoredWithItsFirstField)
{
    // Opened for shared use, and the name is not in the catalog. The open succeeds all the same,
    // and the handle answers its name, counts and searches like that of an empty database.
    uint32_t h = client->OpenOk("Misspelt");
    EXPECT_EQ("Misspelt", client->DatabaseName(h));
    EXPECT_EQ(0u, client->CountOf(QelDbCountFields, h));
    EXPECT_EQ(0u, client->CountOf(QelDbCountRecords, h));
    EXPECT_EQ(0u, client->Search(h, ""));
    EXPECT_EQ(0u, client->CountOf(QelDbCountSearchResults, h));
    // Moving to the first record of an empty selection is answered with the end of file status,
    // the same kind of nonzero status that ends the loop in Client::Column.
    EXPECT_EQ(Fourcc(QelStatusEndOfFile), Fourcc(client->Simple(QelDbMoveToFirstRecord, h)));
    EXPECT_EQ(0u, client->Close(h));
    // Opening and closing alone store nothing, so a misspelt name leaves no database behind.
    EXPECT_EQ(0u, client->CountOf(QelDbCountDatabases));

    h = client->OpenOk("Fresh", QelAccessExclusive);
    // Adding the first field is what puts the database in the catalog, where it stays after the
    // close.
    EXPECT_EQ(0u, client->AddField(h, "Name", Info(QelTypeText, QelFieldIndexed)));
    EXPECT_EQ(0u, client->Close(h));
    EXPECT_EQ(std::vector<std::string>{"Fresh"}, client->DatabaseNames());
}

TEST_F(EngineTest, FieldsAreListedWithTheirInfoWords)
{
    uint32_t h = client->OpenOk("Shop", QelAccessExclusive);
    struct Case {
        const char *name;
        // The stored word can differ from the given one: a text field without a size gets 250, and
        // a field numbered by the database also becomes indexed and unique. The other fields keep
        // their words as given.
        uint32_t given, stored;
    } cases[] = {
        {"Name", Info(QelTypeText, QelFieldIndexed | QelFieldUnique, 40),
         Info(QelTypeText, QelFieldIndexed | QelFieldUnique, 40)},
        {"Note", Info(QelTypeText), Info(QelTypeText, 0, 250)},
        {"Price", Info(QelTypeNumber, 0, 10), Info(QelTypeNumber, 0, 10)},
        {"Paid", Info(QelTypeBoolean), Info(QelTypeBoolean)},
        {"Serial", Info(QelTypeUInteger, QelFieldAutoUnique),
         Info(QelTypeUInteger, QelFieldAutoUnique | QelFieldIndexed | QelFieldUnique)},
        {"Story", Info(QelTypeLongText, QelFieldCaseSensitive),
         Info(QelTypeLongText, QelFieldCaseSensitive)},
    };
    for (const Case &c : cases)
        ASSERT_EQ(0u, client->AddField(h, c.name, c.given)) << c.name << client->ErrorText(h);
    EXPECT_EQ((std::vector<std::string>{"Name", "Note", "Price", "Paid", "Serial", "Story"}),
              client->FieldNames(h));
    for (uint32_t i = 0; i < 6; ++i) {
        // The cell carries the index in and the info word out, so each round needs a copy of i.
        // The capacity of 2 is too small for every name here, which forces the second call each
        // time.
        uint32_t cell = i;
        std::string name;
        ASSERT_EQ(0u, client->TextAnswer(QelDbGetFieldAt, h, &name, &cell,
                                         2)); // 'MBtS' first, index kept
        EXPECT_EQ(cases[i].name, name);
        EXPECT_EQ(cases[i].stored, cell) << name;
        uint32_t info = 0;
        EXPECT_EQ(0u, client->FieldInfo(h, name, &info));
        EXPECT_EQ(cases[i].stored, info);
    }
    // With six fields the last index is 5, so 6 is the first one out of range.
    uint32_t cell = 6;
    std::string name = "kept";
    EXPECT_EQ(Fourcc(QelStatusNotFound),
              Fourcc(client->TextAnswer(QelDbGetFieldAt, h, &name, &cell)));
    // TextAnswer assigns the text only on success, so the old name stays. The cell is handed to
    // the service itself, and the 6 still in it shows that a failed lookup does not write there.
    EXPECT_EQ("kept", name);
    EXPECT_EQ(6u, cell);
    // The ID field is there for the record services but not listed.
    uint32_t info = 0;
    EXPECT_EQ(0u, client->FieldInfo(h, "qelidfield", &info));
    EXPECT_EQ(Info(QelTypeUInteger, QelFieldAutoUnique | QelFieldIndexed | QelFieldUnique), info);
    EXPECT_EQ(Fourcc(QelStatusNotFound), Fourcc(client->FieldInfo(h, "Nothing", &info)));
    EXPECT_EQ(0u, info);

    // Field names are compared without regard to case. Unlike the text for a duplicate database,
    // this one repeats the spelling that was asked for.
    EXPECT_EQ(Fourcc(QelStatusNotUnique), Fourcc(client->AddField(h, "NAME", Info(QelTypeText))));
    EXPECT_EQ("The database Shop already has a field named NAME.", client->ErrorText(h));
    struct Bad {
        uint32_t info;
        const char *error;
    } bad[] = {
        {Info(0), "The type code 0x00 is not a type of the internal databases."},
        {Info(0x44), "The type code 0x44 is not a type of the internal databases."},
        {Info(QelTypeText, QelFieldAutoUnique),
         "Only integer and uinteger fields can be given their values by the database."},
        {Info(QelTypeLongText, QelFieldUnique), "A long text field cannot be unique."},
    };
    for (const Bad &b : bad) {
        // Other is a valid name that no field has yet, and the database holds no records, so only
        // the info word can be the reason for the refusal.
        EXPECT_EQ(Fourcc(QelStatusBadValue), Fourcc(client->AddField(h, "Other", b.info)));
        EXPECT_EQ(b.error, client->ErrorText(h));
    }
    // The name is matched without regard to case, and the fields after the deleted one move up.
    // FieldNames asks for the indexes 0 to 4 and must find a field at each of them.
    EXPECT_EQ(0u, client->Named(QelDbDeleteField, "note", h));
    EXPECT_EQ((std::vector<std::string>{"Name", "Price", "Paid", "Serial", "Story"}),
              client->FieldNames(h));
    EXPECT_EQ(Fourcc(QelStatusNotFound), Fourcc(client->Named(QelDbDeleteField, "note", h)));
}

TEST_F(EngineTest, FieldsChangeOnlyWithoutRecordsAndInExclusiveUse)
{
    uint32_t h = client->OpenOk("Staff", QelAccessExclusive);
    ASSERT_EQ(0u, client->AddField(h, "Name", Info(QelTypeText)));
    ASSERT_EQ(0u, client->AddRecord(h, {{"Name", "Ann"}}));
    EXPECT_EQ(Fourcc(QelStatusNotAllowed),
              Fourcc(client->AddField(h, "Age", Info(QelTypeInteger))));
    EXPECT_EQ("Fields cannot be added while the database holds records.", client->ErrorText(h));
    EXPECT_EQ(Fourcc(QelStatusNotAllowed), Fourcc(client->Named(QelDbDeleteField, "Name", h)));
    EXPECT_EQ("Fields cannot be deleted while the database holds records.", client->ErrorText(h));
    // Once the records are gone, the same handle may change the fields again; the database need
    // not be reopened.
    EXPECT_EQ(0u, client->Simple(QelDbDeleteAllRecords, h));
    EXPECT_EQ(0u, client->AddField(h, "Age", Info(QelTypeInteger)));
    EXPECT_EQ(0u, client->Close(h));

    h = client->OpenOk("Staff", QelAccessShared);
    // No records are left at this point, so the refusal comes from the shared mode alone.
    EXPECT_EQ(Fourcc(QelStatusNotAllowed), Fourcc(client->AddField(h, "City", Info(QelTypeText))));
    EXPECT_EQ("Fields can be added only while the database is open for exclusive use.",
              client->ErrorText(h));
}

TEST_F(EngineTest, TypeNamesGiveTheirInfoWords)
{
    struct Case {
        const char *name;
        uint32_t info;
    } cases[] = {
        {"Boolean", Info(QelTypeBoolean)},   {"integer", Info(QelTypeInteger)},
        {"UINTEGER", Info(QelTypeUInteger)}, {"float", Info(QelTypeFloat)},
        {"Number", Info(QelTypeNumber)},     {"text", Info(QelTypeText)},
        {"LongText", Info(QelTypeLongText)}, {"counter", Info(QelTypeUInteger, QelFieldAutoUnique)},
    };
    for (const Case &c : cases) {
        uint32_t info = 0;
        // The handle is 0 because looking up a type needs no open database.
        EXPECT_EQ(0u, client->Named(QelDbGetTypeInfo, c.name, 0, &info)) << c.name;
        EXPECT_EQ(c.info, info) << c.name;
    }
    // Preset to 5, so that the 0 below shows the cell is cleared when the type name is unknown.
    uint32_t info = 5;
    EXPECT_EQ(Fourcc(QelStatusNotFound),
              Fourcc(client->Named(QelDbGetTypeInfo, "VARCHAR", 0, &info)));
    EXPECT_EQ(0u, info);
}

TEST_F(EngineTest, TextAnswersFollowTheBufferProtocol)
{
    ASSERT_EQ(0u, client->Create("A database with a long name"));
    uint32_t index = 0, size = 4;
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(Fourcc(QelStatusBufferTooSmall),
              Fourcc(client->Call(QelDbGetDatabaseNameAt, 0, A(small), A(&size), 0, 0, A(&index))));
    // The name has 27 characters, so 28 bytes are needed, and the size cell changes from 4 to 28.
    EXPECT_EQ(28u, size); // the capacity needed, terminator included
    // A buffer that is too small is left alone rather than filled with the beginning of the name.
    EXPECT_EQ('x', small[0]);
    std::vector<char> exact(size);
    EXPECT_EQ(0u,
              client->Call(QelDbGetDatabaseNameAt, 0, A(exact.data()), A(&size), 0, 0, A(&index)));
    // On success the cell gives the length without the terminator, 27, though the capacity passed
    // in was 28. The string comparison that follows relies on the terminator having been written.
    EXPECT_EQ(27u, size);
    EXPECT_STREQ("A database with a long name", exact.data());
}

TEST_F(EngineTest, HandlesAreCheckedAndLeftoversClosedAtStop)
{
    uint32_t h = client->OpenOk("Locked", QelAccessExclusive);
    // The client has opened one database, so this handle belongs to none of its own. The error is
    // read with handle 0, which stands for no particular database.
    EXPECT_EQ(Fourcc(QelStatusFailed), Fourcc(client->Close(h + 100)));
    EXPECT_EQ("No database is open with the handle " + std::to_string(h + 100) + ".",
              client->ErrorText(0));
    // Stops while the exclusive handle is still open, leaving it to the service to close it.
    EXPECT_EQ(0u, client->Stop());
    // The exclusive lock went with the stop: another call opens at once.
    Client other(engine);
    ASSERT_EQ(0u, other.Start());
    uint32_t h2 = 0;
    // Both clients share one engine, so a lock left over from the first would make this exclusive
    // open fail.
    EXPECT_EQ(0u, other.Open("Locked", QelAccessExclusive, &h2));
}

TEST_F(EngineTest, AnUnreadableCatalogFailsTheOpenInsteadOfGivingAnEmptyDatabase)
{
    uint32_t h = client->OpenOk("Kept", QelAccessExclusive);
    ASSERT_EQ(0u, client->AddField(h, "Name", Info(QelTypeText)));
    ASSERT_EQ(0u, client->AddRecord(h, {{"Name", "Ann"}}));
    client->Close(h);
    // Damage the file: reading the field list now fails part-way.
    sqlite3 *raw = nullptr;
    // A separate connection to the same file, used after the handle is closed, changes the catalog
    // behind the engine's back.
    ASSERT_EQ(SQLITE_OK, sqlite3_open(site.Settings().databaseFile.string().c_str(), &raw));
    // The view has the name and columns of the table, so the engine's query can still be prepared
    // and fails only when a row is computed. For id 1 the sum is -9223372036854775808, whose
    // absolute value does not fit in 64 bits, and SQLite reports an integer overflow.
    ASSERT_EQ(SQLITE_OK,
              sqlite3_exec(raw,
                           "ALTER TABLE qel_fields RENAME TO qel_fields_kept;"
                           "CREATE VIEW qel_fields AS SELECT id, database_id, position, name,"
                           " abs(-9223372036854775807 - id) AS info, column_name, last_value"
                           " FROM qel_fields_kept;",
                           nullptr, nullptr, nullptr));
    sqlite3_close(raw);
    h = 0;
    EXPECT_EQ(Fourcc(QelStatusFailed), Fourcc(client->Open("Kept", QelAccessShared, &h)));
    EXPECT_EQ("The database Kept could not be opened: integer overflow", client->ErrorText(0));
    // Deleting fails as well, instead of treating a catalog that cannot be read as one without
    // fields.
    EXPECT_EQ(Fourcc(QelStatusFailed), Fourcc(client->Delete("Kept")));
}

TEST_F(EngineTest, OpenRefusesUnknownModes)
{
    uint32_t h = 0;
    // A database that does not exist can be opened in a known mode, so the refusal is due to the
    // mode and not to the name X.
    EXPECT_EQ(Fourcc(QelStatusBadValue), Fourcc(client->Open("X", 1, &h)));
    EXPECT_EQ("The access mode 1 is not known: 2 opens for shared use, 3 for exclusive use.",
              client->ErrorText(0));
    // Client::Open copies the handle out only on success, so the caller's value stays as it was.
    EXPECT_EQ(0u, h);
}

} // namespace
} // namespace qeltest
