// The frame's tools for the dialogues: plain typed URL parts, commands typed
// whole or not at all, login texts that fit their line, quiet exchanges,
// loop and answer limits, literal patterns and the per-run module state.
#include <chrono>
#include <string>
#include <vector>

#include "com/sregex.h"
#include "core/iostatus.h"
#include "simrun.h"
#include "simtable.h"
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
  constexpr auto exp_any = modburn::table("exp_any", modburn::finish(".*", 0));
  testsupport::capture_clear();
  EXPECT_EQ(st.type(nullptr), IO_UPDATE_ERR);
  EXPECT_EQ(st.follow(exp_any, {.type = nullptr, .silence = 1}), IO_UPDATE_ERR);
  EXPECT_EQ(st.expect(exp_any, {.type = nullptr, .silence = 1, .quiet = true}), IO_UPDATE_ERR);
  EXPECT_EQ(testsupport::capture_count("command not typed: it does not fit its buffer\n"), 3);
  EXPECT_EQ(testsupport::capture_count("io_cmd_resp"), 0) << logText();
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


// --- Following a console through tables --------------------------------------------------

constexpr auto exp_probe = modburn::table("exp_probe", modburn::finish("probe answer.*", 0));
constexpr auto exp_kept = modburn::table("exp_kept", modburn::finish("kept answer.*", 0));
constexpr auto exp_progress = modburn::table("exp_progress", modburn::progress("progress [\\d]+"));

int probeLogin(Stage& st) {
  if (const int rc = st.follow(exp_probe, {.silence = 5, .quiet = true}); rc < 0) return rc;
  if (const int rc = st.follow(exp_kept, {.silence = 5}); rc < 0) return rc;
  // Fails once its probes are done, so that the error text shows what the login kept.
  return st.follow(exp_probe, {.type = "probe\r", .silence = 5, .quiet = true}) < 0 ? IO_CONN_ERR : IO_UPDATE_ERR;
}
int failingUpdate(Stage&) { return IO_UPDATE_ERR; }

int noLogin(Stage&) { return 0; }
// Follows progress lines for at most 100 seconds in all.
int progressUpdate(Stage& st) { return st.follow(exp_progress, {.limit = 100, .name = "progress"}); }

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

// --- What each kind of row does: a family whose update follows the table
// named by the URL's file name, played against a scripted console per row.

struct Ticks {
  int count = 0;
};
int tick(Stage&, Ticks& t) {
  ++t.count;
  return modburn::kReadOn;
}
int threeTicks(Stage&, Ticks& t) { return t.count == 3 ? 0 : IO_UPDATE_ERR; }

using modburn::answer;
using modburn::call;
using modburn::finish;
using modburn::progress;
using modburn::table;
using modburn::version;

constexpr auto exp_answers = table("exp_answers",
                                   answer("Continue\\?", "y\r").times(2, IO_BAD_SERV_LOGIN, "continue question"),
                                   finish("Done", 0));
constexpr auto exp_listing = table("exp_listing", version("Version .*", "FW Version"), finish("sw#", 0));
constexpr auto exp_ticks = table("exp_ticks", call<tick>("tick"), call<threeTicks>("Done"));
constexpr auto exp_noted = table("exp_noted", progress("step .*").logs(1, "Progress: %s\n"),
                                 finish("Error: .*", IO_FILE_NOT_FOUND).logs(0, "failed: %s\n"), finish("Done", 0));
// The firewall first: its banner may say "login" too.
constexpr auto exp_login = table("exp_login", modburn::firewall(), finish("login:", 0));
constexpr auto exp_password = table("exp_password", finish("Password:", 0));
constexpr auto exp_prompt = table("exp_prompt", finish("sw#", 0),
                                  finish(".*incorrect", IO_BAD_SWITCH_LOGIN).logs(0, "refused: \"%s\"\n"));
constexpr modburn::LoginStep kSteps[] = {
    {.rows = exp_login, .reached = "have login prompt\n"},
    {.rows = exp_password, .typed = modburn::Typed::User, .expected = 0, .reached = "have Password prompt\n"},
    {.rows = exp_prompt, .typed = modburn::Typed::Password},
};

bool named(Stage& st, const char* file) { return std::string(st.run.url.filename.data()) == file; }

int tableLogin(Stage& st) {
  const std::string url = st.run.req.fileurl;
  return url.find("/login") != std::string::npos ? modburn::login_steps(st, kSteps) : 0;
}

int tableUpdate(Stage& st) {
  if (named(st, "answers.bin")) return st.follow(exp_answers, {.type = "start\r"});
  if (named(st, "listing.bin")) {
    const int rc = st.follow(exp_listing, {.type = "show version\r", .name = "listing", .lines = 3});
    for (const std::string& v : st.run.versions) st.log(0, "kept <%s>\n", v.c_str());
    return rc;
  }
  if (named(st, "ticks.bin")) {
    Ticks t;
    return st.follow(exp_ticks, {}, t);
  }
  if (named(st, "no-context.bin")) return st.follow(exp_ticks, {});
  if (named(st, "untyped.bin")) return st.follow(exp_answers, {.type = nullptr});
  if (named(st, "noted.bin")) return st.follow(exp_noted, {.type = "go\r"});
  return 0;
}

