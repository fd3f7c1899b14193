// Export and import through the host, shared by the modify tag's `export`
// and `import` modes and by the editor's export and import actions.
//
// The host reads and writes the file ('MExp', 'MImp'); these functions check
// and resolve the file name, make the calls and turn a failure into the
// report (and log entry) that the caller's users see. Where the two callers'
// texts differ, the caller says who it is.
#ifndef QEL_TAGS_SHARED_TRANSFER_H
#define QEL_TAGS_SHARED_TRANSFER_H

#include <stdint.h>

#include "foundation/qel_string.h"
#include "host/database_services.h"
#include "qel/qel.h"

/// Which way the records go.
enum class QelTransferDirection : uint32_t {
    Export, // database to file
    Import  // file to database
};

/// Who asks: the reports of an empty export name and of a failed host call
/// read differently for the two.
enum class QelTransferCaller : uint32_t {
    ModifyTag, // the qelModifyDatabase tag (file name from `fileLocation`)
    Editor     // the qelEditDatabase editor (file name from its form)
};

/// Statuses of the transfers besides those of the host calls.
enum : uint32_t {
    QelTransferEmptyName = QEL_FOURCC('M', 'I', 'n', 'v'),      // the file name is empty
    QelTransferPathRefused = QelStatusNotAllowed,               // the host refused the path
    QelTransferTargetIsFolder = QEL_FOURCC('M', 'O', 'p', 'F'), // export name names a folder
    QelTransferException = QelResultException                   // an exception in the export
};

/// Trims name of " \t\r\n" and has the host resolve it ('MRCP') into path.
/// An empty name is reported for the direction and caller (no log entry) and
/// gives QelTransferEmptyName; a path the host refuses gives
/// QelTransferPathRefused without a report (the host tells the user). On
/// success path holds the host's answer; otherwise it is left as it was.
uint32_t ResolveTransferPath(QelRequest &request, QelTransferDirection direction,
                             QelTransferCaller caller, const QelString &name, QelString &path);

/// Exports the handle's selection to path ('MExp'), the fields of fieldList
/// (names joined by ","; empty leaves the choice to the host) in its order.
/// count receives the number of records the host wrote, whatever the status.
/// 'MEOF' (the end of the selection reached) counts as success and gives 0.
/// A failure is reported and logged with the open database's name; for the
/// editor the report adds the host's error text and the log entry the path,
/// the count and the field list. Returns 0 or the call's status.
uint32_t ExportRecordsToFile(QelRequest &request, QelDatabaseHandle handle, const QelString &path,
                             const QelString &fieldList, QelTransferCaller caller, uint32_t &count);

/// Imports the records of the file at path into the handle's database
/// ('MImp'); count receives the number of records the host read, whatever
/// the status. A failure is reported and logged with the open database's
/// name (for the editor with the host's error text added). Returns 0 or the
/// call's status.
uint32_t ImportRecordsFromFile(QelRequest &request, QelDatabaseHandle handle, const QelString &path,
                               QelTransferCaller caller, uint32_t &count);

/// The editor's report of a file-name argument that was not posted (no log
/// entry); returns QelStatusNotFound.
uint32_t ReportTransferFileNameNotPosted(QelRequest &request, QelTransferDirection direction);

/// The editor's report of an export name that names an existing folder (no
/// log entry); returns QelTransferTargetIsFolder.
uint32_t ReportExportTargetIsFolder(QelRequest &request);

/// The editor's report of an exception caught inside its export action (no
/// log entry); returns QelTransferException.
uint32_t ReportTransferException(QelRequest &request);

#endif // QEL_TAGS_SHARED_TRANSFER_H
