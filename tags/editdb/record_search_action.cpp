// The search action: turns what the search form, the result list or the
// export form posted into a criteria text in the host's query syntax and
// runs the search on the open database. Values go into the text quoted with
// "'" and every "'" inside them doubled; ordering names are taken only when
// they name a field of the database; the host parses the text itself.
#include "foundation/html_encode.h"
#include "foundation/qel_cell_array.h"
#include "foundation/qel_text_splitter.h"
#include "host/host_services.h"
#include "tags/editdb/editdb_names.h"
#include "tags/editdb/editor.h"
#include "tags/editdb/field_controls.h"
#include "tags/editdb/screen_frame.h"

namespace {

// The most values a repeated argument is read for.
const uint32_t kMaxListValues = 512;
const char *const kNoOrderField = "noqelsearchfieldselected";

// The value of a condition, by the field's type: booleans as 1 or 0, text and
// numbers with "'" doubled, other types as the empty value.
void AppendConditionValue(QelString &criteria, const QelString &value, uint32_t typeCode)
{
    switch (ValueFormOfCode(typeCode)) {
    case QelValueForm::Boolean:
        criteria.Append(value.Compare("true") == QelString::Equal ? "1" : "0");
        break;
    case QelValueForm::None:
        break;
    default: {
        QelString quoted(value);
        quoted.ReplaceAll('\'', QelString("''"));
        criteria.Append(quoted);
        break;
    }
    }
}

// Whether name is one of the values posted under the argument (exactly).
uint32_t CountListed(QelRequest &request, const QelString &argument, const QelString &name)
{
    uint32_t found = 0;
    for (uint32_t i = 0; i < kMaxListValues; ++i) {
        QelString value;
        if (!GetPostArgument(request, argument, i, QelString(), value))
            break;
        if (value.Compare(name) == QelString::Equal)
            ++found;
    }
    return found;
}

bool IsFieldName(QelRequest &request, QelDatabaseHandle handle, uint32_t fieldCount,
                 const QelString &candidate)
{
    for (uint32_t i = 0; i < fieldCount; ++i) {
        QelString name;
        uint32_t info = 0;
        if (GetFieldAt(request, handle, i, name, info) == 0 &&
            name.Compare(candidate) == QelString::Equal)
            return true;
    }
    return false;
}

// The names to sort in reverse: the posted Desc values joined with ",",
// trailing commas removed, split again at ",".
QelString ReverseListText(QelRequest &request)
{
    QelString joined;
    for (uint32_t i = 0; i < kMaxListValues; ++i) {
        QelString value;
        if (!GetPostArgument(request, QelEditorArgument::Desc, i, QelString(), value))
            break;
        joined.Append(value);
        joined.Append(",");
    }
    joined.TrimTrailing(',');
    return joined;
}

bool IsReversed(const QelTextSplitter &reverse, const QelString &name)
{
    for (uint32_t i = 0; i < reverse.Count(); ++i) {
        if (reverse.Piece(i).Compare(name) == QelString::Equal)
            return true;
    }
    return false;
}

} // namespace

QelString BuildSearchCriteria(QelRequest &request, QelDatabaseHandle handle, uint32_t fieldCount)
{
    namespace args = QelEditorArgument;
    QelString criteria;

    for (uint32_t i = 0; i < fieldCount; ++i) {
        QelString name;
        uint32_t info = 0;
        if (GetFieldAt(request, handle, i, name, info) != 0)
            continue;
        QelString value;
        if (!GetPostArgument(request, name, 0, QelString(), value))
            continue;
        if (!criteria.IsEmpty())
            criteria.Append(" AND ");
        for (uint32_t n = CountListed(request, args::Not, name); n > 0; --n)
            criteria.Append(" NOT ");
        criteria.Append(name);
        criteria.Append(" = '");
        AppendConditionValue(criteria, value, TypeCodeOf(info));
        criteria.Append("'");
    }

    QelTextSplitter reverse(ReverseListText(request), QelString(","));
    const QelString *orderArguments[] = {&args::OrderField1, &args::OrderField2,
                                         &args::OrderField3};
    bool ordered = false;
    for (const QelString *argument : orderArguments) {
        QelString name;
        if (!GetPostArgument(request, *argument, 0, QelString(), name))
            continue;
        if (name.Compare(kNoOrderField) == QelString::Equal)
            continue;
        if (!IsFieldName(request, handle, fieldCount, name))
            continue;
        criteria.Append(ordered ? ", " : " ORDER BY ");
        ordered = true;
        criteria.Append(name);
        if (IsReversed(reverse, name))
            criteria.Append(" DESC");
    }
    return criteria;
}

uint32_t SearchAction(QelRequest &request, QelDatabaseHandle handle)
{
    ClearSearch(request, handle);
    uint32_t fieldCount = CountFields(request, handle);

    uint32_t status;
    QelString advanced;
    if (AdvancedSearchIsOn(request) &&
        GetPostArgument(request, QelEditorArgument::SearchString, 0, QelString(), advanced) &&
        !advanced.IsEmpty()) {
        status = Search(request, handle, advanced);
    } else {
        status = Search(request, handle, BuildSearchCriteria(request, handle, fieldCount));
    }
    if (status == 0 || status == QelStatusBeginOfFile || status == QelStatusEndOfFile)
        return status;

    QelString databaseName = GetDatabaseName(request, handle);
    QelString errorText = HtmlEncode(GetDatabaseErrorText(request, handle));
    QelString message("The database system was unable to search the ");
    AppendQuotedName(message, databaseName);
    const char *hint;
    switch (status) {
    case QelStatusMalformed:
        message.Append(
            " database because the following search information was improperly formatted:");
        message.Append("<p>");
        message.Append(errorText);
        hint = "Check the format of the search information.";
        break;
    case QelStatusNotIndexed:
        message.Append(" database because the &quot;");
        message.Append(errorText);
        message.Append("&quot; field is not indexed.");
        hint = "Fields must be indexed to be searchable by the internal database system.";
        break;
    case QelStatusNotFound:
        message.Append(" database because the &quot;");
        message.Append(errorText);
        message.Append("&quot; field could not be found.");
        hint = "Make sure the field exists in the database.";
        break;
    default:
        message.Append(" database.");
        message.Append("<p>");
        message.Append(errorText);
        hint = "Contact the system administrator and report this problem.";
        break;
    }
    ReportErrorAndLog(request, message, QelString(hint));
    return status;
}
