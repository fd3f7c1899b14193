// The two dispatcher calls every bridge operation goes through.
#include "host/host_call.h"

uint32_t CallService(QelRequest &request, uint32_t service, QelArg a1, QelArg a2, QelArg a3,
                     QelArg a4, QelArg a5)
{
    if (request.serviceDispatcher == nullptr)
        return QelStatusNotSupported;
    return request.serviceDispatcher(request.hostData, service, a1, a2, a3, a4, a5);
}

uint32_t CallDatabase(QelRequest &request, uint32_t service, QelArg a1, QelArg a2, QelArg a3,
                      QelArg a4, QelArg a5, QelArg a6)
{
    if (request.databaseDispatcher == nullptr)
        return QelStatusNotSupported;
    return request.databaseDispatcher(request.hostData, service, a1, a2, a3, a4, a5, a6);
}
