// The host double: the script a test sets up (tags, arguments, variables,
// preferences, scripted failures) and the record of the calls the module
// made. The fake database, the protocol checks and the memory hooks have
// files of their own. See host_double.h for the contract.
#include "tests/support/host_double.h"
#include "tests/support/host_double_internal.h"

#include <algorithm>

namespace qeltest {

using namespace detail;

// ---- Small helpers -----------------------------------------------------------

uint32_t Code(const std::string &f)
{
    // Any other length gives 0, the same value that CodeText prints as "0".
    if (f.size() != 4)
        return 0;
    return QEL_FOURCC(f[0], f[1], f[2], f[3]);
}

std::string CodeText(uint32_t code)
{
    if (code == 0)
        return "0";
    std::string s;
    // Goes from the highest byte to the lowest, so the letters come out in the order Code took
    // them. One unprintable byte drops the letters gathered so far and the whole code is shown in
    // hex.
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = static_cast<char>((code >> shift) & 0xFF);
        if (!std::isprint(static_cast<unsigned char>(c))) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "0x%08X", code);
            return buf;
        }
        s += c;
    }
    return s;
}

// ---- HostDouble: script ----------------------------------------------------------

HostDouble::HostDouble() : entry_(&ProcessQelRequest) {}
HostDouble::~HostDouble() = default;

// Every call resets and refills the one block this double owns, so a reference from an earlier
// call sees the new contents.
QelRequest &HostDouble::Request(uint32_t selector)
{
    request_ = QelRequest{};
    // The dispatchers are static functions; this address, handed back to them as their first
    // argument, is what ties a call to its double.
    request_.hostData = reinterpret_cast<QelArg>(this);
    request_.selector = selector;
    request_.serviceDispatcher = &HostDouble::ServiceEntry;
    request_.databaseDispatcher = &HostDouble::DatabaseEntry;
    request_.allocateHook = hooks_ ? HostMemory::AllocateHook() : nullptr;
    request_.freeHook = hooks_ ? HostMemory::FreeHook() : nullptr;
    return request_;
}

// Builds a fresh block through Request, so changes a test made to an earlier block are lost. A
// test that needs an altered block has to pass it to the entry point itself.
uint32_t HostDouble::Process(uint32_t selector)
{
    return entry_(&Request(selector));
}

void HostDouble::AddParameter(const std::string &name, const std::string &value)
{
    parameters_.emplace_back(name, value);
}
void HostDouble::AddPathArgument(const std::string &name, const std::string &value)
{
    pathArgs_.emplace_back(name, value);
}
void HostDouble::AddPostArgument(const std::string &name, const std::string &value)
{
    postArgs_.emplace_back(name, value);
}
void HostDouble::SetCgiVariable(const std::string &name, const std::string &value)
{
    cgi_[name] = value;
}
void HostDouble::SetPageVariable(const std::string &name, const std::string &value)
{
    pageVars_[name] = value;
}
void HostDouble::SetPreference(const std::string &name, const std::string &value)
{
    prefs_[name] = value;
}

FakeDatabase &HostDouble::AddDatabase(const std::string &name)
{
    // Each database is allocated on its own, so the returned reference stays good when the list
    // grows.
    databases_.push_back(std::make_unique<FakeDatabase>(name));
    databases_.back()->RequireIndexes(requireIndexesByDefault_);
    return *databases_.back();
}

FakeDatabase *HostDouble::FindDatabase(const std::string &name)
{
    // With two databases of the same name, the one added first is found.
    for (auto &db : databases_) {
        if (SameIgnoringCase(db->Name(), name))
            return db.get();
    }
    return nullptr;
}

void HostDouble::ScriptSearch(const std::string &criteria, uint32_t status,
                              std::vector<uint32_t> ids)
{
    scriptedSearches_.push_back({criteria, status, std::move(ids)});
}
void HostDouble::SetExportAnswer(uint32_t status, uint32_t count)
{
    exportAnswer_ = {status, count};
}
void HostDouble::SetImportAnswer(uint32_t status, uint32_t count)
{
    importAnswer_ = {status, count};
}
void HostDouble::SetOdbcCapabilities(uint32_t sqlWord, uint32_t cursorWord)
{
    odbcSql_ = sqlWord;
    odbcCursor_ = cursorWord;
}
void HostDouble::AddOdbcType(const std::string &name, uint32_t info)
{
    odbcTypes_.push_back({name, info});
}

void HostDouble::Fail(const std::string &code, uint32_t status, int times, int skip)
{
    // A second rule for the same code replaces the first, with its remaining counts.
    fails_[Code(code)] = FailRule{status, times, skip};
}
void HostDouble::ForceBufferTooSmall(const std::string &code, int times)
{
    // Unlike Fail, repeated calls add up: 1 and then 2 force three answers.
    forcedTooSmall_[Code(code)] += times;
}
void HostDouble::OnService(const std::string &code,
                           std::function<uint32_t(const RawCall &)> handler)
{
    // One handler is kept per service; setting another replaces it.
    handlers_[Code(code)] = std::move(handler);
}

