// The HTTP client against a loopback server: blocking and asynchronous requests, time limits, the
// latest-version notice and the checked download.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "services/httpclient.h"
#include "tests/support/loopback_http_server.h"

namespace {

// Each test gets a fresh loopback server and client; SetUp stops the test at once if the server
// cannot listen, so no request is sent to a dead port.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.listen()); }
  // Joins the server's base address and a path such as "/ok" into the URL the client is pointed
  // at.
  QUrl Url(const QString& path) const { return QUrl(server_.baseUrl() + path); }

  LoopbackHttpServer server_;
  HttpClient client_;
};

// Lowercase hexadecimal SHA-256 of the bytes, the form the download check accepts; the uppercase
// case below is derived from it with toUpper().
QByteArray Sha256Hex(const QByteArray& data) {
  return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// A 200 JSON reply that also carries the X-Server-Operation header with the value 1001; the tests
// below show such replies being handled as the latest-version notice.
LoopbackHttpServer::Reply VersionNotice(const QByteArray& body) {
  LoopbackHttpServer::Reply reply = LoopbackHttpServer::json(200, body);
  reply.addHeader("X-Server-Operation", "1001");
  return reply;
}

// Creates or truncates the file and writes the content, used to put a previous firmware or a
// hashed sample in place.
void WriteFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(content);
}

// Lists regular files, hidden ones included, so a leftover dot-named temporary file from a
// download would show up in the comparison.
QStringList Files(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }

}  // namespace

TEST_F(HttpClientTest, BlockingGetReturnsBodyAndStatus) {
  server_.setReply("/ok", LoopbackHttpServer::json(200, "{\"a\":1}"));
  // 2000 is the time limit in milliseconds, far above what a loopback answer takes.
  const HttpResponse ok = client_.GetSendSync(Url("/ok"), 2000);
  EXPECT_TRUE(ok.success);
  EXPECT_EQ(ok.data, "{\"a\":1}");
  EXPECT_EQ(ok.status, 200);
  EXPECT_TRUE(ok.error.isEmpty());

  // An error status fails but still hands over the error page, with no error text.
  const HttpResponse missing = client_.GetSendSync(Url("/nowhere"), 2000);
  EXPECT_FALSE(missing.success);
  EXPECT_EQ(missing.data, "<html>not found</html>");
  EXPECT_EQ(missing.status, 404);
  EXPECT_TRUE(missing.error.isEmpty());
}

TEST_F(HttpClientTest, BlockingPostSendsBodyAndContentType) {
  server_.setReply("/post", LoopbackHttpServer::json(200, "done"));
  const HttpResponse json = client_.PostSendSync(Url("/post"), "{\"x\":2}", HttpContentType::Json, 2000);
  EXPECT_TRUE(json.success);
  EXPECT_EQ(json.data, "done");
  client_.PostSendSync(Url("/post"), "a=b", HttpContentType::FormUrlEncoded, 2000);
  // The server records every request in arrival order, so index 0 is the JSON post and index 1 the
  // form post.
  ASSERT_EQ(server_.requests().size(), 2);
  EXPECT_EQ(server_.requests()[0].method, "POST");
  EXPECT_EQ(server_.requests()[0].body, "{\"x\":2}");
  EXPECT_EQ(server_.requests()[0].headers.value("content-type"), "application/json");
  EXPECT_EQ(server_.requests()[1].headers.value("content-type"), "application/x-www-form-urlencoded");
}

TEST_F(HttpClientTest, TimeLimitAbortsTheRequest) {
  LoopbackHttpServer::Reply slow = LoopbackHttpServer::json(200, "late");
  // The 300 ms delay is far beyond the 1 ms limit used below, so the blocking call must give up
  // first.
  slow.delay_ms = 300;
  server_.setReply("/slow", slow);
  // The spy is attached before the blocking call, so a late answer leaking out as an asynchronous
  // reply would be counted.
  QSignalSpy async_replies(&client_, &HttpClient::responseReady);

  const HttpResponse timed_out = client_.GetSendSync(Url("/slow"), 1);
  EXPECT_FALSE(timed_out.success);
  EXPECT_TRUE(timed_out.data.isEmpty());
  // A timeout is the one failure here that fills error; a 404 and a dropped connection both leave
  // it empty.
  EXPECT_EQ(timed_out.error, "timeout");

  // The late answer must not surface anywhere once the caller gave up on it.
  RunEventLoopFor(500);
  // 500 ms outlasts the 300 ms delay, so the late answer has arrived by now and still produced no
  // responseReady.
  EXPECT_EQ(async_replies.count(), 0);

  // The asynchronous handler is connected again afterwards.
  server_.setReply("/ok", LoopbackHttpServer::json(200, "{}"));
  client_.GetSend(Url("/ok"));
  ASSERT_TRUE(async_replies.wait(2000));
  EXPECT_TRUE(async_replies.takeFirst().at(0).value<HttpResponse>().success);
}

