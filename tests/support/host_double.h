/// \file
/// The host double: a scripted host for the module's unit tests.
///
/// A HostDouble plays the whole host side of include/qel/qel.h: it builds the
/// request block, answers both dispatchers from what the test scripted, keeps
/// a small in-memory database system, records every dispatcher call in order
/// with its decoded arguments, checks the calling protocol (size cells,
/// terminators, presets, unused arguments), and injects failures. The memory
/// hooks it hands to the module count live blocks and can fail the Nth
/// allocation. Ordinary C++17; it knows the module only through qel.h.
///
/// Example:
///
///     qeltest::HostDouble host;
///     host.SetTag("qelSearchDatabase");
///     host.AddParameter("databaseName", "People");
///     host.AddParameter("keyFieldName", "Name");
///     host.AddParameter("fieldValue", "Ann");
///     host.SetBody("<li>&qelDBField(Name);</li>");
///     qeltest::FakeDatabase &people = host.AddDatabase("People");
///     people.AddField("Name", qeltest::FieldInfo(QelTypeText, 40, QelFieldIndexed));
///     people.AddRecord({{"Name", "Ann"}});
///     people.AddRecord({{"Name", "Bob"}});
///
///     EXPECT_EQ(host.Process(QelSelectorTag), 0u);
///     EXPECT_EQ(host.Output(), "<li>Ann</li>");
///     EXPECT_EQ(host.LastCall("MSEc").texts[0], "Name = 'Ann'");
///     EXPECT_TRUE(host.ProtocolErrors().empty());
///
/// Text answers follow the buffer protocol: a text of n bytes fits a buffer
/// whose capacity cell holds at least n + 1; the double then writes the n
/// bytes and a 0 byte and sets the cell to n. Otherwise it answers 'MBtS' and
/// sets the cell to n + 1. ForceBufferTooSmall adds 'MBtS' answers on top.
///
/// Service codes are written as their four letters ("MSEc"); every call the
/// module makes is kept as a HostCall (see Calls(), CallCodes(), Trace()).
///
/// The fake database system, in brief:
/// - Databases (AddDatabase) hold typed fields and records whose values are
///   texts; typed reads convert ("1"/"true" read as 1 for booleans). Names of
///   databases and fields match without regard to case. Opening a name that
///   does not exist gives a new, empty database that 'MDCt' does not list
///   until it gets a field.
/// - The unique ID is the record's number (1, 2, ... never reused), named by
///   the 'MDOp' text (default "QELIDFIELD"); a real field of that name wins.
/// - On open the selection is every record in ID order. 'MSEc' understands
///   `field op value` terms (op: = <> != < <= > >= CONTAINS BEGINSWITH
///   ENDSWITH; value: 'quoted' with '' for a quote, or a bare number) joined
///   by AND and OR, NOT, parentheses, and ORDER BY f [DESC] {, f [DESC]};
///   an empty text selects all. An unknown field answers 'MNtF' (error text:
///   the name), a malformed text 'MIFt', a field not indexed 'MIdx' when the
///   database RequireIndexes. ScriptSearch overrides an exact criteria text.
/// - Moves: 'MMFR' on an empty selection 'MEOF', 'MMLR' 'MBOF'; a failed
///   'MMNR'/'MMPR' keeps the current record; 'MMJp' past the end 'MEOF' with
///   no current record; deleting the current record leaves the cursor in
///   the gap ('MMNR' gives the follower, 'MMPR' the one before).
/// - 'MRCr' starts a new record, 'MFSV' sets values on it (or on the current
///   record), 'MRAd' stores it (it becomes current), 'MRUp' stores changes.
///   Unique fields refuse a duplicate with 'MUnq'; a text longer than its
///   field's size answers 'MVal'; fields can be added or deleted only while
///   the database has no records. Every fake failure sets the 'MDEI' text.
/// - 'MExp' records the request (Exports()) and answers the selection size;
///   'MImp' records the path and answers SetImportAnswer.
#ifndef QEL_TESTS_SUPPORT_HOST_DOUBLE_H
#define QEL_TESTS_SUPPORT_HOST_DOUBLE_H

