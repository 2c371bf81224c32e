// nortelflash against simulated Nortel consoles.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "com/timescale.h"
#include "core/iostatus.h"
#include "simrun.h"
#include "simtable.h"
#include "switches/modules.h"

namespace {

using switchtest::ModuleSim;
using switchtest::Outcome;
using switchtest::Request;
using switchtest::TableRow;
using Lines = std::vector<std::string>;

constexpr const char* kTftpUrl = "tftp://10.0.0.9/fw/image.bin";
// What the library types for the default FTP request, from the bank command
// to the confirmed download.
const Lines kFtpAnswers = {"fwuser", "Ftp-9ass", "fw/image.bin", "", "y"};
const Lines kTftpAnswers = {"", "fw/image.bin", "", "y"};

Lines join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Options that set the time scale each time the transcript reaches the next
// mark in turn: a line the switch printed ("> text") or one the library
// typed ("< text"), escaped as the transcript shows it.
switchsim::SimOptions scaleAt(std::vector<std::pair<std::string, double>> marks) {
  struct Marks {
    std::vector<std::pair<std::string, double>> list;
    std::size_t next = 0;
  };
  auto m = std::make_shared<Marks>();
  m->list = std::move(marks);
  switchsim::SimOptions opts;
  opts.transcript = [m](const std::string& line) {
    if (m->next < m->list.size() && line.rfind(m->list[m->next].first, 0) == 0) {
      modburn::set_time_scale(m->list[m->next].second);
      ++m->next;
    }
  };
  return opts;
}

// The time scale of the tests.
constexpr double kScale = 0.05;

// A silent transfer: 180 s become 0.36 s once the download starts;
// the prompt wait after it runs at the test's usual scale again.
constexpr double kSilentScale = 0.002;
switchsim::SimOptions silentTransfer(bool twice = false) {
  std::vector<std::pair<std::string, double>> marks = {{"> Starting download", kSilentScale}, {"< \\r", kScale}};
  if (twice) marks.emplace_back("> Starting download", kSilentScale);
  return scaleAt(std::move(marks));
}

class Nortel : public ModuleSim {
 protected:
  Nortel() : ModuleSim(nortelflash, "nortelflash", "Nortel", "nortel") {}

  // The dialogues are long: 10 s waits take half a second.
  void SetUp() override {
    ModuleSim::SetUp();
    modburn::set_time_scale(kScale);
  }

