// veltraflash against simulated Veltra menu consoles, and its screen-text helpers.
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "com/timescale.h"
#include "core/iostatus.h"
#include "simrun.h"
#include "switches/modules.h"

namespace modburn::veltra {
const char* cleanScreenText(const char* src, char* dst, std::size_t size);
void appendRepeat(int count, char* dst, const char* unit, std::size_t size);
}  // namespace modburn::veltra

namespace {

using switchtest::ModuleSim;
using switchtest::Outcome;
using switchtest::Request;
using Lines = std::vector<std::string>;

constexpr const char* kUrl = "tftp://10.0.0.9/fw/image.bin";
const std::string kTab = "\t";
const std::string kEsc = "\x1b";
const std::string kDel = "\x7f";

Lines keys(int n, const std::string& key) { return Lines(static_cast<std::size_t>(n), key); }

Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What the library types, piece by piece (a CR alone is the empty line).
const Lines kLogin = {"admin", kTab, "Sw1tch-Pw"};
const Lines kVersions = {"", kEsc};  // Enter on System Information, ESC back
const Lines kToServer = keys(6, kTab) + Lines{"", ""} + keys(15, kDel) + Lines{"10.0.0.9", kTab};
const Lines kToCommit = kToServer + keys(64, kDel) + Lines{"fw/image.bin", kTab, ""};

Lines dialogue(bool versions, const std::string& commitAnswer) {
  return kLogin + (versions ? kVersions : Lines{}) + kToCommit + Lines{commitAnswer};
}

// Options that scale the time seam down once the switch prints text: the
// library's next waits are short, whatever it typed before.
switchsim::SimOptions shortenWhenSwitchSays(const std::string& text, double scale) {
  switchsim::SimOptions opts;
  opts.transcript = [text, scale](const std::string& line) {
    if (line.rfind("> ", 0) == 0 && line.find(text) != std::string::npos) modburn::set_time_scale(scale);
  };
  return opts;
}

bool hasEsc(const std::string& text) { return text.find('\x1b') != std::string::npos; }

class Veltra : public ModuleSim {
 protected:
  Veltra() : ModuleSim(veltraflash, "veltraflash", "Veltra", "veltra") {}

  Outcome play(const std::string& scenario, int debugLevel, switchsim::SimOptions opts = {}, bool reboot = false) {
    Request r;
    r.url = kUrl;
    r.debugLevel = debugLevel;
    r.reboot = reboot;
    return run(scenario, r, std::move(opts));
  }

