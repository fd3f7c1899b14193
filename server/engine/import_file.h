// import_file.h: an import file opened for either database backend.
//
// Both backends read an import the same way: the file is opened, its header
// row names the columns, and an import that defines the fields reads the
// records once to learn their shape and then again to store them.
#ifndef QELHOST_ENGINE_IMPORT_FILE_H
#define QELHOST_ENGINE_IMPORT_FILE_H

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "server/engine/csv.h"

namespace qelhost {

class ImportFile {
public:
    // Opens path and reads its header row: 0, or the status and *why — a
    // folder or a file that cannot be opened 'MErr', an empty file or a
    // malformed header 'MVal'.
    uint32_t Open(const std::filesystem::path &path, std::string *why);

    // The column names of the header row; the same vector after Restart.
    const std::vector<std::string> &Header() const { return header_; }
    // The reader of the records after the header (a new one after Restart).
    CsvReader &Reader() { return *reader_; }
    // Starts again at the first record after the header, for a second pass.
    void Restart();

private:
    struct Closer {
        void operator()(std::FILE *file) const { std::fclose(file); }
    };
    bool StartReading(); // a new reader and the header row; false when there is none

    std::unique_ptr<std::FILE, Closer> file_; // closed however the import ends
    std::unique_ptr<CsvReader> reader_;
    std::vector<std::string> header_;
};

} // namespace qelhost

#endif