// ---- HostDouble: record ------------------------------------------------------

std::vector<std::string> HostDouble::CallCodes() const
{
    std::vector<std::string> out;
    for (const HostCall &c : calls_)
        out.push_back(c.code);
    return out;
}

std::vector<HostCall> HostDouble::CallsTo(const std::string &code) const
{
    // The matches are copied, so the result stays usable after ClearRecord.
    std::vector<HostCall> out;
    for (const HostCall &c : calls_) {
        if (c.code == code)
            out.push_back(c);
    }
    return out;
}

HostCall HostDouble::LastCall(const std::string &code) const
{
    for (auto it = calls_.rbegin(); it != calls_.rend(); ++it) {
        if (it->code == code)
            return *it;
    }
    // The empty call has no texts, so a test must not index into them unless the service was
    // really called.
    return HostCall{};
}

std::string HostDouble::Trace() const
{
    std::string s;
    for (const HostCall &c : calls_)
        s += c.ToString() + "\n";
    return s;
}

// Failure rules, forced answers, handlers and the registered names and tags are not reset, so
// counts partly used up carry on from where they were.
void HostDouble::ClearRecord()
{
    calls_.clear();
    output_.clear();
    outputCalls_ = 0;
    errors_.clear();
    log_.clear();
    yields_ = 0;
    exports_.clear();
    imports_.clear();
    protocolErrors_.clear();
}

// The pointer leads into the double's own map, so a later change to the variable shows through it.
const std::string *HostDouble::PageVariable(const std::string &name) const
{
    auto it = pageVars_.find(name);
    return it == pageVars_.end() ? nullptr : &it->second;
}

// The pointer goes bad once the module removes this preference, as that erases the entry.
const std::string *HostDouble::Preference(const std::string &name) const
{
    auto it = prefs_.find(name);
    return it == prefs_.end() ? nullptr : &it->second;
}

int HostDouble::OpenHandles() const
{
    // Closed handles can remain in the list, so the flags are counted rather than the entries.
    int n = 0;
    for (const auto &h : handles_)
        n += h->open ? 1 : 0;
    return n;
}

uint32_t HostDouble::Serve(const RawCall &raw, HostCall &call)
{
    // The dispatcher the call came through picks the table, not the service code. A database code
    // sent to the page dispatcher is therefore looked up among the page services.
    return raw.database ? ServeDatabase(raw, call) : ServePage(raw, call);
}

