/*
 * qel.h: the whole boundary between the database module and its host.
 *
 * Everything a host and the module share stands here: the request block, the
 * two service dispatchers, the memory hooks, the entry point, and the
 * four-character codes, value type codes and field info bits that cross the
 * boundary. The header is self-contained C; it includes <stdint.h> for its
 * types and <stddef.h> (<cstddef> in C++) for the layout checks at its end.
 *
 * Ownership, once for all: the request block, the dispatchers and the hooks
 * belong to the host and are valid during one call of ProcessQelRequest.
 * Every buffer and cell the module passes to a dispatcher belongs to the
 * module and is freed after the call; the host keeps no address past it.
 * Memory obtained from allocateHook goes back only through freeHook.
 *
 * Service arguments (the comment beside each service code below; "a2 in"
 * is read by the host, "out" written by it, "in/out" both). Every address
 * is the module's, valid during the call only; 0 stands for an unused
 * argument. The size-cell rule, the same for every service:
 *   - a text sent is its bytes and a size cell holding length + 1 (the
 *     terminating zero counted), except where the comment says "length";
 *   - an answer buffer is its address and a capacity cell holding its size
 *     in bytes. The host writes the answer's bytes and sets the cell to their
 *     count; when they do not fit it writes nothing, sets the cell to the
 *     capacity it needs and answers QelStatusBufferTooSmall ('MBtS'). The
 *     module then calls once more with a buffer of exactly that capacity;
 *   - a number cell is a 32-bit cell; "out" cells are preset to 0.
 * (bridge/service_layouts.h holds the same layouts as a table, the one list
 * of services; a test holds these comments to it.)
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
#define QEL_FOURCC(a, b, c, d)                                                    \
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
 * QelResultException, QelResultUnhandled or the tag handler's status.
 * Never throws. */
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
    QelResultException = QEL_FOURCC('M', 'U', 'n', 'k'), /* an exception reached the entry */
    QelResultUnhandled = QEL_FOURCC('M', 'U', 'n', 'F')  /* selector not handled */
};

/* Statuses answered by the host's dispatchers. */
enum {
    QelStatusBufferTooSmall = QEL_FOURCC('M', 'B', 't', 'S'), /* size cell: the capacity needed */
    QelStatusNotFound = QEL_FOURCC('M', 'N', 't', 'F'),       /* field, database or argument */
    QelStatusBeginOfFile = QEL_FOURCC('M', 'B', 'O', 'F'),    /* no record before the cursor */
    QelStatusEndOfFile = QEL_FOURCC('M', 'E', 'O', 'F'),      /* no record after the cursor */
    QelStatusNotIndexed = QEL_FOURCC('M', 'I', 'd', 'x'),     /* field not indexed */
    QelStatusMalformed = QEL_FOURCC('M', 'I', 'F', 't'),      /* search text malformed */
    QelStatusNotUnique = QEL_FOURCC('M', 'U', 'n', 'q'),      /* name or value already in use */
    /* Statuses of the reference host that the module passes on unread. */
    QelStatusNotAllowed = QEL_FOURCC('M', 'N', 'A', 'u'),  /* refused: path, access or right */
    QelStatusFailed = QEL_FOURCC('M', 'E', 'r', 'r'),      /* failed; the error text says why */
    QelStatusInUse = QEL_FOURCC('M', 'L', 'c', 'k'),       /* database locked by another user */
    QelStatusBadValue = QEL_FOURCC('M', 'V', 'a', 'l'),    /* a value that does not fit */
    QelStatusNotSupported = QEL_FOURCC('M', 'N', 'S', 'p') /* service not offered here */
};

