// A small HTTP/1.1 server on 127.0.0.1 for tests.
#include "tests/support/loopback_http_server.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace {

QByteArray ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      // Any other status still gets a reason phrase, so the status line keeps its three parts.
      return "Status";
  }
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(QObject* parent) : QObject(parent) {
  // Unmatched paths get 404 with a small HTML body unless setDefaultReply replaces it.
  m_default.status = 404;
  m_default.body = "<html>not found</html>";
  connect(&m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::onNewConnection);
}

LoopbackHttpServer::~LoopbackHttpServer() { close(); }

// Port 0 lets the system choose a free port; port() and baseUrl() report it after listen()
// succeeds.
bool LoopbackHttpServer::listen() { return m_server.listen(QHostAddress::LocalHost, 0); }

void LoopbackHttpServer::close() {
  m_server.close();
  // The keys are copied first because abort() can emit disconnected, whose handler removes the
  // socket from m_buffers.
  const auto sockets = m_buffers.keys();
  for (QTcpSocket* socket : sockets) socket->abort();
}

QString LoopbackHttpServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

void LoopbackHttpServer::setReply(const QString& path, const Reply& reply) { m_replies.insert(path, reply); }

LoopbackHttpServer::Reply LoopbackHttpServer::json(int status, const QByteArray& body) {
  Reply reply;
  reply.status = status;
  reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
  reply.body = body;
  return reply;
}

void LoopbackHttpServer::onNewConnection() {
  while (QTcpSocket* socket = m_server.nextPendingConnection()) {
    // The disconnect handler drops this buffer and deletes the socket later rather than inside its
    // own signal.
    m_buffers.insert(socket, {});
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
      m_buffers.remove(socket);
      socket->deleteLater();
    });
  }
}

void LoopbackHttpServer::onReadyRead(QTcpSocket* socket) {
  QByteArray& buffer = m_buffers[socket];
  // Bytes accumulate across readyRead calls; a request is handled only once the blank line ending
  // the headers and the whole body have arrived.
  buffer += socket->readAll();
  const int header_end = buffer.indexOf("\r\n\r\n");
  if (header_end < 0) return;
  Request request;
  // Lines are split on '\n' alone; trimmed() removes each line's trailing '\r'.
  const QList<QByteArray> lines = buffer.left(header_end).split('\n');
  const QList<QByteArray> request_line = lines.value(0).trimmed().split(' ');
  request.method = request_line.value(0);
  request.path = request_line.value(1);
  for (int i = 1; i < lines.size(); ++i) {
    const int colon = lines[i].indexOf(':');
    if (colon > 0)
      request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
  }
  // A missing Content-Length means an empty body; with header_end 40 and length 10, 54 bytes are
  // needed.
  const int length = request.headers.value("content-length", "0").toInt();
  if (buffer.size() < header_end + 4 + length) return;  // the body is still on its way
  request.body = buffer.mid(header_end + 4, length);
  buffer.clear();
  m_requests.append(request);
  emit requestReceived();
  answer(socket, request);
}

void LoopbackHttpServer::answer(QTcpSocket* socket, const Request& request) {
  // The query is cut off before lookup, so "/a?x=1" gets the reply set for "/a".
  const QString path = QString::fromLatin1(
      request.path.left(request.path.indexOf('?') < 0 ? request.path.size() : request.path.indexOf('?')));
  const Reply reply = m_replies.value(path, m_default);
  // The request is still recorded, but the connection stays open unanswered until the client or
  // close() ends it.
  if (reply.never) return;
  // The guard covers a delayed answer whose socket disconnected and was deleted meanwhile.
  QPointer<QTcpSocket> guarded(socket);
  auto send = [guarded, reply] {
    if (!guarded) return;
    if (reply.drop) {
      guarded->abort();
      return;
    }
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(reply.status) + " " + ReasonPhrase(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
    out += reply.body;
    guarded->write(out);
    // Connection: close plus disconnectFromHost lets the client read to the end; the pending write
    // is flushed before the socket closes.
    guarded->disconnectFromHost();
  };
  if (reply.delay_ms > 0) {
    // The timer is tied to this server, so a delayed answer never fires after the server is
    // destroyed.
    QTimer::singleShot(reply.delay_ms, this, send);
  } else {
    send();
  }
}

bool LoopbackHttpServer::waitForRequests(int count, int timeout_ms) {
  // Counts every request since construction, not only those since the last wait.
  return RunEventLoopUntil([&] { return m_requests.size() >= count; }, timeout_ms);
}

bool RunEventLoopUntil(const std::function<bool()>& done, int timeout_ms) {
  QDeadlineTimer deadline(timeout_ms);
  while (!done() && !deadline.hasExpired()) {
    QEventLoop loop;
    // Each pass runs the loop for about 5 ms, then checks done and the deadline again, so the wait
    // can overrun timeout_ms by about that much.
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  // Checked once more after the loop, so a condition met during the last pass still counts.
  return done();
}
