// The modify tag's record modes: the criteria builder, the field assignment
// by type, the assignment loop, addRecord, deleteRecord and updateRecord.
#include "tests/modifydb/modify_test_support.h"

namespace modifytest {
namespace {

using qeltest::Code;
using qeltest::FieldInfo;

/// The people database: Name and City texts, an integer Age.
qeltest::FakeDatabase &AddPeople(qeltest::HostDouble &host)
{
    qeltest::FakeDatabase &people = host.AddDatabase("People");
    people.AddField("Name", FieldInfo(QelTypeText, 40));
    people.AddField("City", FieldInfo(QelTypeText, 40));
    people.AddField("Age", FieldInfo(QelTypeInteger));
    people.AddRecord({{"Name", "Ann"}, {"City", "Oslo"}, {"Age", "30"}});
    people.AddRecord({{"Name", "Bob"}, {"City", "Rome"}, {"Age", "41"}});
    people.AddRecord({{"Name", "O'Brien"}, {"City", "Oslo"}, {"Age", "30"}});
    people.AddRecord({{"Name", "Dan"}, {"City", "Oslo"}, {"Age", "52"}});
    return people;
}

TEST(ModifyCriteria, ParametersPairIntoTheCriteriaText)
{
    struct Case {
        const char *what;
        Params params;
        std::string criteria;
    };
    const Case cases[] = {
        {"one key", {{"keyFieldName", "City"}, {"fieldValue", "Oslo"}}, "City = 'Oslo'"},
        {"apostrophe doubled", {{"keyFieldName", "Name"}, {"fieldValue", "O'Brien"}}, "Name = 'O''Brien'"},
        {"two keys",
         {{"keyFieldName", "City"}, {"fieldValue", "Oslo"}, {"keyFieldName", "Age"}, {"fieldValue", "30"}},
         "City = 'Oslo' AND Age = '30'"},
        {"key cancelled by an unrelated parameter",
         {{"keyFieldName", "Age"}, {"resultVariableName", "r"}, {"fieldValue", "7"}}, ""},
        {"value without key", {{"fieldValue", "7"}}, ""},
        {"second key replaces the first",
         {{"keyFieldName", "Age"}, {"keyFieldName", "City"}, {"fieldValue", "Rome"}}, "City = 'Rome'"},
        {"a value ends the pairing",
         {{"keyFieldName", "City"}, {"fieldValue", "Oslo"}, {"fieldValue", "Rome"}}, "City = 'Oslo'"},
        {"page variable", {{"keyFieldName", "City"}, {"pageVariableName", "town"}}, "City = 'Rome'"},
        {"missing page variable", {{"keyFieldName", "City"}, {"pageVariableName", "nowhere"}}, ""},
        {"path argument, first occurrence", {{"keyFieldName", "Name"}, {"pathArgumentName", "who"}},
         "Name = 'Ann'"},
        {"post argument, first occurrence", {{"keyFieldName", "Age"}, {"postArgumentName", "age"}},
         "Age = '41'"},
        {"post argument not posted", {{"keyFieldName", "Age"}, {"postArgumentName", "blank"}}, ""},
        {"missing argument still ends the pairing",
         {{"keyFieldName", "Age"}, {"postArgumentName", "absent"}, {"fieldValue", "30"}}, ""},
        {"criteria and assignments side by side",
         {{"keyFieldName", "Name"}, {"fieldValue", "Ann"}, {"fieldName", "Age"}, {"fieldValue", "9"}},
         "Name = 'Ann'"},
        {"ordered", {{"orderByField", "Name"}}, "ORDER BY Name"},
        {"ordered descending",
         {{"keyFieldName", "City"}, {"fieldValue", "Oslo"}, {"orderByField", "Age"}, {"reverseOrder", "YES"}},
         "City = 'Oslo' ORDER BY Age DESC"},
        {"reverse only with yes", {{"orderByField", "Age"}, {"reverseOrder", "true"}}, "ORDER BY Age"},
        {"value trimmed at the ends only",
         {{"keyFieldName", "City"}, {"fieldValue", " Oslo "}, {"orderByField", "Age"}},
         "City = ' Oslo ' ORDER BY Age"},
        {"searchString wins, unchanged",
         {{"searchString", " Age > 35 "}, {"keyFieldName", "City"}, {"fieldValue", "Oslo"},
          {"orderByField", "Name"}},
         " Age > 35 "},
    };
    for (const Case &c : cases) {
        qeltest::HostDouble host;
        host.SetTag("qelModifyDatabase");
        AddPeople(host);
        host.SetPageVariable("town", "Rome");
        host.AddPathArgument("who", "Ann");
        host.AddPathArgument("who", "Bob");
        host.AddPostArgument("age", "41");
        host.AddPostArgument("age", "52");
        host.AddPostArgument("blank", "");
        host.AddParameter("mode", "deleteRecord");
        host.AddParameter("databaseName", "People");
        for (const auto &p : c.params)
            host.AddParameter(p.first, p.second);
        host.Process(QelSelectorTag);
        const auto searches = host.CallsTo("MSEc");
        ASSERT_EQ(searches.size(), 1u) << c.what;
        EXPECT_EQ(searches[0].texts.at(0), c.criteria) << c.what;
        // Each search of the record modes follows a cleared search.
        const auto codes = host.CallCodes();
        const auto at = std::find(codes.begin(), codes.end(), "MSEc");
        ASSERT_NE(at, codes.begin());
        EXPECT_EQ(*(at - 1), "MSCl") << c.what;
    }
}

TEST_F(ModifyTagTest, PostedOccurrencesAreJoinedIntoOneField)
{
    struct Case {
        std::vector<std::string> posted;
        std::string stored;
    };
    const Case cases[] = {
        {{"a", "b", "c"}, "a,b,c"},
        {{"", "b", "c"}, "b,c"},
        {{"a", "", "c"}, "a,,c"},
        {{"a", "b", ""}, "a,b,"},
        {{"only"}, "only"},
        {{}, ""},
        {{"", ""}, ""},
    };
    for (const Case &c : cases) {
        qeltest::HostDouble fresh;
        fresh.SetTag("qelModifyDatabase");
        fresh.AddDatabase("Shop").AddField("Colors", FieldInfo(QelTypeText, 100));
        for (const auto &v : c.posted)
            fresh.AddPostArgument("color", v);
        for (const auto &p : Params{{"mode", "addRecord"}, {"databaseName", "Shop"},
                                    {"fieldName", "Colors"}, {"postArgumentName", "color"}})
            fresh.AddParameter(p.first, p.second);
        EXPECT_EQ(fresh.Process(QelSelectorTag), 0u);
        ASSERT_EQ(fresh.FindDatabase("Shop")->Records().size(), 1u);
        EXPECT_EQ(ValueOf(fresh.FindDatabase("Shop")->Records()[0], "Colors"), c.stored)
            << c.posted.size();
    }
}

TEST_F(ModifyTagTest, PathArgumentOccurrencesAreJoinedToo)
{
    host.AddDatabase("Shop").AddField("Tags", FieldInfo(QelTypeText, 100));
    host.AddPathArgument("tag", "x");
    host.AddPathArgument("tag", "y");
    EXPECT_EQ(Run({{"mode", "addRecord"}, {"databaseName", "Shop"}, {"fieldName", "Tags"},
                   {"pathArgumentName", "tag"}}),
              0u);
    EXPECT_EQ(ValueOf(host.FindDatabase("Shop")->Records().at(0), "Tags"), "x,y");
}

TEST_F(ModifyTagTest, TextIsStoredInTheFormOfTheFieldType)
{
    struct Case {
        uint32_t type;
        std::string text;
        uint32_t valueType;
        std::string sent;
    };
    const Case cases[] = {
        {QelTypeBoolean, "Yes", QelValueUnsigned, "1"},
        {QelTypeBoolean, "on", QelValueUnsigned, "1"},
        {QelTypeBoolean, "2", QelValueUnsigned, "0"},
        {QelTypeBoolean, "", QelValueUnsigned, "0"},
        {QelTypeSqlBit, "T", QelValueUnsigned, "1"},
        {QelTypeInteger, "", QelValueSigned, "0"},
        {QelTypeInteger, "1,500", QelValueSigned, "1500"},
        {QelTypeInteger, "-12", QelValueSigned, "-12"},
        {QelTypeInteger, "12abc", QelValueSigned, "12"},
        {QelTypeSqlSmallInt, "7", QelValueSigned, "7"},
        {QelTypeUInteger, "4000000000", QelValueUnsigned, "4000000000"},
        {QelTypeUInteger, "", QelValueUnsigned, "0"},
        {QelTypeFloat, "2.5", QelValueDouble, "2.5"},
        {QelTypeFloat, "", QelValueDouble, "0"},
        {QelTypeSqlDouble, "1e3", QelValueDouble, "1000"},
        {QelTypeNumber, " +0012.50 ", QelValueText, "12.5"},
        {QelTypeNumber, "0.123456789", QelValueText, "0.123456789"},
        {QelTypeNumber, "abc", QelValueText, ""},
        {QelTypeSqlBigInt, "9000000000", QelValueText, "9000000000"},
        {QelTypeText, " as it is ", QelValueText, " as it is "},
        {QelTypeSqlVarChar, "v", QelValueText, "v"},
        {QelTypeLongText, "long\r\ntext", QelValueText, "long\r\ntext"},
        {QelTypeSqlLongVarChar, "lv", QelValueText, "lv"},
    };
    for (const Case &c : cases) {
        qeltest::HostDouble fresh;
        fresh.SetTag("qelModifyDatabase");
        fresh.AddDatabase("Shop").AddField("F", FieldInfo(c.type, 100));
        for (const auto &p : Params{{"mode", "addRecord"}, {"databaseName", "Shop"},
                                    {"fieldName", "F"}, {"fieldValue", c.text}})
            fresh.AddParameter(p.first, p.second);
        EXPECT_EQ(fresh.Process(QelSelectorTag), 0u);
        const auto sets = fresh.CallsTo("MFSV");
        ASSERT_EQ(sets.size(), 1u) << c.type << " " << c.text;
        EXPECT_EQ(sets[0].valueType, c.valueType) << c.type << " " << c.text;
        EXPECT_EQ(sets[0].value, c.sent) << c.type << " " << c.text;
        EXPECT_TRUE(fresh.ProtocolErrors().empty()) << c.type;
    }
}

TEST_F(ModifyTagTest, FieldOfUnservedTypeGetsNothingAndTheRecordIsStillAdded)
{
    host.AddDatabase("Shop").AddField("When", FieldInfo(QelTypeSqlTimestamp)).AddField("Name", FieldInfo(QelTypeText, 10));
    EXPECT_EQ(Run({{"mode", "addRecord"}, {"databaseName", "Shop"}, {"fieldName", "When"},
                   {"fieldValue", "2024-01-01"}, {"fieldName", "Name"}, {"fieldValue", "x"},
                   {"resultVariableName", "r"}}),
              0u);
    EXPECT_EQ(host.CallsTo("MFSV").size(), 1u);
    EXPECT_EQ(Report(), "<none>");
    EXPECT_EQ(Var("r_ResultCount"), "1");
}

TEST_F(ModifyTagTest, AddRecordAssignsEveryPairedValue)
{
    AddShop();
    host.SetPageVariable("cost", "9.50");
    EXPECT_EQ(Run({{"mode", "addRecord"},
                   {"databaseName", "Shop"},
                   {"fieldName", "Name"},
                   {"fieldValue", "Lamp"},
                   {"fieldName", "Price"},
                   {"pageVariableName", "cost"},
                   {"fieldName", "Paid"},
                   {"resultVariableName", "r"}, // cancels Paid
                   {"fieldValue", "yes"},
                   {"fieldValue", "orphan"}}),
              0u);
    const auto &records = host.FindDatabase("Shop")->Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(ValueOf(records[0], "Name"), "Lamp");
    EXPECT_EQ(ValueOf(records[0], "Price"), "9.5");
    EXPECT_EQ(ValueOf(records[0], "Paid"), "<none>");
    EXPECT_EQ(Var("r_ResultCount"), "1");
    EXPECT_EQ(host.CallsTo("MFSV").size(), 2u);
}

TEST_F(ModifyTagTest, MissingPageVariableLeavesTheFieldOnAddAndEmptiesItOnUpdate)
{
    AddShop().AddRecord({{"Name", "Lamp"}, {"Price", "3"}});
    EXPECT_EQ(Run({{"mode", "addRecord"}, {"databaseName", "Shop"}, {"fieldName", "Price"},
                   {"pageVariableName", "nowhere"}, {"fieldName", "Name"}, {"fieldValue", "Desk"}}),
              0u);
    EXPECT_EQ(ValueOf(host.FindDatabase("Shop")->Records().at(1), "Price"), "<none>");

    host.ClearRecord();
    qeltest::HostDouble update;
    update.SetTag("qelModifyDatabase");
    qeltest::FakeDatabase &shop = update.AddDatabase("Shop");
    shop.AddField("Name", FieldInfo(QelTypeText, 20)).AddField("Note", FieldInfo(QelTypeText, 20));
    shop.AddRecord({{"Name", "Lamp"}, {"Note", "old"}});
    for (const auto &p : Params{{"mode", "updateRecord"}, {"databaseName", "Shop"}, {"keyFieldName", "Name"},
                                {"fieldValue", "Lamp"}, {"fieldName", "Note"}, {"pageVariableName", "nowhere"}})
        update.AddParameter(p.first, p.second);
    EXPECT_EQ(update.Process(QelSelectorTag), 0u);
    EXPECT_EQ(ValueOf(update.FindDatabase("Shop")->Records().at(0), "Note"), "");
}

TEST_F(ModifyTagTest, UnknownFieldIsReportedAndTheLoopGoesOn)
{
    AddShop();
    EXPECT_EQ(Run({{"mode", "addRecord"}, {"databaseName", "Shop"}, {"fieldName", "Colour"},
                   {"fieldValue", "red"}, {"fieldName", "Name"}, {"fieldValue", "Lamp"}}),
              0u);
    const std::string message = "The database system was unable to get information about the "
                                "&quot;Colour&quot; field in the &quot;Shop&quot; database.";
    EXPECT_EQ(Report(), message + " | " + kContact);
    EXPECT_EQ(host.LogEntries(), std::vector<std::string>{message});
    ASSERT_EQ(host.FindDatabase("Shop")->Records().size(), 1u);
    EXPECT_EQ(ValueOf(host.FindDatabase("Shop")->Records()[0], "Name"), "Lamp");
}

TEST_F(ModifyTagTest, AddRecordFailuresAreReportedAndLogged)
{
    struct Case {
        const char *failing;
        const char *message;
    };
    const Case cases[] = {
        {"MRCr", "The database system was unable to create a record in the &quot;Shop&quot; database."},
        {"MRAd", "The database system was unable to add a record to the &quot;Shop&quot; database."},
    };
    for (const Case &c : cases) {
        qeltest::HostDouble fresh;
        fresh.SetTag("qelModifyDatabase");
        fresh.AddDatabase("Shop").AddField("Name", FieldInfo(QelTypeText, 20));
        fresh.Fail(c.failing, Code("MErr"));
        for (const auto &p : Params{{"mode", "addRecord"}, {"databaseName", "Shop"}, {"fieldName", "Name"},
                                    {"fieldValue", "x"}, {"resultVariableName", "r"}})
            fresh.AddParameter(p.first, p.second);
        EXPECT_EQ(fresh.Process(QelSelectorTag), Code("MErr")) << c.failing;
        ASSERT_EQ(fresh.ErrorReports().size(), 1u) << c.failing;
        EXPECT_EQ(fresh.ErrorReports()[0].message, c.message);
        EXPECT_EQ(fresh.ErrorReports()[0].hint, kContact);
        EXPECT_EQ(fresh.LogEntries(), std::vector<std::string>{c.message});
        EXPECT_EQ(*fresh.PageVariable("r_ResultCount"), "1"); // the count of databases, not of records
        EXPECT_TRUE(fresh.FindDatabase("Shop")->Records().empty());
        EXPECT_EQ(fresh.OpenHandles(), 0);
    }
}

TEST_F(ModifyTagTest, DeleteRecordDeletesEveryMatchAndCountsThem)
{
    AddPeople(host);
    host.AddDatabase("Other");
    EXPECT_EQ(Run({{"mode", "deleteRecord"}, {"databaseName", "People"}, {"keyFieldName", "City"},
                   {"fieldValue", "oslo"}, {"resultVariableName", "r"}}),
              0u);
    const auto &left = host.FindDatabase("People")->Records();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(ValueOf(left[0], "Name"), "Bob");
    EXPECT_EQ(Var("r_ResultCount"), "3");
    std::vector<std::string> ids;
    for (const auto &c : host.CallsTo("MRDl"))
        ids.push_back(c.texts.at(0));
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "3", "4"}));
    EXPECT_EQ(host.LastCall("MFFI").texts.at(0), "QELIDFIELD");
}

