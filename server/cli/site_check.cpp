// site_check.cpp: what qelhost check finds in a site's pages.
//
// The known names are those of the module's three tags, read from the
// contract's table of tag names (qel_tag_names.h) with their parameters and
// modes, and of the host's own markers. Database facts come from the site's database file (read only;
// nothing is created when it is missing), from the seed databases the
// settings name, and from what the checked pages create: a setup page that
// creates a database and adds its fields makes them known to every page.
#include "server/cli/site_check.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "qel/qel.h"
#include "qel/qel_tag_names.h"
#include "server/common/file_access.h"
#include "server/common/path_gate.h"
#include "server/common/text_utilities.h"
#include "server/engine/csv.h"
#include "server/engine/import_driver.h"
#include "server/engine/internal_backend.h"
#include "server/pages/page_scanner.h"
#include "server/pages/page_writes.h"
#include "server/site/seed_databases.h"

namespace qelhost {

namespace fs = std::filesystem;

namespace {

// Stands in for uniqueIDFieldName when a tag leaves that parameter out or gives it empty.
// CheckModuleTag passes the result on as idField, and a field of that name passes the checks even
// when the learned fields do not list it.
const char kDefaultIdField[] = "QELIDFIELD";

// Parameters whose value the tags read in one way only: a whole number of
// at least `lowest`, or one of two words (the first switches it on; any
// other text reads as the second). `otherwise` says what the tag then does.
struct ValueRule {
    // CheckValues compares the address of QelTagNames[tag] with the tag being checked, so the rule
    // applies to that one entry of the table.
    uint32_t tag;       // index into QelTagNames
    uint32_t parameter; // index into that tag's parameters
    const char *onWord; // nullptr: a whole number
    // Read only when onWord is set; the whole-number rules leave both words null.
    const char *offWord;
    long lowest;
    // The tail of the finding, put after a comma or a semicolon, so it begins in lower case and
    // carries no full stop.
    const char *otherwise;
};

// CheckValues walks this whole table for each attribute, so a new rule needs only a new row. With
// the first row, the value "0" is below the lowest value 1 and gives "... is not a whole number
// above 0, so the tag shows 25 records a page", while " 10 " passes because the value is trimmed
// first.
const ValueRule kValueRules[] = {
    {QelTagSearchDatabase, QelSearchParameterResultsPerPage, nullptr, nullptr, 1,
     "so the tag shows 25 records a page"},
    {QelTagSearchDatabase, QelSearchParameterPage, nullptr, nullptr, 0,
     "so the tag shows the first page"},
    {QelTagSearchDatabase, QelSearchParameterReverseOrder, "yes", "no", 0,
     "only \"yes\" reverses the order, so the tag keeps it ascending"},
    {QelTagModifyDatabase, QelModifyParameterReverseOrder, "yes", "no", 0,
     "only \"yes\" reverses the order, so the tag keeps it ascending"},
    {QelTagModifyDatabase, QelModifyParameterFieldLength, nullptr, nullptr, 0,
     "so the tag reads only the digits it starts with, or 0"},
    {QelTagEditDatabase, QelEditParameterShowQelDatabases, "yes", "no", 0,
     "only \"yes\" lists them, so the editor does not"},
    {QelTagEditDatabase, QelEditParameterMirrorButtons, "yes", "no", 0,
     "only \"yes\" mirrors them, so the editor does not"},
    {QelTagEditDatabase, QelEditParameterAdvancedSearch, "on", "off", 0,
     "only \"on\" turns it on, so the editor leaves it off"},
};

// Whether text (trimmed) is a whole number of at least lowest.
bool IsWholeNumberFrom(std::string_view text, long lowest)
{
    text = Trim(text);
    // Nine digits at most keep the number at or below 999999999, which fits a long of 32 bits, so
    // stol below cannot throw for its range. Signs, points and inner spaces are refused as well:
    // "+5" and "1 0" are no whole numbers here.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    return std::stol(std::string(text)) >= lowest;
}

// Returns a pointer into QelTagNames itself, not to a copy. CheckModuleTag and CheckValues tell
// the tags apart by comparing this address with that of a table entry, so returning a copied entry
// would make those comparisons fail.
const QelTagInfo *FindTag(std::string_view name)
{
    for (const QelTagInfo &tag : QelTagNames)
        if (EqualsIgnoreCase(tag.name, name))
            return &tag;
    return nullptr;
}

bool ReadsParameter(const QelTagInfo &tag, std::string_view name)
{
    return std::any_of(tag.parameters, tag.parameters + tag.parameterCount,
                       [&](const char *parameter) { return EqualsIgnoreCase(parameter, name); });
}

// What the modify tag does in mode (any letter case); null for no mode of it.
const QelModifyModeInfo *FindModifyMode(std::string_view mode)
{
    for (const QelModifyModeInfo &known : QelModifyModes)
        if (EqualsIgnoreCase(known.name, mode))
            return &known;
    return nullptr;
}

bool IsKnownHostOrModuleTag(std::string_view name)
{
    // The two host markers are no entries of the module's table, so they are named here; without
    // them CheckRawNames would report every use of them as an unknown tag.
    return FindTag(name) || EqualsIgnoreCase(name, "qelSetVar") ||
           EqualsIgnoreCase(name, "qelDoNotProcess");
}

// What is known of one database, gathered from the database file, the seed files and the checked
// pages. The facts sit in a map under the folded name, so "Books" and "books" share one entry
// while the messages show the spelling in name.
struct DatabaseFacts {
    std::string name;                       // as stored or as first created
    // When this is false CheckField and the placeholder check make no finding for the database,
    // since a field absent from the map may still exist.
    bool fieldsKnown = true;                // false when an import defines them
    // The info word is tested only for its QelFieldIndexed bit. A field added by a page without an
    // index has the word 0 but is still present, so look for the key and not for a word other than
    // zero.
    std::map<std::string, uint32_t> fields; // folded name -> info word
};

// A form of the site that posts to a page.
struct FormFacts {
    std::string file;            // the page holding it, relative to the site
    size_t line = 0;             // where the form begins
    // Kept and compared in their exact letter case, unlike tag, parameter and field names: a form
    // that sends "title" does not satisfy a postArgumentName of "Title".
    std::set<std::string> names; // the names of its controls
};

using Attributes = std::vector<TagAttribute>;

// Looks for a page variable only; a reference to a record's field does not count here, as it does
// in IsFilledIn. The text is folded first, so any spelling of the reference's letters is found,
// and it may stand anywhere in the value.
bool IsDynamic(const std::string &value)
{
    return ToLowerAscii(value).find("&qelvar(") != std::string::npos;
}

// Whether a value is written by the page as it runs (a variable or a
// field of a search tag's record), so that its text here is not the value.
bool IsFilledIn(const std::string &value)
{
    const std::string lower = ToLowerAscii(value);
    return lower.find("&qelvar(") != std::string::npos ||
           lower.find("&qeldbfield(") != std::string::npos;
}

// The page a form's action names, from the page at urlPath: "" when it
// leaves the site or is filled in as the page runs.
std::string FormTarget(const std::string &urlPath, const std::string *action)
{
    // A form with no action, or a blank one, posts to the page it stands on.
    if (!action || Trim(*action).empty())
        return urlPath;
    std::string target(Trim(*action));
    // An absolute address, or one that begins with two slashes and so names a host, leaves the
    // site. A filled-in action has no fixed target. In each case LearnForms drops the form.
    if (IsFilledIn(target) || target.find("://") != std::string::npos || target.rfind("//", 0) == 0)
        return "";
    // The query and the fragment are not part of the page's path. An action of "?step=2" becomes
    // empty here and so names the page itself.
    target = target.substr(0, target.find_first_of("?#"));
    if (target.empty())
        return urlPath;
    // A relative action is taken from the folder of the page, with its last slash kept. On
    // "/shop/edit.html" the action "save.html?x=1" has become "save.html" and gives
    // "/shop/save.html"; "../list.html" gives "/shop/../list.html", which the next step reduces to
    // "/list.html".
    if (target[0] != '/')
        target = urlPath.substr(0, urlPath.rfind('/') + 1) + target;
    target = fs::path(target).lexically_normal().generic_string();
    // A folder stands for its index page: "/shop/" becomes "/shop/index.html". The result has to
    // be spelt like the urlPath that CheckSite builds, a slash and the path relative to the root,
    // because CheckRecordMode looks forms up by that exact text.
    if (!target.empty() && target.back() == '/')
        target += "index.html";
    return target;
}

// The text with every HTML comment blanked, line breaks kept.
std::string WithoutComments(std::string text)
{
    // Each character is overwritten in place and none removed, so offsets and line numbers in the
    // result are those of the original page. LearnForms relies on this for the line of a form.
    for (size_t at = text.find("<!--"); at != std::string::npos; at = text.find("<!--", at)) {
        const size_t close = text.find("-->", at + 4);
        // A comment that is never closed runs to the end of the page, and everything after its
        // opening is blanked.
        const size_t end = close == std::string::npos ? text.size() : close + 3;
        for (size_t i = at; i < end; ++i)
            if (text[i] != '\n')
                text[i] = ' ';
        at = end;
    }
    return text;
}

// The page's items, with the module's own tags known by their flags.
std::vector<PageItem> ScanModulePage(const std::string &page)
{
    // The scanner learns through this callback which names are the module's: it gets the tag's
    // flags for a known name and nullopt for any other. The learning pass and the checking pass
    // both scan through this function, so they see the same items.
    return ScanPage(page, [](std::string_view name) -> std::optional<uint32_t> {
        const QelTagInfo *tag = FindTag(name);
        if (!tag)
            return std::nullopt;
        return tag->flags;
    });
}

// Holds what is known of the site while its pages are checked. The order of calls matters:
// ReadDatabases first, then LearnFromPage and LearnForms for the site's pages, and only then
// CheckPage. A page checked before another was learned from would get findings for databases that
// the other creates. The settings and the findings list belong to the caller and must outlive the
// checker.
class Checker {
public:
    Checker(const SiteSettings &settings, std::vector<CheckFinding> *findings)
        : settings_(settings), findings_(findings)
    {}