#include "qel/qel.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qeltest {

/// The module's entry point, as linked in or as loaded from a library.
using EntryPoint = uint32_t(QEL_CALL *)(QelRequest *);

/// "MTag" -> 0x4D546167. The text must have four bytes.
uint32_t Code(const std::string &fourLetters);
/// 0x4D546167 -> "MTag"; 0 -> "0"; other non-letter codes as 0x%08X.
std::string CodeText(uint32_t code);

/// A field info word: type code, size (length or precision) and flag bits
/// (QelFieldIndexed, QelFieldUnique, QelFieldAutoUnique, QelFieldCaseSensitive).
constexpr uint32_t FieldInfo(uint32_t typeCode, uint32_t size = 0, uint32_t flags = 0)
{
    return flags | (typeCode << QelFieldTypeShift) | (size & QelFieldSizeMask);
}

/// One dispatcher call as the module made it.
struct HostCall {
    std::string code;               ///< service code as text, e.g. "MSEc"
    bool database = false;          ///< true for databaseDispatcher
    std::vector<std::string> texts; ///< texts sent to the host, in argument order
    std::vector<uint32_t>
        cells; ///< number cells as sent (handle, index, mode, flags, presets...), in argument order
    std::vector<uint32_t> capacities; ///< capacity cells of the answer buffers, as sent
    std::string value;      ///< 'MFSV': the value sent, rendered as text ("12", "1.5", "Ann")
    uint32_t valueType = 0; ///< 'MFSV'/'MFGV': the value type cell
    std::vector<std::string> answers; ///< texts written back into the module's buffers
    uint32_t status = 0;              ///< what the double answered
    /// One line: MSEc("Name = 'Ann'") [1] -> 0
    std::string ToString() const;
};

/// A record of a fake database: field name -> value as text. Field names are
/// matched without regard to case.
struct FakeRecord {
    uint32_t id = 0; ///< the unique ID (auto-numbered from 1, never reused)
    std::vector<std::pair<std::string, std::string>> values;
    /// The value of a field, or null when the record has none.
    const std::string *Find(const std::string &field) const;
    void Set(const std::string &field, const std::string &value);
};

/// A field of a fake database.
struct FakeField {
    std::string name;
    uint32_t info = 0; ///< field info word (FieldInfo)
};

/// An in-memory database of the double's database system. Values are held as
/// text and converted on typed reads and writes. The unique-ID field (named
/// at 'MDOp', default "QELIDFIELD") always exists for 'MFFI', 'MFGV', 'MMTR'
/// and 'MRDl' and is not counted by 'MFCt'.
class FakeDatabase {
public:
    explicit FakeDatabase(std::string name) : name_(std::move(name)) {}

    const std::string &Name() const { return name_; }
    /// Adds a field (no check: the script is trusted).
    FakeDatabase &AddField(const std::string &name, uint32_t info);
    /// Adds a record with the next ID; returns the ID.
    uint32_t AddRecord(std::initializer_list<std::pair<std::string, std::string>> values);
    uint32_t AddRecord(const std::vector<std::pair<std::string, std::string>> &values);
    const std::vector<FakeField> &Fields() const { return fields_; }
    const std::vector<FakeRecord> &Records() const { return records_; }
    std::vector<FakeRecord> &Records() { return records_; }
    /// The record with this ID, or null.
    const FakeRecord *RecordWithId(uint32_t id) const;
    /// The field of this name (any case), or null.
    const FakeField *FindField(const std::string &name) const;
    /// When set, 'MSEc' answers 'MIdx' for a condition on a field that is not
    /// indexed, as the internal engine does. Off by default.
    void RequireIndexes(bool on) { requireIndexes_ = on; }

private:
    friend class HostDouble;
    std::string name_;
    std::vector<FakeField> fields_;
    std::vector<FakeRecord> records_;
    uint32_t nextId_ = 1;
    std::map<std::string, uint32_t> counters_; ///< last value given per auto-unique field
    bool requireIndexes_ = false;
    bool stored_ = true; ///< false for a name opened but never given fields
};

