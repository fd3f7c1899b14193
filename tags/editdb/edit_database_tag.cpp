// The qelEditDatabase controller: one call of it is one turn of the editor's
// state machine, whose state lives in the browser. It reads the tag's
// parameters and the posted action word, starts the host's database system,
// works out the action and the database, opens the database when the action
// needs one, runs the action's chain of steps, appends the screen that
// follows, and shuts everything down again. What each action does is the
// table kActions below; the screens and actions themselves live in their own
// files (editor.h).
#include "foundation/html_encode.h"
#include "foundation/name_hash.h"
#include "foundation/qel_name_key.h"
#include "host/database_guards.h"
#include "host/host_services.h"
#include "tags/editdb/editdb_names.h"
#include "tags/editdb/editor.h"
#include "tags/editdb/editor_labels.h"
#include "tags/editdb/screen_frame.h"
#include "tags/tag_handlers.h"

namespace {

// ---- The action table -------------------------------------------------------

// Where an action runs.
enum ActionPlace : uint8_t {
    AnyDatabaseName,  // whatever the database name, without opening anything
    WithoutDatabase,  // on the database name, without opening the database
    SharedDatabase,   // on the database opened for shared access
    ExclusiveDatabase // on the database opened for exclusive access
};

// The steps of a chain. Each returns a status; the first non-zero status
// ends the chain, and no screen follows.
enum ChainStep : uint8_t {
    End,                       // no more steps
    DeleteDatabaseIfConfirmed, // 'MDDl' when the page language's Yes was posted
    AddPostedField,            // the add-field action
    DeleteFieldIfConfirmed,    // the delete-field action when "Yes" was posted
    SelectAll,                 // 'MSEc' with empty criteria
    MoveFirst,                 // 'MMFR'
    MoveLast,                  // 'MMLR'
    PositionOnPosted,          // select all, then 'MMTR' with the posted record ID
    MovePreviousOrStay,        // 'MMPR', where 'MBOF' counts as success
    MoveNextOrStay,            // 'MMNR', where 'MEOF' counts as success
    AddPostedRecord,           // the add-record action
    DuplicatePostedRecord,     // the duplicate-record action
    UpdateCurrentRecord,       // the update-record action
    DeleteRecordIfConfirmed,   // the "DeleteRecord" procedure (chooses the screen)
    DeleteAllIfConfirmed,      // 'MRDA' when "Yes" was posted
    SearchPosted,              // the search action
    ExportSelection,           // the export action
    ViewPosted,                // position on the posted record, or the search form for "none"
    ImportIntoDatabase         // the "Import Now" procedure
};

// The screen that follows a chain.
enum FollowingScreen : uint8_t {
    OdbcReport,
    DatabaseList,
    DeleteDatabaseConfirmation,
    FieldsScreen,
    DeleteFieldConfirmation,
    RecordSearchForm,
    RecordForm,
    NewRecordForm,
    NewRecordFormAfterSubmit,
    DeleteRecordConfirmation,
    DeleteAllConfirmation,
    ResultList,
    ImportForm,
    ExportForm
};

struct EditorAction {
    QelLabelId word; // the action label whose text the button posts
    ActionPlace place;
    ChainStep steps[3];     // run in order up to the first End
    FollowingScreen screen; // appended when every step succeeded
};

// Every action word and what it starts. "Modify Field" has a label but no
// row: like any word that names no action, it ends in "Unexpected state!".
const EditorAction kActions[] = {
    {QelLabelActionODBC, AnyDatabaseName, {End}, OdbcReport},
    {QelLabelActionShowDatabaseList, WithoutDatabase, {End}, DatabaseList},
    {QelLabelActionRemove, WithoutDatabase, {End}, DeleteDatabaseConfirmation},
    {QelLabelActionDeleteDatabase, WithoutDatabase, {DeleteDatabaseIfConfirmed}, DatabaseList},
    {QelLabelActionFields, ExclusiveDatabase, {End}, FieldsScreen},
    {QelLabelActionAddField, ExclusiveDatabase, {AddPostedField}, FieldsScreen},
    {QelLabelActionDeleteFieldButton, ExclusiveDatabase, {End}, DeleteFieldConfirmation},
    {QelLabelActionDeleteField, ExclusiveDatabase, {DeleteFieldIfConfirmed}, FieldsScreen},
    {QelLabelActionRecords, SharedDatabase, {End}, RecordSearchForm},
    {QelLabelActionSearch, SharedDatabase, {End}, RecordSearchForm},
    {QelLabelActionFirst, SharedDatabase, {SelectAll, MoveFirst}, RecordForm},
    {QelLabelActionLast, SharedDatabase, {SelectAll, MoveLast}, RecordForm},
    {QelLabelActionPreviousEntity,
     SharedDatabase,
     {PositionOnPosted, MovePreviousOrStay},
     RecordForm},
    {QelLabelActionPreviousArrows,
     SharedDatabase,
     {PositionOnPosted, MovePreviousOrStay},
     RecordForm},
    {QelLabelActionNextEntity, SharedDatabase, {PositionOnPosted, MoveNextOrStay}, RecordForm},
    {QelLabelActionNextArrows, SharedDatabase, {PositionOnPosted, MoveNextOrStay}, RecordForm},
    {QelLabelActionNew, SharedDatabase, {End}, NewRecordForm},
    {QelLabelActionSubmitRecord, SharedDatabase, {AddPostedRecord}, NewRecordFormAfterSubmit},
    {QelLabelActionDuplicate,
     SharedDatabase,
     {DuplicatePostedRecord, PositionOnPosted},
     RecordForm},
    {QelLabelActionSave, SharedDatabase, {PositionOnPosted, UpdateCurrentRecord}, RecordForm},
    {QelLabelActionSaveNextEntity,
     SharedDatabase,
     {PositionOnPosted, UpdateCurrentRecord, MoveNextOrStay},
     RecordForm},
    {QelLabelActionSaveNext,
     SharedDatabase,
     {PositionOnPosted, UpdateCurrentRecord, MoveNextOrStay},
     RecordForm},
    {QelLabelActionDelete, SharedDatabase, {End}, DeleteRecordConfirmation},
    {QelLabelActionDeleteRecord, SharedDatabase, {DeleteRecordIfConfirmed}, RecordForm},
    {QelLabelActionDeleteAllButton, SharedDatabase, {End}, DeleteAllConfirmation},
    {QelLabelActionDeleteAllRecords, SharedDatabase, {DeleteAllIfConfirmed}, RecordSearchForm},
    {QelLabelActionSearchNow, SharedDatabase, {SearchPosted}, ResultList},
    {QelLabelActionNext, SharedDatabase, {SearchPosted}, ResultList},
    {QelLabelActionPrev, SharedDatabase, {SearchPosted}, ResultList},
    {QelLabelActionView, SharedDatabase, {ViewPosted}, RecordForm},
    {QelLabelActionImport, SharedDatabase, {End}, ImportForm},
    {QelLabelActionImportNow, SharedDatabase, {ImportIntoDatabase}, RecordSearchForm},
    {QelLabelActionExport, SharedDatabase, {End}, ExportForm},
    {QelLabelActionExportNow, SharedDatabase, {SearchPosted, ExportSelection}, RecordSearchForm},
};

const EditorAction *FindAction(uint32_t actionKey)
{
    for (const EditorAction &action : kActions) {
        if (LabelKey(action.word) == actionKey)
            return &action;
    }
    return nullptr;
}

// ---- One call ---------------------------------------------------------------

const char *const kDefaultRecordIdField = "QELIDFIELD";
const char *const kContactHint = "Contact the system administrator and report this problem.";

// What the controller holds for the duration of one call.
struct EditorCall : public QelObject {
    EditorCall(QelRequest &r, QelString &o) : request(r), output(o) {}

