// The parameter file: a "ParamVer: " line with the record version, then one "name: value" line per field of
// ESC_INF in property order (GREF2 under the name "Deta"). Writing gives text that reads back bit for bit;
// reading checks the whole file before anything is taken from it. Pure value code: any thread.
#pragma once

#include <QString>

#include "app/pages/param_record.h"

namespace param_file {

// The shortest decimal text that reads back as the same float ("1e-05", "0.0125", "3").
QString FloatText(float value);

// The whole file: the version line and the 39 field lines, each ended by '\n'.
QString Write(const ESC_INF& record, int version);

struct ReadResult {
  enum class Status {
    kOk,               // `record` holds the file's values over the base record
    kNoVersionLine,    // the first line is no "ParamVer" line (an empty file included)
    kVersionMismatch,  // `fileVersion` differs from the page's
    kBadLine,          // line `lineNumber` (from 1) names a field but holds no value of its type
  };
  Status status = Status::kOk;
  ESC_INF record;
  int fileVersion = 0;
  int lineNumber = 0;
  QString lineText;
};

// Reads `text` into a copy of `base` for a page showing a record of `pageVersion`. Lines that are not
// "name: value", names that are no field and empty values are skipped; "Deta" and "GREF2" both name GREF2.
// Spaces inside a value are dropped. Floats take every form Write gives (exponents included), unsigned
// fields decimal integers 0 to 4294967295.
ReadResult Read(const QString& text, const ESC_INF& base, int pageVersion);

}  // namespace param_file
