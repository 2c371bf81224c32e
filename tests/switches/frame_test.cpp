// The module frame: the switch text, parameter checks, and the sequence of
// stages with its cleanup, driven by families whose stages are scripted.
#include "switches/frame.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "core/iostatus.h"
#include "fixture.h"
#include "switches/modules.h"
#include "url/url.h"

namespace {

using modburn::Family;
using modburn::Run;
using modburn::Stage;
using modburn::SwitchText;
using switchtest::LogCapture;

// --- The switch text ----------------------------------------------------------------

TEST(SwitchTextTest, StartsWithTheNoDataText) {
  SwitchText t(1000);
  EXPECT_STREQ(t.c_str(), "NO SWITCH DATA RECEIVED YET");
  t.clear();
  EXPECT_STREQ(t.c_str(), "");
}

TEST(SwitchTextTest, AccumulationKeepsTheEarliestAnswersUpTo999Characters) {
  const struct {
    const char* what;
    std::size_t capacity;
    std::vector<std::string> answers;
    std::string expected;
  } rows[] = {
      {"each answer on its line", 1000, {"login", "Password"}, "login\nPassword\n"},
      {"an empty answer adds a line end", 1000, {"", "x"}, "\nx\n"},
      {"a long answer fills 998 and the line end the last place", 1000, {std::string(1200, 'a')},
       std::string(998, 'a') + "\n"},
      {"a full text takes nothing more", 1000, {std::string(1200, 'a'), "late"}, std::string(998, 'a') + "\n"},
      {"an answer that fits partly", 1000, {std::string(990, 'a'), "0123456789"},
       std::string(990, 'a') + "\n0123456\n"},
      {"at 998 only the line end fits", 1000, {std::string(997, 'a'), "xyz"}, std::string(997, 'a') + "\n\n"},
      {"a 2000-byte text holds 1999", 2000, {std::string(3000, 'b'), "c"}, std::string(1998, 'b') + "\n"},
  };
  for (const auto& r : rows) {
    SwitchText t(r.capacity);
    t.clear();
    for (const auto& a : r.answers) t.append(a.c_str());
    EXPECT_EQ(std::string(t.c_str()), r.expected) << r.what;
    EXPECT_LE(t.size(), r.capacity - 1) << r.what;
  }
}

TEST(SwitchTextTest, SecretsAreMaskedBeforeTheyAreStored) {
  // Cut by the bound in the middle of the password, the text must still not
  // hold its first characters.
  const modburn::SecretScope scope{"Secr3tPassword"};
  SwitchText t(1000);
  t.clear();
  t.append((std::string(990, '.') + "Secr3tPassword").c_str());
  EXPECT_EQ(std::string(t.c_str()).find("Secr"), std::string::npos);
  EXPECT_EQ(std::string(t.c_str()), std::string(990, '.') + "********\n");
}

// --- Small helpers ------------------------------------------------------------------------

TEST(MaskPassword, OneStarPerCharacterWithinTheBuffer) {
  char out[8];
  EXPECT_STREQ(modburn::maskPassword("abc", out, sizeof out), "***");
  EXPECT_STREQ(modburn::maskPassword("", out, sizeof out), "");
  EXPECT_STREQ(modburn::maskPassword("0123456789", out, sizeof out), "*******");
  EXPECT_EQ(modburn::maskPassword(nullptr, out, sizeof out), nullptr);
  EXPECT_EQ(modburn::maskPassword("abc", nullptr, 8), nullptr);
  EXPECT_EQ(modburn::maskPassword("abc", out, 0), nullptr);
}

// --- Parameter checks, through the module entries (no connection is made) ---------------

struct ParamRow {
  const char* what;
  ModuleEntry entry;
  const char* ip;
  const char* user;
  const char* password;
  const char* url;
  int debugLevel;
  int expected;
};

class ParamCheck : public LogCapture {};

TEST_F(ParamCheck, FirstDefectDecidesAndNothingIsOpened) {
  const char* ftp = "ftp://u:p@10.0.0.9/fw/image.bin";  // a one-letter URL password
  const ParamRow rows[] = {
      {"brocade: no address", brocadeflash, nullptr, "admin", "pw", ftp, 0, IO_INV_IP},
      {"brocade: bad address", brocadeflash, "switch-a1", "admin", "pw", ftp, 0, IO_INV_IP},
      {"brocade: address with a port", brocadeflash, "10.1.1.1:23", "admin", "pw", ftp, 0, IO_INV_IP},
      {"brocade: no user", brocadeflash, "10.1.1.1", nullptr, "pw", ftp, 0, IO_INV_LOGIN},
      {"brocade: empty password", brocadeflash, "10.1.1.1", "admin", "", ftp, 0, IO_INV_LOGIN},
      {"brocade: no URL", brocadeflash, "10.1.1.1", "admin", "pw", nullptr, 0, IO_MISSING_URL},
      {"brocade: empty URL", brocadeflash, "10.1.1.1", "admin", "pw", "", 0, IO_MISSING_URL},
      {"brocade: TFTP", brocadeflash, "10.1.1.1", "admin", "pw", "tftp://10.0.0.9/fw/image.bin", 0,
       IO_INV_URL_SCHEME},
      {"brocade: HTTP", brocadeflash, "10.1.1.1", "admin", "pw", "http://10.0.0.9/fw/image.bin", 0,
       IO_INV_URL_SCHEME},
      {"brocade: no scheme", brocadeflash, "10.1.1.1", "admin", "pw", "10.0.0.9/fw/image.bin", 0,
       IO_INV_URL_SCHEME},
      {"brocade: FTP without login", brocadeflash, "10.1.1.1", "admin", "pw", "ftp://10.0.0.9/fw/image.bin", 0,
       IO_INV_URL_LOGIN},
      {"brocade: debug level 3", brocadeflash, "10.1.1.1", "admin", "pw", ftp, 3, IO_BAD_PARAMS},
      {"brocade: debug level -1", brocadeflash, "10.1.1.1", "admin", "pw", ftp, -1, IO_BAD_PARAMS},
      {"brocade: address before login", brocadeflash, "10.1.1.1:99999", nullptr, nullptr, nullptr, 3, IO_INV_IP},
      {"cisco: address with a port", ciscoflash, "10.1.1.1:23", "admin", "pw", ftp, 0, IO_INV_IP},
      {"cisco: no password", ciscoflash, "10.1.1.1", "admin", nullptr, ftp, 0, IO_INV_LOGIN},
      {"cisco: upper-case FTP", ciscoflash, "10.1.1.1", "admin", "pw", "FTP://u:p@10.0.0.9/fw/image.bin", 0,
       IO_INV_URL_SCHEME},
      {"cisco: HTTP", ciscoflash, "10.1.1.1", "admin", "pw", "http://10.0.0.9/fw/image.bin", 0,
       IO_INV_URL_SCHEME},
      {"cisco: debug level 3", ciscoflash, "10.1.1.1", "admin", "pw", ftp, 3, IO_BAD_PARAMS},
      {"cisco: bad URL syntax", ciscoflash, "10.1.1.1", "admin", "pw", "ftp://", 0, IO_INV_URL_SYNTAX},
  };
  for (const auto& r : rows) {
    const SwitchRequest req{r.ip, r.user, r.password, r.url, false, r.debugLevel, 0};
    char err[1000];
    EXPECT_EQ(r.entry(&req, err, sizeof err), r.expected) << r.what;
    const std::string name = r.entry == brocadeflash ? "Brocade" : "Cisco";
    const std::string expectedText =
        "Error: " + name + " switch=" + (r.ip ? r.ip : "Unknown switch") + ": " + err2String(r.expected);
    EXPECT_EQ(std::string(err), expectedText) << r.what << ": a parameter error carries no switch text";
  }
  EXPECT_EQ(testsupport::capture_count("telnet_open"), 0) << logText();
}

TEST_F(ParamCheck, AcceptedRequestsPassTheCheck) {
  const struct {
    const char* what;
    const modburn::ParamRules rules;
    const char* ip;
    const char* url;
  } rows[] = {
      {"brocade FTP with login", {.schemes = URL_SCHEME_FTP, .urlRule = modburn::url_needs_login}, "10.1.1.1",
       "ftp://u@10.0.0.9/fw/image.bin"},
      {"host name", {.schemes = URL_SCHEME_FTP}, "switch_a1", "ftp://10.0.0.9/fw/image.bin"},
      {"bracketed IPv6", {.schemes = URL_SCHEME_FTP}, "[::1]", "ftp://10.0.0.9/fw/image.bin"},
      {"cisco TFTP and RCP", {.schemes = URL_SCHEME_TFTP | URL_SCHEME_RCP, .urlRule = modburn::url_scheme_lower_case},
       "10.1.1.1", "rcp://u@10.0.0.9/fw/image.bin"},
      {"a port where the family allows it", {.schemes = URL_SCHEME_TFTP, .portAllowed = true}, "10.1.1.1:2323",
       "tftp://10.0.0.9/fw/image.bin"},
      {"FTP login rule leaves TFTP alone", {.schemes = URL_SCHEME_TFTP, .urlRule = modburn::ftp_url_needs_login},
       "10.1.1.1", "tftp://10.0.0.9/fw/image.bin"},
  };
  for (const auto& r : rows) {
    const SwitchRequest req{r.ip, "admin", "pw", r.url, true, 2, 0};
    EXPECT_EQ(modburn::check_params(&req, r.rules), 0) << r.what;
  }
}

TEST_F(ParamCheck, FamilyRulesForHostNamesPortsAndLastTests) {
  const modburn::ParamRules numericOnly{.schemes = URL_SCHEME_TFTP, .hostNameRefused = true,
                                        .lastRule = [](const SwitchRequest& r) {
                                          return r.modifier >= 1 && r.modifier <= 3 ? 0 : int{IO_INV_MOD};
                                        }};
  const struct {
    const char* ip;
    int modifier;
    int debugLevel;
    int expected;
  } rows[] = {
      {"switch_a1", 1, 0, IO_INV_URL_HOST}, {"10.1.1.1:23", 1, 0, IO_INV_IP}, {"10.1.1.1", 4, 0, IO_INV_MOD},
      {"10.1.1.1", 4, 3, IO_BAD_PARAMS},    {"10.1.1.1", 2, 0, 0},
  };
  for (const auto& r : rows) {
    const SwitchRequest req{r.ip, "admin", "pw", "tftp://10.0.0.9/fw/image.bin", false, r.debugLevel, r.modifier};
    EXPECT_EQ(modburn::check_params(&req, numericOnly), r.expected) << r.ip << " modifier " << r.modifier;
  }
  EXPECT_EQ(modburn::check_params(nullptr, numericOnly), IO_BAD_PARAMS);
}

TEST_F(ParamCheck, ParamErrorLineOnlyAtDebugLevelTwo) {
  char err[1000];
  for (int level : {0, 1, 2}) {
    testsupport::capture_clear();
    const SwitchRequest req{"10.1.1.1", "admin", "pw", "tftp://10.0.0.9/f/image.bin", false, level, 0};
    EXPECT_EQ(brocadeflash(&req, err, sizeof err), IO_INV_URL_SCHEME);
    EXPECT_EQ(testsupport::capture_count("brocadeflash:10.1.1.1: param error: Error: Brocade switch=10.1.1.1: "),
              level == 2 ? 1 : 0) << "level " << level << "\n" << logText();
  }
  EXPECT_EQ(brocadeflash(nullptr, err, sizeof err), IO_BAD_PARAMS);
  EXPECT_STREQ(err, "Error: Brocade switch=Unknown switch: Bad parameters passed to function (IO_BAD_PARAMS)");
}

// --- The sequence, with scripted stages -----------------------------------------------------

// A listening socket on port 23 of the test's own loopback address that
// accepts each connection and hangs up at once. The scripted stages never
// talk to it; hanging up lets the library's orderly close end without delay.
class Port23 {
 public:
  explicit Port23(const std::string& address) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(23);
    inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && listen(fd_, 64) == 0;
    if (ok_) {
      thread_ = std::thread([this] {
        for (int c; (c = accept(fd_, nullptr, nullptr)) >= 0;) close(c);
      });
    }
  }
  ~Port23() {
    shutdown(fd_, SHUT_RDWR);  // wakes the accept
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  bool ok() const { return ok_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
  std::thread thread_;
};

// What the scripted stages return and what they saw.
struct Script {
  int login = 0;
  int logConfig = 0;
  std::vector<int> updates{0};  // one result per call; the last repeats
  int reboot = 0;
  int loginCalls = 0, logConfigCalls = 0, updateCalls = 0, rebootCalls = 0, drainCalls = 0, stopCalls = 0;
  int handleAtDrain = -1;
  std::string logConfigStage;
  int logConfigLevel = -1;
};
Script gScript;

int scriptedLogin(Stage& st) {
  ++gScript.loginCalls;
  st.run.text.append("switch said hello");
  return gScript.login;
}
int scriptedLogConfig(Stage& st) {
  ++gScript.logConfigCalls;
  gScript.logConfigStage = st.name();
  gScript.logConfigLevel = st.debugLevel();
  return gScript.logConfig;
}
int scriptedUpdate(Stage& st) {
  const auto i = static_cast<std::size_t>(gScript.updateCalls++);
  st.run.text.clear();
  st.run.text.append("update answer");
  return gScript.updates[std::min(i, gScript.updates.size() - 1)];
}
int scriptedReboot(Stage&) {
  ++gScript.rebootCalls;
  return gScript.reboot;
}
void scriptedDrain(Run& run) {
  ++gScript.drainCalls;
  gScript.handleAtDrain = run.handle;
}
void scriptedStop(Run&) { ++gScript.stopCalls; }
void upperCase(const char* in, char* out, std::size_t size) {
  std::size_t i = 0;
  for (; in[i] != '\0' && i + 1 < size; ++i) out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(in[i])));
  out[i] = '\0';
}

