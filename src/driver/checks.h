// What the driver settles before any work: which INI file to use, whether a
// file is there to be read, and that the program's three files are distinct.
#ifndef VELMOX_DRIVER_CHECKS_H_
#define VELMOX_DRIVER_CHECKS_H_

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace velmox {

// The command line after the program's name: the arguments joined by single
// spaces, leading spaces removed.  Messages show it with a-z upper-cased; the
// file is opened under the name as typed.
struct CommandTail {
  std::string shown;
  std::string path;
};
CommandTail ReadCommandTail(const std::vector<std::string>& arguments);

// A regular file that holds at least one byte and can be opened for reading.
// A regular file of length 0 is deleted; anything that is not a regular file
// gives false and is left alone.
bool FileIsPresent(FileSystem& fs, const std::string& path);

// Whether the log, the bulletin and the condensed log are three different
// files, as a run requires.
bool ThreeDifferentFiles(FileSystem& fs, const std::string& log_file, const std::string& output_file);

// The locks a run takes before it writes anything: the name each is shown by
// in a message, and the name it is taken by.  The log and the bulletin are
// given as named and as where they really lie (WhereToReplace).
struct RunLock {
  std::string shown;
  std::string name;
};
std::vector<RunLock> RunLocks(FileSystem& fs, const std::string& log_file, const std::string& log_real,
                              const std::string& output_file, const std::string& output_real);

}  // namespace velmox

#endif  // VELMOX_DRIVER_CHECKS_H_
