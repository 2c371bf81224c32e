// brocadeflash against simulated Brocade consoles.
#include <chrono>
#include <string>
#include <vector>

#include "com/timescale.h"
#include "core/iostatus.h"
#include "simrun.h"
#include "switches/modules.h"

namespace {

using switchtest::ModuleSim;
using switchtest::Outcome;
using switchtest::Request;
using switchtest::shortenAfter;

constexpr const char* kCommand = "firmwaredownload -s \"10.0.0.9\",\"fwuser\",\"fw/image.bin\",\"Ftp-9ass\"";

class Brocade : public ModuleSim {
 protected:
  Brocade() : ModuleSim(brocadeflash, "brocadeflash", "Brocade", "brocade") {}
};

TEST_F(Brocade, SuccessWithoutRebootTypesTheDialogueAndLogsTheVersions) {
  const Outcome o = run("success.scn");
  ASSERT_EQ(o.rc, 0) << o.err << "\n" << o.log;
  EXPECT_TRUE(o.session.completed) << o.session.stopped_at << ": " << o.session.outcome;
  const std::vector<std::string> typed = {"admin", "Sw1tch-Pw", "version", "firmwareshow", kCommand, "y"};
  EXPECT_EQ(o.typed, typed);
  for (const std::string& line : {
           prefix("connect") + "have login prompt\n",
           prefix("connect") + "have Password prompt\n",
           prefix("connect") + "have command prompt\n",
           prefix("logConfigInfo") + "Active FW Version: Fabric OS:  v9.9.9-sim",
           prefix("logConfigInfo") + "Active Boot Version: BootProm:   9.9.9-sim",
           prefix("logConfigInfo") + "Flash Partition Version: Primary partition:   v9.9.9-sim",
           prefix("logConfigInfo") + "Flash Partition Version: Secondary partition: v9.9.8-sim",
           prefix("update") +
               "writing: \"firmwaredownload -s \"10.0.0.9\",\"fwuser\",\"fw/image.bin\",\"********\"\\r\"\n",
           prefix("update") + "WARNING: WARNING: BadRootDev on the secondary partition",
           prefix("update") + "Got: Do you want to continue [y/n]: \n",
           prefix("update") + "Removing old firmware files, please wait.",
           prefix("update") + "Finished removing old firmware files.",
           prefix("update") + "update succeeded ftp://fwuser:********@10.0.0.9/fw/image.bin\n",
       }) {
    EXPECT_NE(o.log.find(line), std::string::npos) << "missing: " << line << "\n" << o.log;
  }
  EXPECT_EQ(o.log.find("reboot"), std::string::npos);
}

TEST_F(Brocade, SuccessWithRebootEndsWithTheRebootCommand) {
  Request r;
  r.reboot = true;
  r.debugLevel = 2;
  const Outcome o = run("success-reboot.scn", r);
  ASSERT_EQ(o.rc, 0) << o.err << "\n" << o.log;
  EXPECT_TRUE(o.session.completed) << o.session.stopped_at << ": " << o.session.outcome;
  ASSERT_FALSE(o.typed.empty());
  EXPECT_EQ(o.typed.back(), "reboot");
  EXPECT_NE(o.log.find(prefix("reboot") + "Resetting/rebooting switch\n"), std::string::npos);
  EXPECT_NE(o.log.find(prefix("reboot") + "expect array=exp_boot\n"), std::string::npos);
  EXPECT_NE(o.log.find("brocadeflash:disconnect:" + address_ + ": closing handle="), std::string::npos);
}

TEST_F(Brocade, DebugLevelZeroReadsNoVersions) {
  Request r;
  r.debugLevel = 0;
  const Outcome o = run("success.scn", r);
  ASSERT_EQ(o.rc, 0) << o.err << "\n" << o.log;
  const std::vector<std::string> typed = {"admin", "Sw1tch-Pw", kCommand, "y"};
  EXPECT_EQ(o.typed, typed);
  EXPECT_EQ(o.log.find("Version"), std::string::npos) << o.log;
  EXPECT_EQ(o.log.find("expect array"), std::string::npos) << o.log;
  EXPECT_NE(o.log.find(prefix("update") + "update succeeded "), std::string::npos);
}

TEST_F(Brocade, PasswordChangeIsRefusedWithControlC) {
  const Outcome o = run("password-change.scn");
  ASSERT_EQ(o.rc, 0) << o.err << "\n" << o.log;
  EXPECT_TRUE(o.session.completed) << o.session.stopped_at << ": " << o.session.outcome;
  EXPECT_TRUE(o.session.typed("\x03"));
}

TEST_F(Brocade, EveryFailureRowGivesItsCode) {
  const struct {
    const char* scenario;
    bool reboot;
    int expected;
    const char* stage;       // the entry's error line
    const char* shortenOn;   // typed line after which time-outs are shortened
    double scale;
  } rows[] = {
      {"login-silence.scn", false, IO_TIMEOUT, "connect", nullptr, 0.02},
      {"firewall.scn", false, IO_CONN_ERR, "connect", nullptr, 0.2},
      {"firewall-login.scn", false, IO_CONN_ERR, "connect", nullptr, 0.2},
      {"login-incorrect.scn", false, IO_BAD_SWITCH_LOGIN, "connect", nullptr, 0.2},
      {"cannot-download.scn", false, IO_FILE_NOT_FOUND, "update", "firmwaredownload", 0.2},
      {"download-failed.scn", false, IO_FILE_NOT_FOUND, "update", "firmwaredownload", 0.2},
      {"unknown-host.scn", false, IO_SERVER_NOT_FOUND, "update", "firmwaredownload", 0.2},
      {"sendto-invalid.scn", false, IO_SERVER_NOT_FOUND, "update", "firmwaredownload", 0.2},
      {"in-progress.scn", false, IO_UPDATE_ERR, "update", "firmwaredownload", 0.2},
      {"download-error.scn", false, IO_UPDATE_ERR, "update", "firmwaredownload", 0.2},
      {"completion-silence.scn", false, IO_TIMEOUT, "update", "y", 0.2},
      {"reboot-silence.scn", true, IO_TIMEOUT, "reboot", "y", 0.2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.scenario);
    testsupport::capture_clear();
    modburn::set_time_scale(row.scale);
    Request r;
    r.reboot = row.reboot;
    r.debugLevel = 2;
    const Outcome o = run(row.scenario, r, row.shortenOn ? shortenAfter(row.shortenOn) : switchsim::SimOptions{});
    expectFailure(o, row.expected, row.stage);
  }
}

TEST_F(Brocade, ErrorTextQuotesTheFailingStageOnly) {
  Request r;
  r.debugLevel = 2;
  const Outcome o = run("cannot-download.scn", r);
  ASSERT_EQ(o.rc, IO_FILE_NOT_FOUND);
  EXPECT_EQ(o.err, "Error: Brocade switch=" + address_ +
                       ": File not found (IO_FILE_NOT_FOUND) \nSWITCH TEXT=\n\"Cannot download the firmware: the file "
                       "was not found on the server.\r\n\"");
  EXPECT_NE(o.log.find(prefix("update") + "Error received doing firmwaredownload command: Cannot download"),
            std::string::npos);
  // What the switch printed after the failure is drained into the log.
  EXPECT_NE(o.log.find(prefix("consume") + "got sim:admin> "), std::string::npos) << o.log;
}

TEST_F(Brocade, DrainAfterAFailureIsBounded) {
  // A switch that keeps printing after a failure must not hold the call:
  // the drain stops after 60 s (0.6 s here) although lines keep coming.
  std::string sc = "include login.inc\nexpect firmwaredownload -s *\nsend \"Cannot download the file\\r\\n\"\n";
  for (int i = 0; i < 200; ++i) sc += "send \"progress " + std::to_string(i) + "\\r\\n\"\npause 20\n";
  const auto start = std::chrono::steady_clock::now();
  Request r;
  r.debugLevel = 2;
  const Outcome o = run(sc, r, shortenAfter("firmwaredownload"));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(o.rc, IO_FILE_NOT_FOUND);
  EXPECT_NE(o.log.find(prefix("consume") + "got progress 1"), std::string::npos) << o.log;
  EXPECT_EQ(o.log.find(prefix("consume") + "got progress 199"), std::string::npos) << "drained to the end";
  EXPECT_LT(seconds, 4.0) << "the switch prints for 4 s; the drain must stop well before";
}

TEST_F(Brocade, FailuresDuringCompletion) {
  const std::string start = R"(include login.inc
expect firmwaredownload -s *
send "Ready to install packages\r\n"
)";
  const struct {
    const char* what;
    std::string tail;
    int expected;
  } rows[] = {
      {"an error while installing", "send \"Write kernel image into flash\\r\\n\"\nsend \"Error: flash write failed\\r\\n\"\n",
       IO_UPDATE_ERR},
      {"success after the removal", "send \"Removing old firmware files\\r\\nFinished removing old firmware files.\\r\\n\"\n"
                                    "send \"Firmware has been downloaded to the secondary partition.\\r\\n\"\n",
       0},
  };
  for (const auto& row : rows) {
    const Outcome o = run(start + row.tail + "send \"sim:admin> \"\n");
    EXPECT_EQ(o.rc, row.expected) << row.what << "\n" << o.err << "\n" << o.log;
  }
}

