// Chooses the server for the firmware repository requests: a periodic heartbeat GET of the primary server's
// base URL; the primary is used while its last heartbeat succeeded, the fallback otherwise. Lives on the GUI
// thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "services/httpclient.h"

class QNetworkReply;

class NetworkGateway : public QObject {
 public:
  static constexpr int kHeartbeatIntervalMs = 30000;

  static NetworkGateway* instance();

  // The singleton uses Config::URL, Config::FB_URL and 30 s; tests build their own against a loopback server.
  NetworkGateway(const QString& primary_url, const QString& fallback_url,
                 int interval_ms = kHeartbeatIntervalMs, QObject* parent = nullptr);
  ~NetworkGateway() override;

  void startHeartbeat();
  void stopHeartbeat();
  QString baseUrl() const;
  bool domainOk() const { return m_domainOk; }
  // One probe. A probe still unanswered when the next one starts is aborted and counts as failed, so an old
  // answer can never arrive after, and overwrite, a newer one.
  void refreshState();
  void processResponse(HttpResponse response);

 private:
  HttpClient* m_client;
  bool m_domainOk = false;
  QTimer m_timer;
  QString m_primaryUrl;
  QString m_fallbackUrl;
  QPointer<QNetworkReply> m_probe;
};
