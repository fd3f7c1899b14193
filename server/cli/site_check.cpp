// site_check.cpp: what qelhost check finds in a site's pages.
//
// The known names are those of the module's three tags and of the host's own
// markers. Database facts come from the site's database file (read only;
// nothing is created when it is missing), from the seed databases the
// settings name, and from what the checked pages create: a setup page that
// creates a database and adds its fields makes them known to every page.
#include "server/cli/site_check.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

#include "qel/qel.h"
#include "server/common/path_rules.h"
#include "server/common/text_utilities.h"
#include "server/engine/csv.h"
#include "server/engine/internal_backend.h"
#include "server/pages/page_scanner.h"
#include "server/site/seed_databases.h"

namespace qelhost {

namespace fs = std::filesystem;

namespace {

const char kDefaultIdField[] = "QELIDFIELD";

struct TagRule {
    const char *name;
    uint32_t flags;
    std::vector<std::string> parameters; // lower case
};

const TagRule kTags[] = {
    {"qelEditDatabase",
     QelTagFlagEmpty,
     {"databasename", "mode", "showqeldatabases", "mirrorbuttons", "odbcdatasource", "odbcusername",
      "odbcpassword", "headercolor", "advancedsearch", "uniqueidfieldname"}},
    {"qelModifyDatabase",
     QelTagFlagEmpty,
     {"mode",           "databasename",     "keyfieldname",     "fieldname",
      "fieldtype",      "fieldlength",      "fieldflags",       "searchstring",
      "fieldvalue",     "pagevariablename", "pathargumentname", "postargumentname",
      "filelocation",   "orderbyfield",     "reverseorder",     "resultvariablename",
      "odbcdatasource", "odbcusername",     "odbcpassword",     "uniqueidfieldname"}},
    {"qelSearchDatabase",
     QelTagFlagContainer | QelTagFlagReadsBody,
     {"databasename", "searchstring", "keyfieldname", "fieldvalue", "pagevariablename",
      "pathargumentname", "postargumentname", "orderbyfield", "reverseorder", "resultsperpage",
      "page", "resultvariablename", "odbcdatasource", "odbcusername", "odbcpassword",
      "displayprecision"}},
};

const char *const kModifyModes[] = {
    "listdatabases", "createdatabase", "deletedatabase", "listfields", "addfield", "deletefield",
    "addrecord",     "deleterecord",   "updaterecord",   "export",     "import"};

const TagRule *FindTag(std::string_view name)
{
    for (const TagRule &tag : kTags)
        if (EqualsIgnoreCase(tag.name, name))
            return &tag;
    return nullptr;
}

bool IsKnownHostOrModuleTag(std::string_view name)
{
    return FindTag(name) || EqualsIgnoreCase(name, "qelSetVar") ||
           EqualsIgnoreCase(name, "qelDoNotProcess");
}

struct DatabaseFacts {
    std::string name;                       // as stored or as first created
    bool fieldsKnown = true;                // false when an import defines them
    std::map<std::string, uint32_t> fields; // folded name -> info word
};

using Attributes = std::vector<TagAttribute>;

const std::string *Attribute(const Attributes &attributes, std::string_view name)
{
    for (const TagAttribute &attribute : attributes)
        if (EqualsIgnoreCase(attribute.name, name))
            return &attribute.value;
    return nullptr;
}

bool IsDynamic(const std::string &value)
{
    return ToLowerAscii(value).find("&qelvar(") != std::string::npos;
}

class Checker {
public:
    Checker(const SiteSettings &settings, std::vector<CheckFinding> *findings)
        : settings_(settings), findings_(findings)
    {}

    bool ReadDatabases(std::string *error);
    void LearnFromPage(const std::string &page);
    void CheckPage(const std::string &file, const std::string &urlPath, const std::string &page);

private:
    void Report(size_t offset, std::string message)
    {
        findings_->push_back({file_, LineOf(offset), std::move(message)});
    }
    size_t LineOf(size_t offset) const
    {
        return 1 + size_t(std::count(page_->begin(),
                                     page_->begin() + std::min(offset, page_->size()), '\n'));
    }
    DatabaseFacts *Database(const std::string &name)
    {
        auto found = databases_.find(ToLowerAscii(name));
        return found == databases_.end() ? nullptr : &found->second;
    }
    void CheckRawNames();
    void CheckModuleTag(const PageItem &item);
    // Checks a field of a tag's database; wantIndexed for order and key fields.
    void CheckField(const PageItem &item, const DatabaseFacts *db, const std::string &idField,
                    const std::string &field, const char *role, bool wantIndexed, size_t offset);

