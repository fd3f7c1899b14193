// The export driver on its own, with a source of fixed rows: the header row
// and the fields a list names, the file put in place only when whole, and
// the texts of each failure.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "qel/qel.h"
#include "server/engine/export_driver.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace qelhost;
namespace fs = std::filesystem;

// Rows kept in memory stand in for a database, so the whole output file can be foretold byte for
// byte. The public members are set by a test before the run, and asked is read after it.
class RowSource final : public ExportSource {
public:
    std::vector<std::string> fields{"Name", "Age"};
    std::vector<std::vector<std::string>> rows{{"Ann", "31"}, {"Bo, Jr", "7"}};
    // The default is the largest size_t, which the row count does not reach, so reading succeeds
    // unless a test sets a smaller number.
    size_t failAfter = size_t(-1); // rows written before reading fails
    std::vector<int> asked;        // the columns the driver asked for

    const std::string &DatabaseName() const override { return name_; }
    size_t FieldCount() const override { return fields.size(); }
    std::string FieldName(size_t i) const override { return fields[i]; }
    bool FindField(const std::string &name, ExportColumn *column) const override
    {
        // Names are compared exactly, case included, and *column is left untouched when none
        // matches.
        for (size_t i = 0; i < fields.size(); ++i)
            if (fields[i] == name) {
                *column = {int(i), fields[i]};
                return true;
            }
        return false;
    }
    bool WriteRecords(const std::vector<int> &columns, CsvWriter &writer, std::FILE *,
                      uint32_t *written, std::string *why) override
    {
        asked = columns;
        for (const std::vector<std::string> &row : rows) {
            // The test comes before the row is written: with failAfter 1 the row of Ann has gone
            // to the writer when the second turn fails, so the driver is left with a partly
            // written output.
            if (*written == failAfter) {
                *why = "the connection was lost";
                return false;
            }
            // Values follow the order of the columns asked for, not that of the row: {1, 0} writes
            // 31 and then Ann.
            for (int column : columns)
                writer.Value(row[size_t(column)].data(), row[size_t(column)].size());
            writer.EndRecord();
            // The count is only added to here, so the driver has to set it to 0 before the call.
            // The tests start it at 99 to show that.
            ++*written;
        }
        return true;
    }

private:
    std::string name_ = "People";
};

std::string Read(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ExportDriverTest, WritesTheHeaderAndTheRowsOfTheFieldsListed)
{
    struct Case {
        // An empty list means every field in the source's order. In the second list the blanks
        // around Age are dropped and the blank item between the commas is passed over.
        std::string fieldList;
        std::vector<int> columns;
        std::string file;
    } cases[] = {
        {"", {0, 1}, "Name,Age\r\nAnn,31\r\n\"Bo, Jr\",7\r\n"},
        {" Age , ,Name", {1, 0}, "Age,Name\r\n31,Ann\r\n7,\"Bo, Jr\"\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fieldList);
        qeltest::TempFolder folder("qel-export-driver");
        RowSource source;
        uint32_t count = 99;
        std::string why;
        fs::path path = folder.Path() / "out.csv";
        ASSERT_EQ(0u, RunExport(source, path, c.fieldList, CsvEncoding::Utf8, ',', &count, &why))
            << why;
        EXPECT_EQ(2u, count);
        EXPECT_EQ(c.columns, source.asked);
        EXPECT_EQ(c.file, Read(path));
    }
}

TEST(ExportDriverTest, AFailedExportLeavesTheOldFileAndSaysWhy)
{
    struct Case {
        const char *what;
        std::string fieldList;
        size_t failAfter;
        bool toFolder;
        uint32_t status;
        std::string why; // with @ for the path
    } cases[] = {
        {"no such field", "Name, Height", size_t(-1), false, QelStatusNotFound,
         "The database People has no field named Height."},
        {"reading fails", "", 1, false, QelStatusFailed,
         "The records could not be exported to @: the connection was lost"},
        {"path is a folder", "", size_t(-1), true, QelStatusFailed,
         "The export file @ is a folder."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qeltest::TempFolder folder("qel-export-driver");
        fs::path path = folder.Path() / "out.csv";
        // Something always stands at the path beforehand, so a failure can be seen to leave it
        // alone.
        if (c.toFolder)
            fs::create_directory(path);
        else
            std::ofstream(path, std::ios::binary) << "before";
        RowSource source;
        source.failAfter = c.failAfter;
        uint32_t count = 99;
        std::string why;
        EXPECT_EQ(c.status,
                  RunExport(source, path, c.fieldList, CsvEncoding::Utf8, ',', &count, &why));
        std::string expected = c.why;
        if (size_t at = expected.find('@'); at != std::string::npos)
            expected.replace(at, 1, path.string());
        EXPECT_EQ(expected, why);
        // The count is 0 even where one row was written before reading failed.
        EXPECT_EQ(0u, count);
        if (!c.toFolder)
            EXPECT_EQ("before", Read(path));
        EXPECT_EQ(1, std::distance(fs::directory_iterator(folder.Path()), {})); // no temporary
    }
}

} // namespace
