/*
 * qel_tag_names.h: the names the module's tags answer to.
 *
 * The three tags with the flags the module registers them with, the
 * parameters each tag reads, and the modes of qelModifyDatabase with what
 * each does. The module builds its tag table and its name keys from these
 * arrays and a host's page checker reads them, so the two cannot disagree.
 * Names are written as documented; tags, parameters and modes are matched
 * without regard to letter case. Every entry is a constant with static
 * storage: nobody allocates or frees it. Self-contained C; needs only qel.h.
 */
#ifndef QEL_QEL_TAG_NAMES_H
#define QEL_QEL_TAG_NAMES_H

#include "qel/qel.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QEL_COUNT_OF(array) (sizeof(array) / sizeof((array)[0]))

/* qelEditDatabase parameters: indices into QelEditParameterNames. */
enum {
    QelEditParameterDatabaseName,
    QelEditParameterMode,
    QelEditParameterShowQelDatabases,
    QelEditParameterMirrorButtons,
    QelEditParameterOdbcDataSource,
    QelEditParameterOdbcUsername,
    QelEditParameterOdbcPassword,
    QelEditParameterHeaderColor,
    QelEditParameterAdvancedSearch,
    QelEditParameterUniqueIDFieldName,
    QelEditParameterCount
};

static const char *const QelEditParameterNames[] = {
    "databaseName", "mode",         "showQelDatabases", "mirrorButtons",  "odbcDataSource",
    "odbcUsername", "odbcPassword", "headerColor",      "advancedSearch", "uniqueIDFieldName"};

/* qelModifyDatabase parameters: indices into QelModifyParameterNames. */
enum {
    QelModifyParameterMode,
    QelModifyParameterDatabaseName,
    QelModifyParameterKeyFieldName,
    QelModifyParameterFieldName,
    QelModifyParameterFieldType,
    QelModifyParameterFieldLength,
    QelModifyParameterFieldFlags,
    QelModifyParameterSearchString,
    QelModifyParameterFieldValue,
    QelModifyParameterPageVariableName,
    QelModifyParameterPathArgumentName,
    QelModifyParameterPostArgumentName,
    QelModifyParameterFileLocation,
    QelModifyParameterOrderByField,
    QelModifyParameterReverseOrder,
    QelModifyParameterResultVariableName,
    QelModifyParameterOdbcDataSource,
    QelModifyParameterOdbcUsername,
    QelModifyParameterOdbcPassword,
    QelModifyParameterUniqueIDFieldName,
    QelModifyParameterCount
};

static const char *const QelModifyParameterNames[] = {
    "mode",           "databaseName",     "keyFieldName",     "fieldName",
    "fieldType",      "fieldLength",      "fieldFlags",       "searchString",
    "fieldValue",     "pageVariableName", "pathArgumentName", "postArgumentName",
    "fileLocation",   "orderByField",     "reverseOrder",     "resultVariableName",
    "odbcDataSource", "odbcUsername",     "odbcPassword",     "uniqueIDFieldName"};

/* qelSearchDatabase parameters: indices into QelSearchParameterNames. */
enum {
    QelSearchParameterDatabaseName,
    QelSearchParameterSearchString,
    QelSearchParameterKeyFieldName,
    QelSearchParameterFieldValue,
    QelSearchParameterPageVariableName,
    QelSearchParameterPathArgumentName,
    QelSearchParameterPostArgumentName,
    QelSearchParameterOrderByField,
    QelSearchParameterReverseOrder,
    QelSearchParameterResultsPerPage,
    QelSearchParameterPage,
    QelSearchParameterResultVariableName,
    QelSearchParameterOdbcDataSource,
    QelSearchParameterOdbcUsername,
    QelSearchParameterOdbcPassword,
    QelSearchParameterDisplayPrecision,
    QelSearchParameterCount
};

static const char *const QelSearchParameterNames[] = {"databaseName",
                                                      "searchString",
                                                      "keyFieldName",
                                                      "fieldValue",
                                                      "pageVariableName",
                                                      "pathArgumentName",
                                                      "postArgumentName",
                                                      "orderByField",
                                                      "reverseOrder",
                                                      "resultsPerPage",
                                                      "page",
                                                      "resultVariableName",
                                                      "odbcDataSource",
                                                      "odbcUsername",
                                                      "odbcPassword",
                                                      "displayPrecision"};

/* The tags, in the order the module registers them: indices into QelTagNames. */
enum {
    QelTagEditDatabase,
    QelTagModifyDatabase,
    QelTagSearchDatabase,
    QelTagCount
};

typedef struct QelTagInfo {
    const char *name;              /* the tag's name */
    uint32_t flags;                /* QelTagFlag* bits the module registers it with */
    const char *const *parameters; /* the parameters it reads */
    uint32_t parameterCount;       /* how many */
} QelTagInfo;

static const QelTagInfo QelTagNames[] = {
    {"qelEditDatabase", QelTagFlagEmpty, QelEditParameterNames, QelEditParameterCount},
    {"qelModifyDatabase", QelTagFlagEmpty, QelModifyParameterNames, QelModifyParameterCount},
    {"qelSearchDatabase", QelTagFlagContainer | QelTagFlagReadsBody, QelSearchParameterNames,
     QelSearchParameterCount}};

/* What a mode of qelModifyDatabase does, as bits. */
enum {
    QelModeWrites = 0x1,       /* changes a database or its fields or records, or a file */
    QelModeWritesRecords = 0x2 /* adds, deletes or updates records from the values given */
};

/* The modes of qelModifyDatabase: indices into QelModifyModes. */
enum {
    QelModifyModeListDatabases,
    QelModifyModeCreateDatabase,
    QelModifyModeDeleteDatabase,
    QelModifyModeListFields,
    QelModifyModeAddField,
    QelModifyModeDeleteField,
    QelModifyModeAddRecord,
    QelModifyModeDeleteRecord,
    QelModifyModeUpdateRecord,
    QelModifyModeExport,
    QelModifyModeImport,
    QelModifyModeCount
};

typedef struct QelModifyModeInfo {
    const char *name; /* the value of the mode parameter */
    uint32_t does;    /* QelMode* bits */
} QelModifyModeInfo;

static const QelModifyModeInfo QelModifyModes[] = {
    {"listDatabases", 0},
    {"createDatabase", QelModeWrites},
    {"deleteDatabase", QelModeWrites},
    {"listFields", 0},
    {"addField", QelModeWrites},
    {"deleteField", QelModeWrites},
    {"addRecord", QelModeWrites | QelModeWritesRecords},
    {"deleteRecord", QelModeWrites | QelModeWritesRecords},
    {"updateRecord", QelModeWrites | QelModeWritesRecords},
    {"export", QelModeWrites},
    {"import", QelModeWrites}};

#ifdef __cplusplus
}
#endif

/* Every index enumeration covers its array exactly. */
QEL_STATIC_ASSERT(QEL_COUNT_OF(QelEditParameterNames) == QelEditParameterCount,
                  "one name per edit parameter");
QEL_STATIC_ASSERT(QEL_COUNT_OF(QelModifyParameterNames) == QelModifyParameterCount,
                  "one name per modify parameter");
QEL_STATIC_ASSERT(QEL_COUNT_OF(QelSearchParameterNames) == QelSearchParameterCount,
                  "one name per search parameter");
QEL_STATIC_ASSERT(QEL_COUNT_OF(QelTagNames) == QelTagCount, "one entry per tag");
QEL_STATIC_ASSERT(QEL_COUNT_OF(QelModifyModes) == QelModifyModeCount, "one entry per mode");

#endif /* QEL_QEL_TAG_NAMES_H */
