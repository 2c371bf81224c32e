// ibbridgeflash against simulated IB bridge consoles.
#include <string>
#include <vector>

#include "com/timescale.h"
#include "core/iostatus.h"
#include "simtable.h"
#include "switches/modules.h"

namespace {

using switchtest::Outcome;
using switchtest::TableRow;
using switchtest::TableRun;
using switchtest::Request;
using switchtest::shortenAfter;
using Lines = std::vector<std::string>;

Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

constexpr const char* kFwUpdate = "fwUpdate 10.0.0.9 fwuser Ftp-9ass fw image.bin";

class IBBridge : public switchtest::TableSim {
 protected:
  IBBridge() : TableSim(ibbridgeflash, "ibbridgeflash", "IBBridge", "ibbridge") {}
};

TEST_F(IBBridge, SuccessWithRebootTypesTheDialogueAndHidesThePassword) {
  Request r;
  r.reboot = true;
  r.debugLevel = 2;
  const Outcome o = run("success-reboot.scn", r);
  ASSERT_EQ(o.rc, 0) << o.err << "\n" << o.log;
  EXPECT_TRUE(o.session.completed) << o.session.stopped_at << ": " << o.session.outcome;
  EXPECT_EQ(o.typed, Lines({"admin", "Sw1tch-Pw", "fruInfo", "fwVersion", kFwUpdate, "reboot now"}));
  for (const std::string& line : {
           prefix("connect") + "have Username prompt\n",
           prefix("connect") + "have Password prompt\n",
           prefix("connect") + "have command prompt\n",
           prefix("logConfigInfo") + "Switch Description: Product Name: InfiniBand bridge sim",
           prefix("logConfigInfo") + "Active Boot Version: Bootrom Version: 9.9.1-sim",
           prefix("logConfigInfo") + "Active FW Version: Firmware Version: 9.9.9-sim",
           prefix("update") + "fileurl=ftp://fwuser:********@10.0.0.9/fw/image.bin\n",
           prefix("update") + "writing: \"fwUpdate 10.0.0.9 fwuser password fw image.bin\\r\"\n",
           prefix("update") + "md5 values",
           prefix("update") + "Firmware image installed.\n",
           prefix("update") + "fwUpdate succeeded, got prompt\n",
           prefix("update") + "Update succeeded ftp://fwuser:********@10.0.0.9/fw/image.bin\n",
           prefix("reboot") + "Resetting/rebooting switch\n",
           prefix("reboot") + "return SUCCESS\n",
       }) {
    EXPECT_NE(o.log.find(line), std::string::npos) << "missing: " << line << "\n" << o.log;
  }
}

TEST_F(IBBridge, EverySuccessfulPathTypesItsDialogue) {
  const Lines login = {"admin", "Sw1tch-Pw"};
  const struct {
    const char* scenario;
    std::string url;
    bool reboot;
    Lines typed;  // at debug level 0: no version listings
  } rows[] = {
      {"success.scn", Request{}.url, false, login + Lines{kFwUpdate}},
      {"anonymous.scn", "ftp://anonymous@10.0.0.9/image.bin", false,
       login + Lines{"fwUpdate 10.0.0.9 anonymous \"\" \"\" image.bin"}},
      {"new-password.scn", Request{}.url, false, login + Lines{"", "", kFwUpdate}},
      {"control-c.scn", Request{}.url, false, login + Lines{"\x03", "", "", "", kFwUpdate}},
      {"confirm.scn", Request{}.url, false, login + Lines{"\x03", "", "", kFwUpdate}},
      {"reboot-closed.scn", Request{}.url, true, login + Lines{kFwUpdate, "reboot now"}},
  };
  std::vector<TableRow> plays;
  for (const auto& row : rows) {
    Request r;
    r.url = row.url;
    r.reboot = row.reboot;
    r.debugLevel = 0;
    plays.push_back({row.scenario, r});
  }
  const std::vector<TableRun> played = playAll(plays);
  for (std::size_t i = 0; i < played.size(); ++i) {
    SCOPED_TRACE(rows[i].scenario);
    expectSucceeded(played[i], rows[i].typed);
  }
}

TEST_F(IBBridge, EveryFailureRowGivesItsCode) {
  const Lines login = {"admin", "Sw1tch-Pw"};
  const struct {
    const char* scenario;
    int expected;
    const char* stage;
    Lines typed;
    const char* quoted;     // in the error text
    bool shorten = false;   // time-outs shortened after the fwUpdate command
  } rows[] = {
      {"login-silence.scn", IO_TIMEOUT, "connect", {}, ""},
      {"busy.scn", IO_CONN_ERR, "connect", {}, "The system is engaged"},
      {"firewall.scn", IO_CONN_ERR, "connect", {}, "Firewall"},
      {"user-invalid.scn", IO_CONN_ERR, "connect", {"admin"}, "Invalid user name"},
      {"password-invalid.scn", IO_BAD_SWITCH_LOGIN, "connect", login, "Invalid password"},
      {"login-again.scn", IO_BAD_SWITCH_LOGIN, "connect", login, "username->"},
      {"no-file.scn", IO_FILE_NOT_FOUND, "update", login + Lines{kFwUpdate}, "cannot find the file"},
      {"not-image.scn", IO_BAD_FILE, "update", login + Lines{kFwUpdate}, "not a package image file"},
      {"ftp-login.scn", IO_BAD_SERV_LOGIN, "update", login + Lines{kFwUpdate}, "User fwuser cannot log in"},
      {"transfer-failed.scn", IO_SERVER_NOT_FOUND, "update", login + Lines{kFwUpdate}, "FTP File transfer failed"},
      {"usage.scn", IO_UPDATE_ERR, "update", login + Lines{kFwUpdate}, "->"},
      {"unknown-host.scn", IO_UPDATE_ERR, "update", login + Lines{kFwUpdate}, "Initiating firmware update"},
      {"back-to-login.scn", IO_UPDATE_ERR, "update", login + Lines{kFwUpdate}, "username->"},
      {"transfer-silence.scn", IO_TIMEOUT, "update", login + Lines{kFwUpdate}, "Initiating firmware update", true},
  };
  std::vector<TableRow> plays;
  for (const auto& row : rows) {
    Request r;
    r.debugLevel = 2;
    r.reboot = true;
    plays.push_back({row.scenario, r, row.shorten ? shortenAfter("fwUpdate") : switchsim::SimOptions{}});
  }
  const std::vector<TableRun> played = playAll(plays);
  for (std::size_t i = 0; i < played.size(); ++i) {
    const auto& row = rows[i];
    SCOPED_TRACE(row.scenario);
    const Outcome& o = played[i].o;
    expectFailed(played[i], row.expected, row.stage);
    // fruInfo and fwVersion follow a good login at debug level 2.
    Lines typed = o.typed;
    std::erase_if(typed, [](const std::string& l) { return l == "fruInfo" || l == "fwVersion"; });
    EXPECT_EQ(typed, row.typed);
    EXPECT_FALSE(o.session.typed("reboot now"));
    EXPECT_NE(o.err.find(row.quoted), std::string::npos) << o.err;
  }
}

// A "reboot now" the session refuses sent nothing. The bridge closes after
// the update; the library's answer to its last option request meets the
// closed socket, so the next write fails.
TEST_F(IBBridge, RebootWriteThatFailsIsConnectionLost) {
  std::string sc = "include login.inc\nexpect fwUpdate *\nsend \"\\r\\nmd5 values match\\r\\n\"\n";
  for (int i = 1; i <= 12; ++i) sc += "send \"Percent complete: " + std::to_string(i * 8) + "\\r\\n\"\n";
  sc += "iac DO 44\nsend \"->\\r\\n\"\nclose\n";
  modburn::set_time_scale(1.0);
  Request r;
  r.reboot = true;
  r.debugLevel = 2;
  const Outcome o = run(sc, r);
  EXPECT_EQ(o.rc, IO_CONN_LOST) << o.err << "\n" << o.log;
  EXPECT_NE(o.log.find(prefix("reboot") + "telnet_write(\"reboot now\\r\") failed"), std::string::npos) << o.log;
  EXPECT_FALSE(o.session.typed("reboot now"));
}

// Requests refused before any connection is made.
TEST(IBBridgeParams, RefusedBeforeConnecting) {
  const struct {
    const char* what;
    const char* targetip;
    std::string url;
    int debugLevel;
    int expected;
  } rows[] = {
      {"TFTP", "127.0.0.1", "tftp://10.0.0.9/fw/image.bin", 1, IO_INV_URL_SCHEME},
      {"HTTP", "127.0.0.1", "http://10.0.0.9/fw/image.bin", 1, IO_INV_URL_SCHEME},
      {"no login", "127.0.0.1", "ftp://10.0.0.9/fw/image.bin", 1, IO_INV_URL_LOGIN},
      {"an address with a port", "127.0.0.1:2323", "ftp://u:p@10.0.0.9/fw/image.bin", 1, IO_INV_IP},
      {"no file name", "127.0.0.1", "ftp://u:p@10.0.0.9/fw/", 1, IO_INV_URL_SYNTAX},
      {"a command over 199 characters", "127.0.0.1", "ftp://u:p@10.0.0.9/" + std::string(180, 'd') + "/image.bin", 1,
       IO_INV_URL_SYNTAX},
      {"a password that makes the command too long", "127.0.0.1",
       "ftp://u:" + std::string(170, 'p') + "@10.0.0.9/fw/image.bin", 1, IO_INV_URL_LOGIN},
      {"a quote in the password", "127.0.0.1", "ftp://u:p\"w@10.0.0.9/fw/image.bin", 1, IO_INV_URL_LOGIN},
      {"debug level 3", "127.0.0.1", "ftp://u:p@10.0.0.9/fw/image.bin", 3, IO_BAD_PARAMS},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const SwitchRequest req{row.targetip, "admin", "pw", row.url.c_str(), false, row.debugLevel, 0};
    char err[1000] = "";
    EXPECT_EQ(ibbridgeflash(&req, err, sizeof err), row.expected) << err;
    EXPECT_EQ(std::string(err).find("SWITCH TEXT"), std::string::npos) << err;
  }
}

// The bridge echoes everything, the fwUpdate command with the FTP password
// and the switch password included: neither may reach the log or the error
// text, on success or on failure.
TEST_F(IBBridge, PasswordsNeverLeakAtTheHighestDebugLevels) {
  telnet_setDebugLevel(2);
  const struct {
    const char* scenario;
    int expected;
    bool shorten;
  } rows[] = {
      {"success-reboot.scn", 0, false},
      {"password-invalid.scn", IO_BAD_SWITCH_LOGIN, false},
      {"usage.scn", IO_UPDATE_ERR, false},
      {"transfer-silence.scn", IO_TIMEOUT, true},
  };
  std::vector<TableRow> plays;
  for (const auto& row : rows) {
    Request r;
    r.reboot = true;
    r.debugLevel = 2;
    switchsim::SimOptions opts = row.shorten ? shortenAfter("fwUpdate") : switchsim::SimOptions{};
    opts.echo_password = true;
    plays.push_back({row.scenario, r, opts});
  }
  const std::vector<TableRun> played = playAll(plays);
  for (std::size_t i = 0; i < played.size(); ++i) {
    SCOPED_TRACE(rows[i].scenario);
    const Outcome& o = played[i].o;
    EXPECT_EQ(o.rc, rows[i].expected) << o.err;
    expectNoPasswords(o);
    if (rows[i].expected != IO_BAD_SWITCH_LOGIN) {
      EXPECT_TRUE(o.session.typed(kFwUpdate));
    }
  }
}

// A version listing without end is cut short and the update goes on; the
// prompt back before any progress fails at once, and the error text quotes
// what the bridge said before it; the prompt right after the last message
// ends the update; the echo of the typed command is no prompt (a password
// holding "->").
TEST_F(IBBridge, ListingsEndPromptsEndTheUpdateAndEchoesAreNotAnswers) {
  modburn::set_time_scale(0.05);  // 10 s waits take 0.5 s
  std::string flood;
  for (int i = 0; i < 400; ++i) flood += "Product Name: InfiniBand bridge sim\\r\\n";
  const char* noProgress = "fwUpdate: prompt without any progress reported";
  playRows({
      {"version listing without end",
       "include credentials.inc\nreply fruInfo => \"" + flood + "\"\nsend \"\\r\\n->\"\ninclude fwupdate-ok.inc\n",
       Request{}.url, 0, {"fruInfo", "fwVersion", kFwUpdate}, nullptr, "logConfigInfo",
       "fruInfo: no end after 300 lines\n"},
      {"usage", "usage.scn", Request{}.url, IO_UPDATE_ERR, {kFwUpdate},
       "Usage: fwUpdate <server> <user> <password> <directory> <file>", "update", noProgress},
      {"unknown host", "unknown-host.scn", Request{}.url, IO_UPDATE_ERR, {kFwUpdate}, "ftp: 10.0.0.9: Unknown host"},
      {"prompt right after the start", "prompt-at-start.scn", Request{}.url, IO_UPDATE_ERR, {kFwUpdate},
       "Initiating firmware update->", "update", noProgress},
      {"prompt right after success", "success-same-line.scn", Request{}.url, 0, {kFwUpdate}, nullptr, "update",
       "fwUpdate succeeded, got prompt\n"},
      {"password holding \"->\"",
       "include login.inc\nexpect fwUpdate 10.0.0.9 fwuser pa->ss fw image.bin\n"
       "send \"\\r\\nInitiating firmware update\\r\\nmd5 values match\\r\\nFlash write completed\\r\\n->\"\n",
       "ftp://fwuser:pa->ss@10.0.0.9/fw/image.bin", 0, {"fwUpdate 10.0.0.9 fwuser pa->ss fw image.bin"}, nullptr,
       "update", "fwUpdate succeeded, got prompt\n"},
  });
}

}  // namespace
