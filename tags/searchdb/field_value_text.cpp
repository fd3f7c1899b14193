// Formatting a field value by its type code: one table row per type code,
// naming the form in which the value is read and shown.
#include "tags/searchdb/field_value_text.h"

#include "foundation/numeric_text.h"
#include "foundation/qel_decimal.h"
#include "host/record_services.h"
#include "tags/searchdb/display_precision_table.h"

const char SearchUnsupportedFieldText[] = "(Unsupported field type)";

namespace {

enum ValueForm : uint8_t { Boolean, Signed, Unsigned, Floating, Number, Text, LongText, Unsupported };

struct TypeForm {
    uint8_t typeCode;
    ValueForm form;
};

const TypeForm kFormsByType[] = {
    {QelTypeBoolean, Boolean},     {QelTypeSqlBit, Boolean},
    {QelTypeInteger, Signed},      {QelTypeSqlInteger, Signed},
    {QelTypeSqlSmallInt, Signed},  {QelTypeSqlTinyInt, Signed},
    {QelTypeUInteger, Unsigned},
    {QelTypeFloat, Floating},      {QelTypeSqlDecimal, Floating},
    {QelTypeSqlFloat, Floating},   {QelTypeSqlReal, Floating},
    {QelTypeSqlDouble, Floating},
    {QelTypeNumber, Number},       {QelTypeSqlNumeric, Number},
    {QelTypeSqlBigInt, Number},
    {QelTypeText, Text},           {QelTypeSqlChar, Text},
    {QelTypeSqlVarChar, Text},
    {QelTypeLongText, LongText},   {QelTypeSqlLongVarChar, LongText},
};

ValueForm FormOf(uint32_t info)
{
    const uint32_t typeCode = (info & QelFieldTypeMask) >> QelFieldTypeShift;
    for (const TypeForm &row : kFormsByType)
        if (row.typeCode == typeCode)
            return row.form;
    return Unsupported;
}

QelString NumberText(QelRequest &request, QelDatabaseHandle handle, const QelString &field,
                     const QelString &key, const SearchPrecisionTable &precisions)
{
    const QelDecimal number = GetFieldValueNumber(request, handle, field);
    uint32_t decimals = 0;
    if (precisions.Find(key, decimals))
        return number.FormatWithDecimals(decimals, true);
    return number.ToText();
}

} // namespace

QelString FieldValueText(QelRequest &request, QelDatabaseHandle handle, const QelString &field,
                         const QelString &key, uint32_t info,
                         const SearchPrecisionTable &precisions)
{
    switch (FormOf(info)) {
    case Boolean:
        return QelString(GetFieldValueBoolean(request, handle, field) ? "True" : "False");
    case Signed:
        return SignedToText(GetFieldValueSigned(request, handle, field));
    case Unsigned:
        return UnsignedToText(GetFieldValueUnsigned(request, handle, field));
    case Floating:
        return DoubleToText(GetFieldValueFloating(request, handle, field), 1);
    case Number:
        return NumberText(request, handle, field, key, precisions);
    case Text:
        return GetFieldValueText(request, handle, field);
    case LongText:
        return GetFieldValueLongText(request, handle, field);
    case Unsupported:
        break;
    }
    return QelString(SearchUnsupportedFieldText);
}
