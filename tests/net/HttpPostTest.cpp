#include <sstream>
#include <stdexcept>

#include <boost/filesystem/operations.hpp>

#include <boost/filesystem/exception.hpp>
#include <gtest/gtest.h>

#include "common/LogCapture.h"
#include "common/TempDir.h"
#include "net/HttpTestSupport.h"
#include "net/PostBody.h"

namespace hopwell {
namespace {

using testing::HelperFor;
using testing::WireServer;

class HttpPost : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Running()) << "wire_server.py did not start"; }

  std::string RequestHead(const std::string& path) const {
    return "POST " + path + "?" + testing::IdentificationQuery() + " HTTP/1.1\r\n" +
           testing::StandardHeaders(server_);
  }

  WireServer server_;
};

TEST_F(HttpPost, StringBodyWithHeaderBlockInOrder) {
  auto helper = HelperFor({server_.Origin()});
  std::ostringstream out;
  long status = 0;
  testing::LogCapture log;
  ASSERT_EQ(helper->PostString(server_.Origin() + "/api/v2/ext/checkin", "application/json", &out,
                               "{\"a\":1}", {{"X-API-Token", "tok"}}, &status),
            HttpResult::Ok);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(out.str(), "received 7");
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], RequestHead("/api/v2/ext/checkin") +
                             "X-API-Token:tok\r\nContent-Type: application/json\r\n"
                             "Content-Length: 7\r\n\r\n{\"a\":1}");
  EXPECT_TRUE(log.Has("info", "Creating HttpSendRequest"));
  EXPECT_TRUE(log.Has("info", "Sent so far: 0. Sending 7 bytes."));
  EXPECT_TRUE(log.Has("info", "HTTP Status Code: 200"));
}

TEST_F(HttpPost, EmptyStringSendsContentLengthZeroAndNoBody) {
  auto helper = HelperFor({server_.Origin()});
  std::ostringstream out;
  ASSERT_EQ(helper->PostString(server_.Origin() + "/p", "text/plain", &out, ""), HttpResult::Ok);
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0],
            RequestHead("/p") + "Content-Type: text/plain\r\nContent-Length: 0\r\n\r\n");
}

TEST_F(HttpPost, BasicLineFollowsContentLengthWhenAUserIsSet) {
  auto helper = HelperFor({server_.Origin()});
  helper->SetBasicCredentials("Aladdin", "open sesame");
  ASSERT_EQ(helper->PostString(server_.Origin() + "/p", "text/plain", nullptr, "x"),
            HttpResult::Ok);
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], RequestHead("/p") +
                             "Content-Type: text/plain\r\nContent-Length: 1\r\n"
                             "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\nx");
}

TEST_F(HttpPost, FileGoesOutInPiecesOfAtMost64KiB) {
  testing::TempDir dir;
  const std::string content = testing::Pattern251(200000);
  testing::WriteFile(dir / "chunk.bin", content);
  auto helper = HelperFor({server_.Origin()});
  testing::LogCapture log;
  long status = 0;
  std::ostringstream out;
  ASSERT_EQ(helper->PostFile(server_.Origin() + "/api/v2/ext/upload", "application/octet-stream",
                             &out, dir / "chunk.bin", {}, &status),
            HttpResult::Ok);
  EXPECT_EQ(out.str(), "received 200000");
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], RequestHead("/api/v2/ext/upload") +
                             "Content-Type: application/octet-stream\r\n"
                             "Content-Length: 200000\r\n\r\n" + content);
  for (const char* line : {"Sent so far: 0. Sending 65536 bytes.",
                           "Sent so far: 65536. Sending 65536 bytes.",
                           "Sent so far: 196608. Sending 3392 bytes."}) {
    EXPECT_TRUE(log.Has("info", line)) << line;
  }
}

TEST_F(HttpPost, PostProgressCoversUploadThenResponse) {
  auto helper = HelperFor({server_.Origin()});
  const std::string data(100000, 'z');
  StringPostData body(data);
  testing::ProgressLog progress;
  ASSERT_EQ(helper->Post(server_.Origin() + "/p", "a/b", nullptr, body, {},
                         &testing::ProgressLog::Record, &progress),
            HttpResult::Ok);
  ASSERT_GE(progress.calls.size(), 3u);
  EXPECT_EQ(progress.calls[0].uploaded, 65536u);
  EXPECT_EQ(progress.calls[1].uploaded, 100000u);
  EXPECT_EQ(progress.calls[1].uploadTotal, 100000u);
  EXPECT_EQ(progress.calls.back().downloaded, std::string("received 100000").size());
}