/// An export the module asked for ('MExp').
struct FakeExport {
    std::string database;            ///< name of the open database
    std::string path;                ///< path text as sent
    std::string fields;              ///< field list as sent (may be "")
    std::vector<uint32_t> recordIds; ///< the selection at the time, in order
};

/// An error report ('MSEI').
struct ErrorReport {
    std::string message;
    std::string hint;
};

/// Raw view of one call, for OnService handlers: a[1] .. a[6] are the
/// arguments as passed (a[0] unused).
struct RawCall {
    uint32_t service = 0;
    bool database = false;
    QelArg a[7] = {};
    /// Text sent at argument i with its size cell at i + 1 (counting the
    /// terminator unless withoutTerminator).
    std::string Text(int i, bool withoutTerminator = false) const;
    uint32_t Cell(int i) const; ///< the 32-bit cell at argument i
    void SetCell(int i, uint32_t v) const;
    /// Answers a text into the buffer at argument i with its capacity cell at
    /// i + 1, following the buffer protocol; returns 0 or 'MBtS'.
    uint32_t Answer(int i, const std::string &text) const;
};

/// The host's side of the memory hooks. Shared by every HostDouble, since the
/// module keeps one pair of hooks for all requests. Thread-safe.
class HostMemory {
public:
    static QelAllocateHook AllocateHook();
    static QelFreeHook FreeHook();
    /// Blocks handed out by the hook and not yet given back.
    static long LiveBlocks();
    /// Allocations made through the hook so far (failed ones included).
    static long AllocationCount();
    /// Makes the nth allocation from now fail (1 = the next one); 0 disarms.
    static void FailAllocation(long nth);
    /// Whether an armed failure has been met since it was armed.
    static bool FailureMet();
    /// Frees of addresses the hook never handed out (or handed out twice).
    static long BadFrees();
};

/// A scripted host. One per test (or per thread): each double answers only
/// the requests whose hostData is its own.
class HostDouble {
public:
    HostDouble();
    ~HostDouble();
    HostDouble(const HostDouble &) = delete;
    HostDouble &operator=(const HostDouble &) = delete;

    // ---- Driving the module -------------------------------------------------

    /// The request block for a selector: hostData is this double, both
    /// dispatchers and (unless WithoutHooks) both memory hooks are set.
    QelRequest &Request(uint32_t selector);
    /// Calls the entry point (ProcessQelRequest unless SetEntryPoint) with
    /// Request(selector) and returns its answer.
    uint32_t Process(uint32_t selector);
    /// Drives a library loaded by hand instead of the linked-in entry point.
    void SetEntryPoint(EntryPoint entry) { entry_ = entry; }
    /// Hands null hooks to the module (a host that supplies none).
    void WithoutHooks() { hooks_ = false; }

    // ---- Script: the page and the request -----------------------------------

    /// The current tag's name as written in the page ('MTag').
    void SetTag(const std::string &name) { tag_ = name; }
    /// Appends a tag parameter; names repeat; matched without regard to case.
    /// A parameter without a value in the page is AddParameter(name, "").
    void AddParameter(const std::string &name, const std::string &value);
    /// The tag's body ('MTBd').
    void SetBody(const std::string &body) { body_ = body; }
    /// Query-string argument ('MPAr'); names exact, repeats by occurrence.
    void AddPathArgument(const std::string &name, const std::string &value);
    /// Posted form argument ('MFAr'). A name whose every posted value is
    /// empty counts as not posted; otherwise every occurrence is answered by
    /// index, empty ones included.
    void AddPostArgument(const std::string &name, const std::string &value);
    void SetCgiVariable(const std::string &name, const std::string &value);
    void SetPageVariable(const std::string &name, const std::string &value);
    /// Stored preference ('MGPr'); names exact.
    void SetPreference(const std::string &name, const std::string &value);
    /// Language code answered by 'MGDL' (default QelLanguageEnglish).
    void SetLanguage(uint32_t code) { language_ = code; }
    /// 'MGDL' answers 0 and leaves the cell as the module preset it.
    void LeaveLanguageCellAlone() { language_.reset(); }
    /// 'MRCP' answers prefix + path for a relative path without "..", and
    /// refuses others with 'MNAu'. Default prefix "/site/.qel/transfers/".
    void SetTransferFolder(const std::string &prefix) { transferFolder_ = prefix; }

