// export_driver.cpp: the steps every export takes, whatever its backend.
#include "server/engine/export_driver.h"

#include <cerrno>
#include <cstring>

#include "qel/qel.h"

namespace qelhost {

// Carries an export from field list to finished file and leaves *count at 0 unless the whole run
// succeeds. The fields are resolved before any file is opened, so an unknown name returns with no
// file created. The source then writes its rows through a CsvWriter into a temporary file, after
// the header row. From there success and failure take the same way out through FinishExportFile,
// which puts the file in place or removes it.
uint32_t RunExport(ExportSource &source, const std::filesystem::path &path,
                   const std::string &fieldList, CsvEncoding encoding, char separator,
                   uint32_t *count, std::string *why)
{
    *count = 0;
    std::vector<int> columns;
    std::vector<std::string> header;
    if (uint32_t status = ResolveExportFields(
            fieldList, source.FieldCount(), [&](size_t i) { return source.FieldName(i); },
            [&](const std::string &name, ExportColumn *column) {
                return source.FindField(name, column);
            },
            source.DatabaseName(), &columns, &header, why))
        return status;
    std::filesystem::path temporary;
    std::string error;
    ExportFile file = OpenExportFile(path, &temporary, &error);
    if (!file) {
        *why = error;
        return QelStatusFailed;
    }
    uint32_t written = 0;
    bool ok = true;
    {
        CsvWriter writer(file.get(), encoding, separator);
        for (const std::string &name : header)
            writer.Value(name.data(), name.size());
        writer.EndRecord();
        ok = source.WriteRecords(columns, writer, file.get(), &written, &error);
        // A failure to write keeps the reason of one met before it.
        if (!writer.Flush() && ok) {
            ok = false;
            error = std::strerror(errno);
        }
    }
    // release() gives the handle up because FinishExportFile closes it itself; with get() the
    // ExportFile would close it a second time.
    if (!FinishExportFile(file.release(), temporary, path, ok, &error)) { // closes it
        *why = "The records could not be exported to " + path.string() + ": " + error;
        return QelStatusFailed;
    }
    *count = written;
    return 0;
}

} // namespace qelhost