/* serviceDispatcher services. */
enum {
    /* a1 text in, a2 its length cell in (length only, no zero) */
    QelServiceWriteOutput = QEL_FOURCC('M', 'W', 't', 'S'),
    /* a1 text in, a2 size in, a5 log kind in (QelLogKindError) */
    QelServiceWriteLogEntry = QEL_FOURCC('M', 'W', 't', 'L'),
    /* no arguments */
    QelServiceYield = QEL_FOURCC('M', 'Y', 'l', 'd'),
    /* a1 message in, a2 size in, a3 hint in, a4 size in */
    QelServiceReportError = QEL_FOURCC('M', 'S', 'E', 'I'),
    /* a1 name in, a2 size in */
    QelServiceRegisterModuleName = QEL_FOURCC('M', 'R', 'M', 'N'),
    /* a1 version in, a2 size in */
    QelServiceRegisterModuleVersion = QEL_FOURCC('M', 'R', 'M', 'V'),
    /* a1 vendor in, a2 size in */
    QelServiceRegisterModuleVendor = QEL_FOURCC('M', 'R', 'M', 'A'),
    /* a1 address in, a2 size in */
    QelServiceRegisterVersionTracker = QEL_FOURCC('M', 'R', 'V', 't'),
    /* a1 tag name in, a2 size in, a5 QelTagFlag* bits in */
    QelServiceRegisterTag = QEL_FOURCC('M', 'R', 'f', 'T'),
    /* a1 buffer out (tag name), a2 capacity in/out */
    QelServiceGetCurrentTag = QEL_FOURCC('M', 'T', 'a', 'g'),
    /* a1 name in, a2 size in, a3 buffer out, a4 capacity in/out, a5 index in */
    QelServiceGetTagParameter = QEL_FOURCC('M', 'T', 'P', 'm'),
    /* a1 name buffer out, a2 capacity in/out, a3 value buffer out, a4 capacity in/out, a5 position in */
    QelServiceGetTagParameterAt = QEL_FOURCC('M', 'T', 'P', 'I'),
    /* a1 buffer out, a2 capacity in/out */
    QelServiceGetTagBody = QEL_FOURCC('M', 'T', 'B', 'd'),
    /* a1 name in, a2 size in, a3 buffer out, a4 capacity in/out, a5 index in */
    QelServiceGetPathArgument = QEL_FOURCC('M', 'P', 'A', 'r'),
    /* a1 name in, a2 size in, a3 buffer out, a4 capacity in/out, a5 index in */
    QelServiceGetPostArgument = QEL_FOURCC('M', 'F', 'A', 'r'),
    /* a1 name in, a2 size in, a3 buffer out, a4 capacity in/out */
    QelServiceGetCgiVariable = QEL_FOURCC('M', 'C', 'G', 'I'),
    /* a1 name in, a2 size in, a3 value in, a4 size in */
    QelServiceSetPageVariable = QEL_FOURCC('M', 'S', 'P', 'V'),
    /* a1 name in, a2 size in, a3 buffer out, a4 capacity in/out */
    QelServiceGetPageVariable = QEL_FOURCC('M', 'G', 'P', 'V'),
    /* a1 buffer in/out (the path, rewritten resolved), a2 size in, capacity in/out */
    QelServiceResolvePath = QEL_FOURCC('M', 'R', 'C', 'P'),
    /* a5 language cell out (QelLanguage*) */
    QelServiceGetLanguage = QEL_FOURCC('M', 'G', 'D', 'L'),
    /* a1 name in, a2 size in, a3 value in, a4 size in */
    QelServiceSetPreference = QEL_FOURCC('M', 'S', 'P', 'r'),
    /* a1 name in, a2 size in, a3 buffer out, a4 capacity in/out */
    QelServiceGetPreference = QEL_FOURCC('M', 'G', 'P', 'r'),
    /* a1 name in, a2 size in */
    QelServiceRemovePreference = QEL_FOURCC('M', 'R', 'P', 'r')
};

