#include "com/secrets.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using modburn::SecretScope;
using modburn::redact;
using modburn::redact_in_place;

TEST(Secrets, MasksEveryOccurrenceOnlyWhileTheScopeLives) {
  EXPECT_EQ(redact("pw=hunter2 again hunter2"), "pw=hunter2 again hunter2");
  {
    SecretScope scope{"hunter2", ""};
    EXPECT_EQ(redact("pw=hunter2 again hunter2"), "pw=******* again *******");
    char buf[] = "ftp://u:hunter2@srv/f";
    redact_in_place(buf);
    EXPECT_STREQ(buf, "ftp://u:*******@srv/f");
  }
  EXPECT_EQ(redact("hunter2"), "hunter2");
}

TEST(Secrets, LongerSecretWinsAndNestedScopesUnwind) {
  SecretScope outer{"pass"};
  {
    SecretScope inner{"password1"};
    EXPECT_EQ(redact("password1 pass"), "********* ****");
  }
  EXPECT_EQ(redact("password1"), "****word1");
}

TEST(Secrets, AreInvisibleToOtherThreads) {
  SecretScope scope{"s3cret"};
  std::string seen;
  std::thread([&] { seen = redact("s3cret"); }).join();
  EXPECT_EQ(seen, "s3cret");
  EXPECT_EQ(redact("s3cret"), "******");
}

// Every piece of five characters of a secret is masked wherever it stands;
// a secret of fewer characters is masked whole only.
TEST(Secrets, PiecesOfFiveAreMaskedWherever) {
  const struct {
    const char* name;
    const char* text;
    const char* masked;
  } rows[] = {
      {"whole", "pw=Ftp-9ass.", "pw=********."},
      {"wrapped head", "fwuser:Ftp-9 \r", "fwuser:***** \r"},
      {"wrapped tail", "p-9ass@10.0.0.9", "******@10.0.0.9"},
      {"four are no piece", "-9as and 9ass@ and Ftp-", "-9as and 9ass@ and Ftp-"},
      {"overlapping pieces", "xSw1tchx w1tch-P", "x******x *******"},
      {"head cut off", "-9ass@host", "*****@host"},
      {"both in a row", "Ftp-9Sw1tc", "**********"},
      {"short secret whole only", "pass passwd pas", "**** ****wd pas"},
      {"nothing", "no secret here", "no secret here"},
  };
  SecretScope scope{"Ftp-9ass", "Sw1tch-Pw", "pass"};
  for (const auto& row : rows) {
    EXPECT_EQ(redact(row.text), row.masked) << row.name;
    std::string buf = row.text;
    redact_in_place(buf.data());
    EXPECT_EQ(buf, row.masked) << row.name;
  }
}

TEST(Secrets, ATextRegisteredWholeIsMaskedOnlyWhole) {
  SecretScope whole({"user:Ftp-9"}, modburn::SecretMatch::Whole);
  EXPECT_EQ(redact("fwuser:Ftp-9ass user: Ftp-9"), "fw**********ass user: Ftp-9");
}