TEST_F(ModifyTagTest, DeleteOrUpdateMatchingNothingCountsZero)
{
    for (const char *mode : {"deleteRecord", "updateRecord"}) {
        qeltest::HostDouble fresh;
        fresh.SetTag("qelModifyDatabase");
        AddPeople(fresh);
        for (const auto &p : Params{{"mode", mode}, {"databaseName", "People"}, {"keyFieldName", "City"},
                                    {"fieldValue", "Paris"}, {"fieldName", "Age"}, {"fieldValue", "1"},
                                    {"resultVariableName", "r"}})
            fresh.AddParameter(p.first, p.second);
        EXPECT_EQ(fresh.Process(QelSelectorTag), 0u) << mode;
        EXPECT_EQ(*fresh.PageVariable("r_ResultCount"), "0") << mode;
        EXPECT_TRUE(fresh.ErrorReports().empty()) << mode;
        EXPECT_EQ(fresh.CallsTo("MMFR").size(), 0u) << mode;
        EXPECT_EQ(fresh.FindDatabase("People")->Records().size(), 4u) << mode;
    }
}

TEST_F(ModifyTagTest, DeleteRecordByBooleanIdField)
{
    qeltest::FakeDatabase &flags = host.AddDatabase("Flags");
    flags.AddField("On", FieldInfo(QelTypeBoolean));
    flags.AddField("Name", FieldInfo(QelTypeText, 10));
    flags.AddRecord({{"On", "1"}, {"Name", "a"}});
    flags.AddRecord({{"On", "0"}, {"Name", "b"}});
    EXPECT_EQ(Run({{"mode", "deleteRecord"}, {"databaseName", "Flags"}, {"uniqueIDFieldName", "On"},
                   {"keyFieldName", "Name"}, {"fieldValue", "b"}, {"resultVariableName", "r"}}),
              0u);
    EXPECT_EQ(host.LastCall("MRDl").texts.at(0), "0");
    EXPECT_EQ(host.LastCall("MFGV").valueType, static_cast<uint32_t>(QelValueUnsigned));
    ASSERT_EQ(host.FindDatabase("Flags")->Records().size(), 1u);
    EXPECT_EQ(ValueOf(host.FindDatabase("Flags")->Records()[0], "Name"), "a");
    EXPECT_EQ(Var("r_ResultCount"), "1");
}

