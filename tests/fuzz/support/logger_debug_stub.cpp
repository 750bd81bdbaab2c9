// Logger::debug for fuzz builds without the services library: the real one writes nothing either.
#include "services/log.h"

void Logger::debug(const QString&, const char*) {}
