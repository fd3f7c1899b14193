// Host bridge: searches and cursor movement.
#include "host/search_services.h"

#include "host/host_call.h"

namespace {

uint32_t OnHandle(QelRequest &request, uint32_t service, QelDatabaseHandle handle)
{
    uint32_t handleCell = handle;
    return CallDatabase(request, service, ArgOf(&handleCell));
}

} // namespace

uint32_t ClearSearch(QelRequest &request, QelDatabaseHandle handle)
{
    return OnHandle(request, QelDbClearSearch, handle);
}

uint32_t Search(QelRequest &request, QelDatabaseHandle handle, const QelString &criteria)
{
    uint32_t handleCell = handle;
    QelOutgoingText sent(criteria);
    return CallDatabase(request, QelDbSearch, ArgOf(&handleCell), sent.Text(), sent.Size());
}

uint32_t CountSearchResults(QelRequest &request, QelDatabaseHandle handle)
{
    uint32_t handleCell = handle;
    uint32_t count = 0;
    if (CallDatabase(request, QelDbCountSearchResults, ArgOf(&handleCell), 0, 0, 0, 0,
                     ArgOf(&count)) != 0)
        return 0;
    return count;
}

uint32_t MoveToFirstRecord(QelRequest &request, QelDatabaseHandle handle)
{
    return OnHandle(request, QelDbMoveToFirstRecord, handle);
}

uint32_t MoveToLastRecord(QelRequest &request, QelDatabaseHandle handle)
{
    return OnHandle(request, QelDbMoveToLastRecord, handle);
}

uint32_t MoveToPreviousRecord(QelRequest &request, QelDatabaseHandle handle)
{
    return OnHandle(request, QelDbMoveToPreviousRecord, handle);
}

uint32_t MoveToNextRecord(QelRequest &request, QelDatabaseHandle handle)
{
    return OnHandle(request, QelDbMoveToNextRecord, handle);
}

uint32_t MoveToRecord(QelRequest &request, QelDatabaseHandle handle, const QelString &recordId)
{
    uint32_t handleCell = handle;
    uint32_t typeCell = QelValueText;
    QelOutgoingText sent(recordId, false); // record IDs count the length only
    return CallDatabase(request, QelDbMoveToRecord, ArgOf(&handleCell), sent.Text(), sent.Size(),
                        0, 0, ArgOf(&typeCell));
}

uint32_t JumpRecords(QelRequest &request, QelDatabaseHandle handle, uint32_t count)
{
    uint32_t handleCell = handle;
    uint32_t countCell = count;
    return CallDatabase(request, QelDbJumpRecords, ArgOf(&handleCell), 0, 0, 0, 0,
                        ArgOf(&countCell));
}
