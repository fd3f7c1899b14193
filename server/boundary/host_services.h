// host_services.h: the host's side of one call of the module.
//
// A HostCall is what the request block's hostData points to during one
// ProcessQelRequest call: it answers every serviceDispatcher service for the
// current page and tag, collects the module's output and error reports, and
// hands database services to a DatabaseService that lives as long as the
// call. Texts to the module follow the buffer protocol: when an answer does
// not fit, 'MBtS' and the size cell set to the capacity needed.
#ifndef QELHOST_BOUNDARY_HOST_SERVICES_H
#define QELHOST_BOUNDARY_HOST_SERVICES_H

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "qel/qel.h"
#include "server/boundary/cells.h"
#include "server/boundary/page_item.h"
#include "server/common/form_decoding.h"

namespace qelhost {

class Site;
struct SiteSettings;
class DatabaseService;

// What one page's processing knows; lives for one page.
struct PageContext {
    std::string pagePath;                         // SCRIPT_NAME: the page's URL path
    ArgumentList pathArguments;                   // query-string arguments, in order
    ArgumentList postArguments;                   // form fields, in order
    std::vector<std::string> postFileNames;       // multipart: each field's file name, or ""
    ArgumentList cgiVariables;                    // name, value
    std::map<std::string, std::string> variables; // page variables
    uint32_t language = 0;                        // 'MGDL' answer
    uint64_t yields = 0;                          // 'MYld' calls made on this page
    std::set<std::string> createdDatabases;       // made by this page's tags (DatabaseService keys)
    std::string wayBack; // where the Back link after a failed tag leads ("": no link)
};

struct ErrorReportText {
    std::string message; // HTML fragment from the module
    std::string hint;    // HTML fragment from the module
};

class HostCall {
public:
    // page may be null (module start and stop); tag is null outside 'MTag'.
    HostCall(Site &site, PageContext *page, const PageItem *tag);
    ~HostCall();
    HostCall(const HostCall &) = delete;
    HostCall &operator=(const HostCall &) = delete;

    // A request block for the selector whose hostData is this call.
    QelRequest MakeRequest(uint32_t selector);
    // Calls the site's module with that request block.
    uint32_t CallModule(uint32_t selector);
    // The call was cut off midway (its bridge process died or missed its
    // deadline): what it did so far is unknown.
    bool CutOff() const { return cutOff_; }
    // Whether a database service that stores or changes data (records,
    // fields, databases, an import) succeeded during the call.
    bool ChangedData() const { return changedData_; }
    // Puts the page variables the call set back as they were before it.
    void UndoPageVariables();

    uint32_t Service(uint32_t service, QelArg a1, QelArg a2, QelArg a3, QelArg a4, QelArg a5);
    // The services Service answers, in the order of its route table (which
    // the tests hold against the service layout table).
    static std::vector<uint32_t> ServedServices();
    uint32_t Database(uint32_t service, QelArg a1, QelArg a2, QelArg a3, QelArg a4, QelArg a5,
                      QelArg a6);

    const std::string &Output() const { return output_; }
    const std::vector<ErrorReportText> &Reports() const { return reports_; }
    // Whether the module wrote this text to the log as an error entry.
    bool LoggedAsError(const std::string &text) const
    {
        return std::find(loggedErrors_.begin(), loggedErrors_.end(), text) != loggedErrors_.end();
    }
    // The database system's last error text, "" when there is none.
    std::string DatabaseErrorText() const;
    // Why the last file name was refused ('MRCP'), in words; "" when none was.
    const std::string &RefusedPathText() const { return refusedPath_; }
    // Replaces, in a text, the values of the tag's parameters and the
    // request's arguments whose names say they hold a password.
    std::string Redact(std::string text) const;

    struct Handlers; // the services' handlers, one per family

private:
    const std::string &PagePath() const { return page_ ? page_->pagePath : kNone; }
    const std::string &TagName() const { return tag_ ? tag_->tagName : kNone; }
    uint32_t GetArgument(const ArgumentList &list, bool postRule, QelArg a1, QelArg a2, QelArg a3,
                         QelArg a4, QelArg a5);
    // Whether this call is a modify tag's import that has reported a failure,
    // had its file name refused or whose import service failed.
    bool IsFailedImport() const;

    Site &site_;
    PageContext *page_;
    const PageItem *tag_;
    std::string output_;
    std::vector<ErrorReportText> reports_;
    std::vector<std::string> loggedErrors_;     // the texts of the module's error entries ('MWtL')
    std::unique_ptr<DatabaseService> database_; // made at the first database service
    std::string pendingResolve_;                // a path answered 'MBtS', awaiting its retry
    std::string refusedPath_;                   // the last refused file name and why
    bool importFailed_ = false;                 // an import service call failed
    bool cutOff_ = false;                       // see CutOff()
    bool changedData_ = false;                  // see ChangedData()
    // The database calls counted so far and not yet given to the site's
    // metrics, on one backend: a listing makes a call per value of every
    // record, so they are given at once, when the backend changes and at
    // the end of the call.
    const char *talliedBackend_ = nullptr;
    uint64_t talliedCalls_ = 0, talliedFailures_ = 0;
    void CountDatabaseCall(const char *backend, bool failed);
    void GiveTalliedCalls();
    // The page variables set during the call, each with its value before
    // (none: it did not exist), in the order first set.
    std::vector<std::pair<std::string, std::optional<std::string>>> variablesBefore_;
    static inline const std::string kNone;
};

// Opens a site (Site::Open) whose module is started and stopped through a
// HostCall with no page; null with *error when the site cannot be opened.
std::unique_ptr<Site> OpenSite(const SiteSettings &settings,
                               const std::filesystem::path &modulePath, std::string *error);

// The rule for post arguments: a name whose every value is empty counts as
// not posted; otherwise occurrence index is answered, an empty one included.
const std::string *FindPostArgument(const ArgumentList &arguments, const std::string &name,
                                    uint32_t index);

// The 'MGDL' code of a language ("en", "fr", "es"); 0 for any other.
uint32_t LanguageCodeFor(const std::string &language);

// Path arguments and CGI variables: occurrence index of the name, exactly.
const std::string *FindArgument(const ArgumentList &arguments, const std::string &name,
                                uint32_t index);

} // namespace qelhost

#endif
