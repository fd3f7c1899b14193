// temporary_files.h: the temporary files this process is writing.
//
// An export or a backup is written to a temporary file beside its target
// and renamed into place when whole. Each such file is noted here from just
// before it is made until it is renamed or removed, so that a command
// stopped by a signal can remove what it was writing (RemoveTemporaryFiles),
// and a later run can remove what a killed one left (RemoveStaleTemporaries).
#ifndef QELHOST_COMMON_TEMPORARY_FILES_H
#define QELHOST_COMMON_TEMPORARY_FILES_H

#include <filesystem>
#include <string>
#include <vector>

namespace qelhost {

// A path beside path, unique among the temporary files of this process:
// "path.tmp-PID-N".
std::filesystem::path TemporaryBeside(const std::filesystem::path &path);

// Notes a temporary file (with the journal, write-ahead log and shared
// memory files SQLite may make beside it); ForgetTemporaryFile drops it.
void NoteTemporaryFile(const std::filesystem::path &path);
void ForgetTemporaryFile(const std::filesystem::path &path);

// Removes every noted temporary file and its companions; returns the paths
// that were there. When the process ends (ending), a thread that would note
// another one afterwards waits for the end instead.
std::vector<std::string> RemoveTemporaryFiles(bool ending);

// Removes the temporary files of target ("target.tmp-PID-N" and their
// companions) whose process PID no longer runs; returns their paths.
std::vector<std::string> RemoveStaleTemporaries(const std::filesystem::path &target);

// A temporary file held by scope: noted while it lives, removed with its
// companions when it goes unless Release was called (it was renamed).
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path &beside) : path_(TemporaryBeside(beside))
    {
        NoteTemporaryFile(path_);
    }
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    const std::filesystem::path &Path() const { return path_; }
    void Release(); // the file is in place under another name: keep it

private:
    std::filesystem::path path_;
    bool held_ = true;
};

} // namespace qelhost

#endif