// A reply with drop set makes the server close the connection without answering; the client
// reports failure with no error text.
TEST_F(HttpClientTest, DroppedConnectionFails) {
  LoopbackHttpServer::Reply drop;
  drop.drop = true;
  server_.setReply("/drop", drop);
  const HttpResponse response = client_.GetSendSync(Url("/drop"), 2000);
  EXPECT_FALSE(response.success);
  EXPECT_TRUE(response.error.isEmpty());
}

TEST_F(HttpClientTest, AsyncVersionNoticeIsPrintedAndReported) {
  // Both replies carry the notice header; only the first has a body that parses as JSON with
  // lasted_version.
  server_.setReply("/notice", VersionNotice("{\"lasted_version\":\"2.1.10\"}"));
  server_.setReply("/not-json", VersionNotice("not json"));
  QSignalSpy notices(&client_, &HttpClient::LastedVersionNotice);
  QSignalSpy replies(&client_, &HttpClient::responseReady);

  // Stdout is captured across both requests, so the print from the first and the absence of one
  // from the second are checked together.
  testing::internal::CaptureStdout();
  client_.GetSend(Url("/notice"));
  ASSERT_TRUE(replies.wait(2000));
  client_.GetSend(Url("/not-json"));
  ASSERT_TRUE(replies.wait(2000));
  // Exactly one line: the non-JSON body prints nothing.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "lasted_version: 2.1.10\n");

  ASSERT_EQ(notices.count(), 1);
  EXPECT_EQ(notices.first().at(0).toString(), "2.1.10");
  const HttpResponse first = replies.first().at(0).value<HttpResponse>();
  EXPECT_TRUE(first.success);
  // For an asynchronous request the notice takes the body, so the reported response succeeds with
  // empty data.
  EXPECT_TRUE(first.data.isEmpty());
}

TEST_F(HttpClientTest, VersionNoticeAndBlockingCallerBothGetTheBody) {
  const QByteArray body = "{\"lasted_version\":\"3.0\",\"name\":[\"m\"]}";
  server_.setReply("/post-notice", VersionNotice(body));
  QSignalSpy notices(&client_, &HttpClient::LastedVersionNotice);
  testing::internal::CaptureStdout();
  // Unlike the asynchronous case, the blocking caller still receives the full body while the
  // notice signal fires once.
  const HttpResponse response = client_.PostSendSync(Url("/post-notice"), "{}", HttpContentType::Json, 2000);
  // Discards the captured print, which only keeps the notice line out of the test output.
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(response.success);
  EXPECT_EQ(response.data, body);
  EXPECT_EQ(notices.count(), 1);
}

// VertifyHash needs no client or server, so this is a plain test.
TEST(HttpClientHash, ComparesLowercaseDigestExactly) {
  QTemporaryDir folder;
  const QString path = folder.path() + "/f.bin";
  WriteFile(path, "firmware");
  const QString digest = QString::fromLatin1(Sha256Hex("firmware"));
  EXPECT_TRUE(HttpClient::VertifyHash(digest, path));
  // The same digest in uppercase fails, because the comparison is case-sensitive against the
  // lowercase form.
  EXPECT_FALSE(HttpClient::VertifyHash(digest.toUpper(), path));
  // A file that cannot be opened counts as empty content.
  EXPECT_TRUE(HttpClient::VertifyHash(QString::fromLatin1(Sha256Hex("")), folder.path() + "/absent"));
}

