// The bulletin: a framed, colour-coded table of the newest mail runs, in code
// page 437 with @X colour codes, for the BBS to show its callers.
#ifndef VELMOX_BULLETIN_BULLETIN_H_
#define VELMOX_BULLETIN_BULLETIN_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "bulletin/colour.h"
#include "config/settings.h"
#include "log/run_table.h"
#include "platform/atomic_file.h"
#include "platform/file_system.h"
#include "platform/progress.h"

namespace velmox {

// A count in exactly four columns: right-aligned after a space or a minus
// sign, keeping the last four characters of longer ones.
std::string FormatCount(std::int16_t count);

// The whole bulletin, as its bytes.  One progress step for every run-table
// position visited, the empty one that ends the rows included.
std::string FormatBulletin(const Settings& settings, const AttributeStrings& attributes, const RunTable& table,
                           std::string_view version, Progress& progress);

// Writes the bulletin to `target` (OutputFile as the run found it) through
// `temporary` beside it, replacing the old one only when the new one is
// complete and on disk (a device or FIFO is written straight into).
void WriteBulletin(FileSystem& fs, const Settings& settings, const AttributeStrings& attributes, const RunTable& table,
                   std::string_view version, Progress& progress, const FileRecord& target, const FileRecord& temporary);

}  // namespace velmox

#endif  // VELMOX_BULLETIN_BULLETIN_H_
