// database_service.cpp: the database dispatcher of the reference host.
//
// Starts and stops the database system (the internal databases, or a data
// source named at 'MIni'), holds every call to the request's deadline, and
// hands the other services to their handlers (server/boundary/
// database_calls.cpp), which decode the arguments with the cells helpers.
// Export and import files are held to the transfer folder here.
#include "server/boundary/database_service.h"

#include <cstring>

#include "server/boundary/cells.h"
#include "server/common/path_gate.h"
#include "server/common/request_deadline.h"
#include "server/engine/database_backend.h"
#include "server/engine/engine.h"
#include "server/engine/field_types.h"
#include "server/engine/internal_backend.h"

namespace qelhost {

DatabaseService::DatabaseService(std::shared_ptr<Engine> engine,
                                 std::shared_ptr<DataSourceBackends> dataSources)
    : engine_(std::move(engine)), dataSources_(std::move(dataSources))
{}

DatabaseService::~DatabaseService()
{
    if (backend_)
        backend_->CloseAll();
}

std::string DatabaseService::DataSourceText() const
{
    if (backendKey_ == "internal")
        return "the internal databases";
    if (backendKey_.rfind("odbc ", 0) == 0)
        return "the ODBC data source " + backendKey_.substr(5);
    return {};
}

std::string DatabaseService::LastErrorText() const
{
    if (backend_) {
        std::string text = backend_->ErrorText(0);
        if (!text.empty())
            return text;
    }
    return systemError_;
}

const char *DatabaseService::BackendKind() const
{
    return backend_ ? backendKind_ : kNoBackend;
}

uint32_t DatabaseService::Dispatch(uint32_t service, QelArg a1, QelArg a2, QelArg a3, QelArg a4,
                                   QelArg a5, QelArg a6)
{
    // Past the request's deadline every call fails at once; closing still
    // runs, so that locks and transactions are given back.
    if (const RequestDeadline *deadline = CurrentRequestDeadline();
        deadline && deadline->Passed()) {
        if (service == QelDbGetErrorText)
            return AnswerText(a2, a3, deadline->ErrorText());
        if (service != QelDbCloseDatabase && service != QelDbStopSystem) {
            systemError_ = deadline->ErrorText();
            return QelStatusFailed;
        }
    }
    if (service == QelDbStartSystem) {
        std::string connection = ReadTextToZero(a2, a3);
        if (backend_)
            return 0;
        if (connection.empty())
            connection = defaultConnection_;
        if (!connection.empty()) {
            if (!dataSources_) {
                systemError_ = "ODBC data sources are not available on this server.";
                return QelStatusNotSupported;
            }
            std::string error;
            backendKey_ = "odbc " + connection.substr(0, connection.find(','));
            backend_ = dataSources_->Connect(connection, &error);
            backendKind_ = "odbc";
            if (!backend_) {
                systemError_ = error.empty() ? "The data source could not be reached." : error;
                return QelStatusFailed;
            }
            if (engine_) {
                backend_->csvEncoding = engine_->settings().csvEncoding;
                backend_->csvSeparator = engine_->settings().csvSeparator;
                backend_->lockWait = engine_->lockWait;
            }
            return 0;
        }
        if (!engine_) {
            systemError_ = "The internal databases are not available.";
            return QelStatusFailed;
        }
        auto internal = std::make_unique<InternalBackend>(engine_);
        if (!internal->Ready()) {
            systemError_ = internal->ErrorText(0);
            return QelStatusFailed;
        }
        internal->csvEncoding = engine_->settings().csvEncoding;
        internal->csvSeparator = engine_->settings().csvSeparator;
        internal->lockWait = engine_->lockWait;
        backendKey_ = "internal";
        backend_ = std::move(internal);
        backendKind_ = "internal";
        return 0;
    }
    if (service == QelDbStopSystem) {
        if (backend_) {
            systemError_ = backend_->ErrorText(0);
            backend_->CloseAll();
            backend_.reset();
        }
        return 0;
    }
    if (!backend_) {
        if (service == QelDbGetErrorText)
            return AnswerText(a2, a3, systemError_);
        systemError_ = "The database system has not been started.";
        return QelStatusFailed;
    }
    return Route(service, a1, a2, a3, a4, a5, a6);
}

std::string DatabaseService::CreatedKey(const std::string &name) const
{
    return backendKey_ + "\n" + ToLowerAscii(name);
}

bool DatabaseService::RemoveIfLeftEmpty(uint32_t handle, std::string *name)
{
    if (!backend_ || !created_)
        return false;
    uint32_t fields = 1, records = 1;
    if (backend_->GetDatabaseName(handle, name) != 0 || !created_->count(CreatedKey(*name)) ||
        backend_->CountFields(handle, &fields) != 0 || fields != 0 ||
        backend_->CountRecords(handle, &records) != 0 || records != 0)
        return false;
    // The error text of the failure stays the one the page was shown.
    const std::string error = backend_->ErrorText(handle);
    backend_->CloseDatabase(handle);
    const bool removed = backend_->DeleteDatabase(*name) == 0;
    if (removed)
        created_->erase(CreatedKey(*name));
    backend_->SetError(0, error);
    return removed;
}

// A transfer's error text names the file as it lies in the transfer folder,
// never by the server's absolute path.
void DatabaseService::HideServerPath(DatabaseBackend *db, uint32_t handle,
                                     const std::filesystem::path &path) const
{
    namespace fs = std::filesystem;
    const fs::path &folderSetting = engine_ ? engine_->settings().transferFolder : fs::path();
    std::error_code ec;
    fs::path folder = fs::canonical(folderSetting, ec);
    if (ec || folder.empty())
        return;
    // The file and its temporary sibling both lie in the folder (or below it).
    const fs::path parent = path.parent_path();
    std::string text = db->ErrorText(handle);
    if (ErasePathsOfFolder(&text,
                           LiesInside(parent, folder, FolderItself::Included) ? folder : parent))
        db->SetError(handle, text);
}

bool DatabaseService::CheckTransferPath(const std::string &given, std::filesystem::path *resolved,
                                        std::string *why) const
{
    namespace fs = std::filesystem;
    const fs::path &folderSetting = engine_ ? engine_->settings().transferFolder : fs::path();
    if (given.empty() || folderSetting.empty()) {
        *why = "An export or import file must lie in the transfer folder.";
        return false;
    }
    std::error_code ec;
    if (fs::canonical(folderSetting, ec).empty() || ec) {
        *why = "The transfer folder " + folderSetting.string() + " cannot be reached.";
        return false;
    }
    // The same gate as the module's file names, but the module hands over
    // the absolute path that gate answered.
    if (!GateTransferPath(folderSetting, given, AbsoluteNames::InsideFolder, resolved, nullptr)) {
        *why = "The file " + given + " lies outside the transfer folder.";
        return false;
    }
    return true;
}

} // namespace qelhost
