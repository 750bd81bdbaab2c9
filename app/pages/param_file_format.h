// The parameter file: a "ParamVer: " line with the record version, then one "name: value" line per field of
// ESC_INF in property order (GREF2 under the name "Deta"). Writing gives text that reads back bit for bit
// for every finite float (-0 and the largest floats included); reading checks the whole file before anything
// is taken from it, and takes no value that the page would not take for the field. Pure value code: any
// thread.
#pragma once

#include <QString>
#include <bitset>

#include "app/pages/param_record.h"

namespace param_file {

// The shortest decimal text that reads back as the same float ("1e-05", "0.0125", "3", "-0",
// "3.4028235e+38"). A value that is no finite number is written "inf", "-inf" or "nan" (every NaN alike:
// the text has no form for its sign or payload); Read refuses those lines.
QString FloatText(float value);

// The float that decimal `text` stands for, correctly rounded ("1e-05", "-0", "+2.5", "3.40282347e+38");
// false for text that is no finite float: "nan", "inf", a value beyond the float range or one so small
// that it would read as 0.
bool ParseFloat(const QString& text, float* value);

// The whole file: the version line and the 39 field lines, each ended by '\n'.
QString Write(const ESC_INF& record, int version);

struct ReadResult {
  enum class Status {
    kOk,               // `record` holds the file's values over the base record
    kNoVersionLine,    // the first line is no "ParamVer" line (an empty file included)
    kVersionMismatch,  // `fileVersion` differs from the page's
    kBadLine,          // line `lineNumber` (from 1) names a field but holds no value the field can take
  };
  Status status = Status::kOk;
  ESC_INF record;
  std::bitset<kEscInfFieldCount> fieldsRead;  // kOk: the fields the file set, by property order
  int fileVersion = 0;
  int lineNumber = 0;
  QString lineText;
};

// Reads `text` into a copy of `base` for a page showing a record of `pageVersion`. Lines that are not
// "name: value", names that are no field and empty values are skipped; "Deta" and "GREF2" both name GREF2.
// Spaces inside a value are dropped. What each field takes is what the page takes for it: floats a finite
// number in every form Write gives (exponents included); the ids one byte, as the page's id boxes and the
// drive's id frame hold (0 to 255); cmode 0 (no mode: the page keeps its selection) to 7, one of the seven
// control modes; the other unsigned fields decimal integers 0 to 4294967295.
ReadResult Read(const QString& text, const ESC_INF& base, int pageVersion);

// The fields a successful read set, copied bit for bit into `record`; the others keep their values.
void ApplyFields(const ReadResult& read, ESC_INF& record);

}  // namespace param_file