    // ---- Script: the database system ----------------------------------------

    /// Adds a stored database (listed by 'MDCt'/'MDNI').
    FakeDatabase &AddDatabase(const std::string &name);
    /// Databases made from here on (added, created or opened) search
    /// indexed fields only, as the internal databases do.
    void RequireIndexesByDefault(bool on) { requireIndexesByDefault_ = on; }
    /// The database of this name (any case), or null.
    FakeDatabase *FindDatabase(const std::string &name);
    /// Error text answered by 'MDEI' until the next fake failure sets another.
    void SetDatabaseErrorText(const std::string &text) { errorText_ = text; }
    /// Answer for every 'MSEc' whose criteria text equals the given one
    /// exactly: status and the IDs of the selection (of the open database).
    void ScriptSearch(const std::string &criteria, uint32_t status, std::vector<uint32_t> ids = {});
    /// 'MExp' answers this status and count instead of 0 and the selection size.
    void SetExportAnswer(uint32_t status, uint32_t count);
    /// 'MImp' answers this status and count (default 0 and 0).
    void SetImportAnswer(uint32_t status, uint32_t count);
    void SetOdbcCapabilities(uint32_t sqlWord, uint32_t cursorWord);
    /// Appends a field type of the data source ('MOFC', 'MOFI', 'MOFT').
    void AddOdbcType(const std::string &name, uint32_t info);

    // ---- Failure injection --------------------------------------------------

    /// Makes service `code` answer `status` without doing anything: after
    /// `skip` calls that work, for `times` calls (-1: for ever).
    void Fail(const std::string &code, uint32_t status, int times = -1, int skip = 0);
    /// The next `times` text answers of service `code` are 'MBtS' with the
    /// needed size, even when the text would fit.
    void ForceBufferTooSmall(const std::string &code, int times = 1);
    /// Takes over a service: the handler answers instead of the double
    /// (return HostDouble::kDefault to let the double answer as usual). The
    /// call is still recorded.
    void OnService(const std::string &code, std::function<uint32_t(const RawCall &)> handler);
    static constexpr uint32_t kDefault = 0xFFFFFFFFu;

    // ---- What the module did ------------------------------------------------

    /// Every call in order.
    const std::vector<HostCall> &Calls() const { return calls_; }
    /// The codes of every call in order, e.g. {"MTag", "MGPr", "MWtS"}.
    std::vector<std::string> CallCodes() const;
    /// The calls of one service, in order.
    std::vector<HostCall> CallsTo(const std::string &code) const;
    /// The last call of one service (an empty HostCall when none).
    HostCall LastCall(const std::string &code) const;
    /// One line per call (HostCall::ToString).
    std::string Trace() const;
    /// Forgets the recorded calls, output, reports and log entries (the
    /// script and the databases stay).
    void ClearRecord();

    /// Everything written with 'MWtS', concatenated.
    const std::string &Output() const { return output_; }
    /// Number of 'MWtS' calls.
    int OutputCalls() const { return outputCalls_; }
    const std::vector<ErrorReport> &ErrorReports() const { return errors_; }
    /// Texts of 'MWtL' entries (the kind cell is checked to be 'MLgE').
    const std::vector<std::string> &LogEntries() const { return log_; }
    int Yields() const { return yields_; }
    /// A page variable as the module left it, or null.
    const std::string *PageVariable(const std::string &name) const;
    /// A stored preference, or null when absent.
    const std::string *Preference(const std::string &name) const;

    /// Registration ('MRMN', 'MRMV', 'MRMA', 'MRVt', 'MRfT').
    const std::string &ModuleName() const { return moduleName_; }
    const std::string &ModuleVersion() const { return moduleVersion_; }
    const std::string &ModuleVendor() const { return moduleVendor_; }
    const std::string &VersionTracker() const { return versionTracker_; }
    /// Tags registered, with their flags, in order.
    const std::vector<std::pair<std::string, uint32_t>> &RegisteredTags() const { return tags_; }

