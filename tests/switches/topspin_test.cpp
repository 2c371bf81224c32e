// topspinflash against simulated Topspin consoles.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "com/sregex.h"
#include "com/timescale.h"
#include "core/iostatus.h"
#include "simtable.h"
#include "switches/modules.h"
#include "switches/topspin_text.h"

namespace {

using switchtest::kSwitchPassword;
using switchtest::kUrlPassword;
using switchtest::ModuleSim;
using switchtest::Outcome;
using switchtest::Request;
using switchtest::shortenAfter;
using Lines = std::vector<std::string>;

const std::string kFile = "TopspinOS-2.4.0-build123.img";
const std::string kUrl = std::string("ftp://fwuser:") + kUrlPassword + "@10.0.0.9/fw/" + kFile;
const std::string kShownUrl = "ftp://fwuser:********@10.0.0.9/fw/" + kFile;
const std::string kCopy = "copy " + kUrl + " image:" + kFile;
const std::string kOtherUrl = std::string("ftp://fwuser:") + kUrlPassword + "@10.0.0.9/fw/fw-new.img";

Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Lines kLogin = {"admin", kSwitchPassword, "enable"};
const Lines kVersions = {"show boot-config", "show card-inventory", ""};
const Lines kDeleteOld = {"dir image", "delete image:TopspinOS-2.3.0-build100.img", "yes"};
const Lines kNoOld = {"dir image"};

// What follows the first listing: copy, install, delete, choice, boot configuration.
Lines rest(const std::string& copy, const std::string& file, const std::string& image, bool questions = true) {
  const Lines yes = questions ? Lines{"yes"} : Lines{};
  return Lines{copy, "show boot-config", "install image:" + file} + yes + Lines{"delete image:" + file} + yes +
         Lines{"dir image", "config", "boot-config primary-image-source " + image, "exit"};
}

const Lines kUpdate = rest(kCopy, kFile, "TopspinOS-2.4.0/build123");

class Topspin : public ModuleSim {
 protected:
  Topspin() : ModuleSim(topspinflash, "topspinflash", "Topspin", "topspin") {}

  void SetUp() override {
    ModuleSim::SetUp();
    modburn::set_time_scale(0.05);  // 10 s waits take 0.5 s
  }

  static Request request(int debugLevel, bool reboot = false, const std::string& url = kUrl) {
    Request r;
    r.url = url;
    r.debugLevel = debugLevel;
    r.reboot = reboot;
    return r;
  }

  bool logged(const Outcome& o, const std::string& line) const { return o.log.find(line) != std::string::npos; }
};

TEST_F(Topspin, EveryWayToSucceedTypesTheWholeDialogue) {
  const std::string tftp = "tftp://10.0.0.9/fw/" + kFile;
  const struct {
    const char* scenario;
    int debugLevel;
    bool reboot;
    std::string url;
    Lines typed;
  } rows[] = {
      {"success.scn", 0, false, kUrl, kLogin + kDeleteOld + kUpdate},
      {"success.scn", 2, false, kUrl, kLogin + kVersions + kDeleteOld + kUpdate},
      {"success-no-package.scn", 1, false, kUrl, kLogin + kVersions + kNoOld + kUpdate},
      {"success-no-package.scn", 0, false, tftp,
       kLogin + kNoOld + rest("copy " + tftp + " image:" + kFile, kFile, "TopspinOS-2.4.0/build123")},
      {"success-reboot.scn", 1, true, kUrl,
       kLogin + kVersions + kDeleteOld + kUpdate + Lines{"reload no-failover", "yes", "yes"}},
      {"success-quiet.scn", 1, false, kUrl, kLogin + Lines{"show boot-config", "show card-inventory"} + kDeleteOld + kUpdate},
      {"same-line.scn", 0, false, kUrl, kLogin + kDeleteOld + kUpdate},
      {"password-change.scn", 0, false, kUrl, Lines{"admin", kSwitchPassword, "no", "enable"} + kDeleteOld + kUpdate},
      {"login-privileged.scn", 0, false, kUrl, kLogin + kDeleteOld + kUpdate},
      // The new image is listed last, after two older ones: it is chosen all the same.
      {"choose-three-images.scn", 0, false, kUrl, kLogin + kNoOld + kUpdate},
      // Outside the naming: the first listed image that is not the current primary.
      {"choose-other-name.scn", 0, false, kOtherUrl,
       kLogin + kNoOld + rest("copy " + kOtherUrl + " image:fw-new.img", "fw-new.img", "TopspinOS-2.4.1/build130")},
      // Any file name (the default test URL names "image.bin").
      {"any-file.scn", 0, false, Request().url,
       kLogin + kNoOld + rest("copy " + Request().url + " image:image.bin", "image.bin", "TopspinOS-2.4.0/build123")},
      // No current primary image: the first listed image.
      {"primary-empty.scn", 0, false, kOtherUrl,
       kLogin + kNoOld +
           rest("copy " + kOtherUrl + " image:fw-new.img", "fw-new.img", "TopspinOS-2.3.0/build100", false)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.scenario) + " at debug level " + std::to_string(row.debugLevel));
    testsupport::capture_clear();
    const Outcome o = run(row.scenario, request(row.debugLevel, row.reboot, row.url));
    EXPECT_EQ(o.rc, 0) << o.err << "\n" << o.log;
    EXPECT_TRUE(o.session.completed) << o.session.stopped_at << ": " << o.session.outcome;
    EXPECT_EQ(o.typed, row.typed);
    EXPECT_TRUE(logged(o, prefix("update") + "Update succeeded ")) << o.log;
    EXPECT_EQ(logged(o, "Version"), row.debugLevel >= 1) << o.log;
  }
}

