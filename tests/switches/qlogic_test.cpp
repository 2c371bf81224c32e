// qlogicflash and mcdataflash against the simulated QLogic / McData console.
#include <string>
#include <vector>

#include "com/timescale.h"
#include "core/iostatus.h"
#include "simtable.h"
#include "switches/modules.h"

namespace {

using switchtest::ModuleSim;
using switchtest::Outcome;
using switchtest::Request;
using switchtest::shortenAfter;
using switchtest::TableRow;
using switchtest::TableRun;
using Lines = std::vector<std::string>;

constexpr const char* kFetch = "image fetch fwuser 10.0.0.9 fw/image.bin image.bin";
constexpr const char* kUnpack = "image unpack image.bin";

// What the library types from the login up to the admin session's cleanup.
Lines head(bool versions = true) {
  Lines typed = {"admin", "Sw1tch-Pw"};
  if (versions) typed.push_back("show version");
  typed.insert(typed.end(), {"admin start", "image cleanup"});
  return typed;
}

Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The last n lines typed.
Lines tail(const Outcome& o, std::size_t n) {
  return Lines(o.typed.end() - static_cast<long>(std::min(n, o.typed.size())), o.typed.end());
}

// Both families play the same console (the McData folder holds the rows it
// plays, taken from the QLogic folder).
class Family : public switchtest::TableSim {
 protected:
  Family(ModuleEntry entry, const char* module, const char* display, const char* folder)
      : TableSim(entry, module, display, folder) {}

  // The switch echoes everything, passwords included: neither may reach the
  // log or the error text, on success or on failure.
  struct LeakRow {
    const char* scenario;
    int expected;
    const char* shortenOn;
  };
  void expectNoLeaks(const std::vector<LeakRow>& rows) {
    telnet_setDebugLevel(2);
    std::vector<TableRow> plays;
    for (const auto& row : rows) {
      Request r;
      r.reboot = true;
      r.debugLevel = 2;
      switchsim::SimOptions opts = row.shortenOn ? shortenAfter(row.shortenOn) : switchsim::SimOptions{};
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
        EXPECT_TRUE(o.session.typed(switchtest::kUrlPassword));
      }
    }
  }

};

class QLogic : public Family {
 protected:
  QLogic() : Family(qlogicflash, "qlogicflash", "QLogic", "qlogic") {}
};

class McData : public Family {
 protected:
  McData() : Family(mcdataflash, "mcdataflash", "McData", "mcdata") {}
};

TEST_F(QLogic, SuccessWithoutResetLeavesAdminMode) {
  const Outcome o = run("success.scn");
  ASSERT_EQ(o.rc, 0) << o.err << "\n" << o.log;
  EXPECT_TRUE(o.session.completed) << o.session.stopped_at << ": " << o.session.outcome;
  EXPECT_EQ(o.typed, head() + Lines({kFetch, "Ftp-9ass", kUnpack, "", "admin stop"}));
  for (const std::string& line : {
           prefix("connect") + "have Login prompt\n",
           prefix("connect") + "have Password prompt\n",
           prefix("connect") + "have command prompt\n",
           prefix("logConfigInfo") + "Switch Description: SystemDescription   SANbox sim Fibre Channel Switch",
           prefix("logConfigInfo") + "Active FW Version: ActiveSWVersion     V9.9.9.9-sim",
           prefix("update") + "writing: \"admin start\\r\"\n",
           prefix("update") + "Switch in admin mode\n",
           prefix("update") + "image cleanup succeeded\n",
           prefix("update") + "writing: \"" + kFetch + "\\r\"\n",  // a bare CR reaches no log raw
           prefix("update") + "Image file fetched from FTP server\n",
           prefix("update") + "Download complete fw/image.bin\n",
       }) {
    EXPECT_NE(o.log.find(line), std::string::npos) << "missing: " << line << "\n" << o.log;
  }
  EXPECT_EQ(o.log.find("Resetting"), std::string::npos);
}

