// ciscofcflash against simulated Cisco FC consoles.
#include <algorithm>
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
using switchtest::join;
using switchtest::Lines;
using switchtest::shortenAfter;
using switchtest::TableRun;

constexpr const char* kOsTftp = "tftp://10.0.0.9/fw/m9100-s2ek9-mz.3.3.2.bin";
constexpr const char* kOsCopy = "copy tftp://10.0.0.9/fw/m9100-s2ek9-mz.3.3.2.bin bootflash:m9100-s2ek9-mz.3.3.2.bin";
constexpr const char* kInstall =
    "install all kickstart bootflash:m9100-s2ek9-kickstart-mz.3.3.1a.bin system bootflash:m9100-s2ek9-mz.3.3.2.bin";
constexpr const char* kBootFtp = "ftp://fwuser:Ftp-9ass@10.0.0.9/fw/m9100-s2ek9-Kickstart-mz.3.3.2.bin";
constexpr const char* kBootTftp = "tftp://10.0.0.9/fw/m9100-s2ek9-Kickstart-mz.3.3.2.bin";
constexpr const char* kBootCopyFtp =
    "copy ftp://10.0.0.9/fw/m9100-s2ek9-Kickstart-mz.3.3.2.bin bootflash:m9100-s2ek9-Kickstart-mz.3.3.2.bin";
constexpr const char* kBootCopyTftp =
    "copy tftp://10.0.0.9/fw/m9100-s2ek9-Kickstart-mz.3.3.2.bin bootflash:m9100-s2ek9-Kickstart-mz.3.3.2.bin";

// What bootflash.inc's listing makes the library type: the change of
// directory and the listing, then its deletes for each kind.
const Lines kListing = {"cd bootflash:", "dir"};
const Lines kOsDeletes = {"delete lc3_boot.nbi", "delete m9100-s2ek9-mz.3.3.1a.bin"};
const Lines kBootDeletes = {"delete m9100-s2ek9-kickstart-mz.3.2.1.bin", "delete lc3_boot.nbi",
                            "delete m9100-s2ek9-kickstart-mz.3.3.1a.bin"};

const Lines kOsRun = join({kListing, kOsDeletes, {kOsCopy, kInstall, "y"}});

// The lines typed from the first "cd bootflash:" on: the update itself.
Lines fromCd(const Outcome& o) {
  const auto it = std::find(o.typed.begin(), o.typed.end(), "cd bootflash:");
  return Lines(it, o.typed.end());
}

bool logHas(const Outcome& o, const std::string& line) { return o.log.find(line) != std::string::npos; }

// A module line: "ciscofcflash:" in front, "%s" replaced by the address.
std::string moduleLine(std::string line, const std::string& address) {
  return "ciscofcflash:" + line.replace(line.find("%s"), 2, address);
}

class CiscoFc : public ModuleSim {
 protected:
  CiscoFc() : ModuleSim(ciscofcflash, "ciscofcflash", "CiscoFC", "ciscofc") {}


  // Each line, "ciscofcflash:" in front and "%s" replaced by the address, is in the log.
  void expectLines(const Outcome& o, const Lines& lines) const {
    for (const std::string& line : lines) {
      EXPECT_TRUE(logHas(o, moduleLine(line, address_))) << "missing: " << moduleLine(line, address_) << "\n" << o.log;
    }
  }
};