TEST_F(Brocade, ErrorTextNeverExceeds999Characters) {
  std::string sc = "include login.inc\nexpect firmwaredownload -s *\nsend \"Ready to install packages\\r\\n\"\n";
  for (int i = 0; i < 20; ++i) {
    sc += "send \"Please avoid powering off the system: step " + std::to_string(i) + std::string(60, '.') + "\\r\\n\"\n";
  }
  sc += "send \"Error: flash write failed\\r\\n\"\n";
  const Outcome o = run(sc);
  ASSERT_EQ(o.rc, IO_UPDATE_ERR) << o.log;
  EXPECT_EQ(o.err.size(), 999u);
  EXPECT_EQ(o.err.rfind(errorHead(IO_UPDATE_ERR) + "Ready to install packages", 0), 0u) << o.err;
}

TEST_F(Brocade, NoDescriptorLeaksOverRepeatedFailedLogins) {
  const int before = switchtest::openDescriptors();
  {
    switchsim::SimOptions opts;
    opts.sessions = 20;
    switchsim::Scenario sc;
    std::string error;
    ASSERT_TRUE(switchsim::load_scenario(switchsim::scenario_path("brocade/login-incorrect.scn"), sc, error)) << error;
    switchsim::SimulatedSwitch sw;
    ASSERT_TRUE(sw.start(address_, 23, sc, opts, &error)) << error;
    const SwitchRequest req{address_.c_str(), "admin", "Sw1tch-Pw", "ftp://u:p@10.0.0.9/fw/image.bin", false, 0, 0};
    for (int i = 0; i < 20; ++i) {
      char err[1000];
      ASSERT_EQ(brocadeflash(&req, err, sizeof err), IO_BAD_SWITCH_LOGIN) << err;
    }
    EXPECT_EQ(sw.wait_all().size(), 20u);
  }
  EXPECT_EQ(switchtest::openDescriptors(), before);
}

