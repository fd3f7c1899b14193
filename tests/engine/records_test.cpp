// Records, typed values and the cursor of the internal engine.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <limits>

#include <sqlite3.h>

#include "tests/engine/engine_fixture.h"

namespace qeltest {
namespace {

using RecordsTest = EngineFixture;

TEST_F(RecordsTest, TextValuesRoundTripPerTypeWithTheirLimits)
{
    // Here the flags are the second argument of Info and the size the third, so T holds at most 5
    // bytes and X at most 65535.
    uint32_t h = MakeDatabase("Types", {{"B", Info(QelTypeBoolean)},
                                        {"I", Info(QelTypeInteger)},
                                        {"U", Info(QelTypeUInteger)},
                                        {"F", Info(QelTypeFloat)},
                                        {"N", Info(QelTypeNumber)},
                                        {"T", Info(QelTypeText, 0, 5)},
                                        {"L", Info(QelTypeLongText)},
                                        {"X", Info(QelTypeText, 0, 65535)}});
    // This has 50 digits before the point and 25 after it, the most a number field takes on either
    // side. A further 1 in front makes 51 and is refused.
    const std::string digits75 =
        "12345678901234567890123456789012345678901234567890.1234567890123456789012345";
    // Accepted texts come back in one settled form: 12.50 as 12.5, -000.000 as 0 without its sign,
    // and 1e3 as 1000. The ranges are tried at the limit and one past it, as with 2147483647 and
    // 2147483648.
    struct Case {
        const char *field;
        std::string given;  // set as text
        std::string stored; // read back as text; "" with an error below
        std::string error;
    } cases[] = {
        {"B", "yes", "1", ""},
        {"B", "Off", "0", ""},
        {"B", "", "0", ""},
        {"B", "maybe", "",
         "The value \"maybe\" is not true or false, as the boolean field B needs."},
        {"I", "-2147483648", "-2147483648", ""},
        {"I", "2147483647", "2147483647", ""},
        {"I", "2147483648", "",
         "The value \"2147483648\" is out of range for the integer field I (-2147483648 to 2147483647)."},
        {"I", "12.5", "", "The value \"12.5\" is not a whole number, as the field I needs."},
        {"I", "", "0", ""},
        {"U", "4294967295", "4294967295", ""},
        {"U", "-1", "",
         "The value \"-1\" is out of range for the uinteger field U (0 to 4294967295)."},
        {"U", "99999999999999999999999", "",
         "The value \"99999999999999999999999\" is out of range for the uinteger field U (0 to 4294967295)."},
        {"F", "0.1", "0.1", ""},
        {"F", "-1.5e300", "-1.5e+300", ""},
        {"F", "nan", "", "The value \"nan\" is not a number, as the float field F needs."},
        {"N", "12.50", "12.5", ""},
        {"N", "-000.000", "0", ""},
        {"N", digits75, digits75, ""},
        {"N", "1" + digits75, "",
         "The value \"1123456789012345678901234567890123456789...\" has more than 50 digits before the point (number field N)."},
        {"N", "0.12345678901234567890123456", "",
         "The value \"0.12345678901234567890123456\" has more than 25 digits after the point (number field N)."},
        {"N", "1e3", "1000", ""},
        {"N", "12a", "", "The value \"12a\" is not a decimal number (number field N)."},
        {"T", "abcde", "abcde", ""},
        {"T", "abcdef", "", "The text for the field T is 6 bytes long; the field holds at most 5."},
        {"L", std::string(65535, 'x') + "yz", std::string(65535, 'x') + "yz", ""},
        {"X", std::string(65535, 'x'), std::string(65535, 'x'), ""},
        {"X", std::string(65536, 'x'), "",
         "The text for the field X is 65536 bytes long; the field holds at most 65535."},
        {"T", "\xE9t\xE9", "\xE9t\xE9", ""},
    };
    for (const Case &c : cases) {
        // Every case starts a record of its own. A refused value leaves its record started but
        // never added, and the next turn simply starts another.
        ASSERT_EQ(0u, client->Simple(QelDbNewRecord, h));
        uint32_t status = client->SetText(h, c.field, c.given);
        if (!c.error.empty()) {
            EXPECT_EQ(Fourcc(QelStatusBadValue), Fourcc(status)) << c.field << " " << c.given;
            EXPECT_EQ(c.error, client->ErrorText(h));
            continue;
        }
        ASSERT_EQ(0u, status) << c.field << " " << c.given << ": " << client->ErrorText(h);
        ASSERT_EQ(0u, client->Simple(QelDbAddRecord, h)) << client->ErrorText(h);
        // Adding makes the new record the current one, so the value can be read at once without a
        // move.
        EXPECT_EQ(c.stored, client->Text(h, c.field)) << c.field;
        // And again from the stored record, after a fresh positioning.
        std::string id = client->Text(h, "QELIDFIELD");
        ASSERT_EQ(0u, client->ById(QelDbMoveToRecord, h, id));
        std::string value;
        ASSERT_EQ(0u, client->GetText(h, c.field, &value, 3)); // 'MBtS' first
        EXPECT_EQ(c.stored, value);
    }
}

TEST_F(RecordsTest, NumberFormsConvertOrRefuse)
{
    uint32_t h = MakeDatabase("Forms", {{"B", Info(QelTypeBoolean)},
                                        {"I", Info(QelTypeInteger)},
                                        {"U", Info(QelTypeUInteger)},
                                        {"F", Info(QelTypeFloat)},
                                        {"N", Info(QelTypeNumber)},
                                        {"T", Info(QelTypeText)}});
    ASSERT_EQ(0u, client->Simple(QelDbNewRecord, h));
    EXPECT_EQ(0u, client->SetNumber(h, "B", QelValueUnsigned, 1));
    // A signed value travels as its 32-bit pattern in an unsigned argument, and is cast back with
    // int32_t when it is read below.
    EXPECT_EQ(0u, client->SetNumber(h, "I", QelValueSigned, uint32_t(-7)));
    EXPECT_EQ(0u, client->SetNumber(h, "U", QelValueUnsigned, 0xFFFFFFFFu));
    EXPECT_EQ(0u, client->SetDouble(h, "F", 2.25));
    // The nearest double to 0.1 has a long decimal expansion. The field must hold the short text
    // 0.1, as the check on N further down shows.
    EXPECT_EQ(0u, client->SetDouble(h, "N", 0.1));
    EXPECT_EQ(0u, client->SetNumber(h, "T", QelValueSigned, uint32_t(-12)));
    // 0x80000000 is 2147483648, one more than the integer field takes. Kept as a bit pattern it
    // would turn into a negative number.
    EXPECT_EQ(Fourcc(QelStatusBadValue),
              Fourcc(client->SetNumber(h, "I", QelValueUnsigned, 0x80000000u)));
    EXPECT_EQ(Fourcc(QelStatusBadValue),
              Fourcc(client->SetNumber(h, "U", QelValueSigned, uint32_t(-1))));
    EXPECT_EQ(Fourcc(QelStatusBadValue), Fourcc(client->SetDouble(h, "I", 1.5)));
    EXPECT_EQ(Fourcc(QelStatusBadValue), Fourcc(client->SetDouble(h, "F", INFINITY)));
    ASSERT_EQ(0u, client->Simple(QelDbAddRecord, h));

    uint32_t u = 0;
    EXPECT_EQ(0u, client->GetNumber(h, "B", QelValueUnsigned, &u));
    EXPECT_EQ(1u, u);
    EXPECT_EQ(0u, client->GetNumber(h, "I", QelValueSigned, &u));
    EXPECT_EQ(-7, int32_t(u));
    EXPECT_EQ(0u, client->GetNumber(h, "U", QelValueUnsigned, &u));
    EXPECT_EQ(0xFFFFFFFFu, u);
    double d = 0;
    EXPECT_EQ(0u, client->GetDouble(h, "F", &d));
    EXPECT_EQ(2.25, d);
    EXPECT_EQ("0.1", client->Text(h, "N"));
    EXPECT_EQ("-12", client->Text(h, "T"));
    EXPECT_EQ(0u, client->GetDouble(h, "N", &d));
    EXPECT_EQ(0.1, d);
    // A value that does not fit the form asked: failure, the cell left at 0.
    EXPECT_EQ(Fourcc(QelStatusBadValue), Fourcc(client->GetNumber(h, "I", QelValueUnsigned, &u)));
    EXPECT_EQ(0u, u);
    // U holds 4294967295, which has no signed 32-bit form, so it is refused and not handed back as
    // -1.
    EXPECT_EQ(Fourcc(QelStatusBadValue), Fourcc(client->GetNumber(h, "U", QelValueSigned, &u)));
    // A missing field answers 'MNtF' and leaves the cell as preset.
    EXPECT_EQ(Fourcc(QelStatusNotFound),
              Fourcc(client->GetNumber(h, "Nope", QelValueUnsigned, &u)));
    EXPECT_EQ(0u, u);
}

TEST_F(RecordsTest, UniqueValuesAreRefusedNamingTheField)
{
    uint32_t h = MakeDatabase(
        "Members", {{"Email", Info(QelTypeText, QelFieldUnique)}, {"Name", Info(QelTypeText)}});
    ASSERT_EQ(0u, client->AddRecord(h, {{"Email", "ann@example.org"}, {"Name", "Ann"}}));
    // Uniqueness ignores case, so the same address in capitals counts as already used.
    EXPECT_EQ(Fourcc(QelStatusNotUnique),
              Fourcc(client->AddRecord(h, {{"Email", "ANN@example.org"}, {"Name", "Bob"}})));
    EXPECT_EQ("The value for the unique field Email is already in use.", client->ErrorText(h));
    ASSERT_EQ(0u, client->AddRecord(h, {{"Email", "bob@example.org"}, {"Name", "Bob"}}));
    // Setting a value that is in use succeeds, because uniqueness is checked when the record is
    // written; the update on the next line is what fails.
    EXPECT_EQ(0u, client->SetText(h, "Email", "ann@example.org"));
    EXPECT_EQ(Fourcc(QelStatusNotUnique), Fourcc(client->Simple(QelDbUpdateRecord, h)));
    // The refused add left no record behind, so only Ann and Bob are counted.
    EXPECT_EQ(2u, client->CountOf(QelDbCountRecords, h));
}

TEST_F(RecordsTest, IdsGrowAndAreNeverReused)
{
    uint32_t h = MakeDatabase("Ids", {{"Name", Info(QelTypeText, QelFieldIndexed)},
                                      {"Serial", Info(QelTypeUInteger, QelFieldAutoUnique)}});
    for (const char *name : {"a", "b", "c"})
        ASSERT_EQ(0u, client->AddRecord(h, {{"Name", name}}));
    EXPECT_EQ("3", client->Text(h, "QELIDFIELD"));
    EXPECT_EQ("3", client->Text(h, "Serial"));
    // The record with the highest ID is the one deleted, since that is where a rule of largest
    // plus one would hand out 3 a second time.
    EXPECT_EQ(0u, client->ById(QelDbDeleteRecord, h, "3"));
    ASSERT_EQ(0u, client->AddRecord(h, {{"Name", "d"}}));
    EXPECT_EQ("4", client->Text(h, "QELIDFIELD"));
    EXPECT_EQ("4", client->Text(h, "Serial")); // a counter is not given again either
    // Both the counter field and the record's ID belong to the database, and a client that sets
    // either is refused.
    EXPECT_EQ(Fourcc(QelStatusNotAllowed), Fourcc(client->SetText(h, "Serial", "9")));
    EXPECT_EQ("The field Serial is given its values by the database.", client->ErrorText(h));
    EXPECT_EQ(Fourcc(QelStatusNotAllowed), Fourcc(client->SetText(h, "QELIDFIELD", "9")));
    EXPECT_EQ(Fourcc(QelStatusNotFound), Fourcc(client->ById(QelDbDeleteRecord, h, "3")));
    EXPECT_EQ("No record has the ID 3.", client->ErrorText(h));
    // The ID arrives as text. One with a quote in it is looked up as a value and matches nothing,
    // and the steps after it still find the table in working order.
    EXPECT_EQ(Fourcc(QelStatusNotFound), Fourcc(client->ById(QelDbMoveToRecord, h, "x'; --")));
    // With the table empty there is no largest value left to count on from, yet the next ID and
    // Serial have to be 5.
    ASSERT_EQ(0u, client->Simple(QelDbDeleteAllRecords, h));
    ASSERT_EQ(0u, client->AddRecord(h, {{"Name", "e"}}));
    EXPECT_EQ("5", client->Text(h, "QELIDFIELD"));
    EXPECT_EQ("5", client->Text(h, "Serial"));
    // Nor by an import after the counter's last record was deleted.
    ASSERT_EQ(0u, client->ById(QelDbDeleteRecord, h, "5"));
    WriteFile(site.Transfers() / "ids.csv", "Name\nf\n");
    uint32_t count = 0;
    ASSERT_EQ(0u, client->Transfer(QelDbImportRecords, h, "ids.csv", "", &count))
        << client->ErrorText(h);
    // The import leaves it to the client to find the new record, so a search selects it before its
    // Serial is read. The counter had reached 5 with the deleted record, hence 6.
    ASSERT_EQ(0u, client->Search(h, "Name = 'f'"));
    EXPECT_EQ(std::vector<std::string>{"6"}, client->Column(h, "Serial"));
}

TEST_F(RecordsTest, ANamedRealFieldIsTheId)
{
    uint32_t h = MakeDatabase(
        "Codes", {{"Code", Info(QelTypeText, QelFieldUnique)}, {"Label", Info(QelTypeText)}});
    ASSERT_EQ(0u, client->AddRecord(h, {{"Code", "K7"}, {"Label", "seven"}}));
    ASSERT_EQ(0u, client->AddRecord(h, {{"Code", "K8"}, {"Label", "eight"}}));
    client->Close(h);
    // The third argument names the field that serves as the ID, and blanks around the name are
    // ignored.
    h = client->OpenOk("Codes", QelAccessShared, "  Code ");
    uint32_t info = 0;
    // The result is turned round: a FieldInfo that succeeds gives 1 and fails the check, so the
    // test passes only when QELIDFIELD is not found.
    EXPECT_EQ(0u,
              client->FieldInfo(h, "QELIDFIELD", &info) == 0 ? 1u : 0u); // no virtual ID beside it
    ASSERT_EQ(0u, client->Search(h, ""));
    // The lookup ignores case, as uniqueness in a text field does, so k8 finds K8.
    ASSERT_EQ(0u, client->ById(QelDbMoveToRecord, h, "k8"));
    EXPECT_EQ("eight", client->Text(h, "Label"));
    EXPECT_EQ(0u, client->ById(QelDbDeleteRecord, h, "K7"));
    EXPECT_EQ(std::vector<std::string>{"K8"}, client->Column(h, "Code"));
}

TEST_F(RecordsTest, CursorStepsThroughTheSelectionAndStopsAtTheEnds)
{
    uint32_t h = MakeDatabase("Steps", {{"N", Info(QelTypeInteger, QelFieldIndexed)}});
    // The records are added in order to a new database, so each record's ID equals its N. The
    // moves by ID further down depend on that.
    for (int i = 1; i <= 100; ++i)
        ASSERT_EQ(0u, client->AddRecord(h, {{"N", std::to_string(i)}}));
    // The selection runs from 90 down to 11, which is 80 records, and the record at position p,
    // counted from 0, has N = 90 - p.
    ASSERT_EQ(0u, client->Search(h, "N > 10 AND N <= 90 ORDER BY N DESC"));
    EXPECT_EQ(80u, client->CountOf(QelDbCountSearchResults, h));
    EXPECT_EQ(0u, client->Simple(QelDbMoveToFirstRecord, h));
    EXPECT_EQ("90", client->Text(h, "N"));
    EXPECT_EQ(Fourcc(QelStatusBeginOfFile), Fourcc(client->Simple(QelDbMoveToPreviousRecord, h)));
    EXPECT_EQ("90", client->Text(h, "N")); // a failed move leaves the record current
    // From position 0 a jump of 50 reaches 90 - 50 = 40. A further 29 reaches position 79, the
    // last, where N is 11.
    EXPECT_EQ(0u, client->Jump(h, 50));
    EXPECT_EQ("40", client->Text(h, "N"));
    EXPECT_EQ(0u, client->Jump(h, 29));
    EXPECT_EQ("11", client->Text(h, "N"));
    // A single step past the end fails but keeps the current record, unlike the jump past the end
    // tried further down.
    EXPECT_EQ(Fourcc(QelStatusEndOfFile), Fourcc(client->Simple(QelDbMoveToNextRecord, h)));
    EXPECT_EQ("11", client->Text(h, "N"));
    EXPECT_EQ(0u, client->Simple(QelDbMoveToLastRecord, h));
    EXPECT_EQ("11", client->Text(h, "N"));
    // Stepping back from 11 to 90 passes over every record of the selection, so an error at a
    // border between the cursor's windows would show as a wrong number.
    for (int i = 12; i <= 90; ++i) {
        ASSERT_EQ(0u, client->Simple(QelDbMoveToPreviousRecord, h)) << i;
        ASSERT_EQ(std::to_string(i), client->Text(h, "N"));
    }
    // A jump past the end answers 'MEOF' and leaves no current record.
    EXPECT_EQ(0u, client->Simple(QelDbMoveToFirstRecord, h));
    // The positions end at 79, so a jump of 80 from the first record lands just one past the last.
    EXPECT_EQ(Fourcc(QelStatusEndOfFile), Fourcc(client->Jump(h, 80)));
    std::string value;
    EXPECT_NE(0u, client->GetText(h, "N", &value));
    // Although there is no current record now, the cursor stands after the end, and one step back
    // gives the last record.
    EXPECT_EQ(0u, client->Simple(QelDbMoveToPreviousRecord, h));
    EXPECT_EQ("11", client->Text(h, "N"));
    // A jump back before the first answers 'MBOF' and keeps the current record.
    EXPECT_EQ(Fourcc(QelStatusBeginOfFile), Fourcc(client->Jump(h, -80)));
    EXPECT_EQ("11", client->Text(h, "N"));
    // Page 3 of 25, as the search tag asks for it.
    EXPECT_EQ(0u, client->Simple(QelDbMoveToFirstRecord, h));
    // The pages before page 3 hold (3 - 1) * 25 = 50 records, which is the distance to jump from
    // the first.
    EXPECT_EQ(0u, client->Jump(h, 50));
    EXPECT_EQ("40", client->Text(h, "N"));
    // 'MMTR' finds only records of the selection.
    EXPECT_EQ(0u, client->ById(QelDbMoveToRecord, h, "42"));
    EXPECT_EQ("42", client->Text(h, "N"));
    // A record with the ID 5 exists, but its N of 5 is outside the selection, so it is not found
    // and the cursor stays at 42.
    EXPECT_EQ(Fourcc(QelStatusNotFound), Fourcc(client->ById(QelDbMoveToRecord, h, "5")));
    EXPECT_EQ("42", client->Text(h, "N"));
    // A move by ID also sets the place in the order. The selection is descending, so 41 comes
    // after 42.
    EXPECT_EQ(0u, client->Simple(QelDbMoveToNextRecord, h));
    EXPECT_EQ("41", client->Text(h, "N"));
    // The same within a selection that the cursor holds whole.
    ASSERT_EQ(0u, client->Search(h, "N <= 5 ORDER BY N"));
    EXPECT_EQ(0u, client->Simple(QelDbMoveToLastRecord, h));
    // Five records have the positions 0 to 4. From the last, -5 leads to -1 and keeps the record,
    // while the jump of 1 below leads to 5 and loses it.
    EXPECT_EQ(Fourcc(QelStatusBeginOfFile), Fourcc(client->Jump(h, -5)));
    EXPECT_EQ("5", client->Text(h, "N"));
    EXPECT_EQ(Fourcc(QelStatusEndOfFile), Fourcc(client->Jump(h, 1)));
    std::string none;
    EXPECT_NE(0u, client->GetText(h, "N", &none));
}

TEST_F(RecordsTest, EmptySelectionAndValidCriteriaMatchingNothing)
{
    uint32_t h = MakeDatabase("Empty", {{"N", Info(QelTypeInteger, QelFieldIndexed)}});
    ASSERT_EQ(0u, client->AddRecord(h, {{"N", "1"}}));
    // The quoted 2 is valid for an integer field, so a search without a match is a success with a
    // count of 0 and not an error.
    EXPECT_EQ(0u, client->Search(h, "N = '2'"));
    EXPECT_EQ(0u, client->CountOf(QelDbCountSearchResults, h));
    uint32_t first = client->Simple(QelDbMoveToFirstRecord, h);
    // Moving to the first record of nothing may report either end; the last one must report the
    // beginning.
    EXPECT_TRUE(first == QelStatusEndOfFile || first == QelStatusBeginOfFile) << Fourcc(first);
    EXPECT_EQ(Fourcc(QelStatusBeginOfFile), Fourcc(client->Simple(QelDbMoveToLastRecord, h)));
}

// Orderings with ties and mixed directions, stepped one by one and by jumps
// across the cursor's windows, against the same order computed here.
TEST_F(RecordsTest, OrderingsWithTiesHoldAcrossPages)
{
    uint32_t h = MakeDatabase("Ties", {{"Name", Info(QelTypeText, QelFieldIndexed)},
                                       {"Price", Info(QelTypeNumber, QelFieldIndexed)},
                                       {"Rate", Info(QelTypeFloat, QelFieldIndexed)}});
    struct Rec {
        int id;
        std::string name, price;
        double rate;
    };
    std::vector<Rec> records;
    const char *names[] = {"beta", "Alpha", "ALPHA", "gamma"};
    // 10 and 10.00 are equal as numbers and have to tie, and 9 must come before 10, which an order
    // by text would get wrong.
    const char *prices[] = {"9", "10", "-2.5", "10.00", "100", "0.001"};
    for (int i = 1; i <= 150; ++i) {
        // The rates are 0, 0.5, 1, 1.5 and 2, each given to 30 of the 150 records. Their
        // six-decimal texts are exact, so the stored doubles equal those compared here.
        Rec r{i, names[i % 4], prices[i % 6], double((i * 7) % 5) / 2};
        records.push_back(r);
        ASSERT_EQ(0u,
                  client->AddRecord(
                      h, {{"Name", r.name}, {"Price", r.price}, {"Rate", std::to_string(r.rate)}}));
    }
    // Alpha and ALPHA have to tie, as the engine's order ignores case. The cast is needed because
    // tolower is undefined for negative char values.
    auto fold = [](std::string s) {
        for (char &c : s)
            c = char(std::tolower((unsigned char)c));
        return s;
    };
    struct Case {
        const char *criteria;
        std::function<bool(const Rec &, const Rec &)> less;
    } cases[] = {
        {"ORDER BY Name DESC",
         [&](const Rec &a, const Rec &b) {
             if (fold(a.name) != fold(b.name))
                 return fold(a.name) > fold(b.name);
             // Ties are settled by ascending ID even where the named field runs downwards. Without
             // a fixed rule the order within a tie could differ between one window and the next.
             return a.id < b.id;
         }},
        {"ORDER BY Price, Name DESC",
         [&](const Rec &a, const Rec &b) {
             double pa = std::stod(a.price), pb = std::stod(b.price);
             if (pa != pb)
                 return pa < pb;
             if (fold(a.name) != fold(b.name))
                 return fold(a.name) > fold(b.name);
             return a.id < b.id;
         }},
        {"ORDER BY Rate DESC, Price DESC",
         [&](const Rec &a, const Rec &b) {
             if (a.rate != b.rate)
                 return a.rate > b.rate;
             double pa = std::stod(a.price), pb = std::stod(b.price);
             if (pa != pb)
                 return pa > pb;
             return a.id < b.id;
         }},
    };
    for (const Case &c : cases) {
        std::vector<Rec> expected = records;
        std::stable_sort(expected.begin(), expected.end(), c.less);
        std::vector<std::string> ids;
        for (const Rec &r : expected)
            ids.push_back(std::to_string(r.id));
        ASSERT_EQ(0u, client->Search(h, c.criteria)) << client->ErrorText(h);
        EXPECT_EQ(ids, client->Column(h, "QELIDFIELD")) << c.criteria;
        // Backwards from the last.
        std::vector<std::string> back;
        // The loop ends when the step before the first record fails. A record skipped or given
        // twice on the way back would make the list differ from the forward one.
        for (uint32_t s = client->Simple(QelDbMoveToLastRecord, h); s == 0;
             s = client->Simple(QelDbMoveToPreviousRecord, h))
            back.push_back(client->Text(h, "QELIDFIELD"));
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(ids, back) << c.criteria;
        // Pages of 25 by first and jump.
        for (int page = 1; page <= 6; ++page) {
            ASSERT_EQ(0u, client->Simple(QelDbMoveToFirstRecord, h));
            // Page 1 is the first record itself, so no jump is made for it. Page 6 starts at
            // position 125, and its 25 records complete the 150.
            if (page > 1) {
                ASSERT_EQ(0u, client->Jump(h, (page - 1) * 25));
            }
            EXPECT_EQ(ids[size_t((page - 1) * 25)], client->Text(h, "QELIDFIELD"))
                << c.criteria << " page " << page;
        }
    }
}

TEST_F(RecordsTest, LongTextsAreSteppedThroughWithoutLosingRecords)
{
    uint32_t h = MakeDatabase(
        "Long", {{"N", Info(QelTypeInteger, QelFieldIndexed)}, {"Body", Info(QelTypeLongText)}});
    // Forty texts of 300,000 bytes make 12 million bytes together. The letter changes with each
    // record, so the text of a neighbour would be noticed.
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(0u, client->AddRecord(h, {{"N", std::to_string(i)},
                                            {"Body", std::string(300000, char('a' + i % 26))}}));
    ASSERT_EQ(0u, client->Search(h, "ORDER BY N"));
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i)
        expected.push_back(std::to_string(i));
    EXPECT_EQ(expected, client->Column(h, "N"));
    std::vector<std::string> back;
    for (uint32_t s = client->Simple(QelDbMoveToLastRecord, h); s == 0;
         s = client->Simple(QelDbMoveToPreviousRecord, h))
        back.push_back(client->Text(h, "N"));
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(expected, back);
    ASSERT_EQ(0u, client->Simple(QelDbMoveToFirstRecord, h));
    // The jump goes straight from the first record to the last, and the text read there must be
    // the one made for i = 39, whose letter is n because 39 % 26 is 13.
    ASSERT_EQ(0u, client->Jump(h, 39));
    std::string body;
    ASSERT_EQ(0u, client->GetText(h, "Body", &body));
    EXPECT_EQ(std::string(300000, char('a' + 39 % 26)), body);
}

TEST_F(RecordsTest, DeletingTheCurrentRecordLeavesTheCursorInTheGap)
{
    uint32_t h = MakeDatabase("Gap", {{"N", Info(QelTypeInteger, QelFieldIndexed)}});
    for (int i = 1; i <= 5; ++i)
        ASSERT_EQ(0u, client->AddRecord(h, {{"N", std::to_string(i * 10)}}));
    ASSERT_EQ(0u, client->Search(h, "ORDER BY N"));
    ASSERT_EQ(0u, client->Simple(QelDbMoveToFirstRecord, h));
    // N runs from 10 to 50 in tens, so a jump of 2 from the first stands on 30.
    ASSERT_EQ(0u, client->Jump(h, 2));
    EXPECT_EQ("30", client->Text(h, "N"));
    ASSERT_EQ(0u, client->ById(QelDbDeleteRecord, h, client->Text(h, "QELIDFIELD")));
    // After 30 is deleted the cursor stands between 20 and 40. The next record is 40; a cursor
    // that had already slid on to it would step to 50.
    EXPECT_EQ(0u, client->Simple(QelDbMoveToNextRecord, h));
    EXPECT_EQ("40", client->Text(h, "N"));
    ASSERT_EQ(0u, client->ById(QelDbDeleteRecord, h, client->Text(h, "QELIDFIELD")));
    // Now 40 is gone too, and the step back from that gap has to reach 20, across the place where
    // 30 was.
    EXPECT_EQ(0u, client->Simple(QelDbMoveToPreviousRecord, h));
    EXPECT_EQ("20", client->Text(h, "N"));

    // The modify tag's deleteRecord loop: search, first, then ID, delete, next.
    ASSERT_EQ(0u, client->Search(h, "N >= 10"));
    // The count is taken before the loop, since each deletion lowers the number of records left.
    // Of the five records 10, 20 and 50 remain.
    uint32_t n = client->CountOf(QelDbCountSearchResults, h), deleted = 0;
    ASSERT_EQ(3u, n);
    ASSERT_EQ(0u, client->Simple(QelDbMoveToFirstRecord, h));
    while (deleted < n) {
        ASSERT_EQ(0u, client->ById(QelDbDeleteRecord, h, client->Text(h, "QELIDFIELD")));
        ++deleted;
        // Each move starts from the gap that the deletion has left. After the third one there is
        // nothing further, and the loop ends with deleted equal to n.
        if (client->Simple(QelDbMoveToNextRecord, h) != 0)
            break;
    }
    EXPECT_EQ(3u, deleted);
    EXPECT_EQ(0u, client->CountOf(QelDbCountRecords, h));
}

TEST_F(RecordsTest, UpdateKeepsTheCurrentRecordAndAddMakesTheNewOneCurrent)
{
    uint32_t h = MakeDatabase(
        "Upd", {{"Name", Info(QelTypeText, QelFieldIndexed)}, {"Age", Info(QelTypeInteger)}});
    ASSERT_EQ(0u, client->AddRecord(h, {{"Name", "Ann"}, {"Age", "30"}}));
    ASSERT_EQ(0u, client->AddRecord(h, {{"Name", "Bob"}, {"Age", "40"}}));
    EXPECT_EQ("Bob", client->Text(h, "Name"));
    ASSERT_EQ(0u, client->ById(QelDbMoveToRecord, h, "1"));
    // No new record is started here, so the value belongs to the current record and is stored by
    // the update.
    ASSERT_EQ(0u, client->SetText(h, "Age", "31"));
    ASSERT_EQ(0u, client->Simple(QelDbUpdateRecord, h));
    EXPECT_EQ("Ann", client->Text(h, "Name"));
    EXPECT_EQ("31", client->Text(h, "Age"));
    EXPECT_EQ(0u, client->Simple(QelDbMoveToNextRecord, h));
    EXPECT_EQ("Bob", client->Text(h, "Name"));
    // Fields not set keep the host's value: 0, false or the empty text.
    ASSERT_EQ(0u, client->AddRecord(h, {{"Name", "Cy"}}));
    EXPECT_EQ("0", client->Text(h, "Age"));
    // The add before this one used up the record that had been started, so a second add has
    // nothing to store and must not repeat Cy.
    EXPECT_EQ(Fourcc(QelStatusFailed), Fourcc(client->Simple(QelDbAddRecord, h)));
    EXPECT_EQ("No new record has been started.", client->ErrorText(h));
}

// A store writes only the fields whose value differs from the stored one:
// a record given back whole and unchanged runs no write at all, one changed
// field is the only one written (triggers on the table log every column an
// UPDATE sets), and a record that is gone is still reported.
TEST_F(RecordsTest, UpdateWritesOnlyTheFieldsThatChanged)
{
    uint32_t h = MakeDatabase("Same", {{"Name", Info(QelTypeText)},
                                       {"Ratio", Info(QelTypeFloat)},
                                       {"Price", Info(QelTypeNumber)},
                                       {"Notes", Info(QelTypeLongText)}});
    ASSERT_EQ(0u, client->AddRecord(h, {{"Name", "Ann"},
                                        {"Ratio", "2.718281828459045"},
                                        {"Price", "12.5"},
                                        {"Notes", "long"}}));
    // A second connection to the engine's own database file, used to add triggers and read their
    // log while the engine has the database open.
    sqlite3 *raw = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(site.Settings().databaseFile.string().c_str(), &raw));
    // Returns the result as text, with a bar between columns and a newline after each row, so no
    // rows give an empty text. The query must not yield NULL, since each value is appended as a C
    // string.
    auto rows = [raw](const std::string &sql) {
        std::string text;
        sqlite3_exec(
            raw, sql.c_str(),
            [](void *out, int n, char **values, char **) {
                for (int i = 0; i < n; ++i)
                    *static_cast<std::string *>(out) += std::string(i ? "|" : "") + values[i];
                *static_cast<std::string *>(out) += "\n";
                return 0;
            },
            &text, nullptr);
        return text;
    };
    // The query writes one CREATE TRIGGER statement for each field, taking the real table and
    // column names from the engine's catalogue. SQLite fires AFTER UPDATE OF for a column named in
    // the SET list even when its value stays the same, so a needless write is logged as well.
    const std::string triggers = rows(
        "SELECT 'CREATE TRIGGER written_' || f.column_name || ' AFTER UPDATE OF ' || "
        "f.column_name || ' ON ' || d.table_name || ' BEGIN INSERT INTO written VALUES (''' || "
        "f.name || '''); END;' FROM qel_fields f JOIN qel_databases d ON d.id = f.database_id "
        "WHERE d.name = 'Same'");
    // The statements, each ended by a semicolon, are run in one call, after the table that the
    // triggers fill.
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(raw, ("CREATE TABLE written(name TEXT);" + triggers).c_str(),
                                      nullptr, nullptr, nullptr));
    // Gives all four fields back as a client would, with only the name open to change. The price
    // 12.50 is another spelling of the stored 12.5 and must not count as a change.
    auto giveBack = [&](const std::string &name) {
        EXPECT_EQ(0u, client->ById(QelDbMoveToRecord, h, "1"));
        EXPECT_EQ(0u, client->SetText(h, "Name", name));
        EXPECT_EQ(0u, client->SetDouble(h, "Ratio", 2.718281828459045));
        EXPECT_EQ(0u, client->SetText(h, "Price", "12.50"));
        EXPECT_EQ(0u, client->SetText(h, "Notes", "long"));
        return client->Simple(QelDbUpdateRecord, h);
    };
    ASSERT_EQ(0u, giveBack("Ann")) << client->ErrorText(h);
    EXPECT_EQ("", rows("SELECT name FROM written"));
    // The name now differs in case alone. Searches and uniqueness ignore case, but the test for a
    // change must not, or the new spelling would be lost.
    ASSERT_EQ(0u, giveBack("ANN")) << client->ErrorText(h);
    // The log is not emptied between the two stores, so this single row covers both of them.
    EXPECT_EQ("Name\n", rows("SELECT name FROM written"));
    EXPECT_EQ("ANN", client->Text(h, "Name"));
    EXPECT_EQ("2.718281828459045", client->Text(h, "Ratio"));
    sqlite3_close(raw);

    // Deleted through another handle meanwhile: the unchanged store says so.
    EXPECT_EQ(0u, client->ById(QelDbMoveToRecord, h, "1"));
    // The record is deleted through a second handle while the first one still has it as its
    // current record.
    uint32_t other = client->OpenOk("Same", QelAccessShared);
    ASSERT_EQ(0u, client->ById(QelDbDeleteRecord, other, "1"));
    client->Close(other);
    // ANN is the value already stored, so there is no field to write. The update therefore has to
    // look for the record itself, and cannot rely on an UPDATE that changes no row.
    EXPECT_EQ(0u, client->SetText(h, "Name", "ANN"));
    EXPECT_EQ(Fourcc(QelStatusNotFound), Fourcc(client->Simple(QelDbUpdateRecord, h)));
    EXPECT_EQ("The current record no longer exists.", client->ErrorText(h));
}

} // namespace
} // namespace qeltest
