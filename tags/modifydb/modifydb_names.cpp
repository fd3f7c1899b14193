// The modify tag's names, built at library load in this order, from the
// contract's table of its parameters and modes (qel_tag_names.h).
#include "tags/modifydb/modifydb_names.h"

#include "qel/qel_tag_names.h"

namespace {

// The key of the parameter at index in the contract's table.
QelNameKey Parameter(uint32_t index)
{
    return QelNameKey(QelModifyParameterNames[index], QelString::IgnoreCase);
}

// The key of the mode at index in the contract's table.
QelNameKey Mode(uint32_t index)
{
    return QelNameKey(QelModifyModes[index].name, QelString::IgnoreCase);
}

} // namespace

namespace QelModifyParameter {
const QelNameKey mode = Parameter(QelModifyParameterMode);
const QelNameKey databaseName = Parameter(QelModifyParameterDatabaseName);
const QelNameKey keyFieldName = Parameter(QelModifyParameterKeyFieldName);
const QelNameKey fieldName = Parameter(QelModifyParameterFieldName);
const QelNameKey fieldType = Parameter(QelModifyParameterFieldType);
const QelNameKey fieldLength = Parameter(QelModifyParameterFieldLength);
const QelNameKey fieldFlags = Parameter(QelModifyParameterFieldFlags);
const QelNameKey searchString = Parameter(QelModifyParameterSearchString);
const QelNameKey fieldValue = Parameter(QelModifyParameterFieldValue);
const QelNameKey pageVariableName = Parameter(QelModifyParameterPageVariableName);
const QelNameKey pathArgumentName = Parameter(QelModifyParameterPathArgumentName);
const QelNameKey postArgumentName = Parameter(QelModifyParameterPostArgumentName);
const QelNameKey fileLocation = Parameter(QelModifyParameterFileLocation);
const QelNameKey orderByField = Parameter(QelModifyParameterOrderByField);
const QelNameKey reverseOrder = Parameter(QelModifyParameterReverseOrder);
const QelNameKey resultVariableName = Parameter(QelModifyParameterResultVariableName);
const QelNameKey odbcDataSource = Parameter(QelModifyParameterOdbcDataSource);
const QelNameKey odbcUsername = Parameter(QelModifyParameterOdbcUsername);
const QelNameKey odbcPassword = Parameter(QelModifyParameterOdbcPassword);
const QelNameKey uniqueIDFieldName = Parameter(QelModifyParameterUniqueIDFieldName);
} // namespace QelModifyParameter

namespace QelModifyMode {
const QelNameKey listDatabases = Mode(QelModifyModeListDatabases);
const QelNameKey createDatabase = Mode(QelModifyModeCreateDatabase);
const QelNameKey deleteDatabase = Mode(QelModifyModeDeleteDatabase);
const QelNameKey listFields = Mode(QelModifyModeListFields);
const QelNameKey addField = Mode(QelModifyModeAddField);
const QelNameKey deleteField = Mode(QelModifyModeDeleteField);
const QelNameKey addRecord = Mode(QelModifyModeAddRecord);
const QelNameKey deleteRecord = Mode(QelModifyModeDeleteRecord);
const QelNameKey updateRecord = Mode(QelModifyModeUpdateRecord);
const QelNameKey export_ = Mode(QelModifyModeExport);
const QelNameKey import_ = Mode(QelModifyModeImport);
} // namespace QelModifyMode
