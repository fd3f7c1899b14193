// The encodings of transfer files: UTF-8 (with or without a byte order mark)
// and Latin-1 read into the stored Latin-1 form with references for
// characters beyond it; UTF-8 or Latin-1 written back, byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/csv_test_support.h"

namespace qeltest {
namespace {

// The reader gets 2 bytes at a time.
Records ReadCsv(const std::string &bytes, std::string *error)
{
    return qeltest::ReadCsv(bytes, error, 2);
}

TEST(CsvEncodingTest, ReadsUtf8AndLatin1IntoTheStoredForm)
{
    struct Case {
        const char *what;
        std::string file;
        Records expected;
    };
    const Case cases[] = {
        {"UTF-8 without a mark",
         "Name,City\r\nJos\xC3\xA9,\xE5\x8C\x97\xE4\xBA\xAC\r\n",
         {{"Name", "City"}, {"Jos\xE9", "&#21271;&#20140;"}}},
        {"UTF-8 with a mark, quoted first value",
         "\xEF\xBB\xBF\"Name\"\nZo\xC3\xAB \xE2\x82\xAC\n",
         {{"Name"}, {"Zo\xEB &#8364;"}}},
        {"four-byte character and U+00FF",
         "N\n\xF0\x9F\x98\x80\xC3\xBF\n",
         {{"N"}, {"&#128512;\xFF"}}},
        {"Latin-1", "Name\r\nJos\xE9\r\nNi\xF1o\r\n", {{"Name"}, {"Jos\xE9"}, {"Ni\xF1o"}}},
        {"Latin-1 after ASCII lines",
         "Name\nplain\n\xA9 2024\n",
         {{"Name"}, {"plain"}, {"\xA9 2024"}}},
        {"references in the file stay as written",
         "N\n&#21271; &amp;\n",
         {{"N"}, {"&#21271; &amp;"}}},
        {"a mark alone", "\xEF\xBB\xBF", {}},
    };
    for (const Case &c : cases) {
        std::string error;
        EXPECT_EQ(c.expected, ReadCsv(c.file, &error)) << c.what;
        EXPECT_EQ("", error) << c.what;
    }
}

TEST(CsvEncodingTest, RefusesBytesThatAreNotUtf8InAFileReadAsUtf8)
{
    const std::pair<std::string, std::string> cases[] = {
        {"N\nJos\xC3\xA9\nNi\xF1o\n",
         "Line 3: a value that is not UTF-8, in a file read as UTF-8 from line 2 on; save the file in one "
         "encoding, UTF-8 or Latin-1."},
        {"\xEF\xBB\xBFN\n\xE9\n",
         "Line 2: a value that is not UTF-8, in a file read as UTF-8 from line 1 on; save the file in one "
         "encoding, UTF-8 or Latin-1."},
        // Overlong forms and surrogates are not UTF-8.
        {"\xEF\xBB\xBFN\n\xC0\xAF\n",
         "Line 2: a value that is not UTF-8, in a file read as UTF-8 from line 1 on; save the file in one "
         "encoding, UTF-8 or Latin-1."},
        {"\xEF\xBB\xBFN\n\xED\xA0\x80\n",
         "Line 2: a value that is not UTF-8, in a file read as UTF-8 from line 1 on; save the file in one "
         "encoding, UTF-8 or Latin-1."},
    };
    for (const auto &[file, why] : cases) {
        std::string error;
        ReadCsv(file, &error);
        EXPECT_EQ(why, error);
    }
}

TEST(CsvEncodingTest, WritesUtf8OrLatin1)
{
    const Records records = {{"Name", "Note"},
                             {"Jos\xE9", "&#21271;, &#8364;"},
                             {"&#65; &#0300; &#x4E2D; &#55296; &#1114112; &#300", "\xFF\x80"}};
    // Only canonical decimal references beyond U+00FF become characters.
    EXPECT_EQ("Name,Note\r\n"
              "Jos\xC3\xA9,\"\xE5\x8C\x97, \xE2\x82\xAC\"\r\n"
              "&#65; &#0300; &#x4E2D; &#55296; &#1114112; &#300,\xC3\xBF\xC2\x80\r\n",
              WriteCsv(records, qelhost::CsvEncoding::Utf8));
    EXPECT_EQ("Name,Note\r\n"
              "Jos\xE9,\"&#21271;, &#8364;\"\r\n"
              "&#65; &#0300; &#x4E2D; &#55296; &#1114112; &#300,\xFF\x80\r\n",
              WriteCsv(records, qelhost::CsvEncoding::Latin1));
    // What UTF-8 export writes reads back as it was stored, also a U+FEFF
    // that would stand first in the file (where it would read as a mark).
    for (const Records &stored : {records, Records{{"&#65279;x", "&#65279;"}}}) {
        std::string error;
        EXPECT_EQ(stored, ReadCsv(WriteCsv(stored, qelhost::CsvEncoding::Utf8), &error));
        EXPECT_EQ("", error);
    }
    // (Its ";" is quoted, as any separator in the header line is.)
    EXPECT_EQ("\"&#65279;x\",\xEF\xBB\xBF\r\n",
              WriteCsv({{"&#65279;x", "&#65279;"}}, qelhost::CsvEncoding::Utf8));
}

} // namespace
} // namespace qeltest
