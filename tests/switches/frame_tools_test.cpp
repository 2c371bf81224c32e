// The frame's tools for the dialogues: plain typed URL parts, commands typed
// whole or not at all, login texts that fit their line, quiet exchanges,
// loop and answer limits, literal patterns and the per-run module state.
#include <chrono>
#include <string>
#include <vector>

#include "com/sregex.h"
#include "core/iostatus.h"
#include "simrun.h"
#include "switches/frame.h"
#include "switches/modules.h"
#include "url/url.h"

namespace {

using modburn::Family;
using modburn::Stage;
using switchtest::LogCapture;

// --- Typed URL parts ------------------------------------------------------------------

TEST(TypedParts, OnlyPlainPartsPassWhereAFamilyTypesThemUnquoted) {
  const modburn::ParamRules plain{.schemes = URL_SCHEME_FTP | URL_SCHEME_TFTP, .plainTypedParts = true};
  const modburn::ParamRules withPassword{.schemes = URL_SCHEME_FTP | URL_SCHEME_TFTP, .plainTypedParts = true,
                                         .plainPassword = true};
  const modburn::ParamRules quoted{.schemes = URL_SCHEME_FTP | URL_SCHEME_TFTP};
  const std::string longPath = "ftp://u:p@10.0.0.9/" + std::string(480, 'd') + "/f.bin";
  const struct {
    std::string url;
    int plainRc, passwordRc, quotedRc;
  } rows[] = {
      {"ftp://u:p@10.0.0.9/fw/image.bin", 0, 0, 0},
      {"tftp://[fe80::1:2]/fw/image.bin", 0, 0, 0},
      {"tftp://[::ffff:10.0.0.9]:69/fw/image.bin", 0, 0, 0},
      {"tftp://fw-server.example_lab.net:2121/a/b/c/image.bin", 0, 0, 0},
      {longPath, 0, 0, 0},
      {"ftp://u:!$%^&*()[]{}<>,.~`'+=|\\;:-_@10.0.0.9/fw/image.bin", 0, 0, 0},  // specials but URL delimiters
      {"ftp://u:pass word@10.0.0.9/fw/image.bin", 0, IO_INV_URL_LOGIN, 0},
      {"ftp://u:pa\"ss@10.0.0.9/fw/image.bin", 0, IO_INV_URL_LOGIN, 0},
      {"ftp://u:p\xe4ss@10.0.0.9/fw/image.bin", 0, IO_INV_URL_LOGIN, 0},
      {"ftp://u:p@10.0.0.9/fw dir/image.bin", IO_INV_URL_SYNTAX, IO_INV_URL_SYNTAX, 0},
      {"ftp://u:p@10.0.0.9/fw/image\".bin", IO_INV_URL_SYNTAX, IO_INV_URL_SYNTAX, 0},
      {"ftp://u:p@10.0.0.9/fw/im\x7f" "age.bin", IO_INV_URL_SYNTAX, IO_INV_URL_SYNTAX, IO_INV_URL_SYNTAX},
      {"ftp://u:p@10.0.0.9/fw/im\xc3\xa4ge.bin", IO_INV_URL_SYNTAX, IO_INV_URL_SYNTAX, 0},
      {"ftp://u#1:p@10.0.0.9/fw/image.bin", 0, 0, 0},  // '#' is plain: the family's prompt patterns decide
      {"ftp://us\"er:p@10.0.0.9/fw/image.bin", IO_INV_URL_SYNTAX, IO_INV_URL_SYNTAX, 0},
      {"ftp://u:p@fw$server/fw/image.bin", IO_INV_URL_SYNTAX, IO_INV_URL_SYNTAX, 0},
      {"ftp://u:p@fw+server/fw/image.bin", IO_INV_URL_SYNTAX, IO_INV_URL_SYNTAX, 0},
      {"ftp://u:p@[fe80::1%eth0]/fw/image.bin", IO_INV_URL_SYNTAX, IO_INV_URL_SYNTAX, 0},
      {"ftp://u:p@10.0.0.9:2x/fw/image.bin", 0, 0, 0},  // the port is not checked to be a number
      {"ftp://u:p@10.0.0.9/" + std::string(600, 'a'), IO_INV_URL_SYNTAX, IO_INV_URL_SYNTAX, IO_INV_URL_SYNTAX},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.url);
    const int valid = url_validate(r.url.c_str(), URL_SCHEME_FTP | URL_SCHEME_TFTP);
    if (r.quotedRc == 0) {
      ASSERT_EQ(valid, URL_OK) << "the row must hold a URL that validates";
    }
    EXPECT_EQ(modburn::check_url(r.url.c_str(), plain), r.plainRc);
    EXPECT_EQ(modburn::check_url(r.url.c_str(), withPassword), r.passwordRc);
    EXPECT_EQ(modburn::check_url(r.url.c_str(), quoted), r.quotedRc);
  }
}