TEST_F(QLogic, EverySuccessfulPathTypesItsDialogue) {
  const std::string admin = "include login.inc\ninclude admin.inc\n";
  const std::string done = "include unpack-ok.inc\nexpect admin stop\n";
  const struct {
    const char* what;
    std::string scenario;
    std::string url;
    bool reboot;
    int debugLevel;
    Lines typed;
    std::string user = "admin";
  } rows[] = {
      {"reset inside the admin session", "success-reboot.scn", Request{}.url, true, 2,
       head() + Lines({kFetch, "Ftp-9ass", kUnpack, "", "reset", "y"})},
      {"debug level 0 reads no versions", "success.scn", Request{}.url, false, 0,
       head(false) + Lines({kFetch, "Ftp-9ass", kUnpack, "", "admin stop"})},
      {"TFTP", "tftp.scn", "tftp://10.0.0.9/fw/image.bin", false, 1,
       head() + Lines({"image tftp  10.0.0.9 fw/image.bin image.bin", kUnpack, "", "admin stop"})},
      {"admin mode held by another session", "admin-held.scn", Request{}.url, false, 2,
       Lines({"admin", "Sw1tch-Pw", "show version", "admin start", "admin cancel", "y", "admin start", "image cleanup",
             kFetch, "Ftp-9ass", kUnpack, "", "admin stop"})},
      {"anonymous, asked for a password anyway", "anonymous.scn", "ftp://anonymous@10.0.0.9/fw/image.bin", false, 1,
       head() + Lines({"image fetch anonymous 10.0.0.9 fw/image.bin image.bin", "", kUnpack, "", "admin stop"})},
      {"anonymous with a password", "anonymous.scn", "ftp://anonymous:guest@10.0.0.9/fw/image.bin", false, 1,
       head() + Lines({"image fetch anonymous 10.0.0.9 fw/image.bin image.bin", "guest", kUnpack, "", "admin stop"})},
      {"reset that requires admin mode", "reboot-admin-mode.scn", Request{}.url, true, 1,
       head() + Lines({kFetch, "Ftp-9ass", kUnpack, "", "reset", "admin start", "reset", "y"})},
      {"a long server name typed whole",
       admin + "expect image fetch fwuser firmware-server.lab.example.com image.bin image.bin\n"
               "send \"\\r\\nTransfer complete.\\r\\nSANbox-sim (admin): admin> \"\n" + done,
       "ftp://fwuser@firmware-server.lab.example.com/image.bin", false, 1,
       head() + Lines({"image fetch fwuser firmware-server.lab.example.com image.bin image.bin", kUnpack, "",
                      "admin stop"})},
      {"an IPv6 server typed whole",
       admin + "expect image fetch fwuser fe80::1234:5678:9abc:def0 fw/image.bin image.bin\n"
               "send \"\\r\\nTransfer complete.\\r\\nSANbox-sim (admin): admin> \"\n" + done,
       "ftp://fwuser@[fe80::1234:5678:9abc:def0]/fw/image.bin", false, 1,
       head() + Lines({"image fetch fwuser fe80::1234:5678:9abc:def0 fw/image.bin image.bin", kUnpack, "",
                      "admin stop"})},
      {"a user name with pattern characters finds its prompt",
       "include credentials.inc\nsend \"\\r\\nSANbox-sim: (sim.op)+1> \"\ninclude admin.inc\n"
       "include fetch-ok.inc\ninclude unpack-ok.inc\nexpect admin stop\n",
       Request{}.url, false, 0,
       Lines({"(sim.op)+1", "Sw1tch-Pw", "admin start", "image cleanup", kFetch, "Ftp-9ass", kUnpack, "", "admin stop"}),
       "(sim.op)+1"},
  };
  std::vector<TableRow> plays;
  for (const auto& row : rows) {
    Request r;
    r.url = row.url;
    r.reboot = row.reboot;
    r.debugLevel = row.debugLevel;
    r.user = row.user;
    plays.push_back({row.scenario, r});
  }
  const std::vector<TableRun> played = playAll(plays);
  for (std::size_t i = 0; i < played.size(); ++i) {
    SCOPED_TRACE(rows[i].what);
    expectSucceeded(played[i], rows[i].typed);
  }
}

