// Export and import: CSV round trips, field lists, fields defined by a
// header, a bad row rolling back the whole file, the transfer folder rule,
// and an import killed half-way leaving the database as it was.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include "server/engine/engine.h"
#include "server/engine/transfer_progress.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/eventually.h"

namespace qeltest {
namespace {

using TransferTest = EngineFixture;

// The round trip has four steps: export a sorted selection, export chosen columns, import the
// first file into a database without fields, and export that one again to compare the bytes.
TEST_F(TransferTest, ExportWritesTheSelectionAsCsvAndImportReadsItBack)
{
    uint32_t h = MakeDatabase("Notes", {{"Title", Info(QelTypeText, QelFieldIndexed)},
                                        {"Body", Info(QelTypeLongText)},
                                        {"Count", Info(QelTypeInteger)},
                                        {"Price", Info(QelTypeNumber)},
                                        {"Done", Info(QelTypeBoolean)}});
    std::string highBytes, highBytesUtf8; // stored Latin-1, and as export writes them
    for (int c = 0x80; c <= 0xFF; ++c) {
        highBytes += char(c);
        // Every byte from 0x80 to 0xFF becomes two bytes in UTF-8: the top two bits go into the
        // first, the low six into the second. 0xE9, for example, gives 0xC3 0xA9.
        highBytesUtf8 += {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
    }
    ASSERT_EQ(0u, client->AddRecord(h, {{"Title", "b, with comma"},
                                        {"Body", "say \"hi\"\r\nnext line\nlast"},
                                        {"Count", "-3"},
                                        {"Price", "12.50"},
                                        {"Done", "yes"}}));
    ASSERT_EQ(
        0u,
        client->AddRecord(
            h, {{"Title", "a plain"}, {"Body", highBytes}, {"Count", "7"}, {"Price", "0.001"}}));
    ASSERT_EQ(0u, client->AddRecord(h, {{"Title", "c"}, {"Body", ""}, {"Count", "0"}}));
    ASSERT_EQ(0u, client->Search(h, "ORDER BY Title"));
    uint32_t count = 0;
    ASSERT_EQ(0u, client->Transfer(QelDbExportRecords, h, (site.Transfers() / "notes.csv").string(),
                                   "", &count))
        << client->ErrorText(h);
    EXPECT_EQ(3u, count);
    // Rows follow the search order, so "a plain" comes first though it was added second. Only
    // values with a comma, a quote or a line break are quoted, and quotes inside are doubled.
    // Values come out in one form: 12.50 as 12.5, yes as 1, and a number or boolean that was never
    // given as 0.
    EXPECT_EQ("Title,Body,Count,Price,Done\r\n"
              "a plain," +
                  highBytesUtf8 +
                  ",7,0.001,0\r\n"
                  "\"b, with comma\",\"say \"\"hi\"\"\r\nnext line\nlast\",-3,12.5,1\r\n"
                  "c,,0,0,0\r\n",
              ReadFile(site.Transfers() / "notes.csv"));

    // A field list chooses and orders the columns.
    ASSERT_EQ(0u, client->Search(h, "Title = 'c'"));
    // The blank after the first comma of the list is accepted and does not reach the header. The
    // ID is 3 because "c" was the third record added.
    ASSERT_EQ(0u, client->Transfer(QelDbExportRecords, h, (site.Transfers() / "some.csv").string(),
                                   "Done, QELIDFIELD,Title", &count));
    EXPECT_EQ(1u, count);
    EXPECT_EQ("Done,QELIDFIELD,Title\r\n0,3,c\r\n", ReadFile(site.Transfers() / "some.csv"));
    EXPECT_EQ(
        Fourcc(QelStatusNotFound),
        Fourcc(client->Transfer(QelDbExportRecords, h, (site.Transfers() / "none.csv").string(),
                                "Title,Nope", &count)));
    EXPECT_EQ("The database Notes has no field named Nope.", client->ErrorText(h));
    // A wrong field list must not leave an empty or partial file behind.
    EXPECT_FALSE(std::filesystem::exists(site.Transfers() / "none.csv"));
    client->Close(h);

    // Into a database without fields, the header defines them.
    h = client->OpenOk("Copy", QelAccessExclusive);
    ASSERT_EQ(0u, client->Transfer(QelDbImportRecords, h, (site.Transfers() / "notes.csv").string(),
                                   "", &count))
        << client->ErrorText(h);
    EXPECT_EQ(3u, count);
    EXPECT_EQ((std::vector<std::string>{"Title", "Body", "Count", "Price", "Done"}),
              client->FieldNames(h));
    uint32_t info = 0;
    client->FieldInfo(h, "Title", &info);
    // The header gives only names, so the import picks the type itself: Title becomes an indexed
    // text field of size 250.
    EXPECT_EQ(Info(QelTypeText, QelFieldIndexed, 250), info);
    ASSERT_EQ(0u, client->Search(h, "ORDER BY Title"));
    // The bodies come back in title order, with the high bytes as single bytes again, so the
    // import undoes the UTF-8 conversion of the export.
    EXPECT_EQ((std::vector<std::string>{highBytes, "say \"hi\"\r\nnext line\nlast", ""}),
              client->Column(h, "Body"));
    ASSERT_EQ(0u, client->Transfer(QelDbExportRecords, h, (site.Transfers() / "again.csv").string(),
                                   "", &count));
    // Equal bytes show that nothing was lost on the way, neither the line breaks inside a value
    // nor numbers such as 0.001.
    EXPECT_EQ(ReadFile(site.Transfers() / "notes.csv"), ReadFile(site.Transfers() / "again.csv"));
}

TEST_F(TransferTest, ImportMatchesColumnsByNameAndConvertsByType)
{
    uint32_t h = MakeDatabase("Stock", {{"Item", Info(QelTypeText, QelFieldUnique)},
                                        {"Qty", Info(QelTypeUInteger)},
                                        {"Serial", Info(QelTypeUInteger, QelFieldAutoUnique)}});
    // The columns are in another order and another letter case than the fields, the line ends are
    // mixed, and the empty last line must not count as a record.
    WriteFile(site.Transfers() / "stock.csv", "qty,ITEM\n5,bolt\r\n0,nut\n\n");
    uint32_t count = 0;
    ASSERT_EQ(0u, client->Transfer(QelDbImportRecords, h, "stock.csv", "", &count))
        << client->ErrorText(h);
    EXPECT_EQ(2u, count);
    ASSERT_EQ(0u, client->Search(h, ""));
    EXPECT_EQ((std::vector<std::string>{"bolt", "nut"}), client->Column(h, "Item"));
    // The file has no Serial column, so the counter fills the field in the order of the rows.
    EXPECT_EQ((std::vector<std::string>{"1", "2"}), client->Column(h, "Serial"));
    // A counter given its largest value in the file has none left for the next row.
    WriteFile(site.Transfers() / "full.csv", "Item,Serial\nbig,4294967295\nnext,\n");
    EXPECT_EQ(Fourcc(QelStatusBadValue),
              Fourcc(client->Transfer(QelDbImportRecords, h, "full.csv", "", &count)));
    EXPECT_EQ("Line 3: the field Serial has run out of values.", client->ErrorText(h));
    // Still the two records of the first import: the row "big" was valid by itself but is undone
    // with the rest of its file.
    EXPECT_EQ(2u, client->CountOf(QelDbCountRecords, h));
}

TEST_F(TransferTest, ABadRowImportsNothingAndTheErrorNamesTheLine)
{
    uint32_t h = MakeDatabase(
        "Stock", {{"Item", Info(QelTypeText, QelFieldUnique, 8)}, {"Qty", Info(QelTypeUInteger)}});
    // The record the "washer" case collides with, and the only one that may be left after each
    // failed import.
    ASSERT_EQ(0u, client->AddRecord(h, {{"Item", "washer"}, {"Qty", "1"}}));
    struct Case {
        std::string file;
        uint32_t status;
        std::string error;
    } cases[] = {
        {"Item,Qty\nbolt,5\n\"tw\nlin\",6\nnut,-1\n", QelStatusBadValue,
         "Line 5: The value \"-1\" is out of range for the uinteger field Qty (0 to 4294967295)."},
        {"Item,Qty\nbolt,5\nwasher,2\n", QelStatusNotUnique,
         "Line 3: The value for the unique field Item is already in use."},
        {"Item,Qty\nbolt,5\nnut\n", QelStatusBadValue,
         "Line 3: the record has 1 values, but the header names 2 columns."},
        {"Item,Qty\nbolt,5\nfar too long,1\n", QelStatusBadValue,
         "Line 3: The text for the field Item is 12 bytes long; the field holds at most 8."},
        {"Item,Colour\nbolt,red\n", QelStatusNotFound,
         "Line 1: the column Colour names no field of the database Stock."},
        {"Item,Qty\nbolt,5\n\"open,1\n", QelStatusBadValue,
         "Line 3: the quoted value has no closing quote."},
        {"Item,Qty\nbo\"lt,5\n", QelStatusBadValue,
         "Line 2: a quote inside a value that does not begin with a quote."},
        {"", QelStatusBadValue, ""},
    };
    for (const Case &c : cases) {
        WriteFile(site.Transfers() / "bad.csv", c.file);
        // A start value other than 0 shows that the failed call itself sets the count to 0.
        uint32_t count = 99;
        EXPECT_EQ(Fourcc(c.status),
                  Fourcc(client->Transfer(QelDbImportRecords, h, "bad.csv", "", &count)))
            << c.file;
        if (!c.error.empty()) {
            EXPECT_EQ(c.error, client->ErrorText(h));
        }
        EXPECT_EQ(0u, count);
        EXPECT_EQ(1u, client->CountOf(QelDbCountRecords, h));
    }
}

// A file of many records is stored a batch of records at a time: the
// records keep the file's order and take the next IDs (never one of a
// deleted record), and a record that fails anywhere, inside a batch or
// among the last ones, fails the whole file and is named by its line.
TEST_F(TransferTest, AManyRecordImportKeepsItsOrderAndNamesTheLineThatFails)
{
    uint32_t h = MakeDatabase("Parts", {{"Item", Info(QelTypeText, QelFieldUnique)},
                                        {"Qty", Info(QelTypeUInteger)},
                                        {"Serial", Info(QelTypeUInteger, QelFieldAutoUnique)}});
    for (const char *item : {"kept", "gone 1", "gone 2"})
        ASSERT_EQ(0u, client->AddRecord(h, {{"Item", item}, {"Qty", "1"}}));
    // The two highest IDs are deleted so that the import would show it if they were given out
    // again.
    ASSERT_EQ(0u, client->ById(QelDbDeleteRecord, h, "2"));
    ASSERT_EQ(0u, client->ById(QelDbDeleteRecord, h, "3"));
    // The records of lines 2 to 201, item i on line i.
    auto file = [](const std::string &prefix, std::vector<std::pair<int, std::string>> changes) {
        std::string csv = "Item,Qty\n";
        for (int line = 2; line <= 201; ++line) {
            std::string row = prefix + std::to_string(line) + "," + std::to_string(line);
            // A change replaces the whole row of its line, so a case can put a bad record at an
            // exact place in the file.
            for (const auto &change : changes)
                if (change.first == line)
                    row = change.second;
            csv += row + "\n";
        }
        return csv;
    };
    WriteFile(site.Transfers() / "parts.csv", file("item ", {}));
    uint32_t count = 0;
    ASSERT_EQ(0u, client->Transfer(QelDbImportRecords, h, "parts.csv", "", &count))
        << client->ErrorText(h);
    EXPECT_EQ(200u, count);
    ASSERT_EQ(0u, client->Search(h, ""));
    std::vector<std::string> ids{"1"}, items{"kept"}, serials = client->Column(h, "Serial");
    for (int line = 2; line <= 201; ++line) {
        ids.push_back(std::to_string(line + 2)); // after the deleted 2 and 3
        items.push_back("item " + std::to_string(line));
    }
    EXPECT_EQ(ids, client->Column(h, "QELIDFIELD"));
    EXPECT_EQ(items, client->Column(h, "Item"));
    ASSERT_EQ(201u, serials.size());
    // Index 0 is the record "kept" and index 1 the first imported one, so starting at 2 compares
    // imported records only. The step from "kept" to the first import is not checked, because the
    // deleted records had used serials too.
    for (size_t i = 2; i < serials.size(); ++i)
        EXPECT_EQ(std::stoul(serials[i - 1]) + 1, std::stoul(serials[i])) << i;

    struct Case {
        std::vector<std::pair<int, std::string>> changes;
        uint32_t status;
        std::string error;
    } cases[] = {
        {{{66, "kept,1"}},
         QelStatusNotUnique,
         "Line 66: The value for the unique field Item is already in use."},
        {{{100, "kept,1"}},
         QelStatusNotUnique,
         "Line 100: The value for the unique field Item is already in use."},
        {{{70, "twice,1"}, {80, "twice,2"}},
         QelStatusNotUnique,
         "Line 80: The value for the unique field Item is already in use."},
        {{{197, "item 5,1"}},
         QelStatusNotUnique,
         "Line 197: The value for the unique field Item is already in use."},
        {{{150, "x,-1"}},
         QelStatusBadValue,
         "Line 150: The value \"-1\" is out of range for the uinteger field Qty (0 to "
         "4294967295)."},
    };
    for (const Case &c : cases) {
        // The prefix "new " keeps the other rows different from the "item" records already stored,
        // so only the changed rows can fail.
        WriteFile(site.Transfers() / "bad.csv", file("new ", c.changes));
        EXPECT_EQ(Fourcc(c.status),
                  Fourcc(client->Transfer(QelDbImportRecords, h, "bad.csv", "", &count)))
            << c.error;
        EXPECT_EQ(c.error, client->ErrorText(h));
        EXPECT_EQ(0u, count);
        // The record "kept" and the 200 of the good import; none of the rows before the bad line
        // may stay.
        EXPECT_EQ(201u, client->CountOf(QelDbCountRecords, h));
    }
}

TEST_F(TransferTest, ImportIntoAnEmptyDatabaseNeedsExclusiveUseAndAFailureStoresNothing)
{
    // Ann's row is good and Bob's lacks a value, so the import fails only after the header has
    // defined the fields and one record has been read.
    WriteFile(site.Transfers() / "new.csv", "Name,Town\nAnn,Oslo\nBob\n");
    uint32_t h = client->OpenOk("Fresh", QelAccessShared);
    uint32_t count = 0;
    // Defining fields needs exclusive use, so with shared use the import is refused for that and
    // does not get as far as the bad row.
    EXPECT_EQ(Fourcc(QelStatusNotAllowed),
              Fourcc(client->Transfer(QelDbImportRecords, h, "new.csv", "", &count)));
    client->Close(h);
    h = client->OpenOk("Fresh", QelAccessExclusive);
    EXPECT_EQ(Fourcc(QelStatusBadValue),
              Fourcc(client->Transfer(QelDbImportRecords, h, "new.csv", "", &count)));
    // The fields taken from the header are undone along with the records. Once the handle is
    // closed, the database itself is not listed either.
    EXPECT_EQ(0u, client->CountOf(QelDbCountFields, h));
    client->Close(h);
    EXPECT_TRUE(client->DatabaseNames().empty());
    WriteFile(site.Transfers() / "bad-header.csv", "Name,2nd\nAnn,x\n");
    h = client->OpenOk("Fresh", QelAccessExclusive);
    EXPECT_EQ(Fourcc(QelStatusBadValue),
              Fourcc(client->Transfer(QelDbImportRecords, h, "bad-header.csv", "", &count)));
    EXPECT_EQ("Line 1: The field name \"2nd\" must begin with a letter or \"_\".",
              client->ErrorText(h));
}

TEST_F(TransferTest, PathsOutsideTheTransferFolderAreRefused)
{
    uint32_t h = MakeDatabase("T", {{"A", Info(QelTypeText)}});
    ASSERT_EQ(0u, client->AddRecord(h, {{"A", "x"}}));
    std::filesystem::create_directories(site.Root() / "elsewhere");
    // The link lies inside the transfer folder but leads out of it, so a check of the path's text
    // alone would let it pass.
    std::filesystem::create_symlink(site.Root() / "elsewhere", site.Transfers() / "link");
    // This file really exists, so an import through the link can be refused only because of where
    // it lies, not because it is missing.
    WriteFile(site.Root() / "elsewhere" / "in.csv", "A\ny\n");
    const std::string refused[] = {
        (site.Root() / "outside.csv").string(),
        (site.Transfers() / ".." / "outside.csv").string(),
        "../outside.csv",
        (site.Transfers() / "link" / "out.csv").string(),
        "link/in.csv",
        site.Transfers().string(),
        "",
    };
    for (const std::string &path : refused) {
        uint32_t count = 0;
        EXPECT_EQ(Fourcc(QelStatusNotAllowed),
                  Fourcc(client->Transfer(QelDbExportRecords, h, path, "", &count)))
            << path;
        EXPECT_EQ(Fourcc(QelStatusNotAllowed),
                  Fourcc(client->Transfer(QelDbImportRecords, h, path, "", &count)))
            << path;
    }
    // The status is not enough: a refused export must not have written anything at the place it
    // was given.
    EXPECT_FALSE(std::filesystem::exists(site.Root() / "outside.csv"));
    EXPECT_FALSE(std::filesystem::exists(site.Root() / "elsewhere" / "out.csv"));
    EXPECT_EQ(1u, client->CountOf(QelDbCountRecords, h));
    uint32_t count = 0;
    std::filesystem::create_directories(site.Transfers() / "sub");
    // A relative path starts at the transfer folder, and folders below it are allowed.
    EXPECT_EQ(0u, client->Transfer(QelDbExportRecords, h, "sub/ok.csv", "", &count));
    EXPECT_EQ("A\r\nx\r\n", ReadFile(site.Transfers() / "sub" / "ok.csv"));
    // An export that cannot finish leaves no file behind.
    EXPECT_EQ(Fourcc(QelStatusFailed),
              Fourcc(client->Transfer(QelDbExportRecords, h, "sub", "", &count)));
    // The target was a folder, so the export could not put its file there; sub still holds nothing
    // but ok.csv.
    EXPECT_EQ(1u, std::distance(std::filesystem::directory_iterator(site.Transfers() / "sub"),
                                std::filesystem::directory_iterator()));
}

TEST_F(TransferTest, ErrorsNameTheFileInsideTheTransferFolderNeverTheServerPath)
{
    uint32_t h = MakeDatabase("T", {{"A", Info(QelTypeText)}});
    ASSERT_EQ(0u, client->AddRecord(h, {{"A", "x"}}));
    std::filesystem::create_directories(site.Transfers() / "sub");
    // The real path with links resolved, as the server might print it, to be searched for in each
    // message.
    const std::string folder = std::filesystem::canonical(site.Transfers()).string();
    struct Case {
        uint32_t code;
        std::string given, error;
    } cases[] = {
        {QelDbExportRecords, "sub", "The export file sub is a folder."},
        {QelDbImportRecords, "sub/missing.csv",
         "The import file sub/missing.csv could not be opened: "},
        {QelDbImportRecords, (site.Transfers() / "gone.csv").string(),
         "The import file gone.csv could not be opened: "},
    };
    for (const Case &c : cases) {
        uint32_t count = 0;
        EXPECT_EQ(Fourcc(QelStatusFailed), Fourcc(client->Transfer(c.code, h, c.given, "", &count)))
            << c.given;
        const std::string error = client->ErrorText(h);
        // A search from the end limited to position 0 is a test for a prefix. The system's own
        // reason after the colon may differ, so it is not compared.
        EXPECT_EQ(0u, error.rfind(c.error, 0)) << error;
        EXPECT_EQ(std::string::npos, error.find(folder)) << error;
    }
}

// A full disk (here: the site file held at its size) fails an add and an
// import with the database's own reason, and leaves no half import behind.
TEST_F(TransferTest, AFullDiskIsReportedWithTheDatabasesReason)
{
    uint32_t h = MakeDatabase("T", {{"A", Info(QelTypeLongText)}});
    ASSERT_EQ(0u, client->AddRecord(h, {{"A", "first"}}));
    // Closing and stopping first returns the client's connection to the pool, where the Acquire
    // below can take it.
    client->Close(h);
    client->Stop();
    std::string error;
    {
        // The connection goes back to the pool with its limit, and the next
        // tag call gets it.
        std::unique_ptr<qelhost::Connection> connection = engine->Acquire(&error);
        ASSERT_TRUE(connection) << error;
        // SQLite does not set this limit below the pages already in use, so asking for 1 freezes
        // the file at its present size. The setting belongs to the connection, not to the file,
        // which is why that same connection must be the one used next.
        ASSERT_TRUE(connection->Exec("PRAGMA max_page_count = 1", &error))
            << error; // the current size
        engine->Release(std::move(connection));
    }
    ASSERT_EQ(0u, client->Start());
    h = client->OpenOk("T", QelAccessExclusive);
    const std::string big(60000, 'x');
    uint32_t status = 0;
    // The pages already in the file may still have some room, so the first adds can succeed. The
    // loop ends at the first failure, and 20 records of 60000 bytes are far more than a small file
    // can take in.
    for (int i = 0; i < 20 && status == 0; ++i)
        status = client->AddRecord(h, {{"A", big}});
    EXPECT_EQ(Fourcc(QelStatusFailed), Fourcc(status));
    EXPECT_NE(std::string::npos, client->ErrorText(h).find("database or disk is full"))
        << client->ErrorText(h);
    // Counted here rather than assumed to be 1, since some of the big records may have been stored
    // before the file was full.
    const uint32_t before = client->CountOf(QelDbCountRecords, h);

    std::string csv = "A\r\n";
    for (int i = 0; i < 100; ++i) // more than a batch of records
        csv += big + "\r\n";
    WriteFile(site.Transfers() / "big.csv", csv);
    uint32_t count = 0;
    EXPECT_EQ(Fourcc(QelStatusFailed),
              Fourcc(client->Transfer(QelDbImportRecords, h, "big.csv", "", &count)));
    EXPECT_NE(std::string::npos, client->ErrorText(h).find("database or disk is full"))
        << client->ErrorText(h);
    // Batches stored before the one that failed must be undone too.
    EXPECT_EQ(before, client->CountOf(QelDbCountRecords, h));
}

// What an importing process and the test share: the records it has read
// so far (the import's progress counter) and whether its import returned.
struct ImportProgress {
    // Atomic because one process writes the values while the other polls them, through the same
    // shared memory.
    std::atomic<uint64_t> records{0};
    std::atomic<uint32_t> finished{0};
};

// The file that holds the progress, mapped into both processes.
ImportProgress *MapProgress(const std::filesystem::path &file, bool create)
{
    // The creating side empties the file and gives it its full size, since touching a mapped page
    // beyond the end of a file kills the process with SIGBUS. The other side opens it as it is.
    int fd = open(file.c_str(), create ? O_RDWR | O_CREAT | O_TRUNC : O_RDWR, 0600);
    if (fd < 0 || (create && ftruncate(fd, sizeof(ImportProgress)) != 0))
        return nullptr;
    void *shared = mmap(nullptr, sizeof(ImportProgress), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping stays valid without the descriptor.
    close(fd);
    if (shared == MAP_FAILED)
        return nullptr;
    // Only the creator constructs the object. Constructing it again in the importer would set the
    // shared counts back to zero.
    return create ? new (shared) ImportProgress : static_cast<ImportProgress *>(shared);
}

constexpr char kImporterSite[] = "QEL_TEST_IMPORTER_SITE";

// The importing process of the next test (run only by it, through the
// environment): imports big.csv into Big, counting what it reads.
TEST(ImporterProcess, DISABLED_ImportBig)
{
    // Without the variable there is no site to import into, so a plain run of the disabled tests
    // skips this one.
    const char *root = std::getenv(kImporterSite);
    if (!root)
        GTEST_SKIP();
    // Opened without creating: the test must have made the file before it starts this process.
    ImportProgress *progress = MapProgress(std::filesystem::path(root) / "progress", false);
    ASSERT_TRUE(progress);
    qelhost::EngineSettings settings{std::filesystem::path(root) / ".qel" / "databases.sqlite",
                                     std::filesystem::path(root) / ".qel" / "transfers"};
    std::string error;
    Client importer(qelhost::OpenEngine(settings, &error));
    ASSERT_EQ(0u, importer.Start()) << error;
    uint32_t handle = importer.OpenOk("Big", QelAccessShared);
    // Set before the import begins, so the waiting test sees the count grow while Transfer is
    // still running.
    qelhost::SetThreadTransferCounter(&progress->records);
    uint32_t count = 0;
    importer.Transfer(QelDbImportRecords, handle, "big.csv", "", &count);
    // Reached only when Transfer has returned, whether it worked or not; the test requires that
    // the kill comes earlier.
    progress->finished = 1;
}

// The importer is another process (started afresh, not forked from this
// threaded one), killed once it has read a thousand of the file's records:
// the kill lands inside the import, and the database is as it was before.
TEST_F(TransferTest, AnImportKilledHalfWayLeavesTheDatabaseAsItWas)
{
    // Far more rows than the thousand after which the importer is killed, so the import cannot be
    // finished by the time the signal arrives.
    constexpr int kRows = 400000;
    uint32_t h = MakeDatabase("Big", {{"N", Info(QelTypeInteger, QelFieldIndexed)},
                                      {"T", Info(QelTypeText, QelFieldIndexed)}});
    ASSERT_EQ(0u, client->AddRecord(h, {{"N", "-1"}, {"T", "before"}}));
    client->Close(h);
    {
        // The block closes the stream, so the whole file is on hand before the importer starts.
        std::ofstream out(site.Transfers() / "big.csv", std::ios::binary);
        out << "N,T\n";
        for (int i = 0; i < kRows; ++i)
            out << i << ",row number " << i << " with some text\n";
    }
    ImportProgress *progress = MapProgress(site.Root() / "progress", true);
    ASSERT_TRUE(progress);

    std::vector<std::string> environment;
    for (char **entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    environment.push_back(std::string(kImporterSite) + "=" + site.Root().string());
    std::vector<char *> envp;
    // The pointers are taken only when the list of strings is complete. Adding another string
    // could move the earlier ones and leave these pointers dangling.
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    // The importer is this same test program, started again with a filter that selects the one
    // disabled test; the second flag is needed for a disabled test to run at all.
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=ImporterProcess.DISABLED_ImportBig";
    std::string alsoDisabled = "--gtest_also_run_disabled_tests";
    char *argv[] = {self.data(), filter.data(), alsoDisabled.data(), nullptr};
    pid_t child = 0;
    // posix_spawn returns the error number itself, with 0 for success.
    ASSERT_EQ(0, posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()));

    int status = 0;
    bool ended = false;
    qeltest::Eventually(
        [&] {
            // Waiting ends at a thousand records or when the importer ends early. With WNOHANG,
            // waitpid gives 0 while the child runs and its number once it has ended.
            return progress->records.load() >= 1000 ||
                   (ended = waitpid(child, &status, WNOHANG) == child);
        },
        std::chrono::seconds(120));
    // An importer that ended early has already been waited for, so its number may belong to
    // another process; the test must stop before the kill.
    ASSERT_FALSE(ended) << "the importer ended on its own, status " << status;
    const uint64_t readWhenKilled = progress->records.load();
    kill(child, SIGKILL);
    // Waits until the process is really gone, so that its locks are released and its shared values
    // can no longer change.
    waitpid(child, &status, 0);
    // The importer could still have ended between the last poll and the kill; then its status
    // shows a normal exit instead of a signal.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the importer ended before it was killed";
    // Also catches the case where the wait ran out after 120 seconds with too few records read.
    EXPECT_GE(readWhenKilled, 1000u) << "the import never got going";
    EXPECT_LT(readWhenKilled, uint64_t(kRows));
    EXPECT_EQ(0u, progress->finished.load()) << "the import had returned";
    munmap(progress, sizeof(ImportProgress));

    Client after(engine);
    ASSERT_EQ(0u, after.Start());
    uint32_t handle = after.OpenOk("Big");
    // Only the record "before" may remain. The search below must agree with this count, so no
    // imported row shows up by either way.
    EXPECT_EQ(1u, after.CountOf(QelDbCountRecords, handle));
    ASSERT_EQ(0u, after.Search(handle, ""));
    EXPECT_EQ(1u, after.CountOf(QelDbCountSearchResults, handle));
}

} // namespace
} // namespace qeltest
