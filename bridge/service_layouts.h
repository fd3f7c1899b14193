/// \file
/// The argument layout of every host service, in one table.
///
/// A layout is one letter per dispatcher argument (a1..a5 for the service
/// dispatcher, a1..a6 for the database dispatcher). The host double checks
/// the module's calls against it, and the Windows bridge marshals each call
/// across the process boundary by it (both ends), so the three cannot
/// disagree about what an argument is. Self-contained: needs only qel.h.
///
///   t  text sent; the next argument is its size cell (length + 1)
///   l  text sent; the next argument is its size cell holding the length only
///   v  value sent ('MFSV'); the next argument is its size cell
///   b  answer buffer; the next argument is its capacity cell
///   w  value asked ('MFGV'): an answer buffer; the next argument is its capacity cell
///   p  'MRCP' path buffer, read and rewritten; the next argument is its size cell
///   n  number cell read by the host (and possibly written)
///   z  number cell the module presets to 0 and the host writes
///   s  size cell of the letter before
///   c  capacity cell of the letter before
///   -  unused: must be 0
#ifndef QEL_BRIDGE_SERVICE_LAYOUTS_H
#define QEL_BRIDGE_SERVICE_LAYOUTS_H

#include "qel/qel.h"

namespace qelbridge {

struct ServiceLayout {
    uint32_t code;    ///< service code
    bool database;    ///< true for databaseDispatcher
    const char *args; ///< one letter per argument, 5 or 6 of them
};

inline constexpr ServiceLayout kServiceLayouts[] = {
    {QelServiceWriteOutput, false, "ls---"},
    {QelServiceWriteLogEntry, false, "ts--n"},
    {QelServiceYield, false, "-----"},
    {QelServiceReportError, false, "tsts-"},
    {QelServiceRegisterModuleName, false, "ts---"},
    {QelServiceRegisterModuleVersion, false, "ts---"},
    {QelServiceRegisterModuleVendor, false, "ts---"},
    {QelServiceRegisterVersionTracker, false, "ts---"},
    {QelServiceRegisterTag, false, "ts--n"},
    {QelServiceGetCurrentTag, false, "bc---"},
    {QelServiceGetTagParameter, false, "tsbcn"},
    {QelServiceGetTagParameterAt, false, "bcbcn"},
    {QelServiceGetTagBody, false, "bc---"},
    {QelServiceGetPathArgument, false, "tsbcn"},
    {QelServiceGetPostArgument, false, "tsbcn"},
    {QelServiceGetCgiVariable, false, "tsbc-"},
    {QelServiceSetPageVariable, false, "tsts-"},
    {QelServiceGetPageVariable, false, "tsbc-"},
    {QelServiceResolvePath, false, "pc---"},
    {QelServiceGetLanguage, false, "----z"},
    {QelServiceSetPreference, false, "tsts-"},
    {QelServiceGetPreference, false, "tsbc-"},
    {QelServiceRemovePreference, false, "ts---"},

    {QelDbStartSystem, true, "-ts---"},
    {QelDbStopSystem, true, "------"},
    {QelDbCreateDatabase, true, "-ts---"},
    {QelDbDeleteDatabase, true, "-ts---"},
    {QelDbCountDatabases, true, "-----z"},
    {QelDbGetDatabaseNameAt, true, "-bc--n"},
    {QelDbOpenDatabase, true, "ztstsn"},
    {QelDbCloseDatabase, true, "n-----"},
    {QelDbGetDatabaseName, true, "nbc---"},
    {QelDbGetErrorText, true, "nbc---"},
    {QelDbCountFields, true, "n----z"},
    {QelDbGetFieldAt, true, "nbc--n"},
    {QelDbGetFieldInfo, true, "nts--z"},
    {QelDbAddField, true, "nts--n"},
    {QelDbDeleteField, true, "nts---"},
    {QelDbGetTypeInfo, true, "-ts--z"},
    {QelDbGetOdbcCapabilities, true, "-----z"},
    {QelDbGetOdbcCursorCapabilities, true, "-----z"},
    {QelDbCountOdbcTypes, true, "-----z"},
    {QelDbGetOdbcTypeAt, true, "nbc--z"},
    {QelDbGetOdbcTypeName, true, "nbc--z"},
    {QelDbCountRecords, true, "n----z"},
    {QelDbNewRecord, true, "n-----"},
    {QelDbAddRecord, true, "n-----"},
    {QelDbUpdateRecord, true, "n-----"},
    {QelDbDeleteRecord, true, "nls--n"},
    {QelDbDeleteAllRecords, true, "n-----"},
    {QelDbSetFieldValue, true, "ntsvsn"},
    {QelDbGetFieldValue, true, "ntswcn"},
    {QelDbClearSearch, true, "n-----"},
    {QelDbSearch, true, "nts---"},
    {QelDbCountSearchResults, true, "n----z"},
    {QelDbMoveToFirstRecord, true, "n-----"},
    {QelDbMoveToLastRecord, true, "n-----"},
    {QelDbMoveToPreviousRecord, true, "n-----"},
    {QelDbMoveToNextRecord, true, "n-----"},
    {QelDbMoveToRecord, true, "nls--n"},
    {QelDbJumpRecords, true, "n----n"},
    {QelDbExportRecords, true, "ntstsz"},
    {QelDbImportRecords, true, "nts--z"},
};

/// The layout of a service of one dispatcher, or null for a code it does not offer.
inline const ServiceLayout *FindServiceLayout(uint32_t code, bool database)
{
    for (const ServiceLayout &layout : kServiceLayouts)
        if (layout.code == code && layout.database == database)
            return &layout;
    return nullptr;
}

} // namespace qelbridge

#endif
