// bridge_test_module.cpp: a Windows module that misbehaves on purpose, for
// the tests of the bridge's failure handling.
//
//   <bridgeAlive>  writes "alive <process id>" (and prints to standard
//                  output, which must not reach the host's stream)
//   <bridgeDie>    ends its process in the middle of the call
//   <bridgeHang>   never returns
//   <bridgeDieAfterCount>  sets the page variable "count" to 0, then ends
//                          its process
//   <bridgeDieAfterWrite>  sets "count" to 0, makes the database
//                          BridgeWritten (a change the host makes), then
//                          ends its process before it could say so
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "qel/qel.h"

namespace {

uint32_t Service(QelRequest *r, uint32_t code, QelArg a1 = 0, QelArg a2 = 0, QelArg a5 = 0)
{
    return r->serviceDispatcher(r->hostData, code, a1, a2, 0, 0, a5);
}

QelArg Arg(const void *p)
{
    return reinterpret_cast<QelArg>(p);
}

const char *const kTags[] = {"bridgeAlive", "bridgeDie", "bridgeHang", "bridgeDieAfterCount",
                             "bridgeDieAfterWrite"};

// Sets a page variable, as a tag sets its result count.
void SetVariable(QelRequest *r, const char *name, const char *value)
{
    uint32_t nameSize = static_cast<uint32_t>(std::strlen(name));
    uint32_t valueSize = static_cast<uint32_t>(std::strlen(value));
    r->serviceDispatcher(r->hostData, QelServiceSetPageVariable, Arg(name), Arg(&nameSize),
                         Arg(value), Arg(&valueSize), 0);
}

} // namespace

extern "C" __declspec(dllexport) uint32_t QEL_CALL ProcessQelRequest(QelRequest *request)
{
    if (request->selector == QelSelectorInitialize) {
        for (const char *tag : kTags) {
            uint32_t size = static_cast<uint32_t>(std::strlen(tag) + 1), flags = QelTagFlagEmpty;
            if (Service(request, QelServiceRegisterTag, Arg(tag), Arg(&size), Arg(&flags)) != 0)
                return QelResultRegistrationFailed;
        }
        return 0;
    }
    if (request->selector != QelSelectorTag)
        return 0;
    char name[64] = {};
    uint32_t size = sizeof name - 1;
    if (Service(request, QelServiceGetCurrentTag, Arg(name), Arg(&size)) != 0)
        return QelStatusFailed;
    name[size < sizeof name ? size : sizeof name - 1] = 0;
    if (lstrcmpiA(name, "bridgeDie") == 0)
        TerminateProcess(GetCurrentProcess(), 3);
    if (lstrcmpiA(name, "bridgeHang") == 0)
        Sleep(INFINITE);
    if (lstrcmpiA(name, "bridgeDieAfterCount") == 0 ||
        lstrcmpiA(name, "bridgeDieAfterWrite") == 0) {
        SetVariable(request, "count", "0");
        if (lstrcmpiA(name, "bridgeDieAfterWrite") == 0) {
            const char database[] = "BridgeWritten";
            uint32_t length = sizeof database - 1, none = 0;
            request->databaseDispatcher(request->hostData, QelDbStartSystem, 0, 0, Arg(&none), 0, 0,
                                        0);
            request->databaseDispatcher(request->hostData, QelDbCreateDatabase, 0, Arg(database),
                                        Arg(&length), 0, 0, 0);
        }
        TerminateProcess(GetCurrentProcess(), 3);
    }
    std::fputs("noise on standard output\n", stdout);
    std::fflush(stdout);
    char text[64];
    std::snprintf(text, sizeof text, "alive %lu",
                  static_cast<unsigned long>(GetCurrentProcessId()));
    uint32_t length = static_cast<uint32_t>(std::strlen(text));
    return Service(request, QelServiceWriteOutput, Arg(text), Arg(&length));
}
