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
