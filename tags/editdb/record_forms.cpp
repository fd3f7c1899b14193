// The record form (the current record of the selection in editable controls,
// its ID carried in a hidden field so the next request finds it again) and
// the new-record form (the same rows with empty controls). Fields whose
// value the host assigns (auto-unique) have no row and are never posted.
// What the forms post is read by the record actions (record_actions.cpp).
#include "foundation/html_encode.h"
#include "foundation/numeric_text.h"
#include "host/host_services.h"
#include "tags/editdb/editdb_names.h"
#include "tags/editdb/editor.h"
#include "tags/editdb/editor_labels.h"
#include "tags/editdb/field_controls.h"
#include "tags/editdb/screen_frame.h"
#include "tags/shared/field_types.h"

namespace {

// Condition of the record form's Duplicate button: no field is unique (a
// copy of the record could never be stored otherwise).
const uint32_t NoUniqueField = NeedsScreenA;

const FrameButton kRecordFirstRow[] = {
    {FrameGreen, QelLabelActionSearch, NeedsFieldsAndRecords},
    {FrameBlue, QelLabelActionFirst, NeedsFieldsAndRecords},
    {FrameBlue, QelLabelActionPreviousEntity, NeedsMoreRecords},
    {FrameBlue, QelLabelActionNextEntity, NeedsMoreRecords},
    {FrameBlue, QelLabelActionLast, NeedsFieldsAndRecords},
    {FrameYellow, QelLabelActionSave, NeedsFieldsAndRecords},
    {FrameYellow, QelLabelActionSaveNextEntity, NeedsFieldsAndRecords},
    {FrameYellow, QelLabelActionNew, NeedsFields},
    {FrameYellow, QelLabelActionDuplicate, NeedsFieldsAndRecords | NoUniqueField},
};

const FrameButton kRecordSecondRow[] = {
    {FrameRed, QelLabelActionDelete, NeedsFieldsAndRecords},
    {FrameRed, QelLabelActionDeleteAllButton, NeedsFieldsAndRecords},
    {FrameOrange, QelLabelActionImport, ShownAlways},
    {FrameOrange, QelLabelActionExport, NeedsFields},
};

const FrameButton kNewRecordFirstRow[] = {
    {FrameYellow, QelLabelActionSubmitRecord, ShownAlways},
    {FrameGreen, QelLabelActionSearch, NeedsFieldsAndRecords},
    {FrameBlue, QelLabelActionFirst, NeedsFieldsAndRecords},
    {FrameBlue, QelLabelActionLast, NeedsFieldsAndRecords},
};

const FrameButton kNewRecordSecondRow[] = {
    {FrameRed, QelLabelActionDeleteAllButton, NeedsFieldsAndRecords},
    {FrameOrange, QelLabelActionImport, ShownAlways},
    {FrameOrange, QelLabelActionExport, NeedsFields},
};

// The type descriptions of the engine's own types (all but float, which is
// the bare word): the opening text, whether the size and a break follow,
// and whether the unique flag is shown.
void AppendTypeDescription(QelRequest &request, QelString &output, uint32_t info)
{
    const uint32_t code = TypeCodeOf(info);
    if (code == QelTypeFloat) {
        output.Append("float");
        return;
    }
    if (IsNamedOdbcType(code)) {
        QelString name;
        uint32_t typeInfo = 0;
        if (GetOdbcTypeName(request, info & QelFieldOdbcTypeKeyMask, name, typeInfo) == 0)
            output.Append(HtmlEncode(name));
        return;
    }
    const QelBuiltInType *type = FindBuiltInType(code);
    if (type == nullptr)
        return;
    // "number, SIZE<BR>", "text<BR>SIZE<BR>", the others "WORD<BR>".
    output.Append("<CENTER>").Append(type->shownWord);
    output.Append(code == QelTypeNumber ? ", " : "<BR>");
    if (type->showsLength) {
        output.Append(UnsignedToText(info & QelFieldSizeMask, 10, 1));
        output.Append("<BR>");
    }
    if ((info & QelFieldIndexed) != 0)
        output.Append("indexed<BR>");
    if (type->marksUnique && (info & QelFieldUnique) != 0)
        output.Append("<FONT color=\"Red\">unique</FONT><BR>");
    output.Append("</CENTER>");
}

// The control of the record form, holding the current record's value.
void AppendEditControl(QelRequest &request, QelString &output, QelDatabaseHandle handle,
                       const QelString &field, const QelString &name, uint32_t typeCode)
{
    const QelValueForm kind = ValueFormOfCode(typeCode);
    switch (kind) {
    case QelValueForm::Boolean:
        AppendBooleanControl(output, name, GetFieldValueBoolean(request, handle, field) ? 1 : 2);
        break;
    case QelValueForm::Signed:
    case QelValueForm::Unsigned:
    case QelValueForm::Floating:
    case QelValueForm::Number:
        output.Append("<input type=\"text\" size=\"30\" name=\"");
        output.Append(name);
        output.Append("\" value=\"");
        // A float's box holds every digit it needs (the result list's one
        // decimal would be stored back by a Save that left it alone).
        if (kind == QelValueForm::Floating)
            output.Append(DoubleToShortestText(GetFieldValueFloating(request, handle, field)));
        else
            output.Append(GetFieldValueAsText(request, handle, field, kind));
        output.Append("\">");
        break;
    case QelValueForm::Text:
    case QelValueForm::LongText:
        // Encoded, so the browser shows and posts back the stored text.
        AppendTextArea(output, name, kind,
                       HtmlEncode(GetFieldValueAsText(request, handle, field, kind)));
        break;
    default:
        output.Append("(Unsupported field type)");
        break;
    }
}

// Whether any field that the host can name (auto-unique ones included) is
// unique.
bool AnyFieldIsUnique(QelRequest &request, QelDatabaseHandle handle, uint32_t fieldCount)
{
    for (uint32_t i = 0; i < fieldCount; ++i) {
        QelString name;
        uint32_t info = 0;
        if (GetFieldAt(request, handle, i, name, info) == 0 && (info & QelFieldUnique) != 0)
            return true;
    }
    return false;
}

void AppendTableHead(QelString &output, const QelString &headerColor)
{
    output.Append("\r\n<dl><dd><table border>");
    output.Append("\r\n<tr bgcolor=\"");
    output.Append(headerColor);
    output.Append("\" align=\"center\">");
    output.Append("<th>Field</th>");
    output.Append("<th>Type</th>");
    output.Append("<th>Value</th></tr>");
}

// One row per field the host names and does not fill itself; the record
// form's rows start on a new line, the new-record form's do not.
void AppendRows(QelRequest &request, QelString &output, QelDatabaseHandle handle,
                const RecordScreenInfo &info, bool withValues)
{
    for (uint32_t i = 0; i < info.fieldCount; ++i) {
        QelString field;
        uint32_t fieldInfo = 0;
        if (GetFieldAt(request, handle, i, field, fieldInfo) != 0)
            continue;
        if ((fieldInfo & QelFieldAutoUnique) != 0)
            continue;
        const QelString name = HtmlEncode(field);
        output.Append(withValues ? "\r\n<tr><td bgcolor=\"" : "<tr><td bgcolor=\"");
        output.Append(info.headerColor);
        output.Append("\" align=\"right\"> ");
        output.Append(name);
        output.Append(": </td><td><em> ");
        AppendTypeDescription(request, output, fieldInfo);
        output.Append(" </em></td><td>");
        if (withValues)
            AppendEditControl(request, output, handle, field, name, TypeCodeOf(fieldInfo));
        else
            AppendEmptyValueControl(output, name, ValueFormOf(fieldInfo));
        output.Append("</td></tr>");
    }
}

} // namespace

