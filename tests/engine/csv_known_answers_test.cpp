// Known answers of the transfer file format (RFC 4180): each file read into
// its records and each record set written to its exact bytes, so that a
// reader and a writer that misread the format alike cannot pass by
// agreeing with each other.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/csv_test_support.h"

namespace qeltest {
namespace {

// The reader gets 3 bytes at a time.
Records ReadCsv(const std::string &bytes, std::string *error)
{
    // The qualified name is needed: unqualified, it would find only this two-argument function,
    // which hides the outer one. With 3 bytes at a time, "a,b\r\nc,d\r\n" arrives with its last CR
    // and LF in different pieces, so the reader has to carry its state across them.
    return qeltest::ReadCsv(bytes, error, 3);
}

// Bytes that do not form UTF-8, such as 0x80 0xA0, are read as Latin-1, while 0xC2 0x80 is decoded
// to the single byte 0x80. A blank line gives no record, but a line holding only "" gives a record
// with one empty value. The short records after a long one would show fields or bytes left over
// from it.
TEST(CsvKnownAnswers, ReadsEachFileIntoItsRecords)
{
    struct Case {
        const char *what;
        std::string file;
        Records expected;
    };
    const Case cases[] = {
        {"plain values, CR LF", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
        {"LF line ends", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}},
        {"no line end after the last record", "a,b\r\nc,d", {{"a", "b"}, {"c", "d"}}},
        {"quoted comma", "\"a,b\",c\r\n", {{"a,b", "c"}}},
        {"doubled quotes", "\"say \"\"hi\"\"\",x\r\n", {{"say \"hi\"", "x"}}},
        {"only a doubled quote", "\"\"\"\"\r\n", {{"\""}}},
        {"CR LF inside a field", "\"line 1\r\nline 2\",z\r\n", {{"line 1\r\nline 2", "z"}}},
        {"LF inside a field", "\"a\nb\"\r\n", {{"a\nb"}}},
        {"empty last field", "a,\r\n", {{"a", ""}}},
        {"empty first and middle fields", ",b,,d\r\n", {{"", "b", "", "d"}}},
        {"a quoted empty field", "\"\",x\r\n", {{"", "x"}}},
        {"one quoted empty value", "\"\"\r\n", {{""}}},
        {"blank lines passed over", "a\r\n\r\n\r\nb\r\n", {{"a"}, {"b"}}},
        {"spaces kept", " a , b \r\n", {{" a ", " b "}}},
        {"Latin-1 bytes 0x80 to 0xFF", "\x80\xA0,\xE9\xFF\r\n", {{"\x80\xA0", "\xE9\xFF"}}},
        {"UTF-8 of 0x80 and 0xFF", "\xC2\x80,\xC3\xBF\r\n", {{"\x80", "\xFF"}}},
        {"quoted Latin-1 with a comma", "\"\xE9,\xE8\"\r\n", {{"\xE9,\xE8"}}},
        {"records shorter than the one before",
         "a value longer than sixteen bytes,b,c\r\nd\r\n\"a quoted value, long too\"\r\n",
         {{"a value longer than sixteen bytes", "b", "c"}, {"d"}, {"a quoted value, long too"}}},
    };
    for (const Case &c : cases) {
        // Declared inside the loop so that a message from one case cannot be taken for that of the
        // next.
        std::string error;
        EXPECT_EQ(c.expected, ReadCsv(c.file, &error)) << c.what;
        EXPECT_EQ("", error) << c.what;
    }
}

// What spreadsheets save: the separator is the one the header line holds.
TEST(CsvKnownAnswers, ReadsTheSeparatorFromTheHeaderLine)
{
    // Only separators outside quotes in the header count. "a;b","c;d",e has two semicolons, both
    // quoted, against two bare commas, so the comma wins. With none at all, or as many of each as
    // in a,b;c, it is the comma as well. Later lines have no say: after Name;Price;Note the value
    // 3,50 stays whole.
    struct Case {
        const char *what;
        std::string file;
        Records expected;
    };
    const Case cases[] = {
        {"semicolons (French, German, Spanish, Italian locales)",
         "Name;Price;Note\r\nCr\xC3\xA8me;3,50;\"a;b\"\r\n",
         {{"Name", "Price", "Note"}, {"Cr\xE8me", "3,50", "a;b"}}},
        {"tabs", "Name\tPrice\r\nx,y\t1\r\n", {{"Name", "Price"}, {"x,y", "1"}}},
        {"a byte order mark, then semicolons",
         "\xEF\xBB\xBFName;City\r\nA;\xC3\xA9\r\n",
         {{"Name", "City"}, {"A", "\xE9"}}},
        {"quoted header names with the other separators inside",
         "\"a;b\",\"c;d\",e\r\n1,2,3\r\n",
         {{"a;b", "c;d", "e"}, {"1", "2", "3"}}},
        {"a quoted header holding a line break",
         "\"Contact\nPhone\";Name\r\n1;2\r\n",
         {{"Contact\nPhone", "Name"}, {"1", "2"}}},
        {"one column: commas by default", "Name\r\na;b\r\n", {{"Name"}, {"a;b"}}},
        {"a tie goes to the comma", "a,b;c\r\n1,2;3\r\n", {{"a", "b;c"}, {"1", "2;3"}}},
        {"header names with spaces",
         "Contact Phone Number;Name\r\n555;Ann\r\n",
         {{"Contact Phone Number", "Name"}, {"555", "Ann"}}},
    };
    for (const Case &c : cases) {
        std::string error;
        EXPECT_EQ(c.expected, ReadCsv(c.file, &error)) << c.what;
        EXPECT_EQ("", error) << c.what;
    }
    std::string error;
    // The header settles on the semicolon, so the comma after "x" is an error, and the message has
    // to name the separator in use, not a comma.
    ReadCsv("a;b\r\n\"x\",y\r\n", &error);
    EXPECT_EQ("Line 2: a closing quote must be followed by a semicolon or the end of the line.",
              error);
}

// A file that is not text is said so, not reported at some line.
TEST(CsvKnownAnswers, SaysWhenAFileIsNotText)
{
    // The length is given because the bytes contain NULs, at which a plain C string would end. The
    // final "a" is a literal of its own, as it would otherwise be read as a further hex digit of
    // \xFF.
    const std::string png(
        "\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0\x1F\xF3\xFF"
        "a",
        33);
    const std::string utf16("\xFF\xFEN\0a\0m\0e\0\r\0\n\0", 14);
    // The first line is ordinary text, so a reader that judged the file by its header alone would
    // accept it. The 120 control characters after it make the difference.
    std::string controls = "a,b\r\n";
    for (int i = 0; i < 40; ++i)
        controls += "\x01\x02\x03";
    for (const std::string &file : {png, utf16, controls}) {
        std::string error;
        // No records may come back with the refusal, not even the readable header of the third
        // file.
        EXPECT_EQ(Records{}, ReadCsv(file, &error));
        EXPECT_EQ("This does not look like a CSV text file.", error);
    }
    // A control character here and there in the values is still text.
    std::string error;
    // The extra parentheses around Records keep the macro from splitting its argument at the
    // commas inside the braces.
    EXPECT_EQ((Records{{"a", "b"}, {"x\x01y", "\x1B"}}), ReadCsv("a,b\r\nx\x01y,\x1B\r\n", &error));
    EXPECT_EQ("", error);
}

// Values full of control characters, or a NUL past the start, are written
// so that the file reads back, however much shorter than the file they were
// read from it comes out.
TEST(CsvKnownAnswers, AFileItWroteIsAlwaysText)
{
    // The same 120 control characters that get a file refused in the test above; in a file that
    // WriteCsv made they have to come back intact.
    std::string controls;
    for (int i = 0; i < 40; ++i)
        controls += "\x01\x02\x03";
    // Each &#65279; is 8 bytes as stored but 3 in a UTF-8 file, so the first value shrinks from 32
    // bytes to 12. The length given for "a\0b" keeps the NUL and the b, which would be lost
    // without it.
    const Records records = {{"Name", "Code"},
                             {"&#65279;&#65279;&#65279;&#65279;", controls},
                             {std::string("a\0b", 3), "\x04"}};
    std::string error;
    EXPECT_EQ(records, ReadCsv(WriteCsv(records, qelhost::CsvEncoding::Utf8), &error));
    EXPECT_EQ("", error);
    // Latin-1 takes a different path: the references stay in the file as written, so nothing
    // shrinks.
    EXPECT_EQ(records, ReadCsv(WriteCsv(records, qelhost::CsvEncoding::Latin1), &error));
    EXPECT_EQ("", error);
}

// The open quote takes in the comma and the line end as part of the value, so the fault shows only
// when the file ends. Just the presence of a message is checked, not its wording.
TEST(CsvKnownAnswers, RefusesAQuoteThatIsNeverClosed)
{
    std::string error;
    ReadCsv("a\r\n\"open,b\r\n", &error);
    EXPECT_NE("", error);
}

TEST(CsvKnownAnswers, WritesEachRecordSetToItsBytes)
{
    // Quoting depends on the line: a;b is quoted in the header, where a reader counts separators,
    // but not in the records below. A single empty value is written as "" because a blank line
    // would be passed over on reading and the record lost.
    struct Case {
        const char *what;
        Records records;
        std::string utf8;
        // The two outputs differ only where a value has bytes from 0x80 up: 0xE9 stays one byte
        // here and becomes 0xC3 0xA9 in UTF-8.
        std::string latin1;
    };
    const Case cases[] = {
        {"plain values", {{"a", "b"}, {"c", "d"}}, "a,b\r\nc,d\r\n", "a,b\r\nc,d\r\n"},
        {"a comma quotes the value", {{"a,b", "c"}}, "\"a,b\",c\r\n", "\"a,b\",c\r\n"},
        {"in the header, a semicolon and a tab too (a reader may take them for the separator)",
         {{"a;b", "c\td"}, {"a;b", "c\td"}},
         "\"a;b\",\"c\td\"\r\na;b,c\td\r\n",
         "\"a;b\",\"c\td\"\r\na;b,c\td\r\n"},
        {"a quote is doubled",
         {{"say \"hi\""}},
         "\"say \"\"hi\"\"\"\r\n",
         "\"say \"\"hi\"\"\"\r\n"},
        {"CR LF inside a field", {{"1\r\n2", "z"}}, "\"1\r\n2\",z\r\n", "\"1\r\n2\",z\r\n"},
        {"a lone LF or CR", {{"a\nb", "c\rd"}}, "\"a\nb\",\"c\rd\"\r\n", "\"a\nb\",\"c\rd\"\r\n"},
        {"empty last field", {{"a", ""}}, "a,\r\n", "a,\r\n"},
        {"empty fields around", {{"", "b", ""}}, ",b,\r\n", ",b,\r\n"},
        {"one empty value is quoted, not a blank line",
         {{""}, {"x"}},
         "\"\"\r\nx\r\n",
         "\"\"\r\nx\r\n"},
        {"spaces are not quoted", {{" a "}}, " a \r\n", " a \r\n"},
        {"a control character quotes the value, a tab does not",
         {{"a", "b", "c"}, {"x\x01y", "\x1B", "a\tb"}},
         "a,b,c\r\n\"x\x01y\",\"\x1B\",a\tb\r\n",
         "a,b,c\r\n\"x\x01y\",\"\x1B\",a\tb\r\n"},
        {"bytes 0x80 to 0xFF",
         {{"\x80\xA0", "\xE9\xFF"}},
         "\xC2\x80\xC2\xA0,\xC3\xA9\xC3\xBF\r\n",
         "\x80\xA0,\xE9\xFF\r\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.utf8, WriteCsv(c.records, qelhost::CsvEncoding::Utf8)) << c.what;
        EXPECT_EQ(c.latin1, WriteCsv(c.records, qelhost::CsvEncoding::Latin1)) << c.what;
    }
}

// With the semicolon asked for, the file reads back as it was written.
TEST(CsvKnownAnswers, WritesSemicolonsWhenAskedTo)
{
    // With the semicolon as separator the roles swap: a;b needs quotes and 3,50 does not. The
    // value "q" gets three quotes on each side, one enclosing and two for the quote itself.
    const Records records = {{"Name", "Price"}, {"a;b", "3,50"}, {"Cr\xE8me", "\"q\""}};
    const std::string bytes = WriteCsv(records, qelhost::CsvEncoding::Utf8, ';');
    EXPECT_EQ("Name;Price\r\n\"a;b\";3,50\r\nCr\xC3\xA8me;\"\"\"q\"\"\"\r\n", bytes);
    std::string error;
    // The reader is not told the separator; it finds the semicolon in the header Name;Price, which
    // therefore has to be written with it.
    EXPECT_EQ(records, ReadCsv(bytes, &error));
    EXPECT_EQ("", error);
}

} // namespace
} // namespace qeltest
