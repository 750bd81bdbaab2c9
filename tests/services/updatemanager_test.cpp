// The firmware repository queries and the download against a loopback server.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "services/updatemanager.h"
#include "tests/support/loopback_http_server.h"

namespace {

class UpdateManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.listen());
    // Each case gets a fresh manager aimed at the loopback server's base URL.
    manager_ = std::make_unique<UpdateManager>(server_.baseUrl());
  }
  void Answer(const QString& path, int status, const QByteArray& body) {
    // The loops below set the same path on every step and expect the newest reply to be served.
    server_.setReply(path, LoopbackHttpServer::json(status, body));
  }

  LoopbackHttpServer server_;
  std::unique_ptr<UpdateManager> manager_;
};

}  // namespace

TEST(UpdateManagerPaths, SegmentsArePercentEncoded) {
  // Letters, digits, '-', '.', '_' and '~' stay as they are, and the space becomes %20.
  EXPECT_EQ(UpdateManager::EncodeSegment("Motor A-1.2_x~"), "Motor%20A-1.2_x~");
  // '/' becomes %2F, so a name cannot add path segments, and non-ASCII text is encoded as its
  // UTF-8 bytes.
  EXPECT_EQ(UpdateManager::EncodeSegment("电机/../x"), "%E7%94%B5%E6%9C%BA%2F..%2Fx");
  EXPECT_EQ(UpdateManager::EncodeSegment("v1?q#f%"), "v1%3Fq%23f%25");
}

TEST_F(UpdateManagerTest, NameDetect) {
  struct NameCase {
    const char* why;
    int status;
    QByteArray body;
    QString expected;
  };
  // A name comes back only from a success:true object whose name array holds exactly one string;
  // anything else, including a 500 with a valid body, gives empty text.
  const NameCase cases[] = {
      {"one name", 200, R"({"success":true,"name":["JZ-M1"]})", "JZ-M1"},
      {"two names", 200, R"({"success":true,"name":["a","b"]})", ""},
      {"no names", 200, R"({"success":true,"name":[]})", ""},
      {"a number, not a text", 200, R"({"success":true,"name":[5]})", ""},
      {"success false", 200, R"({"success":false,"name":["a"]})", ""},
      {"success missing", 200, R"({"name":["a"]})", ""},
      {"name not an array", 200, R"({"success":true,"name":"a"})", ""},
      {"not JSON", 200, "<html>", ""},
      {"error status with a good-looking body", 500, R"({"success":true,"name":["a"]})", ""},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.why);
    Answer("/api/repository/motor/name/", c.status, c.body);
    // The version goes out as "version" and the number as "Gr" in a POSTed JSON body.
    EXPECT_EQ(manager_->MotorNameDetect("1.2.3", 36), c.expected);
  }
  const LoopbackHttpServer::Request& request = server_.requests().last();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.headers.value("content-type"), "application/json");
  const QJsonObject body = QJsonDocument::fromJson(request.body).object();
  EXPECT_EQ(body.value("version").toString(), "1.2.3");
  EXPECT_EQ(body.value("Gr").toInt(), 36);
  // Gr must be sent as a JSON number, not as text.
  EXPECT_TRUE(body.value("Gr").isDouble());
}

TEST_F(UpdateManagerTest, EncoderType) {
  struct EncoderCase {
    const char* why;
    int status;
    QByteArray body;
    int expected;
  };
  // -1 marks a failed query (error status, a body that is not an object, success false), while 0
  // marks a successful reply without a usable integral type; 4.0 counts because it is whole.
  const EncoderCase cases[] = {
      {"a type", 200, R"({"success":true,"encoder_type":3})", 3},
      {"success false", 200, R"({"success":false,"encoder_type":3})", -1},
      {"type missing", 200, R"({"success":true})", 0},
      {"type not integral", 200, R"({"success":true,"encoder_type":2.5})", 0},
      {"type as text", 200, R"({"success":true,"encoder_type":"3"})", 0},
      {"type beyond the int range", 200, R"({"success":true,"encoder_type":1e20})", 0},
      {"a whole number written with a fraction", 200, R"({"success":true,"encoder_type":4.0})", 4},
      {"not an object", 200, "[1]", -1},
      {"error status", 404, R"({"success":true,"encoder_type":3})", -1},
  };
  for (const EncoderCase& c : cases) {
    SCOPED_TRACE(c.why);
    Answer("/api/repository/motor/encoder", c.status, c.body);
    EXPECT_EQ(manager_->MotorEncoderType("JZ M1"), c.expected);
  }
  EXPECT_EQ(QJsonDocument::fromJson(server_.requests().last().body).object().value("name").toString(),
            "JZ M1");
}