TEST_F(ModifyTagTest, DeleteRecordByTextIdField)
{
    AddPeople(host);
    EXPECT_EQ(Run({{"mode", "deleteRecord"}, {"databaseName", "People"}, {"uniqueIDFieldName", " Name "},
                   {"keyFieldName", "Age"}, {"fieldValue", "30"}}),
              0u);
    std::vector<std::string> ids;
    for (const auto &c : host.CallsTo("MRDl"))
        ids.push_back(c.texts.at(0));
    EXPECT_EQ(ids, (std::vector<std::string>{"Ann", "O'Brien"}));
}

TEST_F(ModifyTagTest, RecordIdIsSentAsTextOfItsType)
{
    struct Case {
        uint32_t type;
        std::string stored;
        std::string sent;
    };
    const Case cases[] = {
        {QelTypeInteger, "-3", "-3"},
        {QelTypeSqlInteger, "12", "12"},
        {QelTypeUInteger, "4000000000", "4000000000"},
        {QelTypeFloat, "2.5", " 2.5"},
        {QelTypeNumber, "12.50", "12.5"},
        {QelTypeText, "A-1", "A-1"},
        {QelTypeLongText, "k", "k"},
        {QelTypeSqlGuid, "g", "(Unsupported field type)"},
    };
    for (const Case &c : cases) {
        qeltest::HostDouble fresh;
        fresh.SetTag("qelModifyDatabase");
        qeltest::FakeDatabase &db = fresh.AddDatabase("Keys");
        db.AddField("Key", FieldInfo(c.type, 20));
        db.AddRecord({{"Key", c.stored}});
        for (const auto &p : Params{{"mode", "deleteRecord"}, {"databaseName", "Keys"}, {"uniqueIDFieldName", "Key"}})
            fresh.AddParameter(p.first, p.second);
        fresh.Process(QelSelectorTag);
        ASSERT_EQ(fresh.CallsTo("MRDl").size(), 1u) << c.type;
        EXPECT_EQ(fresh.LastCall("MRDl").texts.at(0), c.sent) << c.type;
    }
}