TEST(TypedParts, EveryPartOfAValidatingUrlIsTakenWhole) {
  const std::string dir(200, 'd'), file(200, 'f'), login(40, 'l'), password(40, 'p');
  const std::string url = "ftp://" + login + ":" + password + "@fw-server.lab:21/" + dir + "/" + file;
  ASSERT_LT(url.size(), URL_WORK_SIZE);
  modburn::UrlPieces u;
  ASSERT_EQ(u.read(url.c_str()), URL_OK);
  EXPECT_STREQ(u.scheme.data(), "ftp");
  EXPECT_STREQ(u.server.data(), "fw-server.lab");
  EXPECT_STREQ(u.port.data(), "21");
  EXPECT_EQ(u.login.data(), login);
  EXPECT_EQ(u.password.data(), password);
  EXPECT_EQ(u.directory.data(), dir);
  EXPECT_EQ(u.filename.data(), file);
  EXPECT_EQ(u.path.data(), dir + "/" + file);
  EXPECT_EQ(std::string(u.shown.data()).find(password), std::string::npos);
  EXPECT_NE(modburn::UrlPieces{}.read("ftp:/broken"), URL_OK);
}

// --- Commands and login texts ----------------------------------------------------------------

TEST(Commands, AFormattedCommandFitsWholeOrNotAtAll) {
  const struct {
    std::size_t size;
    std::string text;
    bool fits;
  } rows[] = {
      {10, "123456789", true}, {10, "1234567890", false}, {1, "", true}, {1, "x", false},
      {200, std::string(197, 'a') + "\r\n", true}, {200, std::string(198, 'a') + "\r\n", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text.size());
    std::vector<char> out(r.size, 'x');
    EXPECT_EQ(modburn::format_whole(out.data(), out.size(), "%s", r.text.c_str()), r.fits);
    EXPECT_EQ(std::string(out.data()), r.fits ? r.text : "") << "a refused command leaves nothing to type";
    EXPECT_EQ(modburn::fits(r.size, "%s", r.text.c_str()), r.fits);
  }
}

class StageTools : public LogCapture {
 protected:
  Family family_{.module = "toolflash", .display = "Tool", .target = "Tool switch", .params = {}};
  SwitchRequest req_{"127.0.0.1", "admin", "pw", "ftp://u:p@10.0.0.9/f.bin", false, 2, 0};
};

TEST_F(StageTools, ACommandThatDoesNotFitIsNeverTyped) {
  modburn::Run run(family_, req_);
  Stage st(run, "update");
  EXPECT_STREQ(st.cmdn(10, "%s", "123456789"), "123456789");
  EXPECT_EQ(st.cmdn(10, "%s", "1234567890"), nullptr);
  EXPECT_EQ(testsupport::capture_count("toolflash:update:127.0.0.1: command does not fit in 9 characters\n"), 1);
  EXPECT_NE(st.cmdf("%s\r\n", std::string(197, 'u').c_str()), nullptr);
  EXPECT_EQ(st.cmdf("%s\r\n", std::string(198, 'u').c_str()), nullptr);
  EXPECT_NE(st.cmdn(modburn::kMaxCommand, "%s", std::string(1023, 'c').c_str()), nullptr);
  EXPECT_EQ(st.cmdn(5000, "%s", std::string(1024, 'c').c_str()), nullptr) << "capped at the command buffer";

  // What did not fit reaches neither the session nor the exchange.
  constexpr auto exp_any = modburn::expect("exp_any", ".*");
  testsupport::capture_clear();
  EXPECT_EQ(st.write(nullptr), IO_UPDATE_ERR);
  EXPECT_EQ(st.exchange(exp_any, nullptr, 1), IO_UPDATE_ERR);
  EXPECT_EQ(st.quietExchange(exp_any, nullptr, 1), IO_UPDATE_ERR);
  EXPECT_EQ(testsupport::capture_count("command not typed: it does not fit its buffer\n"), 3);
  EXPECT_EQ(testsupport::capture_count("io_cmd_resp"), 0) << logText();
}

