// Placeholder substitution within one piece, and its three failure reports.
#include "tags/searchdb/placeholder_substitution.h"

#include "foundation/html_encode.h"
#include "host/field_services.h"
#include "host/output_services.h"
#include "tags/searchdb/field_value_text.h"
#include "tags/searchdb/search_statuses.h"

namespace {

// The field a placeholder's reference names: the reference less its
// enclosing "(" and ")" when it has both.
QelString FieldNameOf(const QelString &reference)
{
    const uint32_t length = reference.Length();
    if (length >= 2 && reference.CharAt(0) == '(' && reference.CharAt(length - 1) == ')')
        return reference.Substring(1, length - 2);
    return reference;
}

uint32_t ReportMissingSemicolon(QelRequest &request)
{
    ReportError(request,
                QelString("An Qel database field placeholder was found but was missing its "
                          "closing semicolon."),
                QelString("Make sure that all database field placeholders are formatted using "
                          "the &qelDBField(FieldName); syntax."));
    return SearchStatusMalformedPlaceholder;
}

uint32_t ReportEmptyFieldName(QelRequest &request, const QelString &piece)
{
    ReportError(request,
                QelString("An empty fieldname was found in the following text: \r\n<p>\r\n") +
                    HtmlEncode(piece),
                QelString("Check your code for improper field placeholders."));
    return QelStatusNotFound;
}

uint32_t ReportFieldInfoFailure(QelRequest &request, const QelString &field, uint32_t status)
{
    ReportError(request,
                QelString("The database system was unable to retrieve information about the "
                          "&quot;") +
                    field + "&quot; field.",
                QelString("Check the database for improper field structure."));
    return status;
}

} // namespace

uint32_t SubstitutePlaceholders(QelRequest &request, const SearchPlaceholderContext &context,
                                QelString &piece)
{
    const uint32_t markerLength = context.marker.Length();
    uint32_t from = 0;
    for (;;) {
        const uint32_t at = piece.Find(context.marker, from, QelString::All, QelString::IgnoreCase);
        if (at == QelString::NotFound)
            return 0;
        const uint32_t referenceStart = at + markerLength;
        const uint32_t semicolon = piece.Find(';', referenceStart);
        if (semicolon == QelString::NotFound)
            return ReportMissingSemicolon(request);

        const QelString field =
            FieldNameOf(piece.Substring(referenceStart, semicolon - referenceStart));
        uint32_t info = 0;
        const uint32_t status = GetFieldInfo(request, context.handle, field, info);
        if (status == QelStatusNotFound) {
            if (field.IsEmpty())
                return ReportEmptyFieldName(request, piece);
            from = semicolon + 1; // an unknown field keeps its placeholder
            continue;
        }
        if (status != 0)
            return ReportFieldInfoFailure(request, field, status);

        const QelString value =
            FieldValueText(request, context.handle, field, info, context.precisions);
        piece.Replace(at, semicolon + 1 - at, value);
        from = at + value.Length();
    }
}
