// export_file.h: putting an export file in place only when it is whole.
//
// Both database backends write an export to a temporary file beside the
// chosen path and rename it over that path at the end, so that a failed
// export never leaves a partial file or destroys the one that was there.
#ifndef QELHOST_ENGINE_EXPORT_FILE_H
#define QELHOST_ENGINE_EXPORT_FILE_H

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace qelhost {

// The names of an export's field list ("Name, Age"): split at the commas,
// trimmed of white space, empty ones left out.
std::vector<std::string> SplitFieldList(const std::string &list);

// A path beside path, unique among the exports of this process.
std::filesystem::path TemporaryBeside(const std::filesystem::path &path);

// Ends an export written to file at temporary: flushes it to disk and closes
// it (always), then, if all went well so far (ok) and still does, renames it
// to path; otherwise removes it. Returns whether the export is in place; on
// a new failure *error says why (an earlier one's reason is kept).
bool FinishExportFile(std::FILE *file, const std::filesystem::path &temporary,
                      const std::filesystem::path &path, bool ok, std::string *error);

} // namespace qelhost

#endif
