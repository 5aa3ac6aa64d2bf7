// The system's own file services and standard streams under one name on
// every system, for the two process entries that wire them.
#pragma once

#ifdef _WIN32
#include "platform/win32_file_system.h"
#include "platform/win32_std_streams.h"
#else
#include "platform/posix_file_system.h"
#include "platform/std_streams.h"
#endif

namespace vastor {

#ifdef _WIN32
using SystemFileSystem = Win32FileSystem;
using SystemStandardInput = Win32StandardInput;
using SystemStandardOutput = Win32StandardOutput;
#else
using SystemFileSystem = PosixFileSystem;
using SystemStandardInput = PosixStandardInput;
using SystemStandardOutput = PosixStandardOutput;
#endif

}  // namespace vastor