  void expectLogged(const Outcome& o, const std::vector<std::string>& lines) const {
    for (const std::string& line : lines) {
      EXPECT_NE(o.log.find(line), std::string::npos) << "missing: " << line << "\n" << o.log;
    }
  }
};

// --- Screen text helpers ------------------------------------------------------

TEST(VeltraScreenText, CleanScreenTextRows) {
  const struct {
    const char* what;
    std::string src;  // may hold bytes after its terminator: they must never be read
    std::size_t size;
    const char* expected;
  } rows[] = {
      {"a sequence with two numbers and a letter", "\x1b[1;2Hword", 100, " word"},
      {"three blanks", "a   b", 100, "a b"},
      {"ESC and another character", "\x1b" "7x", 100, " x"},
      {"a blank in the final place skips the next character", "ab\x1b[1 Xcd", 100, "ab cd"},
      {"the end inside a sequence", "ab\x1b[12", 100, "ab "},
      {"ESC as the last character", std::string("ab\x1b\0XYZ", 7), 100, "ab "},
      {"a blank final as the last character", std::string("ab\x1b[1 \0XYZ", 10), 100, "ab "},
      {"the destination is full", "abcdef", 4, "abc"},
      {"an escape-free screen", "Upgrade Firmware\r\n", 100, "Upgrade Firmware\r\n"},
      {"nothing", "", 100, ""},
  };
  for (const auto& row : rows) {
    char dst[100];
    std::memset(dst, '#', sizeof dst);
    const char* got = modburn::veltra::cleanScreenText(row.src.c_str(), dst, row.size);
    EXPECT_EQ(got, dst) << row.what;
    EXPECT_STREQ(dst, row.expected) << row.what;
  }
  char dst[10];
  EXPECT_STREQ(modburn::veltra::cleanScreenText(nullptr, dst, sizeof dst), "NO DATA");
  EXPECT_STREQ(modburn::veltra::cleanScreenText("x", nullptr, 10), "NO DATA");
  EXPECT_STREQ(modburn::veltra::cleanScreenText("x", dst, 0), "NO DATA");
}

TEST(VeltraScreenText, AppendRepeatRows) {
  const struct {
    const char* what;
    const char* initial;
    int count;
    const char* unit;
    std::size_t size;
    std::string expected;
  } rows[] = {
      {"six TABs into a 198-byte field", "", 6, "\t", 198, std::string(6, '\t')},
      {"15 DELs", "", 15, "\x7f", 200, std::string(15, '\x7f')},
      {"64 DELs", "", 64, "\x7f", 200, std::string(64, '\x7f')},
      {"only whole copies that fit", "ab", 3, "xyz", 6, "abxyz"},
      {"a unit longer than the free space", "abc", 2, "wxyz", 6, "abc"},
      {"a text longer than the size: no free space", "abcdefgh", 2, "x", 4, "abcdefgh"},
      {"a text that fills the size", "abc", 2, "x", 4, "abc"},
      {"no copies asked", "ab", 0, "x", 10, "ab"},
  };
  for (const auto& row : rows) {
    char dst[256];
    std::memset(dst, 0, sizeof dst);
    std::strcpy(dst, row.initial);
    modburn::veltra::appendRepeat(row.count, dst, row.unit, row.size);
    EXPECT_EQ(std::string(dst), row.expected) << row.what;
    EXPECT_EQ(dst[row.expected.size() + 1], '\0') << row.what << ": wrote past the text";
  }
}

// --- Whole updates ------------------------------------------------------------

TEST_F(Veltra, SuccessRows) {
  const std::string boot = prefix("logConfigInfo") + "Active Boot Version: Boot PROM Version: 1.0.12\n";
  const std::string fw = prefix("logConfigInfo") + "Active FW Version: Firmware Version : 3.2.7\n";
  const struct {
    const char* scenario;
    int debugLevel;
    bool reboot;
    std::string answer;                     // the commit prompt's answer
    std::vector<std::string> logged;        // lines the log must hold
    std::vector<std::string> notLogged;     // texts it must not
  } rows[] = {
      {"success-nvram.scn", 0, false, "", {prefix("update") + "Writing Complete: fw/image.bin\n"}, {"Version", "writing TFTP"}},
      {"success-yes.scn", 1, false, "",
       {boot, fw, prefix("connect") + "have Username prompt\n", prefix("connect") + "have Main Menu\n",
        prefix("update") + "writing TFTP IP Address: 10.0.0.9\n", prefix("update") + "writing filename: fw/image.bin\n",
        prefix("update") + "Erasing FLASH Memory\n", prefix("update") + "Writing flash\n",
        prefix("update") + "Switch automatically rebooting\n"},
       {"got Yes response", "could not be verified"}},
      {"success-yn.scn", 2, true, "y",
       {boot, fw, prefix("update") + "fileurl=tftp://10.0.0.9/fw/image.bin\n",
        prefix("update") + "writing: \"\\t\\t\\t\\t\\t\\t\\r\"\n", prefix("update") + "At Switch Utilities screen\n",
        prefix("update") + "got /n response\n", prefix("update") + "Progress: 57%\n",
        prefix("update") + "return SUCCESS\n"},
       {"reboot error"}},
      {"success-nvram-yn.scn", 2, false, "y", {prefix("update") + "got /n response\n"}, {"got NVRAM response"}},
      {"versions-unreadable.scn", 1, false, "",
       {prefix("logConfigInfo") + "Active FW Version: Boot PROM Version:  release B   Press ESC to return to the Main Menu\\r\n"},
       {"Boot PROM Version: Boot"}},
      {"sysinfo-silence.scn", 1, false, "", {prefix("update") + "Writing Complete: fw/image.bin\n"}, {"Active"}},
      {"erase-dropped.scn", 1, false, "",
       {prefix("update") + "Connection terminated by switch doing auto-reboot.\n",
        prefix("update") + "Update completion could not be verified.\n"},
       {"Writing Complete"}},
      {"write-dropped.scn", 1, false, "",
       {prefix("update") + "Writing flash\n", prefix("update") + "Connection terminated by switch doing auto-reboot.\n",
        prefix("update") + "Update completion could not be verified.\n"},
       {"Writing Complete", "Warning"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.scenario);
    testsupport::capture_clear();
    const Outcome o = play(row.scenario, row.debugLevel, {}, row.reboot);
    EXPECT_EQ(o.rc, 0) << o.err << "\n" << o.log;
    EXPECT_TRUE(o.session.completed) << o.session.stopped_at << ": " << o.session.outcome;
    EXPECT_EQ(o.typed, dialogue(row.debugLevel >= 1, row.answer));
    expectLogged(o, row.logged);
    for (const std::string& text : row.notLogged) EXPECT_EQ(o.log.find(text), std::string::npos) << text << "\n" << o.log;
    EXPECT_FALSE(hasEsc(o.log));
  }
}

TEST_F(Veltra, FailureRows) {
  const Lines all = dialogue(true, "");
  const Lines login = kLogin + kVersions;
  const struct {
    const char* scenario;
    int expected;
    const char* stage;
    Lines typed;
    std::string logged;      // a line the log must hold
    const char* shortenOn;   // switch text after which the time seam runs faster
  } rows[] = {
      {"too-many-users.scn", IO_CONN_ERR, "connect", {}, "Maximum telnet users already connected - try later\n", nullptr},
      {"too-many-users-form.scn", IO_CONN_ERR, "connect", {}, "Maximum telnet users already connected - try later\n",
       nullptr},
      {"firewall.scn", IO_CONN_ERR, "connect", {}, "PROBABLE FIREWALL INTERCEPT - NEED TO AUTHENTICATE\n", nullptr},
      {"firewall-form.scn", IO_CONN_ERR, "connect", {}, "PROBABLE FIREWALL INTERCEPT - NEED TO AUTHENTICATE\n", nullptr},
      {"access-denied.scn", IO_BAD_SWITCH_LOGIN, "connect", kLogin, "have Username prompt\n", nullptr},
      {"menu-silence.scn", IO_TIMEOUT, "connect", kLogin, "exp_mainmenu error=-13", "Password"},
      {"server-no-file-prompt.scn", IO_SERVER_NOT_FOUND, "update", login + kToServer,
       "Probable invalid TFTP Server IP Address\n", "Invalid address"},
      {"commit-silence.scn", IO_TIMEOUT, "update", login + kToCommit, "exp_dlcommit error=-13", "Specify"},
      {"download-dropped.scn", IO_CONN_LOST, "update", all, "exp_download error=-12", nullptr},
      {"download-incorrect-image.scn", IO_BAD_FILE, "update", all, "Error! Incorrect Image\n", nullptr},
      {"download-gave-up.scn", IO_UPDATE_ERR, "update", all, "Error! ait\n", nullptr},
      {"download-server-not-found.scn", IO_SERVER_NOT_FOUND, "update", all,
       "Error: TFTP Server not found: Server Not Found\n", nullptr},
      {"download-file-not-found.scn", IO_FILE_NOT_FOUND, "update", all, "Error: File not found: File not found\n", nullptr},
      {"download-missing.scn", IO_BAD_FILE, "update", all, "Error: Image file not valid: issing\n", nullptr},
      {"download-directory.scn", IO_FILE_NOT_FOUND, "update", all, "Error: Image file is directory: irectory\n", nullptr},
      {"download-permission.scn", IO_FILE_NOT_FOUND, "update", all,
       "Error: TFTP permission denied: Permission denied\n", nullptr},
      {"download-violation.scn", IO_FILE_NOT_FOUND, "update", all, "Error: TFTP access violation: iolation\n", nullptr},
      {"erase-silence.scn", IO_TIMEOUT, "update", all, "Warning: Update completion could not be verified.\n",
       "Erasing FLASH"},
      {"write-silence.scn", IO_TIMEOUT, "update", all, "Warning: Update completion could not be verified.\n",
       "Writing FLASH"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.scenario);
    testsupport::capture_clear();
    modburn::set_time_scale(0.2);
    const Outcome o = play(row.scenario, 2, row.shortenOn ? shortenWhenSwitchSays(row.shortenOn, 0.02) : switchsim::SimOptions{});
    expectFailure(o, row.expected, row.stage);
    EXPECT_EQ(o.typed, row.typed);
    EXPECT_NE(o.log.find(prefix(row.stage) + row.logged), std::string::npos) << row.logged << "\n" << o.log;
    EXPECT_FALSE(hasEsc(o.err)) << o.err;
    EXPECT_FALSE(hasEsc(o.log));
  }
}

TEST_F(Veltra, LoginSilenceTimesOut) {
  modburn::set_time_scale(0.01);
  const Outcome o = play("login-silence.scn", 2);
  expectFailure(o, IO_TIMEOUT, "connect");
  EXPECT_TRUE(o.typed.empty());
  EXPECT_NE(o.log.find(prefix("connect") + "exp_user error=-13"), std::string::npos) << o.log;
}

// The update counts its TABs from the main menu: after the versions are read
// the library returns there with ESC on every path, and a main menu that
// does not come back fails the connect before any TAB is typed.
TEST_F(Veltra, VersionsScreenAlwaysEndsAtTheMainMenu) {
  const struct {
    const char* scenario;
    int expected;
    Lines typed;
    const char* shortenOn;  // the versions screen, painted: the waits after it are shortened
  } rows[] = {
      {"sysinfo-silence.scn", 0, dialogue(true, ""), "Please select"},
      {"menu-lost.scn", IO_TIMEOUT, kLogin + kVersions, "Boot PROM Version"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.scenario);
    testsupport::capture_clear();
    modburn::set_time_scale(0.2);
    const Outcome o = play(row.scenario, 2, shortenWhenSwitchSays(row.shortenOn, 0.05));
    EXPECT_EQ(o.rc, row.expected) << o.err << "\n" << o.log;
    EXPECT_EQ(o.typed, row.typed);
    if (row.expected != 0) {
      expectFailure(o, row.expected, "connect");
      EXPECT_NE(o.log.find("veltraflash:logConfigInfo:" + address_ + ": exp_mainmenu2 error=-13"), std::string::npos)
          << o.log;
    }
  }
}

// A console that repaints its percentage for ever ends the download wait
// after 1800 s in all (3.6 s here), although every wait sees progress.
TEST_F(Veltra, EndlessPercentageRepaintEndsAtTheLimit) {
  std::string sc = "include form-filled.inc\ninclude commit-nvram.inc\n";
  for (int i = 0; i < 400; ++i) sc += "send \"\\e[21;45H " + std::to_string(i) + "%\\r\\n\"\npause 20\n";
  const auto start = std::chrono::steady_clock::now();
  const Outcome o = play(sc, 2, shortenWhenSwitchSays("NVRAM", 0.002));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  expectFailure(o, IO_TIMEOUT, "update");
  EXPECT_NE(o.log.find(prefix("update") + "exp_download: no end after 1800 seconds\n"), std::string::npos) << o.log;
  EXPECT_NE(o.log.find(prefix("update") + "Progress: 12%\n"), std::string::npos);
  EXPECT_EQ(o.log.find("Progress: 399%"), std::string::npos) << "the repaints ran to their end";
  EXPECT_LT(seconds, 7.0) << "the switch repaints for 8 s or more";
}

// The login form is answered in one command, user name and password of up
// to 197 characters each: typed whole.
TEST_F(Veltra, LongestLoginIsTypedWhole) {
  Request r;
  r.url = kUrl;
  r.user = std::string(197, 'u');
  r.password = "P" + std::string(196, 'w');
  const Outcome o = run("access-denied.scn", r);
  EXPECT_EQ(o.rc, IO_BAD_SWITCH_LOGIN) << o.err << "\n" << o.log;
  EXPECT_EQ(o.typed, (Lines{r.user, kTab, r.password}));
  EXPECT_EQ(o.log.find(r.password), std::string::npos);
}

TEST_F(Veltra, ParameterRows) {
  const struct {
    const char* what;
    const char* address;  // null: the test's own
    const char* password;
    const char* url;
    int debugLevel;
    int expected;
  } rows[] = {
      {"a host-name address", "veltra_sw1", "Sw1tch-Pw", kUrl, 1, IO_INV_URL_HOST},
      {"an address with a port", "127.0.0.1:2323", "Sw1tch-Pw", kUrl, 1, IO_INV_IP},
      {"an FTP URL", nullptr, "Sw1tch-Pw", "ftp://fwuser:Ftp-9ass@10.0.0.9/fw/image.bin", 1, IO_INV_URL_SCHEME},
      {"a TAB in the path", nullptr, "Sw1tch-Pw", "tftp://10.0.0.9/fw/a\tb.bin", 1, IO_INV_URL_SYNTAX},
      {"a carriage return in the path", nullptr, "Sw1tch-Pw", "tftp://10.0.0.9/fw/a\rb.bin", 1, IO_INV_URL_SYNTAX},
      {"an ESC in the path", nullptr, "Sw1tch-Pw", "tftp://10.0.0.9/fw/a\x1b[Ab.bin", 1, IO_INV_URL_SYNTAX},
      {"a DEL in the path", nullptr, "Sw1tch-Pw", "tftp://10.0.0.9/fw/a\x7f.bin", 1, IO_INV_URL_SYNTAX},
      {"a blank in the file name", nullptr, "Sw1tch-Pw", "tftp://10.0.0.9/fw/a b.bin", 1, IO_INV_URL_SYNTAX},
      {"a double quote in the directory", nullptr, "Sw1tch-Pw", "tftp://10.0.0.9/f\"w/a.bin", 1, IO_INV_URL_SYNTAX},
      {"a byte above 0x7F in the file name", nullptr, "Sw1tch-Pw", "tftp://10.0.0.9/fw/\xc3\xa9.bin", 1,
       IO_INV_URL_SYNTAX},
      {"no file name", nullptr, "Sw1tch-Pw", "tftp://10.0.0.9/fw/", 1, IO_INV_URL_SYNTAX},
      {"a TAB in the password", nullptr, "Sw1tch\t-Pw", kUrl, 1, IO_INV_LOGIN},
      {"debug level 3", nullptr, "Sw1tch-Pw", kUrl, 3, IO_BAD_PARAMS},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const char* ip = row.address != nullptr ? row.address : address_.c_str();
    const SwitchRequest req{ip, "admin", row.password, row.url, true, row.debugLevel, 0};
    char err[1000];
    EXPECT_EQ(veltraflash(&req, err, sizeof err), row.expected) << err;
    EXPECT_EQ(std::string(err), "Error: Veltra switch=" + std::string(ip) + ": " + err2String(row.expected));
  }
}

TEST_F(Veltra, TypedPartsMustFitTheirFields) {
  const std::string dir199(199, 'd'), file99(99, 'f');
  const struct {
    std::string url;
    int expected;
  } rows[] = {
      {"tftp://10.0.0.9/" + dir199 + "/" + file99 + "x", IO_INV_URL_SYNTAX},
      {"tftp://10.0.0.9/" + dir199 + "d/" + file99, IO_INV_URL_SYNTAX},
  };
  for (const auto& row : rows) {
    const SwitchRequest req{address_.c_str(), "admin", "Sw1tch-Pw", row.url.c_str(), false, 0, 0};
    char err[1000];
    EXPECT_EQ(veltraflash(&req, err, sizeof err), row.expected) << row.url;
  }
  // The longest parts that fit are typed whole: a 299-character server path.
  std::string sc = "include login.inc\ninclude tabs.inc\ninclude server.inc\nexpect \\t\n"
                   "send \"\\e[20;5HSpecify the complete path and file name\\r\\n\"\ninclude del64.inc\n"
                   "expect " + dir199 + "/" + file99 + "\nexpect \\t\nexpect \"\"\ninclude commit-nvram.inc\n"
                   "include download-ok.inc\n";
  Request r;
  r.url = "tftp://10.0.0.9/" + dir199 + "/" + file99;
  r.debugLevel = 0;
  const Outcome o = run(sc, r);
  EXPECT_EQ(o.rc, 0) << o.err << "\n" << o.log;
  EXPECT_TRUE(o.session.completed) << o.session.stopped_at << ": " << o.session.outcome;
}

// The highest debug levels against a switch that echoes the password: neither
// a password nor an ESC byte may reach the log or the error text, and the
// error text keeps to 999 characters even when the screens were long.
TEST_F(Veltra, NoPasswordOrEscapeLeaksAtTheHighestDebugLevels) {
  telnet_setDebugLevel(2);
  std::string longScreen = "include login.inc\ninclude tabs.inc\ninclude server.inc\nexpect \\t\n";
  for (int i = 0; i < 30; ++i) {
    longScreen += "send \"\\e[" + std::to_string(i % 24 + 1) + ";5H\\e[1mServer IP Address invalid, row " +
                  std::to_string(i) + " of the help text\\e[0m\\r\\n\"\n";
  }
  longScreen += "silence\n";
  const struct {
    const char* what;
    std::string scenario;
    int expected;
    const char* shortenOn;
  } rows[] = {
      {"success", "success-yn.scn", 0, nullptr},
      {"access denied", "access-denied.scn", IO_BAD_SWITCH_LOGIN, nullptr},
      {"silence after the form answer", "menu-silence.scn", IO_TIMEOUT, "Password"},
      {"a long screen and no file prompt", longScreen, IO_SERVER_NOT_FOUND, "row 29"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    testsupport::capture_clear();
    modburn::set_time_scale(0.2);
    switchsim::SimOptions opts =
        row.shortenOn ? shortenWhenSwitchSays(row.shortenOn, 0.02) : switchsim::SimOptions{};
    opts.echo_password = true;
    const Outcome o = play(row.scenario, 2, opts, true);
    EXPECT_EQ(o.rc, row.expected) << o.err << "\n" << o.log;
    expectNoPasswords(o);
    EXPECT_FALSE(hasEsc(o.log)) << "an ESC byte in the log";
    EXPECT_FALSE(hasEsc(o.err)) << o.err;
    EXPECT_LE(o.err.size(), 999u);
    EXPECT_NE(o.log.find("SND: TEXT"), std::string::npos) << "the telnet layer logged at its level 2";
  }
}

TEST_F(Veltra, LongSwitchTextIsCutAt999CharactersOfErrorText) {
  std::string sc = "include login.inc\ninclude tabs.inc\ninclude server.inc\nexpect \\t\n";
  for (int i = 0; i < 30; ++i) sc += "send \"\\e[21;5H\\e[Khelp line " + std::to_string(i) + std::string(50, '.') + "\\r\\n\"\n";
  sc += "silence\n";
  const Outcome o = play(sc, 0, shortenWhenSwitchSays("help line 29", 0.02));
  ASSERT_EQ(o.rc, IO_SERVER_NOT_FOUND) << o.log;
  EXPECT_EQ(o.err.size(), 999u);
  // The quoted text starts with the update's first screen, cleaned.
  EXPECT_EQ(o.err.rfind(errorHead(IO_SERVER_NOT_FOUND) + "Upgrade Firmware from TFTP Server\nServer IP Address\n", 0), 0u) << o.err;
  EXPECT_FALSE(hasEsc(o.err));
}

}  // namespace
