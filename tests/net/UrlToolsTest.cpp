#include "net/UrlTools.h"

#include <gtest/gtest.h>

#include "Version.h"

namespace hopwell {
namespace {

struct Case {
  std::string input;
  std::string expected;
};

TEST(UrlEscape, KeepsUnreservedAndEscapesEveryOtherByte) {
  const Case cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b", "a%20b"},
      {"a&b=c", "a%26b%3Dc"},
      {"100%", "100%25"},
      {"\xC3\xA4", "%C3%A4"},  // a-umlaut: each UTF-8 byte on its own
      {"/?#+", "%2F%3F%23%2B"},
      {std::string("\0\xFF", 2), "%00%FF"},
  };
  for (const Case& c : cases) EXPECT_EQ(UrlEscape(c.input), c.expected) << c.input;
}

TEST(AddQueryParameter, ChoosesSeparatorFromAnyQuestionMark) {
  EXPECT_EQ(AddQueryParameter("http://h/p", "a", "1"), "http://h/p?a=1");
  EXPECT_EQ(AddQueryParameter("http://h/p?a=1", "b", "2"), "http://h/p?a=1&b=2");
  EXPECT_EQ(AddQueryParameter("http://h/p?", "b", "2"), "http://h/p?&b=2");
  EXPECT_EQ(AddQueryParameter("http://h/p", "x y", "a&b"), "http://h/p?x%20y=a%26b");
}

TEST(BuildUrl, AppendsQueryThenIdentificationAndFixesEscapedAmpersands) {
  const std::string suffix =
      std::string("hwversion=") + kProductVersion + "&os=linux&ver=" + UrlEscape(OsVersionString());
  EXPECT_EQ(BuildUrl("http://h/p"), "http://h/p?" + suffix);
  EXPECT_EQ(BuildUrl("http://h/p", {{"n", "file 1.zip"}, {"k", "v"}}),
            "http://h/p?n=file%201.zip&k=v&" + suffix);
  EXPECT_EQ(BuildUrl("http://h/p?a=1&amp;b=2"), "http://h/p?a=1&b=2&" + suffix);
}

TEST(JoinUrl, LeavesExactlyOneSlash) {
  const Case cases[] = {
      {"http://h/|path", "http://h/path"},   {"http://h|/path", "http://h/path"},
      {"http://h///|//path", "http://h/path"}, {"http://h|path", "http://h/path"},
      {"|path", "/path"},                    {"http://h/|", "http://h/"},
  };
  for (const Case& c : cases) {
    const auto bar = c.input.find('|');
    EXPECT_EQ(JoinUrl(c.input.substr(0, bar), c.input.substr(bar + 1)), c.expected) << c.input;
  }
}

TEST(MakeTokenHeader, EscapesTheToken) {
  const StringPair header = MakeTokenHeader("ab/c+d=");
  EXPECT_EQ(header.first, "X-API-Token");
  EXPECT_EQ(header.second, "ab%2Fc%2Bd%3D");
}

TEST(Base64Encode, MatchesRfc4648Vectors) {
  const Case cases[] = {
      {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},
      {"foo", "Zm9v"},   {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}, {"\xFF\xFE\xFD", "//79"}, {std::string(1, '\0'), "AA=="},
  };
  for (const Case& c : cases) EXPECT_EQ(Base64Encode(c.input), c.expected) << c.input;
}

TEST(BasicAuthorizationLine, EncodesUserColonPasswordAndEndsWithCrLf) {
  EXPECT_EQ(BasicAuthorizationLine("Aladdin", "open sesame"),
            "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n");
  EXPECT_EQ(BasicAuthorizationLine("", ""), "Authorization: Basic Og==\r\n");
}

TEST(Md5Hex, MatchesRfc1321VectorsInUpperCase) {
  const Case cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Md5Hex(c.input), c.expected) << c.input;
}

TEST(OsVersion, ThreeNumbersAndAFinalDot) {
  const Case cases[] = {
      {"6.1.0-18-amd64", "6.1.0."}, {"5.15.153.1-microsoft", "5.15.153."},
      {"6.8", "6.8.0."},            {"7", "7.0.0."},
      {"", ""},                     {"generic", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(OsVersionFromRelease(c.input), c.expected) << c.input;

  const std::string live = OsVersionString();
  ASSERT_FALSE(live.empty());
  EXPECT_EQ(live.back(), '.');
  EXPECT_EQ(std::count(live.begin(), live.end(), '.'), 3);
}

}  // namespace
}  // namespace hopwell
