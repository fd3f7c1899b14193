// The module's fixed names: its identity, its tags, and every parameter,
// mode, post argument, type keyword and preference name that the tags use.
//
// All of them are built once when the library is loaded (before the host
// has delivered its memory hooks, so their blocks come from the run-time
// heap) and stay unchanged until it is unloaded; requests only read them.
// Name keys are made with QelString::IgnoreCase, so a key compares equal
// with the same name in any letter case. Each tag has its own key set even
// where names coincide; a key is looked up only by the tag that owns it.
#ifndef QEL_MODULE_MODULE_GLOBALS_H
#define QEL_MODULE_MODULE_GLOBALS_H

#include "foundation/qel_name_key.h"
#include "foundation/qel_string.h"
#include "module/labels.h"

/// What the module tells the host about itself at registration.
namespace QelModuleIdentity {
extern const QelString name;           // "Database Module"
extern const QelString version;        // "2.1.8"
extern const QelString vendor;         // "Orlanvik Software, Inc."
extern const QelString versionTracker; // the build's version-tracking address
} // namespace QelModuleIdentity

/// The three tags, in the tag table's order.
namespace QelTagName {
extern const QelNameKey editDatabase;   // qelEditDatabase
extern const QelNameKey modifyDatabase; // qelModifyDatabase
extern const QelNameKey searchDatabase; // qelSearchDatabase
/// The tag names as texts in the table's order, ended by an empty entry.
extern const QelString list[4];
} // namespace QelTagName

/// The editor's label table (filled at 'MIni', emptied at 'MTrm').
extern QelLabelTable QelEditorLabels;

/// qelEditDatabase tag parameters.
namespace QelEditorParameter {
extern const QelNameKey databaseName;
extern const QelNameKey mode;
extern const QelNameKey showQelDatabases;
extern const QelNameKey mirrorButtons;
extern const QelNameKey odbcDataSource;
extern const QelNameKey odbcUsername;
extern const QelNameKey odbcPassword;
extern const QelNameKey headerColor;
extern const QelNameKey advancedSearch;
extern const QelNameKey uniqueIDFieldName;
} // namespace QelEditorParameter

/// Values of the editor's mode parameter.
namespace QelEditorMode {
extern const QelNameKey manageFields;
extern const QelNameKey manageRecords;
} // namespace QelEditorMode

/// The editor's form arguments (posted back by its screens), as texts.
namespace QelEditorArgument {
extern const QelString Action;           // qelEditDatabase_Action
extern const QelString SelectedDatabase; // qelEditDatabase_SelectedDatabase
extern const QelString Name;             // qelEditDatabase_Name
extern const QelString FieldName;        // qelEditDatabase_FieldName
extern const QelString FieldType;        // qelEditDatabase_FieldType
extern const QelString FieldIndexed;     // qelEditDatabase_FieldIndexed
extern const QelString FieldUnique;      // qelEditDatabase_FieldUnique
extern const QelString FieldLength;      // qelEditDatabase_FieldLength
extern const QelString Confirmation;     // qelEditDatabase_Confirmation
extern const QelString OrderField1;      // qelEditDatabase_OrderField1
extern const QelString OrderField2;      // qelEditDatabase_OrderField2
extern const QelString OrderField3;      // qelEditDatabase_OrderField3
extern const QelString RecordID;         // qelEditDatabase_RecordID
extern const QelString ExportFilename;   // qelEditDatabase_ExportFilename
extern const QelString ImportFilename;   // qelEditDatabase_ImportFilename
extern const QelString ResultsPage;      // qelEditDatabase_ResultsPage
extern const QelString ResultsPerPage;   // qelEditDatabase_ResultsPerPage
extern const QelString Desc;             // qelEditDatabase_Desc
extern const QelString Not;              // qelEditDatabase_Not
extern const QelString SearchString;     // qelEditDatabase_SearchString
} // namespace QelEditorArgument

/// Field type keywords of the editor: "boolean", "integer", "uinteger",
/// "float", "number", "text", "longtext"; entry i stands for type code i + 1.
extern const QelNameKey QelEditorFieldTypes[7];

/// qelModifyDatabase tag parameters.
namespace QelModifyParameter {
extern const QelNameKey mode;
extern const QelNameKey databaseName;
extern const QelNameKey keyFieldName;
extern const QelNameKey fieldName;
extern const QelNameKey fieldType;
extern const QelNameKey fieldLength;
extern const QelNameKey fieldFlags;
extern const QelNameKey searchString;
extern const QelNameKey fieldValue;
extern const QelNameKey pageVariableName;
extern const QelNameKey pathArgumentName;
extern const QelNameKey postArgumentName;
extern const QelNameKey fileLocation;
extern const QelNameKey orderByField;
extern const QelNameKey reverseOrder;
extern const QelNameKey resultVariableName;
extern const QelNameKey odbcDataSource;
extern const QelNameKey odbcUsername;
extern const QelNameKey odbcPassword;
extern const QelNameKey uniqueIDFieldName;
} // namespace QelModifyParameter

/// Values of the modify tag's mode parameter ("export" and "import" carry a
/// trailing underscore, the words being reserved in C++).
namespace QelModifyMode {
extern const QelNameKey listDatabases;
extern const QelNameKey createDatabase;
extern const QelNameKey deleteDatabase;
extern const QelNameKey listFields;
extern const QelNameKey addField;
extern const QelNameKey deleteField;
extern const QelNameKey addRecord;
extern const QelNameKey deleteRecord;
extern const QelNameKey updateRecord;
extern const QelNameKey export_; // export
extern const QelNameKey import_; // import
} // namespace QelModifyMode

/// Field type keywords of the modify tag: "Boolean", "Integer", "UInteger",
/// "Float", "Number", "Text", "LongText"; entry i stands for type code i + 1.
extern const QelNameKey QelModifyFieldTypes[7];

/// qelSearchDatabase tag parameters.
namespace QelSearchParameter {
extern const QelNameKey databaseName;
extern const QelNameKey searchString;
extern const QelNameKey keyFieldName;
extern const QelNameKey fieldValue;
extern const QelNameKey pageVariableName;
extern const QelNameKey pathArgumentName;
extern const QelNameKey postArgumentName;
extern const QelNameKey orderByField;
extern const QelNameKey reverseOrder;
extern const QelNameKey resultsPerPage;
extern const QelNameKey page;
extern const QelNameKey resultVariableName;
extern const QelNameKey odbcDataSource;
extern const QelNameKey odbcUsername;
extern const QelNameKey odbcPassword;
extern const QelNameKey displayPrecision;
} // namespace QelSearchParameter

/// The start of a field placeholder in the search tag's body: "&qelDBField".
extern const QelString QelSearchPlaceholderMarker;

/// The maximum-results preference.
namespace QelPreferenceName {
extern const QelString maxResults;        // "maxResults": the preference's name
extern const QelString maxResultsField;   // "qelSearchDatabasePref_MaxResults": its form field
extern const QelString maxResultsDefault; // "100"
} // namespace QelPreferenceName

#endif // QEL_MODULE_MODULE_GLOBALS_H