uint32_t HostDouble::ServePage(const RawCall &raw, HostCall &call)
{
    // A text the module did not send reads as empty, so the cases below can ask for any position.
    auto text = [&](size_t k) { return k < call.texts.size() ? call.texts[k] : std::string(); };
    // Gathers every value stored under the name, in order, and picks one by occurrence; null means
    // absent. With emptyIsAbsent, the values "" and "x" answer "" at index 0 and "x" at index 1,
    // but "" and "" are absent at every index.
    auto lookup = [&](const std::vector<std::pair<std::string, std::string>> &list, bool ignoreCase,
                      uint32_t index, bool emptyIsAbsent) -> const std::string * {
        const std::string name = text(0);
        std::vector<const std::string *> found;
        bool anyValue = false;
        for (const auto &p : list) {
            if (ignoreCase ? SameIgnoringCase(p.first, name) : p.first == name) {
                found.push_back(&p.second);
                anyValue = anyValue || !p.second.empty();
            }
        }
        if (emptyIsAbsent && !anyValue)
            return nullptr;
        return index < found.size() ? found[index] : nullptr;
    };

    switch (raw.service) {
    case QelServiceWriteOutput:
        output_ += text(0);
        ++outputCalls_;
        return 0;
    case QelServiceWriteLogEntry:
        // A wrong kind is noted as a breach, yet the entry is still logged.
        if (raw.Cell(5) != QelLogKindError)
            Breach(call, "log kind is not 'MLgE'");
        log_.push_back(text(0));
        return 0;
    case QelServiceYield:
        ++yields_;
        return 0;
    case QelServiceReportError:
        errors_.push_back({text(0), text(1)});
        return 0;
    case QelServiceRegisterModuleName:
        moduleName_ = text(0);
        return 0;
    case QelServiceRegisterModuleVersion:
        moduleVersion_ = text(0);
        return 0;
    case QelServiceRegisterModuleVendor:
        moduleVendor_ = text(0);
        return 0;
    case QelServiceRegisterVersionTracker:
        versionTracker_ = text(0);
        return 0;
    case QelServiceRegisterTag:
        // Tags accumulate with each call, whereas the name, version, vendor and tracker above keep
        // just the last text.
        tags_.emplace_back(text(0), raw.Cell(5));
        return 0;
    case QelServiceGetCurrentTag:
        return AnswerText(raw, call, 1, tag_);
    case QelServiceGetTagParameter:
    case QelServiceGetPathArgument:
    case QelServiceGetPostArgument: {
        const std::string *v = nullptr;
        // Only tag parameters match without regard to case, and only posted arguments use the rule
        // that all-empty means absent.
        if (raw.service == QelServiceGetTagParameter)
            v = lookup(parameters_, true, raw.Cell(5), false);
        else if (raw.service == QelServiceGetPathArgument)
            v = lookup(pathArgs_, false, raw.Cell(5), false);
        else
            v = lookup(postArgs_, false, raw.Cell(5), true);
        // Absent and empty differ: a parameter given without a value passes this test and is
        // answered as an empty text.
        if (!v)
            return QelStatusNotFound;
        return AnswerText(raw, call, 3, *v);
    }
    case QelServiceGetTagParameterAt: {
        uint32_t index = raw.Cell(5);
        if (index >= parameters_.size())
            return QelStatusNotFound;
        const auto &p = parameters_[index];
        // This answer fills two buffers, name and value, so the size check and the forced count
        // are handled here instead of in AnswerText.
        auto forced = forcedTooSmall_.find(raw.service);
        bool force = forced != forcedTooSmall_.end() && forced->second > 0;
        if (force)
            --forced->second;
        // Both texts must fit or neither is written. "Name" with "Ann" needs capacities of at
        // least 5 and 4.
        if (force || raw.Cell(2) < p.first.size() + 1 || raw.Cell(4) < p.second.size() + 1) {
            // Taking the maximum leaves a capacity that was already large enough alone: with 64
            // and 2 offered for "Name" and "Ann", the cells become 64 and 4, and a retry with
            // those sizes fits.
            raw.SetCell(2,
                        std::max<uint32_t>(raw.Cell(2), static_cast<uint32_t>(p.first.size()) + 1));
            raw.SetCell(
                4, std::max<uint32_t>(raw.Cell(4), static_cast<uint32_t>(p.second.size()) + 1));
            return QelStatusBufferTooSmall;
        }
        // Both capacities were checked above, so the results of these two answers need no test.
        raw.Answer(1, p.first);
        raw.Answer(3, p.second);
        call.answers.push_back(p.first);
        call.answers.push_back(p.second);
        return 0;
    }
    case QelServiceGetTagBody:
        return AnswerText(raw, call, 1, body_);
    case QelServiceGetCgiVariable: {
        auto it = cgi_.find(text(0));
        if (it == cgi_.end())
            return QelStatusNotFound;
        return AnswerText(raw, call, 3, it->second);
    }
    case QelServiceSetPageVariable:
        // Uses the same map that SetPageVariable fills, so a later read gets this value and a test
        // sees it through PageVariable.
        pageVars_[text(0)] = text(1);
        return 0;
    case QelServiceGetPageVariable: {
        auto it = pageVars_.find(text(0));
        if (it == pageVars_.end())
            return QelStatusNotFound;
        return AnswerText(raw, call, 3, it->second);
    }
    case QelServiceResolvePath: {
        const std::string path = text(0);
        // Refuses an empty path, a leading slash or backslash, a colon in second place as in
        // "C:x", and two dots in a row anywhere, even inside a name such as "a..b".
        if (path.empty() || path[0] == '/' || path[0] == '\\' ||
            path.find("..") != std::string::npos || (path.size() > 1 && path[1] == ':'))
            return QelStatusNotAllowed;
        // The parts are joined with no separator, so the folder prefix has to end with its own
        // slash.
        std::string answer = transferFolder_ + path;
        auto forced = forcedTooSmall_.find(raw.service);
        bool force = forced != forcedTooSmall_.end() && forced->second > 0;
        if (force)
            --forced->second;
        if (force || raw.Cell(2) < answer.size() + 1) {
            // The cell changes meaning with the outcome. With the default folder, "out.txt" gives
            // 28 characters: too small a buffer is answered with 29, counting the terminator, and
            // success with 28.
            raw.SetCell(2, static_cast<uint32_t>(answer.size()) + 1);
            return QelStatusBufferTooSmall;
        }
        std::memcpy(reinterpret_cast<char *>(raw.a[1]), answer.c_str(), answer.size() + 1);
        raw.SetCell(2, static_cast<uint32_t>(answer.size()));
        call.answers.push_back(answer);
        return 0;
    }
    case QelServiceGetLanguage:
        // The answer is 0 either way, so the module can tell that no language was given only by
        // its own preset.
        if (language_)
            raw.SetCell(5, *language_);
        return 0;
    case QelServiceSetPreference:
        prefs_[text(0)] = text(1);
        return 0;
    case QelServiceGetPreference: {
        auto it = prefs_.find(text(0));
        if (it == prefs_.end())
            return QelStatusNotFound;
        return AnswerText(raw, call, 3, it->second);
    }
    case QelServiceRemovePreference:
        // Removing a name that is not stored changes nothing and still answers 0.
        prefs_.erase(text(0));
        return 0;
    default:
        return QelStatusNotSupported;
    }
}
} // namespace qeltest