    QelRequest &request;
    QelString &output;            // the tag's output; every screen appends to it
    uint32_t language = 0;        // page language ('MGDL')
    bool odbc = false;            // data source and user name both given
    QelString recordIdFieldName;  // unique-ID field, "QELIDFIELD" by default
    uint32_t actionKey = 0;       // label key of the posted action word
    QelString databaseName;       // as resolved from the tag or the post
    QelDatabaseHandle handle = 0; // 0 while no database is open
    uint32_t status = 0;          // of the last step that ran
};

QelString ReadParameter(QelRequest &request, const QelNameKey &name)
{
    QelString value;
    GetTagParameter(request, name, 0, QelString(), value);
    return value;
}

// Error report: the message, with the database's error text where asked.
void Report(EditorCall &call, QelString message, const char *hint, bool withDatabaseError)
{
    if (withDatabaseError)
        AppendDatabaseError(call.request, call.handle, message);
    ReportErrorAndLog(call.request, message, QelString(hint));
}

// "...the &quot;NAME&quot; database." with the resolved name.
QelString NamedMessage(const char *start, const EditorCall &call, const char *end)
{
    QelString message(start);
    AppendQuotedName(message, call.databaseName);
    message.Append(end);
    return message;
}

// Whether the confirmation argument was posted and equals yes exactly.
bool Confirmed(EditorCall &call, const QelString &yes)
{
    QelString answer;
    if (!GetPostArgument(call.request, QelEditorArgument::Confirmation, 0, QelString("No"), answer))
        return false;
    return answer.Compare(yes) == QelString::Equal;
}

QelString PostedRecordId(EditorCall &call, const char *defaultId)
{
    QelString id;
    GetPostArgument(call.request, QelEditorArgument::RecordID, 0, QelString(defaultId), id);
    return id;
}

uint32_t PositionOn(EditorCall &call, const QelString &id)
{
    uint32_t status = Search(call.request, call.handle, QelString());
    if (status != 0)
        return status;
    return MoveToRecord(call.request, call.handle, id);
}

uint32_t OpenNamedDatabase(EditorCall &call, uint32_t mode)
{
    call.handle = 0;
    return OpenDatabase(call.request, call.databaseName, mode, call.recordIdFieldName, call.handle);
}

// "DeleteRecord": delete the posted record on "Yes" and show the record
// that followed it, else the one before it, else the search form.
uint32_t DeleteRecordProcedure(EditorCall &call, FollowingScreen &screen)
{
    QelString id = PostedRecordId(call, "0");
    QelString answer;
    if (!GetPostArgument(call.request, QelEditorArgument::Confirmation, 0, QelString("No"),
                         answer)) {
        screen = RecordForm;
        return 0;
    }
    uint32_t status = PositionOn(call, id);
    if (status != 0 || answer.Compare("Yes") != QelString::Equal) {
        screen = RecordForm;
        return status;
    }
    status = DeleteRecord(call.request, call.handle, id);
    if (status != 0) {
        Report(call,
               NamedMessage("The database system was unable to delete a record from the ", call,
                            " database."),
               kContactHint, true);
        return status;
    }
    if (MoveToNextRecord(call.request, call.handle) == 0 ||
        MoveToPreviousRecord(call.request, call.handle) == 0)
        screen = RecordForm;
    else
        screen = RecordSearchForm;
    return 0;
}

// "Import Now": a database without fields is reopened for exclusive access,
// so that the import can define its fields.
uint32_t ImportProcedure(EditorCall &call)
{
    if (CountFields(call.request, call.handle) == 0) {
        uint32_t status = CloseDatabase(call.request, call.handle);
        if (status != 0)
            return status;
        status = OpenNamedDatabase(call, QelAccessExclusive);
        if (status != 0) {
            Report(
                call,
                NamedMessage("The database system was unable to open the ", call,
                             " database for exclusive access."),
                "The database may be open for reading by multiple users.  Try again in a few moments.",
                true);
            return status;
        }
    }
    return ImportAction(call.request, call.handle);
}

uint32_t RunStep(EditorCall &call, ChainStep step, FollowingScreen &screen)
{
    QelRequest &request = call.request;
    switch (step) {
    case End:
        return 0;
    case DeleteDatabaseIfConfirmed: {
        if (!Confirmed(call, LookupLabel(QelLabelWordYes, call.language)))
            return 0;
        uint32_t status = DeleteDatabase(request, call.databaseName);
        if (status != 0)
            Report(
                call,
                NamedMessage("The database system was unable to delete the ", call, " database."),
                kContactHint, false);
        return status;
    }
    case AddPostedField:
        return AddFieldAction(request, call.handle);
    case DeleteFieldIfConfirmed:
        return Confirmed(call, QelString("Yes")) ? DeleteFieldAction(request, call.handle) : 0;
    case SelectAll:
        return Search(request, call.handle, QelString());
    case MoveFirst:
        return MoveToFirstRecord(request, call.handle);
    case MoveLast:
        return MoveToLastRecord(request, call.handle);
    case PositionOnPosted:
        return PositionOn(call, PostedRecordId(call, "0"));
    case MovePreviousOrStay: {
        uint32_t status = MoveToPreviousRecord(request, call.handle);
        return status == QelStatusBeginOfFile ? 0 : status;
    }
    case MoveNextOrStay: {
        uint32_t status = MoveToNextRecord(request, call.handle);
        return status == QelStatusEndOfFile ? 0 : status;
    }
    case AddPostedRecord:
        return AddRecordAction(request, call.handle);
    case DuplicatePostedRecord:
        return DuplicateRecordAction(request, call.handle);
    case UpdateCurrentRecord:
        return UpdateRecordAction(request, call.handle);
    case DeleteRecordIfConfirmed:
        return DeleteRecordProcedure(call, screen);
    case DeleteAllIfConfirmed: {
        if (!Confirmed(call, QelString("Yes")))
            return 0;
        uint32_t status = DeleteAllRecords(request, call.handle);
        if (status != 0)
            Report(call,
                   NamedMessage("The database system was unable to delete all records from the ",
                                call, " database."),
                   kContactHint, true);
        return status;
    }
    case SearchPosted:
        return SearchAction(request, call.handle);
    case ExportSelection:
        return ExportAction(request, call.handle);
    case ViewPosted: {
        QelString id = PostedRecordId(call, "none");
        if (id.Compare("none") == QelString::Equal) {
            screen = RecordSearchForm;
            return 0;
        }
        return PositionOn(call, id);
    }
    case ImportIntoDatabase:
        return ImportProcedure(call);
    }
    return 0;
}

uint32_t ShowScreen(EditorCall &call, FollowingScreen screen)
{
    QelRequest &request = call.request;
    QelString &output = call.output;
    switch (screen) {
    case OdbcReport:
        return ShowOdbcReport(request, output);
    case DatabaseList:
        return ShowDatabaseList(request, output, call.odbc);
    case DeleteDatabaseConfirmation:
        return ShowDeleteDatabaseConfirmation(request, output, call.databaseName);
    case FieldsScreen:
        return ShowFieldsScreen(request, output, call.handle, call.odbc);
    case DeleteFieldConfirmation:
        return ShowDeleteFieldConfirmation(request, output, call.handle);
    case RecordSearchForm:
        return ShowRecordSearchForm(request, output, call.handle);
    case RecordForm:
        return ShowRecordForm(request, output, call.handle, call.recordIdFieldName);
    case NewRecordForm:
        return ShowNewRecordForm(request, output, call.handle, false);
    case NewRecordFormAfterSubmit:
        return ShowNewRecordForm(request, output, call.handle, true);
    case DeleteRecordConfirmation:
        return ShowDeleteRecordConfirmation(request, output, call.handle);
    case DeleteAllConfirmation:
        return ShowDeleteAllConfirmation(request, output, call.handle);
    case ResultList:
        return ShowResultList(request, output, call.handle, call.recordIdFieldName);
    case ImportForm:
        return ShowImportForm(request, output, call.handle);
    case ExportForm:
        return ShowExportForm(request, output, call.handle);
    }
    return 0;
}

// Runs the action's steps in order and, when all succeed, its screen.
uint32_t RunChain(EditorCall &call, const EditorAction &action)
{
    FollowingScreen screen = action.screen;
    for (ChainStep step : action.steps) {
        if (step == End)
            break;
        uint32_t status = RunStep(call, step, screen);
        if (status != 0)
            return status;
    }
    return ShowScreen(call, screen);
}

// The action key of the posted word (default "ShowDatabaseList"), then the
// database name: the tag's databaseName, else the database picked in the
// list, else the name typed in the box. A page that fixes the database
// starts at the record search form, or at the fields screen with
// mode="manageFields" in any case, and never shows the list.
void ResolveActionAndDatabase(EditorCall &call)
{
    QelString word;
    GetPostArgument(call.request, QelEditorArgument::Action, 0,
                    LookupLabel(QelLabelActionShowDatabaseList, call.language), word);
    call.actionKey = NameHash(QelString("EditDB_Action_") + word, 0);

    bool fixed = GetTagParameter(call.request, QelEditorParameter::databaseName, 0, QelString(),
                                 call.databaseName);
    if (fixed && call.actionKey == LabelKey(QelLabelActionShowDatabaseList)) {
        QelNameKey mode;
        GetTagParameterKey(call.request, QelEditorParameter::mode, 0, QelNameKey(), mode);
        call.actionKey = mode == QelEditorMode::manageFields ? LabelKey(QelLabelActionFields)
                                                             : LabelKey(QelLabelActionRecords);
    }
    if (call.databaseName.IsEmpty())
        GetPostArgument(call.request, QelEditorArgument::SelectedDatabase, 0, QelString(),
                        call.databaseName);
    if (call.databaseName.IsEmpty())
        GetPostArgument(call.request, QelEditorArgument::Name, 0, QelString(), call.databaseName);
}

uint32_t PerformAction(EditorCall &call)
{
    const EditorAction *action = FindAction(call.actionKey);
    if (action != nullptr && action->place == AnyDatabaseName)
        return RunChain(call, *action);
    if (call.actionKey == LabelKey(QelLabelActionShowDatabaseList) || call.databaseName.IsEmpty())
        return ShowScreen(call, DatabaseList);
    if (action != nullptr && action->place == WithoutDatabase)
        return RunChain(call, *action);

    uint32_t mode = action != nullptr && action->place == ExclusiveDatabase ? QelAccessExclusive
                                                                            : QelAccessShared;
    uint32_t status = OpenNamedDatabase(call, mode);
    if (status != 0) {
        Report(call,
               NamedMessage("The database system was unable to open the ", call, " database."),
               "The database may be locked for exclusive use.  Try again in a few moments.", true);
        return status;
    }
    // Closed on the way out, also when a screen throws (out of memory): the
    // host gets its handle back before the entry answers.
    const QelOpenDatabaseGuard open(call.request, call.handle);
    if (action == nullptr) {
        call.output.Append("Unexpected state!");
        return ShowScreen(call, DatabaseList);
    }
    return RunChain(call, *action);
}

} // namespace

