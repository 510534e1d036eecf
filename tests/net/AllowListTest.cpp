#include <gtest/gtest.h>

#include "Deployment.h"
#include "common/LogCapture.h"
#include "net/IHttpHelper.h"
#include "net/UrlTools.h"

namespace hopwell {
namespace {

TEST(AllowList, BinaryHoldsDigestsOfTheDeploymentPrefixesOnly) {
  ASSERT_GE(deployment::kAllowListDigests.size(), 1u);
  ASSERT_LE(deployment::kAllowListDigests.size(), 16u);
  for (const char* digest : deployment::kAllowListDigests) {
    const std::string text(digest);
    EXPECT_EQ(text.size(), 32u);
    EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos) << text;
  }
  if (std::string(deployment::kName) == "local") {
    EXPECT_EQ(deployment::kAllowListDigests[0], Md5Hex("http://127.0.0.1:18080"));
    EXPECT_EQ(deployment::kAllowListDigests[1], Md5Hex("https://127.0.0.1:18443"));
  }
}

struct Decision {
  const char* url;
  bool allowed;
};

// With the local deployment: the simulator's two ports on 127.0.0.1 and localhost.
TEST(AllowList, DecidesOnSchemeHostAndPortOnly) {
  if (std::string(deployment::kName) != "local") GTEST_SKIP() << "needs the local deployment";
  const Decision cases[] = {
      {"http://127.0.0.1:18080/api/v2/ext/chapter/download_parameters", true},
      {"http://127.0.0.1:18080", true},
      {"http://127.0.0.1:18080?x=1", false},  // the key runs to the first "/"
      {"HTTP://127.0.0.1:18080/Upper/Case", true},
      {"https://127.0.0.1:18443/login/index.html", true},
      {"https://LOCALHOST:18443/x", true},
      {"http://127.0.0.1/x", false},           // port missing
      {"http://127.0.0.1:18081/x", false},     // other port
      {"https://127.0.0.1:18080/x", false},    // other scheme for that port
      {"ftp://127.0.0.1:18080/x", false},
      {"127.0.0.1:18080/x", false},
      {"http://127.0.0.2:18080/x", false},
      {"http://127.0.0.1:18080@evil.example/x", false},
      {"http://evil.example/?u=http://127.0.0.1:18080/", false},
      {"http://evil.example#http://127.0.0.1:18080/", false},
      {"http://127.0.0.1:18080.evil.example/x", false},
      {"http://user@127.0.0.1:18080/x", false},
      // "http://" anywhere wins: the key becomes "https:/", which is never allowed.
      {"https://127.0.0.1:18443/x?next=http://127.0.0.1:18080/", false},
      {"", false},
  };
  const HttpHelperPtr helper = CreateHttpHelper();
  for (const Decision& c : cases) {
    testing::LogCapture log;
    EXPECT_EQ(helper->IsCommunicationAllowed(c.url), c.allowed) << c.url;
    std::string lower(c.url);
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(log.Has("warning", "Communication is not allowed (" + lower + ")"), !c.allowed)
        << c.url;
  }
}

TEST(AllowList, RefusedUrlGivesNotAllowedWithoutDescription) {
  const HttpHelperPtr helper = CreateHttpHelper();
  EXPECT_EQ(helper->Get("http://example.invalid/x", nullptr), HttpResult::NotAllowed);
  EXPECT_EQ(helper->PostString("http://example.invalid/x", "text/plain", nullptr, "x"),
            HttpResult::NotAllowed);
  EXPECT_EQ(helper->PostMultipart("ftp://example.invalid/x", nullptr), HttpResult::NotAllowed);
  EXPECT_EQ(helper->ErrorText(HttpResult::NotAllowed), "");
  // Refused before the file is looked at: no exception for a missing file.
  EXPECT_EQ(helper->PostFile("http://example.invalid/x", "a/b", nullptr, "/no/such/file"),
            HttpResult::NotAllowed);
}

}  // namespace
}  // namespace hopwell
