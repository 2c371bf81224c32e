// Versions requests of every family against its simulated console: the
// listing comes back as data at debug level 0 and types nothing but the
// login and the listing; after an update with a restart the next session
// lists the new version, unless the image did not take; and a listing that
// fails, loses its session or never ends is a failure, never some versions.
// Every row plays against a switch of its own, all at once.
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "families.h"

namespace {

using switchtest::FamilyRow;
using switchtest::kFamilies;
using switchtest::kSwitchPassword;
using Lines = std::vector<std::string>;

// A family's update with a restart, and the version its image installs.
struct Restart {
  const char* family;
  const char* scenario;
  bool reboot;
  const char* url;
  const char* installed;
};

const FamilyRow& familyRow(const char* name) {
  for (const FamilyRow& f : kFamilies) {
    if (std::string(f.family) == name) return f;
  }
  throw std::invalid_argument(name);
}

// The families whose normal update does not restart them play one that does.
const Restart kRestarts[] = {
    {"brocade", "success-reboot.scn", true, switchtest::kFtpUrl, "image"},
    {"cisco", "success-reboot.scn", true, switchtest::kFtpUrl, "image"},
    {"veltra", "success-yes.scn", false, switchtest::kTftpUrl, "image"},  // restarts by itself
    {"intel", "success-reboot.scn", true, switchtest::kTftpUrl, "image"},
    {"sas", "success.scn", false, switchtest::kTftpUrl, "image"},  // restarts its firmware by itself
    {"nortel", "success-ftp.scn", true, switchtest::kFtpUrl, "image"},
    {"ciscofc", "os-tftp-reload.scn", true, switchtest::kTftpUrl, "image"},
    {"topspin", "success-reboot.scn", true, "ftp://fwuser:Ftp-9ass@10.0.0.9/fw/TopspinOS-2.4.0-build123.img",
     "TopspinOS-2.4.0/build123"},
    {"qlogic", "success-reboot.scn", true, switchtest::kFtpUrl, "image"},
    {"mcdata", "success-reboot.scn", true, switchtest::kFtpUrl, "image"},
    {"ibbridge", "success-reboot.scn", true, switchtest::kFtpUrl, "image"},
};

struct Listed {
  int rc = 0;
  std::string err;
  Lines versions;
};

// A versions request (modifier 1: the switch itself).
Listed listVersions(const FamilyRow& f, const std::string& address, int debugLevel, int modifier = 1) {
  Listed out;
  SwitchRequest req{address.c_str(), "admin", kSwitchPassword, nullptr, false, debugLevel, modifier};
  req.versions = &out.versions;
  char err[1000] = "";
  out.rc = f.entry(&req, err, sizeof err);
  out.err = err;
  return out;
}

// The version lines of after that differ from those of before, line by line.
Lines changed(const Lines& before, const Lines& after) {
  Lines out;
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (i >= before.size() || after[i] != before[i]) out.push_back(after[i]);
  }
  return out;
}

// Runs each job on a thread of its own and waits for all.
void allAtOnce(std::size_t n, const std::function<void(std::size_t)>& job) {
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < n; ++i) threads.emplace_back(job, i);
  for (auto& t : threads) t.join();
}

class Versions : public switchtest::LogCapture {
 protected:
  void SetUp() override {
    LogCapture::SetUp();
    modburn::set_time_scale(0.2);
    modburn::set_gap_scale(0.2);
  }
};