Family scriptedFamily() {
  return Family{
      .module = "testflash",
      .display = "Test",
      .target = "Test switch",
      .params = {.schemes = URL_SCHEME_FTP | URL_SCHEME_TFTP},
      .login = scriptedLogin,
      .logConfigInfo = scriptedLogConfig,
      .update = scriptedUpdate,
      .reboot = scriptedReboot,
      .beforeFailedClose = scriptedDrain,
  };
}

class Sequence : public LogCapture {
 protected:
  void SetUp() override {
    LogCapture::SetUp();
    gScript = Script{};
    address_ = switchtest::testAddress(201);
    port_ = std::make_unique<Port23>(address_);
    ASSERT_TRUE(port_->ok()) << "cannot listen on " << address_ << ":23";
  }
  int run(const Family& f, bool reboot, int debugLevel) {
    req_ = SwitchRequest{address_.c_str(), "admin", "Sw1tchPw", "tftp://10.0.0.9/fw/image.bin", reboot, debugLevel, 0};
    return modburn::run_module(f, &req_, err_, sizeof err_);
  }
  std::string address_;
  std::unique_ptr<Port23> port_;
  SwitchRequest req_{};
  char err_[1000] = {};
};

TEST_F(Sequence, SuccessRunsEveryStageOnceAndClosesTheSession) {
  const int before = switchtest::openDescriptors();
  EXPECT_EQ(run(scriptedFamily(), true, 2), 0);
  EXPECT_EQ(gScript.loginCalls, 1);
  EXPECT_EQ(gScript.logConfigCalls, 1);
  EXPECT_EQ(gScript.logConfigStage, "logConfigInfo");
  EXPECT_EQ(gScript.logConfigLevel, 0) << "the version log runs with debug level 0";
  EXPECT_EQ(gScript.updateCalls, 1);
  EXPECT_EQ(gScript.rebootCalls, 1);
  EXPECT_EQ(gScript.drainCalls, 0);
  EXPECT_EQ(switchtest::openDescriptors(), before);
  const std::string log = logText();
  for (const std::string& line : {"testflash: connecting to Test switch ip=" + address_ + "\n",
                                 "testflash:connect: ip=" + address_ + " user=admin pw=<NOT SHOWN>\n",
                                 "testflash:connect:" + address_ + ": have command prompt\n",
                                 "testflash:disconnect:" + address_ + ": closing handle="}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_NE(log.find("testflash:connect:" + address_ + ": telnet_open success: handle="), std::string::npos);
  EXPECT_NE(log.find("testflash:connect:" + address_ + ": returning handle="), std::string::npos);
}

TEST_F(Sequence, NoRebootWithoutTheFlagOrWithoutAStage) {
  EXPECT_EQ(run(scriptedFamily(), false, 1), 0);
  EXPECT_EQ(gScript.rebootCalls, 0);
  Family noReboot = scriptedFamily();
  noReboot.reboot = nullptr;
  EXPECT_EQ(run(noReboot, true, 1), 0);
  EXPECT_EQ(gScript.rebootCalls, 0);
}

TEST_F(Sequence, DebugLevelZeroSkipsTheVersionLogAndFrameLines) {
  gScript.updates = {IO_UPDATE_ERR};
  EXPECT_EQ(run(scriptedFamily(), false, 0), IO_UPDATE_ERR);
  EXPECT_EQ(gScript.logConfigCalls, 0);
  EXPECT_EQ(testsupport::capture_count("testflash"), 0) << "the scripted stages write nothing, so neither may the frame\n"
                                                       << logText();
  EXPECT_EQ(std::string(err_), "Error: Test switch=" + address_ +
                                   ": Telnet update error (IO_UPDATE_ERR) \nSWITCH TEXT=\n\"update answer\n\"");
}

TEST_F(Sequence, FailuresOfEachStageCloseTheSessionAndQuoteTheSwitch) {
  const struct {
    const char* what;
    int login, logConfig, update, reboot;
    int expected;
    const char* stage;
    int drains;
    const char* quoted;
  } rows[] = {
      {"login refused", IO_BAD_SWITCH_LOGIN, 0, 0, 0, IO_BAD_SWITCH_LOGIN, "connect", 0, "switch said hello\n"},
      {"version log fails the connect", 0, IO_CONN_ERR, 0, 0, IO_CONN_ERR, "connect", 0, "switch said hello\n"},
      {"update fails", 0, 0, IO_FILE_NOT_FOUND, 0, IO_FILE_NOT_FOUND, "update", 1, "update answer\n"},
      {"reboot fails", 0, 0, 0, IO_TIMEOUT, IO_TIMEOUT, "reboot", 1, "update answer\n"},
  };
  for (const auto& r : rows) {
    gScript = Script{};
    gScript.login = r.login;
    gScript.logConfig = r.logConfig;
    gScript.updates = {r.update};
    gScript.reboot = r.reboot;
    testsupport::capture_clear();
    const int before = switchtest::openDescriptors();
    EXPECT_EQ(run(scriptedFamily(), true, 2), r.expected) << r.what;
    EXPECT_EQ(switchtest::openDescriptors(), before) << r.what << ": the session must be closed";
    EXPECT_EQ(gScript.drainCalls, r.drains) << r.what;
    if (r.drains > 0) {
      EXPECT_GE(gScript.handleAtDrain, 0) << r.what << ": drained before the close";
    }
    const std::string text = std::string("Error: Test switch=") + address_ + ": " + err2String(r.expected) +
                             " \nSWITCH TEXT=\n\"" + r.quoted + "\"";
    EXPECT_EQ(std::string(err_), text) << r.what;
    EXPECT_EQ(testsupport::capture_count("testflash:" + address_ + ": " + r.stage + " error: " + text), 1)
        << r.what << "\n" << logText();
    EXPECT_EQ(testsupport::capture_count("closing handle="), 1) << r.what;
  }
}

TEST_F(Sequence, NoDescriptorLeaksOverRepeatedFailedLogins) {
  gScript.login = IO_TIMEOUT;
  const int before = switchtest::openDescriptors();
  for (int i = 0; i < 50; ++i) ASSERT_EQ(run(scriptedFamily(), false, 0), IO_TIMEOUT);
  EXPECT_EQ(switchtest::openDescriptors(), before);
}

TEST_F(Sequence, NothingListeningIsAConnectErrorWithTheInitialText) {
  port_.reset();
  EXPECT_EQ(run(scriptedFamily(), false, 0), IO_CONN_ERR);
  EXPECT_EQ(gScript.loginCalls, 0);
  EXPECT_EQ(std::string(err_), "Error: Test switch=" + address_ +
                                   ": Telnet connection error (IO_CONN_ERR) \nSWITCH TEXT=\n\"NO SWITCH DATA RECEIVED YET\"");
  EXPECT_EQ(testsupport::capture_count("testflash:connect:" + address_ + ": telnet_open error="), 1) << logText();
}

TEST_F(Sequence, StopEndsTheRunAsSuccessWithoutReboot) {
  gScript.updates = {IO_SUCCESS_STOP};
  Family f = scriptedFamily();
  f.onStop = scriptedStop;
  EXPECT_EQ(run(f, true, 0), 0);
  EXPECT_EQ(gScript.stopCalls, 1);
  EXPECT_EQ(gScript.rebootCalls, 0);
}

TEST_F(Sequence, RetriedUpdateStopsAtTheLimitOrAtAnotherResult) {
  modburn::set_time_scale(0.001);
  Family f = scriptedFamily();
  f.updateAttempts = 6;
  const struct {
    std::vector<int> results;
    int expected;
    int calls;
  } rows[] = {
      {{modburn::kAnotherAttempt}, IO_UPDATE_ERR, 6},
      {{modburn::kAnotherAttempt, modburn::kAnotherAttempt, 0}, 0, 3},
      {{modburn::kAnotherAttempt, IO_TIMEOUT}, IO_TIMEOUT, 2},
  };
  for (const auto& r : rows) {
    gScript = Script{};
    gScript.updates = r.results;
    testsupport::capture_clear();
    EXPECT_EQ(run(f, false, 0), r.expected);
    EXPECT_EQ(gScript.updateCalls, r.calls);
    EXPECT_EQ(testsupport::capture_count("testflash:" + address_ + ": retrying update"), r.calls - 1);
  }
}

TEST_F(Sequence, CleanedTextIsWhatTheErrorQuotes) {
  gScript.updates = {IO_BAD_FILE};
  Family f = scriptedFamily();
  f.cleanText = upperCase;
  EXPECT_EQ(run(f, false, 0), IO_BAD_FILE);
  EXPECT_NE(std::string(err_).find("\"UPDATE ANSWER\n\""), std::string::npos) << err_;
}

TEST_F(Sequence, PasswordsAreMaskedInTheErrorText) {
  gScript.updates = {IO_UPDATE_ERR};
  Family f = scriptedFamily();
  f.update = [](Stage& st) {
    st.run.text.clear();
    st.run.text.append("typed: swpass and urlpass");  // as an echoing switch would show them
    st.log(0, "saw swpass and urlpass\n");
    return int{IO_UPDATE_ERR};
  };
  req_ = SwitchRequest{address_.c_str(), "admin", "swpass", "ftp://u:urlpass@10.0.0.9/fw/image.bin", false, 2, 0};
  EXPECT_EQ(modburn::run_module(f, &req_, err_, sizeof err_), IO_UPDATE_ERR);
  const std::string all = std::string(err_) + logText();
  EXPECT_EQ(all.find("swpass"), std::string::npos) << all;
  EXPECT_EQ(all.find("urlpass"), std::string::npos) << all;
  EXPECT_NE(std::string(err_).find("typed: ****** and *******"), std::string::npos) << err_;
  EXPECT_FALSE(modburn::has_secrets()) << "the run's secrets end with it";
}

}  // namespace
