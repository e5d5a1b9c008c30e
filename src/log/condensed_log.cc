#include "log/condensed_log.h"

namespace velmox {

void AppendCondensedCount(std::int16_t count, std::string& out) {
  int value = count < -9999 ? -9999 : count;
  unsigned magnitude = static_cast<unsigned>(value < 0 ? -value : value);
  char digits[5];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  // The sign (a space when not negative), unless five digits leave no room.
  int width = n < 5 ? n + 1 : 5;
  out.append(static_cast<std::size_t>(5 - width), ' ');
  if (n < 5) out += value < 0 ? '-' : ' ';
  while (n > 0) out += digits[--n];
}

void AppendCondensedLine(std::string_view date, std::string_view time, std::string_view hub, std::int16_t imported,
                         std::int16_t exported, std::string& out) {
  out += "> ";
  out += date;
  out += ' ';
  out += time;
  out += ' ';
  out += hub;
  if (hub.size() < 8) out.append(8 - hub.size(), ' ');
  out += ' ';
  AppendCondensedCount(imported, out);
  out += ' ';
  AppendCondensedCount(exported, out);
}

void CondensedLogWriter::WriteHeader(std::string_view version) {
  buffer_ += "; Velmox ";
  buffer_ += version;
  buffer_ +=
      " Condensed Sorvik Log File\r\n"
      ";\r\n"
      ";   Date    Time    Hub    Imp   Exp\r\n"
      "; -------- ----- -------- ----- -----\r\n";
}

void CondensedLogWriter::WriteRun(std::string_view date, std::string_view time, std::string_view hub,
                                  std::int16_t imported, std::int16_t exported) {
  AppendCondensedLine(date, time, hub, imported, exported, buffer_);
  buffer_ += "\r\n";
  if (buffer_.size() >= kBufferSize) FlushBuffer();
}

void CondensedLogWriter::FlushBuffer() {
  file_.Write(buffer_);
  buffer_.clear();
}

void CondensedLogWriter::Close() {
  FlushBuffer();
  file_.Close();
}

}  // namespace velmox
