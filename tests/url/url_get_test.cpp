// Component getters, composers and the masked form of firmware URLs.
#include "url/url.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using Getter = int (*)(const char*, char*, std::size_t);

struct GetRow {
  const char* name;
  Getter get;
  const char* url;
  int rc;
  const char* text = nullptr;  // expected buffer contents on URL_OK
};

#define G(fn) #fn, fn

TEST(UrlGet, CopiesOneComponent) {
  const GetRow rows[] = {
      {G(url_get_scheme), "tftp://host/f", URL_OK, "tftp"},
      {G(url_get_scheme), "host/f", URL_BAD_SCHEME_SYNTAX},
      {G(url_get_authority), "ftp://u:p@h:21/f", URL_OK, "u:p@h:21"},
      {G(url_get_authority), "ftp://host", URL_BAD_SERVER},
      {G(url_get_authority), "ftp:/host/f", URL_BAD_SCHEME_SYNTAX},
      {G(url_get_path), "ftp://host/dir/file.bin;type=i", URL_OK, "dir/file.bin;type=i"},
      {G(url_get_path), "ftp://host/f", URL_BAD_PATH},
      {G(url_get_path), "ftp://host/", URL_BAD_PATH},
      {G(url_get_path), "ftp://host/ab;", URL_BAD_PATH},
      {G(url_get_path), "ftp://host/ab;?x", URL_BAD_PATH},
      {G(url_get_path), "ftp://host/f?x", URL_BAD_PATH},
      {G(url_get_path), "ftp://host/ab?", URL_BAD_PATH},
      {G(url_get_path), "ftp://host/?x", URL_OK, ""},
      {G(url_get_path), "ftp://host/ab#x", URL_OK, "ab"},
      {G(url_get_path), "ftp://host/a;b?x", URL_OK, "a;b"},
      {G(url_get_query), "ftp://host/p?a#b", URL_OK, "a"},
      {G(url_get_query), "ftp://host/p?#b", URL_BAD_QUERY},
      {G(url_get_query), "ftp://host/p?", URL_BAD_QUERY},
      {G(url_get_query), "ftp://host/p", URL_OK, ""},
      {G(url_get_query), "ftp://host/p#a?b", URL_OK, "b"},
      {G(url_get_query), "ftp://host", URL_BAD_SERVER},
      {G(url_get_fragment), "ftp://host/p?a#b", URL_OK, "b"},
      {G(url_get_fragment), "ftp://host/p?#b", URL_OK, "b"},
      {G(url_get_fragment), "ftp://host/p#", URL_BAD_FRAGMENT},
      {G(url_get_fragment), "ftp://host/p#x#y", URL_OK, "x#y"},
      {G(url_get_fragment), "ftp://host/p", URL_OK, ""},
      {G(url_get_server), "ftp://[fe80::1]:21/f", URL_OK, "fe80::1"},
      {G(url_get_server), "ftp://u:p@@host:21/f", URL_OK, "host"},
      {G(url_get_server), "ftp:///f", URL_BAD_SERVER},
      {G(url_get_server), "ftp://[h/f", URL_BAD_SERVER},
      {G(url_get_port), "ftp://[fe80::1]:21/f", URL_OK, "21"},
      {G(url_get_port), "ftp://host/f", URL_OK, ""},
      {G(url_get_login), "ftp://user:a@b@host/f", URL_OK, "user"},
      {G(url_get_login), "tftp://host/f", URL_OK, ""},
      {G(url_get_password), "ftp://user:a@b@host/f", URL_OK, "a@b"},
      {G(url_get_password), "tftp://host/f", URL_OK, ""},
      {G(url_get_password), "ftp://:pw@host/f", URL_BAD_SERVER},
      {G(url_get_directory), "ftp://host/file.bin", URL_OK, ""},
      {G(url_get_directory), "ftp://host/a/b/file.bin", URL_OK, "a/b"},
      {G(url_get_filename), "ftp://host/a/b/file.bin", URL_OK, "file.bin"},
      {G(url_get_filename), "ftp://host/file.bin", URL_OK, "file.bin"},
      {G(url_get_filename), "ftp://host/dir/", URL_OK, ""},
      {G(url_get_filename), "ftp://host/f", URL_BAD_PATH},
      {G(url_get_modifier), "ftp://host/d/f.bin;type=i?q", URL_OK, "type=i"},
      {G(url_get_modifier), "ftp://host/d/f.bin", URL_OK, ""},
      {G(url_get_modifier), "ftp://host/;type=i", URL_BAD_PATH},
  };
  for (const GetRow& r : rows) {
    SCOPED_TRACE(std::string(r.name) + " " + r.url);
    char buf[64];
    std::memset(buf, '#', sizeof buf);
    buf[sizeof buf - 1] = '\0';
    const std::string before = buf;
    ASSERT_EQ(r.get(r.url, buf, sizeof buf), r.rc);
    EXPECT_EQ(std::string(buf), r.rc == URL_OK ? std::string(r.text) : before);
  }
}

