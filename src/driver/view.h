// velmox-view's work: a bulletin file shown as a caller of the BBS sees it,
// in colour or plain, or written as a web page; the style sheet of such pages.
#ifndef VELMOX_DRIVER_VIEW_H_
#define VELMOX_DRIVER_VIEW_H_

#include <string>
#include <vector>

#include "driver/front.h"
#include "platform/file_system.h"

namespace velmox {

ProgramInformation ViewInformation();

// What velmox-view writes: standard output, and the lines for standard
// error ("velmox-view: ..." each, shown for `where`).
struct ViewOutput {
  std::string out;
  std::string err;
};

// Runs velmox-view on the command-line `arguments`, the bulletin read from
// `fs`, colours as `where` shows them unless --color says otherwise.  Gives
// the exit status: 0 shown, 1 the bulletin could not be read, 2 the command
// line cannot be run.
int ViewBulletin(const std::vector<std::string>& arguments, FileSystem& fs, const Surroundings& where,
                 ViewOutput& output);

}  // namespace velmox

#endif  // VELMOX_DRIVER_VIEW_H_