uint32_t HandleEditDatabaseTag(QelRequest &request, QelString &output)
{
    EditorCall call(request, output);
    call.language = GetLanguage(request);
    output.Append("\r\n<qelDoNotProcess>\r\n");

    QelString dataSource = ReadParameter(request, QelEditorParameter::odbcDataSource);
    QelString user = ReadParameter(request, QelEditorParameter::odbcUsername);
    QelString password = ReadParameter(request, QelEditorParameter::odbcPassword);
    call.recordIdFieldName = ReadParameter(request, QelEditorParameter::uniqueIDFieldName);
    call.recordIdFieldName.TrimWhiteSpace();
    if (call.recordIdFieldName.IsEmpty())
        call.recordIdFieldName = kDefaultRecordIdField;
    call.odbc = !dataSource.IsEmpty() && !user.IsEmpty();

    call.status = StartDatabaseSystem(request, dataSource, user, password);
    {
        const QelDatabaseSystemGuard system(request);
        if (call.status != 0) {
            ReportErrorAndLog(request, QelString("The database system failed to initialize."),
                              QelString(kContactHint));
        } else {
            ResolveActionAndDatabase(call);
            call.status = PerformAction(call);
        }
    }
    output.Append("\r\n</qelDoNotProcess>\r\n");
    return call.status;
}
