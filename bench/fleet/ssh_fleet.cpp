// The fleet over SSH beside TELNET: N Brocade updates at once through the
// library's module entry, one thread each, released together, against
//   TELNET  N simulated consoles in this process on 127.21.x.y:23;
//   SSH     one real OpenSSH server on loopback whose forced command plays the
//           same scenario, one console process per session.
// For each transport and N it prints the wall time from the release to the
// last update's end, against one update alone, the library's own CPU per
// update (the update threads' CPU clocks) and the whole machine's CPU per
// update (every process: the library, the consoles, sshd), from /proc/stat.
//
//   build/bench/fleet/ssh_fleet [--sizes 1,50,200]       (as root: port 23, the test user)
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "com/timescale.h"
#include "core/log.h"
#include "simulator.h"
#include "support/sshd_server.h"
#include "switches/modules.h"
#include "telnet/ssh.h"
#include "telnet/telnet.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kScenario[] = "brocade/success-reboot.scn";
constexpr char kUrl[] = "ftp://fwuser:Ftp-9ass@10.0.0.9/fw/image.bin";
constexpr int kSshPort = 42401;

void quiet(const char*, ...) {}

// Jiffies of every CPU's busy time so far (user, nice, system, irq, softirq, steal).
long long machineBusyTicks() {
  std::ifstream in("/proc/stat");
  std::string cpu;
  long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
  in >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
  return user + nice + system + irq + softirq + steal;
}

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

std::string telnetAddress(int i) { return "127.21." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1); }

struct Batch {
  int n = 0;
  int succeeded = 0;
  double wallMs = 0;
  double libCpuMs = 0;      // the update threads' CPU, all together
  double machineCpuMs = 0;  // every process's
};

// Runs n updates at once on the addresses; the consoles are already there.
Batch runUpdates(const std::vector<std::string>& addresses, const char* password) {
  const int n = static_cast<int>(addresses.size());
  Batch b;
  b.n = n;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<int> rc(static_cast<std::size_t>(n), 1);
  std::vector<double> cpu(static_cast<std::size_t>(n), 0.0);
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i) {
    threads.emplace_back([&, i] {
      ++ready;
      while (!go.load()) std::this_thread::yield();
      const double c0 = threadCpuMs();
      SwitchRequest req{addresses[static_cast<std::size_t>(i)].c_str(), testsupport::SshdServer::user(), password,
                        kUrl, true, 1, 0};
      char err[1000] = "";
      rc[static_cast<std::size_t>(i)] = brocadeflash(&req, err, sizeof err);
      if (rc[static_cast<std::size_t>(i)] != 0 && i < 3) std::fprintf(stderr, "update %d: %s\n", i, err);
      cpu[static_cast<std::size_t>(i)] = threadCpuMs() - c0;
    });
  }
  while (ready.load() < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const long long busy0 = machineBusyTicks();
  const auto t0 = Clock::now();
  go = true;
  for (auto& t : threads) t.join();
  b.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  // The consoles finish their side (the last lines, the close) after the library has returned.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long long ticks = machineBusyTicks() - busy0;
  b.machineCpuMs = static_cast<double>(ticks) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  for (int i = 0; i < n; ++i) {
    b.succeeded += rc[static_cast<std::size_t>(i)] == 0 ? 1 : 0;
    b.libCpuMs += cpu[static_cast<std::size_t>(i)];
  }
  return b;
}

Batch telnetBatch(int n, const switchsim::Scenario& sc) {
  std::vector<std::unique_ptr<switchsim::SimulatedSwitch>> consoles;
  std::vector<std::string> addresses;
  for (int i = 0; i < n; ++i) {
    addresses.push_back(telnetAddress(i));
    consoles.push_back(std::make_unique<switchsim::SimulatedSwitch>());
    switchsim::SimOptions opts;
    opts.accept_timeout_ms = 120000;
    std::string error;
    if (!consoles.back()->start(addresses.back(), 23, sc, opts, &error)) {
      std::fprintf(stderr, "console %s: %s\n", addresses.back().c_str(), error.c_str());
      std::exit(3);
    }
  }
  Batch b = runUpdates(addresses, testsupport::SshdServer::password());
  for (auto& c : consoles) c->wait();
  return b;
}

Batch sshBatch(int n, const testsupport::SshdServer& server) {
  const std::vector<std::string> addresses(static_cast<std::size_t>(n),
                                           "ssh://" + server.address() + ":" + std::to_string(kSshPort));
  return runUpdates(addresses, testsupport::SshdServer::password());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {1, 50, 200};
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--sizes") {
      sizes.clear();
      std::istringstream list(argv[i + 1]);
      for (std::string item; std::getline(list, item, ',');) sizes.push_back(std::atoi(item.c_str()));
    }
  }
  if (const std::string why = testsupport::SshdServer::missing(); !why.empty()) {
    std::fprintf(stderr, "ssh_fleet: %s\n", why.c_str());
    return 3;
  }
  rlimit nofile{};
  getrlimit(RLIMIT_NOFILE, &nofile);
  nofile.rlim_cur = nofile.rlim_max;
  setrlimit(RLIMIT_NOFILE, &nofile);
  io_setLogSink(&quiet);
  telnet_setLogSink(&quiet);

  switchsim::Scenario sc;
  std::string error;
  if (!switchsim::load_scenario(switchsim::scenario_path(kScenario), sc, error)) {
    std::fprintf(stderr, "ssh_fleet: %s\n", error.c_str());
    return 3;
  }
  testsupport::SshdServer server;
  if (!server.start("127.22.0.1", {{.port = kSshPort, .scenario_file = kScenario}}, error)) {
    std::fprintf(stderr, "ssh_fleet: %s\n", error.c_str());
    return 3;
  }
  testsupport::KnownHostsFolder known;
  if (!known.make()) return 3;
  std::ofstream(known.file()) << "[" << server.address() << "]:" << kSshPort << " " << server.host_key() << "\n";

  // One update alone per transport, after one not counted (the first sessions warm up).
  telnetBatch(1, sc);
  sshBatch(1, server);
  const double singleTelnet = telnetBatch(1, sc).wallMs;
  const double singleSsh = sshBatch(1, server).wallMs;

  std::printf("| transport | N | succeeded | wall s | wall / single | library CPU ms per update | machine CPU ms per update |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (const int n : sizes) {
    for (const bool ssh : {false, true}) {
      const Batch b = ssh ? sshBatch(n, server) : telnetBatch(n, sc);
      const double single = ssh ? singleSsh : singleTelnet;
      std::printf("| %s | %d | %d | %.2f | %.2f | %.1f | %.1f |\n", ssh ? "SSH" : "TELNET", n, b.succeeded,
                  b.wallMs / 1000.0, b.wallMs / single, b.libCpuMs / n, b.machineCpuMs / n);
      std::fflush(stdout);
    }
  }
  std::printf("single update: TELNET %.2f s, SSH %.2f s\n", singleTelnet / 1000.0, singleSsh / 1000.0);
  return 0;
}
