// The state store's settings file: any file content loads without harm; every key keeps its registered
// type, and numbers stay inside their limits.
#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "services/statestore.h"
#include "tests/fuzz/support/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Statics: QCoreApplication keeps argc and argv for its lifetime, and one temporary folder
  // serves the whole run.
  static int argc = 1;
  static char name[] = "fuzz_state_store_file";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  static QTemporaryDir folder;
  // Each input overwrites the same file.
  const QString path = folder.path() + "/state.ini";
  {
    QFile file(path);
    JZ_FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  }
  // The same five keys are registered on the one shared instance for every input, with defaults
  // and, for numbers, limits.
  StateStore* store = StateStore::instance();
  store->registerProperty<bool>("flag", false, Persist::Yes);
  store->registerProperty<int>("count", 5, 0, 100, Persist::Yes);
  store->registerProperty<float>("gain", 1.0f, -10.0f, 10.0f, Persist::Yes);
  store->registerProperty<double>("limit", 0.5, 0.0, 1.0, Persist::Yes);
  store->registerProperty<QString>("name", QStringLiteral("motor"), Persist::Yes);
  QSettings settings(path, QSettings::IniFormat);
  // Loading takes whatever the file holds; the reads below must then stay inside the registered
  // limits.
  store->load(settings);

  const int count = store->get<int>("count");
  JZ_FUZZ_CHECK(count >= 0 && count <= 100);
  const float gain = store->get<float>("gain");
  JZ_FUZZ_CHECK(gain >= -10.0f && gain <= 10.0f);
  const double limit = store->get<double>("limit");
  JZ_FUZZ_CHECK(limit >= 0.0 && limit <= 1.0);
  // The bool and string have no limits; reading them must only not fail.
  store->get<bool>("flag");
  store->get<QString>("name");
  return 0;
}
