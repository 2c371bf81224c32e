#include "com/secrets.h"

#include <gtest/gtest.h>

#include <cstdarg>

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

namespace {
int formatInto(char* buf, std::size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int formatInto(char* buf, std::size_t size, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int n = modburn::format_masked(buf, size, format, ap);
  va_end(ap);
  return n;
}
}  // namespace

TEST(Secrets, FormattedEntriesAreMaskedBeforeTheyAreCut) {
  SecretScope scope{"topsecret"};
  char buf[12];
  // The cut falls inside the secret: not even its first characters survive.
  EXPECT_EQ(formatInto(buf, sizeof buf, "pw=%s!", "topsecret"), 13);
  EXPECT_STREQ(buf, "pw=********");
  EXPECT_EQ(formatInto(buf, sizeof buf, "%s", "topsecret"), 9);
  EXPECT_STREQ(buf, "*********");
  EXPECT_EQ(formatInto(buf, sizeof buf, "%d-%s", 42, "ok"), 5);
  EXPECT_STREQ(buf, "42-ok");
}
