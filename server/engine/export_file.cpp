// export_file.cpp: the temporary file of an export and its renaming.
#include "server/engine/export_file.h"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <unistd.h>

#include "qel/qel.h"
#include "server/common/file_access.h"

namespace qelhost {

// Turns a field list into columns and manages the temporary file an export is written to.
// ResolveExportFields gets its names from SplitFieldList and asks its callbacks for the fields.
// OpenExportFile and FinishExportFile are a pair: the first notes and opens the temporary file,
// and the second has to follow every successful open, since it closes the handle, renames or
// removes the file and drops the note.
std::vector<std::string> SplitFieldList(const std::string &list)
{
    std::vector<std::string> names;
    size_t start = 0;
    // The bound includes size(), so the text after the last comma gets its pass even when empty.
    // "Name, ,Age" has pieces starting at 0, 5 and 7, and the blank middle one is dropped.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos)
            comma = list.size();
        std::string piece = list.substr(start, comma - start);
        size_t b = piece.find_first_not_of(" \t\r\n"), e = piece.find_last_not_of(" \t\r\n");
        if (b != std::string::npos)
            names.push_back(piece.substr(b, e - b + 1));
        start = comma + 1;
    }
    return names;
}

uint32_t ResolveExportFields(const std::string &fieldList, size_t fieldCount,
                             const std::function<std::string(size_t)> &fieldName,
                             const std::function<bool(const std::string &, ExportColumn *)> &find,
                             const std::string &database, std::vector<int> *columns,
                             std::vector<std::string> *header, std::string *why)
{
    columns->clear();
    header->clear();
    std::vector<std::string> names = SplitFieldList(fieldList);
    // A list of nothing but commas and blanks also counts as naming none.
    if (names.empty()) {
        for (size_t i = 0; i < fieldCount; ++i) {
            columns->push_back(int(i));
            header->push_back(fieldName(i));
        }
        return 0;
    }
    for (const std::string &name : names) {
        ExportColumn column;
        if (!find(name, &column)) {
            *why = "The database " + database + " has no field named " + name + ".";
            return QelStatusNotFound;
        }
        columns->push_back(column.column);
        header->push_back(std::move(column.header));
    }
    return 0;
}

ExportFile OpenExportFile(const std::filesystem::path &path, std::filesystem::path *temporary,
                          std::string *error)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        *error = "The export file " + path.string() + " is a folder.";
        return nullptr;
    }
    *temporary = TemporaryBeside(path);
    // Noted before fopen, so that the file is never on disk without being on record; a failed open
    // takes the note back.
    NoteTemporaryFile(*temporary);
    ExportFile file(std::fopen(temporary->string().c_str(), "wb"));
    if (!file) {
        *error = "The export file " + path.string() +
                 " could not be created: " + DescribeWriteFailure(*temporary, errno);
        ForgetTemporaryFile(*temporary);
    }
    return file;
}

bool FinishExportFile(std::FILE *file, const std::filesystem::path &temporary,
                      const std::filesystem::path &path, bool ok, std::string *error)
{
    // The flush stands left of ok so that it is tried after an earlier failure too. The data has
    // to reach the disk before the rename, or a crash could leave path naming an incomplete file.
    if ((std::fflush(file) != 0 || fsync(fileno(file)) != 0) && ok) {
        ok = false;
        *error = std::strerror(errno);
    }
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        *error = std::strerror(errno);
    }
    std::error_code ec;
    if (ok) {
        std::filesystem::rename(temporary, path, ec);
        if (ec) {
            ok = false;
            *error = ec.message();
        }
    }
    if (!ok)
        std::filesystem::remove(temporary, ec);
    ForgetTemporaryFile(temporary);
    return ok;
}

} // namespace qelhost
