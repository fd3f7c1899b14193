// The modify tag's record modes: `addRecord`, and `deleteRecord` and
// `updateRecord`, which visit the records that the criteria select.
#include "foundation/html_encode.h"
#include "host/host_services.h"
#include "host/value_forms.h"
#include "tags/modifydb/field_assignment.h"
#include "tags/modifydb/modify_modes.h"
#include "tags/modifydb/record_criteria.h"

namespace {

/// Reports and logs a key value that names a variable or argument the host
/// did not find; the records it would have narrowed are left alone.
uint32_t ReportMissingKeyValue(ModifyCall &call, const QelMissingKeyValue &missing)
{
    QelString message("The record to change was not named: the ");
    const char *hint;
    const char *end;
    switch (missing.source) {
    case QelValueSource::PageVariable:
        message.Append("page variable");
        end = " is not set.";
        hint = "Make sure the page sets the variable that names the record.";
        break;
    case QelValueSource::PathArgument:
        message.Append("path argument");
        end = " was not sent.";
        hint = "Make sure the link to the page passes the argument that names the record.";
        break;
    default:
        message.Append("form field");
        end = " was not sent.";
        hint = "Make sure the form posts the field that names the record.";
        break;
    }
    message.Append(" &quot;").Append(HtmlEncode(missing.name)).Append("&quot;").Append(end);
    ReportErrorAndLog(call.request, message, hint);
    return QelStatusNotFound;
}

/// Clears the handle's search, searches with the tag's criteria and moves to
/// the first record found. count receives the number of records found.
/// Reports a failed search (not logged) or a failed move (logged). When a
/// key value is missing nothing is searched: without it the criteria would
/// select more records than the page named, every record when it was the
/// only one.
uint32_t SelectRecords(ModifyCall &call, const QelString &databaseName, uint32_t &count)
{
    count = 0;
    QelMissingKeyValue missing;
    const QelString criteria = BuildModifyCriteria(call.request, &missing);
    if (missing.source != QelValueSource::None)
        return ReportMissingKeyValue(call, missing);
    ClearSearch(call.request, call.handle);
    uint32_t status = Search(call.request, call.handle, criteria);
    if (status != 0) {
        ReportError(call.request, "The database search failed due to an unexpected error.",
                    "Check the syntax of your search criteria and try the search again.");
        return status;
    }
    count = CountSearchResults(call.request, call.handle);
    if (count == 0)
        return 0;
    status = MoveToFirstRecord(call.request, call.handle);
    if (status != 0 && status != QelStatusBeginOfFile && status != QelStatusEndOfFile)
        return call.ReportDatabaseFailure(
            status, "The database system was unable to move to the first record in the ",
            databaseName, QelContactAdministratorHint, true);
    return 0;
}

/// The current record's unique ID as text, read in the form of the field's
/// type ("1"/"0" for booleans, numbers and texts as the host gives them).
QelString RecordIdText(ModifyCall &call, uint32_t info)
{
    const QelValueForm form = ValueFormOf(info);
    if (form == QelValueForm::None)
        return "(Unsupported field type)";
    return GetFieldValueAsText(call.request, call.handle, call.uniqueIdField, form);
}

} // namespace

uint32_t AddRecordMode(ModifyCall &call)
{
    const QelString databaseName = call.OpenDatabaseName();
    uint32_t status = NewRecord(call.request, call.handle);
    if (status != 0)
        return call.ReportDatabaseFailure(
            status, "The database system was unable to create a record in the ", databaseName,
            QelContactAdministratorHint, true);
    // A refused value leaves the new record unstored (the close drops it).
    status = AssignFieldsFromParameters(call, QelMissingVariable::LeaveField);
    if (status != 0)
        return status;
    status = AddRecord(call.request, call.handle);
    if (status != 0)
        return call.ReportDatabaseFailure(status,
                                          "The database system was unable to add a record to the ",
                                          databaseName, QelContactAdministratorHint, true);
    call.SetResultCount(1);
    return 0;
}

uint32_t DeleteRecordMode(ModifyCall &call)
{
    const QelString databaseName = call.OpenDatabaseName();
    uint32_t found = 0;
    uint32_t status = SelectRecords(call, databaseName, found);
    if (status != 0)
        return status;

    uint32_t deleted = 0;
    while (deleted < found) {
        uint32_t info = 0;
        if (GetFieldInfo(call.request, call.handle, call.uniqueIdField, info) != 0) {
            status = call.ReportDatabaseFailure(
                QelStatusNotFound, "No unique ID field could be found in the ", databaseName,
                "Make sure the database has a unique ID field.", true);
            break;
        }
        status = DeleteRecord(call.request, call.handle, RecordIdText(call, info));
        if (status != 0) {
            call.ReportDatabaseFailure(status,
                                       "The database system was unable to delete a record to the ",
                                       databaseName, QelContactAdministratorHint, true);
            break;
        }
        ++deleted;
        // Deleting the current record leaves the cursor in the gap, so the
        // next move reaches the record that followed it.
        if (MoveToNextRecord(call.request, call.handle) != 0)
            break;
    }
    call.SetResultCount(deleted); // what was deleted stays deleted, also after a failure
    return status;
}

uint32_t UpdateRecordMode(ModifyCall &call)
{
    const QelString databaseName = call.OpenDatabaseName();
    uint32_t found = 0;
    uint32_t status = SelectRecords(call, databaseName, found);
    if (status != 0)
        return status;

    uint32_t updated = 0;
    while (updated < found) {
        // A refused value stops at this record: its changes are not stored.
        status = AssignFieldsFromParameters(call, QelMissingVariable::StoreEmpty);
        if (status != 0)
            break;
        status = UpdateRecord(call.request, call.handle);
        if (status != 0) {
            call.ReportDatabaseFailure(status,
                                       "The database system was unable to update a record to the ",
                                       databaseName, QelContactAdministratorHint, true);
            break;
        }
        ++updated;
        if (MoveToNextRecord(call.request, call.handle) != 0)
            break;
    }
    call.SetResultCount(updated); // what was updated stays updated, also after a failure
    return status;
}
