// logs.cpp: the site's error log and the request log.
#include "server/site/logs.h"

#include <system_error>

#include "server/common/html_entities.h"
#include "server/common/text_utilities.h"

namespace qelhost {

LogFile::LogFile(std::string path, Writing writing, bool toStderrOnFailure)
    : path_(std::move(path)), writing_(writing), toStderrOnFailure_(toStderrOnFailure)
{}

LogFile::~LogFile()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (flusher_.joinable())
        flusher_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    WriteOut();
    if (file_ && file_ != stderr)
        std::fclose(file_);
}

void LogFile::WriteOut()
{
    if (buffer_.empty())
        return;
    // What cannot reach the file is not lost in silence where the log asks
    // for that (the error log): it goes to standard error.
    auto cannotWrite = [this]() {
        if (!failed_)
            std::fprintf(stderr, "qelhost: cannot write the log %s\n", path_.c_str());
        failed_ = true;
        if (toStderrOnFailure_) {
            std::fwrite(buffer_.data(), 1, buffer_.size(), stderr);
            std::fflush(stderr);
        }
        buffer_.clear();
    };
    if (!file_) {
        if (failed_ && !toStderrOnFailure_) {
            buffer_.clear();
            return;
        }
        if (path_ == "-") {
            file_ = stderr;
        } else {
            std::error_code ec;
            std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
            file_ = std::fopen(path_.c_str(), "a");
            if (!file_)
                return cannotWrite();
        }
    }
    std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
    if (std::fflush(file_) != 0 || std::ferror(file_)) {
        if (file_ == stderr) {
            buffer_.clear();
            return;
        }
        // A full disk or another I/O error: the file is tried again next time.
        std::fclose(file_);
        file_ = nullptr;
        return cannotWrite();
    }
    buffer_.clear();
}

void LogFile::FlushEverySecond()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, std::chrono::seconds(1));
        WriteOut();
    }
}

void LogFile::WriteLine(std::string_view line)
{
    if (path_.empty() || path_ == "off")
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_ && !toStderrOnFailure_)
        return;
    buffer_.append(line.data(), line.size());
    buffer_ += '\n';
    if (writing_ == Writing::EachLine || buffer_.size() >= kBlockBytes) {
        WriteOut();
    } else if (!flusher_.joinable()) {
        buffer_.reserve(kBlockBytes + 1024);
        flusher_ = std::thread(&LogFile::FlushEverySecond, this);
    }
}

void LogFile::Flush()
{
    std::lock_guard<std::mutex> lock(mutex_);
    WriteOut();
}

void LogFile::Reopen()
{
    std::lock_guard<std::mutex> lock(mutex_);
    WriteOut();
    if (file_ && file_ != stderr)
        std::fclose(file_);
    file_ = nullptr;
    failed_ = false; // a log that could not be written is tried again
}

void ErrorLog::Write(std::string_view kind, std::string_view page, std::string_view tag,
                     std::string_view message)
{
    std::string line = IsoTimeNow();
    line += '\t';
    line += OneLine(kind);
    line += '\t';
    line += OneLine(page);
    line += '\t';
    line += OneLine(tag);
    line += '\t';
    // The log is a plain text file: references become their characters.
    line += OneLine(StoredTextToPlainUtf8(message));
    file_.WriteLine(line);
}

} // namespace qelhost
