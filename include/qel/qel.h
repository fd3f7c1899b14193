/*
 * qel.h: the whole boundary between the database module and its host.
 *
 * Everything a host and the module share stands here: the request block, the
 * two service dispatchers, the memory hooks, the entry point, and the
 * four-character codes, value type codes and field info bits that cross the
 * boundary. The header is self-contained C and includes only <stdint.h>.
 *
 * Ownership, once for all: the request block, the dispatchers and the hooks
 * belong to the host and are valid during one call of ProcessQelRequest.
 * Every buffer and cell the module passes to a dispatcher belongs to the
 * module and is freed after the call; the host keeps no address past it.
 * Memory obtained from allocateHook goes back only through freeHook.
 *
 * Layout: on 32-bit targets the request block is the 32-byte little-endian
 * block (offsets 0, 8, 12, 16, 20, 24, 28). On 64-bit targets every field or
 * argument that carries an address is pointer-sized; number cells stay 32-bit.
 */
#ifndef QEL_QEL_H
#define QEL_QEL_H

#include <stdint.h>

#if defined(_WIN32)
#define QEL_CALL __cdecl
#if defined(QEL_BUILDING_MODULE)
#define QEL_EXPORT __declspec(dllexport)
#else
#define QEL_EXPORT
#endif
#else
#define QEL_CALL
#if defined(QEL_BUILDING_MODULE)
#define QEL_EXPORT __attribute__((visibility("default")))
#else
#define QEL_EXPORT
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A four-character code: the bytes, most significant first, are the letters. */
#define QEL_FOURCC(a, b, c, d) \
    ((uint32_t)(((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) | \
                ((uint32_t)(uint8_t)(c) << 8) | (uint32_t)(uint8_t)(d)))

/* Every dispatcher argument: an address or zero (pointer-sized). */
typedef uintptr_t QelArg;

/* Page, tag, output, log, preference and registration services.
 * hostData: the request block's hostData; service: a QelService* code;
 * a1..a5: addresses of texts, buffers and cells owned by the caller, or 0.
 * Returns 0 or a four-character status. */
typedef uint32_t(QEL_CALL *QelServiceDispatcher)(QelArg hostData, uint32_t service, QelArg a1,
                                                 QelArg a2, QelArg a3, QelArg a4, QelArg a5);

/* Database services; like QelServiceDispatcher with a sixth argument.
 * a1 is mostly the address of a 32-bit database handle cell. */
typedef uint32_t(QEL_CALL *QelDatabaseDispatcher)(QelArg hostData, uint32_t service, QelArg a1,
                                                  QelArg a2, QelArg a3, QelArg a4, QelArg a5,
                                                  QelArg a6);

/* Returns a block of at least size bytes, owned by the caller until it is
 * handed to the matching QelFreeHook, or null when none can be had. */
typedef void *(QEL_CALL *QelAllocateHook)(uint32_t size);

/* Takes back a block that the allocation hook returned. */
typedef void(QEL_CALL *QelFreeHook)(void *block);

/* The request block: owned by the host, valid during one call. */
typedef struct QelRequest {
    uint8_t reserved[8];                      /* host-owned; never read by the module */
    QelArg hostData;                          /* opaque; first argument of every dispatcher call */
    uint32_t selector;                        /* what is asked: a QelSelector* code */
    QelServiceDispatcher serviceDispatcher;   /* page, tag, output and preference services */
    QelDatabaseDispatcher databaseDispatcher; /* database services */
    QelAllocateHook allocateHook;             /* the host's allocation hook, or null */
    QelFreeHook freeHook;                     /* the host's release hook, or null */
} QelRequest;

/* The module's one export. Returns 0, QelResultRegistrationFailed,
 * QelResultUnhandled or the tag handler's status. Never throws. */
QEL_EXPORT uint32_t QEL_CALL ProcessQelRequest(QelRequest *request);

/* Request selectors (QelRequest.selector). */
enum {
    QelSelectorInitialize = QEL_FOURCC('M', 'I', 'n', 'i'),     /* store hooks, register */
    QelSelectorTag = QEL_FOURCC('M', 'T', 'a', 'g'),            /* one tag occurrence */
    QelSelectorGetPreferences = QEL_FOURCC('M', 'G', 'P', 'r'), /* the preference block */
    QelSelectorSetPreferences = QEL_FOURCC('M', 'S', 'P', 'r'), /* store posted preferences */
    QelSelectorTerminate = QEL_FOURCC('M', 'T', 'r', 'm'),      /* empty the label table */
    QelSelectorAction = QEL_FOURCC('M', 'A', 'c', 't')          /* not handled */
};

/* Results of ProcessQelRequest besides 0 and a tag's status. */
enum {
    QelResultRegistrationFailed = QEL_FOURCC('M', 'U', 'n', 'k'), /* a registration was refused */
    QelResultUnhandled = QEL_FOURCC('M', 'U', 'n', 'F')           /* selector not handled */
};

/* Statuses answered by the host's dispatchers. */
enum {
    QelStatusBufferTooSmall = QEL_FOURCC('M', 'B', 't', 'S'), /* size cell names the capacity needed */
    QelStatusNotFound = QEL_FOURCC('M', 'N', 't', 'F'),       /* field, database or argument */
    QelStatusBeginOfFile = QEL_FOURCC('M', 'B', 'O', 'F'),    /* no record before the cursor */
    QelStatusEndOfFile = QEL_FOURCC('M', 'E', 'O', 'F'),      /* no record after the cursor */
    QelStatusNotIndexed = QEL_FOURCC('M', 'I', 'd', 'x'),     /* field not indexed */
    QelStatusMalformed = QEL_FOURCC('M', 'I', 'F', 't'),      /* search text malformed */
    QelStatusNotUnique = QEL_FOURCC('M', 'U', 'n', 'q'),      /* name or value already in use */
    /* Statuses of the reference host that the module passes on unread. */
    QelStatusNotAllowed = QEL_FOURCC('M', 'N', 'A', 'u'),    /* refused: path, access or right */
    QelStatusFailed = QEL_FOURCC('M', 'E', 'r', 'r'),        /* failed; the error text says why */
    QelStatusInUse = QEL_FOURCC('M', 'L', 'c', 'k'),         /* database locked by another user */
    QelStatusBadValue = QEL_FOURCC('M', 'V', 'a', 'l'),      /* a value that does not fit */
    QelStatusNotSupported = QEL_FOURCC('M', 'N', 'S', 'p')   /* service not offered here */
};

/* serviceDispatcher services. */
enum {
    QelServiceWriteOutput = QEL_FOURCC('M', 'W', 't', 'S'),
    QelServiceWriteLogEntry = QEL_FOURCC('M', 'W', 't', 'L'),
    QelServiceYield = QEL_FOURCC('M', 'Y', 'l', 'd'),
    QelServiceReportError = QEL_FOURCC('M', 'S', 'E', 'I'),
    QelServiceRegisterModuleName = QEL_FOURCC('M', 'R', 'M', 'N'),
    QelServiceRegisterModuleVersion = QEL_FOURCC('M', 'R', 'M', 'V'),
    QelServiceRegisterModuleVendor = QEL_FOURCC('M', 'R', 'M', 'A'),
    QelServiceRegisterVersionTracker = QEL_FOURCC('M', 'R', 'V', 't'),
    QelServiceRegisterTag = QEL_FOURCC('M', 'R', 'f', 'T'),
    QelServiceGetCurrentTag = QEL_FOURCC('M', 'T', 'a', 'g'),
    QelServiceGetTagParameter = QEL_FOURCC('M', 'T', 'P', 'm'),
    QelServiceGetTagParameterAt = QEL_FOURCC('M', 'T', 'P', 'I'),
    QelServiceGetTagBody = QEL_FOURCC('M', 'T', 'B', 'd'),
    QelServiceGetPathArgument = QEL_FOURCC('M', 'P', 'A', 'r'),
    QelServiceGetPostArgument = QEL_FOURCC('M', 'F', 'A', 'r'),
    QelServiceGetCgiVariable = QEL_FOURCC('M', 'C', 'G', 'I'),
    QelServiceSetPageVariable = QEL_FOURCC('M', 'S', 'P', 'V'),
    QelServiceGetPageVariable = QEL_FOURCC('M', 'G', 'P', 'V'),
    QelServiceResolvePath = QEL_FOURCC('M', 'R', 'C', 'P'),
    QelServiceGetLanguage = QEL_FOURCC('M', 'G', 'D', 'L'),
    QelServiceSetPreference = QEL_FOURCC('M', 'S', 'P', 'r'),
    QelServiceGetPreference = QEL_FOURCC('M', 'G', 'P', 'r'),
    QelServiceRemovePreference = QEL_FOURCC('M', 'R', 'P', 'r')
};

/* databaseDispatcher services. */
enum {
    QelDbStartSystem = QEL_FOURCC('M', 'I', 'n', 'i'),
    QelDbStopSystem = QEL_FOURCC('M', 'T', 'r', 'm'),
    QelDbCreateDatabase = QEL_FOURCC('M', 'D', 'C', 'r'),
    QelDbDeleteDatabase = QEL_FOURCC('M', 'D', 'D', 'l'),
    QelDbCountDatabases = QEL_FOURCC('M', 'D', 'C', 't'),
    QelDbGetDatabaseNameAt = QEL_FOURCC('M', 'D', 'N', 'I'),
    QelDbOpenDatabase = QEL_FOURCC('M', 'D', 'O', 'p'),
    QelDbCloseDatabase = QEL_FOURCC('M', 'D', 'C', 'l'),
    QelDbGetDatabaseName = QEL_FOURCC('M', 'D', 'N', 'm'),
    QelDbGetErrorText = QEL_FOURCC('M', 'D', 'E', 'I'),
    QelDbCountFields = QEL_FOURCC('M', 'F', 'C', 't'),
    QelDbGetFieldAt = QEL_FOURCC('M', 'F', 'I', 'I'),
    QelDbGetFieldInfo = QEL_FOURCC('M', 'F', 'F', 'I'),
    QelDbAddField = QEL_FOURCC('M', 'F', 'A', 'd'),
    QelDbDeleteField = QEL_FOURCC('M', 'F', 'D', 'l'),
    QelDbGetTypeInfo = QEL_FOURCC('M', 'D', 'F', 'N'),
    QelDbGetOdbcCapabilities = QEL_FOURCC('M', 'O', 'S', 'F'),
    QelDbGetOdbcCursorCapabilities = QEL_FOURCC('M', 'O', 'C', 'F'),
    QelDbCountOdbcTypes = QEL_FOURCC('M', 'O', 'F', 'C'),
    QelDbGetOdbcTypeAt = QEL_FOURCC('M', 'O', 'F', 'I'),
    QelDbGetOdbcTypeName = QEL_FOURCC('M', 'O', 'F', 'T'),
    QelDbCountRecords = QEL_FOURCC('M', 'R', 'C', 't'),
    QelDbNewRecord = QEL_FOURCC('M', 'R', 'C', 'r'),
    QelDbAddRecord = QEL_FOURCC('M', 'R', 'A', 'd'),
    QelDbUpdateRecord = QEL_FOURCC('M', 'R', 'U', 'p'),
    QelDbDeleteRecord = QEL_FOURCC('M', 'R', 'D', 'l'),
    QelDbDeleteAllRecords = QEL_FOURCC('M', 'R', 'D', 'A'),
    QelDbSetFieldValue = QEL_FOURCC('M', 'F', 'S', 'V'),
    QelDbGetFieldValue = QEL_FOURCC('M', 'F', 'G', 'V'),
    QelDbClearSearch = QEL_FOURCC('M', 'S', 'C', 'l'),
    QelDbSearch = QEL_FOURCC('M', 'S', 'E', 'c'),
    QelDbCountSearchResults = QEL_FOURCC('M', 'S', 'R', 'C'),
    QelDbMoveToFirstRecord = QEL_FOURCC('M', 'M', 'F', 'R'),
    QelDbMoveToLastRecord = QEL_FOURCC('M', 'M', 'L', 'R'),
    QelDbMoveToPreviousRecord = QEL_FOURCC('M', 'M', 'P', 'R'),
    QelDbMoveToNextRecord = QEL_FOURCC('M', 'M', 'N', 'R'),
    QelDbMoveToRecord = QEL_FOURCC('M', 'M', 'T', 'R'),
    QelDbJumpRecords = QEL_FOURCC('M', 'M', 'J', 'p'),
    QelDbExportRecords = QEL_FOURCC('M', 'E', 'x', 'p'),
    QelDbImportRecords = QEL_FOURCC('M', 'I', 'm', 'p')
};

/* The one log entry kind the module writes: an error entry. */
enum { QelLogKindError = QEL_FOURCC('M', 'L', 'g', 'E') };

/* Language codes answered by QelServiceGetLanguage. */
enum {
    QelLanguageEnglish = 0x01000000,
    QelLanguageFrench = 0x02000000,
    QelLanguageSpanish = 0x03000000
};

/* Tag registration flags. */
enum {
    QelTagFlagContainer = 0x00000010, /* body runs to the matching closing tag */
    QelTagFlagEmpty = 0x00000020      /* no closing tag */
};

/* Access modes of QelDbOpenDatabase. */
enum { QelAccessShared = 2, QelAccessExclusive = 3 };

/* Field info word. */
enum {
    QelFieldSizeMask = 0x0000FFFF,      /* maximum length or precision; 0 = implied */
    QelFieldTypeMask = 0x00FF0000,      /* type code, below, shifted by 16 */
    QelFieldTypeShift = 16,
    QelFieldAutoUnique = 0x01000000,    /* the host gives each new record a unique value */
    QelFieldIndexed = 0x02000000,
    QelFieldUnique = 0x04000000,
    QelFieldCaseSensitive = 0x08000000,
    QelFieldOdbcTypeKeyMask = 0x01FF0000 /* type code and auto-unique bit */
};

/* Type codes (bits 16-23 of the field info word). */
enum {
    QelTypeBoolean = 0x01,
    QelTypeInteger = 0x02,  /* signed 32-bit */
    QelTypeUInteger = 0x03, /* unsigned 32-bit */
    QelTypeFloat = 0x04,
    QelTypeNumber = 0x05,   /* exact decimal */
    QelTypeText = 0x06,
    QelTypeLongText = 0x07,
    /* ODBC SQL types: 0x40 + positive type number, 0x80 + magnitude of negative. */
    QelTypeSqlChar = 0x41,
    QelTypeSqlNumeric = 0x42,
    QelTypeSqlDecimal = 0x43,
    QelTypeSqlInteger = 0x44,
    QelTypeSqlSmallInt = 0x45,
    QelTypeSqlFloat = 0x46,
    QelTypeSqlReal = 0x47,
    QelTypeSqlDouble = 0x48,
    QelTypeSqlDateTime = 0x49,
    QelTypeSqlTime = 0x4A,
    QelTypeSqlTimestamp = 0x4B,
    QelTypeSqlVarChar = 0x4C,
    QelTypeSqlLongVarChar = 0x81,
    QelTypeSqlBinary = 0x82,
    QelTypeSqlVarBinary = 0x83,
    QelTypeSqlLongVarBinary = 0x84,
    QelTypeSqlBigInt = 0x85,
    QelTypeSqlTinyInt = 0x86,
    QelTypeSqlBit = 0x87,
    QelTypeSqlWChar = 0x88,
    QelTypeSqlWVarChar = 0x89,
    QelTypeSqlWLongVarChar = 0x8A,
    QelTypeSqlGuid = 0x8B
};

/* Value type codes, sent with every field value and record ID. */
enum {
    QelValueText = 0x20000000,     /* zero-terminated text */
    QelValueUnsigned = 0x30000000, /* uint32_t; also booleans (1 true, 0 false) */
    QelValueSigned = 0x40000000,   /* int32_t */
    QelValueDouble = 0x50000000    /* 64-bit IEEE double */
};

#ifdef __cplusplus
} /* extern "C" */
#endif