TEST_F(Topspin, SuccessLogsEachStepAtTheHighestDebugLevel) {
  const Outcome o = run("success-reboot.scn", request(2, true));
  ASSERT_EQ(o.rc, 0) << o.err << "\n" << o.log;
  const Lines lines = {
      "topspinflash: connecting to Topspin switch ip=" + address_ + "\n",
      "topspinflash:connect: ip=" + address_ + " user=admin pw=<NOT SHOWN>\n",
      prefix("connect") + "have Username prompt\n",
      prefix("connect") + "have Password prompt\n",
      prefix("connect") + "have command prompt\n",
      prefix("logConfigInfo") + "Active FW Version: sw-version : TopspinOS-2.3.0/build100",
      prefix("logConfigInfo") + "Flash Partition Version: primary-image-source : TopspinOS-2.3.0/build100",
      prefix("logConfigInfo") + "Flash Partition Version: image : TopspinOS-2.3.0/build100",
      prefix("connect") + "returning handle=",
      prefix("update") + "fileurl=" + kShownUrl + "\n",
      prefix("update") + "expect array=exp_dirimg1\n",
      prefix("update") + "deleting old image: TopspinOS-2.3.0-build100.img\n",
      prefix("update") + "deletion complete\n",
      prefix("update") + "writing: \"copy " + kShownUrl + " image:" + kFile + "\\r\"\n",
      prefix("update") + "copy command succeeded\n",
      prefix("update") + "install command succeeded\n",
      prefix("update") + "delete image command succeeded\n",
      prefix("update") + "new image (Primary)=TopspinOS-2.4.0/build123\n",
      prefix("update") + "new image is TopspinOS-2.4.0/build123\n",
      prefix("update") + "Update succeeded " + kShownUrl + "\n",
      prefix("update") + "return SUCCESS\n",
      prefix("reboot") + "Resetting/rebooting switch\n",
      prefix("reboot") + "return SUCCESS\n",
      "topspinflash:disconnect:" + address_ + ": closing handle=",
  };
  std::size_t at = 0;
  for (const std::string& line : lines) {
    const std::size_t found = o.log.find(line, at);
    EXPECT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << o.log;
    if (found != std::string::npos) at = found;
  }
}

TEST_F(Topspin, ANameOutsideTheNamingIsLoggedAndTheListingDecides) {
  const Outcome o = run("choose-other-name.scn", request(1, false, kOtherUrl));
  ASSERT_EQ(o.rc, 0) << o.err << "\n" << o.log;
  EXPECT_TRUE(logged(o, prefix("update") + "error=0 (No Match) matching filename=fw-new.img - using alternate image name\n"))
      << o.log;
  EXPECT_TRUE(logged(o, prefix("update") + "new image is TopspinOS-2.4.1/build130\n")) << o.log;
}

