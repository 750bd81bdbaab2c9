// Chooses the server for the firmware repository requests by a periodic heartbeat to the primary server.
#include "services/networkgateway.h"

#include <QNetworkReply>
#include <QUrl>

#include "services/config.h"

NetworkGateway* NetworkGateway::instance() {
  static NetworkGateway gateway(Config::URL, Config::FB_URL);
  return &gateway;
}

NetworkGateway::NetworkGateway(const QString& primary_url, const QString& fallback_url, int interval_ms,
                               QObject* parent)
    : QObject(parent),
      m_client(new HttpClient),
      m_timer(this),
      m_primaryUrl(primary_url),
      m_fallbackUrl(fallback_url) {
  connect(m_client, &HttpClient::responseReady, this, &NetworkGateway::processResponse);
  m_timer.setInterval(interval_ms);
  connect(&m_timer, &QTimer::timeout, this, &NetworkGateway::refreshState);
}

NetworkGateway::~NetworkGateway() {
  // The client's replies report to this object; silence them before both go.
  disconnect(m_client, nullptr, this, nullptr);
  delete m_client;
}

void NetworkGateway::startHeartbeat() { m_timer.start(); }

void NetworkGateway::stopHeartbeat() { m_timer.stop(); }

QString NetworkGateway::baseUrl() const { return m_domainOk ? m_primaryUrl : m_fallbackUrl; }

void NetworkGateway::refreshState() {
  // Aborting finishes the old reply at once: its failure is recorded before the new probe goes out.
  if (m_probe && m_probe->isRunning()) m_probe->abort();
  m_probe = m_client->GetSend(QUrl(m_primaryUrl));
}

void NetworkGateway::processResponse(HttpResponse response) { m_domainOk = response.success; }
