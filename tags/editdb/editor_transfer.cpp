// The editor's export and import actions behind "Export Now" and "Import
// Now". The export writes the selection that the search action has just
// made, with the fields in the order the export form's position boxes give
// them; the import reads a file into the open database. File names come
// from the forms and are resolved by the host inside its transfer folder;
// the host reads and writes the files (tags/shared/transfer.h).
#include "foundation/numeric_text.h"
#include "foundation/qel_cell_array.h"
#include "foundation/qel_file_system_item.h"
#include "host/host_services.h"
#include "tags/editdb/editdb_names.h"
#include "tags/editdb/editor.h"
#include "tags/shared/transfer.h"

namespace {

// Fields without a position box value follow every typed position, in
// their database order, numbered from here on.
const uint32_t kFirstSequencePosition = 1000;

void ReleaseName(QelCell *cell)
{
    delete reinterpret_cast<QelString *>(*cell);
    *cell = 0;
}

// Export positions: unique positions kept in ascending order, each with
// the name of the field placed there.
class PositionTable : public QelObject {
public:
    PositionTable() : names_(ReleaseName) {}

    /// Places the field at position; false (nothing changes) when the
    /// position is taken.
    bool Insert(uint32_t position, const QelString &name)
    {
        uint32_t index = 0;
        if (Find(position, index))
            return false;
        // The name cell goes in first and empty, so a failed allocation
        // never leaves a name that no cell owns.
        names_.Insert(0, index);
        positions_.Insert(position, index);
        *names_.At(index) = reinterpret_cast<QelCell>(new QelString(name));
        return true;
    }

    /// The names in ascending order of position, joined by ",".
    QelString FieldList() const
    {
        QelString list;
        for (uint32_t i = 0; i < names_.Count(); ++i) {
            if (i != 0)
                list.Append(',');
            list.Append(*reinterpret_cast<const QelString *>(names_.Get(i)));
        }
        return list;
    }

private:
    /// Binary search: true when position is in the table; index is where it
    /// stands or where it would be inserted.
    bool Find(uint32_t position, uint32_t &index) const
    {
        uint32_t low = 0;
        uint32_t high = positions_.Count();
        while (low < high) {
            const uint32_t middle = low + (high - low) / 2;
            const uint32_t value = static_cast<uint32_t>(positions_.Get(middle));
            if (value == position) {
                index = middle;
                return true;
            }
            if (value < position)
                low = middle + 1;
            else
                high = middle;
        }
        index = low;
        return false;
    }

    QelCellArray positions_; // ascending positions
    QelCellArray names_;     // owned QelString per position, same index
};

// The field list of the export: every field at the position posted in its
// position box (argument NAME + "Pos"), or after all of them in database
// order when nothing was posted. A position holding an X leaves the field
// out, and so does a position that an earlier field already took.
QelString ExportFieldList(QelRequest &request, QelDatabaseHandle handle, uint32_t fieldCount)
{
    PositionTable table;
    uint32_t sequence = kFirstSequencePosition;
    for (uint32_t i = 0; i < fieldCount; ++i) {
        QelString name;
        uint32_t info = 0;
        if (GetFieldAt(request, handle, i, name, info) != 0)
            continue;
        QelString position;
        if (GetPostArgument(request, name + "Pos", 0, QelString(), position)) {
            position.TrimWhiteSpace();
            if (position.Find("X", 0, QelString::All, QelString::IgnoreCase) != QelString::NotFound)
                continue;
            table.Insert(TextToNumber(position, 10), name);
        } else {
            table.Insert(sequence++, name);
        }
    }
    QelString list = table.FieldList();
    uint32_t start = 0;
    uint32_t end = list.Length();
    while (start < end && list.CharAt(start) == ',')
        ++start;
    while (end > start && list.CharAt(end - 1) == ',')
        --end;
    return start == 0 && end == list.Length() ? list : list.Substring(start, end - start);
}

uint32_t Export(QelRequest &request, QelDatabaseHandle handle)
{
    const uint32_t fieldCount = CountFields(request, handle);

    QelString name;
    if (!GetPostArgument(request, QelEditorArgument::ExportFilename, 0, QelString(), name))
        return ReportTransferFileNameNotPosted(request, QelTransferDirection::Export);
    QelString path;
    uint32_t status = ResolveTransferPath(request, QelTransferDirection::Export,
                                          QelTransferCaller::Editor, name, path);
    if (status != 0)
        return status;
    QelFile file{QelString()};
    file.SetPath(path);
    const QelFileSystemItem item(path);
    if (item.Exists() && item.IsFolder())
        return ReportExportTargetIsFolder(request);

    const QelString fieldList = ExportFieldList(request, handle, fieldCount);
    uint32_t count = 0;
    return ExportRecordsToFile(request, handle, file.FullPath(), fieldList,
                               QelTransferCaller::Editor, count);
}

} // namespace

uint32_t ExportAction(QelRequest &request, QelDatabaseHandle handle)
{
    try {
        return Export(request, handle);
    } catch (...) {
        return ReportTransferException(request);
    }
}

uint32_t ImportAction(QelRequest &request, QelDatabaseHandle handle)
{
    QelString name;
    if (!GetPostArgument(request, QelEditorArgument::ImportFilename, 0, QelString(), name))
        return ReportTransferFileNameNotPosted(request, QelTransferDirection::Import);
    QelString path;
    const uint32_t status = ResolveTransferPath(request, QelTransferDirection::Import,
                                                QelTransferCaller::Editor, name, path);
    if (status != 0)
        return status;
    QelFile file{QelString()};
    file.SetPath(path);
    uint32_t count = 0;
    return ImportRecordsFromFile(request, handle, file.FullPath(), QelTransferCaller::Editor,
                                 count);
}
