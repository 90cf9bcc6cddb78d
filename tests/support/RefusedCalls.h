#pragma once

// File system calls made to fail as a file system fails them that lacks
// what they need (RENAME_NOREPLACE and hard links on exFAT through FUSE,
// NFS, CIFS, sshfs). Only a test program that has RefusedCalls.cpp among
// its sources has them: its definitions stand in for the C library's for
// the whole process, and pass every call on while nothing is refused.

namespace testsupport {

class RefusedCalls {
public:
    // The error each call fails with; 0 lets it through. A plain rename is
    // refused only for a source whose name ends in `renameSourceEnding`, so
    // the rest of the program's saves go on.
    RefusedCalls(int renameat2Error, int linkError, int renameError = 0, const char *renameSourceEnding = "");
    ~RefusedCalls();
    RefusedCalls(const RefusedCalls &) = delete;
    RefusedCalls &operator=(const RefusedCalls &) = delete;
};

} // namespace testsupport