TEST_F(HttpClientTest, DownloadKeepsOnlyAVerifiedFile) {
  // 4096 bytes of 0x5a followed by "end", 4099 bytes in all.
  const QByteArray image = QByteArray(4096, '\x5a') + "end";
  struct DownloadCase {
    const char* why;
    QList<QPair<QByteArray, QByteArray>> headers;
    int status;
    bool expected;
    const char* error_part;
  };
  // Only a 200 with a matching lowercase X-File-Hash replaces the file; every other case leaves
  // the old bytes and an error containing error_part.
  const DownloadCase cases[] = {
      {"hash matches", {{"X-File-Hash", Sha256Hex(image)}}, 200, true, ""},
      {"hash differs", {{"X-File-Hash", Sha256Hex("other")}}, 200, false, "hash mismatch"},
      {"hash in uppercase", {{"X-File-Hash", Sha256Hex(image).toUpper()}}, 200, false, "hash mismatch"},
      {"hash missing", {}, 200, false, "X-File-Hash"},
      {"error status", {{"X-File-Hash", Sha256Hex(image)}}, 404, false, "request failed"},
  };
  for (const DownloadCase& c : cases) {
    SCOPED_TRACE(c.why);
    QTemporaryDir folder;
    const QString target = folder.path() + "/fw.bin";
    // The old content lets the check at the end tell a replaced file from an untouched one.
    WriteFile(target, "previous firmware");
    LoopbackHttpServer::Reply reply;
    reply.status = c.status;
    reply.headers = c.headers;
    reply.body = image;
    server_.setReply("/fw", reply);

    EXPECT_EQ(client_.DownloadFile(Url("/fw"), target, 5000), c.expected);
    QFile result(target);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(result.readAll(), c.expected ? image : QByteArray("previous firmware"));
    EXPECT_EQ(Files(folder.path()), QStringList{"fw.bin"}) << "no temporary file may stay behind";
    // An empty error_part is contained in any string, so this line always passes on success and
    // the next line then requires the error to be empty.
    EXPECT_TRUE(client_.lastDownloadError().contains(c.error_part))
        << client_.lastDownloadError().toStdString();
    EXPECT_EQ(client_.lastDownloadError().isEmpty(), c.expected);
  }
}

TEST_F(HttpClientTest, DownloadTimeoutAndUnwritableTarget) {
  const QByteArray image = "image";
  LoopbackHttpServer::Reply slow;
  slow.headers = {{"X-File-Hash", Sha256Hex(image)}};
  slow.body = image;
  slow.delay_ms = 400;
  server_.setReply("/slow", slow);
  QTemporaryDir folder;
  // 50 ms against a 400 ms delay forces the timeout path.
  EXPECT_FALSE(client_.DownloadFile(Url("/slow"), folder.path() + "/fw.bin", 50));
  EXPECT_EQ(client_.lastDownloadError(), "timeout");
  // Waiting 600 ms lets the delayed body arrive; nothing may be written even then.
  RunEventLoopFor(600);
  EXPECT_TRUE(Files(folder.path()).isEmpty()) << "an aborted download writes nothing";

  slow.delay_ms = 0;
  server_.setReply("/fw", slow);
  // The parent folder does not exist, so the target cannot be opened for writing.
  EXPECT_FALSE(client_.DownloadFile(Url("/fw"), folder.path() + "/missing-folder/fw.bin", 2000));
  EXPECT_TRUE(client_.lastDownloadError().startsWith("cannot write"));
  // The same client then succeeds with a writable target, so the failed write leaves nothing
  // behind that blocks the next download.
  EXPECT_TRUE(client_.DownloadFile(Url("/fw"), folder.path() + "/fw.bin", 2000));
}

TEST_F(HttpClientTest, ALargeImageArrivesWholeThroughTheStreamedFile) {
  // 24 MiB, large enough that the body arrives in many reads.
  QByteArray image(24 * 1024 * 1024, '\0');
  // Position-dependent bytes: i = 1 gives 1 and i = 100 gives 13100 >> 7 = 102, so a dropped or
  // reordered chunk changes the content and the hash, which a constant fill would not show.
  for (qsizetype i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 131) >> 7);
  LoopbackHttpServer::Reply reply;
  reply.headers = {{"X-File-Hash", Sha256Hex(image)}};
  reply.body = image;
  server_.setReply("/big", reply);
  QTemporaryDir folder;
  ASSERT_TRUE(client_.DownloadFile(Url("/big"), folder.path() + "/fw.bin", 60000))
      << client_.lastDownloadError().toStdString();
  QFile result(folder.path() + "/fw.bin");
  ASSERT_TRUE(result.open(QIODevice::ReadOnly));
  // Compared with == inside EXPECT_TRUE, so a failure does not print both 24 MiB arrays.
  EXPECT_TRUE(result.readAll() == image);
  EXPECT_EQ(Files(folder.path()), QStringList{"fw.bin"});
}

TEST_F(HttpClientTest, DownloadWithVersionNoticeStillWritesTheBody) {
  // The image is itself a version-notice body and the reply has both headers; the download must
  // still write and verify these exact bytes.
  const QByteArray image = "{\"lasted_version\":\"9\"}";
  LoopbackHttpServer::Reply reply = VersionNotice(image);
  reply.addHeader("X-File-Hash", Sha256Hex(image));
  server_.setReply("/fw", reply);
  QTemporaryDir folder;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(client_.DownloadFile(Url("/fw"), folder.path() + "/fw.bin", 2000));
  testing::internal::GetCapturedStdout();
}