    /// The database system: started ('MIni') and not yet stopped ('MTrm').
    bool DatabaseSystemRunning() const { return dbRunning_; }
    /// The connection text of the last 'MIni' ("" for internal databases).
    const std::string &ConnectionText() const { return connection_; }
    /// Handles opened and not closed.
    int OpenHandles() const;
    const std::vector<FakeExport> &Exports() const { return exports_; }
    /// Paths of 'MImp' calls.
    const std::vector<std::string> &Imports() const { return imports_; }

    /// Breaches of the calling protocol: a size cell that does not match its
    /// text, a missing terminator, a preset cell not 0, an argument that
    /// should be 0, an unknown service. Empty when the module behaved.
    const std::vector<std::string> &ProtocolErrors() const { return protocolErrors_; }

private:
    struct Handle;
    struct FailRule {
        uint32_t status;
        int times;
        int skip;
    };
    struct ScriptedSearch {
        std::string criteria;
        uint32_t status;
        std::vector<uint32_t> ids;
    };

    static uint32_t QEL_CALL ServiceEntry(QelArg hostData, uint32_t service, QelArg a1, QelArg a2,
                                          QelArg a3, QelArg a4, QelArg a5);
    static uint32_t QEL_CALL DatabaseEntry(QelArg hostData, uint32_t service, QelArg a1, QelArg a2,
                                           QelArg a3, QelArg a4, QelArg a5, QelArg a6);
    uint32_t Dispatch(RawCall &raw);
    uint32_t Serve(const RawCall &raw, HostCall &call);
    uint32_t ServePage(const RawCall &raw, HostCall &call);
    uint32_t ServeDatabase(const RawCall &raw, HostCall &call);
    void Decode(const RawCall &raw, HostCall &call);
    uint32_t AnswerText(const RawCall &raw, HostCall &call, int i, const std::string &text);
    void Breach(const HostCall &call, const std::string &what);
    Handle *HandleAt(const RawCall &raw, HostCall &call);
    uint32_t SearchIn(Handle &h, const std::string &criteria);
    uint32_t ServeFieldValue(const RawCall &raw, HostCall &call, Handle &h);
    uint32_t DbFail(uint32_t status, const std::string &text);

    QelRequest request_{};
    EntryPoint entry_;
    bool hooks_ = true;

    std::string tag_;
    std::vector<std::pair<std::string, std::string>> parameters_;
    std::string body_;
    std::vector<std::pair<std::string, std::string>> pathArgs_;
    std::vector<std::pair<std::string, std::string>> postArgs_;
    std::map<std::string, std::string> cgi_;
    std::map<std::string, std::string> pageVars_;
    std::map<std::string, std::string> prefs_;
    std::optional<uint32_t> language_ = static_cast<uint32_t>(QelLanguageEnglish);
    std::string transferFolder_ = "/site/.qel/transfers/";

    std::vector<std::unique_ptr<FakeDatabase>> databases_;
    std::vector<std::unique_ptr<Handle>> handles_;
    std::string errorText_;
    std::vector<ScriptedSearch> scriptedSearches_;
    std::optional<std::pair<uint32_t, uint32_t>> exportAnswer_;
    std::pair<uint32_t, uint32_t> importAnswer_{0, 0};
    uint32_t odbcSql_ = 0, odbcCursor_ = 0;
    std::vector<FakeField> odbcTypes_;
    bool dbRunning_ = false;
    bool requireIndexesByDefault_ = false;
    std::string connection_;

    std::map<uint32_t, FailRule> fails_;
    std::map<uint32_t, int> forcedTooSmall_;
    std::map<uint32_t, std::function<uint32_t(const RawCall &)>> handlers_;

    std::vector<HostCall> calls_;
    std::string output_;
    int outputCalls_ = 0;
    std::vector<ErrorReport> errors_;
    std::vector<std::string> log_;
    int yields_ = 0;
    std::string moduleName_, moduleVersion_, moduleVendor_, versionTracker_;
    std::vector<std::pair<std::string, uint32_t>> tags_;
    std::vector<FakeExport> exports_;
    std::vector<std::string> imports_;
    std::vector<std::string> protocolErrors_;
};

} // namespace qeltest

#endif
