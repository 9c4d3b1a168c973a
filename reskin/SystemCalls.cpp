/*
 * Fills the table with the system's own functions and keeps one table, built at first use, for the
 * whole program.
 */
#include "SystemCalls.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

TSystemCalls SystemCallsOfTheSystem()
{
    return {::pread, ::pwrite, ::fsync, ::close, ::linkat, ::rename};
}

TSystemCalls &SystemCalls()
{
    static TSystemCalls calls = SystemCallsOfTheSystem();
    return calls;
}