TEST_F(HttpPost, StreamShorterThanItsSizeFailsInsteadOfHanging) {
  auto helper = HelperFor({server_.Origin()});
  std::istringstream in("only this");
  testing::LogCapture log;
  EXPECT_EQ(helper->PostStream(server_.Origin() + "/p", "a/b", nullptr, in, 1000),
            HttpResult::WriteFailed);
  EXPECT_TRUE(log.HasFragment("warning", "The request body ended after 9 of 1000 bytes"));
}

// Sparse files: 4 GiB of nothing costs no disk space.
TEST_F(HttpPost, BodiesOf4GiBOrMoreAreRefusedBeforeSending) {
  testing::TempDir dir;
  const auto huge = dir / "huge.bin";
  testing::WriteFile(huge, "");
  boost::filesystem::resize_file(huge, 4294967296ull);
  auto helper = HelperFor({server_.Origin()});
  try {
    helper->PostFile(server_.Origin() + "/p", "a/b", nullptr, huge);
    ADD_FAILURE() << "no exception";
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(), "Data to POST is too large");
  }
  testing::LogCapture log;
  EXPECT_EQ(helper->PostMultipart(server_.Origin() + "/p", nullptr, {{"f", huge}}),
            HttpResult::SendFailed);
  EXPECT_TRUE(log.Has("error", "Post is too large too handle"));
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(HttpPost, MissingFileThrowsTheFileSystemError) {
  auto helper = HelperFor({server_.Origin()});
  testing::TempDir dir;
  EXPECT_THROW(helper->PostFile(server_.Origin() + "/p", "a/b", nullptr, dir / "none"),
               boost::filesystem::filesystem_error);
}

// The whole multipart request as the server sees it, for file sizes around the piece sizes.
TEST_F(HttpPost, MultipartRequestIsByteExact) {
  auto helper = HelperFor({server_.Origin()});
  for (const std::size_t size : {0u, 32768u, 65535u, 65536u, 65537u}) {
    testing::TempDir dir;
    const std::string content = testing::Pattern251(size);
    testing::WriteFile(dir / "log.txt", content);
    testing::LogCapture log;
    std::ostringstream out;
    ASSERT_EQ(helper->PostMultipart(server_.Origin() + "/api/v2/ext/support/message", &out,
                                    {{"attachment", dir / "log.txt"}},
                                    {{"email", "a@b.c"}, {"text", "Hi"}},
                                    {{"X-API-Key", "key"}}),
              HttpResult::Ok);
    std::string boundary;
    for (const auto& record : log.Records()) {
      if (record.message.rfind("Boundary is ", 0) == 0) boundary = record.message.substr(12);
    }
    ASSERT_EQ(boundary.size(), 70u);
    const std::string body =
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"email\"\r\n\r\na@b.c\r\n" +
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"text\"\r\n\r\nHi\r\n" +
        "--" + boundary +
        "\r\nContent-Disposition: form-data; name=\"attachment\"; filename=\"log.txt\"\r\n"
        "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n\r\n" +
        content + "\r\n--" + boundary + "--\r\n";
    const auto requests = server_.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back(), RequestHead("/api/v2/ext/support/message") +
                                   "X-API-Key:key\r\nContent-Type: multipart/form-data; "
                                   "boundary=\"" + boundary + "\"\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\n\r\n" + body)
        << size;
    EXPECT_EQ(out.str(), "received " + std::to_string(body.size()));
    EXPECT_TRUE(log.Has("info", "Post size is " + std::to_string(body.size())));
    EXPECT_FALSE(log.HasFragment("warning", "Calculated post size was"));
  }
}

TEST_F(HttpPost, MultipartWithAVanishedFileFailsWithWriteFailed) {
  auto helper = HelperFor({server_.Origin()});
  testing::TempDir dir;
  testing::LogCapture log;
  EXPECT_EQ(helper->PostMultipart(server_.Origin() + "/p", nullptr, {{"f", dir / "gone.txt"}}),
            HttpResult::WriteFailed);
  EXPECT_TRUE(log.HasFragment("error", "Failed to open file "));
}

}  // namespace
}  // namespace hopwell
