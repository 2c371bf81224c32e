// The families as the fault tests play them: each family's normal update
// (with its reset where it has one) and what a cut after its last needed
// keystroke may end as.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "simrun.h"
#include "switches/modules.h"
#include "switches/progress.h"

namespace switchtest {

struct FamilyRow {
  const char* family;  // scenario folder; also the test's name
  ModuleEntry entry;
  const char* display;
  const char* scenario;  // the normal update
  bool reboot;
  int modifier;
  const char* url;
  // A cut right after the last time the normal update types this line (its
  // line end left out; null: none) or later may end in success: the
  // dialogue needs nothing more then.
  const char* lastNeeded;
};

inline constexpr const char* kFtpUrl = "ftp://fwuser:Ftp-9ass@10.0.0.9/fw/image.bin";
inline constexpr const char* kTftpUrl = "tftp://10.0.0.9/fw/image.bin";

inline const FamilyRow kFamilies[] = {
    {"brocade", brocadeflash, "Brocade", "success-reboot.scn", true, 0, kFtpUrl, nullptr},
    {"cisco", ciscoflash, "Cisco", "success-reboot.scn", true, 0, kFtpUrl, ""},  // the reload's confirmation
    // The flash erase, printed after the last keystroke, is what makes a lost session a success.
    {"veltra", veltraflash, "Veltra", "success-yes.scn", false, 0, kTftpUrl, nullptr},
    {"intel", intelflash, "Intel", "success-reboot.scn", true, 0, kTftpUrl, nullptr},
    {"sas", sasflash, "SASSwitch", "success.scn", false, 1, kTftpUrl, nullptr},
    {"nortel", nortelflash, "Nortel", "success-ftp.scn", true, 0, kFtpUrl, "y"},  // the reset's confirmation
    {"ciscofc", ciscofcflash, "CiscoFC", "os-tftp-reload.scn", true, 0, kTftpUrl, "y"},  // the reload's confirmation
    {"topspin", topspinflash, "Topspin", "success-reboot.scn", true, 0,
     "ftp://fwuser:Ftp-9ass@10.0.0.9/fw/TopspinOS-2.4.0-build123.img", "yes"},  // the reload's confirmation
    {"qlogic", qlogicflash, "QLogic", "success-reboot.scn", true, 0, kFtpUrl, nullptr},
    {"mcdata", mcdataflash, "McData", "success.scn", false, 0, kFtpUrl, "admin stop"},  // leaving admin mode
    {"ibbridge", ibbridgeflash, "IBBridge", "success-reboot.scn", true, 0, kFtpUrl, "reboot now"},
};

// One progress event as a test keeps it.
struct Event {
  std::string stage;
  modburn::ProgressKind kind;
  long long value;
  std::string text;
};

// Keeps every progress event of an update, and whether one came from
// another thread than the one that made the recorder.
class Recorder final : public modburn::ProgressSink {
 public:
  void report(const modburn::ProgressEvent& e) override {
    if (std::this_thread::get_id() != thread_) otherThread = true;
    events.push_back({e.stage, e.kind, e.value, e.text});
  }
  std::vector<Event> events;
  bool otherThread = false;

 private:
  std::thread::id thread_ = std::this_thread::get_id();
};

// Whatever the console sent: every event came on the update's thread, its
// text is short, escaped (printable ASCII only) and holds no password, and
// the outcome (rc) came once, last.
inline void expectCleanEvents(const Recorder& rec, int rc) {
  EXPECT_FALSE(rec.otherThread);
  ASSERT_FALSE(rec.events.empty());
  for (std::size_t i = 0; i < rec.events.size(); ++i) {
    const Event& e = rec.events[i];
    const bool last = i + 1 == rec.events.size();
    EXPECT_EQ(e.kind == modburn::ProgressKind::Outcome, last) << "event " << i << ": the outcome comes once, last";
    EXPECT_LT(e.text.size(), 200u) << e.text;
    for (unsigned char ch : e.text) EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << "a raw byte in " << e.text;
    for (const char* secret : {kSwitchPassword, kUrlPassword}) EXPECT_EQ(e.text.find(secret), std::string::npos);
  }
  EXPECT_EQ(rec.events.back().value, rc);
}

// The outcome of one played update.
struct Played {
  int rc = 0;
  std::string err;
  switchsim::SessionResult session;
};

// Plays family f's update at debug level 2 against sc on address:23,
// telling progress (when not null) how it goes.
inline Played play(const FamilyRow& f, const std::string& address, const switchsim::Scenario& sc,
                   switchsim::SimOptions opts, modburn::ProgressSink* progress = nullptr) {
  Played out;
  std::string error;
  switchsim::SimulatedSwitch sw;
  opts.accept_timeout_ms = 20000;
  EXPECT_TRUE(sw.start(address, 23, sc, opts, &error)) << error;
  SwitchRequest req{address.c_str(), "admin", kSwitchPassword, f.url, f.reboot, 2, f.modifier};
  req.progress = progress;
  char err[1000] = "";
  out.rc = f.entry(&req, err, sizeof err);
  out.err = err;
  out.session = sw.wait();
  return out;
}

// Loads the family's normal scenario.
inline bool loadNormal(const FamilyRow& f, switchsim::Scenario& sc, std::string& error) {
  return switchsim::load_scenario(switchsim::scenario_path(std::string(f.family) + "/" + f.scenario), sc, error);
}

}  // namespace switchtest
