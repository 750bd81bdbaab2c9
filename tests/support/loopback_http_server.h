// A small HTTP/1.1 server on 127.0.0.1 for tests: canned answers per path (status, headers, body), slow
// answers, dropped connections, and a record of every request it received. Lives on the test's thread; it
// answers while that thread runs an event loop (the client's blocking calls run one).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

// Runs this thread's event loop until `done` holds or `timeout_ms` passed; returns whether it holds.
// Without a condition it simply keeps the loop (and so the server and the clients) running that long.
bool RunEventLoopUntil(const std::function<bool()>& done, int timeout_ms);
inline void RunEventLoopFor(int ms) {
  RunEventLoopUntil([] { return false; }, ms);
}

class LoopbackHttpServer : public QObject {
  Q_OBJECT

 public:
  struct Reply {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delay_ms = 0;    // answer only after this long
    bool drop = false;   // close the connection without answering
    bool never = false;  // keep the connection open and never answer
    void addHeader(const QByteArray& name, const QByteArray& value) {
      headers.append(qMakePair(name, value));
    }
  };

  struct Request {
    QByteArray method;
    QByteArray path;                        // as sent, still percent-encoded
    QHash<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
  };

  explicit LoopbackHttpServer(QObject* parent = nullptr);
  ~LoopbackHttpServer() override;

  bool listen();
  void close();
  quint16 port() const { return m_server.serverPort(); }
  // "http://127.0.0.1:<port>", without a trailing "/".
  QString baseUrl() const;

  // The answer for requests whose path (without query) equals `path`; others get the default (404).
  void setReply(const QString& path, const Reply& reply);
  void setDefaultReply(const Reply& reply) { m_default = reply; }
  static Reply json(int status, const QByteArray& body);

  const QList<Request>& requests() const { return m_requests; }
  // Runs the event loop until `count` requests have arrived or `timeout_ms` passed.
  bool waitForRequests(int count, int timeout_ms = 5000);

 signals:
  void requestReceived();

 private:
  void onNewConnection();
  void onReadyRead(QTcpSocket* socket);
  void answer(QTcpSocket* socket, const Request& request);

  QTcpServer m_server;
  QHash<QString, Reply> m_replies;
  Reply m_default;
  QList<Request> m_requests;
  QHash<QTcpSocket*, QByteArray> m_buffers;
};