TEST_F(UpdateManagerTest, UpdateDetect) {
  // The name is percent-encoded from UTF-8, so ü becomes %C3%BC, and the current version follows
  // it as a path segment.
  const QString path = "/api/repository/motor/latest/JZ%20M%C3%BC/1.0";
  struct LatestCase {
    const char* why;
    int status;
    QByteArray body;
    bool expected;
    const char* version;
    const char* sub_ver;
  };
  const LatestCase cases[] = {
      {"same version", 200, R"({"success":true,"version":"1.0","sub_ver":"3"})", false, "1.0", "3"},
      {"newer sub version", 200, R"({"success":true,"version":"1.0","sub_ver":"4"})", true, "1.0", "4"},
      {"newer version", 200, R"({"success":true,"version":"1.1","sub_ver":"0"})", true, "1.1", "0"},
      {"no version fields", 200, R"({"success":true})", false, "1.0", "3"},
      {"empty version", 200, R"({"success":true,"version":"","sub_ver":"4"})", false, "1.0", "3"},
      {"success false", 200, R"({"success":false,"version":"2","sub_ver":"0"})", false, "1.0", "3"},
      {"success missing", 200, R"({"version":"2","sub_ver":"0"})", false, "1.0", "3"},
      {"error status", 500, R"({"success":true,"version":"2","sub_ver":"0"})", false, "1.0", "3"},
      {"not JSON", 200, "oops", false, "1.0", "3"},
  };
  for (const LatestCase& c : cases) {
    SCOPED_TRACE(c.why);
    Answer(path, c.status, c.body);
    QString version = "1.0";
    QString sub_ver = "3";
    // version and sub_ver are passed in and written back: the newer pairs overwrite them and
    // return true, and every other case leaves them as passed.
    EXPECT_EQ(manager_->MotorUpdateDetect("JZ Mü", version, sub_ver), c.expected);
    EXPECT_EQ(version, c.version);
    EXPECT_EQ(sub_ver, c.sub_ver);
  }
  EXPECT_EQ(server_.requests().last().method, "GET");
  EXPECT_EQ(server_.requests().last().path, path.toUtf8());
}

TEST_F(UpdateManagerTest, FetchAllFirmware) {
  // The list starts with two entries to show that results are appended, not replaced.
  QList<MotorFirmwareInfo> list(2);
  Answer("/api/repository/motor/list", 200, R"({"a":1})");
  // A body that is not an array fails and leaves the list untouched, and so does an error status
  // below.
  EXPECT_FALSE(manager_->FetchAllMotorFirmware(list));
  EXPECT_EQ(list.size(), 2);

  Answer("/api/repository/motor/list", 500, R"([{"name":"x"}])");
  EXPECT_FALSE(manager_->FetchAllMotorFirmware(list));
  EXPECT_EQ(list.size(), 2);

  Answer("/api/repository/motor/list", 200,
         R"([{"name":"M1","version":"1.0","sub_ver":"2","description":"first"},{"name":"M2"},7])");
  EXPECT_TRUE(manager_->FetchAllMotorFirmware(list));
  // Entries are appended, 2 + 3 = 5, and the non-object element 7 adds an entry with empty fields.
  ASSERT_EQ(list.size(), 5);
  EXPECT_EQ(list[2].name, "M1");
  EXPECT_EQ(list[2].version, "1.0");
  EXPECT_EQ(list[2].sub_ver, "2");
  EXPECT_EQ(list[2].description, "first");
  EXPECT_EQ(list[3].name, "M2");
  EXPECT_TRUE(list[3].version.isEmpty());
  EXPECT_TRUE(list[4].name.isEmpty());

  Answer("/api/repository/motor/list", 200, "[]");
  // An empty array succeeds and appends nothing.
  EXPECT_TRUE(manager_->FetchAllMotorFirmware(list));
  EXPECT_EQ(list.size(), 5);
}

TEST_F(UpdateManagerTest, DownloadGoesToTheEncodedPathAndChecksTheHash) {
  const QByteArray image(1000, '\x11');
  LoopbackHttpServer::Reply reply;
  reply.body = image;
  // The X-File-Hash header carries the hex SHA-256 that the downloaded bytes are checked against.
  reply.headers = {{"X-File-Hash", QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex()}};
  // The name and the version are both encoded, so "1.0/.." stays a single segment, 1.0%2F...
  server_.setReply("/api/repository/motor/download/M%201/1.0%2F../2", reply);
  QTemporaryDir folder;
  EXPECT_TRUE(manager_->MotorFirmwareDownload("M 1", "1.0/..", "2", folder.path() + "/fw.bin"));
  EXPECT_TRUE(manager_->lastDownloadError().isEmpty());
  QFile file(folder.path() + "/fw.bin");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), image);

  reply.headers = {{"X-File-Hash", "00"}};
  server_.setReply("/api/repository/motor/download/M%201/1.1/0", reply);
  // A mismatched hash fails, leaves no file at the target path and records an error beginning
  // "hash mismatch".
  EXPECT_FALSE(manager_->MotorFirmwareDownload("M 1", "1.1", "0", folder.path() + "/bad.bin"));
  EXPECT_FALSE(QFile::exists(folder.path() + "/bad.bin"));
  EXPECT_TRUE(manager_->lastDownloadError().startsWith("hash mismatch"));
}

TEST(UpdateManagerServer, UnreachableServerGivesEmptyResults) {
  LoopbackHttpServer server;
  ASSERT_TRUE(server.listen());
  const QString base = server.baseUrl();
  // Closing the server after taking its URL leaves a port with no listener, so every call fails:
  // empty text, -1 and false.
  server.close();
  UpdateManager manager(base);
  QString version = "1";
  QString sub_ver = "0";
  QList<MotorFirmwareInfo> list;
  EXPECT_EQ(manager.MotorNameDetect("1", 1), "");
  EXPECT_EQ(manager.MotorEncoderType("x"), -1);
  EXPECT_FALSE(manager.MotorUpdateDetect("x", version, sub_ver));
  EXPECT_FALSE(manager.FetchAllMotorFirmware(list));
}
