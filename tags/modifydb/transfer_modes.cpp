// The modify tag's `export` and `import` modes: records of the open database
// to or from a file in the host's transfer folder, named by `fileLocation`.
#include "foundation/numeric_text.h"
#include "host/host_services.h"
#include "tags/modifydb/modify_modes.h"
#include "tags/modifydb/modifydb_names.h"
#include "tags/modifydb/record_criteria.h"
#include "tags/shared/transfer.h"

namespace {

/// `fileLocation` resolved by the host. Reports a missing or empty location.
uint32_t ResolveFileLocation(ModifyCall &call, QelTransferDirection direction, QelString &path)
{
    QelString location;
    if (!GetRequiredTagParameter(call.request, QelModifyParameter::fileLocation, 0, location))
        return QelModifyMissingParameter;
    return ResolveTransferPath(call.request, direction, QelTransferCaller::ModifyTag, location,
                               path);
}

} // namespace

uint32_t ExportMode(ModifyCall &call)
{
    const QelString criteria = BuildModifyCriteria(call.request);
    uint32_t status = Search(call.request, call.handle, criteria);
    if (status != 0)
        return call.ReportDatabaseFailure(status, "The database system was unable to search the ",
                                          call.OpenDatabaseName(), QelContactAdministratorHint,
                                          true);
    QelString path;
    status = ResolveFileLocation(call, QelTransferDirection::Export, path);
    if (status != 0)
        return status;
    uint32_t count = 0;
    status = ExportRecordsToFile(call.request, call.handle, path, QelString(),
                                 QelTransferCaller::ModifyTag, count);
    // A failed export leaves no file in place: the count stays the "0"
    // that the handler set, whatever the host counted before it failed.
    if (status == 0)
        call.SetResultCount(count);
    return status;
}

uint32_t ImportMode(ModifyCall &call)
{
    QelString path;
    uint32_t status = ResolveFileLocation(call, QelTransferDirection::Import, path);
    if (status != 0)
        return status;
    uint32_t count = 0;
    status =
        ImportRecordsFromFile(call.request, call.handle, path, QelTransferCaller::ModifyTag, count);
    // A failed import stores nothing; the count stays "0".
    if (status == 0)
        call.SetResultCount(count);
    return status;
}
