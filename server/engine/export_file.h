// export_file.h: putting an export file in place only when it is whole.
//
// The export driver writes an export to a temporary file beside the
// chosen path and renames it over that path at the end, so that a failed
// export never leaves a partial file or destroys the one that was there.
#ifndef QELHOST_ENGINE_EXPORT_FILE_H
#define QELHOST_ENGINE_EXPORT_FILE_H

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/common/temporary_files.h"

namespace qelhost {

// The names of an export's field list ("Name, Age"): split at the commas,
// trimmed of white space, empty ones left out.
std::vector<std::string> SplitFieldList(const std::string &list);

// A column of an export: the backend's column and the name the header row
// gives it.
struct ExportColumn {
    int column = -1;
    std::string header;
};

// The columns of an export of fieldList: when it names none, every field
// (fieldCount of them, column i named fieldName(i)); else each named field
// as find gives it, false when the database has no such field. 0 with
// *columns and *header the backend's columns and their names in the header
// row, or QelStatusNotFound ('MNtF') with *why naming the first name that
// the database (called database in the text) has no field for.
uint32_t ResolveExportFields(const std::string &fieldList, size_t fieldCount,
                             const std::function<std::string(size_t)> &fieldName,
                             const std::function<bool(const std::string &, ExportColumn *)> &find,
                             const std::string &database, std::vector<int> *columns,
                             std::vector<std::string> *header, std::string *why);

struct ExportFileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using ExportFile = std::unique_ptr<std::FILE, ExportFileCloser>; // closed however an export ends

// Opens the file an export to path is written to first: *temporary, beside
// path, noted among the temporary files until FinishExportFile. Null, with
// *error the report's text, when path is a folder or the file cannot be made.
ExportFile OpenExportFile(const std::filesystem::path &path, std::filesystem::path *temporary,
                          std::string *error);

// Ends an export written to file at temporary: flushes it to disk and closes
// it (always), then, if all went well so far (ok) and still does, renames it
// to path; otherwise removes it. Returns whether the export is in place; on
// a new failure *error says why (an earlier one's reason is kept).
bool FinishExportFile(std::FILE *file, const std::filesystem::path &temporary,
                      const std::filesystem::path &path, bool ok, std::string *error);

} // namespace qelhost

#endif
