// host_services.cpp: the host's side of one call of the module: the request
// block, the dispatchers, and the database services' call; the page
// services' handlers are in server/boundary/page_services.cpp.
#include "server/boundary/host_services.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "qel/qel_tag_names.h"
#include "server/boundary/cells.h"
#include "server/boundary/database_service.h"
#include "server/common/path_gate.h"
#include "server/common/text_utilities.h"
#include "server/site/metrics.h"
#include "server/site/site.h"

namespace qelhost {
namespace {

uint32_t QEL_CALL ServiceDispatcher(QelArg hostData, uint32_t service, QelArg a1, QelArg a2,
                                    QelArg a3, QelArg a4, QelArg a5)
{
    try {
        return reinterpret_cast<HostCall *>(hostData)->Service(service, a1, a2, a3, a4, a5);
    } catch (...) {
        return QelStatusFailed;
    }
}

uint32_t QEL_CALL DatabaseDispatcher(QelArg hostData, uint32_t service, QelArg a1, QelArg a2,
                                     QelArg a3, QelArg a4, QelArg a5, QelArg a6)
{
    try {
        return reinterpret_cast<HostCall *>(hostData)->Database(service, a1, a2, a3, a4, a5, a6);
    } catch (...) {
        return QelStatusFailed;
    }
}

void *QEL_CALL AllocateHook(uint32_t size)
{
    return std::malloc(size == 0 ? 1 : size);
}
void QEL_CALL FreeHook(void *block)
{
    std::free(block);
}

// Whether a service, when it succeeds, leaves the data not what it was.
// (A switch: every database call of a page asks.)
bool ChangesData(uint32_t service)
{
    switch (service) {
    case QelDbCreateDatabase:
    case QelDbDeleteDatabase:
    case QelDbAddField:
    case QelDbDeleteField:
    case QelDbAddRecord:
    case QelDbUpdateRecord:
    case QelDbDeleteRecord:
    case QelDbDeleteAllRecords:
    case QelDbImportRecords:
        return true;
    default:
        return false;
    }
}

struct LanguageCode {
    const char *code;
    uint32_t value;
};
const LanguageCode kLanguages[] = {
    {"en", QelLanguageEnglish}, {"fr", QelLanguageFrench}, {"es", QelLanguageSpanish}};

} // namespace

const std::string *FindArgument(const ArgumentList &arguments, const std::string &name,
                                uint32_t index)
{
    for (const NameValue &argument : arguments) {
        if (argument.name != name)
            continue;
        if (index-- == 0)
            return &argument.value;
    }
    return nullptr;
}

const std::string *FindPostArgument(const ArgumentList &arguments, const std::string &name,
                                    uint32_t index)
{
    bool anyValue = false;
    for (const NameValue &argument : arguments)
        if (argument.name == name && !argument.value.empty())
            anyValue = true;
    if (!anyValue)
        return nullptr;
    return FindArgument(arguments, name, index);
}

HostCall::HostCall(Site &site, PageContext *page, const PageItem *tag)
    : site_(site), page_(page), tag_(tag)
{}

HostCall::~HostCall()
{
    GiveTalliedCalls();
}

void HostCall::CountDatabaseCall(const char *backend, bool failed)
{
    if (backend != talliedBackend_) {
        GiveTalliedCalls();
        talliedBackend_ = backend;
    }
    ++talliedCalls_;
    talliedFailures_ += failed ? 1 : 0;
}

void HostCall::GiveTalliedCalls()
{
    if (talliedCalls_ != 0)
        site_.Counters().DatabaseCalls(talliedBackend_, talliedCalls_, talliedFailures_);
    talliedCalls_ = talliedFailures_ = 0;
}

QelRequest HostCall::MakeRequest(uint32_t selector)
{
    QelRequest request{};
    request.hostData = reinterpret_cast<QelArg>(this);
    request.selector = selector;
    request.serviceDispatcher = &ServiceDispatcher;
    request.databaseDispatcher = &DatabaseDispatcher;
    request.allocateHook = &AllocateHook;
    request.freeHook = &FreeHook;
    return request;
}

uint32_t HostCall::CallModule(uint32_t selector)
{
    QelRequest request = MakeRequest(selector);
    return site_.CallModule(request, &cutOff_);
}

void HostCall::UndoPageVariables()
{
    if (!page_)
        return;
    for (auto it = variablesBefore_.rbegin(); it != variablesBefore_.rend(); ++it) {
        if (it->second)
            page_->variables[it->first] = *it->second;
        else
            page_->variables.erase(it->first);
    }
    variablesBefore_.clear();
}

std::unique_ptr<Site> OpenSite(const SiteSettings &settings,
                               const std::filesystem::path &modulePath, std::string *error)
{
    // The module's start and stop run with no page and no tag.
    auto callOutsidePage = [](Site &site, uint32_t selector) {
        HostCall call(site, nullptr, nullptr);
        return call.CallModule(selector);
    };
    return Site::Open(settings, modulePath, callOutsidePage, error);
}

std::string HostCall::DatabaseErrorText() const
{
    if (!database_)
        return {};
    return database_->LastErrorText();
}

std::string HostCall::Redact(std::string text) const
{
    // Secrets this call knows of: tag parameters and request arguments whose
    // names say they hold a password (the ODBC password above all).
    if (tag_)
        for (const TagAttribute &a : tag_->attributes)
            if (IsSecretName(a.name))
                RedactSecret(&text, a.value);
    if (page_)
        for (const ArgumentList *list : {&page_->pathArguments, &page_->postArguments})
            for (const NameValue &a : *list)
                if (IsSecretName(a.name))
                    RedactSecret(&text, a.value);
    return text;
}

uint32_t HostCall::Database(uint32_t service, QelArg a1, QelArg a2, QelArg a3, QelArg a4, QelArg a5,
                            QelArg a6)
{
    if (!database_) {
        database_ = std::make_unique<DatabaseService>(site_.DatabaseEngine(), site_.DataSources());
        database_->SetDefaultConnection(site_.DefaultConnection());
        if (page_)
            database_->SetCreatedDatabases(&page_->createdDatabases);
    }
    // A failed import into a database that an earlier tag of the page made
    // for it (createDatabase, then import) leaves no empty database behind.
    if (service == QelDbCloseDatabase && IsFailedImport()) {
        std::string removed;
        if (database_->RemoveIfLeftEmpty(ReadCell(a1), &removed)) {
            site_.Errors().Write("info", PagePath(), TagName(),
                                 "the database " + removed +
                                     ", made by this page for the import that failed, was "
                                     "removed again");
            return 0;
        }
    }
    const char *before = database_->BackendKind(); // a stop leaves none behind
    uint32_t status = database_->Dispatch(service, a1, a2, a3, a4, a5, a6);
    if (status == 0 && ChangesData(service))
        changedData_ = true;
    // A stop counts on the backend it stopped.
    CountDatabaseCall(database_->Started() ? database_->BackendKind() : before,
                      IsDatabaseFailure(status));
    // A refused file name or a failed import service ends the import without
    // a report from the module, so the failed call is kept for the close.
    if (service == QelDbImportRecords && status != 0)
        importFailed_ = true;
    if (service == QelDbExportRecords || service == QelDbImportRecords) {
        std::string summary = database_->TakeTransferSummary();
        if (!summary.empty())
            site_.Errors().Write("info", PagePath(), TagName(), summary);
    }
    return status;
}

bool HostCall::IsFailedImport() const
{
    if (!tag_ || (reports_.empty() && !importFailed_ && refusedPath_.empty()) ||
        !EqualsIgnoreCase(tag_->tagName, QelTagNames[QelTagModifyDatabase].name))
        return false;
    const std::string *mode = FindAttribute(tag_->attributes, "mode");
    return mode && EqualsIgnoreCase(Trim(*mode), QelModifyModes[QelModifyModeImport].name);
}

uint32_t LanguageCodeFor(const std::string &language)
{
    for (const LanguageCode &l : kLanguages)
        if (language == l.code)
            return l.value;
    return 0;
}

} // namespace qelhost
