// Formatting a field value by the value form its type code selects
// (host/value_forms.h).
#include "tags/searchdb/field_value_text.h"

#include "foundation/numeric_text.h"
#include "host/record_services.h"
#include "host/value_forms.h"
#include "tags/searchdb/display_precision_table.h"

const char SearchUnsupportedFieldText[] = "(Unsupported field type)";

namespace {

void AppendNumberText(QelRequest &request, QelDatabaseHandle handle, const QelString &field,
                      const QelString &key, const SearchPrecisionTable &precisions,
                      QelString &output)
{
    uint32_t decimals = 0;
    const bool listed = precisions.Find(key, decimals);
    AppendFieldValueNumber(request, handle, field, listed ? &decimals : nullptr, output);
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
        AppendSignedText(GetFieldValueSigned(request, handle, field), output);
        return;
    case QelValueForm::Unsigned:
        AppendUnsignedText(GetFieldValueUnsigned(request, handle, field), output);
        return;
    case QelValueForm::Floating:
        output.Append(DoubleToText(GetFieldValueFloating(request, handle, field), 1));
        return;
    case QelValueForm::Number:
        AppendNumberText(request, handle, field, key, precisions, output);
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