/* databaseDispatcher services. */
enum {
    /* a2 "source,user,password" in or 0 (internal databases), a3 size in */
    QelDbStartSystem = QEL_FOURCC('M', 'I', 'n', 'i'),
    /* no arguments */
    QelDbStopSystem = QEL_FOURCC('M', 'T', 'r', 'm'),
    /* a2 name in, a3 size in */
    QelDbCreateDatabase = QEL_FOURCC('M', 'D', 'C', 'r'),
    /* a2 name in, a3 size in */
    QelDbDeleteDatabase = QEL_FOURCC('M', 'D', 'D', 'l'),
    /* a6 count out */
    QelDbCountDatabases = QEL_FOURCC('M', 'D', 'C', 't'),
    /* a2 buffer out, a3 capacity in/out, a6 index in */
    QelDbGetDatabaseNameAt = QEL_FOURCC('M', 'D', 'N', 'I'),
    /* a1 handle cell out, a2 name in, a3 size in, a4 unique-ID field in, a5 size in, a6 QelAccess* in */
    QelDbOpenDatabase = QEL_FOURCC('M', 'D', 'O', 'p'),
    /* a1 handle in */
    QelDbCloseDatabase = QEL_FOURCC('M', 'D', 'C', 'l'),
    /* a1 handle in, a2 buffer out, a3 capacity in/out */
    QelDbGetDatabaseName = QEL_FOURCC('M', 'D', 'N', 'm'),
    /* a1 handle in (0: the system), a2 buffer out, a3 capacity in/out */
    QelDbGetErrorText = QEL_FOURCC('M', 'D', 'E', 'I'),
    /* a1 handle in, a6 count out */
    QelDbCountFields = QEL_FOURCC('M', 'F', 'C', 't'),
    /* a1 handle in, a2 buffer out (field name), a3 capacity in/out, a6 index in */
    QelDbGetFieldAt = QEL_FOURCC('M', 'F', 'I', 'I'),
    /* a1 handle in, a2 field in, a3 size in, a6 field info out */
    QelDbGetFieldInfo = QEL_FOURCC('M', 'F', 'F', 'I'),
    /* a1 handle in, a2 field in, a3 size in, a6 field info in */
    QelDbAddField = QEL_FOURCC('M', 'F', 'A', 'd'),
    /* a1 handle in, a2 field in, a3 size in */
    QelDbDeleteField = QEL_FOURCC('M', 'F', 'D', 'l'),
    /* a2 type name in, a3 size in, a6 field info out */
    QelDbGetTypeInfo = QEL_FOURCC('M', 'D', 'F', 'N'),
    /* a6 capability bits out */
    QelDbGetOdbcCapabilities = QEL_FOURCC('M', 'O', 'S', 'F'),
    /* a6 cursor capability bits out */
    QelDbGetOdbcCursorCapabilities = QEL_FOURCC('M', 'O', 'C', 'F'),
    /* a6 count out */
    QelDbCountOdbcTypes = QEL_FOURCC('M', 'O', 'F', 'C'),
    /* a1 index in, a2 buffer out (type name), a3 capacity in/out, a6 field info out */
    QelDbGetOdbcTypeAt = QEL_FOURCC('M', 'O', 'F', 'I'),
    /* a1 type key in, a2 buffer out (type name), a3 capacity in/out, a6 field info out */
    QelDbGetOdbcTypeName = QEL_FOURCC('M', 'O', 'F', 'T'),
    /* a1 handle in, a6 count out */
    QelDbCountRecords = QEL_FOURCC('M', 'R', 'C', 't'),
    /* a1 handle in */
    QelDbNewRecord = QEL_FOURCC('M', 'R', 'C', 'r'),
    /* a1 handle in */
    QelDbAddRecord = QEL_FOURCC('M', 'R', 'A', 'd'),
    /* a1 handle in */
    QelDbUpdateRecord = QEL_FOURCC('M', 'R', 'U', 'p'),
    /* a1 handle in, a2 record ID in, a3 its length cell in (length only), a6 QelValueText in */
    QelDbDeleteRecord = QEL_FOURCC('M', 'R', 'D', 'l'),
    /* a1 handle in */
    QelDbDeleteAllRecords = QEL_FOURCC('M', 'R', 'D', 'A'),
    /* a1 handle in, a2 field in, a3 size in, a4 value in, a5 its size in bytes, a6 QelValue* in */
    QelDbSetFieldValue = QEL_FOURCC('M', 'F', 'S', 'V'),
    /* a1 handle in, a2 field in, a3 size in, a4 value buffer out, a5 capacity in/out, a6 QelValue* in */
    QelDbGetFieldValue = QEL_FOURCC('M', 'F', 'G', 'V'),
    /* a1 handle in */
    QelDbClearSearch = QEL_FOURCC('M', 'S', 'C', 'l'),
    /* a1 handle in, a2 criteria in, a3 size in */
    QelDbSearch = QEL_FOURCC('M', 'S', 'E', 'c'),
    /* a1 handle in, a6 count out */
    QelDbCountSearchResults = QEL_FOURCC('M', 'S', 'R', 'C'),
    /* a1 handle in */
    QelDbMoveToFirstRecord = QEL_FOURCC('M', 'M', 'F', 'R'),
    /* a1 handle in */
    QelDbMoveToLastRecord = QEL_FOURCC('M', 'M', 'L', 'R'),
    /* a1 handle in */
    QelDbMoveToPreviousRecord = QEL_FOURCC('M', 'M', 'P', 'R'),
    /* a1 handle in */
    QelDbMoveToNextRecord = QEL_FOURCC('M', 'M', 'N', 'R'),
    /* a1 handle in, a2 record ID in, a3 its length cell in (length only), a6 QelValueText in */
    QelDbMoveToRecord = QEL_FOURCC('M', 'M', 'T', 'R'),
    /* a1 handle in, a6 count in */
    QelDbJumpRecords = QEL_FOURCC('M', 'M', 'J', 'p'),
    /* a1 handle in, a2 path in, a3 size in, a4 field list in, a5 size in, a6 count out */
    QelDbExportRecords = QEL_FOURCC('M', 'E', 'x', 'p'),
    /* a1 handle in, a2 path in, a3 size in, a6 count out */
    QelDbImportRecords = QEL_FOURCC('M', 'I', 'm', 'p')
};

