// ESC_INF: the window's form of the drive's parameter set, one named meta-property per parameter, so the
// page fills its widgets from it, exports and imports it by name and passes it by value in a signal.
// The one rule between it and the engine's jz::core::EscInf: fields 0-36 are words 0-36, KP_MAX and KD_MAX
// are words 39 and 40 (words 37 and 38 have no field), every field a raw copy of its word's 32 bits.
// Pure value code: any thread.
#pragma once

#include <QDate>
#include <QMetaProperty>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariant>
#include <array>
#include <cstdint>

#include "engine/esc_inf.h"

struct ESC_INF {
  Q_GADGET
  Q_PROPERTY(float UV_Value MEMBER UV_Value)
  Q_PROPERTY(float KT_Value MEMBER KT_Value)
  Q_PROPERTY(float OT_Value MEMBER OT_Value)
  Q_PROPERTY(float OC_Value MEMBER OC_Value)
  Q_PROPERTY(float ACC MEMBER ACC)
  Q_PROPERTY(float DEC MEMBER DEC)
  Q_PROPERTY(float MAX_SPD MEMBER MAX_SPD)
  Q_PROPERTY(uint32_t MST_ID MEMBER MST_ID)
  Q_PROPERTY(uint32_t ESC_ID MEMBER ESC_ID)
  Q_PROPERTY(uint32_t TIMEOUT MEMBER TIMEOUT)
  Q_PROPERTY(uint32_t cmode MEMBER cmode)
  Q_PROPERTY(float Damp MEMBER Damp)
  Q_PROPERTY(float Inertia MEMBER Inertia)
  Q_PROPERTY(uint32_t hw_ver MEMBER hw_ver)
  Q_PROPERTY(uint32_t sw_ver MEMBER sw_ver)
  Q_PROPERTY(uint32_t SN MEMBER SN)
  Q_PROPERTY(uint32_t POLE MEMBER POLE)
  Q_PROPERTY(float Rs MEMBER Rs)
  Q_PROPERTY(float Ls MEMBER Ls)
  Q_PROPERTY(float Flux MEMBER Flux)
  Q_PROPERTY(float Gr MEMBER Gr)
  Q_PROPERTY(float PMAX MEMBER PMAX)
  Q_PROPERTY(float VMAX MEMBER VMAX)
  Q_PROPERTY(float TMAX MEMBER TMAX)
  Q_PROPERTY(float I_BW MEMBER I_BW)
  Q_PROPERTY(float KP_ASR MEMBER KP_ASR)
  Q_PROPERTY(float KI_ASR MEMBER KI_ASR)
  Q_PROPERTY(float KP_APR MEMBER KP_APR)
  Q_PROPERTY(float KI_APR MEMBER KI_APR)
  Q_PROPERTY(float OV_Value MEMBER OV_Value)
  Q_PROPERTY(float GREF MEMBER GREF)
  Q_PROPERTY(float GREF2 MEMBER GREF2)
  Q_PROPERTY(float V_BW MEMBER V_BW)
  Q_PROPERTY(float IQ_cl MEMBER IQ_cl)
  Q_PROPERTY(float VL_cl MEMBER VL_cl)
  Q_PROPERTY(uint32_t can_br MEMBER can_br)
  Q_PROPERTY(uint32_t sub_ver MEMBER sub_ver)
  Q_PROPERTY(float KP_MAX MEMBER KP_MAX)
  Q_PROPERTY(float KD_MAX MEMBER KD_MAX)

 public:
  float UV_Value = 0;
  float KT_Value = 0;
  float OT_Value = 0;
  float OC_Value = 0;
  float ACC = 0;
  float DEC = 0;
  float MAX_SPD = 0;
  uint32_t MST_ID = 0;
  uint32_t ESC_ID = 0;
  uint32_t TIMEOUT = 0;
  uint32_t cmode = 0;
  float Damp = 0;
  float Inertia = 0;
  uint32_t hw_ver = 0;
  uint32_t sw_ver = 0;
  uint32_t SN = 0;
  uint32_t POLE = 0;
  float Rs = 0;
  float Ls = 0;
  float Flux = 0;
  float Gr = 0;
  float PMAX = 0;
  float VMAX = 0;
  float TMAX = 0;
  float I_BW = 0;
  float KP_ASR = 0;
  float KI_ASR = 0;
  float KP_APR = 0;
  float KI_APR = 0;
  float OV_Value = 0;
  float GREF = 0;
  float GREF2 = 0;
  float V_BW = 0;
  float IQ_cl = 0;
  float VL_cl = 0;
  uint32_t can_br = 0;
  uint32_t sub_ver = 0;
  float KP_MAX = 0;
  float KD_MAX = 0;
};
Q_DECLARE_METATYPE(ESC_INF)

inline constexpr int kEscInfFieldCount = 39;
// Field i (0..38) is word kEscInfWordOfField[i]: the carried order of the drive's reply.
inline constexpr const std::array<uint8_t, 39>& kEscInfWordOfField = jz::core::kParamRidOrder;

// Registers the record under the name "ESC_INF" (queued signals, variants). Any number of calls.
void RegisterEscInfMetaType();

// Fields into words 0-36, 39 and 40, raw bits; every other word and the version stay as they were.
void EscInfFromEscInf(const ESC_INF& record, jz::core::EscInf& words);
// Words 0-36, 39 and 40 into the fields, raw bits; the version travels beside the record.
ESC_INF EscInfRecordOf(const jz::core::EscInf& words);

// The value of the property `name` (exact, case-sensitive), a float or a uint32_t; invalid when no
// property has that name.
template <typename Gadget>
QVariant getPropertyValueByName(const Gadget& record, const QString& name) {
  const QMetaObject& meta = Gadget::staticMetaObject;
  const int index = meta.indexOfProperty(name.toUtf8().constData());
  if (index < 0) return {};
  return meta.property(index).readOnGadget(&record);
}

// Writes `value`, converted to the property's type, into the property `name`; false when no property
// has that name or the value does not convert.
template <typename Gadget>
bool setPropertyValueByName(Gadget& record, const QString& name, const QVariant& value) {
  const QMetaObject& meta = Gadget::staticMetaObject;
  const int index = meta.indexOfProperty(name.toUtf8().constData());
  if (index < 0) return false;
  return meta.property(index).writeOnGadget(&record, value);
}

// A date code (SN, encoder serial numbers) as "yyyy-mm-dd": bits 0-6 year - 2000, 7-10 month, 11-15 day.
QString DateCodeText(uint32_t code);
// The date code of a day: the year modulo 1000 masked to 7 bits, the month and the day in their bits.
uint32_t DateCode(const QDate& date);