  bool logged(const Outcome& o, const std::string& line) const { return o.log.find(line) != std::string::npos; }
};

TEST_F(Nortel, PlainConsoleOverFtpWithResetAtDebugLevel2) {
  Request r;
  r.reboot = true;
  r.debugLevel = 2;
  const Outcome o = run("success-ftp.scn", r);
  ASSERT_EQ(o.rc, 0) << o.err << "\n" << o.log;
  EXPECT_TRUE(o.session.completed) << o.session.stopped_at << ": " << o.session.outcome;
  const Lines typed = join({{"admin", "Sw1tch-Pw", "/info/sys/general", "../..", "/boot/cur", "..",
                             "/info/sys/general", "../..", "/boot/gtimg image2 10.0.0.9"},
                            kFtpAnswers,
                            {"y", "/boot/cur", "/boot/reset", "y"}});
  EXPECT_EQ(o.typed, typed);
  for (const std::string& line : {
           prefix("connect") + "Switch type: Layer 2-7 Gigabit Ethernet Switch Module (sim)",
           prefix("connect") + "Login complete - have prompt\n",
           prefix("logConfigInfo") + "Switch Description: Nortel Layer 2-7 Gigabit Ethernet Switch Module (sim)",
           prefix("logConfigInfo") + "Active FW Version: Software Version 9.9.9 (FLASH image1)",
           prefix("logConfigInfo") + "Flash Partition Version: image2: version 9.9.8",
           prefix("logConfigInfo") + "Currently set to boot software image1",
           prefix("update") + "fileurl=ftp://fwuser:********@10.0.0.9/fw/image.bin\n",
           prefix("tryOS") + "os_url=ftp://fwuser:********@10.0.0.9/fw/image.bin\n",
           prefix("getImage") + "expect array=exp_sysinfo2\n",
           prefix("tryOS") + "writing: \"/boot/gtimg image2 10.0.0.9\\r\"\n",
           prefix("tryOS") + "Updating OS using FTP: user=fwuser\n",
           prefix("tryOS") + "OS File appears valid\n",
           prefix("tryOS") + "OS Image write complete - now verifying FLASH\n",
           prefix("tryOS") + "FLASH successfully verified (OS)\n",
           prefix("tryOS") + "Switched to new image bank\n",
           prefix("tryOS") + "OS firmware successfully updated: fw/image.bin\n",
           prefix("tryOS") + "return SUCCESS\n",
           prefix("update") + "fileurl=ftp://fwuser:********@10.0.0.9/fw/image.bin succesfully downloaded as OS Image file\n",
           prefix("update") + "boot kernel: version 9.9.9",
           prefix("update") + "Update succeeded ftp://fwuser:********@10.0.0.9/fw/image.bin\n",
           prefix("reboot") + "Resetting/rebooting switch\n",
           std::string("nortelflash:disconnect:") + address_ + ": closing handle=",
       }) {
    EXPECT_TRUE(logged(o, line)) << "missing: " << line << "\n" << o.log;
  }
}

TEST_F(Nortel, EverySuccessfulPathTypesItsDialogue) {
  const Lines gtimg2 = {"Sw1tch-Pw", "/info/sys/general", "../..", "/boot/gtimg image2 10.0.0.9"};
  const Lines gtimg1 = {"Sw1tch-Pw", "/info/sys/general", "../..", "/boot/gtimg image1 10.0.0.9"};
  const std::string longFile = std::string(280, 'f') + ".img";
  const struct {
    const char* scenario;
    std::string url;  // empty: the default FTP URL
    Lines typed;      // no reboot
    Lines lines;      // log lines (after the "<module>:" head) that must be there
    int level = 0;
  } rows[] = {
      {"success-tftp.scn", kTftpUrl, join({gtimg1, kTftpAnswers, {"y", "/boot/cur"}}),
       {"tryOS:%s: OS firmware successfully updated: fw/image.bin\n"}},
      {"anonymous.scn", "ftp://anonymous@10.0.0.9/pub/image.bin",
       join({gtimg2, {"anonymous", "modburn@localhost", "pub/image.bin", "", "y", "y", "/boot/cur"}}),
       {"update:%s: Update succeeded ftp://anonymous@10.0.0.9/pub/image.bin\n"}},
      {"boot-first.scn", "tftp://10.0.0.9/fw/BOOT.img",
       join({{"Sw1tch-Pw", "/boot/gtimg boot 10.0.0.9"}, {"", "fw/BOOT.img", "", "y", "/boot/cur"}}),
       {"tryBoot:%s: Boot firmware successfully updated: fw/BOOT.img\n"}},
      // A file path far longer than a file name usually is, typed whole.
      {"success-tftp.scn", "tftp://10.0.0.9/fw/" + longFile, join({gtimg1, {"", "fw/" + longFile, "", "y", "y", "/boot/cur"}}),
       {}},
      {"bank-image0.scn", "", join({gtimg1, kFtpAnswers, {"y", "/boot/cur"}}),
       {"getImage:%s: WARNING: detected image0 to boot from - using image1 instead\n",
        "%s: WARNING: detected unknown config block - cannot correct corrupt config block - continuing\n"}},
      // The configuration log quits the pager, the bank lookup pages on.
      {"pager.scn", "",
       join({{"Sw1tch-Pw", "/info/sys/general", "q", "../..", "/boot/cur", "..", "/info/sys/general", "c", "../..",
              "/boot/gtimg image1 10.0.0.9"},
             kFtpAnswers,
             {"y", "/boot/cur"}}),
       {"logConfigInfo:%s: Switch Description: Nortel Layer 2-7 Gigabit Ethernet Switch Module (sim)"}, 1},
      {"never-setup.scn", "",
       join({{"Sw1tch-Pw", "n", "/info/sys/general", "../..", "/boot/gtimg image2 10.0.0.9"}, kFtpAnswers,
             {"y", "/boot/cur"}}),
       {"connect:%s: Nortel switch has not been setup, bypassing...\n"}},
      // A statement and its question on one line: each question gets its "y".
      {"statement-question.scn", "", join({gtimg2, kFtpAnswers, {"y", "y", "/boot/cur"}}), {}},
      // Both offers, in either order: each answered once, "/boot/cur" only at the prompt.
      {"both-offers.scn", "", join({gtimg2, kFtpAnswers, {"y", "n", "/boot/cur"}}),
       {"tryOS:%s: OS firmware successfully updated: fw/image.bin\n"}},
      {"reboot-offer-first.scn", "", join({gtimg2, kFtpAnswers, {"n", "y", "/boot/cur"}}),
       {"tryOS:%s: OS firmware successfully updated: fw/image.bin\n"}},
      // "is not" on a model that is not probed: the boot image after the prompt.
      {"probe-fallback.scn", "",
       join({gtimg2, kFtpAnswers, {"/info/sys/general", "", "/boot/gtimg boot 10.0.0.9"}, kFtpAnswers,
             {"/boot/cur"}}),
       {"tryOS:%s: OS file download failure: ERROR:  File fw/image.bin is not a valid software image",
        "update:%s: fileurl=ftp://fwuser:********@10.0.0.9/fw/image.bin is not an OS image file\n",
        "tryBoot:%s: Boot firmware successfully updated: fw/image.bin\n"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.scenario);
    testsupport::capture_clear();
    Request r;
    r.debugLevel = row.level;
    if (!row.url.empty()) r.url = row.url;
    const Outcome o = run(row.scenario, r);
    EXPECT_EQ(o.rc, 0) << o.err << "\n" << o.log;
    EXPECT_TRUE(o.session.completed) << o.session.stopped_at << ": " << o.session.outcome;
    EXPECT_EQ(o.typed, row.typed);
    for (std::string line : row.lines) {
      line = "nortelflash:" + line.replace(line.find("%s"), 2, address_);
      EXPECT_TRUE(logged(o, line)) << "missing: " << line << "\n" << o.log;
    }
    EXPECT_FALSE(logged(o, "expect array")) << "debug level 0 or 1";
  }
}

TEST_F(Nortel, NoBankFoundStopsBeforeTheDownload) {
  const struct {
    const char* what;
    std::string sysinfo;  // the answer to "/info/sys/general"
    int level;
    Lines typed;
  } rows[] = {
      {"no bank named", "\\r\\nSoftware Version 9.9.9\\r\\n\\r\\n>> System# \\x00", 0,
       {"Sw1tch-Pw", "/info/sys/general", "../.."}},
      // The configuration log gives up on the listing and goes on with the
      // boot configuration; the bank lookup fails.
      {"no end of the listing", "\\r\\nSoftware Version 9.9.9 (FLASH image1)\\r\\n", 1,
       {"Sw1tch-Pw", "/info/sys/general", "/boot/cur", "..", "/info/sys/general"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    testsupport::capture_clear();
    Request r;
    r.debugLevel = row.level;
    const Outcome o = run("include login.inc\nreply /info/sys/general => \"" + row.sysinfo + "\"\n", r);
    EXPECT_EQ(o.rc, IO_UPDATE_ERR) << o.log;
    EXPECT_EQ(o.err.rfind(errorHead(IO_UPDATE_ERR), 0), 0u) << o.err;
    EXPECT_EQ(o.typed, row.typed);
    EXPECT_TRUE(logged(o, "nortelflash:" + address_ + ": couldn't get current image\n")) << o.log;
  }
}

TEST_F(Nortel, DebugLevelsDecideTheConfigurationLogAndTheExchangeLines) {
  const Lines update = join({{"/info/sys/general", "../..", "/boot/gtimg image2 10.0.0.9"}, kFtpAnswers,
                             {"y", "/boot/cur", "/boot/reset", "y"}});
  const struct {
    int level;
    Lines typed;
    bool configLogged, arraysLogged;
  } rows[] = {
      {0, join({{"Sw1tch-Pw"}, update}), false, false},
      {1, join({{"Sw1tch-Pw", "/info/sys/general", "../..", "/boot/cur", ".."}, update}), true, false},
      {2, join({{"Sw1tch-Pw", "/info/sys/general", "../..", "/boot/cur", ".."}, update}), true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.level);
    testsupport::capture_clear();
    Request r;
    r.reboot = true;
    r.debugLevel = row.level;
    const Outcome o = run("reset-ok.scn", r);
    EXPECT_EQ(o.rc, 0) << o.err << "\n" << o.log;
    EXPECT_EQ(o.typed, row.typed);
    EXPECT_EQ(logged(o, prefix("logConfigInfo") + "Active FW Version: "), row.configLogged) << o.log;
    EXPECT_EQ(logged(o, prefix("tryOS") + "expect array=exp_osvalid\n"), row.arraysLogged) << o.log;
    EXPECT_EQ(logged(o, prefix("tryOS") + "writing: "), row.level >= 1);
    EXPECT_TRUE(logged(o, prefix("tryOS") + "OS firmware successfully updated: fw/image.bin\n"));
  }
}

TEST_F(Nortel, OpensThePortTheAddressNames) {
  switchsim::Scenario sc;
  std::string error;
  ASSERT_TRUE(switchsim::load_scenario(switchsim::scenario_path("nortel/success-tftp.scn"), sc, error)) << error;
  switchsim::SimulatedSwitch sw;
  ASSERT_TRUE(sw.start(address_, 2323, sc, {}, &error)) << error;
  const std::string target = address_ + ":2323";
  const SwitchRequest req{target.c_str(), "admin", "Sw1tch-Pw", kTftpUrl, false, 2, 0};
  char err[1000] = "";
  EXPECT_EQ(nortelflash(&req, err, sizeof err), 0) << err;
  const switchsim::SessionResult s = sw.wait();
  EXPECT_TRUE(s.completed) << s.stopped_at << ": " << s.outcome;
  EXPECT_TRUE(s.typed("/boot/gtimg image1 10.0.0.9"));
  const std::string log = logText();
  EXPECT_NE(log.find("nortelflash:connect: ip=" + target + " user=admin pw=<NOT SHOWN>\n"), std::string::npos) << log;
  EXPECT_NE(log.find("nortelflash:update:" + target + ": Update succeeded " + kTftpUrl), std::string::npos) << log;
}

TEST_F(Nortel, ParameterCheck) {
  const std::string server179 = std::string(59, 's') + "." + std::string(59, 's') + "." + std::string(59, 's');
  const struct {
    const char* what;
    std::string address, url;
    int debugLevel;
    int expected;  // IO_CONN_ERR: the check passed and nobody listens
  } rows[] = {
      {"FTP without a login", address_, "ftp://10.0.0.9/fw/image.bin", 0, IO_INV_URL_LOGIN},
      {"TFTP without a login", address_, "tftp://10.0.0.9/fw/image.bin", 0, IO_CONN_ERR},
      {"HTTP", address_, "http://10.0.0.9/fw/image.bin", 0, IO_INV_URL_SCHEME},
      {"a port in the address", address_ + ":2323", kTftpUrl, 0, IO_CONN_ERR},
      {"debug level 3", address_, kTftpUrl, 3, IO_BAD_PARAMS},
      {"a quote in the file name", address_, "tftp://10.0.0.9/fw/a\"b.bin", 0, IO_INV_URL_SYNTAX},
      {"a file path of 299 characters", address_, "tftp://10.0.0.9/fw/" + std::string(296, 'f'), 0, IO_CONN_ERR},
      {"a file path of 300 characters", address_, "tftp://10.0.0.9/fw/" + std::string(297, 'f'), 0,
       IO_INV_URL_SYNTAX},
      {"a server of 179 characters", address_, "tftp://" + server179 + "/fw/image.bin", 0, IO_CONN_ERR},
      {"a server too long for the bank command", address_, "tftp://" + server179 + "s/fw/image.bin", 0,
       IO_INV_URL_SYNTAX},
      {"a login of 199 characters", address_, "ftp://" + std::string(199, 'u') + ":p@10.0.0.9/fw/image.bin", 0,
       IO_INV_URL_LOGIN},
      {"a password of 199 characters", address_, "ftp://u:" + std::string(199, 'p') + "@10.0.0.9/fw/image.bin", 0,
       IO_INV_URL_LOGIN},
      {"a password of 198 characters", address_, "ftp://u:" + std::string(198, 'p') + "@10.0.0.9/fw/image.bin", 0,
       IO_CONN_ERR},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const SwitchRequest req{row.address.c_str(), "admin", "Sw1tch-Pw", row.url.c_str(), false, row.debugLevel, 0};
    char err[1000] = "";
    EXPECT_EQ(nortelflash(&req, err, sizeof err), row.expected) << err;
  }
}

TEST_F(Nortel, LoginFailures) {
  const struct {
    const char* scenario;
    int expected;
    const char* line;  // the stage's own line, if any
    Lines typed;
  } rows[] = {
      {"setup-again.scn", IO_CONN_ERR, "Nortel switch has not been setup, bypassing...\n", {"Sw1tch-Pw", "n"}},
      {"firewall.scn", IO_CONN_ERR, "PROBABLE FIREWALL INTERCEPT - NEED TO AUTHENTICATE\n", {}},
      // A firewall asking for a password gets nothing: not the switch's password.
      {"firewall-password.scn", IO_CONN_ERR, "PROBABLE FIREWALL INTERCEPT - NEED TO AUTHENTICATE\n", {}},
      {"too-many.scn", IO_CONN_ERR, "Too many users - can't log in\n", {}},
      {"password-incorrect.scn", IO_BAD_SWITCH_LOGIN, "incorrect password\n", {"Sw1tch-Pw"}},
      {"user-refused.scn", IO_CONN_ERR, nullptr, {"admin"}},
      // A switch that closes during the login: the session is lost, and says so.
      {"banner-close.scn", IO_CONN_LOST, "exp_user error=-12", {}},
      {"login-silence.scn", IO_TIMEOUT, "exp_user error=-13", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.scenario);
    testsupport::capture_clear();
    modburn::set_time_scale(row.expected == IO_TIMEOUT ? 0.01 : kScale);
    Request r;
    r.debugLevel = 2;
    const Outcome o = run(row.scenario, r);
    if (row.expected == IO_CONN_LOST) {  // nothing matched: the short error text
      EXPECT_EQ(o.rc, IO_CONN_LOST) << o.log;
      EXPECT_EQ(o.err, "Error: Nortel switch=" + address_ + ": " + err2String(IO_CONN_LOST));
    } else {
      expectFailure(o, row.expected, "connect");
    }
    EXPECT_EQ(o.typed, row.typed);
    if (row.line != nullptr) {
      EXPECT_TRUE(logged(o, prefix("connect") + row.line)) << o.log;
    }
  }
}

// Tables of consoles played all at once.
class NortelConsoles : public switchtest::TableSim {
 protected:
  NortelConsoles() : TableSim(nortelflash, "nortelflash", "Nortel", "nortel") {}
  void SetUp() override {
    TableSim::SetUp();
    modburn::set_time_scale(kScale);
  }

  // "nortelflash:<stage>:<address>: ", the head of a stage's own lines in a played row.
  static std::string at(const switchtest::TableRun& p, const char* stage) {
    return std::string("nortelflash:") + stage + ":" + p.address + ": ";
  }

  // Plays what play(row) gives for every row at once; each run must be an
  // update that failed with the row's code, and pass check(row, run).
  template <typename Row, std::size_t N, typename Play, typename Check>
  void failedUpdates(const Row (&rows)[N], Play play, Check check) {
    std::vector<TableRow> plays;
    for (const Row& row : rows) plays.push_back(play(row));
    const std::vector<switchtest::TableRun> played = playAll(plays);
    for (std::size_t i = 0; i < N; ++i) {
      SCOPED_TRACE(testing::Message() << "row " << i);
      expectFailed(played[i], rows[i].expected, "update");
      check(rows[i], played[i]);
    }
  }
};

// n lines of text, each ending in "\r\n" as the scenario writes it.
std::string repeated(const std::string& line, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += line + "\\r\\n";
  return out;
}

// One scenario template for the transfer's outcomes: the login, the bank
// command, then what the switch answers.
std::string transferScenario(const std::string& tail) {
  return "include login.inc\nexpect /boot/gtimg image2 10.0.0.9\n" + tail;
}
std::string afterConfirm(const std::string& answer) {
  return transferScenario("include ftp-questions.inc\nsend \"" + answer + "\\r\\n\\r\\n>> Boot Options# \\x00\"\n");
}
std::string duringTransfer(const std::string& message) {
  return afterConfirm("Starting download...\\r\\nRetrieving the image file\\r\\n" + message);
}
std::string afterTransfer(const std::string& message) {
  return duringTransfer("Image download complete (5120000 bytes)\\r\\n" + message);
}
std::string bootScenario(const std::string& tail) {
  return "include login.inc\nexpect /boot/gtimg boot 10.0.0.9\ninclude tftp-questions.inc\nsend \"" + tail +
         "\\r\\n\\r\\n>> Boot Options# \\x00\"\n";
}

TEST_F(NortelConsoles, EveryTransferOutcomeGivesItsCode) {
  const Lines confirmed = join({{"Sw1tch-Pw", "/info/sys/general", "../..", "/boot/cur", "..", "/info/sys/general",
                                 "../..", "/boot/gtimg image2 10.0.0.9"},
                                kFtpAnswers});
  const struct {
    std::string scenario;
    int expected;
    const char* failure;  // the failure line's text; null: none
    bool boot = false;
  } rows[] = {
      {"include login.inc\nexpect /boot/gtimg image2 10.0.0.9\nsend \"Error: bad IP address\\r\\n\"\n",
       IO_SERVER_NOT_FOUND, "Error: bad IP address"},
      {afterConfirm("Error: Host not found"), IO_SERVER_NOT_FOUND, "Error: Host not found"},
      {afterConfirm("Error initiating transfer"), IO_SERVER_NOT_FOUND, "Error initiating transfer"},
      {afterConfirm("Error: DNS lookup failure"), IO_SERVER_NOT_FOUND, "Error: DNS lookup failure"},
      // The progress line and its failure on one line: the failure counts.
      {afterConfirm("Connecting to 10.0.0.9... Error: Host not found"), IO_SERVER_NOT_FOUND,
       "Error: Host not found"},
      {duringTransfer("ERROR:  File fw/image.bin not found"), IO_FILE_NOT_FOUND, "ERROR:  File fw/image.bin not found"},
      {duringTransfer("Error: File not found"), IO_FILE_NOT_FOUND, "Error: File not found"},
      {duringTransfer("Failed to open file fw/image.bin"), IO_FILE_NOT_FOUND, "Failed to open file"},
      {duringTransfer("Error: Illegal operation"), IO_FILE_NOT_FOUND, "Error: Illegal operation"},
      {duringTransfer("ERROR:  Internal code 0"), IO_FILE_NOT_FOUND, "ERROR:  Internal code 0"},
      {duringTransfer("Error: Successful"), IO_FILE_NOT_FOUND, "Error: Successful"},
      {duringTransfer("530 Login incorrect"), IO_BAD_SERV_LOGIN, "Login incorrect"},
      {duringTransfer("Error: DNS lookup failure"), IO_SERVER_NOT_FOUND, "Error: DNS lookup failure"},
      {duringTransfer("Error: Host not found"), IO_SERVER_NOT_FOUND, "Error: Host not found"},
      {duringTransfer("Error: timeout"), IO_SERVER_NOT_FOUND, "Error: timeout"},
      {duringTransfer("ERROR:  Timeout waiting for the server to respond"), IO_SERVER_NOT_FOUND,
       "ERROR:  Timeout waiting for the server to respond"},
      {duringTransfer("Connection timeout"), IO_SERVER_NOT_FOUND, "Connection timeout"},
      {duringTransfer("ERROR:  flash is busy"), IO_UPDATE_ERR, "ERROR:  flash is busy"},
      {duringTransfer("Error: transfer aborted"), IO_UPDATE_ERR, "Error: transfer aborted"},
      // A failed verification never counts as success.
      {afterTransfer("Error: verify not successful"), IO_UPDATE_ERR, nullptr},
      {afterTransfer("FLASH verification unsuccessful"), IO_UPDATE_ERR, nullptr},
      {afterTransfer("FLASH verification not successful"), IO_UPDATE_ERR, nullptr},
      // The boot image's own table and verification.
      {bootScenario("Starting download...\\r\\nERROR:  File fw/boot.img not found"), IO_FILE_NOT_FOUND,
       "ERROR:  File fw/boot.img not found", true},
      {bootScenario("Starting download...\\r\\nConnection timeout"), IO_SERVER_NOT_FOUND, "Connection timeout", true},
      {bootScenario("Error: Host not found"), IO_SERVER_NOT_FOUND, "Error: Host not found", true},
      {bootScenario("Starting download...\\r\\nImage download complete\\r\\nError: Boot image rejected"),
       IO_UPDATE_ERR, nullptr, true},
  };
  const auto play = [](const auto& row) {
    Request r;
    r.debugLevel = 2;
    if (row.boot) r.url = "tftp://10.0.0.9/fw/boot.img";
    return TableRow{row.scenario, r};
  };
  const auto check = [&](const auto& row, const switchtest::TableRun& p) {
    const Outcome& o = p.o;
    SCOPED_TRACE(row.scenario);
    if (row.failure != nullptr) {
      const std::string line = row.boot ? at(p, "tryBoot") + "BOOT file download failure: " + row.failure
                                        : at(p, "tryOS") + "OS file download failure: " + row.failure;
      EXPECT_NE(o.log.find(line), std::string::npos) << line;
    }
    if (!row.boot && row.scenario.find("ftp-questions") != std::string::npos) {
      const Lines head(o.typed.begin(), o.typed.begin() + std::min(o.typed.size(), confirmed.size()));
      EXPECT_EQ(head, confirmed);
    }
    const char* otherKind = row.boot ? "/boot/gtimg image" : "/boot/gtimg boot";
    for (const std::string& t : o.typed) EXPECT_NE(t.rfind(otherKind, 0), 0u) << "no other kind tried";
    EXPECT_NE(o.log.find(at(p, "update") + "Error downloading file="), std::string::npos);
  };
  failedUpdates(rows, play, check);
  // A boot image rejected at its verification is logged at every level.
  testsupport::capture_clear();
  Request r;
  r.debugLevel = 0;
  r.url = "tftp://10.0.0.9/fw/boot.img";
  const Outcome o = run(bootScenario("Starting download...\\r\\nImage download complete\\r\\nError: Boot image rejected"), r);
  EXPECT_EQ(o.rc, IO_UPDATE_ERR);
  EXPECT_NE(o.log.find(prefix("tryBoot") + "Error: Boot image rejected"), std::string::npos) << o.log;
}

TEST_F(NortelConsoles, ProbeAfterAnUnusableFile) {
  const struct {
    const char* scenario;
    int expected;
    Lines tail;  // typed after the confirmed download
  } rows[] = {
      {"probe-reachable.scn", IO_FILE_NOT_FOUND, {"/info/sys/general", "ping 10.0.0.9"}},
      {"probe-unreachable.scn", IO_SERVER_NOT_FOUND, {"/info/sys/general", "ping 10.0.0.9"}},
  };
  Request r;
  r.debugLevel = 2;
  const auto check = [&](const auto& row, const switchtest::TableRun& p) {
    const Outcome& o = p.o;
    SCOPED_TRACE(row.scenario);
    EXPECT_TRUE(o.session.completed) << o.session.stopped_at << ": " << o.session.outcome;
    const Lines tail(o.typed.end() - std::min(o.typed.size(), row.tail.size()), o.typed.end());
    EXPECT_EQ(tail, row.tail);
    EXPECT_EQ(o.log.find(at(p, "checkModel") + "expect array="), std::string::npos) << "the probe runs at debug level 0";
    EXPECT_EQ(o.log.find(at(p, "serverValid") + "expect array="), std::string::npos);
    // The probe's listings are not quoted in the error text.
    EXPECT_EQ(o.err.find("Veltra"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("RTT"), std::string::npos) << o.err;
  };
  failedUpdates(rows, [&](const auto& row) { return TableRow{row.scenario, r}; }, check);
}

// After the first kind's file rejection, the second kind's failure: a
// rejection of the file is reported as a wrong file; anything else as itself.
TEST_F(NortelConsoles, FallbackReportsWhatTheSecondKindMet) {
  const std::string start = "include not-usable.inc\nexpect \"\"\nsend \"\\r\\n>> Main# \\x00\"\n"
                            "expect /boot/gtimg boot 10.0.0.9\n";
  const struct {
    const char* what;
    std::string tail;
    int expected;
    bool either;  // the "either" line
  } rows[] = {
      {"file not found", "include ftp-questions.inc\nsend \"Starting download...\\r\\nError: File not found\\r\\n\"\n",
       IO_BAD_FILE, true},
      {"an error of the switch", "include ftp-questions.inc\nsend \"Starting download...\\r\\nERROR:  not a boot image\\r\\n\"\n",
       IO_BAD_FILE, true},
      {"the session lost", "send \"Enter username for FTP server or hit return for TFTP server: \\x00\"\nexpect fwuser\nclose\n",
       IO_CONN_LOST, false},
      {"the server unreachable", "include ftp-questions.inc\nsend \"Error: Host not found\\r\\n\"\n",
       IO_SERVER_NOT_FOUND, false},
      {"a failed verification",
       "include ftp-questions.inc\nsend \"Starting download...\\r\\nImage download complete\\r\\nBoot image rejected\\r\\n\"\n",
       IO_UPDATE_ERR, false},
  };
  Request r;
  r.debugLevel = 2;
  const auto check = [&](const auto& row, const switchtest::TableRun& p) {
    const Outcome& o = p.o;
    SCOPED_TRACE(row.what);
    const std::string url = "fileurl=ftp://fwuser:********@10.0.0.9/fw/image.bin";
    EXPECT_EQ(o.log.find(at(p, "update") + url + " is not a Boot image file, either\n") != std::string::npos,
              row.either);
    EXPECT_NE(o.log.find(at(p, "update") + url + " is not an OS image file\n"), std::string::npos);
    // The error text quotes the second attempt only.
    EXPECT_EQ(o.err.find("is not a valid software image"), std::string::npos) << o.err;
  };
  failedUpdates(rows, [&](const auto& row) { return TableRow{start + row.tail, r}; }, check);
}

TEST_F(Nortel, SilentTransferFallsBackToTheOtherKind) {
  const struct {
    const char* scenario;
    bool twice;
    int expected;
    Lines tail;  // typed from the first confirmed download on
  } rows[] = {
      {"transfer-silence.scn", false, 0, join({{"y", ""}, {"/boot/gtimg boot 10.0.0.9"}, kFtpAnswers, {"/boot/cur"}})},
      {"both-silent.scn", true, IO_BAD_FILE, join({{"y", ""}, {"/boot/gtimg boot 10.0.0.9"}, kFtpAnswers})},
      {"prompt-silence.scn", false, IO_TIMEOUT, {"y", ""}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.scenario);
    testsupport::capture_clear();
    modburn::set_time_scale(kScale);
    Request r;
    r.debugLevel = 2;
    switchsim::SimOptions opts =
        row.expected == IO_TIMEOUT ? scaleAt({{"> Starting download", kSilentScale}}) : silentTransfer(row.twice);
    const Outcome o = run(row.scenario, r, opts);
    if (row.expected == 0) {
      EXPECT_EQ(o.rc, 0) << o.err << "\n" << o.log;
    } else {
      expectFailure(o, row.expected, "update");
    }
    const auto first = std::find(o.typed.begin(), o.typed.end(), "y");
    EXPECT_EQ(Lines(first, o.typed.end()), row.tail);
    EXPECT_TRUE(logged(o, prefix("tryOS") + "exp_osvalid error=-13")) << o.log;
    EXPECT_TRUE(logged(o, prefix("update") + "fileurl=ftp://fwuser:********@10.0.0.9/fw/image.bin is not an OS image "
                                             "file\n"));
  }
}

TEST_F(Nortel, QuestionAskedAgainIsAnsweredTwice) {
  Request r;
  r.debugLevel = 2;
  const Outcome o = run("repeated-question.scn", r);
  expectFailure(o, IO_UPDATE_ERR, "update");
  EXPECT_EQ(std::count(o.typed.begin(), o.typed.end(), "fw/image.bin"), 2) << o.log;
  EXPECT_TRUE(logged(o, prefix("tryOS") + "file name question: asked again after 2 answers\n")) << o.log;
}

TEST_F(Nortel, ResetConfirmsEveryWarningThenTheReset) {
  const struct {
    const char* scenario;
    int expected;
    int yes;  // "y" typed after "/boot/reset"
  } rows[] = {
      {"reset-ok.scn", 0, 1},
      {"reset-unsaved.scn", 0, 2},
      {"reset-two-warnings.scn", 0, 3},
      {"reset-warnings-only.scn", IO_UPDATE_ERR, 3},
      {"reset-silence.scn", IO_TIMEOUT, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.scenario);
    testsupport::capture_clear();
    Request r;
    r.reboot = true;
    r.debugLevel = 2;
    const Outcome o = run(row.scenario, r);
    if (row.expected == 0) {
      EXPECT_EQ(o.rc, 0) << o.err << "\n" << o.log;
      EXPECT_TRUE(o.session.completed) << o.session.stopped_at << ": " << o.session.outcome;
    } else {
      expectFailure(o, row.expected, "reboot");
    }
    const auto reset = std::find(o.typed.begin(), o.typed.end(), "/boot/reset");
    ASSERT_NE(reset, o.typed.end());
    EXPECT_EQ(Lines(reset + 1, o.typed.end()), Lines(row.yes, "y"));
  }
}

// A whole update at the highest debug levels against a switch that echoes
// everything, passwords included: no password reaches the log or the error
// text, on success or on failure.
TEST_F(Nortel, PasswordsNeverLeakAtTheHighestDebugLevels) {
  telnet_setDebugLevel(2);
  const std::string longPassword = "Lp-" + std::string(57, 'x');  // 60 characters
  const struct {
    const char* what;
    const char* scenario;
    std::string url;
    int expected;
  } rows[] = {
      {"success with reset", "reset-ok.scn", "", 0},
      {"a 60-character URL password", "reset-ok.scn", "ftp://fwuser:" + longPassword + "@10.0.0.9/fw/image.bin", 0},
      {"silence during the transfer", "prompt-silence.scn", "", IO_TIMEOUT},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    testsupport::capture_clear();
    modburn::set_time_scale(kScale);
    Request r;
    r.reboot = true;
    r.debugLevel = 2;
    if (!row.url.empty()) r.url = row.url;
    switchsim::SimOptions opts =
        row.expected == IO_TIMEOUT ? scaleAt({{"> Starting download", kSilentScale}}) : switchsim::SimOptions{};
    opts.echo_password = true;
    const Outcome o = run(row.scenario, r, opts);
    EXPECT_EQ(o.rc, row.expected) << o.err;
    expectNoPasswords(o);
    EXPECT_EQ(o.log.find(std::string(57, 'x')), std::string::npos) << o.log;
    EXPECT_EQ(o.err.find(std::string(57, 'x')), std::string::npos) << o.err;
    EXPECT_TRUE(o.session.typed(row.url.empty() ? switchtest::kUrlPassword : longPassword.c_str()));
  }
}

TEST_F(NortelConsoles, RefusalsEndlessListingsAndLookalikeLinesEndAsTheSwitchMeantThem) {
  const Lines bank2 = {"Sw1tch-Pw", "/info/sys/general", "../..", "/boot/gtimg image2 10.0.0.9"};  // level 0
  const std::string bootUrl = "tftp://10.0.0.9/fw/boot.img";
  const std::string pager = "Press q to quit, any other key to continue \\x00";
  const std::string endlessPage = "\\r\\nSoftware Version 9.9.9 (FLASH image1)\\r\\n" + pager;
  const struct {
    const char* what;
    std::string scenario;
    int expected;                // 0: success
    int level;
    std::string url;             // empty: the default FTP URL
    std::string user;            // empty: the default
    Lines typed;                 // success: all typed; failure: the last lines typed
    std::vector<std::string> lines;  // log lines after "nortelflash:", %s the address
    const char* quoted = nullptr;    // in the error text
    const char* looped = nullptr;    // a key typed again and again, at most once per page
    bool fullText = false;           // the pages fill the error text: it is cut at its size
  } rows[] = {
      // The prompt back before the transfer started or ended, or before the
      // image was verified: the switch refused, at once.
      {"/boot/gtimg refused", "gtimg-refused.scn", IO_UPDATE_ERR, 2, "", "", {"/boot/gtimg image2 10.0.0.9"},
       {"tryOS:%s: OS file download failure: back at the prompt: >> Main#"}, "Invalid command: gtimg"},
      {"download refused", "start-refused.scn", IO_UPDATE_ERR, 2, "", "", {"fw/image.bin", "", "y"},
       {"tryOS:%s: OS file download failure: back at the prompt: >> Main#"}, "flash in use by another session"},
      {"transfer given up", "transfer-refused.scn", IO_UPDATE_ERR, 2, "", "", {"", "y"},
       {"tryOS:%s: OS file download failure: back at the prompt: >> Boot Options#"}, ">> Boot Options#"},
      {"boot transfer given up",
       "include login.inc\nexpect /boot/gtimg boot 10.0.0.9\ninclude tftp-questions.inc\n"
       "send \"Starting download...\\r\\nTransfer stopped by the server.\\r\\n\\r\\n>> Boot Options# \\x00\"\n",
       IO_UPDATE_ERR, 2, bootUrl, "", {"", "y"},
       {"tryBoot:%s: BOOT file download failure: back at the prompt: >> Boot Options#"}, ">> Boot Options#"},
      {"no verification", "verify-refused.scn", IO_UPDATE_ERR, 2, "", "", {"", "y"},
       {"tryOS:%s: FLASH not verified: back at the prompt: >> Boot Options#"}, "Image download complete"},
      {"progress lines holding # and >>", "hash-progress.scn", 0, 0, "", "",
       join({bank2, kFtpAnswers, {"y", "/boot/cur"}}), {}},
      // Lines that an earlier row or a looser pattern would misread.
      {"a user name holding \"username\"", "user-echo.scn", 0, 0, "", "username2",
       join({{"username2"}, bank2, kFtpAnswers, {"y", "/boot/cur"}}), {}},
      {"rejection and prompt on one line", "boot-rejected-prompt.scn", IO_UPDATE_ERR, 2, bootUrl, "", {"", "y"},
       {"tryBoot:%s: Error: Boot image rejected"}},
      {"hash marks before a rejection", "boot-hash-rejected.scn", IO_UPDATE_ERR, 2, bootUrl, "", {"", "y"},
       {"tryBoot:%s: Error: Boot image rejected"}},
      {"# before the bank offer", "offer-hash.scn", 0, 0, "", "", join({bank2, kFtpAnswers, {"y", "/boot/cur"}}), {}},
      // Listings that do not end: each stops after its lines, and the update goes on.
      {"system information paged for ever",
       "include login.inc\nreply /info/sys/general => \"\\r\\n" + pager + "\"\nreply q => \"" + endlessPage +
           "\"\nreply c => \"\\r\\nSoftware Version 9.9.9 (FLASH image1)\\r\\n\\r\\n>> System# \\x00\"\n"
           "expect /boot/gtimg image2 10.0.0.9\ninclude ftp-questions.inc\ninclude os-written.inc\n",
       0, 1, "", "", {}, {"logConfigInfo:%s: system information: no end after 300 lines\n"}, nullptr, "q"},
      {"running bank paged for ever",
       "include login.inc\nreply /info/sys/general => \"\\r\\n" + pager + "\"\nreply q => \"\\r\\n>> System# \\x00\"\n"
           "reply c => \"" + endlessPage + "\"\n",
       IO_UPDATE_ERR, 2, "", "", {"c"},
       {"getImage:%s: system information: no end after 300 lines\n", "%s: couldn't get current image\n"}, nullptr, "c",
       true},
      {"a ping of 400 replies",
       "include login.inc\nexpect /boot/gtimg image2 10.0.0.9\ninclude ftp-questions.inc\n"
       "send \"Starting download...\\r\\nERROR:  File fw/image.bin is not present\\r\\n\\r\\n>> Boot Options# \\x00\"\n"
       "expect /info/sys/general\nsend \"\\r\\nVeltra Server Connectivity Module (sim)\\r\\n\\r\\n>> System# \\x00\"\n"
       "expect ping 10.0.0.9\nsend \"" + repeated("10.0.0.9: #1 ok, RTT 1 msec.", 400) + "Ping finished.\\r\\n\\r\\n>> Main# \\x00\"\n",
       IO_FILE_NOT_FOUND, 2, "", "", {"/info/sys/general", "ping 10.0.0.9"},
       {"serverValid:%s: ping: no end after 300 lines\n"}},
      {"a boot configuration of 400 lines",
       "include update-ok.inc\nreply /boot/cur => \"" + repeated("  image1: version 9.9.9", 400) + "\\r\\n>> Boot Options# \\x00\"\n",
       0, 0, "", "", join({bank2, kFtpAnswers, {"y", "/boot/cur"}}),
       {"update:%s: boot configuration: no end after 300 lines\n"}},
  };
  std::vector<TableRow> plays;
  for (const auto& row : rows) {
    Request r;
    r.debugLevel = row.level;
    if (!row.url.empty()) r.url = row.url;
    if (!row.user.empty()) r.user = row.user;
    plays.push_back({row.scenario, r});
  }
  const std::vector<switchtest::TableRun> played = playAll(plays);
  for (std::size_t i = 0; i < played.size(); ++i) {
    const auto& row = rows[i];
    const switchtest::TableRun& p = played[i];
    SCOPED_TRACE(row.what);
    const Outcome& o = p.o;
    if (row.fullText) {
      EXPECT_EQ(o.rc, row.expected) << o.err;
      EXPECT_EQ(o.err.size(), 999u) << o.err;
    } else if (row.expected != 0) {
      expectFailed(p, row.expected, "update");
    }
    if (row.expected != 0) {
      const Lines last(o.typed.end() - std::min(o.typed.size(), row.typed.size()), o.typed.end());
      EXPECT_EQ(last, row.typed) << "nothing typed after the end, no other kind tried";
    } else if (row.typed.empty()) {
      EXPECT_EQ(o.rc, 0) << o.err;
      EXPECT_TRUE(o.session.completed) << o.session.stopped_at << ": " << o.session.outcome;
    } else {
      expectSucceeded(p, row.typed);
    }
    for (std::string line : row.lines) {
      line = "nortelflash:" + line.replace(line.find("%s"), 2, p.address);
      EXPECT_NE(o.log.find(line), std::string::npos) << "missing: " << line;
    }
    if (row.quoted != nullptr) {
      EXPECT_NE(o.err.find(row.quoted), std::string::npos) << o.err;
    }
    if (row.looped != nullptr) {
      const auto n = std::count(o.typed.begin(), o.typed.end(), row.looped);
      EXPECT_GT(n, 10) << "the listing kept going";
      EXPECT_LE(n, 150) << "a listing ends after 300 lines, two a page";
    }
  }
}

}  // namespace