TEST_F(CiscoFc, EverySuccessTypesExactlyItsDialogue) {
  const Lines osRun = join({kListing, kOsDeletes, {kOsCopy, kInstall, "y"}});
  const Lines osRefused = join({kListing, kOsDeletes, {kOsCopy, kInstall}});
  const struct {
    const char* scenario;
    std::string url;
    bool reboot;
    int debugLevel;
    Lines typed;  // from "cd bootflash:" on
    Lines lines;  // log lines that must be there ("%s" stands for the address)
  } rows[] = {
      {"os-tftp.scn", kOsTftp, false, 0, osRun, {}},
      {"os-tftp-reload.scn", kOsTftp, true, 2, join({osRun, {"reload", "y"}}),
       {"reboot:%s: Resetting/rebooting switch\n", "reboot:%s: expect array=exp_reload\n"}},
      {"os-autoreboot.scn", kOsTftp, true, 2, osRun, {"tryOS:%s: switch auto-reboots\n"}},
      {"install-outcome-progress.scn", kOsTftp, false, 1, osRun, {}},
      {"install-question-joined.scn", kOsTftp, false, 1, osRun, {}},
      // "kickstart" in the URL's password does not make a system image a
      // kickstart image; the server keeps its IPv6 brackets and its port.
      {"os-ftp.scn", "ftp://fwuser:Kickstart9@[fe80::1]:2121/fw/m9100-s2ek9-mz.3.3.2.bin", false, 2,
       join({kListing, kOsDeletes,
             {"copy ftp://[fe80::1]:2121/fw/m9100-s2ek9-mz.3.3.2.bin bootflash:m9100-s2ek9-mz.3.3.2.bin", "fwuser",
              "Kickstart9", kInstall, "y"}}),
       {"tryOS:%s: os_url=ftp://fwuser:**********@[fe80::1]:2121/fw/m9100-s2ek9-mz.3.3.2.bin\n"}},
      {"long-name.scn", kOsTftp, false, 2,
       {"cd bootflash:", "dir", "delete m9100-s2ek9-mz.3.3.1a.bin", kOsCopy, kInstall, "y"},
       {"update:%s: Skipping file name: not usable in a command: m9100-s2ek9-xxxx"}},
      {"boot-ftp.scn", kBootFtp, true, 2, join({kListing, kBootDeletes, {kBootCopyFtp, "fwuser", "Ftp-9ass"}}),
       {"tryBoot:%s: boot_url=ftp://fwuser:********@10.0.0.9/fw/m9100-s2ek9-Kickstart-mz.3.3.2.bin\n",
        "update:%s: Found Deletable File: m9100-s2ek9-kickstart-mz.3.2.1.bin\n",
        "tryBoot:%s: Boot firmware successfully updated: fw/m9100-s2ek9-Kickstart-mz.3.3.2.bin\n",
        "tryBoot:%s: return SUCCESS\n",
        "update:%s: fileurl=ftp://fwuser:********@10.0.0.9/fw/m9100-s2ek9-Kickstart-mz.3.3.2.bin succesfully "
        "downloaded as Boot Image file\n"}},
      {"boot-ftp.scn", "ftp://anonymous@10.0.0.9/fw/m9100-s2ek9-Kickstart-mz.3.3.2.bin", true, 1,
       join({kListing, kBootDeletes, {kBootCopyFtp, "anonymous", "modburn@localhost"}}), {}},
      {"copy-prompt-on-spinner.scn", kBootTftp, false, 1, join({kListing, kBootDeletes, {kBootCopyTftp}}), {}},
      {"boot-twelve.scn", "tftp://10.0.0.9/KickStart/image.bin", false, 1,
       {"cd bootflash:", "dir", "delete m9100-s2ek9-kickstart-mz.1.0.1.bin", "delete m9100-s2ek9-kickstart-mz.1.0.2.bin",
        "delete m9100-s2ek9-kickstart-mz.1.0.3.bin", "delete m9100-s2ek9-kickstart-mz.1.0.4.bin",
        "delete m9100-s2ek9-kickstart-mz.1.0.5.bin", "delete m9100-s2ek9-kickstart-mz.1.0.6.bin",
        "delete m9100-s2ek9-kickstart-mz.1.0.7.bin", "delete m9100-s2ek9-kickstart-mz.1.0.8.bin",
        "delete m9100-s2ek9-kickstart-mz.1.0.9.bin", "delete lc3_boot.nbi",
        "copy tftp://10.0.0.9/KickStart/image.bin bootflash:image.bin"},
       {}},
      // Refused as a system image: tried as a kickstart image, deleting nothing more.
      {"fallback.scn", kOsTftp, true, 2, join({osRefused, kListing, {kOsCopy}}),
       {std::string("update:%s: fileurl=") + kOsTftp + " is not an OS image file\n",
        "update:%s: Deleting nothing: the file was refused as the other image kind\n",
        std::string("update:%s: fileurl=") + kOsTftp + " succesfully downloaded as Boot Image file\n"}},
      {"fallback-prompt-asked.scn", kOsTftp, true, 1, join({osRefused, {""}, kListing, {kOsCopy}}), {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.scenario) + " " + row.url);
    testsupport::capture_clear();
    modburn::set_time_scale(0.2);
    Request r;
    r.url = row.url;
    r.reboot = row.reboot;
    r.debugLevel = row.debugLevel;
    const Outcome o = run(row.scenario, r);
    EXPECT_EQ(o.rc, 0) << o.err << "\n" << o.log;
    EXPECT_TRUE(o.session.completed) << o.session.stopped_at << ": " << o.session.outcome;
    const Lines update = fromCd(o);
    EXPECT_EQ(update, row.typed);
    // The login, and the version listings only at debug level 1 and up.
    const Lines login = row.debugLevel == 0 ? Lines{"admin", "Sw1tch-Pw"}
                                            : Lines{"admin", "Sw1tch-Pw", "show version", " ", "show boot"};
    EXPECT_EQ(Lines(o.typed.begin(), o.typed.end() - static_cast<long>(update.size())), login);
    EXPECT_EQ(logHas(o, "Active FW Version"), row.debugLevel >= 1);
    expectLines(o, row.lines);
  }
}

