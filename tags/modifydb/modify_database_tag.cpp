// The qelModifyDatabase tag handler: reads the parameters that every mode
// shares, starts and stops the database system, checks that the database
// exists, opens it in the access mode the mode needs, and runs the mode.
#include "foundation/html_encode.h"
#include "host/database_guards.h"
#include "host/host_services.h"
#include "tags/modifydb/modify_modes.h"
#include "tags/modifydb/modifydb_names.h"
#include "tags/tag_handlers.h"

namespace {

/// How the handler prepares the database before it runs a mode.
enum class ModeKind {
    ListDatabases,   // no database named, none opened
    ChangeDatabases, // `createDatabase` and `deleteDatabase`: none opened
    OpenDatabase     // the database is opened with the row's access mode
};

/// Whether the mode reports a count of its own in V + "_ResultCount".
enum class ModeCount {
    DatabaseCount, // the count the existence check leaves stays
    OwnCount       // "0" until the mode counts what it did, also when it fails
};

struct ModeRow {
    const QelNameKey *mode;                        // the `mode` value
    ModeKind kind;                                 // what happens before the mode runs
    uint32_t access;                               // access mode for OpenDatabase rows
    uint32_t (*onDatabase)(ModifyCall &);          // OpenDatabase rows
    uint32_t (*onList)(ModifyCall &, bool exists); // ChangeDatabases rows
    ModeCount count;                               // what V + "_ResultCount" holds
};

const ModeRow kModes[] = {
    {&QelModifyMode::listDatabases, ModeKind::ListDatabases, 0, nullptr, nullptr,
     ModeCount::DatabaseCount},
    {&QelModifyMode::createDatabase, ModeKind::ChangeDatabases, 0, nullptr, CreateDatabaseMode,
     ModeCount::DatabaseCount},
    {&QelModifyMode::deleteDatabase, ModeKind::ChangeDatabases, 0, nullptr, DeleteDatabaseMode,
     ModeCount::DatabaseCount},
    {&QelModifyMode::listFields, ModeKind::OpenDatabase, QelAccessShared, ListFieldsMode, nullptr,
     ModeCount::OwnCount},
    {&QelModifyMode::addField, ModeKind::OpenDatabase, QelAccessExclusive, AddFieldMode, nullptr,
     ModeCount::DatabaseCount},
    {&QelModifyMode::deleteField, ModeKind::OpenDatabase, QelAccessExclusive, DeleteFieldMode,
     nullptr, ModeCount::DatabaseCount},
    {&QelModifyMode::addRecord, ModeKind::OpenDatabase, QelAccessShared, AddRecordMode, nullptr,
     ModeCount::OwnCount},
    {&QelModifyMode::deleteRecord, ModeKind::OpenDatabase, QelAccessShared, DeleteRecordMode,
     nullptr, ModeCount::OwnCount},
    {&QelModifyMode::updateRecord, ModeKind::OpenDatabase, QelAccessShared, UpdateRecordMode,
     nullptr, ModeCount::OwnCount},
    {&QelModifyMode::export_, ModeKind::OpenDatabase, QelAccessShared, ExportMode, nullptr,
     ModeCount::OwnCount},
    {&QelModifyMode::import_, ModeKind::OpenDatabase, QelAccessShared, ImportMode, nullptr,
     ModeCount::OwnCount},
};

/// Any other mode opens the database and closes it again, doing nothing.
const ModeRow kUnknownMode = {nullptr, ModeKind::OpenDatabase,  QelAccessShared, nullptr,
                              nullptr, ModeCount::DatabaseCount};

const ModeRow &FindMode(const QelNameKey &mode)
{
    for (const ModeRow &row : kModes)
        if (*row.mode == mode)
            return row;
    return kUnknownMode;
}

/// Opens the database for the row; for an import into a database without
/// fields it reopens it with exclusive access (the import defines the
/// fields then) and no unique-ID field name. Reports and logs a failure.
uint32_t OpenForMode(ModifyCall &call, const ModeRow &row)
{
    uint32_t status =
        OpenDatabase(call.request, call.databaseName, row.access, call.uniqueIdField, call.handle);
    if (status != 0) {
        ReportErrorAndLog(call.request,
                          QelString("The database system was unable to open the &quot;") +
                              HtmlEncode(call.databaseName) + "&quot; database.",
                          "The database may be locked for exclusive use.  Try again in a few "
                          "moments.");
        return status;
    }
    if (row.mode != &QelModifyMode::import_ || CountFields(call.request, call.handle) != 0)
        return 0;
    CloseDatabase(call.request, call.handle);
    call.handle = 0;
    status =
        OpenDatabase(call.request, call.databaseName, QelAccessExclusive, QelString(), call.handle);
    if (status != 0) {
        call.handle = 0;
        ReportErrorAndLog(call.request,
                          QelString("The database system was unable to open the &quot;") +
                              HtmlEncode(call.databaseName) +
                              "&quot; database for exclusive access.",
                          QelContactAdministratorHint);
    }
    return status;
}

/// Everything between the start and the stop of the database system.
uint32_t RunModifyTag(ModifyCall &call)
{
    QelString dataSource, user, password;
    GetTagParameter(call.request, QelModifyParameter::odbcDataSource, 0, QelString(), dataSource);
    GetTagParameter(call.request, QelModifyParameter::odbcUsername, 0, QelString(), user);
    GetTagParameter(call.request, QelModifyParameter::odbcPassword, 0, QelString(), password);
    uint32_t status = StartDatabaseSystem(call.request, dataSource, user, password);
    if (status != 0) {
        ReportErrorAndLog(call.request, "The database system failed to initialize.",
                          QelContactAdministratorHint);
        return status;
    }

    GetTagParameter(call.request, QelModifyParameter::uniqueIDFieldName, 0, QelString(),
                    call.uniqueIdField);
    call.uniqueIdField.TrimWhiteSpace();
    if (call.uniqueIdField.IsEmpty())
        call.uniqueIdField = "QELIDFIELD";
    GetTagParameter(call.request, QelModifyParameter::resultVariableName, 0, QelString(),
                    call.resultVariable);

    QelNameKey mode;
    if (!GetRequiredTagParameterKey(call.request, QelModifyParameter::mode, 0, mode))
        return QelModifyMissingParameter;
    const ModeRow &row = FindMode(mode);
    if (row.kind == ModeKind::ListDatabases)
        return ListDatabases(call, call.output);

    if (!GetRequiredTagParameter(call.request, QelModifyParameter::databaseName, 0,
                                 call.databaseName))
        return QelModifyMissingParameter;
    // A failed listing is reported by the listing; the check then finds nothing.
    QelString scratch;
    bool exists = false;
    ListDatabases(call, scratch, &call.databaseName, &exists);
    // A mode that counts what it does never leaves the number of databases
    // behind: a failure before it counts anything reads as 0.
    if (row.count == ModeCount::OwnCount)
        call.SetResultCount(0);
    if (row.kind == ModeKind::ChangeDatabases)
        return row.onList(call, exists);
    if (!exists) {
        ReportError(call.request,
                    QelString("Cannot modify database as database &quot;") +
                        HtmlEncode(call.databaseName) + "&quot; does not exist.",
                    "Make sure the database exists before trying to modify it.");
        return QelModifyNoSuchDatabase;
    }

    status = OpenForMode(call, row);
    if (status != 0)
        return status;
    // Closed on every way out: out of memory part-way, the entry answers for
    // the tag, but the database must not stay open (and locked) past it.
    const QelOpenDatabaseGuard open(call.request, call.handle);
    return row.onDatabase ? row.onDatabase(call) : 0;
}

} // namespace

uint32_t HandleModifyDatabaseTag(QelRequest &request, QelString &output)
{
    ModifyCall call(request, output);
    const QelDatabaseSystemGuard system(request);
    return RunModifyTag(call);
}