// Every failure row: its code, the failing stage's line, and what the
// library typed last (leaving the FTP client and admin mode).
TEST_F(QLogic, EveryFailureRowGivesItsCodeAndLeavesAdminMode) {
  const struct {
    const char* scenario;
    bool reboot;
    int expected;
    const char* stage;
    Lines last;              // the last lines typed
    const char* shortenOn;   // typed line after which time-outs are shortened (the one before the silence)
    const char* url = nullptr;
  } rows[] = {
      {"login-silence.scn", false, IO_TIMEOUT, "connect", {}, nullptr},
      {"firewall.scn", false, IO_CONN_ERR, "connect", {}, nullptr},
      {"user-incorrect.scn", false, IO_CONN_ERR, "connect", {"admin"}, nullptr},
      {"login-incorrect.scn", false, IO_BAD_SWITCH_LOGIN, "connect", {"admin", "Sw1tch-Pw"}, nullptr},
      {"login-timed-out.scn", false, IO_CONN_ERR, "connect", {"admin", "Sw1tch-Pw"}, nullptr},
      {"cleanup-silence.scn", false, IO_TIMEOUT, "update", {"image cleanup", "admin stop"}, nullptr},
      {"fetch-no-server.scn", false, IO_SERVER_NOT_FOUND, "update", {kFetch, "quit", "admin stop"}, nullptr},
      {"fetch-ftp-prompt.scn", false, IO_UPDATE_ERR, "update", {kFetch, "quit", "admin stop"}, nullptr},
      {"fetch-no-file.scn", false, IO_FILE_NOT_FOUND, "update", {kFetch, "quit", "admin stop"}, nullptr},
      {"fetch-silence.scn", false, IO_TIMEOUT, "update", {kFetch, "quit", "admin stop"}, "image cleanup"},
      {"tftp-failed.scn", false, IO_FILE_NOT_FOUND, "update",
       {"image cleanup", "image tftp  10.0.0.9 fw/image.bin image.bin", "admin stop"}, nullptr,
       "tftp://10.0.0.9/fw/image.bin"},
      {"password-login-failed.scn", false, IO_BAD_SERV_LOGIN, "update", {"Ftp-9ass", "quit", "admin stop"}, nullptr},
      {"password-failed.scn", false, IO_FILE_NOT_FOUND, "update", {"Ftp-9ass", "quit", "admin stop"}, nullptr},
      {"password-ftp-prompt.scn", false, IO_BAD_SERV_LOGIN, "update", {"Ftp-9ass", "quit", "admin stop"}, nullptr},
      {"password-no-file.scn", false, IO_FILE_NOT_FOUND, "update", {"Ftp-9ass", "quit", "admin stop"}, nullptr},
      {"password-silence.scn", false, IO_TIMEOUT, "update", {"Ftp-9ass", "quit", "admin stop"}, "image fetch"},
      {"unpack-no-file.scn", false, IO_FILE_NOT_FOUND, "update", {"Ftp-9ass", kUnpack, "admin stop"}, nullptr},
      {"unpack-error.scn", false, IO_SERVER_NOT_FOUND, "update", {"Ftp-9ass", kUnpack, "admin stop"}, nullptr},
      {"unpack-name-resolution.scn", false, IO_SERVER_NOT_FOUND, "update", {"Ftp-9ass", kUnpack, "admin stop"},
       nullptr},
      {"unpack-bad-size.scn", false, IO_BAD_FILE, "update", {"Ftp-9ass", kUnpack, "admin stop"}, nullptr},
      {"unpack-corrupt.scn", false, IO_BAD_FILE, "update", {"Ftp-9ass", kUnpack, "admin stop"}, nullptr},
      {"unpack-wrong-image.scn", false, IO_BAD_FILE, "update", {"Ftp-9ass", kUnpack, "admin stop"}, nullptr},
      {"unpack-io-error.scn", false, IO_BAD_FILE, "update", {"Ftp-9ass", kUnpack, "admin stop"}, nullptr},
      {"unpack-silence.scn", false, IO_TIMEOUT, "update", {"Ftp-9ass", kUnpack, "admin stop"}, "Ftp-9ass"},
      {"reboot-admin-refused.scn", true, IO_UPDATE_ERR, "reboot", {"admin start", "reset", "admin stop"}, nullptr},
      {"reboot-silence.scn", true, IO_TIMEOUT, "reboot", {"reset", "y", "admin stop"}, nullptr},
  };
  const auto check = [](const auto& row, const Outcome& o) {
    EXPECT_TRUE(o.session.completed) << o.session.stopped_at << ": " << o.session.outcome;
    EXPECT_EQ(tail(o, row.last.size()), row.last);
    if (row.stage == std::string("connect")) {
      EXPECT_FALSE(o.session.typed("admin start"));
    }
  };
  const auto request = [](const auto& row) {
    Request r;
    r.reboot = row.reboot;
    r.debugLevel = 2;
    if (row.url != nullptr) r.url = row.url;
    return r;
  };
  // The rows without a long silence all at once, the others one by one with
  // their time-outs shortened from the line before the silence.
  std::vector<TableRow> plays;
  std::vector<std::size_t> index;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    if (rows[i].shortenOn == nullptr) {
      plays.push_back({rows[i].scenario, request(rows[i])});
      index.push_back(i);
    }
  }
  const std::vector<TableRun> played = playAll(plays);
  for (std::size_t k = 0; k < played.size(); ++k) {
    const auto& row = rows[index[k]];
    SCOPED_TRACE(row.scenario);
    expectFailed(played[k], row.expected, row.stage);
    check(row, played[k].o);
  }
  // The long silences together: the first shortened time-out applies to all.
  plays.clear();
  index.clear();
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    if (rows[i].shortenOn != nullptr) {
      plays.push_back({rows[i].scenario, request(rows[i]), shortenAfter(rows[i].shortenOn)});
      index.push_back(i);
    }
  }
  const std::vector<TableRun> silent = playAll(plays);
  for (std::size_t k = 0; k < silent.size(); ++k) {
    const auto& row = rows[index[k]];
    SCOPED_TRACE(row.scenario);
    expectFailed(silent[k], row.expected, row.stage);
    check(row, silent[k].o);
  }
}