TEST_F(ModifyTagTest, DeleteRecordFailurePartWayKeepsWhatWasDone)
{
    AddPeople(host);
    host.Fail("MRDl", Code("MErr"), 1, 1);
    EXPECT_EQ(Run({{"mode", "deleteRecord"}, {"databaseName", "People"}, {"keyFieldName", "City"},
                   {"fieldValue", "Oslo"}, {"resultVariableName", "r"}}),
              Code("MErr"));
    const std::string message =
        "The database system was unable to delete a record to the &quot;People&quot; database.";
    EXPECT_EQ(Report(), message + " | " + kContact);
    EXPECT_EQ(host.LogEntries(), std::vector<std::string>{message});
    EXPECT_EQ(Var("r_ResultCount"), "1");
    EXPECT_EQ(host.FindDatabase("People")->Records().size(), 3u);
    EXPECT_EQ(host.CallsTo("MRDl").size(), 2u);
}

TEST_F(ModifyTagTest, UpdateRecordUpdatesEveryMatch)
{
    AddPeople(host);
    host.AddPostArgument("newAge", "31");
    EXPECT_EQ(Run({{"mode", "updateRecord"}, {"databaseName", "People"}, {"keyFieldName", "Age"},
                   {"fieldValue", "30"}, {"fieldName", "Age"}, {"postArgumentName", "newAge"},
                   {"fieldName", "City"}, {"fieldValue", "Bergen"}, {"resultVariableName", "r"}}),
              0u);
    EXPECT_EQ(Var("r_ResultCount"), "2");
    const auto &records = host.FindDatabase("People")->Records();
    EXPECT_EQ(ValueOf(records[0], "Age"), "31");
    EXPECT_EQ(ValueOf(records[0], "City"), "Bergen");
    EXPECT_EQ(ValueOf(records[1], "City"), "Rome");
    EXPECT_EQ(ValueOf(records[2], "Age"), "31");
    EXPECT_EQ(ValueOf(records[3], "City"), "Oslo");
    EXPECT_EQ(host.CallsTo("MRUp").size(), 2u);
}

