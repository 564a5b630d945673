// The disk's row: the files of a run where it has a file system.
#pragma once

#include "console/platform/backend.h"

namespace console::platform {

extern const FilesBackend diskFilesBackend;

}  // namespace console::platform