uint32_t ShowRecordForm(QelRequest &request, QelString &output, QelDatabaseHandle handle,
                        const QelString &recordIdFieldName)
{
    RecordScreenInfo info;
    ReadRecordScreenInfo(request, handle, info);
    const bool mirrored = TagParameterIsYes(request, QelEditorParameter::mirrorButtons);

    AppendTitleBlock(output, kRecordsTitle, info.databaseName, kTitleEndColon, info.recordCount);
    OpenBody(output);

    uint32_t holding = CountConditions(info.fieldCount, info.recordCount);
    if (!AnyFieldIsUnique(request, handle, info.fieldCount))
        holding |= NoUniqueField;
    QelString buttons;
    AppendButtonRow(buttons, kRecordFirstRow, holding, info.language);
    AppendButtonRow(buttons, kRecordSecondRow, holding, info.language);

    OpenForm(request, output);
    if (info.fieldCount != 0 && info.recordCount != 0) {
        if (mirrored)
            output.Append(buttons);
        output.Append("\r\n\r\n<p><strong>Make any changes and select the &quot;Save&quot; "
                      "button:</strong>");
        AppendTableHead(output, info.headerColor);
        AppendRows(request, output, handle, info, true);
        output.Append("\r\n</table></dl>");
    } else {
        output.Append("\r\n<table border=\"0\">");
        if (info.fieldCount == 0)
            AppendNoFieldsMessage(output, info.databaseName);
        else
            AppendNoRecordsMessage(output, info.databaseName);
    }
    AppendHiddenField(output, QelEditorArgument::Name, HtmlEncode(info.databaseName));

    output.Append("\r\n<input type=\"hidden\" name=\"");
    output.Append(QelEditorArgument::RecordID);
    output.Append("\" value=\"");
    const uint32_t status =
        AppendRecordId(request, output, handle, recordIdFieldName, info.databaseName);
    if (status != 0)
        return status;
    output.Append("\">");

    output.Append(buttons);
    CloseForm(output);
    CloseBody(output);
    return 0;
}

uint32_t ShowNewRecordForm(QelRequest &request, QelString &output, QelDatabaseHandle handle,
                           bool afterSubmit)
{
    RecordScreenInfo info;
    ReadRecordScreenInfo(request, handle, info);

    AppendTitleBlock(output, kRecordsTitle, info.databaseName, kTitleEndColon, info.recordCount);
    OpenBody(output);
    if (info.fieldCount == 0) {
        AppendNoFieldsMessage(output, info.databaseName);
        CloseBody(output);
        return 0;
    }

    OpenForm(request, output);
    output.Append("\r\n\r\n<p><strong>");
    if (afterSubmit)
        output.Append("Record successfully added.\r\n<br>");
    output.Append("Enter the new record information and select the &quot;Submit Record&quot; "
                  "button:</strong>");
    AppendTableHead(output, info.headerColor);
    AppendRows(request, output, handle, info, false);
    output.Append("\r\n</table></dl>");
    AppendHiddenField(output, QelEditorArgument::Name, HtmlEncode(info.databaseName));

    const uint32_t holding = CountConditions(info.fieldCount, info.recordCount);
    AppendButtonRow(output, kNewRecordFirstRow, holding, info.language);
    AppendButtonRow(output, kNewRecordSecondRow, holding, info.language);
    CloseForm(output);
    CloseBody(output);
    return 0;
}
