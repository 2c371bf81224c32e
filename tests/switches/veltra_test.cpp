// veltraflash against simulated Veltra menu consoles, and its screen-text helpers.
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "com/timescale.h"
#include "core/iostatus.h"
#include "simrun.h"
#include "simtable.h"
#include "switches/modules.h"
#include "switches/veltra_screen.h"

namespace {

using switchtest::Outcome;
using switchtest::Request;
using Lines = std::vector<std::string>;

constexpr const char* kUrl = "tftp://10.0.0.9/fw/image.bin";
const std::string kTab = "\t", kEsc = "\x1b", kDel = "\x7f";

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
const Lines kAll = kLogin + kVersions + kToCommit + Lines{""};  // debug level 1 and up, Enter commits
const Lines kAllY = kLogin + kVersions + kToCommit + Lines{"y"};  // the same, "y" commits

// Scales the time seam down once the switch prints text, so that the waits
// after it end quickly whatever the library typed before.
switchsim::SimOptions shortenWhenSwitchSays(const char* text, double scale) {
  switchsim::SimOptions opts;
  if (text == nullptr) return opts;
  opts.transcript = [text = std::string(text), scale](const std::string& line) {
    if (line.rfind("> ", 0) == 0 && line.find(text) != std::string::npos) modburn::set_time_scale(scale);
  };
  return opts;
}

bool hasEsc(const std::string& text) { return text.find('\x1b') != std::string::npos; }

class Veltra : public switchtest::ModuleSim {
 protected:
  Veltra() : ModuleSim(veltraflash, "veltraflash", "Veltra", "veltra") {}

  Outcome play(const std::string& scenario, int debugLevel, switchsim::SimOptions opts = {}) {
    Request r;
    r.url = kUrl;
    r.debugLevel = debugLevel;
    r.reboot = true;  // never read: no reboot is ever typed
    return run(scenario, r, std::move(opts));
  }
};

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
      {"nothing to clean", "Upgrade Firmware\r\n", 100, "Upgrade Firmware\r\n"},
  };
  for (const auto& row : rows) {
    char dst[100];
    std::memset(dst, '#', sizeof dst);
    EXPECT_EQ(modburn::veltra::cleanScreenText(row.src.c_str(), dst, row.size), dst) << row.what;
    EXPECT_STREQ(dst, row.expected) << row.what;
  }
  char dst[10];
  EXPECT_STREQ(modburn::veltra::cleanScreenText(nullptr, dst, sizeof dst), "NO DATA");
  EXPECT_STREQ(modburn::veltra::cleanScreenText("x", dst, 0), "NO DATA");
}

TEST(VeltraScreenText, AppendRepeatRows) {
  const struct {
    const char* initial;
    int count;
    const char* unit;
    std::size_t size;
    std::string expected;
  } rows[] = {
      {"", 6, "\t", 198, std::string(6, '\t')},      {"", 64, "\x7f", 200, std::string(64, '\x7f')},
      {"ab", 3, "xyz", 6, "abxyz"},                   // only whole copies that fit
      {"abc", 2, "wxyz", 6, "abc"},                   // a unit longer than the free space
      {"abcdefgh", 2, "x", 4, "abcdefgh"},            // a text longer than the size: no free space
      {"abc", 2, "x", 4, "abc"},                      // a text that fills the size
  };
  for (const auto& row : rows) {
    char dst[256] = {};
    std::strcpy(dst, row.initial);
    modburn::veltra::appendRepeat(row.count, dst, row.unit, row.size);
    EXPECT_EQ(std::string(dst), row.expected) << row.initial << " + " << row.count;
    EXPECT_EQ(dst[row.expected.size() + 1], '\0') << row.initial << ": wrote past the text";
  }
}

