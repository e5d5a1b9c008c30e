// velmox-loggen: writes a realistic mail network log of a given size, the same
// for the same seed.
//
//   velmox-loggen SIZE SEED [--lf | --headers | --runs]
//
// SIZE is in bytes (suffixes K, M, G for powers of 1024).  The log starts with
// a block of condensed lines, as an earlier condensing leaves it, and goes on
// with mail runs: per run a few header lines (importing, then "Exporting"),
// each followed by 1 to 20 detail lines of 60 to 90 characters with the
// message count at columns 65-68, now and then a comment line.  With --lf the
// lines end with LF only, which Velmox reads as one huge line.  With
// --headers most lines are headers, as on a small BBS with many hubs that
// exchange little mail: each header has one detail line at most.  With
// --runs every line is a header of a new run (its hub is not the one before),
// the most runs a log of that size can hold.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::uint32_t>(state_ >> 16);
  }
  int Between(int low, int high) { return low + static_cast<int>(Next() % static_cast<std::uint32_t>(high - low + 1)); }

 private:
  std::uint64_t state_;
};

const char* const kHubs[] = {"NORTHHUB", "RIVERNET", "DOSNET", "CPMLINK", "FARAWAY", "SKYHUB", "BAYNET"};
const char* const kAreas[] = {"NET.MAIL",     "ECHO.GENERAL",  "ECHO.SYSOPS",  "ECHO.DOSGAMES",
                              "ECHO.TRADING", "ECHO.HAMRADIO", "ECHO.WEATHER", "ECHO.RETRO"};

std::uint64_t ParseSize(const char* text) {
  char* end = nullptr;
  std::uint64_t value = std::strtoull(text, &end, 10);
  switch (*end) {
    case 'G':
    case 'g': value <<= 30; break;
    case 'M':
    case 'm': value <<= 20; break;
    case 'K':
    case 'k': value <<= 10; break;
    default: break;
  }
  return value;
}

class Writer {
 public:
  Writer(std::uint64_t limit, const char* line_end) : limit_(limit), line_end_(line_end) {}
  ~Writer() { Flush(); }
  bool Full() const { return written_ + buffer_.size() >= limit_; }
  void Line(const std::string& text) {
    buffer_ += text;
    buffer_ += line_end_;
    if (buffer_.size() > (1 << 20)) Flush();
  }
  void Flush() {
    std::uint64_t room = limit_ - written_;
    std::size_t n = buffer_.size() < room ? buffer_.size() : static_cast<std::size_t>(room);
    std::fwrite(buffer_.data(), 1, n, stdout);
    written_ += n;
    buffer_.clear();
  }

 private:
  std::uint64_t limit_;
  std::uint64_t written_ = 0;
  const char* line_end_;
  std::string buffer_;
};

std::string Date(int day) {
  int month = 1 + (day / 28) % 12, dom = 1 + day % 28, year = 26 + (day / 336) % 70;
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%02d", month, dom, year);
  return text;
}

std::string Header(const std::string& date, int minutes, const char* what, const char* hub) {
  char text[64];
  std::snprintf(text, sizeof text, "%s %02d:%02d %-27s%s", date.c_str(), minutes / 60 % 24, minutes % 60, what, hub);
  return text;
}

// A detail line of 60 to 90 characters; the count stands at columns 65-68
// when the line reaches them.
std::string Detail(Random& random, int count) {
  char text[128];
  std::snprintf(text, sizeof text, "         Tossed %06X.PKT into %s ", random.Next() & 0xFFFFFF,
                kAreas[random.Next() % 8]);
  std::string line = text;
  line.resize(64, '.');
  std::snprintf(text, sizeof text, "%4d  msgs", count);
  line += text;
  line.resize(static_cast<std::size_t>(random.Between(60, 90)), ' ');
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: velmox-loggen SIZE SEED [--lf | --headers | --runs]\n");
    return 2;
  }
  std::uint64_t size = ParseSize(argv[1]);
  Random random(std::strtoull(argv[2], nullptr, 10));
  bool lf_only = argc > 3 && std::strcmp(argv[3], "--lf") == 0;
  bool header_heavy = argc > 3 && std::strcmp(argv[3], "--headers") == 0;
  bool runs_only = argc > 3 && std::strcmp(argv[3], "--runs") == 0;
  Writer out(size, lf_only ? "\n" : "\r\n");

  out.Line("; Velmox 1.00 Condensed Sorvik Log File");
  out.Line(";");
  out.Line(";   Date    Time    Hub    Imp   Exp");
  out.Line("; -------- ----- -------- ----- -----");
  int day = 0, minutes = 0;
  for (int i = 0; i < 500 && !out.Full(); ++i) {
    char text[64];
    std::snprintf(text, sizeof text, "> %s %02d:%02d %-8s %5d %5d", Date(day).c_str(), minutes / 60, minutes % 60,
                  kHubs[random.Next() % 7], random.Between(0, 60), random.Between(0, 20));
    out.Line(text);
    minutes += random.Between(20, 200);
    if (minutes >= 24 * 60) minutes -= 24 * 60, ++day;
  }
  for (std::size_t hub = 0; runs_only && !out.Full();) {
    hub = (hub + static_cast<std::size_t>(random.Between(1, 6))) % 7;  // never the hub before
    out.Line(Header(Date(day), minutes, random.Between(0, 1) == 1 ? "Exporting mail to" : "Importing mail from",
                    kHubs[hub]));
    minutes += random.Between(0, 3);
    if (minutes >= 24 * 60) minutes -= 24 * 60, ++day;
  }
  while (!out.Full()) {
    if (random.Between(1, 40) == 1) out.Line("; Nightly maintenance at " + Date(day));
    const char* hub = kHubs[random.Next() % 7];
    std::string date = Date(day);
    int headers = random.Between(2, 4);
    for (int h = 0; h < headers; ++h) {
      bool exporting = h == headers - 1 || (h > 0 && random.Between(0, 1) == 1);
      out.Line(Header(date, minutes + h, exporting ? "Exporting mail to" : "Importing mail from", hub));
      int details = header_heavy ? random.Between(0, 1) : random.Between(1, 20);
      for (int d = 0; d < details; ++d) out.Line(Detail(random, random.Between(0, 40)));
    }
    minutes += random.Between(5, 90);
    if (minutes >= 24 * 60) minutes -= 24 * 60, ++day;
  }
  return 0;
}