// Per family and image: the listing at debug level 0 before the update, the
// update with its restart, the listing at debug level 2 after it.
TEST_F(Versions, AfterARestartTheNextSessionListsTheNewVersionUnlessTheImageDidNotTake) {
  struct Row {
    const Restart* r;
    bool taken;
    std::string address;
    Listed before, after;
    int updated = 0;
    std::string updateErr;
    std::vector<switchsim::SessionResult> sessions;
  };
  std::vector<Row> rows;
  for (const Restart& r : kRestarts) {
    for (bool taken : {true, false}) {
      Row row{};
      row.r = &r;
      row.taken = taken;
      row.address = switchtest::testAddress(220 + static_cast<int>(rows.size()));
      rows.push_back(row);
    }
  }
  allAtOnce(rows.size(), [&](std::size_t i) {
    Row& row = rows[i];
    const FamilyRow& f = familyRow(row.r->family);
    switchsim::Scenario sc;
    std::string error;
    ASSERT_TRUE(switchsim::load_scenario(switchsim::scenario_path(std::string(f.family) + "/" + row.r->scenario), sc,
                                         error))
        << error;
    if (!row.taken) {
      ASSERT_TRUE(switchsim::apply_option(sc, "image-not-taken", error)) << error;
    }
    switchsim::SimulatedSwitch sw;
    switchsim::SimOptions opts;
    opts.sessions = 3;
    opts.accept_timeout_ms = 20000;
    ASSERT_TRUE(sw.start(row.address, 23, sc, opts, &error)) << error;
    row.before = listVersions(f, row.address, 0);
    const SwitchRequest req{row.address.c_str(), "admin", kSwitchPassword, row.r->url, row.r->reboot, 2, f.modifier};
    char err[1000] = "";
    row.updated = f.entry(&req, err, sizeof err);
    row.updateErr = err;
    row.after = listVersions(f, row.address, 2);
    row.sessions = sw.wait_all();
  });
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.r->family) + (row.taken ? "" : ", image not taken"));
    ASSERT_EQ(row.before.rc, 0) << row.before.err;
    ASSERT_EQ(row.updated, 0) << row.updateErr;
    ASSERT_EQ(row.after.rc, 0) << row.after.err;
    ASSERT_EQ(row.sessions.size(), 3u);
    EXPECT_FALSE(row.before.versions.empty());
    if (row.taken) {
      // The lines that show the running image show the new one; the others stay.
      const Lines news = changed(row.before.versions, row.after.versions);
      EXPECT_FALSE(news.empty());
      for (const std::string& line : news) EXPECT_NE(line.find(row.r->installed), std::string::npos) << line;
    } else {
      EXPECT_EQ(row.after.versions, row.before.versions);
    }
    // Nothing but the login and the listing: what the update types first.
    const Lines listed = row.sessions[0].lines();
    const Lines updated = row.sessions[1].lines();
    ASSERT_LT(listed.size(), updated.size());
    EXPECT_EQ(Lines(updated.begin(), updated.begin() + static_cast<long>(listed.size())), listed);
    EXPECT_TRUE(row.sessions[0].client_closed);
  }
}

// A listing that the switch refuses, cuts short by closing the session after
// the last listing command, or never ends: a failure quoting the switch,
// never the versions listed before it went wrong. A refused listing ends as
// one without a version line; Veltra waits for a screen that never comes.
TEST_F(Versions, AListingThatFailsDropsOrNeverEndsIsAFailure) {
  enum class How { Refused, Dropped, Endless };
  struct Row {
    std::size_t family;  // index into kFamilies
    How how;
    std::string address;
    Listed listed;
    switchsim::SessionResult session;
  };
  // The lines a whole listing types, per family.
  std::vector<std::size_t> typed(std::size(kFamilies));
  allAtOnce(std::size(kFamilies), [&](std::size_t i) {
    switchsim::Scenario sc;
    std::string error;
    ASSERT_TRUE(switchtest::loadNormal(kFamilies[i], sc, error)) << error;
    switchsim::SimulatedSwitch sw;
    const std::string address = switchtest::testAddress(240 + static_cast<int>(i));
    ASSERT_TRUE(sw.start(address, 23, sc, {}, &error)) << error;
    ASSERT_EQ(listVersions(kFamilies[i], address, 0).rc, 0);
    typed[i] = sw.wait().received.size();
  });
  std::vector<Row> rows;
  for (std::size_t f = 0; f < std::size(kFamilies); ++f) {
    for (How how : {How::Refused, How::Dropped, How::Endless}) {
      Row row{};
      row.family = f;
      row.how = how;
      row.address = switchtest::testAddress(220 + static_cast<int>(rows.size()));
      rows.push_back(row);
    }
  }
  modburn::set_time_scale(0.05);
  allAtOnce(rows.size(), [&](std::size_t i) {
    Row& row = rows[i];
    const FamilyRow& f = kFamilies[row.family];
    switchsim::Scenario sc;
    std::string error;
    ASSERT_TRUE(switchtest::loadNormal(f, sc, error)) << error;
    switchsim::SimOptions opts;
    opts.accept_timeout_ms = 20000;
    opts.stall_max_ms = 60000;  // the library must end it long before
    if (row.how == How::Refused) {
      ASSERT_TRUE(switchsim::apply_option(sc, "listing-fails", error)) << error;
    } else {
      opts.fault = row.how == How::Dropped ? switchsim::Fault::Close : switchsim::Fault::Chatter;
      opts.fault_after_lines = static_cast<int>(typed[row.family]);
    }
    switchsim::SimulatedSwitch sw;
    ASSERT_TRUE(sw.start(row.address, 23, sc, opts, &error)) << error;
    row.listed = listVersions(f, row.address, 2);
    row.session = sw.wait();
  });
  const std::string log = logText();
  for (const Row& row : rows) {
    static const char* const kHow[] = {"refused", "dropped", "endless"};
    const FamilyRow& f = kFamilies[row.family];
    SCOPED_TRACE(std::string(f.family) + ", " + kHow[static_cast<int>(row.how)]);
    const bool waits = row.how == How::Endless || (row.how == How::Refused && std::string(f.family) == "veltra");
    const int expected = waits ? IO_TIMEOUT : row.how == How::Dropped ? IO_CONN_LOST : IO_UPDATE_ERR;
    EXPECT_EQ(row.listed.rc, expected) << row.listed.err;
    EXPECT_TRUE(row.listed.versions.empty());
    const std::string head = std::string("Error: ") + f.display + " switch=" + row.address + ": " +
                             err2String(expected) + " \nSWITCH TEXT=\n\"";
    EXPECT_EQ(row.listed.err.rfind(head, 0), 0u) << row.listed.err;
    if (row.how == How::Refused && !waits) {
      EXPECT_NE(row.listed.err.find("the software inventory cannot be read"), std::string::npos) << "the switch's own words: " << row.listed.err;
    }
    EXPECT_EQ(row.session.fault_fired, row.how != How::Refused);
    EXPECT_EQ(row.listed.err.find(kSwitchPassword), std::string::npos);
  }
  EXPECT_EQ(log.find(kSwitchPassword), std::string::npos);
}