// Every scenario file: its result, what was typed, a line the log holds.
TEST_F(Veltra, ScenarioRows) {
  const std::string up = prefix("update");
  const std::string complete = up + "Writing Complete: fw/image.bin\n";
  const std::string unverified = prefix("update") + "Update completion could not be verified.\n";
  const std::string warning = prefix("update") + "Warning: Update completion could not be verified.\n";
  const struct {
    const char* scenario;
    int debugLevel;
    int expected;
    const char* stage;  // the failing stage; null for a success
    Lines typed;
    Lines logged;                   // lines (or texts) the log holds
    const char* absent = nullptr;   // a text it must not hold
    const char* shortenOn = nullptr;  // switch text after which the waits are short
    double shortScale = 0.02;         // ... this short
    double scale = 0.2;
  } rows[] = {
      {"success-nvram.scn", 0, 0, nullptr, kLogin + kToCommit + Lines{""}, {complete}, "Version"},
      {"success-yes.scn", 1, 0, nullptr, kAll,
       {prefix("logConfigInfo") + "Active Boot Version: Boot PROM Version: 1.0.12\n",
        prefix("logConfigInfo") + "Active FW Version: Firmware Version : 3.2.7\n", prefix("connect") + "have Main Menu\n",
        up + "writing TFTP IP Address: 10.0.0.9\n", up + "writing filename: fw/image.bin\n", up + "Erasing FLASH Memory\n",
        up + "Writing flash\n", complete, up + "Switch automatically rebooting\n"},
       "got Yes response"},
      {"success-yn.scn", 2, 0, nullptr, kAllY,
       {up + "fileurl=tftp://10.0.0.9/fw/image.bin\n", up + "writing: \"\\t\\t\\t\\t\\t\\t\\r\"\n",
        up + "At Switch Utilities screen\n", up + "got /n response\n", up + "Progress: 57%\n", up + "return SUCCESS\n"}},
      {"success-nvram-yn.scn", 2, 0, nullptr, kAllY, {up + "got /n response\n"}, "got NVRAM"},
      {"versions-unreadable.scn", 1, 0, nullptr, kAll,
       {prefix("logConfigInfo") + "Active FW Version: Boot PROM Version:  release B   Press ESC to return to the Main Menu\n"},
       "Boot PROM Version: Boot"},
      {"sysinfo-silence.scn", 1, 0, nullptr, kAll, {complete}, "Active", "Please select", 0.05},
      {"erase-dropped.scn", 1, 0, nullptr, kAll, {up + "Connection terminated by switch doing auto-reboot.\n", unverified},
       "Writing Complete"},
      {"write-dropped.scn", 1, 0, nullptr, kAll, {up + "Writing flash\n", unverified}, "Writing Complete"},
      {"menu-lost.scn", 2, IO_TIMEOUT, "connect", kLogin + kVersions, {prefix("logConfigInfo") + "exp_mainmenu2 error=-13"},
       nullptr, "Boot PROM", 0.05},
      {"login-silence.scn", 2, IO_TIMEOUT, "connect", {}, {prefix("connect") + "exp_user error=-13"}, nullptr, nullptr, 0, 0.01},
      {"too-many-users.scn", 2, IO_CONN_ERR, "connect", {}, {"Maximum telnet users already connected - try later\n"}},
      {"too-many-users-form.scn", 2, IO_CONN_ERR, "connect", {}, {"Maximum telnet users already connected"}},
      {"firewall.scn", 2, IO_CONN_ERR, "connect", {}, {"PROBABLE FIREWALL INTERCEPT - NEED TO AUTHENTICATE\n"}},
      {"firewall-form.scn", 2, IO_CONN_ERR, "connect", {}, {"PROBABLE FIREWALL INTERCEPT - NEED TO AUTHENTICATE\n"}},
      {"access-denied.scn", 2, IO_BAD_SWITCH_LOGIN, "connect", kLogin, {prefix("connect") + "have Username prompt\n"}},
      {"menu-silence.scn", 2, IO_TIMEOUT, "connect", kLogin, {"exp_mainmenu error=-13"}, nullptr, "Password"},
      {"server-no-file-prompt.scn", 2, IO_SERVER_NOT_FOUND, "update", kLogin + kVersions + kToServer,
       {"exp_file error=-13", up + "Probable invalid TFTP Server IP Address\n"}, nullptr, "Invalid address"},
      {"commit-silence.scn", 2, IO_TIMEOUT, "update", kLogin + kVersions + kToCommit, {"exp_dlcommit error=-13"}, nullptr,
       "Specify"},
      {"download-dropped.scn", 2, IO_CONN_LOST, "update", kAll, {"exp_download error=-12"}},
      {"download-incorrect-image.scn", 2, IO_BAD_FILE, "update", kAll, {"Error! Incorrect Image\n"}},
      {"download-gave-up.scn", 2, IO_UPDATE_ERR, "update", kAll, {"Error! ait\n"}},
      {"download-server-not-found.scn", 2, IO_SERVER_NOT_FOUND, "update", kAll, {"TFTP Server not found: Server Not Found\n"}},
      {"download-file-not-found.scn", 2, IO_FILE_NOT_FOUND, "update", kAll, {"Error: File not found: File not found\n"}},
      {"download-missing.scn", 2, IO_BAD_FILE, "update", kAll, {"Error: Image file not valid: issing\n"}},
      {"download-directory.scn", 2, IO_FILE_NOT_FOUND, "update", kAll, {"Error: Image file is directory: irectory\n"}},
      {"download-permission.scn", 2, IO_FILE_NOT_FOUND, "update", kAll, {"TFTP permission denied: Permission denied\n"}},
      {"download-violation.scn", 2, IO_FILE_NOT_FOUND, "update", kAll, {"Error: TFTP access violation: iolation\n"}},
      // A menu painted instead of the download ends the wait at once.
      {"download-menu-back.scn", 2, IO_UPDATE_ERR, "update", kAll,
       {up + "Error: back at the menu: ", "Veltra 4-Port Switch - Main Menu\n"}},
      {"erase-silence.scn", 2, IO_TIMEOUT, "update", kAll, {"exp_writing error=-13", warning}, nullptr, "Erasing FLASH"},
      {"write-silence.scn", 2, IO_TIMEOUT, "update", kAll, {"exp_complete error=-13", warning}, nullptr, "Writing FLASH"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.scenario);
    testsupport::capture_clear();
    modburn::set_time_scale(row.scale);
    const Outcome o = play(row.scenario, row.debugLevel, shortenWhenSwitchSays(row.shortenOn, row.shortScale));
    if (row.stage == nullptr) {
      EXPECT_EQ(o.rc, 0) << o.err << "\n" << o.log;
      EXPECT_TRUE(o.session.completed) << o.session.stopped_at << ": " << o.session.outcome;
    } else {
      expectFailure(o, row.expected, row.stage);
    }
    EXPECT_EQ(o.typed, row.typed);
    for (const std::string& line : row.logged) EXPECT_NE(o.log.find(line), std::string::npos) << line << "\n" << o.log;
    if (row.absent != nullptr) {
      EXPECT_EQ(o.log.find(row.absent), std::string::npos) << row.absent;
    }
    EXPECT_FALSE(hasEsc(o.err)) << o.err;
    EXPECT_FALSE(hasEsc(o.log));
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

TEST_F(Veltra, ParameterRows) {
  const std::string dir199(199, 'd'), file99(99, 'f'), url = kUrl;
  const struct {
    const char* what;
    std::string address;  // empty: the test's own
    std::string password;
    std::string url;
    int debugLevel;
    int expected;
  } rows[] = {
      {"a host-name address", "veltra_sw1", "Sw1tch-Pw", url, 1, IO_INV_URL_HOST},
      {"an address with a port", "127.0.0.1:2323", "Sw1tch-Pw", url, 1, IO_INV_IP},
      {"an FTP URL", "", "Sw1tch-Pw", "ftp://fwuser:Ftp-9ass@10.0.0.9/fw/image.bin", 1, IO_INV_URL_SCHEME},
      {"a TAB in the path", "", "Sw1tch-Pw", "tftp://10.0.0.9/fw/a\tb.bin", 1, IO_INV_URL_SYNTAX},
      {"a carriage return in the path", "", "Sw1tch-Pw", "tftp://10.0.0.9/fw/a\rb.bin", 1, IO_INV_URL_SYNTAX},
      {"an ESC in the path", "", "Sw1tch-Pw", "tftp://10.0.0.9/fw/a\x1b[Ab.bin", 1, IO_INV_URL_SYNTAX},
      {"a DEL in the path", "", "Sw1tch-Pw", "tftp://10.0.0.9/fw/a\x7f.bin", 1, IO_INV_URL_SYNTAX},
      {"a blank in the file name", "", "Sw1tch-Pw", "tftp://10.0.0.9/fw/a b.bin", 1, IO_INV_URL_SYNTAX},
      {"a double quote in the directory", "", "Sw1tch-Pw", "tftp://10.0.0.9/f\"w/a.bin", 1, IO_INV_URL_SYNTAX},
      {"a byte above 0x7F", "", "Sw1tch-Pw", "tftp://10.0.0.9/fw/\xc3\xa9.bin", 1, IO_INV_URL_SYNTAX},
      {"no file name", "", "Sw1tch-Pw", "tftp://10.0.0.9/fw/", 1, IO_INV_URL_SYNTAX},
      {"a 100-character file name", "", "Sw1tch-Pw", "tftp://10.0.0.9/" + dir199 + "/" + file99 + "x", 1, IO_INV_URL_SYNTAX},
      {"a 200-character directory", "", "Sw1tch-Pw", "tftp://10.0.0.9/" + dir199 + "d/" + file99, 1, IO_INV_URL_SYNTAX},
      {"a TAB in the password", "", "Sw1tch\t-Pw", url, 1, IO_INV_LOGIN},
      {"debug level 3", "", "Sw1tch-Pw", url, 3, IO_BAD_PARAMS},
  };
  for (const auto& row : rows) {
    const std::string ip = row.address.empty() ? address_ : row.address;
    const SwitchRequest req{ip.c_str(), "admin", row.password.c_str(), row.url.c_str(), true, row.debugLevel, 0};
    char err[1000];
    EXPECT_EQ(veltraflash(&req, err, sizeof err), row.expected) << row.what << ": " << err;
    EXPECT_EQ(std::string(err), "Error: Veltra switch=" + ip + ": " + err2String(row.expected)) << row.what;
  }
}

// The longest answers are typed whole: 197-character user name and password
// in one login answer, a 299-character server path in the file field.
TEST_F(Veltra, LongestAnswersAreTypedWhole) {
  const std::string path = std::string(199, 'd') + "/" + std::string(99, 'f');
  Request r;
  r.url = "tftp://10.0.0.9/" + path;
  r.user = std::string(197, 'u');
  r.password = "P" + std::string(196, 'w');
  r.debugLevel = 0;
  const Outcome o = run("include form.inc\ninclude mainmenu.inc\ninclude file-prompt.inc\nexpect " + path +
                        "\nexpect \\t\nexpect \"\"\ninclude commit-nvram.inc\ninclude download-ok.inc\n", r);
  EXPECT_EQ(o.rc, 0) << o.err << "\n" << o.log;
  EXPECT_TRUE(o.session.completed) << o.session.stopped_at << ": " << o.session.outcome;
  ASSERT_GE(o.typed.size(), 3u);
  EXPECT_EQ(Lines(o.typed.begin(), o.typed.begin() + 3), (Lines{r.user, kTab, r.password}));
}

// The highest debug levels against a switch that echoes the password: neither
// a password nor an ESC byte reaches the log or the error text, and the error
// text keeps to 999 characters of cleaned screen text.
TEST_F(Veltra, NoPasswordOrEscapeLeaksAtTheHighestDebugLevels) {
  telnet_setDebugLevel(2);
  std::string longScreen = "include login.inc\ninclude tabs.inc\ninclude server.inc\nexpect \\t\n";
  for (int i = 0; i < 30; ++i) longScreen += "send \"\\e[21;5H\\e[1mhelp line " + std::to_string(i) + std::string(50, '.') + "\\r\\n\"\n";
  longScreen += "silence\n";
  const struct {
    std::string scenario;
    int expected;
    const char* shortenOn;
    std::string errStart;  // the error text begins so; empty: not checked
  } rows[] = {
      {"success-yn.scn", 0, nullptr, ""},
      {"access-denied.scn", IO_BAD_SWITCH_LOGIN, nullptr, ""},
      {"menu-silence.scn", IO_TIMEOUT, "Password", ""},
      {longScreen, IO_SERVER_NOT_FOUND, "help line 29",
       errorHead(IO_SERVER_NOT_FOUND) + "Upgrade Firmware from TFTP Server\nServer IP Address\n"},
  };
  for (const auto& row : rows) {
    testsupport::capture_clear();
    modburn::set_time_scale(0.2);
    switchsim::SimOptions opts = shortenWhenSwitchSays(row.shortenOn, 0.02);
    opts.echo_password = true;
    const Outcome o = play(row.scenario, 2, opts);
    EXPECT_EQ(o.rc, row.expected) << o.err << "\n" << o.log;
    expectNoPasswords(o);
    EXPECT_FALSE(hasEsc(o.log)) << "an ESC byte in the log";
    EXPECT_FALSE(hasEsc(o.err)) << o.err;
    EXPECT_NE(o.log.find("SND: TEXT"), std::string::npos) << "the telnet layer logged at its level 2";
    EXPECT_EQ(o.err.size(), row.errStart.empty() ? o.err.size() : 999u);
    EXPECT_EQ(o.err.rfind(row.errStart, 0), 0u) << o.err;
  }
}

class VeltraTable : public switchtest::TableSim {
 protected:
  VeltraTable() : TableSim(veltraflash, "veltraflash", "Veltra", "veltra") {}
};

// Typed paths that hold a word of the commit questions ("/n" of "(y/n)",
// NVRAM, Yes): their echo is not the question, the question is answered as
// it asks, and the update ends with the download's own failure (not a time-out
// after a wrong answer).
TEST_F(VeltraTable, PathsHoldingTheQuestionsWordsGetTheirRealOutcome) {
  const std::string enter = "include commit-nvram.inc\n";
  const std::string yesNo = "send \"\\e[20;5H\\e[KStart the firmware upgrade now? (y/n) \"\nexpect y\n";
  const std::string notFound = "send \"\\e[21;5H\\e[K\\e[1mTFTP error: File not found\\e[0m\\r\\n\"\n";
  const struct {
    std::string path;
    const std::string& question;
    std::string answer;  // what commits
  } rows[] = {
      {"fw/none.img", enter, ""},
      {"/nfs/fw.img", enter, ""},
      {"images/new/fw.img", enter, ""},
      {"NVRAM/fw.img", yesNo, "y"},
      {"images/Yes/fw.img", yesNo, "y"},
  };
  std::vector<switchtest::TableRow> plays;
  for (const auto& row : rows) {
    plays.push_back({"include login.inc\ninclude file-prompt.inc\nexpect " + row.path + "\nexpect \\t\nexpect \"\"\n" +
                         row.question + notFound,
                     {.url = "tftp://10.0.0.9/" + row.path, .debugLevel = 2}});
  }
  const std::vector<switchtest::TableRun> runs = playAll(plays);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(rows[i].path);
    expectFailed(runs[i], IO_FILE_NOT_FOUND, "update");
    EXPECT_EQ(runs[i].o.typed, (kLogin + kVersions + kToServer + keys(64, kDel) + Lines{rows[i].path, kTab, "", rows[i].answer}));
  }
}

}  // namespace
