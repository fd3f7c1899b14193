// handle_backend.h: the handle table shared by the database backends.
//
// A backend keeps one State per open database, under the handle it gave out
// at 'MDOp'. The lookup of a handle, the error texts of handles and of the
// system, and the handing out of new handles are the same for every backend,
// so they are kept here once, with the services that only read a handle's
// name and field list. State is the backend's own open-database record; it
// must have the members `std::string name` (the database's name) and
// `std::string error` (the handle's last error), and `Fields()`, its fields
// in order, each with a `std::string name` and a `uint32_t info` word.
#ifndef QELHOST_ENGINE_HANDLE_BACKEND_H
#define QELHOST_ENGINE_HANDLE_BACKEND_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "server/engine/database_backend.h"
#include "server/engine/field_types.h"

namespace qelhost {

template <class State>
class HandleBackend : public DatabaseBackend {
public:
    std::string ErrorText(uint32_t handle) const override;
    uint32_t GetDatabaseName(uint32_t handle, std::string *name) override;
    uint32_t CountFields(uint32_t handle, uint32_t *count) override;
    uint32_t GetFieldAt(uint32_t handle, uint32_t index, std::string *name,
                        uint32_t *info) override;

protected:
    // The open database of a handle, or null; the table keeps ownership.
    State *Find(uint32_t handle)
    {
        auto found = open_.find(handle);
        return found == open_.end() ? nullptr : found->second.get();
    }

    uint32_t Fail(uint32_t handle, uint32_t status, const std::string &text)
    {
        SetError(handle, text);
        return status;
    }

    // The failure of a service called with a handle that is not open.
    uint32_t FailNoHandle(uint32_t handle)
    {
        return Fail(0, QelStatusFailed,
                    "No database is open with the handle " + std::to_string(handle) + ".");
    }

    // Stores text (already fit to be shown) as the last error, and as the
    // handle's own error, or the system's when the handle is not open.
    void RecordError(uint32_t handle, const std::string &text)
    {
        lastError_ = text;
        if (State *state = Find(handle))
            state->error = text;
        else
            systemError_ = text;
    }

    // Takes an opened database into the table and returns its new handle
    // (never 0).
    uint32_t Adopt(std::unique_ptr<State> state)
    {
        uint32_t handle = nextHandle_++;
        if (nextHandle_ == 0)
            nextHandle_ = 1;
        open_[handle] = std::move(state);
        return handle;
    }

    std::map<uint32_t, std::unique_ptr<State>> open_;
    uint32_t nextHandle_ = 1;
    std::string systemError_; // last error of a service without a handle
    std::string lastError_;   // last error of any service
};

// Declares `State *var` for a handle in a service of a HandleBackend, or
// returns the failure of a handle that is not open.
#define QEL_FIND_OPEN(var, handle) \
    auto *var = Find(handle);      \
    if (!var)                      \
    return FailNoHandle(handle)

// The overrides are defined out of the class, so that they are compiled only
// where a backend instantiates the table explicitly, with its State complete;
// its header declares that instantiation extern.
template <class State>
std::string HandleBackend<State>::ErrorText(uint32_t handle) const
{
    if (handle == 0)
        return lastError_;
    auto found = open_.find(handle);
    if (found == open_.end())
        return systemError_;
    return found->second->error;
}

template <class State>
uint32_t HandleBackend<State>::GetDatabaseName(uint32_t handle, std::string *name)
{
    QEL_FIND_OPEN(state, handle);
    *name = state->name;
    return 0;
}

template <class State>
uint32_t HandleBackend<State>::CountFields(uint32_t handle, uint32_t *count)
{
    QEL_FIND_OPEN(state, handle);
    *count = uint32_t(state->Fields().size());
    return 0;
}

template <class State>
uint32_t HandleBackend<State>::GetFieldAt(uint32_t handle, uint32_t index, std::string *name,
                                          uint32_t *info)
{
    QEL_FIND_OPEN(state, handle);
    const auto &fields = state->Fields();
    if (index >= fields.size())
        return Fail(handle, QelStatusNotFound,
                    "The database " + state->name + " has no field number " +
                        std::to_string(index) + ".");
    *name = fields[index].name;
    *info = fields[index].info;
    return 0;
}

} // namespace qelhost

#endif