TEST_F(QLogic, ErrorTextQuotesTheUpdateDialogue) {
  Request r;
  r.debugLevel = 0;
  const Outcome o = run("unpack-wrong-image.scn", r);
  ASSERT_EQ(o.rc, IO_BAD_FILE) << o.log;
  EXPECT_EQ(o.err.rfind(errorHead(IO_BAD_FILE), 0), 0u) << o.err;
  EXPECT_NE(o.err.find("Wrong switch image"), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find("SANbox-sim login"), std::string::npos) << "the update empties the switch text";
  EXPECT_NE(o.log.find(prefix("update") + "Error unpacking image: Wrong switch image"), std::string::npos)
      << o.log;
}

// Requests refused before any connection is made.
TEST(QLogicParams, RefusedBeforeConnecting) {
  const std::string host63(63, 'h');
  const struct {
    const char* what;
    ModuleEntry entry;
    const char* targetip;
    std::string user;
    std::string url;
    int debugLevel;
    int expected;
  } rows[] = {
      {"McData takes FTP only", mcdataflash, "127.0.0.1", "admin", "tftp://10.0.0.9/fw/image.bin", 1,
       IO_INV_URL_SCHEME},
      {"HTTP", qlogicflash, "127.0.0.1", "admin", "http://10.0.0.9/fw/image.bin", 1, IO_INV_URL_SCHEME},
      {"FTP without a login", qlogicflash, "127.0.0.1", "admin", "ftp://10.0.0.9/fw/image.bin", 1, IO_INV_URL_LOGIN},
      {"McData FTP without a login", mcdataflash, "127.0.0.1", "admin", "ftp://10.0.0.9/fw/image.bin", 1,
       IO_INV_URL_LOGIN},
      {"an address with a port", qlogicflash, "127.0.0.1:2323", "admin", "ftp://u:p@10.0.0.9/fw/image.bin", 1,
       IO_INV_IP},
      {"no file name", qlogicflash, "127.0.0.1", "admin", "ftp://u:p@10.0.0.9/fw/", 1, IO_INV_URL_SYNTAX},
      {"a fetch command over 199 characters", qlogicflash, "127.0.0.1", "admin",
       "ftp://u:p@" + host63 + "." + host63 + "." + host63 + "/fw/image.bin", 1, IO_INV_URL_SYNTAX},
      {"a login that makes the fetch command too long", qlogicflash, "127.0.0.1", "admin",
       "ftp://" + std::string(180, 'u') + ":p@10.0.0.9/fw/image.bin", 1, IO_INV_URL_LOGIN},
      {"an FTP password line over 199 characters", qlogicflash, "127.0.0.1", "admin",
       "ftp://u:" + std::string(199, 'p') + "@10.0.0.9/fw/image.bin", 1, IO_INV_URL_LOGIN},
      {"a user name too long for the prompt pattern", qlogicflash, "127.0.0.1", std::string(49, '.'),
       "ftp://u:p@10.0.0.9/fw/image.bin", 1, IO_INV_LOGIN},
      {"debug level 3", qlogicflash, "127.0.0.1", "admin", "ftp://u:p@10.0.0.9/fw/image.bin", 3, IO_BAD_PARAMS},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const SwitchRequest req{row.targetip, row.user.c_str(), "pw", row.url.c_str(), false, row.debugLevel, 0};
    char err[1000] = "";
    EXPECT_EQ(row.entry(&req, err, sizeof err), row.expected) << err;
    EXPECT_EQ(std::string(err).find("SWITCH TEXT"), std::string::npos) << err;
  }
}

