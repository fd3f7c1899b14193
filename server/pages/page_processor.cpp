// page_processor.cpp: runs one page through the host.
#include "server/pages/page_processor.h"
#include "server/pages/status_words.h"

#include "server/common/path_gate.h"
#include "server/common/text_utilities.h"
#include "server/pages/error_report.h"
#include "server/pages/page_scanner.h"
#include "server/site/metrics.h"
#include "server/site/site.h"

namespace qelhost {
namespace {

// Replaces every "&qelVar(NAME);" in a tag's attribute value by the page
// variable's value as it stands when the tag runs (nothing for an unset
// one). The value is taken as it is: an attribute holds a value, not markup.
std::string ExpandVariables(const std::string &value, const PageContext &context)
{
    constexpr std::string_view kMarker = "&qelvar(";
    std::string lower = ToLowerAscii(value);
    size_t at = lower.find(kMarker);
    if (at == std::string::npos)
        return value;
    std::string out;
    size_t done = 0;
    while (at != std::string::npos) {
        size_t close = value.find(");", at + kMarker.size());
        if (close == std::string::npos)
            break;
        out.append(value, done, at - done);
        auto found =
            context.variables.find(value.substr(at + kMarker.size(), close - at - kMarker.size()));
        if (found != context.variables.end())
            out += found->second;
        done = close + 2;
        at = lower.find(kMarker, done);
    }
    out.append(value, done, std::string::npos);
    return out;
}

const std::string *FirstArgument(const ArgumentList &arguments, const std::string &name)
{
    for (const NameValue &argument : arguments)
        if (argument.name == name)
            return &argument.value;
    return nullptr;
}

// The text with the transfer folder's and the site folder's absolute paths
// left out ("/srv/site/.qel/transfers/a.csv" reads "a.csv", as the page
// named it): pages show no server path.
std::string WithoutSitePath(const Site &site, std::string text)
{
    if (text.empty())
        return text;
    for (const std::string &prefix : site.OwnPathPrefixes())
        ErasePathsOfFolder(&text, prefix);
    return text;
}

// Runs one module tag; true when it reported an error or failed.
bool RunModuleTag(Site &site, const PageItem &written, PageContext &context, std::string *out)
{
    PageItem item = written;
    for (TagAttribute &attribute : item.attributes)
        attribute.value = ExpandVariables(attribute.value, context);
    HostCall call(site, &context, &item);
    uint32_t status = call.CallModule(QelSelectorTag);
    site.Counters().TagRan(RegisteredTagName(site, item.tagName), status != 0);
    if (call.CutOff()) {
        // The call ended midway: what it wrote and the page variables it set
        // (its counts among them) may tell what never happened, so they go;
        // the notice says what the host itself knows of the call.
        call.UndoPageVariables();
        std::string notice =
            "The <" + item.tagName + "> tag was cut off: the module stopped during the call. " +
            (call.ChangedData()
                 ? "The outcome is unknown: a record may have been stored or changed; look "
                   "before trying again."
                 : "Nothing was stored or changed.");
        *out += RenderHostNotice(notice);
        site.Errors().Write("host", context.pagePath, item.tagName, notice);
        return true;
    }
    AppendWithoutDoNotProcessMarkers(call.Output(), out);
    // The database system's reason, without the site's own location.
    std::string databaseError = call.Redact(call.DatabaseErrorText());
    std::string shownError = WithoutSitePath(site, databaseError);
    const std::vector<ErrorReportText> &reports = call.Reports();
    for (size_t i = 0; i < reports.size(); ++i) {
        std::string message = reports[i].message;
        // A failed tag's last report gains the reason when it does not hold
        // it already ("The database search failed" names no field).
        if (status != 0 && i + 1 == reports.size() && !shownError.empty() &&
            message.find(databaseError) == std::string::npos &&
            message.find(shownError) == std::string::npos)
            message += "<br>Reason: " + HtmlEncode(StatusInWords(status) + ": " + shownError);
        *out += RenderErrorReport(message, reports[i].hint);
        // Every failure shown has its line in the error log, also those the
        // module reports without writing one (a search on an unindexed or
        // unknown field, a record that is not named, an empty file name).
        if (!call.LoggedAsError(reports[i].message))
            site.Errors().Write("error", context.pagePath, item.tagName,
                                call.Redact(WithoutSitePath(site, message)));
    }
    if (status != 0 && reports.empty()) {
        std::string notice =
            "The <" + item.tagName + "> tag failed: " + StatusInWords(status) + ".";
        std::string refused = call.Redact(call.RefusedPathText());
        if (status == QelStatusNotAllowed && !refused.empty())
            notice += " " + refused;
        if (!databaseError.empty()) {
            notice += " The database system says: " + databaseError;
            if (notice.back() != '.' && notice.back() != '!' && notice.back() != '?')
                notice += ".";
        }
        *out += RenderHostNotice(WithoutSitePath(site, notice));
        site.Errors().Write("host", context.pagePath, item.tagName, notice);
    }
    return status != 0 || !call.Reports().empty();
}

// The way back from an error on a protected page (see WayBack in
// page_writes.h): a link before the end of the body.
void AddWayBack(const std::string &target, std::string *out)
{
    const std::string link = "<p class=\"qel-back\"><a href=\"" + HtmlEncode(target) +
                             "\">Back to " + HtmlEncode(target) + "</a></p>\r\n";
    size_t body = out->rfind("</body>");
    if (body == std::string::npos)
        body = out->rfind("</BODY>");
    out->insert(body == std::string::npos ? out->size() : body, link);
}

} // namespace

std::vector<PageItem> ScanSitePage(const Site &site, std::string_view page)
{
    return ScanPage(page, [&site](std::string_view name) { return site.TagFlags(name); });
}

std::string ProcessPage(Site &site, std::string_view page, PageContext &context)
{
    return ProcessPage(site, page, ScanSitePage(site, page), context);
}

std::string ProcessPage(Site &site, std::string_view page, const std::vector<PageItem> &items,
                        PageContext &context)
{
    PageTimer timer(site.Counters()); // the page's processing time
    std::string language = FindPageLanguage(page);
    if (language.empty())
        language = site.Settings().language;
    context.language = LanguageCodeFor(language);

    std::string out;
    bool failed = false; // a module tag reported an error or failed
    out.reserve(page.size() + page.size() / 4);
    for (const PageItem &item : items) {
        switch (item.kind) {
        case PageItemKind::Text:
            out += item.text;
            break;
        case PageItemKind::VariableReference: {
            auto found = context.variables.find(item.text);
            if (found != context.variables.end())
                out += HtmlEncodeStoredText(found->second);
            break;
        }
        case PageItemKind::SetVariable: {
            const std::string *name = FindAttribute(item.attributes, "name");
            const std::string *value = FindAttribute(item.attributes, "value");
            if (!name || name->empty()) {
                std::string notice = "The <" + item.tagName + "> tag has no name attribute.";
                out += RenderHostNotice(notice);
                site.Errors().Write("host", context.pagePath, item.tagName, notice);
                break;
            }
            // pathArgumentName / postArgumentName: the first value of that
            // argument when it was sent and is not empty; "value" is then
            // the default.
            std::string text = value ? ExpandVariables(*value, context) : std::string();
            const std::string *pathName = FindAttribute(item.attributes, "pathArgumentName");
            const std::string *postName = FindAttribute(item.attributes, "postArgumentName");
            const std::string *sent = nullptr;
            if (pathName)
                sent = FirstArgument(context.pathArguments, *pathName);
            if ((!sent || sent->empty()) && postName)
                sent = FirstArgument(context.postArguments, *postName);
            if (sent && !sent->empty())
                text = *sent;
            // pageVariableName: another variable's value when it is set and
            // not empty (its name may hold variables), so a page can choose
            // between two values: the last page when there is no next one.
            if ((!sent || sent->empty())) {
                if (const std::string *other = FindAttribute(item.attributes, "pageVariableName")) {
                    auto found = context.variables.find(ExpandVariables(*other, context));
                    if (found != context.variables.end() && !found->second.empty())
                        text = found->second;
                }
            }
            // The name may hold variables too, so a page can mark the
            // chosen one of several options: name="sort_&qelVar(sort);".
            context.variables[ExpandVariables(*name, context)] = text;
            break;
        }
        case PageItemKind::Error:
            out += RenderHostNotice(item.text);
            site.Errors().Write("host", context.pagePath, "", item.text);
            break;
        case PageItemKind::ModuleTag:
            if (RunModuleTag(site, item, context, &out))
                failed = true;
            break;
        }
    }
    if (failed && !context.wayBack.empty())
        AddWayBack(context.wayBack, &out);
    return out;
}

std::string GetModulePreferences(Site &site, PageContext &context)
{
    HostCall call(site, &context, nullptr);
    call.CallModule(QelSelectorGetPreferences);
    return call.Output();
}

std::string SetModulePreferences(Site &site, PageContext &context)
{
    HostCall call(site, &context, nullptr);
    call.CallModule(QelSelectorSetPreferences);
    std::string reports;
    for (const ErrorReportText &report : call.Reports())
        reports += RenderErrorReport(report.message, report.hint);
    return reports;
}

} // namespace qelhost