TEST_F(ModifyTagTest, UpdateRecordFailurePartWayKeepsWhatWasDone)
{
    AddPeople(host);
    host.Fail("MRUp", Code("MErr"), 1, 1);
    EXPECT_EQ(Run({{"mode", "updateRecord"}, {"databaseName", "People"}, {"keyFieldName", "City"},
                   {"fieldValue", "Oslo"}, {"fieldName", "Age"}, {"fieldValue", "99"},
                   {"resultVariableName", "r"}}),
              Code("MErr"));
    const std::string message =
        "The database system was unable to update a record to the &quot;People&quot; database.";
    EXPECT_EQ(Report(), message + " | " + kContact);
    EXPECT_EQ(host.LogEntries(), std::vector<std::string>{message});
    EXPECT_EQ(Var("r_ResultCount"), "1");
    const auto &records = host.FindDatabase("People")->Records();
    EXPECT_EQ(ValueOf(records[0], "Age"), "99");
    EXPECT_EQ(ValueOf(records[2], "Age"), "30");
}

TEST_F(ModifyTagTest, SelectionFailuresOfDeleteAndUpdate)
{
    struct Case {
        const char *mode;
        const char *failing; // nullptr: a criterion on a field that does not exist
        std::string report;
        bool logged;
        uint32_t status;
    };
    const std::string searchFailed = "The database search failed due to an unexpected error. | "
                                     "Check the syntax of your search criteria and try the search again.";
    const std::string moveFailed =
        "The database system was unable to move to the first record in the &quot;People&quot; database.";
    const Case cases[] = {
        {"deleteRecord", nullptr, searchFailed, false, Code("MNtF")},
        {"updateRecord", nullptr, searchFailed, false, Code("MNtF")},
        {"deleteRecord", "MMFR", moveFailed + " | " + kContact, true, Code("MErr")},
        {"updateRecord", "MMFR", moveFailed + " | " + kContact, true, Code("MErr")},
    };
    for (const Case &c : cases) {
        qeltest::HostDouble fresh;
        fresh.SetTag("qelModifyDatabase");
        AddPeople(fresh);
        if (c.failing)
            fresh.Fail(c.failing, Code("MErr"));
        for (const auto &p : Params{{"mode", c.mode}, {"databaseName", "People"},
                                    {"keyFieldName", c.failing ? "City" : "Town"}, {"fieldValue", "Oslo"},
                                    {"fieldName", "Age"}, {"fieldValue", "1"}, {"resultVariableName", "r"}})
            fresh.AddParameter(p.first, p.second);
        EXPECT_EQ(fresh.Process(QelSelectorTag), c.status) << c.mode;
        ASSERT_EQ(fresh.ErrorReports().size(), 1u) << c.mode;
        EXPECT_EQ(fresh.ErrorReports()[0].message + " | " + fresh.ErrorReports()[0].hint, c.report);
        EXPECT_EQ(fresh.LogEntries().size(), c.logged ? 1u : 0u) << c.mode;
        EXPECT_EQ(*fresh.PageVariable("r_ResultCount"), "1") << c.mode; // the count of databases
        EXPECT_EQ(fresh.FindDatabase("People")->Records().size(), 4u);
        EXPECT_EQ(ValueOf(fresh.FindDatabase("People")->Records()[0], "Age"), "30");
    }
}