TEST_F(StageTools, AnAnswerLimitCountsAnswersThenFails) {
  modburn::Run run(family_, req_);
  Stage st(run, "update");
  modburn::AnswerLimit q(st, "ftp login prompt", 3, IO_BAD_SERV_LOGIN);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(q.next(), 0) << i;
  EXPECT_EQ(q.next(), IO_BAD_SERV_LOGIN);
  EXPECT_EQ(q.count(), 3);
  EXPECT_EQ(testsupport::capture_count("toolflash:update:127.0.0.1: ftp login prompt: asked again after 3 answers\n"),
            1);
  modburn::AnswerLimit none(st, "never", 0, IO_UPDATE_ERR);
  EXPECT_EQ(none.next(), IO_UPDATE_ERR);
}

TEST_F(StageTools, ModuleStateLivesAsLongAsTheRun) {
  struct Seen {
    bool adminSession;
    int images;
  };
  modburn::Run run(family_, req_);
  EXPECT_FALSE(run.hasState());
  run.state<Seen>().adminSession = true;
  ++run.state<Seen>().images;
  EXPECT_TRUE(run.hasState());
  EXPECT_TRUE(run.state<Seen>().adminSession);
  EXPECT_EQ(run.state<Seen>().images, 1);
  modburn::Run other(family_, req_);
  EXPECT_FALSE(other.state<Seen>().adminSession) << "each run starts from a fresh state";
}

class LoginTexts : public LogCapture {};

TEST_F(LoginTexts, AUserOrPasswordThatCannotBeTypedWholeIsRefused) {
  // An address with nothing listening: a request that passes the check ends
  // as a connect error, one that fails it never connects.
  const std::string fits(197, 'p'), tooLong(198, 'p');
  const char* url = "ftp://u:Ftp-9ass@10.0.0.9/fw/image.bin";
  const struct {
    const char* what;
    ModuleEntry entry;
    std::string user, password;
    int expected;
  } rows[] = {
      {"brocade: 197-character password", brocadeflash, "admin", fits, IO_CONN_ERR},
      {"brocade: 198-character password", brocadeflash, "admin", tooLong, IO_INV_LOGIN},
      {"brocade: 198-character user", brocadeflash, tooLong, "pw", IO_INV_LOGIN},
      {"cisco: 197-character user", ciscoflash, fits, "pw", IO_CONN_ERR},
      {"cisco: 198-character password", ciscoflash, "admin", tooLong, IO_INV_LOGIN},
      {"cisco: 400-character password", ciscoflash, "admin", std::string(400, 'q'), IO_INV_LOGIN},
  };
  for (const auto& r : rows) {
    const SwitchRequest plain{"127.201.250.251", r.user.c_str(), r.password.c_str(), url, false, 0, 0};
    char err[1000];
    EXPECT_EQ(r.entry(&plain, err, sizeof err), r.expected) << r.what << ": " << err;
    EXPECT_EQ(std::string(err).find(r.password), std::string::npos) << r.what;
  }
}

TEST_F(LoginTexts, ADownloadCommandThatCannotBeTypedWholeIsRefusedBeforeConnecting) {
  const std::string longLogin(170, 'l'), longPath(170, 'f');
  const struct {
    const char* what;
    ModuleEntry entry;
    std::string url;
    int expected;
  } rows[] = {
      {"brocade: fitting command", brocadeflash, "ftp://u:p@10.0.0.9/" + std::string(150, 'f'), IO_CONN_ERR},
      {"brocade: path too long for the command", brocadeflash, "ftp://u:p@10.0.0.9/" + longPath, IO_INV_URL_SYNTAX},
      {"brocade: login too long for the command", brocadeflash, "ftp://" + longLogin + ":p@10.0.0.9/f.bin",
       IO_INV_URL_LOGIN},
      {"brocade: password too long for the command", brocadeflash,
       "ftp://u:" + std::string(160, 'p') + "@10.0.0.9/f.bin", IO_INV_URL_LOGIN},
      {"cisco: fitting URL", ciscoflash, "ftp://u:p@10.0.0.9/" + std::string(140, 'f'), IO_CONN_ERR},
      {"cisco: URL too long for the archive command", ciscoflash, "ftp://u:p@10.0.0.9/" + longPath,
       IO_INV_URL_SYNTAX},
  };
  for (const auto& r : rows) {
    const SwitchRequest req{"127.201.250.252", "admin", "pw", r.url.c_str(), false, 0, 0};
    char err[1000];
    EXPECT_EQ(r.entry(&req, err, sizeof err), r.expected) << r.what << ": " << err;
  }
}