constexpr Family kTables{.module = "tableflash", .display = "Tables", .target = "Tables switch",
                         .params = {.schemes = URL_SCHEME_FTP}, .login = tableLogin, .update = tableUpdate};
int tableflash(const SwitchRequest* req, char* errText, int size) {
  return modburn::run_module(kTables, req, errText, size);
}

class FollowTable : public switchtest::TableSim {
 protected:
  FollowTable() : TableSim(tableflash, "tableflash", "Tables", "frame") {}
};

TEST_F(FollowTable, EveryKindOfRowDoesWhatItSays) {
  const struct {
    const char* what;
    const char* file;  // the URL's file name: the table followed
    std::string scenario;
    int expected;
    std::vector<std::string> typed;
    std::vector<std::string> lines;  // log lines of the run (after "tableflash:<stage>:<address>: ")
  } rows[] = {
      {"an answer row types its text, a finish row ends", "answers.bin",
       "expect start\nsend \"Continue?\\r\\n\"\nexpect y\nsend \"Done\\r\\n\"\n", 0, {"start", "y"}, {}},
      {"an answer row fires at most its times", "answers.bin",
       "expect start\nsend \"Continue?\\r\\n\"\nexpect y\nsend \"Continue?\\r\\n\"\nexpect y\n"
       "send \"Continue?\\r\\n\"\nsilence\n",
       IO_BAD_SERV_LOGIN, {"start", "y", "y"}, {"update:%: continue question: asked again after 2 answers\n"}},
      {"version rows keep their lines", "listing.bin",
       "expect show version\nsend \"Version 1.2.3\\r\\nVersion 4.5\\r\\nsw#\"\n", 0, {"show version"},
       {"update:%: FW Version: Version 1.2.3\n", "update:%: kept <FW Version: Version 4.5>\n"}},
      {"a follow matches at most its lines", "listing.bin",
       "expect show version\nsend \"Version 1\\r\\nVersion 2\\r\\nVersion 3\\r\\nVersion 4\\r\\nsw#\"\n",
       IO_TIMEOUT, {"show version"}, {"update:%: listing: no end after 3 lines\n"}},
      {"call rows share the follow's context", "ticks.bin", "send \"tick\\r\\ntick\\r\\ntick\\r\\nDone\\r\\n\"\n", 0,
       {}, {}},
      {"a call row without its context fails", "no-context.bin", "send \"tick\\r\\n\"\nsilence\n", IO_UPDATE_ERR, {},
       {"update:%: exp_ticks: row \"tick\" needs a context this follow does not have\n"}},
      {"a command that did not fit is not typed", "untyped.bin", "silence\n", IO_UPDATE_ERR, {},
       {"update:%: command not typed: it does not fit its buffer\n"}},
      {"rows log their line, escaped", "noted.bin",
       "expect go\nsend \"step one\\r\\nError: no such file\\tfw.bin\\r\\n\"\n", IO_FILE_NOT_FOUND, {"go"},
       {"update:%: Progress: step one\n", "update:%: failed: Error: no such file\\tfw.bin\n"}},
      {"login steps type the user and the password", "login/ok.bin",
       "send \"login: \"\nexpect admin\nsend \"Password: \"\nexpect Sw1tch-Pw\nsend \"sw# \"\n", 0,
       {"admin", "Sw1tch-Pw"}, {"connect:%: have login prompt\n", "connect:%: have Password prompt\n"}},
      {"a firewall is never given the credentials", "login/fw.bin", "send \"Firewall login: \"\nsilence\n",
       IO_CONN_ERR, {}, {"connect:%: PROBABLE FIREWALL INTERCEPT - NEED TO AUTHENTICATE\n"}},
      {"a refused password", "login/refused.bin",
       "send \"login: \"\nexpect admin\nsend \"Password: \"\nexpect Sw1tch-Pw\nsend \"Login incorrect\\r\\n\"\nsilence\n",
       IO_BAD_SWITCH_LOGIN, {"admin", "Sw1tch-Pw"}, {"connect:%: refused: \"Login incorrect\"\n"}},
  };
  modburn::set_time_scale(0.05);
  std::vector<switchtest::TableRow> plays;
  for (const auto& r : rows) {
    switchtest::Request req;
    req.debugLevel = 2;
    req.url = std::string("ftp://u:Ftp-9ass@10.0.0.9/") + r.file;
    plays.push_back({r.scenario + "\n", req});
  }
  const std::vector<switchtest::TableRun> runs = playAll(plays);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const auto& r = rows[i];
    const switchtest::TableRun& p = runs[i];
    SCOPED_TRACE(r.what);
    EXPECT_EQ(p.o.rc, r.expected) << p.o.err;
    EXPECT_EQ(p.o.typed, r.typed);
    for (std::string line : r.lines) {
      line.replace(line.find('%'), 1, p.address);
      EXPECT_NE(p.o.log.find("tableflash:" + line), std::string::npos) << line << "\n" << p.o.log;
    }
  }
}

}  // namespace