TEST_F(McData, SuccessWithResetUsesItsOwnNames) {
  Request r;
  r.reboot = true;
  r.debugLevel = 2;
  const Outcome o = run("success-reboot.scn", r);
  ASSERT_EQ(o.rc, 0) << o.err << "\n" << o.log;
  EXPECT_TRUE(o.session.completed) << o.session.stopped_at << ": " << o.session.outcome;
  EXPECT_EQ(o.typed, head() + Lines({kFetch, "Ftp-9ass", kUnpack, "", "reset", "y"}));
  EXPECT_NE(o.log.find("mcdataflash: connecting to McData switch ip=" + address_), std::string::npos);
  EXPECT_NE(o.log.find(prefix("reboot") + "return SUCCESS\n"), std::string::npos);
  EXPECT_NE(o.log.find("mcdataflash:disconnect:" + address_ + ": closing handle="), std::string::npos);
  EXPECT_EQ(o.log.find("qlogicflash"), std::string::npos);
}

TEST_F(McData, BadFtpLoginLeavesTheFtpClientAndAdminMode) {
  Request r;
  r.debugLevel = 2;
  const Outcome o = run("password-login-failed.scn", r);
  expectFailure(o, IO_BAD_SERV_LOGIN, "update");
  EXPECT_EQ(tail(o, 3), Lines({"Ftp-9ass", "quit", "admin stop"}));
  EXPECT_NE(o.log.find(prefix("update") + "Bad FTP login/password\n"), std::string::npos) << o.log;
}

TEST_F(QLogic, PasswordsNeverLeakAtTheHighestDebugLevels) {
  expectNoLeaks({{"success-reboot.scn", 0, nullptr},
                 {"password-login-failed.scn", IO_BAD_SERV_LOGIN, nullptr},
                 {"password-silence.scn", IO_TIMEOUT, "image fetch"}});
}

TEST_F(McData, PasswordsNeverLeakAtTheHighestDebugLevels) {
  expectNoLeaks({{"success-reboot.scn", 0, nullptr}, {"login-incorrect.scn", IO_BAD_SWITCH_LOGIN, nullptr}});
}