TEST_F(CiscoFc, LogLinesOfASystemImageUpdate) {
  Request r;
  r.url = kOsTftp;
  r.debugLevel = 2;
  const Outcome o = run("os-tftp.scn", r);
  ASSERT_EQ(o.rc, 0) << o.err << "\n" << o.log;
  for (const std::string& line : {
           "ciscofcflash: connecting to Cisco FC switch ip=" + address_ + "\n",
           "ciscofcflash:connect: ip=" + address_ + " user=admin pw=<NOT SHOWN>\n",
           "ciscofcflash:connect:" + address_ + "have login prompt\n",
           prefix("connect") + "have Password prompt\n",
           prefix("connect") + "Login complete - have prompt\n",
           prefix("logConfigInfo") + "Active FW Version: Cisco Storage Area Networking Operating System",
           prefix("logConfigInfo") + "BIOS Version: BIOS:      version 1.1.0",
           prefix("logConfigInfo") + "Active Boot Version: kickstart: version 3.3(1a)",
           prefix("logConfigInfo") + "Active FW Version: system:    version 3.3(1a)",
           prefix("logConfigInfo") + "Boot File Name: kickstart image file is:",
           prefix("logConfigInfo") + "FW File Name: system image file is:",
           prefix("logConfigInfo") + "kickstart variable = bootflash:/m9100-s2ek9-kickstart-mz.3.3.1a.bin",
           prefix("update") + "fileurl=" + kOsTftp + "\n",
           prefix("tryOS") + "os_url=" + kOsTftp + "\n",
           prefix("tryOS") + "expect array=exp_oscd\n",
           prefix("update") + "Found Kickstart File: m9100-s2ek9-kickstart-mz.3.3.1a.bin\n",
           prefix("update") + "Found Deletable File: lc3_boot.nbi\n",
           prefix("update") + "Deleting: m9100-s2ek9-mz.3.3.1a.bin\n",
           prefix("tryOS") + "expect array=exp_osinstall\n",
           prefix("tryOS") + "OS File appears valid\n",
           prefix("tryOS") + "OS firmware successfully updated: fw/m9100-s2ek9-mz.3.3.2.bin\n",
           prefix("tryOS") + "return SUCCESS\n",
           prefix("update") + "fileurl=" + kOsTftp + " succesfully downloaded as OS Image file\n",
           prefix("update") + "Update succeeded " + kOsTftp + "\n",
       }) {
    EXPECT_TRUE(logHas(o, line)) << "missing: " << line << "\n" << o.log;
  }
}