// A versions request is refused before any connection as an update is, the
// URL aside: the address, the login, the debug level and what the family's
// last rule can judge without a URL (SAS's target, QLogic's user name).
TEST_F(Versions, RefusedBeforeConnectingAsAnUpdateIs) {
  const std::string longUser(190, 'u');
  const struct {
    const char* family;
    const char* address;
    const char* user;
    int debugLevel;
    int modifier;
    int expected;
  } rows[] = {
      {"brocade", nullptr, "admin", 0, 1, IO_INV_IP},
      {"brocade", "127.0.0.1", "", 0, 1, IO_INV_LOGIN},
      {"brocade", "127.0.0.1", "admin", 3, 1, IO_BAD_PARAMS},
      {"sas", "127.0.0.1", "admin", 0, 0, IO_INV_MOD},
      {"sas", "127.0.0.1", "admin", 0, 4, IO_INV_MOD},
      {"qlogic", "127.0.0.1", longUser.c_str(), 0, 1, IO_INV_LOGIN},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.family) + " " + std::to_string(row.expected));
    Lines versions = {"left alone"};
    SwitchRequest req{row.address, row.user, kSwitchPassword, nullptr, false, row.debugLevel, row.modifier};
    req.versions = &versions;
    char err[1000] = "";
    EXPECT_EQ(familyRow(row.family).entry(&req, err, sizeof err), row.expected) << err;
    EXPECT_EQ(versions, Lines{"left alone"});
  }
  EXPECT_EQ(logText().find("telnet_open"), std::string::npos) << "nothing connected";
}

// SAS lists the target its modifier names: the switch, or a storage module.
TEST_F(Versions, SasListsTheTargetOfItsModifier) {
  const struct {
    const char* scenario;
    int modifier;
    Lines versions;
  } rows[] = {
      {"success.scn", 1, {"Active FW Version: Firmware Version: 3.2.1-sim"}},
      {"sm1.scn", 2, {"Active DSS1 FW Version: Firmware Revision: 5.0.1-sim"}},
      {"sm2.scn", 3, {"Active DSS2 FW Version: Firmware Revision: 5.0.2-sim"}},
  };
  std::vector<Listed> listed(std::size(rows));
  allAtOnce(std::size(rows), [&](std::size_t i) {
    switchsim::Scenario sc;
    std::string error;
    ASSERT_TRUE(switchsim::load_scenario(switchsim::scenario_path(std::string("sas/") + rows[i].scenario), sc, error));
    switchsim::SimulatedSwitch sw;
    const std::string address = switchtest::testAddress(220 + static_cast<int>(i));
    ASSERT_TRUE(sw.start(address, 23, sc, {}, &error)) << error;
    listed[i] = listVersions(familyRow("sas"), address, 1, rows[i].modifier);
  });
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].modifier);
    EXPECT_EQ(listed[i].rc, 0) << listed[i].err;
    EXPECT_EQ(listed[i].versions, rows[i].versions);
  }
}

}  // namespace