// A version listing without end is cut short and the update goes on; an
// unpack refused with the prompt fails at once, quoting the refusal; a
// failure that the prompt follows on its line is a failure; the echo of the
// typed command is no answer (a file name holding "BadSize", a path holding
// "ftp:").
TEST_F(QLogic, ListingsEndRefusalsFailAtOnceAndEchoesAreNotAnswers) {
  modburn::set_time_scale(0.05);  // 10 s waits take 0.5 s
  std::string flood;
  for (int i = 0; i < 400; ++i) flood += "  SystemDescription   SANbox sim Fibre Channel Switch\\r\\n";
  const std::string admin = "include login.inc\ninclude admin.inc\n";
  const std::string unpacked = "send \"\\r\\nImage unpacked. The new firmware becomes active at the next switch reset.\\r\\n\"\n"
                               "expect \"\"\nsend \"\\r\\nSANbox-sim (admin): admin> \"\nexpect admin stop\n";
  const std::string complete = "send \"\\r\\n226 Transfer complete.\\r\\nSANbox-sim (admin): admin> \"\n";
  playRows({
      {"version listing without end",
       "include credentials.inc\nreply show version => \"" + flood +
           "\"\nsend \"\\r\\nSANbox-sim: admin> \"\ninclude admin.inc\ninclude fetch-ok.inc\ninclude unpack-ok.inc\n"
           "expect admin stop\n",
       Request{}.url, 0, head() + Lines{kFetch, "Ftp-9ass", kUnpack, "", "admin stop"}, nullptr, "logConfigInfo",
       "show version: no end after 300 lines\n"},
      {"unpack refused", "unpack-refused.scn", Request{}.url, IO_UPDATE_ERR, {kUnpack, "admin stop"},
       "Invalid command: image unpack", "update", "image unpack: back at the prompt: "},
      {"TFTP failure and prompt on one line",
       admin + "expect \"image tftp  10.0.0.9 fw/image.bin image.bin\"\n"
               "send \"\\r\\nTFTP transfer failed: file not found SANbox-sim (admin): admin> \"\nexpect admin stop\n",
       "tftp://10.0.0.9/fw/image.bin", IO_FILE_NOT_FOUND, {"image tftp  10.0.0.9 fw/image.bin image.bin", "admin stop"},
       "TFTP transfer failed", "update", "Bad TFTP file access: "},
      {"FTP login refused and prompt on one line", "password-login-failed-prompt.scn", Request{}.url,
       IO_BAD_SERV_LOGIN, {"Ftp-9ass", "quit", "admin stop"}, "Login failed", "update", "Bad FTP login/password\n"},
      {"file name holding \"BadSize\"",
       admin + "expect image fetch fwuser 10.0.0.9 fw/BadSize.bin BadSize.bin\n" + complete +
           "expect image unpack BadSize.bin\n" + unpacked,
       "ftp://fwuser@10.0.0.9/fw/BadSize.bin", 0, {"image unpack BadSize.bin", "", "admin stop"}},
      {"path holding \"ftp:\"",
       admin + "expect image fetch fwuser 10.0.0.9 ftp:fw/image.bin image.bin\n" + complete +
           "expect image unpack image.bin\n" + unpacked,
       "ftp://fwuser@10.0.0.9/ftp:fw/image.bin", 0,
       {"image fetch fwuser 10.0.0.9 ftp:fw/image.bin image.bin", kUnpack, "", "admin stop"}},
  });
}

// McData plays the same refusals: an unpack refused with the prompt fails at
// once, an FTP login failure that the prompt follows on its line is that
// failure.
TEST_F(McData, RefusalsAndFailuresBeforeThePromptAreFailures) {
  playRows({
      {"unpack refused", "unpack-refused.scn", Request{}.url, IO_UPDATE_ERR, {kUnpack, "admin stop"},
       "Invalid command: image unpack"},
      {"FTP login refused and prompt on one line", "password-login-failed-prompt.scn", Request{}.url,
       IO_BAD_SERV_LOGIN, {"Ftp-9ass", "quit", "admin stop"}, "Login failed"},
  });
}

}  // namespace