    bool ReadDatabases(std::string *error);
    void LearnFromPage(const std::string &page);
    void LearnForms(const std::string &file, const std::string &urlPath, const std::string &page);
    void CheckPage(const std::string &file, const std::string &urlPath, const std::string &page);

private:
    // Takes an offset into the page now being checked and turns it into a line, so it works only
    // once CheckPage has set file_ and page_. An offset in a tag's body must first have the body's
    // own offset added.
    void Report(size_t offset, std::string message)
    {
        findings_->push_back({file_, LineOf(offset), std::move(message)});
    }
    size_t LineOf(size_t offset) const
    {
        return 1 + size_t(std::count(page_->begin(),
                                     page_->begin() + std::min(offset, page_->size()), '\n'));
    }
    // Null when no database of that name is known in any letter case. The pointer refers to the
    // entry in the map, which CheckModuleTag only reads.
    DatabaseFacts *Database(const std::string &name)
    {
        auto found = databases_.find(ToLowerAscii(name));
        return found == databases_.end() ? nullptr : &found->second;
    }
    void CheckRawNames();
    void CheckCharset();
    void CheckModuleTag(const PageItem &item);
    void CheckValues(const PageItem &item, const QelTagInfo &tag);
    void CheckRecordMode(const PageItem &item, const std::string &mode);
    // Checks a field of a tag's database; wantIndexed for order and key fields.
    void CheckField(const PageItem &item, const DatabaseFacts *db, const std::string &idField,
                    const std::string &field, const char *role, bool wantIndexed, size_t offset);