/* The one log entry kind the module writes: an error entry. */
enum {
    QelLogKindError = QEL_FOURCC('M', 'L', 'g', 'E')
};

/* Language codes answered by QelServiceGetLanguage. */
enum {
    QelLanguageEnglish = 0x01000000,
    QelLanguageFrench = 0x02000000,
    QelLanguageSpanish = 0x03000000
};

/* Tag registration flags. */
enum {
    QelTagFlagReadsBody = 0x00000002, /* the module reads the body ('MTBd') */
    QelTagFlagContainer = 0x00000010, /* body runs to the matching closing tag */
    QelTagFlagEmpty = 0x00000020      /* no closing tag */
};

/* Bits of the SQL capability word ('MOSF'): what the data source can do. */
enum {
    QelOdbcCreateTable = 0x0001,     /* CREATE TABLE */
    QelOdbcDropTable = 0x0002,       /* DROP TABLE */
    QelOdbcAddColumn = 0x0004,       /* ALTER TABLE ... ADD COLUMN */
    QelOdbcDropColumn = 0x0008,      /* ALTER TABLE ... DROP COLUMN */
    QelOdbcAddUniqueColumn = 0x0010, /* ADD COLUMN ... CONSTRAINT in one statement */
    QelOdbcListTables = 0x0020,      /* SQLTables */
    QelOdbcListColumns = 0x0040,     /* SQLColumns */
    QelOdbcGetAnyColumn = 0x0100,    /* SQLGetData on any column */
    QelOdbcGetBoundColumn = 0x0200,  /* SQLGetData on a bound column */
    QelOdbcGetAnyOrder = 0x0400,     /* SQLGetData in any column order */
    QelOdbcCountRecords = 0x0800     /* SELECT Count(*) */
};

/* Bits of the cursor capability word ('MOCF'): the cursors and their moves. */
enum {
    QelOdbcStaticCursor = 0x0001,
    QelOdbcStaticNext = 0x0002,
    QelOdbcStaticAbsolute = 0x0004,
    QelOdbcStaticRelative = 0x0008,
    QelOdbcKeysetCursor = 0x0010,
    QelOdbcKeysetNext = 0x0020,
    QelOdbcKeysetAbsolute = 0x0040,
    QelOdbcKeysetRelative = 0x0080,
    QelOdbcDynamicCursor = 0x0100,
    QelOdbcDynamicNext = 0x0200,
    QelOdbcDynamicAbsolute = 0x0400,
    QelOdbcDynamicRelative = 0x0800,
    QelOdbcForwardOnlyCursor = 0x1000,
    QelOdbcForwardOnlyNext = 0x2000
};

/* Access modes of QelDbOpenDatabase. */
enum {
    QelAccessShared = 2,
    QelAccessExclusive = 3
};

/* Field info word. */
enum {
    QelFieldSizeMask = 0x0000FFFF, /* maximum length or precision; 0 = implied */
    QelFieldTypeMask = 0x00FF0000, /* type code, below, shifted by 16 */
    QelFieldTypeShift = 16,
    QelFieldAutoUnique = 0x01000000, /* the host gives each new record a unique value */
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
    QelTypeNumber = 0x05, /* exact decimal */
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
