// file_access.h: reading a file whole; why a file of a site cannot be
// written, and what to do; and giving a file that a command made the owner
// of the site's files.
//
// The service runs as a user of its own while an administrator's command
// may run as root: a file either one makes must stay usable by the other,
// and a refusal by the operating system is told with the path, the
// system's reason and the command that mends it.
#ifndef QELHOST_COMMON_FILE_ACCESS_H
#define QELHOST_COMMON_FILE_ACCESS_H

#include <filesystem>
#include <string>

namespace qelhost {

// What keeps this process from writing file (and from making files beside
// it, as SQLite and a rename into place do): the file, the write-ahead log
// and shared-memory files beside it, and its folder, in that order. "" when
// nothing is found. Such as "/srv/site/.qel/databases.sqlite cannot be
// written (Permission denied): it is owned by root and qelhost runs as
// qelhost; run chown qelhost /srv/site/.qel/databases.sqlite".
std::string DescribeWriteProblem(const std::filesystem::path &file);

// The text of a failed write of file with the system's error: its reason,
// then what DescribeWriteProblem finds ("Permission denied; ...").
std::string DescribeWriteFailure(const std::filesystem::path &file, int error);

// The text of a failed read of file with the system's error: the path,
// the reason and, when it is the file's owner or mode, what to do.
std::string DescribeReadFailure(const std::filesystem::path &file, int error);

// The whole of file, read in binary; false when it cannot be opened or
// reads shorter than its size.
bool ReadWholeFile(const std::filesystem::path &file, std::string *content);

// Gives file the owner and group of reference, and when withMode also its
// permission bits. Only root gives a file to another user; others give
// what they may (a group of theirs, the mode). False with *error (the path,
// the reason and what to do) when root could not give it.
bool GiveOwnershipOf(const std::filesystem::path &file, const std::filesystem::path &reference,
                     bool withMode, std::string *error);

} // namespace qelhost

#endif
