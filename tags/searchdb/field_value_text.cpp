// Formatting a field value by the value form its type code selects
// (host/value_forms.h).
#include "tags/searchdb/field_value_text.h"

#include "foundation/numeric_text.h"
#include "foundation/qel_decimal.h"
#include "host/record_services.h"
#include "host/value_forms.h"
#include "tags/searchdb/display_precision_table.h"

const char SearchUnsupportedFieldText[] = "(Unsupported field type)";

namespace {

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

void AppendFieldValueText(QelRequest &request, QelDatabaseHandle handle, const QelString &field,
                          const QelString &key, uint32_t info,
                          const SearchPrecisionTable &precisions, QelString &output)
{
    switch (ValueFormOf(info)) {
    case QelValueForm::Boolean:
        output.Append(GetFieldValueBoolean(request, handle, field) ? "True" : "False");
        return;
    case QelValueForm::Signed:
        output.Append(SignedToText(GetFieldValueSigned(request, handle, field)));
        return;
    case QelValueForm::Unsigned:
        output.Append(UnsignedToText(GetFieldValueUnsigned(request, handle, field)));
        return;
    case QelValueForm::Floating:
        output.Append(DoubleToText(GetFieldValueFloating(request, handle, field), 1));
        return;
    case QelValueForm::Number:
        output.Append(NumberText(request, handle, field, key, precisions));
        return;
    case QelValueForm::Text:
    case QelValueForm::LongText:
        // Texts go from the host's answer into the output without a string
        // of their own (both forms are read alike).
        AppendFieldValueText(request, handle, field, output);
        return;
    case QelValueForm::None:
        break;
    }
    output.Append(SearchUnsupportedFieldText);
}