    const SiteSettings &settings_;
    std::vector<CheckFinding> *findings_;
    std::map<std::string, DatabaseFacts> databases_; // folded name -> facts
    std::string file_, urlPath_;
    const std::string *page_ = nullptr;
};

bool Checker::ReadDatabases(std::string *error)
{
    std::error_code ec;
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
            if (backend.GetDatabaseNameAt(i, &facts.name) != 0)
                continue;
            uint32_t handle = 0;
            if (backend.OpenDatabase(facts.name, QelAccessShared, "", &handle) != 0) {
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
        if (databases_.count(ToLowerAscii(facts.name)))
            continue;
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
            CsvReader reader([&in](char *buffer, size_t capacity) {
                in.read(buffer, std::streamsize(capacity));
                return size_t(in.gcount());
            });
            std::vector<std::string> header;
            if (reader.Next(&header))
                for (const std::string &name : header)
                    facts.fields[ToLowerAscii(name)] = QelFieldIndexed;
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
    std::vector<PageItem> items =
        ScanPage(page, [](std::string_view name) -> std::optional<uint32_t> {
            const TagRule *tag = FindTag(name);
            if (!tag)
                return std::nullopt;
            return tag->flags;
        });
    for (const PageItem &item : items) {
        if (item.kind != PageItemKind::ModuleTag ||
            !EqualsIgnoreCase(item.tagName, "qelModifyDatabase"))
            continue;
        const std::string *mode = Attribute(item.attributes, "mode");
        const std::string *name = Attribute(item.attributes, "databaseName");
        if (!mode || !name || IsDynamic(*name) || name->empty() ||
            Attribute(item.attributes, "odbcDataSource"))
            continue;
        const std::string lower = ToLowerAscii(*mode);
        if (lower == "createdatabase" || lower == "addfield" || lower == "import") {
            DatabaseFacts &facts = databases_[ToLowerAscii(*name)];
            if (facts.name.empty())
                facts.name = *name;
            if (lower == "import")
                facts.fieldsKnown = false;
            const std::string *field = Attribute(item.attributes, "fieldName");
            if (lower == "addfield" && field && !IsDynamic(*field)) {
                const std::string *flags = Attribute(item.attributes, "fieldFlags");
                bool indexed = flags && (flags->find_first_of("XxQq") != std::string::npos);
                facts.fields[ToLowerAscii(*field)] |= indexed ? uint32_t(QelFieldIndexed) : 0u;
            }
        }
    }
}

void Checker::CheckPage(const std::string &file, const std::string &urlPath,
                        const std::string &page)
{
    file_ = file;
    urlPath_ = urlPath;
    page_ = &page;
    CheckRawNames();
    std::vector<PageItem> items =
        ScanPage(page, [](std::string_view name) -> std::optional<uint32_t> {
            const TagRule *tag = FindTag(name);
            if (!tag)
                return std::nullopt;
            return tag->flags;
        });
    for (const PageItem &item : items) {
        if (item.kind == PageItemKind::Error)
            Report(item.offset, item.text);
        if (item.kind == PageItemKind::ModuleTag)
            CheckModuleTag(item);
    }
}

// Names starting with "qel" that no tag knows: misspelt tags and
// references, which a page would otherwise show as text.
void Checker::CheckRawNames()
{
    const std::string &page = *page_;
    size_t i = 0;
    while ((i = page.find_first_of("<&", i)) != std::string::npos) {
        if (page.compare(i, 4, "<!--") == 0) {
            size_t close = page.find("-->", i + 4);
            if (close == std::string::npos)
                break;
            i = close + 3;
            continue;
        }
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
            if (!IsKnownHostOrModuleTag(name))
                Report(i, (start > i + 1 ? "</" : "<") + name +
                              "> is not a tag of this site; it is shown as text");
        } else if (end < page.size() && page[end] == '(') {
            if (EqualsIgnoreCase(name, "qelDBField")) {
                // Checked with the search tag's body; elsewhere nothing replaces it.
            } else if (!EqualsIgnoreCase(name, "qelVar")) {
                Report(
                    i,
                    "&" + name +
                        "(...); is not a reference this site knows (&qelVar(NAME); or &qelDBField(FIELD);)");
            }
        }
        i = end;
    }
}

void Checker::CheckField(const PageItem &item, const DatabaseFacts *db, const std::string &idField,
                         const std::string &field, const char *role, bool wantIndexed,
                         size_t offset)
{
    if (!db || !db->fieldsKnown || IsDynamic(field) || field.empty())
        return;
    if (ToLowerAscii(field) == ToLowerAscii(idField))
        return; // the unique-ID field: always there, indexed
    auto found = db->fields.find(ToLowerAscii(field));
    if (found == db->fields.end()) {
        Report(offset, std::string(role) + " \"" + field + "\" of the <" + item.tagName +
                           "> tag names no field of the database \"" + db->name + "\"");
        return;
    }
    if (wantIndexed && !(found->second & QelFieldIndexed))
        Report(offset, std::string(role) + " \"" + field + "\" of the <" + item.tagName +
                           "> tag is not indexed in the database \"" + db->name +
                           "\", so the search fails; index the field");
}

void Checker::CheckModuleTag(const PageItem &item)
{
    const TagRule *tag = FindTag(item.tagName);
    if (!tag)
        return;
    const size_t at = item.offset;
    for (const TagAttribute &attribute : item.attributes) {
        const std::string lower = ToLowerAscii(attribute.name);
        if (std::find(tag->parameters.begin(), tag->parameters.end(), lower) ==
            tag->parameters.end())
            Report(at,
                   "the <" + item.tagName + "> tag has no parameter \"" + attribute.name + "\"");
    }
    const bool isSearch = EqualsIgnoreCase(tag->name, "qelSearchDatabase");
    const bool isModify = EqualsIgnoreCase(tag->name, "qelModifyDatabase");
    const bool isEditor = EqualsIgnoreCase(tag->name, "qelEditDatabase");
    const bool isProtected = IsProtectedPath(urlPath_, settings_.protectedPaths);

    if (isEditor && !isProtected)
        Report(
            at,
            "the <qelEditDatabase> editor lets every visitor change every database, and " +
                urlPath_ +
                " is not a protected path; move the page under one (the protected_paths setting)");

    std::string mode;
    if (isModify) {
        const std::string *given = Attribute(item.attributes, "mode");
        mode = given ? ToLowerAscii(*given) : "";
        if (!given) {
            Report(at, "the <qelModifyDatabase> tag has no mode parameter");
            return;
        }
        if (!IsDynamic(*given) && std::find(std::begin(kModifyModes), std::end(kModifyModes),
                                            mode) == std::end(kModifyModes)) {
            Report(at, "mode \"" + *given + "\" is not a mode of the <qelModifyDatabase> tag");
            return;
        }
        if (mode != "listdatabases" && mode != "listfields" && !isProtected)
            Report(
                at,
                "the <qelModifyDatabase> tag in mode \"" + *given +
                    "\" writes on every visit of the page, GET included, and " + urlPath_ +
                    " is not a protected path; move the page under one (the protected_paths setting)");
    }

    if (const std::string *criteria = Attribute(item.attributes, "searchString");
        criteria && IsDynamic(*criteria))
        Report(
            at,
            "&qelVar(...); inside searchString splices what a visitor sent into the search criteria; "
            "use keyFieldName with pathArgumentName or postArgumentName instead");

    if (!isSearch && !isModify)
        return;
    if (Attribute(item.attributes, "odbcDataSource"))
        return; // a data source's tables are not known here
    const std::string *name = Attribute(item.attributes, "databaseName");
    if (!name) {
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
    const std::string *idParameter = Attribute(item.attributes, "uniqueIDFieldName");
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
    while ((i = ToLowerAscii(body).find("&qeldbfield(", i)) != std::string::npos) {
        size_t open = i + 12;
        size_t close = body.find(')', open);
        if (close == std::string::npos || close + 1 >= body.size() || body[close + 1] != ';') {
            Report(item.bodyOffset + i, "&qelDBField( without its closing \");\"");
            break;
        }
        const std::string field = body.substr(open, close - open);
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

bool ReadWhole(const fs::path &path, std::string *text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream out;
    out << in.rdbuf();
    *text = out.str();
    return true;
}

} // namespace

bool CheckSite(const SiteSettings &settings, const std::vector<fs::path> &pages,
               std::vector<CheckFinding> *findings, size_t *pageCount, std::string *error)
{
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(settings.siteRoot, ec);
    // Every page of the site, for what setup pages create; the ones to check.
    std::vector<fs::path> all, chosen;
    for (fs::recursive_directory_iterator
             it(root, fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
        const std::string leaf = it->path().filename().string();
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
            fs::path full =
                fs::weakly_canonical(page.is_absolute() ? page : fs::absolute(page), ec);
            if (!fs::is_regular_file(full, ec))
                full = fs::weakly_canonical(root / page, ec);
            fs::path relative = full.lexically_relative(root);
            if (!fs::is_regular_file(full, ec) || relative.empty() || *relative.begin() == "..") {
                *error = page.string() + " is not a page of the site " + settings.siteRoot.string();
                return false;
            }
            chosen.push_back(full);
        }
    }
    Checker checker(settings, findings);
    if (!checker.ReadDatabases(error))
        return false;
    std::string text;
    for (const fs::path &page : all)
        if (ReadWhole(page, &text))
            checker.LearnFromPage(text);
    for (const fs::path &page : chosen) {
        if (!ReadWhole(page, &text)) {
            *error = page.string() + " cannot be read";
            return false;
        }
        const std::string relative = page.lexically_relative(root).generic_string();
        const size_t first = findings->size();
        checker.CheckPage(relative, "/" + relative, text);
        std::stable_sort(
            findings->begin() + long(first), findings->end(),
            [](const CheckFinding &a, const CheckFinding &b) { return a.line < b.line; });
    }
    *pageCount = chosen.size();
    return true;
}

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
    for (const CheckFinding &finding : findings)
        std::printf("%s:%zu: %s\n", finding.file.c_str(), finding.line, finding.message.c_str());
    std::fprintf(stderr, "qelhost: %zu %s in %zu %s\n", findings.size(),
                 findings.size() == 1 ? "finding" : "findings", pageCount,
                 pageCount == 1 ? "page" : "pages");
    return findings.empty() ? 0 : 1;
}

} // namespace qelhost