TEST_F(CiscoFc, EveryFailureGivesItsCodeAndTypesNothingAfterIt) {
  const struct {
    const char* scenario;
    std::string url;
    bool reboot;
    int expected;
    const char* stage;
    // The long wait that ends the scenario, shortened once this is typed
    // ("": from the start, for a silence before anything is typed).
    const char* shortenOn;
    Lines typed;  // from "cd bootflash:" on
    Lines lines;  // log lines that must be there ("%s" stands for the address)
  } rows[] = {
      {"login-silence.scn", kOsTftp, false, IO_TIMEOUT, "connect", "", {}, {}},
      {"firewall.scn", kOsTftp, false, IO_CONN_ERR, "connect", nullptr, {},
       {"connect:%s: PROBABLE FIREWALL INTERCEPT - NEED TO AUTHENTICATE\n"}},
      {"user-invalid.scn", kOsTftp, false, IO_BAD_SWITCH_LOGIN, "connect", nullptr, {},
       {"connect:%s: invalid username\n"}},
      {"login-incorrect.scn", kOsTftp, false, IO_BAD_SWITCH_LOGIN, "connect", nullptr, {},
       {"connect:%s: Invalid username/password"}},
      {"cd-invalid.scn", kOsTftp, false, IO_UPDATE_ERR, "update", nullptr, {"cd bootflash:"},
       {"update:%s: Invalid directory\n"}},
      {"cd-invalid-parameter.scn", kOsTftp, false, IO_UPDATE_ERR, "update", nullptr, {"cd bootflash:"}, {}},
      {"cd-invalid-joined.scn", kOsTftp, false, IO_UPDATE_ERR, "update", nullptr, {"cd bootflash:"}, {}},
      {"dir-silence.scn", kOsTftp, false, IO_TIMEOUT, "update", "dir", kListing,
       {"tryOS:%s: exp_osdir error=-13"}},
      {"delete-silence.scn", kOsTftp, false, IO_TIMEOUT, "update", "dir", join({kListing, {kOsDeletes[0]}}),
       {"tryOS:%s: exp_osdelete error=-13"}},
      {"no-kickstart.scn", kOsTftp, false, IO_UPDATE_ERR, "update", nullptr, kListing,
       {"update:%s: No kickstart image on bootflash: nothing deleted, no copy\n"}},
      {"copy-failure-on-spinner.scn", kBootTftp, false, IO_FILE_NOT_FOUND, "update", nullptr,
       join({kListing, kBootDeletes, {kBootCopyTftp}}), {}},
      {"copy-failure-joined.scn", kBootTftp, false, IO_SERVER_NOT_FOUND, "update", nullptr,
       join({kListing, kBootDeletes, {kBootCopyTftp}}), {}},
      {"copy-silence.scn", kOsTftp, false, IO_TIMEOUT, "update", "copy", join({kListing, kOsDeletes, {kOsCopy}}),
       {"tryOS:%s: exp_oscopy error=-13"}},
      {"copy-closed.scn", kOsTftp, false, IO_CONN_LOST, "update", nullptr, join({kListing, kOsDeletes, {kOsCopy}}),
       {}},
      {"copy-login-again.scn", "ftp://fwuser:Ftp-9ass@10.0.0.9/fw/m9100-s2ek9-mz.3.3.2.bin", false,
       IO_BAD_SERV_LOGIN, "update", nullptr,
       join({kListing, kOsDeletes,
             {"copy ftp://10.0.0.9/fw/m9100-s2ek9-mz.3.3.2.bin bootflash:m9100-s2ek9-mz.3.3.2.bin", "fwuser",
              "Ftp-9ass", "fwuser", "Ftp-9ass", "fwuser", "Ftp-9ass"}}),
       {"tryOS:%s: copy user name: asked again after 3 answers\n"}},
      {"install-silence.scn", kOsTftp, false, IO_TIMEOUT, "update", "install",
       join({kListing, kOsDeletes, {kOsCopy, kInstall}}), {"tryOS:%s: exp_osinstall error=-13"}},
      // The second try fails on its own terms: its own code, not IO_BAD_FILE.
      {"fallback-refused.scn", kOsTftp, true, IO_SERVER_NOT_FOUND, "update", nullptr,
       join({kListing, kOsDeletes, {kOsCopy, kInstall}, kListing, {kOsCopy}}),
       {"update:%s: Copy failed: % Copy failed: Permission denied",
        std::string("update:%s: Error downloading file=") + kOsTftp + ": " + err2String(IO_SERVER_NOT_FOUND) + "\n"}},
      // A reload that is never confirmed (the scenario ends with the install).
      {"os-tftp.scn", kOsTftp, true, IO_TIMEOUT, "reboot", "y",
       join({kListing, kOsDeletes, {kOsCopy, kInstall, "y", "reload"}}), {"reboot:%s: exp_reload error=-13"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.scenario);
    testsupport::capture_clear();
    const bool fromStart = row.shortenOn != nullptr && row.shortenOn[0] == '\0';
    modburn::set_time_scale(fromStart ? 0.05 : 0.2);
    Request r;
    r.url = row.url;
    r.reboot = row.reboot;
    r.debugLevel = 2;
    const bool later = row.shortenOn != nullptr && !fromStart;
    const Outcome o = run(row.scenario, r, later ? shortenAfter(row.shortenOn, 0.005) : switchsim::SimOptions{});
    expectFailure(o, row.expected, row.stage);
    EXPECT_EQ(fromCd(o), row.typed);
    expectLines(o, row.lines);
    EXPECT_FALSE(logHas(o, "either")) << "no second try failed as a wrong file";
  }
}

TEST_F(CiscoFc, EveryCopyFailureClass) {
  const struct {
    const char* text;
    int expected;
    const char* logged;  // the matched words the failure line quotes
  } rows[] = {
      {"%Error: File not found", IO_FILE_NOT_FOUND, "%Error: File not found"},
      {"copy: No such file or directory", IO_FILE_NOT_FOUND, "copy: No such file or directory"},
      {"Temporary failure in name resolution", IO_SERVER_NOT_FOUND, "Temporary failure in name resolution"},
      {"ftp: connect: Connection refused", IO_SERVER_NOT_FOUND, "ftp: connect: Connection refused"},
      {"Could not connect to the server", IO_SERVER_NOT_FOUND, "Could not connect to the server"},
      {"sendto: Invalid argument given", IO_SERVER_NOT_FOUND, "sendto: Invalid argument given"},
      {"ftp: Permission denied", IO_SERVER_NOT_FOUND, "ftp: Permission denied"},
      {"connect: Network is unreachable", IO_SERVER_NOT_FOUND, "connect: Network is unreachable"},
      {"The copy operation failed (no space left)", IO_FILE_NOT_FOUND, "The copy operation failed (no space left)"},
      {"Error: Failed to open file bootflash:x", IO_FILE_NOT_FOUND, "Failed to open file\n"},
      {"ftp: Authentication failed for fwuser", IO_BAD_SERV_LOGIN, "Authentication failed\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    testsupport::capture_clear();
    modburn::set_time_scale(0.2);
    Request r;
    r.url = kBootTftp;
    r.debugLevel = 0;
    const Outcome o = run(std::string("include login.inc\ninclude bootflash.inc\ninclude boot-deletes.inc\n"
                                      "expect copy *\nsend \"\\r\\n") +
                              row.text + "\\r\\n\"\nsend \"sim# \"\n",
                          r);
    EXPECT_EQ(o.rc, row.expected) << o.log;
    EXPECT_EQ(o.err.rfind(errorHead(row.expected), 0), 0u) << o.err;
    EXPECT_TRUE(logHas(o, prefix("update") + "Copy failed: " + row.logged)) << o.log;
    EXPECT_EQ(o.typed.back(), kBootCopyTftp);
  }
}

TEST_F(CiscoFc, InstallThatNeverEndsIsStoppedAfterAnHour) {
  // Progress lines without a pause, far more than the library can read in
  // the hour: at a time scale of 0.0002 (set once the copy is typed, before
  // the install begins) the hour is 0.72 s.
  std::string sc = "include login.inc\ninclude bootflash.inc\ninclude os-deletes.inc\nexpect copy *\n"
                   "send \"Copy complete.\\r\\nsim# \\x00\"\nexpect install all *\n";
  std::string burst;
  for (int i = 0; i < 100; ++i) burst += "Install is in progress, please wait.\\r\\n";
  for (int i = 0; i < 300; ++i) sc += "send \"" + burst + "\"\n";
  sc += "silence\n";
  Request r;
  r.url = kOsTftp;
  r.debugLevel = 0;
  const Outcome o = run(sc, r, shortenAfter("copy", 0.0002));
  EXPECT_EQ(o.rc, IO_TIMEOUT) << o.log.substr(o.log.size() - std::min<std::size_t>(o.log.size(), 3000));
  EXPECT_TRUE(logHas(o, prefix("tryOS") + "install: no end after 3600 seconds\n"));
}

TEST_F(CiscoFc, ParameterChecksRefuseBeforeAnythingIsSent) {
  const std::string longName(100, 'a');
  const struct {
    const char* what;
    std::string address;
    std::string url;
    int debugLevel;
    int expected;
  } rows[] = {
      {"FTP without a login", "10.0.0.1", "ftp://10.0.0.9/fw/image.bin", 1, IO_INV_URL_LOGIN},
      {"TFTP with a login", "10.0.0.1", "tftp://fwuser@10.0.0.9/fw/image.bin", 1, IO_INV_URL_SYNTAX},
      {"HTTP", "10.0.0.1", "http://10.0.0.9/fw/image.bin", 1, IO_INV_URL_SCHEME},
      {"an address with a port", "10.0.0.1:2323", kOsTftp, 1, IO_INV_IP},
      {"path parts that cannot be taken", "10.0.0.1", "ftp://u@h/f", 1, IO_INV_URL_SYNTAX},
      {"an empty file name", "10.0.0.1", "ftp://u@h/dir/", 1, IO_INV_URL_SYNTAX},
      {"an empty TFTP file name", "10.0.0.1", "tftp://10.0.0.9/fw/", 1, IO_INV_URL_SYNTAX},
      {"a copy command too long", "10.0.0.1", "tftp://10.0.0.9/fw/" + longName + ".bin", 1, IO_INV_URL_SYNTAX},
      {"a login answer too long", "10.0.0.1", "ftp://" + std::string(200, 'u') + "@10.0.0.9/fw/image.bin", 1,
       IO_INV_URL_LOGIN},
      {"a file name that is not plain", "10.0.0.1", "tftp://10.0.0.9/fw/a\"b.bin", 1, IO_INV_URL_SYNTAX},
      {"debug level 3", "10.0.0.1", kOsTftp, 3, IO_BAD_PARAMS},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const SwitchRequest req{row.address.c_str(), "admin", "Sw1tch-Pw", row.url.c_str(), false, row.debugLevel, 0};
    char err[1000] = "";
    EXPECT_EQ(ciscofcflash(&req, err, sizeof err), row.expected);
    EXPECT_EQ(std::string(err), "Error: CiscoFC switch=" + row.address + ": " + err2String(row.expected));
  }
}

TEST_F(CiscoFc, PasswordsNeverLeakAtTheHighestDebugLevels) {
  telnet_setDebugLevel(2);
  const struct {
    const char* scenario;
    std::string url;
    int expected;
  } rows[] = {
      {"os-ftp.scn", "ftp://fwuser:Ftp-9ass@10.0.0.9/fw/m9100-s2ek9-mz.3.3.2.bin", 0},
      {"boot-ftp.scn", kBootFtp, 0},
      {"copy-login-again.scn", "ftp://fwuser:Ftp-9ass@10.0.0.9/fw/m9100-s2ek9-mz.3.3.2.bin", IO_BAD_SERV_LOGIN},
      {"login-incorrect.scn", kBootFtp, IO_BAD_SWITCH_LOGIN},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.scenario);
    testsupport::capture_clear();
    Request r;
    r.url = row.url;
    r.debugLevel = 2;
    switchsim::SimOptions opts;
    opts.echo_password = true;
    const Outcome o = run(row.scenario, r, opts);
    EXPECT_EQ(o.rc, row.expected) << o.err;
    expectNoPasswords(o);
  }
}

class CiscoFcTable : public switchtest::TableSim {
 protected:
  CiscoFcTable() : TableSim(ciscofcflash, "ciscofcflash", "CiscoFC", "ciscofc") {}
};

// A switch that refuses the copy or the install gives its prompt back at
// once: the step ends then as a failure, quoting what the switch said,
// instead of reading the prompt as a copied image or waiting for the
// install's silence time-out (12 s here).
TEST_F(CiscoFcTable, ARefusalEndsTheCopyOrTheInstallAtOnce) {
  const std::string installJoined =
      "include login.inc\ninclude bootflash.inc\ninclude os-deletes.inc\nexpect copy *\ninclude copy-ok.inc\n"
      "expect install all *\nsend \"Pre-upgrade check: not enough space on bootflash.sim# \"\nsilence\n";
  // The reason stands on a line no row knows, a progress bar (kept out of
  // the switch text) follows it, then the prompt.
  const std::string installBarThenPrompt =
      "include login.inc\ninclude bootflash.inc\ninclude os-deletes.inc\nexpect copy *\ninclude copy-ok.inc\n"
      "expect install all *\nsend \"Service 'upgrade' refused the image: signature mismatch\\r\\n\"\n"
      "send \"[####################] 100%\\r\\n\"\nsend \"sim# \"\nsilence\n";
  const struct {
    std::string scenario;
    std::string url;
    int expected;
    Lines typed;         // from "cd bootflash:" on
    const char* quoted;  // in the error text
    const char* line;    // in the log, after "ciscofcflash:"
  } rows[] = {
      {"install-refused.scn", kOsTftp, IO_UPDATE_ERR, join({kListing, kOsDeletes, {kOsCopy, kInstall}}),
       "% Invalid command at '^' marker.", "tryOS:%s: install: the prompt came back before the install ended"},
      {installJoined, kOsTftp, IO_UPDATE_ERR, join({kListing, kOsDeletes, {kOsCopy, kInstall}}),
       "not enough space on bootflash.sim# ", "tryOS:%s: install: the prompt came back before the install ended"},
      {installBarThenPrompt, kOsTftp, IO_UPDATE_ERR, join({kListing, kOsDeletes, {kOsCopy, kInstall}}),
       "refused the image: signature mismatch", "tryOS:%s: install: the prompt came back before the install ended"},
      // Read as the end of the copy, the prompt made a kickstart image of nothing.
      {"copy-refused.scn", kBootTftp, IO_UPDATE_ERR, join({kListing, kBootDeletes, {kBootCopyTftp}}),
       "% Invalid URL: no such server path", "update:%s: Copy failed: the prompt came back before the copy ran"},
  };
  modburn::set_time_scale(0.2);
  double seconds = 0;
  const std::vector<TableRun> played = playUrls(rows, 2, &seconds);
  EXPECT_LT(seconds, 8.0) << "a step waited for its silence time-out";
  for (std::size_t i = 0; i < played.size(); ++i) {
    const auto& row = rows[i];
    SCOPED_TRACE(row.quoted);
    const Outcome& o = played[i].o;
    expectFailed(played[i], row.expected, "update");
    EXPECT_EQ(fromCd(o), row.typed);
    EXPECT_NE(o.err.find(row.quoted), std::string::npos) << o.err;
    EXPECT_TRUE(logHas(o, moduleLine(row.line, played[i].address))) << row.line;
  }
}

// Only the switch's own words decide: the echo of a typed command whose file
// name holds a "#" or whose path holds "Password:" is neither the prompt nor
// a question, and a progress bar drawn in pieces is not the prompt. A version
// listing that pages for ever is cut after 300 lines and the update goes on;
// a bootflash listing that does not end fails the update, deleting nothing.
TEST_F(CiscoFcTable, OnlyTheSwitchsOwnWordsDecideAndListingsEnd) {
  std::string page;
  for (int i = 0; i < 20; ++i) page += "  kickstart: version 3.3(1a)\\r\\n";
  page += " --More-- \\x00";
  const std::string endlessPager = "option expect-timeout-ms 20000\ninclude login.inc\nreply show version => \"" +
                                   page + "\"\nreply \" \" => \"" + page +
                                   "\"\ninclude bootflash.inc\ninclude os-deletes.inc\nexpect copy *\n"
                                   "include copy-ok.inc\ninclude install-ok.inc\n";
  std::string endlessDir = "include login.inc\nexpect cd bootflash:\nsend \"sim# \\x00\"\nexpect dir\nsend \"";
  for (int i = 0; i < 400; ++i) endlessDir += "  1024  m9100-s2ek9-mz.1.0." + std::to_string(i) + ".bin\\r\\n";
  endlessDir += "sim# \\x00\"\nsilence\n";
  const std::string pathQuestion = "tftp://10.0.0.9/fw/Password:1/m9100-s2ek9-Kickstart-mz.3.3.2.bin";
  const struct {
    std::string scenario;
    std::string url;
    int expected;
    Lines typed;       // from "cd bootflash:" on
    const char* line;  // in the log, after "ciscofcflash:" (null: none)
  } rows[] = {
      {"delete-hash-name.scn", kOsTftp, 0,
       {"cd bootflash:", "dir", "delete m9100-s2ek9-mz.3.3#1a.bin", kOsCopy, kInstall, "y"}, nullptr},
      {"copy-prompt-on-spinner.scn", pathQuestion, 0,
       join({kListing, kBootDeletes,
             {"copy tftp://10.0.0.9/fw/Password:1/m9100-s2ek9-Kickstart-mz.3.3.2.bin "
              "bootflash:m9100-s2ek9-Kickstart-mz.3.3.2.bin"}}),
       nullptr},
      {"install-bar-paused.scn", kOsTftp, 0, kOsRun, nullptr},
      {endlessPager, kOsTftp, 0, kOsRun, "logConfigInfo:%s: show version: no end after 300 lines\n"},
      {endlessDir, kOsTftp, IO_TIMEOUT, kListing, "tryOS:%s: dir listing: no end after 300 lines\n"},
  };
  modburn::set_time_scale(0.05);
  const std::vector<TableRun> played = playUrls(rows, 2);
  for (std::size_t i = 0; i < played.size(); ++i) {
    const auto& row = rows[i];
    SCOPED_TRACE(row.url + " " + row.scenario.substr(0, 40));
    const Outcome& o = played[i].o;
    EXPECT_EQ(o.rc, row.expected) << o.err;
    EXPECT_TRUE(o.session.completed) << o.session.stopped_at << ": " << o.session.outcome;
    EXPECT_EQ(fromCd(o), row.typed);
    if (row.line != nullptr) {
      EXPECT_TRUE(logHas(o, moduleLine(row.line, played[i].address))) << row.line;
    }
  }
}

}  // namespace