// --- Quiet exchanges and loop limits against a simulated console -------------------------------

constexpr auto exp_probe = modburn::expect("exp_probe", "probe answer.*");
constexpr auto exp_kept = modburn::expect("exp_kept", "kept answer.*");
constexpr auto exp_progress = modburn::expect("exp_progress", "progress [\\d]+");

int probeLogin(Stage& st) {
  if (const int rc = st.quietWait(exp_probe, 5); rc < 0) return rc;
  if (const int rc = st.wait(exp_kept, 5); rc < 0) return rc;
  return st.quietExchange(exp_probe, "probe\r", 5) < 0 ? IO_CONN_ERR : 0;
}
int failingUpdate(Stage&) { return IO_UPDATE_ERR; }

int noLogin(Stage&) { return 0; }
// Follows progress lines for at most 100 seconds in all.
int progressUpdate(Stage& st) {
  modburn::LoopLimit limit(st, "progress", 100);
  for (;;) {
    if (const int rc = limit.check(); rc != 0) return rc;
    if (const int rc = st.wait(exp_progress, 10); rc < 0) return rc;
  }
}

constexpr Family kQuiet{.module = "quietflash", .display = "Quiet", .target = "Quiet switch",
                        .params = {.schemes = URL_SCHEME_FTP}, .login = probeLogin, .update = failingUpdate};
constexpr Family kLoop{.module = "loopflash", .display = "Loop", .target = "Loop switch",
                       .params = {.schemes = URL_SCHEME_FTP}, .login = noLogin, .update = progressUpdate};
int quietflash(const SwitchRequest* req, char* errText, int size) {
  return modburn::run_module(kQuiet, req, errText, size);
}
int loopflash(const SwitchRequest* req, char* errText, int size) {
  return modburn::run_module(kLoop, req, errText, size);
}

class QuietSim : public switchtest::ModuleSim {
 protected:
  QuietSim() : ModuleSim(quietflash, "quietflash", "Quiet", "frame") {}
};
class LoopSim : public switchtest::ModuleSim {
 protected:
  LoopSim() : ModuleSim(loopflash, "loopflash", "Loop", "frame") {}
};

TEST_F(QuietSim, AQuietExchangeLeavesTheSwitchTextAloneButKeepsItsLogLines) {
  switchtest::Request r;
  r.debugLevel = 2;
  const switchtest::Outcome o = run(
      "send \"probe answer one\\r\\n\"\nsend \"kept answer two\\r\\n\"\nexpect probe\n"
      "send \"probe answer three\\r\\n\"\nsilence\n",
      r);
  EXPECT_EQ(o.rc, IO_UPDATE_ERR) << o.err << "\n" << o.log;
  EXPECT_EQ(o.err, errorHead(IO_UPDATE_ERR) + "kept answer two\r\n\"");
  EXPECT_EQ(testsupport::capture_count(prefix("connect") + "expect array=exp_probe\n"), 2) << o.log;
  EXPECT_EQ(testsupport::capture_count("telnet_expect matched item 0 (\"probe answer.*\")"), 2) << o.log;
  EXPECT_EQ(o.typed, std::vector<std::string>{"probe"});
}

TEST_F(LoopSim, ALoopLimitEndsASwitchThatPrintsForever) {
  std::string sc;
  for (int i = 0; i < 400; ++i) sc += "send \"progress " + std::to_string(i) + "\\r\\n\"\npause 25\n";
  modburn::set_time_scale(0.01);  // the 100 s limit lasts 1 s
  const auto start = std::chrono::steady_clock::now();
  const switchtest::Outcome o = run(sc + "silence\n");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(o.rc, IO_TIMEOUT) << o.err << "\n" << o.log;
  EXPECT_EQ(testsupport::capture_count(prefix("update") + "progress: no end after 100 seconds\n"), 1) << o.log;
  EXPECT_EQ(o.log.find("exp_progress error="), std::string::npos) << "every wait matched: the limit ended it";
  EXPECT_LT(seconds, 6.0) << "the switch prints for 10 s; the limit must end the loop after about 1 s";
}

}  // namespace
