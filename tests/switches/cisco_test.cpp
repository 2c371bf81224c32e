// ciscoflash against simulated Cisco IOS consoles.
#include <algorithm>
#include <chrono>
#include <string>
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
using switchtest::shortenAfter;
using switchtest::TableRow;
using switchtest::TableRun;
using switchtest::join;
using switchtest::Lines;

constexpr const char* kArchive = "archive download-sw /overwrite ftp://fwuser:Ftp-9ass@10.0.0.9/fw/image.bin";

class Cisco : public ModuleSim {
 protected:
  Cisco() : ModuleSim(ciscoflash, "ciscoflash", "Cisco", "cisco") {}
};

class CiscoTable : public switchtest::TableSim {
 protected:
  CiscoTable() : TableSim(ciscoflash, "ciscoflash", "Cisco", "cisco") {}
};

// The login of login.inc, as typed at debug level 0.
const Lines kLogin = {"admin", "Sw1tch-Pw", "enable", "Sw1tch-Pw"};

std::string archive(const std::string& url) { return "archive download-sw /overwrite " + url; }

TEST_F(Cisco, SuccessWithoutReloadTypesTheDialogue) {
  const Outcome o = run("success.scn");
  ASSERT_EQ(o.rc, 0) << o.err << "\n" << o.log;
  EXPECT_TRUE(o.session.completed) << o.session.stopped_at << ": " << o.session.outcome;
  const std::vector<std::string> typed = {"admin", "Sw1tch-Pw", "enable", "Sw1tch-Pw", "show version", " ",
                                          kArchive, "write memory"};
  EXPECT_EQ(o.typed, typed);
  for (const std::string& line : {
           prefix("connect") + "have Username prompt\n",
           prefix("connect") + "have Password prompt\n",
           prefix("connect") + "have command prompt\n",
           prefix("logConfigInfo") + "Active FW Version: CIGESM Software (sim), Version 12.2(99)SIM",
           prefix("logConfigInfo") + "Flash Partition Version: System image file is",
           prefix("update") +
               "writing: \"archive download-sw /overwrite ftp://fwuser:********@10.0.0.9/fw/image.bin\\r\\n\"\n",
           prefix("update") + "%Warning: not enough free flash",
           prefix("update") + "Firmware image installed.\n",
           prefix("update") + "archive command succeeded, got prompt\n",
           prefix("update") + "writing: \"write memory\"\n",
           prefix("update") + "write memory succeeded, got prompt\n",
           prefix("update") + "Update succeeded ftp://fwuser:********@10.0.0.9/fw/image.bin\n",
       }) {
    EXPECT_NE(o.log.find(line), std::string::npos) << "missing: " << line << "\n" << o.log;
  }
  EXPECT_EQ(o.log.find(prefix("update") + "Loading"), std::string::npos) << "loading lines are shown at debug level 2 only";
  EXPECT_EQ(o.log.find("reload"), std::string::npos);
}

TEST_F(Cisco, ReloadIsConfirmedAndTheConfirmationReachesTheSwitch) {
  Request r;
  r.reboot = true;
  r.debugLevel = 2;
  const Outcome o = run("success-reboot.scn", r);
  ASSERT_EQ(o.rc, 0) << o.err << "\n" << o.log;
  EXPECT_TRUE(o.session.completed) << o.session.stopped_at << ": " << o.session.outcome;
  // The library closes right after the confirming keystroke: it must still
  // be what the switch got last.
  ASSERT_GE(o.session.received.size(), 2u);
  EXPECT_EQ(o.session.received[o.session.received.size() - 2], "reload\r\n");
  EXPECT_EQ(o.session.received.back(), "\r");
  EXPECT_FALSE(o.session.client_reset);
  EXPECT_NE(o.log.find(prefix("update") + "Loading sim-image.tar from 192.0.2.10"), std::string::npos);
  EXPECT_NE(o.log.find(prefix("reboot") + "return SUCCESS\n"), std::string::npos);
}

TEST_F(Cisco, ConfirmationReachesASwitchThatKeepsTalking) {
  // Output still unread when the library closes must not turn the close into
  // a reset that loses the confirming keystroke.
  Request r;
  r.reboot = true;
  const Outcome o = run(R"(include login.inc
include archive-ok.inc
expect reload
send "Proceed with reload? [confirm]\r\n%SYS-5-RELOAD: Reload requested by console.\r\nSaving state.\r\n"
expect ""
send "\r\nReloading the switch.\r\n"
close
)",
                        r);
  ASSERT_EQ(o.rc, 0) << o.err << "\n" << o.log;
  EXPECT_TRUE(o.session.completed) << o.session.stopped_at << ": " << o.session.outcome;
  ASSERT_FALSE(o.session.received.empty());
  EXPECT_EQ(o.session.received.back(), "\r");
  EXPECT_FALSE(o.session.client_reset);
}