    const SiteSettings &settings_;
    std::vector<CheckFinding> *findings_;
    // Filled by ReadDatabases and LearnFromPage; CheckPage and what it calls only read it.
    std::map<std::string, DatabaseFacts> databases_;      // folded name -> facts
    // The key is the path FormTarget returns. LearnForms fills the map from the whole site, since
    // the form that posts to a page often stands on another page.
    std::map<std::string, std::vector<FormFacts>> forms_; // page posted to -> its forms
    std::string file_, urlPath_;
    // Points at the text given to CheckPage, without owning it. It is of use only during that
    // call: CheckSite reads the next page into the same string.
    const std::string *page_ = nullptr;
    // CheckPage clears it for each page, so a page with several writing tags gets this finding for
    // the first of them only.
    bool namedWritesOnGet_ = false; // the page's writes_on_get finding was made
};

bool Checker::ReadDatabases(std::string *error)
{
    std::error_code ec;
    // The file is opened only if it is there. A site that has never run has none, and then the
    // seed files and the pages are the only sources.
    if (fs::exists(settings_.DatabaseFile(), ec)) {
        EngineSettings engineSettings{settings_.DatabaseFile(), settings_.transferFolder};
        std::shared_ptr<Engine> engine = OpenEngine(engineSettings, error);
        if (!engine)
            return false;
        InternalBackend backend(engine);
        if (!backend.Ready()) {
            *error = backend.ErrorText(0);
            return false;
        }
        uint32_t count = 0;
        if (backend.CountDatabases(&count) != 0) {
            *error = "the databases cannot be listed: " + backend.ErrorText(0);
            return false;
        }
        for (uint32_t i = 0; i < count; ++i) {
            DatabaseFacts facts;
            // A database whose name cannot be read is passed over, and the others are still
            // listed.
            if (backend.GetDatabaseNameAt(i, &facts.name) != 0)
                continue;
            uint32_t handle = 0;
            if (backend.OpenDatabase(facts.name, QelAccessShared, "", &handle) != 0) {
                // A database that does not open is still known by name, so tags that use it are
                // not told it does not exist; only the checks of its fields are given up.
                facts.fieldsKnown = false;
            } else {
                uint32_t fields = 0;
                backend.CountFields(handle, &fields);
                for (uint32_t f = 0; f < fields; ++f) {
                    std::string field;
                    uint32_t info = 0;
                    if (backend.GetFieldAt(handle, f, &field, &info) == 0)
                        facts.fields[ToLowerAscii(field)] = info;
                }
                backend.CloseDatabase(handle);
            }
            databases_[ToLowerAscii(facts.name)] = facts;
        }
    }
    // Seed databases exist once the site has started.
    for (const fs::path &csv : settings_.seedDatabases) {
        DatabaseFacts facts;
        facts.name = csv.stem().string();
        // The database file wins over the seed: a database already there may have gained or lost
        // fields since it was seeded. Of two seed files with the same folded name, the first in
        // the settings counts.
        if (databases_.count(ToLowerAscii(facts.name)))
            continue;
        // The field list lies beside the data under the same stem: "data/Books.csv" seeds the
        // database "Books", and its list is "data/Books.fields". A list that exists but cannot be
        // read ends the whole check with an error instead of falling back to the header.
        fs::path fieldList = fs::path(csv).replace_extension(".fields");
        std::vector<SeedField> fields;
        if (fs::exists(fieldList, ec)) {
            if (!ReadSeedFieldList(fieldList, &fields, error))
                return false;
            for (const SeedField &field : fields)
                facts.fields[ToLowerAscii(field.name)] = field.info;
        } else {
            // The header defines indexed text fields.
            std::ifstream in(csv, std::ios::binary);
            // The reader pulls its input through this callback, and gcount tells it how many bytes
            // came, fewer than asked for at the end of the file and 0 when nothing is left or the
            // file did not open.
            CsvReader reader([&in](char *buffer, size_t capacity) {
                in.read(buffer, std::streamsize(capacity));
                return size_t(in.gcount());
            });
            std::vector<std::string> header;
            // Only the first record is read. The names go through HeaderFieldName before they are
            // folded, so the map holds the field names and not the raw column titles. Without a
            // first record nothing is known of the fields, and the database is marked so.
            if (reader.Next(&header))
                for (const std::string &name : header)
                    facts.fields[ToLowerAscii(HeaderFieldName(name))] = QelFieldIndexed;
            else
                facts.fieldsKnown = false;
        }
        databases_[ToLowerAscii(facts.name)] = facts;
    }
    return true;
}

// Databases and fields the page creates (literal names only).
void Checker::LearnFromPage(const std::string &page)
{
    std::vector<PageItem> items = ScanModulePage(page);
    for (const PageItem &item : items) {
        if (item.kind != PageItemKind::ModuleTag ||
            !EqualsIgnoreCase(item.tagName, QelTagNames[QelTagModifyDatabase].name))
            continue;
        const std::string *mode = FindAttribute(item.attributes, "mode");
        const std::string *name = FindAttribute(item.attributes, "databaseName");
        // A name filled in from a variable cannot be known before the page runs, and a tag with an
        // odbcDataSource works on tables outside the site's own databases, so neither adds facts.
        if (!mode || !name || IsDynamic(*name) || name->empty() ||
            FindAttribute(item.attributes, "odbcDataSource"))
            continue;
        const std::string lower = ToLowerAscii(*mode);
        if (lower == "createdatabase" || lower == "addfield" || lower == "import") {
            // The lookup creates the entry when there is none, so an addField or import alone
            // makes the database known even if no createDatabase names it. Facts read earlier from
            // the file or a seed are extended, not replaced.
            DatabaseFacts &facts = databases_[ToLowerAscii(*name)];
            // The first spelling met stays the one shown in messages. CheckSite sorts the pages
            // before learning, so which one is first does not depend on the order in which the
            // folders are listed.
            if (facts.name.empty())
                facts.name = *name;
            // This is not undone by a later addField: once an import is seen, no finding is made
            // for the fields of that database.
            if (lower == "import")
                facts.fieldsKnown = false;
            const std::string *field = FindAttribute(item.attributes, "fieldName");
            if (lower == "addfield" && field && !IsDynamic(*field)) {
                const std::string *flags = FindAttribute(item.attributes, "fieldFlags");
                bool indexed = flags && (flags->find_first_of("XxQq") != std::string::npos);
                // The bit is added with an or, so a field that is indexed in one place stays
                // indexed when another page adds it without the flag. The lookup alone enters the
                // field with the word 0, which makes it known though not indexed.
                facts.fields[ToLowerAscii(*field)] |= indexed ? uint32_t(QelFieldIndexed) : 0u;
            }
        }
    }
}

// The forms of the page that post, by the page they post to. A form whose
// target or control names are filled in as the page runs is left out: what
// it sends is not known here.
void Checker::LearnForms(const std::string &file, const std::string &urlPath,
                         const std::string &source)
{
    // Comments are blanked first so that a form that is commented out is not taken for one that
    // posts. Offsets found in lower are used in page, which holds because folding the letters does
    // not move them.
    const std::string page = WithoutComments(source);
    const std::string lower = ToLowerAscii(page);
    // Whether the "<" at this offset opens an element of exactly this name. The character after
    // the name must be a space, ">" or "/", so "<format>" is not taken for a form.
    auto tagAt = [&](size_t at, const char *name) {
        const size_t end = at + 1 + std::strlen(name);
        return lower.compare(at + 1, std::strlen(name), name) == 0 && end < page.size() &&
               (std::isspace((unsigned char)page[end]) || page[end] == '>' || page[end] == '/');
    };
    for (size_t at = lower.find("<form"); at != std::string::npos;
         at = lower.find("<form", at + 1)) {
        Attributes attributes;
        size_t end = 0;
        bool selfClosing = false;
        if (!tagAt(at, "form") ||
            !ParseTagAttributes(page, at + 5, &attributes, &end, &selfClosing))
            continue;
        // A form without a method is sent as a GET in HTML, so only one that says post carries
        // values for postArgumentName.
        const std::string *method = FindAttribute(attributes, "method");
        if (!method || !EqualsIgnoreCase(Trim(*method), "post"))
            continue;
        const std::string target = FormTarget(urlPath, FindAttribute(attributes, "action"));
        if (target.empty())
            continue;
        FormFacts form;
        form.file = file;
        form.line = 1 + size_t(std::count(page.begin(), page.begin() + long(at), '\n'));
        // The form ends at the next closing tag, or at the end of the page when there is none.
        // Controls after that point are not counted as its own.
        const size_t close = lower.find("</form", end);
        const size_t stop = close == std::string::npos ? page.size() : close;
        bool known = true;
        for (size_t c = page.find('<', end); c != std::string::npos && c < stop;
             c = page.find('<', c + 1)) {
            // At most one of the four names fits at a given "<", because tagAt requires the name
            // to end there. Controls without a name attribute are passed over, as a browser sends
            // nothing for them.
            for (const char *control : {"input", "select", "textarea", "button"}) {
                Attributes controlAttributes;
                size_t controlEnd = 0;
                if (!tagAt(c, control) ||
                    !ParseTagAttributes(page, c + 1 + std::strlen(control), &controlAttributes,
                                        &controlEnd, &selfClosing))
                    continue;
                if (const std::string *name = FindAttribute(controlAttributes, "name")) {
                    // One filled-in name is enough to drop the whole form. The form may send any
                    // name at run time, and keeping it would report fields as not sent that are in
                    // fact sent.
                    known = known && !IsFilledIn(*name);
                    form.names.insert(*name);
                }
            }
        }
        if (known)
            forms_[target].push_back(std::move(form));
    }
}

// Sets the page that Report, LineOf and the checks read from the members, then runs the checks.
// Findings come out grouped by check and not by line; CheckSite sorts them afterwards. The errors
// of the scanner are passed on with its own text.
void Checker::CheckPage(const std::string &file, const std::string &urlPath,
                        const std::string &page)
{
    file_ = file;
    urlPath_ = urlPath;
    page_ = &page;
    namedWritesOnGet_ = false;
    CheckCharset();
    CheckRawNames();
    std::vector<PageItem> items = ScanModulePage(page);
    for (const PageItem &item : items) {
        if (item.kind == PageItemKind::Error)
            Report(item.offset, item.text);
        if (item.kind == PageItemKind::ModuleTag)
            CheckModuleTag(item);
    }
}

namespace {

bool IsUtf8Name(std::string_view charset)
{
    return EqualsIgnoreCase(charset, "utf-8") || EqualsIgnoreCase(charset, "utf8");
}

bool IsLatin1Name(std::string_view charset)
{
    for (const char *name : {"iso-8859-1", "iso8859-1", "latin1", "latin-1", "l1", "iso_8859-1"})
        if (EqualsIgnoreCase(charset, name))
            return true;
    return false;
}

// The charset a <meta> element names ("<meta charset=X>", or "<meta
// http-equiv=Content-Type content='text/html; charset=X'>"), with the
// offset of the element; "" when the page names none.
std::string MetaCharset(const std::string &page, size_t *offset)
{
    const std::string lower = ToLowerAscii(page);
    for (size_t at = lower.find("<meta"); at != std::string::npos;
         at = lower.find("<meta", at + 5)) {
        const size_t end = lower.find('>', at);
        // The element's text stops before its ">", or after 512 characters when no ">" follows, so
        // an unclosed element does not make the search take in the rest of the page.
        const std::string element = lower.substr(at, end == std::string::npos ? 512 : end - at);
        const size_t name = element.find("charset=");
        if (name == std::string::npos)
            continue;
        // Steps over "charset=" (8 characters) and any opening quote. In an element written <meta
        // charset="UTF-8"> the word begins at 6, so begin is 14, moves to 15 past the quote, and
        // stop is 20, which leaves "UTF-8". In the content form the value has no quote of its own
        // and ends at the quote that closes the attribute.
        size_t begin = name + 8;
        while (begin < element.size() && (element[begin] == '"' || element[begin] == '\''))
            ++begin;
        size_t stop = element.find_first_of("\"' ;/>", begin);
        if (stop == std::string::npos)
            stop = element.size();
        *offset = at;
        // Cut from the page and not from the folded copy, so the finding shows the name as the
        // page writes it.
        return page.substr(at + begin, stop - begin);
    }
    return "";
}

// The offset of the first byte that is not part of valid UTF-8, or npos.
size_t FirstNonUtf8Byte(const std::string &page)
{
    std::string ignored;
    for (size_t line = 0; line < page.size();) {
        size_t end = page.find('\n', line);
        end = end == std::string::npos ? page.size() : end + 1;
        // The text is tested a line at a time, and the offset returned is the beginning of the
        // first line that fails. That is enough for Report, which needs only the line. A line
        // break is never part of a longer UTF-8 sequence, so cutting there splits no character.
        if (!Utf8ToStored(page.substr(line, end - line), &ignored))
            return line;
        line = end;
    }
    return std::string::npos;
}

} // namespace

// A page whose <meta charset> or whose bytes do not match the site's
// charset: its text would show as the wrong letters.
void Checker::CheckCharset()
{
    const std::string &page = *page_;
    const bool utf8Site = settings_.utf8Pages;
    const std::string site =
        "the site's pages are sent as " + settings_.charset + " (the setting charset)";
    size_t offset = 0;
    const std::string meta = MetaCharset(page, &offset);
    if (!meta.empty()) {
        // A site in UTF-8 accepts both spellings of that name. For another charset the names must
        // be equal apart from letter case, or both be names of Latin-1: a site set to "latin1"
        // accepts a page that says "ISO-8859-1".
        const bool matches = utf8Site ? IsUtf8Name(meta)
                                      : EqualsIgnoreCase(meta, settings_.charset) ||
                                            (IsLatin1Name(settings_.charset) && IsLatin1Name(meta));
        if (!matches)
            Report(offset, "<meta charset=\"" + meta + "\"> does not match the site: " + site);
    }
    if (utf8Site) {
        const size_t bad = FirstNonUtf8Byte(page);
        if (bad != std::string::npos)
            Report(bad, "bytes that are not UTF-8, but " + site + "; save the page in UTF-8");
    } else if (IsLatin1Name(settings_.charset)) {
        // Latin-1 text with letters beyond ASCII is hardly ever valid UTF-8.
        const size_t high = std::find_if(page.begin(), page.end(),
                                         [](char c) { return (unsigned char)c >= 0x80; }) -
                            page.begin();
        // A page of plain ASCII has high equal to its size and is the same in both charsets, so it
        // gets no finding.
        if (high < page.size() && FirstNonUtf8Byte(page) == std::string::npos)
            Report(high, "the page is written in UTF-8, but " + site +
                             "; save it in ISO-8859-1, or set charset = utf-8 for the site");
    }
}

// Names starting with "qel" that no tag knows: misspelt tags and
// references, which a page would otherwise show as text.
void Checker::CheckRawNames()
{
    const std::string &page = *page_;
    size_t i = 0;
    while ((i = page.find_first_of("<&", i)) != std::string::npos) {
        // Names inside an HTML comment are not looked at. An unclosed comment reaches to the end
        // of the page, so the search stops there.
        if (page.compare(i, 4, "<!--") == 0) {
            size_t close = page.find("-->", i + 4);
            if (close == std::string::npos)
                break;
            i = close + 3;
            continue;
        }
        // The name begins after the "<" or "&", and one further on in a closing tag. The message
        // uses the same difference: start is i + 2 for "</qelFoo>", so it is shown with its slash.
        size_t start = i + 1;
        if (page[i] == '<' && start < page.size() && page[start] == '/')
            ++start;
        if (!StartsWithIgnoreCase(std::string_view(page).substr(start), "qel")) {
            ++i;
            continue;
        }
        size_t end = start;
        while (end < page.size() && (std::isalnum((unsigned char)page[end]) || page[end] == '_'))
            ++end;
        const std::string name = page.substr(start, end - start);
        if (page[i] == '<') {
            // Letters, digits and underscores make up the name, so "<qelSearch2>" is looked up as
            // "qelSearch2" and not as a shorter name that might be known.
            if (!IsKnownHostOrModuleTag(name))
                Report(i, (start > i + 1 ? "</" : "<") + name +
                              "> is not a tag of this site; it is shown as text");
        } else if (end < page.size() && page[end] == '(') {
            if (EqualsIgnoreCase(name, "qelDBField")) {
                // Checked with the search tag's body; elsewhere nothing replaces it.
            } else if (!EqualsIgnoreCase(name, "qelVar")) {
                // A reference is reported only when an opening parenthesis follows the name
                // directly; plain text such as "&qel" in a link's query is left alone.
                Report(
                    i,
                    "&" + name +
                        "(...); is not a reference this site knows (&qelVar(NAME); or &qelDBField(FIELD);)");
            }
        }
        // The name has at least the three letters "qel", so end lies beyond i and the loop moves
        // forward.
        i = end;
    }
}

void Checker::CheckField(const PageItem &item, const DatabaseFacts *db, const std::string &idField,
                         const std::string &field, const char *role, bool wantIndexed,
                         size_t offset)
{
    // Silent wherever the answer is not certain: an unknown database, fields that an import
    // defines, or a name taken from a page variable. An empty name is passed over too.
    if (!db || !db->fieldsKnown || IsDynamic(field) || field.empty())
        return;
    // This test has to come before the lookup, because the map need not list the unique-ID field,
    // and looking it up would then report a field that exists.
    if (ToLowerAscii(field) == ToLowerAscii(idField))
        return; // the unique-ID field: always there, indexed
    auto found = db->fields.find(ToLowerAscii(field));
    if (found == db->fields.end()) {
        Report(offset, std::string(role) + " \"" + field + "\" of the <" + item.tagName +
                           "> tag names no field of the database \"" + db->name + "\"");
        return;
    }
    // Reached only for a field that exists, so a field gets one finding at most: either it is
    // unknown or it lacks its index.
    if (wantIndexed && !(found->second & QelFieldIndexed))
        Report(offset, std::string(role) + " \"" + field + "\" of the <" + item.tagName +
                           "> tag is not indexed in the database \"" + db->name +
                           "\", so the search fails; index the field");
}

// Literal values that the tag cannot read as the author meant.
void Checker::CheckValues(const PageItem &item, const QelTagInfo &tag)
{
    for (const TagAttribute &attribute : item.attributes) {
        // The text of a filled-in value is not what the tag will read, so it cannot be judged
        // here.
        if (IsFilledIn(attribute.value))
            continue;
        for (const ValueRule &rule : kValueRules) {
            // A rule holds for one parameter of one tag. The tag is compared by address, which
            // works because the reference comes from FindTag and so lies in QelTagNames.
            if (&QelTagNames[rule.tag] != &tag ||
                !EqualsIgnoreCase(attribute.name, tag.parameters[rule.parameter]))
                continue;
            const std::string_view value = Trim(attribute.value);
            if (rule.onWord == nullptr) {
                if (!IsWholeNumberFrom(value, rule.lowest))
                    Report(item.offset, attribute.name + " \"" + attribute.value + "\" of the <" +
                                            item.tagName + "> tag is not a whole number" +
                                            (rule.lowest > 0 ? " above 0, " : ", ") +
                                            rule.otherwise);
            } else if (!EqualsIgnoreCase(value, rule.onWord) &&
                       !EqualsIgnoreCase(value, rule.offWord)) {
                Report(item.offset, attribute.name + " \"" + attribute.value + "\" of the <" +
                                        item.tagName + "> tag is neither \"" + rule.onWord +
                                        "\" nor \"" + rule.offWord + "\"; " + rule.otherwise);
            }
        }
    }
}

// Whether the criteria of a record mode can select records: a searchString
// that is not blank, or a keyFieldName that names a field and has its value
// parameter directly after it (any other parameter between them cancels the
// key, and an empty name passes its value over). A filled-in value may be
// anything, so it counts.
bool CriteriaCanSelect(const Attributes &attributes)
{
    // A searchString that is present decides alone, and the key parameters are then not looked at:
    // a blank one gives false even beside a complete key.
    if (const std::string *search = FindAttribute(attributes, "searchString"))
        return IsFilledIn(*search) || !Trim(*search).empty();
    const TagAttribute *key = nullptr;
    for (const TagAttribute &attribute : attributes) {
        const bool isValue = EqualsIgnoreCase(attribute.name, "fieldValue") ||
                             EqualsIgnoreCase(attribute.name, "pageVariableName") ||
                             EqualsIgnoreCase(attribute.name, "pathArgumentName") ||
                             EqualsIgnoreCase(attribute.name, "postArgumentName");
        // The key counts only while it is the parameter just before. keyFieldName=ID, fieldValue=5
        // gives true. With keyFieldName=ID, fieldName=Title, fieldValue=5 the middle parameter
        // sets key back to null, and the result is false.
        if (isValue && key)
            return true;
        key = EqualsIgnoreCase(attribute.name, "keyFieldName") && !attribute.value.empty()
                  ? &attribute
                  : nullptr;
    }
    return false;
}

// A record mode's silent rules: without a key it works on every record, and
// a postArgumentName that a form posting to the page does not send stores
// the empty text (or names no record).
void Checker::CheckRecordMode(const PageItem &item, const std::string &mode)
{
    // The caller has already returned for a tag without a mode, so this pointer is not null and
    // may be dereferenced below. The mode argument is the same text folded to lower case, which
    // the comparisons need, while the message shows the tag's own spelling.
    const std::string *given = FindAttribute(item.attributes, "mode");
    const std::string *name = FindAttribute(item.attributes, "databaseName");
    // Chooses between two wordings: no criterion was written at all, or one was written that
    // selects nothing.
    const bool neither = !FindAttribute(item.attributes, "keyFieldName") &&
                         !FindAttribute(item.attributes, "searchString");
    if ((mode == "updaterecord" || mode == "deleterecord") && !CriteriaCanSelect(item.attributes))
        Report(item.offset,
               "the <" + item.tagName + "> tag in mode \"" + *given + "\" " +
                   (neither ? "has neither keyFieldName nor searchString"
                            : "makes no criterion (a blank searchString, or no keyFieldName "
                              "with its value directly after it)") +
                   ", so it acts on every record of " +
                   (name ? *name : std::string("its database")) +
                   " on each visit; name the record with keyFieldName and the form field "
                   "that carries its key");
    // Without a known form that posts here there is nothing to compare the names with. Forms that
    // LearnForms left out do not appear, so a page reached only by those gets no finding.
    auto forms = forms_.find(urlPath_);
    if (forms == forms_.end())
        return;
    // Each postArgumentName with the field or key it gives a value to.
    const TagAttribute *named = nullptr;
    // Walks the parameters in their written order and pairs each name with the value after it. For
    // fieldName=Title, postArgumentName=titel in updateRecord, named is the Title attribute when
    // the second parameter comes; a form whose controls are "id" and "title" does not hold
    // "titel", so the finding says that every save from it clears the field Title.
    for (const TagAttribute &attribute : item.attributes) {
        if (EqualsIgnoreCase(attribute.name, "fieldName") ||
            EqualsIgnoreCase(attribute.name, "keyFieldName")) {
            named = &attribute;
            continue;
        }
        if (!EqualsIgnoreCase(attribute.name, "postArgumentName") || !named) {
            if (EqualsIgnoreCase(attribute.name, "fieldValue") ||
                EqualsIgnoreCase(attribute.name, "pathArgumentName") ||
                EqualsIgnoreCase(attribute.name, "pageVariableName"))
                named = nullptr; // that name has its value
            continue;
        }
        const TagAttribute *field = named;
        // Cleared at once, so that a second postArgumentName without a new field name before it is
        // not charged to the same field.
        named = nullptr;
        if (IsFilledIn(attribute.value))
            continue;
        const bool isKey = EqualsIgnoreCase(field->name, "keyFieldName");
        std::string effect;
        if (isKey)
            effect = "so the tag never learns which record to change and changes none";
        else if (mode == "updaterecord")
            effect = "so every save from it clears the field " + field->value;
        else if (mode == "addrecord")
            effect = "so the records it adds leave the field " + field->value + " empty";
        else
            continue; // the values of a deleteRecord are not used
        // Each form that posts here is compared by itself, so one misspelt name gives a finding
        // for every form that does not send it, with the place of that form.
        for (const FormFacts &form : forms->second)
            if (!form.names.count(attribute.value))
                Report(item.offset, "postArgumentName \"" + attribute.value + "\" of the <" +
                                        item.tagName + "> tag is not a field of the form at " +
                                        form.file + ":" + std::to_string(form.line) +
                                        " that posts to this page, " + effect);
    }
}

void Checker::CheckModuleTag(const PageItem &item)
{
    const QelTagInfo *tag = FindTag(item.tagName);
    if (!tag)
        return;
    const size_t at = item.offset;
    for (const TagAttribute &attribute : item.attributes) {
        // An unknown parameter is only reported; the remaining checks still run for the tag.
        if (!ReadsParameter(*tag, attribute.name))
            Report(at,
                   "the <" + item.tagName + "> tag has no parameter \"" + attribute.name + "\"");
    }
    CheckValues(item, *tag);
    const bool isSearch = tag == &QelTagNames[QelTagSearchDatabase];
    const bool isModify = tag == &QelTagNames[QelTagModifyDatabase];
    const bool isEditor = tag == &QelTagNames[QelTagEditDatabase];
    const bool isProtected = IsProtectedPath(urlPath_, settings_.protectedPaths);

    if (isEditor && !isProtected)
        Report(
            at,
            "the <qelEditDatabase> editor lets every visitor change every database, and " +
                urlPath_ +
                " is not a protected path; move the page under one (the protected_paths setting)");

    // Stays empty for the search and editor tags, so the comparisons with mode names further down
    // hold for no tag but the modify tag.
    std::string mode;
    if (isModify) {
        const std::string *given = FindAttribute(item.attributes, "mode");
        mode = given ? ToLowerAscii(*given) : "";
        if (!given) {
            Report(at, "the <qelModifyDatabase> tag has no mode parameter");
            return;
        }
        const QelModifyModeInfo *known = FindModifyMode(mode);
        if (!IsDynamic(*given) && !known) {
            Report(at, "mode \"" + *given + "\" is not a mode of the <qelModifyDatabase> tag");
            // With a literal mode that does not exist, nothing can be said of what the tag does,
            // so the checks of its database and fields are not made.
            return;
        }
        if (IsDynamic(*given))
            Report(at,
                   "mode \"" + *given +
                       "\" of the <qelModifyDatabase> tag is filled in from a page variable, "
                       "which can make it a mode that writes or deletes; write the mode itself");
        else if (known->does & QelModeWritesRecords)
            CheckRecordMode(item, mode);
        // Whether the page writes on a plain visit changes the wording of the next finding and is
        // the condition for the one after it. A page can get both: one is about who may write, the
        // other about a GET that writes.
        const bool writesOnGet = UnderPathPrefix(urlPath_, settings_.writesOnGet);
        if (ModifyModeWrites(*given) && !isProtected)
            Report(at, "the <qelModifyDatabase> tag in mode \"" + *given + "\" writes " +
                           (writesOnGet ? "on every visit of the page, GET included"
                                        : "for every form posted to the page, from anyone") +
                           ", and " + urlPath_ +
                           " is not a protected path; move the page under one (the "
                           "protected_paths setting)");
        if (ModifyModeWrites(*given) && writesOnGet && !namedWritesOnGet_) {
            namedWritesOnGet_ = true; // once a page
            // Another site's requests are refused on a protected path.
            Report(at,
                   "the setting writes_on_get lets " + urlPath_ + " write on a GET: " +
                       (isProtected ? "a visit, a reload or a bookmark"
                                    : "a visit, a reload, a bookmark or a link on another site") +
                       " runs its <qelModifyDatabase> tag in mode \"" + *given +
                       "\"; have a form post to the page and take it out of writes_on_get");
        }
    }

    // Asks for page variables only and not for record fields, and stands before the return for the
    // editor, so it covers all three tags.
    if (const std::string *criteria = FindAttribute(item.attributes, "searchString");
        criteria && IsDynamic(*criteria))
        Report(
            at,
            "&qelVar(...); inside searchString splices what a visitor sent into the search criteria; "
            "use keyFieldName with pathArgumentName or postArgumentName instead");

    if (!isSearch && !isModify)
        return;
    if (FindAttribute(item.attributes, "odbcDataSource"))
        return; // a data source's tables are not known here
    const std::string *name = FindAttribute(item.attributes, "databaseName");
    if (!name) {
        // The mode listDatabases is about no single database, so it needs no name; every other use
        // of the two tags does.
        if (isSearch || mode != "listdatabases")
            Report(at, "the <" + item.tagName + "> tag has no databaseName parameter");
        return;
    }
    if (IsDynamic(*name) || mode == "listdatabases")
        return;
    const DatabaseFacts *db = Database(*name);
    if (!db) {
        Report(at, "databaseName \"" + *name +
                       "\" names no database of this site (nor one that a checked page creates)");
        return;
    }
    const std::string *idParameter = FindAttribute(item.attributes, "uniqueIDFieldName");
    // An empty uniqueIDFieldName counts as none and gives the default name.
    const std::string idField =
        idParameter && !idParameter->empty() ? *idParameter : kDefaultIdField;
    // Key and order fields go into criteria: they must exist and be indexed.
    const bool usesCriteria =
        isSearch || mode == "deleterecord" || mode == "updaterecord" || mode == "export";
    for (const TagAttribute &attribute : item.attributes) {
        if (EqualsIgnoreCase(attribute.name, "keyFieldName") && usesCriteria)
            CheckField(item, db, idField, attribute.value, "keyFieldName", true, at);
        else if (EqualsIgnoreCase(attribute.name, "orderByField") && usesCriteria)
            CheckField(item, db, idField, attribute.value, "orderByField", true, at);
        else if (EqualsIgnoreCase(attribute.name, "fieldName") && mode != "addfield")
            CheckField(item, db, idField, attribute.value, "fieldName", false, at);
    }
    if (!isSearch)
        return;
    // Placeholders of the body.
    const std::string &body = item.body;
    size_t i = 0;
    // The body is folded for the search only; the field's name is cut from the body as written.
    // For "&qelDBField(Title);" at i = 0 the reference's opening is 12 characters long, so open is
    // 12, close is 17, the semicolon is at 18 and the search goes on at 19.
    while ((i = ToLowerAscii(body).find("&qeldbfield(", i)) != std::string::npos) {
        size_t open = i + 12;
        size_t close = body.find(')', open);
        if (close == std::string::npos || close + 1 >= body.size() || body[close + 1] != ';') {
            Report(item.bodyOffset + i, "&qelDBField( without its closing \");\"");
            // Without its closing the end of the reference is unknown, so the rest of this body is
            // not searched.
            break;
        }
        const std::string field = body.substr(open, close - open);
        // The body's offset in the page is added in the report, since i counts from the beginning
        // of the body and the line must be that of the page.
        if (db->fieldsKnown && ToLowerAscii(field) != ToLowerAscii(idField) &&
            !db->fields.count(ToLowerAscii(field)))
            Report(item.bodyOffset + i, "&qelDBField(" + field +
                                            "); names no field of the database \"" + db->name +
                                            "\"");
        i = close + 2;
    }
}

bool IsPageFile(const fs::path &path)
{
    std::string extension = ToLowerAscii(path.extension().string());
    return extension == ".html" || extension == ".htm";
}

} // namespace

// Works in two passes: it learns from every page of the site, then checks the chosen ones, so a
// single page can be checked against what the others create. Findings do not make it fail; false
// means that the check could not be done, with the reason in error. The findings list may then
// already hold those of earlier pages, and pageCount is left unset.
bool CheckSite(const SiteSettings &settings, const std::vector<fs::path> &pages,
               std::vector<CheckFinding> *findings, size_t *pageCount, std::string *error)
{
    std::error_code ec;
    // The resolved root is the base for the walk and for the relative paths, so that paths given
    // in another spelling still come out as the same page path.
    const fs::path root = fs::weakly_canonical(settings.siteRoot, ec);
    // Every page of the site, for what setup pages create; the ones to check.
    std::vector<fs::path> all, chosen;
    for (fs::recursive_directory_iterator
             it(root, fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
        const std::string leaf = it->path().filename().string();
        // Names that begin with a dot are left out, and such a folder is not entered, so nothing
        // below it is learned from or checked.
        if (!leaf.empty() && leaf[0] == '.') {
            if (it->is_directory())
                it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && IsPageFile(it->path()))
            all.push_back(it->path());
    }
    std::sort(all.begin(), all.end());
    if (pages.empty()) {
        chosen = all;
    } else {
        for (const fs::path &page : pages) {
            // A relative name is tried from the current folder first and then from the site's
            // root, so "shop/edit.html" works from either place. The path is resolved before the
            // test that it lies inside the root; otherwise one with ".." could name a file
            // elsewhere.
            fs::path full =
                fs::weakly_canonical(page.is_absolute() ? page : fs::absolute(page), ec);
            if (!fs::is_regular_file(full, ec))
                full = fs::weakly_canonical(root / page, ec);
            if (!fs::is_regular_file(full, ec) || !LiesInside(full, root, FolderItself::Excluded)) {
                *error = page.string() + " is not a page of the site " + settings.siteRoot.string();
                return false;
            }
            chosen.push_back(full);
        }
    }
    Checker checker(settings, findings);
    if (!checker.ReadDatabases(error))
        return false;
    // One string is reused for every page, which is why the checker must not keep the text of a
    // page beyond a call.
    std::string text;
    // A page that cannot be read is passed over while learning, because it may not be among those
    // to check. In the second pass the same failure ends the check.
    for (const fs::path &page : all)
        if (ReadWholeFile(page, &text)) {
            const std::string relative = page.lexically_relative(root).generic_string();
            checker.LearnFromPage(text);
            checker.LearnForms(relative, "/" + relative, text);
        }
    for (const fs::path &page : chosen) {
        if (!ReadWholeFile(page, &text)) {
            *error = page.string() + " cannot be read";
            return false;
        }
        const std::string relative = page.lexically_relative(root).generic_string();
        const size_t first = findings->size();
        checker.CheckPage(relative, "/" + relative, text);
        // Only the findings of this page are sorted, from the first index on, so the pages keep
        // their order. The sort is stable: findings on the same line stay in the order in which
        // the checks made them.
        std::stable_sort(
            findings->begin() + long(first), findings->end(),
            [](const CheckFinding &a, const CheckFinding &b) { return a.line < b.line; });
    }
    *pageCount = chosen.size();
    return true;
}

// The first argument is the site's folder and the others are pages to check; with no others the
// whole site is checked. The exit status is 0 when nothing was found, 1 when there are findings,
// and 2 when the check could not be done, so a script can tell a faulty page from a failed run.
int CheckCommand(const std::vector<std::string> &args)
{
    if (args.empty()) {
        std::fprintf(stderr, "qelhost: check needs the site folder\n");
        return 2;
    }
    SiteSettings settings;
    std::string error;
    if (!LoadSiteSettings(args[0], &settings, &error)) {
        std::fprintf(stderr, "qelhost: %s\n", error.c_str());
        return 2;
    }
    std::vector<fs::path> pages(args.begin() + 1, args.end());
    std::vector<CheckFinding> findings;
    size_t pageCount = 0;
    if (!CheckSite(settings, pages, &findings, &pageCount, &error)) {
        std::fprintf(stderr, "qelhost: %s\n", error.c_str());
        return 2;
    }
    // Findings go to the standard output, one to a line as file:line: message, while the summary
    // and the errors go to the error stream. Output that is piped or saved thus holds only the
    // findings.
    for (const CheckFinding &finding : findings)
        std::printf("%s:%zu: %s\n", finding.file.c_str(), finding.line, finding.message.c_str());
    std::fprintf(stderr, "qelhost: %zu %s in %zu %s\n", findings.size(),
                 findings.size() == 1 ? "finding" : "findings", pageCount,
                 pageCount == 1 ? "page" : "pages");
    return findings.empty() ? 0 : 1;
}

} // namespace qelhost
