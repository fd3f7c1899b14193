// stop_signals.cpp: the thread that takes the stop signals of a command.
#include "server/cli/admin_commands/stop_signals.h"

#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "server/common/temporary_files.h"

namespace qelhost {

void RemoveTemporariesOnStop()
{
    static sigset_t signals;
    sigemptyset(&signals);
    for (int number : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&signals, number);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([] {
        int number = 0;
        if (sigwait(&signals, &number) != 0)
            return;
        for (const std::string &path : RemoveTemporaryFiles(true))
            std::fprintf(stderr, "qelhost: removed the unfinished file %s\n", path.c_str());
        std::fprintf(stderr, "qelhost: stopped by %s\n", strsignal(number));
        std::fflush(stderr);
        // Ends the process by the signal itself, so the caller sees why.
        signal(number, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, number);
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        raise(number);
    }).detach();
}

} // namespace qelhost
