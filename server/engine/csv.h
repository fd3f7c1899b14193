// csv.h: the export and import file format: comma-separated values with a
// header row (RFC 4180). Values are bytes; quotes, commas, line breaks and
// bytes 0x80-0xFF pass through unchanged. Reading streams: memory use does
// not grow with the size of the file, only with the longest record.
#ifndef QELHOST_ENGINE_CSV_H
#define QELHOST_ENGINE_CSV_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace qelhost {

class CsvReader {
public:
    // Reads up to the given count of bytes into the buffer; returns the count
    // read, 0 at the end of the input.
    using Source = std::function<size_t(char *buffer, size_t capacity)>;

    explicit CsvReader(Source source, size_t maxRecordBytes = 64u << 20);

    // Reads the next record into *values. Returns false at the end of the
    // input or on malformed input (then Error() says why; "" at the end).
    // Lines without any character are passed over.
    bool Next(std::vector<std::string> *values);

    uint64_t Line() const { return recordLine_; }   // line on which the last record began
    const std::string &Error() const { return error_; }

private:
    int Get();  // next byte, or -1 at the end
    int PeekByte();

    Source source_;
    size_t maxRecordBytes_;
    std::vector<char> buffer_;
    size_t begin_ = 0, end_ = 0;
    bool atEnd_ = false;
    uint64_t line_ = 1;
    uint64_t recordLine_ = 0;
    std::string error_;
};

// Writes records to a file with a buffer of its own; values are quoted only
// when they hold a comma, a quote or a line break. Records end with CR LF.
class CsvWriter {
public:
    explicit CsvWriter(std::FILE *file) : file_(file) {}
    ~CsvWriter() { Flush(); }
    void Value(const char *data, size_t length);  // appends one value of the record
    void EndRecord();
    bool Flush();  // false when writing failed
    bool Failed() const { return failed_; }

private:
    std::FILE *file_;
    std::string buffer_;
    bool firstValue_ = true;
    size_t valueCount_ = 0;  // values of the record being written
    bool onlyEmpty_ = false; // its one value is empty
    bool failed_ = false;
};

}  // namespace qelhost

#endif
