// The bit-rate texts of the adapter panel as bit/s, for the bus-load window.
#pragma once

#include <QString>

// "500Kbps" -> 500000, "2.5Mbps" -> 2500000, "1Mbps" -> 1000000, "800000" -> 800000; a text without a
// number (the panel's custom item) gives 0.
qint64 parseBaudrate(const QString& text);
