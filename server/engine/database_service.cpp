#include "server/engine/database_service.h"
namespace qelhost {
class Engine {};
class DatabaseBackend { public: virtual ~DatabaseBackend() = default; };
std::shared_ptr<Engine> OpenEngine(const EngineSettings &, std::string *) { return std::make_shared<Engine>(); }
DatabaseService::DatabaseService(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) {}
DatabaseService::~DatabaseService() = default;
uint32_t DatabaseService::Dispatch(uint32_t, QelArg, QelArg, QelArg, QelArg, QelArg, QelArg) { return QelStatusNotSupported; }
std::string DatabaseService::LastErrorText() const { return systemError_; }
}
