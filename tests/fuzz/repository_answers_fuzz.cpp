// The firmware repository's HTTP answers (any body, any status): the queries read a name, an encoder
// type, the latest version and the firmware list without harm, and take nothing from a failed answer.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "services/httpclient.h"
#include "services/updatemanager.h"
#include "tests/fuzz/support/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  jz::fuzz::ByteReader reader(data, size);
  HttpResponse response;
  const uint8_t head = reader.Byte();
  response.success = (head & 1) != 0;
  response.status = (head & 2) != 0 ? 200 : 400 + head;
  response.data =
      QByteArray(reinterpret_cast<const char*>(reader.rest()), static_cast<qsizetype>(reader.rest_size()));
  const bool answered = response.success && response.status == 200;

  const QString name = UpdateManager::ParseMotorName(response);
  if (!answered) JZ_FUZZ_CHECK(name.isEmpty());
  const int type = UpdateManager::ParseEncoderType(response);
  if (!answered) JZ_FUZZ_CHECK(type == -1);
  QString version = QStringLiteral("old");
  QString sub_ver = QStringLiteral("old");
  if (UpdateManager::ParseLatest(response, version, sub_ver)) {
    JZ_FUZZ_CHECK(answered && !version.isEmpty() && !sub_ver.isEmpty());
  } else {
    JZ_FUZZ_CHECK(version == QStringLiteral("old") && sub_ver == QStringLiteral("old"));
  }
  QList<MotorFirmwareInfo> list;
  if (!UpdateManager::ParseMotorList(response, list)) JZ_FUZZ_CHECK(list.isEmpty());
  return 0;
}
