// Fuzzes whole module dialogues: a console on 127.0.0.250:23 prints the
// input (after its first byte, which picks the family) and hangs up, while
// the family's module logs in and updates against it. Whatever the console
// says, the module must end with 0 or a listed failure, a terminated error
// text of at most 999 characters, its socket closed, and neither password
// in any log entry or in the error text. The seed corpus holds the
// families' own console texts; module.dict their prompts and messages.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "com/timescale.h"
#include "core/log.h"
#include "switches/modules.h"
#include "telnet/telnet.h"
#include "fuzz_support.h"

using fuzzsupport::require;

namespace {

constexpr const char* kAddress = "127.0.0.250";
constexpr const char* kPassword = "Sw1tch-Pw";
constexpr const char* kUrlPassword = "Ftp-9ass";

// Whether the running target's URL carries kUrlPassword (a TFTP URL has no
// password, so the console may print that text and have it logged).
std::atomic<bool> gUrlHasPassword{false};

// Every log entry of the core and the telnet layer, formatted whole.
void checkingSink(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const std::string entry = fuzzsupport::formatted(format, ap);
  va_end(ap);
  require(entry.find(kPassword) == std::string::npos);
  require(!gUrlHasPassword || entry.find(kUrlPassword) == std::string::npos);
}

struct Target {
  ModuleEntry entry;
  const char* url;
  int modifier;
};

const Target kTargets[] = {
    {brocadeflash, "ftp://fwuser:Ftp-9ass@10.0.0.9/fw/image.bin", 0},
    {ciscoflash, "ftp://fwuser:Ftp-9ass@10.0.0.9/fw/image.bin", 0},
    {veltraflash, "tftp://10.0.0.9/fw/image.bin", 0},
    {nortelflash, "ftp://fwuser:Ftp-9ass@10.0.0.9/fw/image.bin", 0},
    {qlogicflash, "ftp://fwuser:Ftp-9ass@10.0.0.9/fw/image.bin", 0},
    {mcdataflash, "ftp://fwuser:Ftp-9ass@10.0.0.9/fw/image.bin", 0},
    {intelflash, "tftp://10.0.0.9/fw/image.bin", 0},
    {sasflash, "tftp://10.0.0.9/fw/image.bin", 2},
    {ibbridgeflash, "ftp://fwuser:Ftp-9ass@10.0.0.9/fw/image.bin", 0},
    {ciscofcflash, "tftp://10.0.0.9/fw/image.bin", 0},
    {topspinflash, "ftp://fwuser:Ftp-9ass@10.0.0.9/fw/image.bin", 0},
};

// The console: one listening socket for the whole run.
int listener() {
  static const int fd = [] {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(23);
    inet_pton(AF_INET, kAddress, &sa.sin_addr);
    require(bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && listen(s, 8) == 0);
    return s;
  }();
  return fd;
}

// Serves one session: prints text, hangs up its side, and takes what the
// client types until it closes.
void serve(std::string text) {
  pollfd p{listener(), POLLIN, 0};
  if (poll(&p, 1, 5000) <= 0) return;
  const int c = accept4(listener(), nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) return;
  std::size_t off = 0;
  while (off < text.size()) {
    const ssize_t n = send(c, text.data() + off, text.size() - off, MSG_NOSIGNAL);
    if (n <= 0) break;
    off += static_cast<std::size_t>(n);
  }
  shutdown(c, SHUT_WR);
  char sink[4096];
  for (pollfd q{c, POLLIN, 0}; poll(&q, 1, 5000) > 0;) {
    if (recv(c, sink, sizeof sink, 0) <= 0) break;
  }
  close(c);
}

int openDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 20000) return 0;
  static const bool ready = [] {
    modburn::set_time_scale(0.0001);  // every wait and pause ends at once
    modburn::set_gap_scale(0.01);
    io_setLogSink(checkingSink);
    telnet_setLogSink(checkingSink);
    telnet_setDebugLevel(2);
    listener();
    return true;
  }();
  (void)ready;
  // The low four bits pick the family, the next one asks for the reset.
  const Target& t = kTargets[(data[0] & 0x0f) % (sizeof kTargets / sizeof kTargets[0])];
  const bool reboot = (data[0] & 0x10) != 0;
  const int before = openDescriptors();
  gUrlHasPassword = std::strstr(t.url, kUrlPassword) != nullptr;

  std::thread console(serve, std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  const SwitchRequest req{kAddress, "admin", kPassword, t.url, reboot, 2, t.modifier};
  char err[1000];
  std::memset(err, 'x', sizeof err);
  const int rc = t.entry(&req, err, sizeof err);
  console.join();

  require(rc == 0 || (rc <= -2 && rc >= -22));
  if (rc != 0) {
    require(std::memchr(err, '\0', sizeof err) != nullptr);
    require(std::strlen(err) <= 999);
    require(std::strstr(err, kPassword) == nullptr);
    require(!gUrlHasPassword || std::strstr(err, kUrlPassword) == nullptr);
  }
  require(openDescriptors() == before);
  return 0;
}
