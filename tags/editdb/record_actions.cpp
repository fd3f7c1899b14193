// The record actions: add a new record, add a copy of the shown record, and
// store the changes to the shown record, each from the values a record form
// posted (one argument per field, named like it); and the two confirmations
// asked before one record or all records are deleted. The deletions
// themselves are the controller's, after an exact "Yes".
#include "foundation/html_encode.h"
#include "host/host_services.h"
#include "tags/editdb/editdb_names.h"
#include "tags/editdb/editor.h"
#include "tags/editdb/editor_labels.h"
#include "tags/editdb/field_controls.h"
#include "tags/editdb/screen_frame.h"
#include "tags/shared/field_value.h"

namespace {

const char *const kContactHint = "Contact the system administrator and report this problem.";

// Writes every posted field into the new or the current record; a field
// that was not posted keeps its value, and one of a type no value form
// serves is not written. The first refused value ends it, reported with the
// field's name (and the host's error text when the host refused it); the
// caller then stores nothing of the record.
uint32_t WritePostedValues(QelRequest &request, QelDatabaseHandle handle, uint32_t fieldCount)
{
    for (uint32_t i = 0; i < fieldCount; ++i) {
        QelString field;
        uint32_t info = 0;
        if (GetFieldAt(request, handle, i, field, info) != 0)
            continue;
        QelString value;
        if (!GetPostArgument(request, field, 0, QelString(), value))
            continue;
        const QelValueForm form = ValueFormOfCode(TypeCodeOf(info));
        if (form == QelValueForm::None)
            continue;
        const uint32_t status =
            StoreFieldText(request, handle, field, form, value, QelTextReading::Editor);
        if (status != 0)
            return status;
    }
    return 0;
}

// "start" + "&quot;DB&quot;" + " database.", with the database error text
// when asked for, reported and logged.
void ReportRecordFailure(QelRequest &request, QelDatabaseHandle handle, const char *start,
                         bool withDatabaseError)
{
    QelString message(start);
    AppendQuotedName(message, GetDatabaseName(request, handle));
    message.Append(" database.");
    if (withDatabaseError)
        AppendDatabaseError(request, handle, message);
    ReportErrorAndLog(request, message, QelString(kContactHint));
}

// A new record from the posted values: 'MRCr', the writes, 'MRAd'.
uint32_t StorePostedRecord(QelRequest &request, QelDatabaseHandle handle, const char *createFailure,
                           const char *addFailure)
{
    const uint32_t fieldCount = CountFields(request, handle);
    uint32_t status = NewRecord(request, handle);
    if (status != 0) {
        ReportRecordFailure(request, handle, createFailure, false);
        return status;
    }
    status = WritePostedValues(request, handle, fieldCount);
    if (status != 0)
        return status;
    status = AddRecord(request, handle);
    if (status != 0) {
        ReportRecordFailure(request, handle, addFailure, true);
        return status;
    }
    return 0;
}

// The confirmation screen up to its question: title block, body, form.
void OpenConfirmation(QelRequest &request, QelString &output, const QelString &databaseName,
                      uint32_t recordCount, const char *question)
{
    AppendTitleBlock(output, kRecordsTitle, databaseName, kTitleEnd, recordCount);
    OpenBody(output);
    OpenForm(request, output);
    output.Append(question);
    AppendHiddenField(output, QelEditorArgument::Name, HtmlEncode(databaseName));
}

// The Yes and No buttons (fixed words in every language), then the ends.
void CloseConfirmation(QelString &output)
{
    AppendConfirmationButtons(output, QelString("Yes"), QelString("No"));
    CloseForm(output);
    CloseBody(output);
}

} // namespace

uint32_t AddRecordAction(QelRequest &request, QelDatabaseHandle handle)
{
    return StorePostedRecord(request, handle,
                             "The database system was unable to create a record in the ",
                             "The database system was unable to add a record to the ");
}

uint32_t DuplicateRecordAction(QelRequest &request, QelDatabaseHandle handle)
{
    return StorePostedRecord(request, handle,
                             "The database system was unable to duplicate a record in the ",
                             "The database system was unable to duplicate the record in the ");
}

uint32_t UpdateRecordAction(QelRequest &request, QelDatabaseHandle handle)
{
    const uint32_t fieldCount = CountFields(request, handle);
    uint32_t status = WritePostedValues(request, handle, fieldCount);
    if (status != 0)
        return status;
    status = UpdateRecord(request, handle);
    if (status != 0) {
        ReportRecordFailure(request, handle,
                            "The database system was unable to update a record in the ", true);
        return status;
    }
    return 0;
}

uint32_t ShowDeleteRecordConfirmation(QelRequest &request, QelString &output,
                                      QelDatabaseHandle handle)
{
    const uint32_t language = GetLanguage(request);
    const QelString databaseName = GetDatabaseName(request, handle);
    const uint32_t recordCount = CountRecords(request, handle);
    QelString recordId;
    if (!GetPostArgument(request, QelEditorArgument::RecordID, 0, QelString(), recordId)) {
        ReportError(request, QelString("A record ID was not provided."),
                    QelString("Please select a record for deletion."));
        return QelStatusNotFound;
    }

    OpenConfirmation(request, output, databaseName, recordCount,
                     "\r\n<p><dd>Are you sure you want to delete this record?</dl>");
    AppendEncodedHiddenField(output, QelEditorArgument::RecordID, recordId);
    AppendHiddenField(output, QelEditorArgument::Action,
                      LookupLabel(QelLabelActionDeleteRecord, language));
    CloseConfirmation(output);
    return 0;
}

uint32_t ShowDeleteAllConfirmation(QelRequest &request, QelString &output, QelDatabaseHandle handle)
{
    const uint32_t language = GetLanguage(request);
    const QelString databaseName = GetDatabaseName(request, handle);
    const uint32_t recordCount = CountRecords(request, handle);

    OpenConfirmation(request, output, databaseName, recordCount,
                     "\r\n<p><dd>Are you sure you want to delete all records?</dl>");
    AppendHiddenField(output, QelEditorArgument::Action,
                      LookupLabel(QelLabelActionDeleteAllRecords, language));
    CloseConfirmation(output);
    return 0;
}
