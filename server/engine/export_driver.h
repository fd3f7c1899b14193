// export_driver.h: the writing of a database's selection to an export file,
// the same for every database backend.
//
// The driver does what every export does: the resolving of the field list
// to columns, the file written beside the chosen path and put in place only
// when whole, the header row, the flushing, the count and the text of a
// failure. A backend gives it an ExportSource, which knows the fields and
// how the selection's rows are read.
#ifndef QELHOST_ENGINE_EXPORT_DRIVER_H
#define QELHOST_ENGINE_EXPORT_DRIVER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "server/engine/csv.h"
#include "server/engine/export_file.h"

namespace qelhost {

// What an export reads from.
class ExportSource {
public:
    virtual ~ExportSource() = default;

    // The database's name, for the texts.
    virtual const std::string &DatabaseName() const = 0;
    // The fields written when the field list names none, in their order.
    virtual size_t FieldCount() const = 0;
    virtual std::string FieldName(size_t i) const = 0;
    // The column a name of the field list stands for and the name the
    // header row gives it; false when the database has no such field.
    virtual bool FindField(const std::string &name, ExportColumn *column) const = 0;
    // Writes the selection's records, the values of columns, to writer
    // (after the header row); file is the one writer writes to, for a
    // backend that writes parts of it on its own. *written counts the
    // records written. False, with *why, when reading or writing failed.
    virtual bool WriteRecords(const std::vector<int> &columns, CsvWriter &writer, std::FILE *file,
                              uint32_t *written, std::string *why) = 0;
};

// Exports source's selection, the fields of fieldList, to path in encoding
// with separator: 0 and *count the records written, or the status and *why.
uint32_t RunExport(ExportSource &source, const std::filesystem::path &path,
                   const std::string &fieldList, CsvEncoding encoding, char separator,
                   uint32_t *count, std::string *why);

} // namespace qelhost

#endif
