// The modify tag's modes on the fields of the open database: `listFields`,
// `addField` and `deleteField`.
#include "foundation/html_encode.h"
#include "foundation/numeric_text.h"
#include "host/host_services.h"
#include "tags/modifydb/modify_modes.h"
#include "tags/modifydb/modifydb_names.h"
#include "tags/shared/field_types.h"

namespace {

/// Whether a type code is one of the data source's SQL types, whose names
/// the host gives.
bool IsOdbcTypeCode(uint32_t code)
{
    return (code >= QelTypeSqlChar && code <= QelTypeSqlVarChar) ||
           (code >= QelTypeSqlLongVarChar && code <= QelTypeSqlWLongVarChar);
}

/// The word that names a field's type in the listing.
QelString TypeWord(ModifyCall &call, uint32_t info)
{
    const uint32_t code = (info & QelFieldTypeMask) >> QelFieldTypeShift;
    if (const QelBuiltInType *type = FindBuiltInType(code))
        return QelString(type->keyword);
    if (IsOdbcTypeCode(code)) {
        QelString name; // stays empty when the host has no name for it
        uint32_t typeInfo = 0;
        GetOdbcTypeName(call.request, info & QelFieldOdbcTypeKeyMask, name, typeInfo);
        return name;
    }
    return "unknown type";
}

/// Whether text holds the letter in either case.
bool HoldsLetter(const QelString &text, char letter)
{
    return text.Find(letter, 0, QelAll, QelString::IgnoreCase) != QelString::NotFound;
}

} // namespace

uint32_t ListFieldsMode(ModifyCall &call)
{
    const uint32_t count = CountFields(call.request, call.handle);
    QelString list;
    for (uint32_t index = 0; index < count; ++index) {
        QelString name;
        uint32_t info = 0;
        const uint32_t status = GetFieldAt(call.request, call.handle, index, name, info);
        if (status != 0)
            return call.ReportDatabaseFailure(
                status, "The database system was unable to return the list of fields for the ",
                call.OpenDatabaseName(), QelContactAdministratorHint, false);
        list.Append(name).Append('.');
        list.Append(TypeWord(call, info)).Append('.');
        list.Append(UnsignedToText(info & QelFieldSizeMask)).Append('.');
        if (info & QelFieldIndexed)
            list.Append('X');
        if (info & QelFieldUnique)
            list.Append('Q');
        list.Append(',');
    }
    // Only the separator after the last entry goes; its dot before the
    // (possibly empty) flags stays, as in every other entry.
    list.TrimTrailing(',', QelAll);
    call.output.Append(list);
    call.SetResultCount(count);
    return 0;
}

uint32_t AddFieldMode(ModifyCall &call)
{
    QelString fieldName, fieldType;
    if (!GetRequiredTagParameter(call.request, QelModifyParameter::fieldName, 0, fieldName) ||
        !GetRequiredTagParameter(call.request, QelModifyParameter::fieldType, 0, fieldType))
        return QelModifyMissingParameter;

    QelString length;
    GetTagParameter(call.request, QelModifyParameter::fieldLength, 0, "0", length);
    uint32_t size = TextToNumber(length);
    if (static_cast<int32_t>(size) < 0)
        size = 0u - size; // a negative length counts by its magnitude
    uint32_t info = size & QelFieldSizeMask;

    QelString flags;
    if (GetTagParameter(call.request, QelModifyParameter::fieldFlags, 0, QelString(), flags)) {
        if (HoldsLetter(flags, 'X'))
            info |= QelFieldIndexed;
        if (HoldsLetter(flags, 'Q'))
            info |= QelFieldUnique;
    }

    const uint32_t code = BuiltInTypeCodeOf(fieldType);
    if (code != 0) {
        info |= code << QelFieldTypeShift;
    } else {
        // Not one of the engine's own words: a type name of the data source.
        // When the host knows none, the field goes without a type code and
        // the host refuses it.
        uint32_t typeInfo = 0;
        if (GetTypeInfo(call.request, fieldType, typeInfo) == 0)
            info |= typeInfo & QelFieldOdbcTypeKeyMask;
    }

    const uint32_t status = AddField(call.request, call.handle, fieldName, info);
    if (status != 0)
        return call.ReportDatabaseFailure(
            status,
            QelString("The database system was unable to add the &quot;") + HtmlEncode(fieldName) +
                "&quot; field to the ",
            call.OpenDatabaseName(), QelContactAdministratorHint, true);
    call.SetResult("_FieldName", fieldName);
    return 0;
}

uint32_t DeleteFieldMode(ModifyCall &call)
{
    QelString fieldName;
    if (!GetRequiredTagParameter(call.request, QelModifyParameter::fieldName, 0, fieldName))
        return QelModifyMissingParameter;
    const uint32_t status = DeleteField(call.request, call.handle, fieldName);
    if (status != 0)
        return call.ReportDatabaseFailure(
            status,
            QelString("The database system was unable to delete the &quot;") +
                HtmlEncode(fieldName) + "&quot; field from the ",
            call.OpenDatabaseName(), QelContactAdministratorHint, true);
    call.SetResult("_FieldName", fieldName);
    return 0;
}
