// Members the shell calls whose work belongs to the pages, devices and
// windows built elsewhere. Each stays here, doing nothing (or the least its
// callers need), until its own member file takes it over.

#include "mainwindow/PWXMainCode.h"

#include "catalog/CDInfoManager.h"

#include <stdexcept>


// Inserting titles into a playlist.

// CD reader, MCI CD device, disc polling, capture and recording.
