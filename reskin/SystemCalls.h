#pragma once
// The few system calls through which an image or a payload is read and a replacement file
// (with the record of its temporary name) reaches the disk, gathered in one table so that
// tests can watch the order in which they are made and make one of them fail. The program
// itself never changes the table.

#include <sys/types.h>

struct TSystemCalls
{
    ssize_t (*pread)(int fd, void *buffer, size_t count, off_t offset);
    ssize_t (*pwrite)(int fd, const void *data, size_t count, off_t offset);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*linkat)(int fromFolder, const char *from, int toFolder, const char *to, int flags);
    int (*rename)(const char *from, const char *to);
};

// The table in use: the system's own functions unless a test has put others in.
TSystemCalls &SystemCalls();

// The system's own functions.
TSystemCalls SystemCallsOfTheSystem();
