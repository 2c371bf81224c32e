// Check-only requests: the module runs its parameter check, gives its verdict
// and opens nothing, for every family the registry serves.
#include <chrono>
#include <string>

#include "core/iostatus.h"
#include "fixture.h"
#include "switches/modules.h"
#include "switches/switches.h"

namespace {

using switchtest::LogCapture;

class CheckOnly : public LogCapture {};

struct Row {
  const char* what;
  int switchType;
  const char* ip;  // "test": the test's own loopback address, where nothing listens
  const char* user;
  const char* password;
  const char* url;
  int debugLevel;
  int expected;
};

struct Verdict {
  int rc;
  long long millis;
  int descriptorsBefore;
  int descriptorsAfter;
  std::string err;
};

Verdict runCheck(ModuleEntry entry, const SwitchRequest& req) {
  char err[1000] = "";
  Verdict v{};
  v.descriptorsBefore = switchtest::openDescriptors();
  const auto start = std::chrono::steady_clock::now();
  v.rc = entry(&req, err, sizeof err);
  v.millis = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  v.descriptorsAfter = switchtest::openDescriptors();
  v.err = err;
  return v;
}

TEST_F(CheckOnly, GivesTheParameterVerdictWithoutConnecting) {
  const std::string here = switchtest::testAddress(77);
  const char* ftp = "ftp://fw:Ftp-9ass@10.0.0.9/fw/image.bin";
  const Row rows[] = {
      {"brocade: a sound request passes", 6, "test", "admin", "Sw1tch-Pw", ftp, 2, 0},
      {"brocade: no address", 6, nullptr, "admin", "pw", ftp, 0, IO_INV_IP},
      {"brocade: address with a port", 6, "10.1.1.1:23", "admin", "pw", ftp, 0, IO_INV_IP},
      {"brocade: empty password", 6, "test", "admin", "", ftp, 0, IO_INV_LOGIN},
      {"brocade: TFTP", 6, "test", "admin", "pw", "tftp://10.0.0.9/fw/image.bin", 0, IO_INV_URL_SCHEME},
      {"brocade: FTP without login", 6, "test", "admin", "pw", "ftp://10.0.0.9/fw/image.bin", 0, IO_INV_URL_LOGIN},
      {"brocade: debug level 3", 6, "test", "admin", "pw", ftp, 3, IO_BAD_PARAMS},
      {"cisco: a sound TFTP request passes", 1, "test", "admin", "Sw1tch-Pw", "tftp://10.0.0.9/ios/c3750.bin", 1, 0},
      {"cisco: no password", 1, "test", "admin", nullptr, ftp, 0, IO_INV_LOGIN},
      {"cisco: HTTP", 1, "test", "admin", "pw", "http://10.0.0.9/fw/image.bin", 0, IO_INV_URL_SCHEME},
      {"cisco: bad URL syntax", 1, "test", "admin", "pw", "ftp://", 0, IO_INV_URL_SYNTAX},
  };
  for (const Row& r : rows) {
    const ModuleEntry entry = switch_module_for(r.switchType);
    ASSERT_NE(entry, nullptr) << r.what;
    const char* ip = r.ip != nullptr && std::string(r.ip) == "test" ? here.c_str() : r.ip;
    const SwitchRequest req{ip, r.user, r.password, r.url, true, r.debugLevel, 0, true};
    testsupport::capture_clear();
    const Verdict v = runCheck(entry, req);
    EXPECT_EQ(v.rc, r.expected) << r.what << ": " << v.err;
    EXPECT_EQ(v.descriptorsAfter, v.descriptorsBefore) << r.what << ": a descriptor was opened or left open";
    EXPECT_LT(v.millis, 500) << r.what << ": a check must not wait for anything";
    const std::string log = logText();
    EXPECT_EQ(log.find("connecting to"), std::string::npos) << r.what << ":\n" << log;
    EXPECT_EQ(log.find("telnet_open"), std::string::npos) << r.what << ":\n" << log;
    if (r.expected == 0) {
      EXPECT_EQ(v.err, "") << r.what;
    } else {
      EXPECT_NE(v.err.find(err2String(r.expected)), std::string::npos) << r.what << ": " << v.err;
    }
  }
}

// Every family with a module: the refusals that the fixed order of the
// parameter check gives to any family are the same with and without
// checkOnly, and a check-only run opens nothing.
TEST_F(CheckOnly, EveryServedFamilyRefusesAsItsUpdateWould) {
  const std::string here = switchtest::testAddress(78);
  const char* ftp = "ftp://fw:Ftp-9ass@10.0.0.9/fw/image.bin";
  const Row refusals[] = {
      {"no address", 0, nullptr, "admin", "pw", ftp, 0, IO_INV_IP},
      {"no user", 0, "test", nullptr, "pw", ftp, 0, IO_INV_LOGIN},
      {"no URL", 0, "test", "admin", "pw", nullptr, 0, IO_MISSING_URL},
      {"HTTP URL", 0, "test", "admin", "pw", "http://10.0.0.9/fw/image.bin", 0, IO_INV_URL_SCHEME},
      {"debug level 7", 0, "test", "admin", "pw", ftp, 7, IO_BAD_PARAMS},
      // A control character would type more than the login on the switch.
      {"line end in the password", 0, "test", "admin", "pw\r\nreload", ftp, 0, IO_INV_LOGIN},
      {"line feed in the user name", 0, "test", "admin\nshow", "pw", ftp, 0, IO_INV_LOGIN},
      {"ESC in the password", 0, "test", "admin", "p\x1bw", ftp, 0, IO_INV_LOGIN},
      {"DEL in the user name", 0, "test", "ad\x7fmin", "pw", ftp, 0, IO_INV_LOGIN},
  };
  int served = 0;
  for (int type = 1; type <= 11; ++type) {
    const ModuleEntry entry = switch_module_for(type);
    if (entry == nullptr) continue;
    ++served;
    for (const Row& r : refusals) {
      const char* ip = r.ip != nullptr ? here.c_str() : nullptr;
      const int modifier = type == 11 ? 1 : 0;
      // The families that fetch by TFTP alone get a TFTP URL where the row's URL is the good one.
      const bool tftpOnly = type == 2 || type == 8 || type == 11;
      const char* url = r.url == ftp && tftpOnly ? "tftp://10.0.0.9/fw/image.bin" : r.url;
      const SwitchRequest update{ip, r.user, r.password, url, false, r.debugLevel, modifier};
      const SwitchRequest check{ip, r.user, r.password, url, false, r.debugLevel, modifier, true};
      char err[1000] = "";
      const int updateVerdict = entry(&update, err, sizeof err);
      const Verdict v = runCheck(entry, check);
      EXPECT_EQ(v.rc, updateVerdict) << "family " << type << ": " << r.what;
      EXPECT_EQ(v.rc, r.expected) << "family " << type << ": " << r.what << ": " << v.err;
      EXPECT_EQ(v.err, err) << "family " << type << ": " << r.what;
      EXPECT_EQ(v.descriptorsAfter, v.descriptorsBefore) << "family " << type << ": " << r.what;
    }
  }
  EXPECT_GE(served, 2);
}

}  // namespace