// A whole update at the highest debug levels against a switch that echoes
// everything, passwords included: neither password may reach the log or
// the error text, on success or on failure.
TEST_F(Brocade, PasswordsNeverLeakAtTheHighestDebugLevels) {
  telnet_setDebugLevel(2);
  const struct {
    const char* what;
    std::string scenario;
    int expected;
    const char* shortenOn;
  } rows[] = {
      {"success with reboot", "success-reboot.scn", 0, nullptr},
      {"silence after the password", "include credentials.inc\nsilence\n", IO_TIMEOUT, "Sw1tch"},
      {"silence after the download command", "include login.inc\nexpect firmwaredownload -s *\nsilence\n",
       IO_TIMEOUT, "firmwaredownload"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    testsupport::capture_clear();
    modburn::set_time_scale(0.2);
    Request r;
    r.reboot = true;
    r.debugLevel = 2;
    switchsim::SimOptions opts = row.shortenOn ? shortenAfter(row.shortenOn) : switchsim::SimOptions{};
    opts.echo_password = true;
    const Outcome o = run(row.scenario, r, opts);
    EXPECT_EQ(o.rc, row.expected) << o.err;
    expectNoPasswords(o);
  }
}

// A versions request logs in, lists the versions at every debug level,
// types nothing else and hands the version lines back.
TEST_F(Brocade, VersionsRequestListsAndTypesNothingElse) {
  const std::vector<std::string> listed = {
      "Active FW Version: Fabric OS:  v9.9.9-sim", "Active Boot Version: BootProm:   9.9.9-sim",
      "Flash Partition Version: Primary partition:   v9.9.9-sim",
      "Flash Partition Version: Secondary partition: v9.9.8-sim"};
  const std::string empty = "include login.inc\nexpect version\nsend \"sim:admin> \"\nexpect firmwareshow\n"
                            "send \"sim:admin> \"\n";
  const struct {
    const char* what;
    std::string scenario;
    int debugLevel;
    std::string url;
    int expected;
    std::vector<std::string> versions;
  } rows[] = {
      {"debug level 0", "success.scn", 0, "", 0, listed},
      {"debug level 2, a URL is not read", "success.scn", 2, "not a url", 0, listed},
      {"no version line", empty, 1, "", IO_UPDATE_ERR, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    testsupport::capture_clear();
    std::vector<std::string> versions;
    Request r;
    r.debugLevel = row.debugLevel;
    r.url = row.url;
    r.versions = &versions;
    const Outcome o = run(row.scenario, r);
    EXPECT_EQ(o.rc, row.expected) << o.err << "\n" << o.log;
    EXPECT_EQ(versions, row.versions);
    const std::vector<std::string> typed = {"admin", "Sw1tch-Pw", "version", "firmwareshow"};
    EXPECT_EQ(o.typed, typed);
    EXPECT_TRUE(o.session.client_closed);
    if (row.expected != 0) {
      EXPECT_EQ(o.err.rfind(errorHead(row.expected), 0), 0u) << o.err;
    }
  }
}

}  // namespace