TEST_F(ModifyTagTest, EmptySelectionAtFirstMoveStillCountsAsFound)
{
    // A host that finds records but answers the first move with 'MEOF' or
    // 'MBOF': the mode goes on as if it had moved.
    for (const char *answer : {"MEOF", "MBOF"}) {
        qeltest::HostDouble fresh;
        fresh.SetTag("qelModifyDatabase");
        AddPeople(fresh);
        fresh.Fail("MMFR", Code(answer));
        for (const auto &p : Params{{"mode", "deleteRecord"}, {"databaseName", "People"},
                                    {"keyFieldName", "Name"}, {"fieldValue", "Bob"}})
            fresh.AddParameter(p.first, p.second);
        // The double then has no current record, so the deletion itself fails.
        EXPECT_EQ(fresh.Process(QelSelectorTag), Code("MNtF")) << answer;
        EXPECT_EQ(fresh.CallsTo("MRDl").size(), 1u) << answer;
        ASSERT_EQ(fresh.ErrorReports().size(), 1u) << answer;
        EXPECT_EQ(fresh.ErrorReports()[0].message,
                  "The database system was unable to delete a record to the &quot;People&quot; database.");
    }
}

TEST_F(ModifyTagTest, DeleteRecordWithoutUniqueIdField)
{
    AddPeople(host);
    host.Fail("MFFI", Code("MNtF"));
    EXPECT_EQ(Run({{"mode", "deleteRecord"}, {"databaseName", "People"}, {"keyFieldName", "Name"},
                   {"fieldValue", "Bob"}, {"resultVariableName", "r"}}),
              Code("MNtF"));
    const std::string message = "No unique ID field could be found in the &quot;People&quot; database.";
    EXPECT_EQ(Report(), message + " | Make sure the database has a unique ID field.");
    EXPECT_EQ(host.LogEntries(), std::vector<std::string>{message});
    EXPECT_EQ(Var("r_ResultCount"), "1"); // left as the existence check set it
    EXPECT_EQ(host.CallsTo("MRDl").size(), 0u);
}

} // namespace
} // namespace modifytest