TEST(UrlGet, ArgumentChecksComeFirstInOrder) {
  const Getter all[] = {url_get_scheme,   url_get_authority, url_get_path,      url_get_query,
                        url_get_fragment, url_get_server,    url_get_port,      url_get_login,
                        url_get_password, url_get_directory, url_get_filename,  url_get_modifier};
  char buf[8] = "keep";
  for (Getter get : all) {
    EXPECT_EQ(get(nullptr, nullptr, 0), URL_BAD_SYNTAX);
    EXPECT_EQ(get("", buf, sizeof buf), URL_BAD_SYNTAX);
    EXPECT_EQ(get("not a url", nullptr, 8), URL_BAD_RECEPTACLE);
    EXPECT_EQ(get("ftp://u:p@h/d/f;m?q#f", buf, 0), URL_BAD_RECEPTACLE);
    EXPECT_STREQ(buf, "keep");
  }
}

TEST(UrlGet, CutsToTheBufferButParsesTheWholeComponent) {
  char buf[3];
  EXPECT_EQ(url_get_scheme("tftp://host/f", buf, sizeof buf), URL_OK);
  EXPECT_STREQ(buf, "tf");
  EXPECT_EQ(url_get_password("ftp://u:secret@host/f", buf, 1), URL_OK);
  EXPECT_STREQ(buf, "");
  // An authority or path longer than the working copy is refused, not split cut:
  // a cut authority would turn the password's start into a "port".
  const std::string pw(600, 'p');
  const std::string longAuth = "ftp://u:" + pw + "@host/f.bin";
  char big[1024];
  EXPECT_EQ(url_get_port(longAuth.c_str(), big, sizeof big), URL_BAD_SERVER);
  EXPECT_EQ(url_get_authority(longAuth.c_str(), big, sizeof big), URL_OK);
  EXPECT_EQ(std::strlen(big), 607u);
  const std::string longPath = "ftp://host/" + std::string(511, 'd') + "/f.bin";
  EXPECT_EQ(url_get_filename(longPath.c_str(), big, sizeof big), URL_BAD_PATH);
  EXPECT_EQ(url_get_filename(("ftp://host/" + std::string(505, 'd') + "/f").c_str(), big, sizeof big), URL_OK);
  EXPECT_STREQ(big, "f");
}

TEST(UrlCompose, JoinsComponents) {
  const char* const X = nullptr;
  struct Row {
    const char *scheme, *authority, *path, *query, *fragment, *expected;
  } const rows[] = {
      {"ftp", "host", "dir/f", X, X, "ftp://host/dir/f"},
      {"ftp", "host", "/dir/f", X, X, "ftp://host/dir/f"},
      {"ftp", "host", "f", "x", X, "ftp://host/f?x"},
      {"ftp", "host", "f", "?x", X, "ftp://host/f?x"},
      {"ftp", "host", "f", "", X, "ftp://host/f?"},
      {"http", "h", "p", "q", "fr", "http://h/p?q#fr"},
      {"http", "h", "p", X, "#fr", "http://h/p#fr"},
      {"http", "h", "p", X, "", "http://h/p#"},
      {X, "h", "p", X, X, X},
      {"ftp", X, "p", X, X, X},
      {"ftp", "h", X, X, X, X},
  };
  for (const Row& r : rows) {
    char buf[32] = "old";
    const char* got = url_compose(buf, sizeof buf, r.scheme, r.authority, r.path, r.query, r.fragment);
    EXPECT_EQ(got ? std::string(got) : "null", r.expected ? r.expected : "null");
    if (got) {
      EXPECT_EQ(got, buf);
    }
  }
  char small[17] = "old";
  EXPECT_EQ(url_compose(small, 17, "ftp", "host", "dir/f", nullptr, nullptr), small);  // 16 and the terminator
  EXPECT_EQ(url_compose(small, 16, "ftp", "host", "dir/f", nullptr, nullptr), nullptr);
  EXPECT_STREQ(small, "") << "no cut text is left behind";
  EXPECT_EQ(url_compose(nullptr, 16, "ftp", "h", "p", nullptr, nullptr), nullptr);
  EXPECT_EQ(url_compose(small, 0, "ftp", "h", "p", nullptr, nullptr), nullptr);
}