/* The block is the documented 32 bytes on 32-bit targets, 56 on 64-bit. */
#ifdef __cplusplus
#include <cstddef>
#define QEL_STATIC_ASSERT static_assert
#else
#include <stddef.h>
#define QEL_STATIC_ASSERT _Static_assert
#endif
#if UINTPTR_MAX == 0xFFFFFFFFu
QEL_STATIC_ASSERT(sizeof(QelRequest) == 32, "request block is 32 bytes");
QEL_STATIC_ASSERT(offsetof(QelRequest, hostData) == 8, "hostData at 8");
QEL_STATIC_ASSERT(offsetof(QelRequest, selector) == 12, "selector at 12");
QEL_STATIC_ASSERT(offsetof(QelRequest, serviceDispatcher) == 16, "serviceDispatcher at 16");
QEL_STATIC_ASSERT(offsetof(QelRequest, databaseDispatcher) == 20, "databaseDispatcher at 20");
QEL_STATIC_ASSERT(offsetof(QelRequest, allocateHook) == 24, "allocateHook at 24");
QEL_STATIC_ASSERT(offsetof(QelRequest, freeHook) == 28, "freeHook at 28");
#else
QEL_STATIC_ASSERT(sizeof(QelRequest) == 56, "request block is 56 bytes on 64-bit");
QEL_STATIC_ASSERT(offsetof(QelRequest, hostData) == 8, "hostData at 8");
QEL_STATIC_ASSERT(offsetof(QelRequest, selector) == 16, "selector at 16");
QEL_STATIC_ASSERT(offsetof(QelRequest, serviceDispatcher) == 24, "serviceDispatcher at 24");
QEL_STATIC_ASSERT(offsetof(QelRequest, freeHook) == 48, "freeHook at 48");
#endif

#endif /* QEL_QEL_H */
