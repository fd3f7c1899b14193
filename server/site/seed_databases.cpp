// seed_databases.cpp: creates the demo databases a site names in its settings.
#include "server/site/seed_databases.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "qel/qel.h"
#include "server/common/text_utilities.h"
#include "server/engine/internal_backend.h"

namespace qelhost {

namespace fs = std::filesystem;

// Creates and fills databases from the CSV files that the settings list. SeedDatabases walks the
// list in order, checks the name each file gives, skips a database that DatabaseExists finds, and
// hands the others to SeedOne. SeedOne reads the optional field list through ReadSeedFieldList,
// adds those fields, and then imports the records through the same open handle. The first failure
// ends the run with *error set, while databases finished before it stay in place and stay counted.
bool ReadSeedFieldList(const fs::path &path, std::vector<SeedField> *fields, std::string *error)
{
    std::ifstream in(path);
    if (!in) {
        *error = path.string() + ": cannot be read";
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // Without a "#", find gives npos and substr keeps the whole line. A line that is blank or
        // only a comment trims to nothing and is skipped, but still counts in the line number.
        std::string_view text = Trim(std::string_view(line).substr(0, line.find('#')));
        if (text.empty())
            continue;
        std::istringstream words{std::string(text)};
        SeedField field;
        std::string type, word;
        words >> field.name >> type;
        // Returns false so that a caller can set the message and leave in one statement.
        auto bad = [&](const std::string &why) {
            *error = path.string() + ", line " + std::to_string(number) + ": " + why;
            return false;
        };
        if (type.empty())
            return bad("expected a field name and a type");
        field.info = TypeInfoForName(type);
        if (field.info == 0)
            return bad("unknown type \"" + type + "\"");
        // The words may come in any order, and a later length replaces an earlier one, because the
        // size bits are cleared before the new number is put in. For "Name Text 40 unique" the
        // size bits become 40 and both the unique and the indexed flag are set. The digit and
        // five-character tests run before std::stoul, so it never sees text that would make it
        // throw.
        while (words >> word) {
            std::string lower = ToLowerAscii(word);
            if (lower == "indexed")
                field.info |= QelFieldIndexed;
            else if (lower == "unique")
                field.info |= QelFieldUnique | QelFieldIndexed;
            else if (lower == "case-sensitive")
                field.info |= QelFieldCaseSensitive;
            else if (word.find_first_not_of("0123456789") == std::string::npos &&
                     word.size() <= 5 && std::stoul(word) <= QelFieldSizeMask)
                field.info =
                    (field.info & ~static_cast<uint32_t>(QelFieldSizeMask)) | std::stoul(word);
            else
                return bad("unknown word \"" + word +
                           "\" (expected a length, indexed, unique or case-sensitive)");
        }
        fields->push_back(field);
    }
    return true;
}

namespace {

// The return value tells whether the listing worked, and the answer itself is in *exists. Names
// are compared without regard to letter case, so "Sales" counts as present when "sales" is.
bool DatabaseExists(InternalBackend &backend, const std::string &name, bool *exists,
                    std::string *error)
{
    uint32_t count = 0;
    if (backend.CountDatabases(&count) != 0) {
        *error = "the databases cannot be listed: " + backend.ErrorText(0);
        return false;
    }
    *exists = false;
    for (uint32_t i = 0; i < count && !*exists; ++i) {
        std::string existing;
        if (backend.GetDatabaseNameAt(i, &existing) == 0 && EqualsIgnoreCase(existing, name))
            *exists = true;
    }
    return true;
}

// Creates one database from its CSV (and field list); on failure deletes
// what was made.
bool SeedOne(InternalBackend &backend, const fs::path &csv, std::string *error)
{
    const std::string name = csv.stem().string();
    std::vector<SeedField> fields;
    // The list sits beside the CSV under the same stem: demo/sales.csv goes with demo/sales.fields
    // and makes the database "sales".
    fs::path fieldList = fs::path(csv).replace_extension(".fields");
    std::error_code ec;
    if (fs::exists(fieldList, ec) && !ReadSeedFieldList(fieldList, &fields, error))
        return false;

    uint32_t handle = 0;
    if (backend.OpenDatabase(name, QelAccessExclusive, "", &handle) != 0) {
        *error = "database \"" + name + "\" cannot be created: " + backend.ErrorText(0);
        return false;
    }
    // A failure is only noted here, so that its text is read while the handle is open and the
    // close below still runs.
    std::string failure;
    for (const SeedField &field : fields) {
        if (backend.AddField(handle, field.name, field.info) != 0) {
            failure =
                fieldList.string() + ": field \"" + field.name + "\": " + backend.ErrorText(handle);
            break;
        }
    }
    uint32_t imported = 0;
    if (failure.empty() && backend.ImportRecords(handle, csv, &imported) != 0)
        failure = csv.string() + ": " + backend.ErrorText(handle);
    // Closed on success and failure alike, and before DeleteDatabase, since the handle was opened
    // for exclusive access.
    backend.CloseDatabase(handle);
    if (!failure.empty()) {
        backend.DeleteDatabase(name);
        *error = failure;
        return false;
    }
    return true;
}

} // namespace

bool SeedDatabases(const SiteSettings &settings, const std::shared_ptr<Engine> &engine,
                   const std::string &engineError, int *created, std::string *error)
{
    *created = 0;
    // Tested before the engine, so a site without seed files opens even when engine is null.
    if (settings.seedDatabases.empty())
        return true;
    if (!engine) {
        *error = "the seed databases cannot be made: " + engineError;
        return false;
    }
    InternalBackend backend(engine);
    if (!backend.Ready()) {
        *error = "the seed databases cannot be made: no connection to the database file";
        return false;
    }
    for (const fs::path &csv : settings.seedDatabases) {
        std::string why = CheckDatabaseName(csv.stem().string());
        if (!why.empty()) {
            *error = csv.string() + ": the file name does not make a database name: " + why;
            return false;
        }
        bool exists = false;
        if (!DatabaseExists(backend, csv.stem().string(), &exists, error))
            return false;
        if (exists)
            continue;
        if (!SeedOne(backend, csv, error))
            return false;
        ++*created;
    }
    return true;
}

} // namespace qelhost
