// csv.h: the export and import file format: comma-separated values with a
// header row (RFC 4180). Reading streams: memory use does not grow with the
// size of the file, only with the longest record.
//
// Encodings: values inside are Latin-1, where a character outside Latin-1 is
// a numeric character reference ("&#8364;"), the form browsers post from a
// Latin-1 page. A file is UTF-8 or Latin-1. The reader takes a file with a
// UTF-8 byte order mark as UTF-8; otherwise the first value holding a byte
// above 0x7F decides: UTF-8 when it is valid UTF-8, Latin-1 when not. A
// later value that is not valid UTF-8 in a UTF-8 file is an error, never
// guessed at. The writer writes UTF-8 (without a byte order mark), turning
// references to characters above U+00FF back into those characters, or
// Latin-1 bytes as stored.
#ifndef QELHOST_ENGINE_CSV_H
#define QELHOST_ENGINE_CSV_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qelhost {

enum class CsvEncoding {
    Utf8,
    Latin1
};

// Converts a value as stored to UTF-8: bytes 0x80-0xFF become their
// characters, "&#N;" (decimal, no leading zero, N above 255 and a Unicode
// scalar value) becomes character N; everything else is copied.
std::string StoredToUtf8(const char *data, size_t length);
void AppendStoredAsUtf8(const char *data, size_t length, std::string *out);

// Converts valid UTF-8 to the stored form (the inverse of StoredToUtf8);
// false when the bytes are not valid UTF-8 (then *out is unspecified).
bool Utf8ToStored(const std::string &utf8, std::string *out);

// Converts UTF-8 text to the stored form as Utf8ToStored does, taking a byte
// that is not part of a UTF-8 sequence as its Latin-1 character, so that a
// stray Latin-1 byte in a UTF-8 page or form is kept rather than lost.
std::string LenientUtf8ToStored(std::string_view text);

// "a comma", "a semicolon" or "a tab", for messages.
const char *SeparatorWord(char separator);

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

    uint64_t Line() const { return recordLine_; } // line on which the last record began
    char Separator() const { return separator_; } // known once the header is read
    const std::string &Error() const { return error_; }

private:
    // The next byte, or -1 at the end.
    int PeekByte() { return begin_ < end_ ? (unsigned char)buffer_[begin_] : Refill(); }
    int Get()
    {
        int c = PeekByte();
        if (c >= 0) {
            ++begin_;
            if (c == '\n')
                ++line_;
        }
        return c;
    }
    int Refill(); // reads the next block into the empty buffer, then as PeekByte
    static std::string &Slot(std::vector<std::string> *values, size_t count);
    void SkipByteOrderMark();
    bool ReadHeaderAhead();          // finds the separator; false with error_ set when not text
    bool Decode(std::string *value); // to the stored form; false with error_ set

    enum class Detected {
        Unknown,
        Utf8,
        Latin1
    };

    Source source_;
    size_t maxRecordBytes_;
    std::vector<char> buffer_;
    size_t begin_ = 0, end_ = 0;
    bool atEnd_ = false;
    uint64_t line_ = 1;
    uint64_t recordLine_ = 0;
    std::string error_;
    bool started_ = false;
    Detected encoding_ = Detected::Unknown;
    uint64_t decidedLine_ = 0; // line whose value decided the encoding
    std::string decoded_;
    char separator_ = ',';
    bool endsPlain_[256] = {}; // the bytes that end a run of an unquoted value
};

// Writes records to a file with a buffer of its own; values are quoted only
// when they hold the separator, a quote or a line break, and in the first
// record (the header line, where a reader finds the separator) any of comma,
// semicolon and tab. Records end with CR LF.
class CsvWriter {
public:
    explicit CsvWriter(std::FILE *file, CsvEncoding encoding = CsvEncoding::Utf8,
                       char separator = ',')
        : file_(file), encoding_(encoding), separator_(separator)
    {}
    ~CsvWriter() { Flush(); }
    void Value(const char *data, size_t length); // appends one value of the record
    void EndRecord();
    bool Flush(); // false when writing failed
    bool Failed() const { return failed_; }

private:
    std::FILE *file_;
    CsvEncoding encoding_;
    char separator_; // "," (RFC 4180), or ";" where asked for
    std::string buffer_;
    std::string converted_;
    bool firstValue_ = true;
    bool inHeader_ = true;    // writing the first record
    bool atFileStart_ = true; // nothing written yet
    size_t valueCount_ = 0;   // values of the record being written
    bool onlyEmpty_ = false;  // its one value is empty
    bool failed_ = false;
};

} // namespace qelhost

#endif
