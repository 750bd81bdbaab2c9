// The heartbeat's choice between the primary and the fallback server, against a loopback primary.
#include <gtest/gtest.h>

#include "services/config.h"
#include "services/networkgateway.h"
#include "tests/support/loopback_http_server.h"

namespace {

constexpr int kTestIntervalMs = 40;
const QString kFallback = QStringLiteral("http://192.0.2.10:80");

}  // namespace

TEST(NetworkGateway, SingletonStartsOnTheFallback) {
  EXPECT_EQ(NetworkGateway::instance()->baseUrl(), Config::FB_URL);
  EXPECT_FALSE(NetworkGateway::instance()->domainOk());
}

TEST(NetworkGateway, HeartbeatSwitchesBetweenPrimaryAndFallback) {
  LoopbackHttpServer server;
  ASSERT_TRUE(server.listen());
  server.setReply("/", LoopbackHttpServer::json(200, "{}"));
  NetworkGateway gateway(server.baseUrl(), kFallback, kTestIntervalMs);
  EXPECT_EQ(gateway.baseUrl(), kFallback);

  gateway.startHeartbeat();
  ASSERT_TRUE(RunEventLoopUntil([&] { return gateway.baseUrl() == server.baseUrl(); }, 3000));
  EXPECT_EQ(server.requests().first().method, "GET");
  EXPECT_EQ(server.requests().first().path, "/");

  server.setReply("/", LoopbackHttpServer::json(503, "busy"));
  ASSERT_TRUE(RunEventLoopUntil([&] { return gateway.baseUrl() == kFallback; }, 3000));

  server.setReply("/", LoopbackHttpServer::json(200, "{}"));
  ASSERT_TRUE(RunEventLoopUntil([&] { return gateway.domainOk(); }, 3000));

  server.close();  // connection refused from now on
  ASSERT_TRUE(RunEventLoopUntil([&] { return gateway.baseUrl() == kFallback; }, 3000));
  gateway.stopHeartbeat();
}

TEST(NetworkGateway, NoProbeBeforeTheFirstInterval) {
  LoopbackHttpServer server;
  ASSERT_TRUE(server.listen());
  NetworkGateway gateway(server.baseUrl(), kFallback, 400);
  gateway.startHeartbeat();
  gateway.startHeartbeat();  // restarts the period, no second timer
  RunEventLoopFor(200);
  EXPECT_TRUE(server.requests().isEmpty());
  ASSERT_TRUE(server.waitForRequests(1, 2000));
  RunEventLoopFor(250);
  EXPECT_EQ(server.requests().size(), 1) << "one timer, one probe per period";
}

TEST(NetworkGateway, UnansweredProbeIsAbortedByTheNextOneAndCountsAsFailed) {
  LoopbackHttpServer server;
  ASSERT_TRUE(server.listen());
  server.setReply("/", LoopbackHttpServer::json(200, "{}"));
  NetworkGateway gateway(server.baseUrl(), kFallback, 100);
  gateway.refreshState();
  ASSERT_TRUE(RunEventLoopUntil([&] { return gateway.domainOk(); }, 3000));

  // A probe that hangs: nothing changes until the next probe replaces it.
  LoopbackHttpServer::Reply hang;
  hang.never = true;
  server.setReply("/", hang);
  gateway.refreshState();
  RunEventLoopFor(150);
  EXPECT_TRUE(gateway.domainOk());

  // A slow primary: its late 200 must not overwrite the newer probe's failure.
  LoopbackHttpServer::Reply slow = LoopbackHttpServer::json(200, "{}");
  slow.delay_ms = 300;
  server.setReply("/", slow);
  gateway.refreshState();  // aborts the hanging probe: failed
  EXPECT_FALSE(gateway.domainOk());
  ASSERT_TRUE(server.waitForRequests(3));
  server.setReply("/", LoopbackHttpServer::json(503, "down"));
  gateway.refreshState();  // aborts the slow probe; this one answers 503
  ASSERT_TRUE(RunEventLoopUntil([&] { return server.requests().size() >= 4; }, 3000));
  RunEventLoopFor(500);  // the slow answer would have come by now
  EXPECT_FALSE(gateway.domainOk());
  EXPECT_EQ(gateway.baseUrl(), kFallback);
}
