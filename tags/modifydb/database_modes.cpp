// The modify tag's modes on the list of databases: the listing (also the
// existence check of every other mode), `createDatabase` and
// `deleteDatabase`.
#include "foundation/html_encode.h"
#include "foundation/numeric_text.h"
#include "host/host_services.h"
#include "tags/modifydb/modify_modes.h"

uint32_t ListDatabases(ModifyCall &call, QelString &target, const QelString *wanted, bool *found)
{
    if (found)
        *found = false;
    bool seen = false;
    const uint32_t count = CountDatabases(call.request);
    QelString names;
    for (uint32_t index = 0; index < count; ++index) {
        QelString name;
        const uint32_t status = GetDatabaseNameAt(call.request, index, name);
        if (status != 0) {
            ReportError(call.request,
                        "The database system was unable to return the list of databases.",
                        QelContactAdministratorHint);
            return status;
        }
        // Whole names are compared, so Order is not taken for Orders.
        if (wanted && name.Compare(*wanted, QelString::IgnoreCase) == QelString::Equal)
            seen = true;
        names.Append(name).Append(',');
    }
    if (found)
        *found = seen;
    names.TrimTrailing(',', QelAll);
    target = names;
    call.SetResultCount(count);
    return 0;
}

uint32_t CreateDatabaseMode(ModifyCall &call, bool exists)
{
    if (exists) {
        ReportError(call.request,
                    QelString("Cannot create database &quot;") + HtmlEncode(call.databaseName) +
                        "&quot; as it already exists.",
                    "Make sure the database does not exist before trying to create it.");
        return QelModifyExistence;
    }
    // The host's own answer is the tag's; it tells the user itself.
    const uint32_t status = CreateDatabase(call.request, call.databaseName);
    if (status == 0)
        call.SetResult("_DatabaseName", call.databaseName);
    return status;
}

uint32_t DeleteDatabaseMode(ModifyCall &call, bool exists)
{
    if (!exists) {
        ReportError(call.request,
                    QelString("Cannot delete database &quot;") + HtmlEncode(call.databaseName) +
                        "&quot; as it does not exist.",
                    "Make sure the database exists before trying to delete it.");
        return QelModifyExistence;
    }
    const uint32_t status = DeleteDatabase(call.request, call.databaseName);
    if (status == 0)
        call.SetResult("_DatabaseName", call.databaseName);
    return status;
}