TEST(UrlCompose, JoinsAnAuthority) {
  const char* const X = nullptr;
  struct Row {
    const char *server, *port, *login, *password, *expected;
  } const rows[] = {
      {"fe80::1", "21", X, X, "[fe80::1]:21"},
      {"host", X, "u", "p@w", "u:p@w@host"},
      {"host", "", "u", "", "u:@host:"},
      {"host", X, "u", X, "u@host"},
      {"host", X, X, "pw", X},
      {"host", X, "", "pw", X},
      {"host", X, "", X, "host"},
      {X, "21", "u", "p", X},
  };
  for (const Row& r : rows) {
    char buf[32] = "old";
    const char* got = url_compose_authority(buf, sizeof buf, r.server, r.port, r.login, r.password);
    EXPECT_EQ(got ? std::string(got) : "null", r.expected ? r.expected : "null");
  }
  char small[8] = "old";
  EXPECT_EQ(url_compose_authority(small, sizeof small, "host", nullptr, "user", "secret"), nullptr);
  EXPECT_STREQ(small, "") << "a cut authority would show part of the password";
}

TEST(UrlMask, HidesEveryPasswordCharacter) {
  const std::string big(700, 'd');
  struct Row {
    std::string url;
    std::size_t size;
    std::string expected;
  } const rows[] = {
      {"ftp://user:secret@host/dir/f.bin", 100, "ftp://user:******@host/dir/f.bin"},
      {"ftp://user:a@b:c@[fe80::1]:21//f?q#x", 100, "ftp://user:*****@[fe80::1]:21//f?q#x"},
      {"ftp://user:@host/f", 100, "ftp://user:@host/f"},
      {"ftp://user@host/f:x@y", 100, "ftp://user@host/f:x@y"},
      {"tftp://host/f", 100, "tftp://host/f"},
      {"not a url", 100, "not a url"},
      {"ftp://u:pw@host", 100, "ftp://u:**@host"},           // no path: does not parse
      {"ftp://:pw@host/f", 100, "ftp://:**@host/f"},         // empty login: does not parse
      {"ftp://u:pw@[host/f", 100, "ftp://u:**@[host/f"},     // bracket: does not parse
      {"ftp://u:secret@host/f", 12, "ftp://u:***"},           // does not fit the buffer
      {"ftp://u:secret@host/f", 1, ""},
      {"ftp://u:" + big + "@host/f", 1000, "ftp://u:" + std::string(503, '*')},  // cut at 511
      {"ftp://u:p@" + big + "/f", 1000, "ftp://u:*@" + big.substr(0, 501)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.url.substr(0, 40));
    char buf[1000];
    EXPECT_EQ(url_mask_password(r.url.c_str(), buf, r.size), buf);
    EXPECT_EQ(std::string(buf), r.expected);
  }
  char buf[4] = "old";
  EXPECT_EQ(url_mask_password(nullptr, buf, sizeof buf), buf);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(url_mask_password("ftp://u:p@h/f", nullptr, 4), nullptr);
  EXPECT_EQ(url_mask_password("ftp://u:p@h/f", buf, 0), nullptr);
}

TEST(UrlSlashedPassword, FindsAPasswordTheGrammarTakesForAServerAndAPort) {
  const struct {
    const char* url;
    bool slashed;
    const char* password = "";  // the password meant
  } rows[] = {
      {"ftp://user:pa/ss@host/fw.bin", true, "pa/ss"},
      {"ftp://user:p/a/b@host/fw.bin", true, "p/a/b"},
      {"ftp://user:p/a@b@host/fw.bin", true, "p/a@b"},
      {"ftp://user:pa/ss@host", true, "pa/ss"},
      {"ftp://:pa/ss@host/fw.bin", true, "pa/ss"},
      {"ftp://host:21/dir/f@x", true, "21/dir/f"},  // taken for one: refused
      {"ftp://user:pass@host/fw.bin", false},
      {"ftp://user:pa@ss@host/dir/f", false},
      {"ftp://user@host:21/d@f/x", false},
      {"ftp://host/dir/f@x.bin", false},
      {"ftp://user:pa/ss@", false},
      {"ftp://user:pa/ss", false},
      {"tftp://host/f", false},
      {"user:pa/ss@host/f", false},
      {"", false},
  };
  for (const auto& row : rows) {
    std::size_t from = 99, length = 99;
    EXPECT_EQ(url_slashed_password(row.url, &from, &length), row.slashed) << row.url;
    if (row.slashed) {
      EXPECT_EQ(std::string(row.url).substr(from, length), row.password) << row.url;
    }
  }
  EXPECT_FALSE(url_slashed_password(nullptr, nullptr, nullptr));
  EXPECT_TRUE(url_slashed_password("ftp://u:a/b@h/f", nullptr, nullptr));
}

}  // namespace
