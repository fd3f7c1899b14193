// The preference block and the storing of what it posts.
#include "module/preferences.h"

#include "foundation/html_encode.h"
#include "foundation/numeric_text.h"
#include "host/page_services.h"
#include "host/preference_services.h"
#include "module/module_globals.h"

namespace {

// One checkbox cell, ticked when the tag's preference reads exactly "yes".
void AppendTagCell(QelRequest &request, QelString &output, const QelString &tagName)
{
    if (tagName.IsEmpty()) {
        output.Append("&nbsp;");
        return;
    }
    QelString value;
    GetPreference(request, tagName, QelString("yes"), value);
    output.Append("<input type=\"checkbox\" name=\"");
    output.Append(tagName);
    output.Append("\" value=\"yes\"");
    if (value.Compare("yes") == QelString::Equal)
        output.Append(" CHECKED");
    output.Append(">");
    output.Append(tagName);
}

void AppendMaxResultsBlock(QelRequest &request, QelString &output)
{
    QelString value;
    GetPreference(request, QelPreferenceName::maxResults, QelPreferenceName::maxResultsDefault, value);
    const QelString &searchTag = QelTagName::list[2];

    output.Append("<table width=\"95%\" border=\"0\" cellspacing=\"0\" cellpadding=\"1\" align=\"center\">");
    output.Append("\r\n<tr>");
    output.Append("\r\n<td valign=\"top\" align=\"left\" colspan=\"2\">");
    output.Append("Limit ");
    output.Append(searchTag);
    output.Append(" search results to a maximum of ");
    output.Append("<input type=\"text\" name=\"");
    output.Append(QelPreferenceName::maxResultsField);
    output.Append("\" value=\"");
    // The stored text is whatever was posted; encoded, it cannot leave the
    // attribute (digits, blanks and commas come out unchanged).
    output.Append(HtmlEncode(value));
    output.Append("\" size=\"5\" maxlength=\"5\"> results.</td>");
    output.Append("\r\n</tr>");
    output.Append("\r\n<tr>");
    output.Append("\r\n<td width=\"16\" valign=\"top\" align=\"right\"></td>");
    output.Append("\r\n<td valign=\"top\" align=\"left\">");
    output.Append("<font size=\"-1\" color=\"#333333\">This option defines the maximum search "
                  "results that a single use of the ");
    output.Append(searchTag);
    output.Append(" is allowed to process.  Use caution when increasing this number from the "
                  "default value of ");
    output.Append(QelPreferenceName::maxResultsDefault);
    output.Append(" since the resultant HTML can grow quite large and take an extended amount of "
                  "time to be rendered in the client's browser.");
    output.Append("</td>");
    output.Append("\r\n</tr>");
    output.Append("\r\n</table>");
}

} // namespace

void BuildPreferenceBlock(QelRequest &request, QelString &output)
{
    output.Append("<table width=\"100%\" border=\"2\" cellspacing=\"1\" cellpadding=\"4\" align=\"center\">");
    output.Append("\r\n<tr>\r\n<td>");
    output.Append("\r\n<table width=\"95%\" border=\"0\" cellspacing=\"0\" cellpadding=\"1\" align=\"center\">");
    output.Append("\r\n<tr><td colspan=\"3\">Deselect any Qel tags that should be disabled for this "
                  "region.<br><br></td></tr>");

    // Rows of three cells while a tag name is left; the list ends with "".
    const QelString *name = QelTagName::list;
    while (!name->IsEmpty()) {
        output.Append("\r\n<tr><td width=\"33%\">");
        AppendTagCell(request, output, *name);
        if (!name->IsEmpty())
            ++name;
        output.Append("</td><td width=\"33%\">");
        AppendTagCell(request, output, *name);
        if (!name->IsEmpty())
            ++name;
        output.Append("</td><td width=\"33%\">");
        AppendTagCell(request, output, *name);
        if (!name->IsEmpty())
            ++name;
        output.Append("</td></tr>");
    }

    output.Append("\r\n</table>");
    output.Append("\r\n</td>\r\n</tr>");
    output.Append("\r\n<tr>\r\n<td>");
    AppendMaxResultsBlock(request, output);
    output.Append("\r\n</td>\r\n</tr>");
    output.Append("\r\n</table>");
}

void StorePostedPreferences(QelRequest &request)
{
    const QelString no("no");
    for (const QelString *name = QelTagName::list; !name->IsEmpty(); ++name) {
        QelString posted;
        if (!GetPostArgument(request, *name, 0, QelString(), posted) || posted.IsEmpty())
            posted = no;
        if (posted.Compare(no) == QelString::Equal)
            SetPreference(request, *name, no);
        else
            RemovePreference(request, *name); // ticked: the default "yes" applies
    }

    QelString maxResults;
    GetPostArgument(request, QelPreferenceName::maxResultsField, 0,
                    QelPreferenceName::maxResultsDefault, maxResults);
    if (TextToNumber(maxResults, 10) == 0)
        maxResults = QelPreferenceName::maxResultsDefault;
    SetPreference(request, QelPreferenceName::maxResults, maxResults);
}

bool IsTagEnabled(QelRequest &request, const QelString &tagName)
{
    QelString value;
    GetPreference(request, tagName, QelString("yes"), value);
    return value.Compare("no") != QelString::Equal;
}