TEST_F(Topspin, EveryFailureRowGivesItsCode) {
  // The old package's delete question, asked again and again.
  std::string askedAgain =
      "include login.inc\nexpect dir image\nsend \"\\r\\nold-fw.img\\r\\nsim# \\x00\"\n"
      "expect delete image:old-fw.img\n";
  for (int i = 0; i < 6; ++i) askedAgain += "send \"\\r\\nDelete file image:old-fw.img? [yes/no] \\x00\"\nexpect yes\n";
  askedAgain += "silence\n";
  const std::string boot = "boot-config primary-image-source TopspinOS-2.4.0/build123";
  const std::string ping = "ping 10.0.0.9";
  const struct {
    std::string scenario;
    bool reboot;
    int expected;
    const char* stage;
    std::string lastTyped;  // the last line the library typed ("" when it typed nothing)
    const char* said;       // the switch's words the error text quotes (null: not checked)
    const char* line;       // the stage's own line (null: none checked)
  } rows[] = {
      {"login-silence.scn", false, IO_TIMEOUT, "connect", "", nullptr, "exp_user1 error=-13"},
      {"closed-at-once.scn", false, IO_CONN_LOST, "connect", "", nullptr, nullptr},
      {"firewall.scn", false, IO_CONN_ERR, "connect", "", "Firewall: authentication required",
       "PROBABLE FIREWALL INTERCEPT - NEED TO AUTHENTICATE\n"},
      {"login-invalid.scn", false, IO_BAD_SWITCH_LOGIN, "connect", kSwitchPassword, "sim login",
       "exp_prompt: got Invalid login/password\n"},
      {"enable-refused.scn", false, IO_CONN_ERR, "connect", "enable", "sim> ", nullptr},
      {"copy-not-reachable.scn", false, IO_SERVER_NOT_FOUND, "update", kCopy, "Error: FTP server not reachable",
       "copy command: Error: FTP server not reachable\n"},
      {"copy-invalid-name.scn", false, IO_FILE_NOT_FOUND, "update", kCopy, "Error: Invalid image file name",
       "copy command: Error: Invalid image file name\n"},
      {"copy-bad-login.scn", false, IO_BAD_SERV_LOGIN, "update", kCopy, "Error: Incorrect Username or Password",
       "copy command: Error: Incorrect Username or Password"},
      {"copy-no-such-file.scn", false, IO_FILE_NOT_FOUND, "update", kCopy, "Error: No Such file or directory",
       "copy command: Error: No Such file or directory"},
      {"copy-stars-error.scn", false, IO_FILE_NOT_FOUND, "update", kCopy, "Error: No Such file or directory",
       "copy command: Error: No Such file or directory"},
      {"copy-error.scn", false, IO_UPDATE_ERR, "update", kCopy, "Error: Not enough space",
       "copy command: Error: Not enough space"},
      // "Operation failed": after two progress lines no ping; before, the ping decides.
      {"copy-failed-partial.scn", false, IO_UPDATE_ERR, "update", kCopy, "Error: Operation failed",
       "copy command failed after partial download - Reason unknown\n"},
      {"copy-failed-ping-ok.scn", false, IO_FILE_NOT_FOUND, "update", ping, "Error: Operation failed",
       "copy command: Error: Operation failed\n"},
      {"copy-failed-ping-lost.scn", false, IO_SERVER_NOT_FOUND, "update", ping, "Error: Operation failed", nullptr},
      {"copy-failed-unknown-host.scn", false, IO_SERVER_NOT_FOUND, "update", ping, "Error: Operation failed", nullptr},
      {"copy-failed-ping-silent.scn", false, IO_SERVER_NOT_FOUND, "update", ping, "Error: Operation failed", nullptr},
      {"copy-silence.scn", false, IO_TIMEOUT, "update", kCopy, nullptr, "exp_copy error=-13"},
      {"showboot-error.scn", false, IO_UPDATE_ERR, "update", "show boot-config", "Error: boot configuration",
       "show boot-config: Error: boot configuration not available"},
      {"install-unpack.scn", false, IO_BAD_FILE, "update", "yes", "Error: Problem unpacking",
       "install command: Error: Problem unpacking the package file"},
      {"install-unpack-stars.scn", false, IO_BAD_FILE, "update", "yes", "Error: Problem unpacking",
       "install command: Error: Problem unpacking the package file"},
      {"install-error.scn", false, IO_UPDATE_ERR, "update", "yes", "Error: Not enough space to install",
       "install command: Error: Not enough space to install"},
      // No image listed: nothing to boot, and neither "config" nor "boot-config" is typed.
      {"choose-none.scn", false, IO_UPDATE_ERR, "update", "dir image", nullptr,
       "no image to boot: the listing names no new image\n"},
      {"config-silence.scn", false, IO_TIMEOUT, "update", "config", nullptr, "config command failed\n"},
      {"bconfig-error.scn", false, IO_UPDATE_ERR, "update", boot, "Error: image TopspinOS-2.4.0/build123 cannot be booted",
       "boot-config: Error: image TopspinOS-2.4.0/build123 cannot be booted"},
      {"bconfig-error-prompt.scn", false, IO_UPDATE_ERR, "update", boot, "Error: image cannot be booted",
       "boot-config: Error: image cannot be booted"},
      {"reload-error.scn", true, IO_UPDATE_ERR, "reboot", "reload no-failover", "Error: reload not permitted",
       "reload: Error: reload not permitted now"},
      {"reload-error-proceed.scn", true, IO_UPDATE_ERR, "reboot", "reload no-failover", "Error: cannot Proceed",
       "reload: Error: cannot Proceed"},
      {"reload-silence.scn", true, IO_TIMEOUT, "reboot", "reload no-failover", nullptr, "exp_reload error=-13"},
      {askedAgain, false, IO_UPDATE_ERR, "update", "yes", "Delete file\nDelete file",
       "exp_delimg: asked again after 5 answers\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.scenario.substr(0, 40));
    testsupport::capture_clear();
    modburn::set_time_scale(0.05);
    const Outcome o = run(row.scenario, request(2, row.reboot),
                          row.expected == IO_TIMEOUT ? shortenAfter(row.lastTyped, 0.01) : switchsim::SimOptions{});
    if (row.expected == IO_CONN_LOST) {  // nothing was said: the short form
      EXPECT_EQ(o.rc, row.expected);
      EXPECT_EQ(o.err, "Error: Topspin switch=" + address_ + ": " + err2String(row.expected));
    } else {
      expectFailure(o, row.expected, row.stage);
    }
    EXPECT_EQ(o.typed.empty() ? std::string() : o.typed.back(), row.lastTyped);
    if (row.said != nullptr) {
      EXPECT_NE(o.err.find(row.said), std::string::npos) << o.err;
    }
    if (row.line != nullptr) {
      EXPECT_TRUE(logged(o, prefix(row.stage) + row.line)) << o.log;
    }
    // The ping is a probe: its answer is never quoted.
    EXPECT_EQ(o.err.find("Success rate"), std::string::npos) << o.err;
  }
}

TEST_F(Topspin, ARefusedLoginQuotesTheSwitch) {
  const Outcome o = run("login-invalid.scn", request(0, false, Request().url));
  EXPECT_EQ(o.rc, IO_BAD_SWITCH_LOGIN);
  EXPECT_EQ(o.err, errorHead(IO_BAD_SWITCH_LOGIN) + "login\nPassword\nsim login\n\"");
  EXPECT_TRUE(logged(o, prefix("connect") + "exp_prompt: got Invalid login/password\n")) << o.log;
}

TEST_F(Topspin, ParameterChecksRefuseBeforeConnecting) {
  const std::string pw = kUrlPassword;
  const struct {
    const char* what;
    std::string url;
    std::string address;  // empty: the test's own (nothing listens there)
    int debugLevel;
    int expected;
  } rows[] = {
      {"upper-case scheme", "FTP://fwuser:" + pw + "@10.0.0.9/fw/" + kFile, "", 0, IO_INV_URL_SCHEME},
      {"FTP without password", "ftp://fwuser@10.0.0.9/fw/" + kFile, "", 0, IO_INV_URL_LOGIN},
      {"FTP without login", "ftp://10.0.0.9/fw/" + kFile, "", 0, IO_INV_URL_LOGIN},
      {"TFTP with a login", "tftp://fwuser@10.0.0.9/fw/" + kFile, "", 0, IO_INV_URL_SYNTAX},
      {"HTTP", "http://10.0.0.9/fw/" + kFile, "", 0, IO_INV_URL_SCHEME},
      {"no file name", "ftp://fwuser:" + pw + "@10.0.0.9/fw/", "", 0, IO_INV_URL_SYNTAX},
      {"quote in the password", "ftp://fwuser:pa\"ss@10.0.0.9/fw/" + kFile, "", 0, IO_INV_URL_LOGIN},
      {"quote in the file name", "ftp://fwuser:" + pw + "@10.0.0.9/fw/a\"b.img", "", 0, IO_INV_URL_SYNTAX},
      {"copy command too long by the password", "ftp://fwuser:" + std::string(150, 'p') + "@10.0.0.9/fw/" + kFile, "",
       0, IO_INV_URL_LOGIN},
      {"copy command too long by the path", "ftp://fwuser:" + pw + "@10.0.0.9/" + std::string(150, 'd') + "/" + kFile,
       "", 0, IO_INV_URL_SYNTAX},
      {"ping command too long", "ftp://fwuser:" + pw + "@" + std::string(92, 'h') + ".com/" + kFile, "", 0,
       IO_INV_URL_SYNTAX},
      {"address with a port", kUrl, "10.0.0.1:23", 0, IO_INV_IP},
      {"debug level 3", kUrl, "", 3, IO_BAD_PARAMS},
      // Passes every check: the connection is tried (and refused, nothing listens).
      {"copy command of 199 characters",
       "ftp://fwuser:" + pw + "@10.0.0.9/" + std::string(199 - 5 - 7 - 1 - 34 - 2 * kFile.size(), 'd') + "/" + kFile,
       "", 0, IO_CONN_ERR},
      {"ping command of 99 characters", "ftp://fwuser:" + pw + "@" + std::string(88, 'h') + ".com/" + kFile, "", 0,
       IO_CONN_ERR},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string address = row.address.empty() ? address_ : row.address;
    const SwitchRequest req{address.c_str(), "admin", kSwitchPassword, row.url.c_str(), false, row.debugLevel, 0};
    char err[1000];
    EXPECT_EQ(topspinflash(&req, err, sizeof err), row.expected) << err;
    EXPECT_EQ(std::string(err).rfind("Error: Topspin switch=" + address + ": " + err2String(row.expected), 0), 0u)
        << err;
  }
}

// Every piece of the copy command in text whose first or last characters are
// the command's own (each echoed line, log lines quoting them after '"' or
// '='): the characters that stand for the password are all stars.
void expectEchoMasked(const std::string& text, const std::string& cmd, std::size_t at, std::size_t len) {
  auto boundary = [](char c) { return c == '\r' || c == '\n' || c == '"' || c == '\\' || c == '='; };
  const std::string head = cmd.substr(0, 11);  // "copy ftp://"
  for (std::size_t pos = text.find(head); pos != std::string::npos; pos = text.find(head, pos + 1)) {
    for (std::size_t i = at; i < at + len && pos + i < text.size() && !boundary(text[pos + i]); ++i) {
      EXPECT_EQ(text[pos + i], '*') << "password character " << i - at << " in: " << text.substr(pos, 40);
    }
  }
  const std::string tail = cmd.substr(at + 2 * len);  // beyond any context masked with the password
  for (std::size_t pos = text.find(tail); pos != std::string::npos; pos = text.find(tail, pos + 1)) {
    const std::size_t end = pos + tail.size();  // stands for cmd.size()
    for (std::size_t i = at + len; i-- > at && cmd.size() - i < end;) {
      const std::size_t t = end - (cmd.size() - i);
      if (boundary(text[t]) || text[t - 1] == '\\') break;  // a line end, escaped in a log line or not
      EXPECT_EQ(text[t], '*') << "password character " << i - at << " in: " << text.substr(t - 10, 40);
    }
  }
}

// The copy command carries the URL's password; however the switch echoes it
// (whole, or wrapped by the console inside the password), the password shows
// in no log line at the highest debug levels and not in the error text.
TEST_F(Topspin, ThePasswordNeverLeaks) {
  telnet_setDebugLevel(2);
  const std::string pw = kUrlPassword;
  const std::string longUrl = "ftp://fwuser:" + pw + "@10.0.0.9/" + std::string(60, 'd') + "/" + kFile;
  // The switch's own echo of the copy command, wrapped after `at` characters of the password.
  auto wrapped = [&](std::size_t at) {
    return "include login.inc\ninclude dir-none.inc\nnoecho on\nexpect copy *\nsend \"copy ftp://fwuser:" +
           pw.substr(0, at) + "\\r\\n" + pw.substr(at) + "@10.0.0.9/fw/" + kFile + " image:" + kFile +
           "\\r\\n\"\nsilence\n";
  };
  const struct {
    const char* what;
    std::string scenario;
    std::string url;
    int expected;
    std::size_t wrapAt;  // 0: not wrapped
    const char* shortenOn;
  } rows[] = {
      {"success with reboot", "success-reboot.scn", kUrl, 0, 0, nullptr},
      {"a long URL, the copy silent", "copy-silence.scn", longUrl, IO_TIMEOUT, 0, "copy"},
      {"silence after the password", "include credentials.inc\nsilence\n", kUrl, IO_TIMEOUT, 0, nullptr},
      {"echo wrapped after 1", wrapped(1), kUrl, IO_TIMEOUT, 1, "copy"},
      {"echo wrapped after 2", wrapped(2), kUrl, IO_TIMEOUT, 2, "copy"},
      {"echo wrapped after 4", wrapped(4), kUrl, IO_TIMEOUT, 4, "copy"},
      {"echo wrapped after 6", wrapped(6), kUrl, IO_TIMEOUT, 6, "copy"},
      {"echo wrapped after 7", wrapped(7), kUrl, IO_TIMEOUT, 7, "copy"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    testsupport::capture_clear();
    modburn::set_time_scale(0.05);
    switchsim::SimOptions opts = row.shortenOn ? shortenAfter(row.shortenOn) : switchsim::SimOptions{};
    opts.echo_password = true;
    const Outcome o = run(row.scenario, request(2, true, row.url), opts);
    EXPECT_EQ(o.rc, row.expected) << o.err;
    expectNoPasswords(o);
    const std::string cmd = "copy " + row.url + " image:" + kFile;
    const std::size_t at = std::string("copy ftp://fwuser:").size();
    expectEchoMasked(o.log, cmd, at, pw.size());
    expectEchoMasked(o.err, cmd, at, pw.size());
    if (row.wrapAt > 0) {
      EXPECT_TRUE(o.session.typed(cmd));
      // Both lines of the wrapped echo are quoted, each with its part of the password starred.
      const std::string line2 = std::string(pw.size() - row.wrapAt, '*');
      EXPECT_NE(o.err.find(std::string(row.wrapAt, '*') + "\r\n" + line2), std::string::npos) << o.err;
    }
  }
}

// The copy and the install end after 2 hours and 1 hour in all although the
// switch keeps printing progress. Once the user name is typed, the time scale
// drops to 1/10000 (2 hours take 0.72 s) and the switch sends the rest of its
// console at once (prompts ended by NUL), so that every wait finds its line
// already there.
TEST_F(Topspin, CopyAndInstallLoopsAreBounded) {
  const std::string login =
      "send \"\\r\\nsim login: \\x00\"\nexpect\n"
      "send \"Password: \\x00\\r\\nsim> \\x00\\r\\nsim# \\x00\\r\\nExisting Installed Images\\r\\nsim# \\x00\"\n";
  std::string stars = "send \"";
  for (int i = 0; i < 1000; ++i) stars += "*\\r\\n";
  stars += "\"\n";
  std::string endless;
  for (int i = 0; i < 400; ++i) endless += stars;
  const struct {
    const char* what;
    std::string scenario;
    const char* line;
  } rows[] = {
      {"copy", login + endless, "exp_copy: no end after 7200 seconds\n"},
      {"install",
       login + "send \"\\r\\nCopy operation completed successfully\\r\\nsim# \\x00"
               "primary-image-source : TopspinOS-2.3.0/build100\\r\\nsim# \\x00\"\n" + endless,
       "exp_install: no end after 3600 seconds\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    testsupport::capture_clear();
    modburn::set_time_scale(1.0);
    const auto start = std::chrono::steady_clock::now();
    const Outcome o = run(row.scenario, request(0), shortenAfter("admin", 0.0001));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(o.rc, IO_TIMEOUT) << o.log.substr(0, 2000);
    EXPECT_TRUE(logged(o, prefix("update") + row.line)) << o.log.substr(0, 2000);
    EXPECT_LT(seconds, 5.0);
  }
}

// The same console as a table: every row against a switch of its own.
class TopspinTable : public switchtest::TableSim {
 protected:
  TopspinTable() : TableSim(topspinflash, "topspinflash", "Topspin", "topspin") {}

  void SetUp() override {
    TableSim::SetUp();
    modburn::set_time_scale(0.05);  // 10 s waits take 0.5 s
  }
};

// n lines of a scenario's send text, each made by line(i).
template <typename F>
std::string repeated(int n, F line) {
  std::string text;
  for (int i = 0; i < n; ++i) text += line(i);
  return text;
}

std::string numbered(const char* head, int i, const char* tail) {
  char n[12];
  std::snprintf(n, sizeof n, "%03d", i);
  return head + std::string(n) + tail;
}

// Consoles that list without end, refuse a command with only the prompt, or
// whose text the library's own typed text could be mistaken for.
TEST_F(TopspinTable, ListingsEndRefusalsFailAtOnceAndEchoesAreNotAnswers) {
  const std::string login = "include login.inc\n";
  const std::string toInstalled =
      login + "include dir-none.inc\ninclude copy-ok.inc\ninclude showboot.inc\ninclude install-ok.inc\n";
  const std::string copyStart = login + "include dir-none.inc\nexpect copy *\n";
  const std::string pw = kUrlPassword;
  const std::string percentUrl = "ftp://fwuser:" + pw + "@10.0.0.9/fw%41/" + kFile;
  const std::string successUrl = "ftp://fwuser:" + pw + "@10.0.0.9/successfully/" + kFile;
  const std::string proceedUrl = "ftp://fwuser:" + pw + "@10.0.0.9/fw/Proceed.img";
  playRows({
      // A listing that does not end is taken as read after 300 lines; the update goes on.
      {"card inventory without end",
       "reply \"show boot-config\" => \"\\r\\nsim# \\x00\"\nreply \"show card-inventory\" => \"" +
           repeated(400, [](int) { return std::string("image : TopspinOS-2.3.0/build100\\r\\n"); }) +
           "\"\nsend \"\\r\\nsim login: \\x00\"\nexpect\nnoecho on\nsend \"Password: \\x00\"\nexpect\nnoecho off\n"
           "send \"\\r\\nsim> \\x00\"\nexpect enable\nsend \"\\r\\nsim# \\x00\"\nexpect dir image\nsilence\n",
       kUrl, IO_TIMEOUT, {"show card-inventory", "dir image"}, nullptr, "logConfigInfo",
       "exp_showcard: no end after 300 lines\n"},
      {"package listing without end",
       login + "expect dir image\nsend \"\\r\\n" +
           repeated(400, [](int i) { return numbered("45123456    Dec 07 10:00    pkg", i, ".img\\r\\n"); }) +
           "\"\nexpect delete image:pkg000.img\nsilence\n",
       kUrl, IO_TIMEOUT, {"dir image", "delete image:pkg000.img"}, nullptr, "update",
       "exp_dirimg1: no end after 300 lines\n"},
      {"image listing without end",
       toInstalled + "expect dir image\nsend \"\\r\\nTopspinOS-2.4.0/build123\\r\\n" +
           repeated(399, [](int i) { return numbered("TopspinOS-1.0.0/build", i, "\\r\\n"); }) +
           "\"\nexpect config\nsilence\n",
       kUrl, IO_TIMEOUT, {"dir image", "config"}, nullptr, "update", "exp_dirimg2: no end after 300 lines\n"},
      {"ping without end",
       copyStart + "send \"\\r\\nError: Operation failed\\r\\nsim# \\x00\"\nexpect ping 10.0.0.9\nsend \"\\r\\n" +
           repeated(400, [](int) { return std::string("Success rate is 100 percent (5/5)\\r\\n"); }) +
           "\"\nsilence\n",
       kUrl, IO_SERVER_NOT_FOUND, {kCopy, "ping 10.0.0.9"}, "Error: Operation failed", "serverValid",
       "exp_ping: no end after 300 lines\n"},
      // The copy refused: the prompt before any result fails at once, quoting the switch.
      {"copy refused, the refusal holding a '%'", "copy-refused.scn", kUrl, IO_UPDATE_ERR, {"dir image", kCopy},
       "% Unknown command: copy", "update", "copy command: back at the prompt: "},
      {"copy refused", copyStart + "send \"\\r\\nInvalid input detected at marker\\r\\nsim# \\x00\"\nsilence\n", kUrl,
       IO_UPDATE_ERR, {"dir image", kCopy}, "Invalid input detected at marker", "update",
       "copy command: back at the prompt: "},
      // The echo of the typed command is no answer: a URL holding "successfully" or
      // a '%', a file name holding "Proceed".
      {"URL holding \"successfully\"", "copy-no-such-file.scn", successUrl, IO_FILE_NOT_FOUND,
       {"copy " + successUrl + " image:" + kFile}, "Error: No Such file", "update", "copy command: Error: No Such file"},
      {"URL holding a '%'", "copy-failed-ping-ok.scn", percentUrl, IO_FILE_NOT_FOUND,
       {"copy " + percentUrl + " image:" + kFile, "ping 10.0.0.9"}, "Error: Operation failed"},
      {"file name holding \"Proceed\"", "any-file.scn", proceedUrl, 0,
       {"install image:Proceed.img", "yes", "delete image:Proceed.img", "yes", "dir image", "config",
        "boot-config primary-image-source TopspinOS-2.4.0/build123", "exit"}},
      // An error naming the primary image source is an error.
      {"boot configuration error naming the primary image source",
       login + "include dir-none.inc\ninclude copy-ok.inc\nexpect show boot-config\n"
               "send \"\\r\\nError: primary-image-source not configured\\r\\nsim# \\x00\"\nsilence\n",
       kUrl, IO_UPDATE_ERR, {"show boot-config"}, "Error: primary-image-source not configured", "update",
       "show boot-config: Error: primary-image-source not configured"},
  });
}

// The names the update reads out of the switch's text, each within its text:
// no ':' or nothing after it is no name; a prompt or blanks end a name.
TEST(TopspinText, NamesEndWhereTheirTextEnds) {
  using namespace modburn::topspin;
  const struct {
    const char* line;
    const char* primary;  // primaryImage(line)
    const char* word;     // firstWord(line)
    bool atPrompt;        // endsAtPrompt(line)
  } rows[] = {
      {"primary-image-source : TopspinOS-2.3.0/build100\r\n", "TopspinOS-2.3.0/build100", "primary-image-source", false},
      {"primary-image-source : TopspinOS-2.3.0/build100 sim# ", "TopspinOS-2.3.0/build100", "primary-image-source", true},
      {"primary-image-source :", "", "primary-image-source", false},
      {"primary-image-source :\t\r\n", "", "primary-image-source", false},
      {"primary-image-source is not set", "", "primary-image-source", false},
      {"TopspinOS-2.4.0/build123 sim# \r\n", "", "TopspinOS-2.4.0/build123", true},
      {"sim#", "", "sim#", false},
      {"", "", "", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(primaryImage(row.line), row.primary);
    EXPECT_EQ(firstWord(row.line), row.word);
    EXPECT_EQ(endsAtPrompt(row.line), row.atPrompt);
  }
  EXPECT_TRUE(endsAtPrompt("Password was not changed. sim> ", "> "));

  const struct {
    const char* file;
    int rc;
    const char* image;
  } packages[] = {
      {"TopspinOS-2.3.0-build123.img", SREGEX_MATCH, "TopspinOS-2.3.0/build123"},
      {"new-TopspinOS-2.4.1-rc2-build7.img", SREGEX_MATCH, "TopspinOS-2.4.1-rc2/build7"},
      {"TopspinOS-2.3.0-build.img", SREGEX_NOMATCH, ""},
      {"fw-new.img", SREGEX_NOMATCH, ""},
  };
  for (const auto& p : packages) {
    SCOPED_TRACE(p.file);
    char out[100] = "left over";
    EXPECT_EQ(expectedImage(p.file, out, sizeof out), p.rc);
    EXPECT_STREQ(out, p.image);
  }

  Name name{};
  EXPECT_TRUE(copyWhole(std::string(name.size() - 1, 'n'), name));
  EXPECT_EQ(std::string(name.data()).size(), name.size() - 1);
  EXPECT_FALSE(copyWhole(std::string(name.size(), 'n'), name));
  EXPECT_STREQ(name.data(), "");
}

}  // namespace
