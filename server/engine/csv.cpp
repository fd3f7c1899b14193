// csv.cpp: streaming reader and buffered writer of the transfer files.
#include "server/engine/csv.h"

#include <cstring>

namespace qelhost {

CsvReader::CsvReader(Source source, size_t maxRecordBytes)
    : source_(std::move(source)), maxRecordBytes_(maxRecordBytes), buffer_(1 << 16) {}

int CsvReader::PeekByte() {
    if (begin_ == end_) {
        if (atEnd_) return -1;
        end_ = source_(buffer_.data(), buffer_.size());
        begin_ = 0;
        if (end_ == 0) {
            atEnd_ = true;
            return -1;
        }
    }
    return (unsigned char)buffer_[begin_];
}

int CsvReader::Get() {
    int c = PeekByte();
    if (c >= 0) {
        ++begin_;
        if (c == '\n') ++line_;
    }
    return c;
}

bool CsvReader::Next(std::vector<std::string> *values) {
    values->clear();
    if (!error_.empty()) return false;
    // Pass over empty lines.
    while (true) {
        int c = PeekByte();
        if (c == '\n') {
            Get();
        } else if (c == '\r') {
            Get();
            if (PeekByte() != '\n') {  // a lone CR starts a value
                error_ = "Line " + std::to_string(line_) + ": a carriage return outside quotes must be followed by a line feed.";
                return false;
            }
        } else {
            break;
        }
    }
    if (PeekByte() < 0) return false;
    recordLine_ = line_;
    size_t recordBytes = 0;
    std::string value;
    while (true) {
        value.clear();
        int c = PeekByte();
        bool endOfRecord = false;
        if (c == '"') {
            Get();
            const uint64_t openLine = line_;
            while (true) {
                // Copy the run of ordinary bytes at once.
                size_t run = begin_;
                while (run < end_ && buffer_[run] != '"') ++run;
                if (run > begin_) {
                    for (size_t i = begin_; i < run; ++i)
                        if (buffer_[i] == '\n') ++line_;
                    value.append(buffer_.data() + begin_, run - begin_);
                    recordBytes += run - begin_;
                    begin_ = run;
                    if (recordBytes > maxRecordBytes_) {
                        error_ = "Line " + std::to_string(recordLine_) + ": the record is too long.";
                        return false;
                    }
                    continue;
                }
                c = Get();
                if (c < 0) {
                    error_ = "Line " + std::to_string(openLine) + ": the quoted value has no closing quote.";
                    return false;
                }
                if (c == '"') {
                    if (PeekByte() == '"') {
                        Get();
                        value += '"';
                        continue;
                    }
                    break;
                }
                value += char(c);
                if (++recordBytes > maxRecordBytes_) {
                    error_ = "Line " + std::to_string(recordLine_) + ": the record is too long.";
                    return false;
                }
            }
            c = PeekByte();
            if (c == ',') {
                Get();
            } else if (c == '\n' || c < 0) {
                Get();
                endOfRecord = true;
            } else if (c == '\r') {
                Get();
                if (Get() != '\n') {
                    error_ = "Line " + std::to_string(line_) + ": a carriage return outside quotes must be followed by a line feed.";
                    return false;
                }
                endOfRecord = true;
            } else {
                error_ = "Line " + std::to_string(line_) +
                         ": a closing quote must be followed by a comma or the end of the line.";
                return false;
            }
        } else {
            while (true) {
                size_t run = begin_;
                while (run < end_) {
                    char b = buffer_[run];
                    if (b == ',' || b == '\n' || b == '\r' || b == '"') break;
                    ++run;
                }
                if (run > begin_) {
                    value.append(buffer_.data() + begin_, run - begin_);
                    recordBytes += run - begin_;
                    begin_ = run;
                    if (recordBytes > maxRecordBytes_) {
                        error_ = "Line " + std::to_string(recordLine_) + ": the record is too long.";
                        return false;
                    }
                    continue;
                }
                c = PeekByte();
                if (c < 0 || c == '\n') {
                    Get();
                    endOfRecord = true;
                    break;
                }
                if (c == ',') {
                    Get();
                    break;
                }
                if (c == '\r') {
                    Get();
                    if (Get() != '\n') {
                        error_ = "Line " + std::to_string(line_) + ": a carriage return outside quotes must be followed by a line feed.";
                        return false;
                    }
                    endOfRecord = true;
                    break;
                }
                if (c == '"') {
                    error_ = "Line " + std::to_string(line_) +
                             ": a quote inside a value that does not begin with a quote.";
                    return false;
                }
                Get();
                value += char(c);
                if (++recordBytes > maxRecordBytes_) {
                    error_ = "Line " + std::to_string(recordLine_) + ": the record is too long.";
                    return false;
                }
            }
        }
        values->push_back(value);
        if (endOfRecord) return true;
    }
}

void CsvWriter::Value(const char *data, size_t length) {
    if (!firstValue_) buffer_ += ',';
    firstValue_ = false;
    ++valueCount_;
    onlyEmpty_ = valueCount_ == 1 && length == 0;
    bool quote = false;
    for (size_t i = 0; i < length; ++i) {
        char c = data[i];
        if (c == ',' || c == '"' || c == '\r' || c == '\n') {
            quote = true;
            break;
        }
    }
    if (!quote) {
        buffer_.append(data, length);
    } else {
        buffer_ += '"';
        for (size_t i = 0; i < length; ++i) {
            if (data[i] == '"') buffer_ += '"';
            buffer_ += data[i];
        }
        buffer_ += '"';
    }
    if (buffer_.size() >= (1 << 16)) Flush();
}

void CsvWriter::EndRecord() {
    // A record of one empty value would read back as an empty line.
    if (valueCount_ == 1 && onlyEmpty_) buffer_ += "\"\"";
    valueCount_ = 0;
    buffer_ += "\r\n";
    firstValue_ = true;
    if (buffer_.size() >= (1 << 16)) Flush();
}

bool CsvWriter::Flush() {
    if (!buffer_.empty() && !failed_) {
        if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) failed_ = true;
    }
    buffer_.clear();
    return !failed_;
}

}  // namespace qelhost
