// logs.h: the site's error log and the request log.
//
// SITE/.qel/logs/error.log holds one line per entry: time (ISO 8601), kind,
// page, tag, message, separated by tabs, each field kept on one line. A
// message comes as the module writes text (Latin-1, with character
// references) and is written as plain UTF-8 text. The
// request log holds one line per request. Both are appended under a lock, so
// that lines from several threads never mix. The request log is written
// through a buffer (no write per request); the error log line by line.
// Reopen (on SIGHUP) closes the files, so that a log moved away by a
// rotation is followed by a new file of the old name at the next line.
#ifndef QELHOST_SITE_LOGS_H
#define QELHOST_SITE_LOGS_H

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace qelhost {

class LogFile {
public:
    enum class Writing {
        Buffered, // lines collect in memory and go out in blocks, at least once a second
        EachLine  // every line is written out at once
    };
    static constexpr size_t kBlockBytes = 64 * 1024;

    // path "-" writes to standard error; an empty path or "off" writes nothing.
    // With toStderrOnFailure, what cannot be written to the file (it cannot
    // be opened, the disk is full) goes to standard error instead, and the
    // file is tried again the next time.
    explicit LogFile(std::string path, Writing writing = Writing::Buffered,
                     bool toStderrOnFailure = false);
    ~LogFile(); // writes out what is left
    LogFile(const LogFile &) = delete;
    LogFile &operator=(const LogFile &) = delete;

    void WriteLine(std::string_view line);
    void Flush();
    // Writes out what is held and closes the file; the next line opens the
    // path again (a new file when the old one was moved away).
    void Reopen();

private:
    void WriteOut(); // with mutex_ held
    void FlushEverySecond();

    std::mutex mutex_;
    std::string path_;
    Writing writing_;
    std::FILE *file_ = nullptr; // opened on the first line
    bool failed_ = false;       // reported once, then lines are dropped (or sent to stderr)
    bool toStderrOnFailure_ = false;
    std::string buffer_; // lines not yet written out
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread flusher_; // started with the first buffered line
};

class ErrorLog {
public:
    explicit ErrorLog(const std::filesystem::path &file)
        : file_(file.string(), LogFile::Writing::EachLine, true)
    {}
    void Write(std::string_view kind, std::string_view page, std::string_view tag,
               std::string_view message);
    void Reopen() { file_.Reopen(); }

private:
    LogFile file_;
};

} // namespace qelhost

#endif