TEST_F(Cisco, DebugLevelZeroShowsNoVersion) {
  Request r;
  r.debugLevel = 0;
  const Outcome o = run("success.scn", r);
  ASSERT_EQ(o.rc, 0) << o.err << "\n" << o.log;
  const std::vector<std::string> typed = {"admin", "Sw1tch-Pw", "enable", "Sw1tch-Pw", kArchive, "write memory"};
  EXPECT_EQ(o.typed, typed);
  EXPECT_EQ(o.log.find("Version"), std::string::npos) << o.log;
}

TEST_F(Cisco, EveryWayToThePrivilegedPrompt) {
  const struct {
    const char* scenario;
    std::vector<std::string> login;  // what the library types before "show version"
  } rows[] = {
      {"login-privileged.scn", {"admin", "Sw1tch-Pw"}},
      {"enable-no-password.scn", {"admin", "Sw1tch-Pw", "enable"}},
      {"greets-user-prompt.scn", {"enable", "admin", "Sw1tch-Pw"}},
      {"greets-user-prompt-password.scn", {"enable", "Sw1tch-Pw"}},
      {"password-first.scn", {"Sw1tch-Pw", "enable", "Sw1tch-Pw"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.scenario);
    const Outcome o = run(row.scenario);
    EXPECT_EQ(o.rc, 0) << o.err << "\n" << o.log;
    EXPECT_TRUE(o.session.completed) << o.session.stopped_at << ": " << o.session.outcome;
    const std::vector<std::string> login(o.typed.begin(),
                                         o.typed.begin() + std::min(o.typed.size(), row.login.size()));
    EXPECT_EQ(login, row.login);
  }
}

TEST_F(Cisco, EveryFailureRowGivesItsCode) {
  const struct {
    const char* scenario;
    bool reboot;
    int expected;
    const char* stage;
    bool exitTyped;  // the archive operation is ended with "exit"
  } rows[] = {
      {"login-silence.scn", false, IO_TIMEOUT, "connect", false},
      {"firewall.scn", false, IO_CONN_ERR, "connect", false},
      {"user-invalid.scn", false, IO_CONN_ERR, "connect", false},
      {"login-invalid.scn", false, IO_BAD_SWITCH_LOGIN, "connect", false},
      {"enable-refused.scn", false, IO_BAD_SWITCH_LOGIN, "connect", false},
      {"enable-bad-password.scn", false, IO_BAD_SWITCH_LOGIN, "connect", false},
      {"archive-unable.scn", false, IO_UPDATE_ERR, "update", true},
      {"invalid-hostname.scn", false, IO_SERVER_NOT_FOUND, "update", true},
      {"protocol-error.scn", false, IO_SERVER_NOT_FOUND, "update", true},
      {"timed-out.scn", false, IO_FILE_NOT_FOUND, "update", true},
      {"timed-out-after-loading.scn", false, IO_BAD_FILE, "update", true},
      {"no-such-file.scn", false, IO_FILE_NOT_FOUND, "update", true},
      {"no-such-file-after-loading.scn", false, IO_BAD_FILE, "update", true},
      {"no-such-user.scn", false, IO_BAD_SERV_LOGIN, "update", true},
      {"archive-error.scn", false, IO_FILE_NOT_FOUND, "update", true},
      {"installed-no-privilege.scn", false, IO_CONN_ERR, "update", false},
      {"reload-silence.scn", true, IO_TIMEOUT, "reboot", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.scenario);
    testsupport::capture_clear();
    modburn::set_time_scale(0.2);
    Request r;
    r.reboot = row.reboot;
    r.debugLevel = 2;
    const Outcome o = run(row.scenario, r);
    expectFailure(o, row.expected, row.stage);
    EXPECT_EQ(!o.typed.empty() && o.typed.back() == "exit", row.exitTyped);
  }
}

TEST_F(Cisco, FailureLinesOfTheTransfer) {
  Request r;
  r.debugLevel = 0;
  const struct {
    const char* scenario;
    std::vector<std::string> lines;
  } rows[] = {
      {"archive-unable.scn", {"update:%s: Error! Unable to open flash:/sim-image-new for writing"}},
      {"archive-error.scn",
       {"update:%s: ERROR: the archive holds no image for this switch", "update:%s: writing \"exit\\r\"\n"}},
      {"reload-silence.scn", {"reboot:%s: exp_confirm error=-13 (Telnet timeout (IO_TIMEOUT))\n",
                              "reboot:%s: Reboot could not be verified\n"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.scenario);
    testsupport::capture_clear();
    r.reboot = true;
    const Outcome o = run(row.scenario, r);
    for (std::string line : row.lines) {
      line = "ciscoflash:" + line.replace(line.find("%s"), 2, address_);
      EXPECT_NE(o.log.find(line), std::string::npos) << line << "\n" << o.log;
    }
  }
}

TEST_F(Cisco, SilentTransferWaitsLongerForFtpThanForTftp) {
  // 1800 s and 900 s become 1.8 s and 0.9 s once the archive command is typed.
  double seconds[2] = {};
  const char* urls[2] = {"ftp://fwuser:Ftp-9ass@10.0.0.9/fw/image.bin", "tftp://10.0.0.9/fw/image.bin"};
  for (int i = 0; i < 2; ++i) {
    modburn::set_time_scale(0.2);
    Request r;
    r.url = urls[i];
    const auto start = std::chrono::steady_clock::now();
    const Outcome o = run("transfer-silence.scn", r, shortenAfter("archive", 0.001));
    seconds[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(o.rc, IO_TIMEOUT) << urls[i] << "\n" << o.log;
    EXPECT_NE(o.log.find("exp_image error=-13"), std::string::npos) << o.log;
  }
  EXPECT_GE(seconds[0], 1.8);
  EXPECT_GE(seconds[1], 0.9);
  EXPECT_LT(seconds[1], seconds[0] - 0.5) << "FTP " << seconds[0] << " s, TFTP " << seconds[1] << " s";
}

TEST_F(Cisco, ErrorTextNeverExceeds999Characters) {
  std::string sc = "include login.inc\nexpect archive download-sw /overwrite *\n";
  for (int i = 0; i < 20; ++i) {
    sc += "send \"%Notice: message " + std::to_string(i) + " " + std::string(60, '-') + "\\r\\n\"\n";
  }
  sc += "send \"%Error opening ftp://sim-server/sim-image.tar (No such user)\\r\\n\"\nexpect exit\nsend \"sim#\"\n";
  const Outcome o = run(sc);
  ASSERT_EQ(o.rc, IO_BAD_SERV_LOGIN) << o.log;
  EXPECT_EQ(o.err.size(), 999u);
  // The earliest answers are kept: the echo of the command, then the first notice.
  EXPECT_EQ(o.err.rfind(errorHead(IO_BAD_SERV_LOGIN) + "archive download-sw \n%Notice: message 0 ", 0), 0u) << o.err;
}

TEST_F(Cisco, PasswordsNeverLeakAtTheHighestDebugLevels) {
  telnet_setDebugLevel(2);
  const struct {
    const char* what;
    std::string scenario;
    int expected;
    const char* shortenOn;
  } rows[] = {
      {"success with reload", "success-reboot.scn", 0, nullptr},
      {"silence after the login password", "include versions.inc\nsend \"Password: \"\nexpect\nsilence\n",
       IO_TIMEOUT, nullptr},
      {"silence after the archive command", "include login.inc\nexpect archive download-sw /overwrite *\nsilence\n",
       IO_TIMEOUT, "archive"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    testsupport::capture_clear();
    modburn::set_time_scale(0.2);
    Request r;
    r.reboot = true;
    r.debugLevel = 2;
    switchsim::SimOptions opts = row.shortenOn ? shortenAfter(row.shortenOn, 0.001) : switchsim::SimOptions{};
    opts.echo_password = true;
    const Outcome o = run(row.scenario, r, opts);
    EXPECT_EQ(o.rc, row.expected) << o.err;
    expectNoPasswords(o);
  }
}

// A switch that refuses the archive command gives its prompt back at once:
// the transfer ends then, quoting what the switch said, instead of after the
// transfer's silence time-out (36 s here). So does an error that runs into
// a loading line.
TEST_F(CiscoTable, ARefusalOrAnErrorEndsTheTransferAtOnce) {
  const std::string blank = "ftp://fwuser:Ftp-9ass@10.0.0.9/fw/image installed.bin";
  const struct {
    const char* scenario;
    std::string url;
    int expected;
    const char* quoted;  // in the error text
    bool exitTyped;      // the archive operation is ended with "exit"
  } rows[] = {
      {"archive-refused.scn", Request{}.url, IO_UPDATE_ERR, "% Invalid input detected at '^' marker.", false},
      // The echo of a URL with a blank must not read as "image installed".
      {"archive-refused.scn", blank, IO_UPDATE_ERR, "% Invalid input detected at '^' marker.", false},
      {"archive-unknown-joined.scn", Request{}.url, IO_UPDATE_ERR, "% Unknown command: archive download-sw sim#",
       false},
      // A reason on a line of its own that no row knows, then the prompt.
      {"include login.inc\nexpect archive download-sw /overwrite *\n"
       "send \"examining image...\\r\\nflash: is write protected, archive aborted\\r\\nsim#\"\nsilence\n",
       Request{}.url, IO_UPDATE_ERR, "flash: is write protected, archive aborted", false},
      {"loading-timed-out-joined.scn", Request{}.url, IO_BAD_FILE, "(Timed out)", true},
  };
  modburn::set_time_scale(0.02);
  double seconds = 0;
  const std::vector<TableRun> played = playUrls(rows, 2, &seconds);
  EXPECT_LT(seconds, 15.0) << "a transfer waited for its silence time-out";
  for (std::size_t i = 0; i < played.size(); ++i) {
    const auto& row = rows[i];
    SCOPED_TRACE(std::string(row.scenario) + " " + row.url);
    const Outcome& o = played[i].o;
    expectFailed(played[i], row.expected, "update");
    EXPECT_NE(o.err.find(row.quoted), std::string::npos) << o.err;
    const Lines typed = row.exitTyped ? Lines{archive(row.url), "exit"} : Lines{archive(row.url)};
    ASSERT_GE(o.typed.size(), typed.size());
    EXPECT_EQ(Lines(o.typed.end() - static_cast<long>(typed.size()), o.typed.end()), typed);
    const std::string refused = "ciscoflash:update:" + played[i].address +
                                ": archive download-sw refused: the prompt came back before the image was installed";
    EXPECT_EQ(o.log.find(refused) != std::string::npos, row.expected == IO_UPDATE_ERR) << o.log;
  }
}

// Only the switch's own words decide: the echo of the archive command carries
// the URL, whose words ("Unable", "(Invalidhostname)", "ERROR:", a "%") must
// not end the transfer nor put a piece of the URL password into the log. A
// version listing that pages for ever is cut after 300 lines; the update goes
// on. A prompt that runs into the install's last message is not waited for.
TEST_F(CiscoTable, OnlyTheSwitchsOwnWordsDecideAndListingsEnd) {
  std::string page;
  for (int i = 0; i < 20; ++i) page += "CIGESM Software (sim), Version 12.2(99)SIM\\r\\n";
  page += " --More-- ";
  const std::string endlessPager = "option expect-timeout-ms 20000\ninclude login.inc\nreply show version => \"" +
                                   page + "\"\nreply \" \" => \"" + page + "\"\ninclude archive-ok.inc\n";
  const std::string odd = "ftp://fwuser:Ftp-9ass@10.0.0.9/Unable/(Invalidhostname)ERROR:image.bin";
  const std::string percent = "ftp://fwuser:Pw%41x@10.0.0.9/fw/image.bin";
  const struct {
    std::string scenario;
    std::string url;
    int debugLevel;
    Lines typed;  // blanks left out
  } rows[] = {
      {"success.scn", odd, 0, join({kLogin, {archive(odd), "write memory"}})},
      {"success.scn", percent, 2, join({kLogin, {"show version", archive(percent), "write memory"}})},
      {endlessPager, Request{}.url, 1, join({kLogin, {"show version", archive(Request{}.url), "write memory"}})},
      // The prompt after the install came on the line of its last message.
      {"installed-prompt-joined.scn", Request{}.url, 0, join({kLogin, {archive(Request{}.url), "write memory"}})},
  };
  std::vector<TableRow> plays;
  for (const auto& row : rows) {
    Request r;
    r.url = row.url;
    r.debugLevel = row.debugLevel;
    plays.push_back({row.scenario, r});
  }
  modburn::set_time_scale(0.05);
  const std::vector<TableRun> played = playAll(plays);
  for (std::size_t i = 0; i < played.size(); ++i) {
    SCOPED_TRACE(rows[i].scenario.substr(0, 40) + " " + rows[i].url);
    Lines typed = played[i].o.typed;
    const auto blanks = std::erase(typed, " ");
    EXPECT_EQ(played[i].o.rc, 0) << played[i].o.err;
    EXPECT_TRUE(played[i].o.session.completed) << played[i].o.session.stopped_at << ": " << played[i].o.session.outcome;
    EXPECT_EQ(typed, rows[i].typed);
    EXPECT_LE(blanks, 15u) << "pages of 21 matched lines, 300 lines at most";
  }
  const std::string& log = played[0].o.log;
  EXPECT_EQ(log.find("%41x"), std::string::npos) << "a piece of the URL password in the log";
  EXPECT_NE(log.find("ciscoflash:logConfigInfo:" + played[2].address + ": show version: no end after 300 lines\n"),
            std::string::npos);
}

}  // namespace
