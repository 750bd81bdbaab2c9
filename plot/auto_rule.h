// The production check records: the rule file's limits, the self-test readings, the debug-run rows,
// and the two builders that turn a check into a result table.
#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <QVariant>

class QTableWidget;

// Every setting and limit of the automatic production steps, written by property name from the rule file.
struct AutoRule {
  Q_GADGET
  Q_PROPERTY(float Npp READ nppAsFloat WRITE setNppFromFloat)
  Q_PROPERTY(float Gr MEMBER Gr)
  Q_PROPERTY(float DebugTor MEMBER DebugTor)
  Q_PROPERTY(float DebugTime MEMBER DebugTime)
  Q_PROPERTY(float DebugVel MEMBER DebugVel)
  Q_PROPERTY(quint32 MotorMode MEMBER MotorMode)
  Q_PROPERTY(quint32 TrimmedPoints MEMBER TrimmedPoints)
  Q_PROPERTY(float MIN_V_BUS MEMBER MIN_V_BUS)
  Q_PROPERTY(float MAX_V_BUS MEMBER MAX_V_BUS)
  Q_PROPERTY(float MIN_Ibase MEMBER MIN_Ibase)
  Q_PROPERTY(float MAX_Ibase MEMBER MAX_Ibase)
  Q_PROPERTY(float MIN_T_MOS MEMBER MIN_T_MOS)
  Q_PROPERTY(float MAX_T_MOS MEMBER MAX_T_MOS)
  Q_PROPERTY(float MIN_T_CEL MEMBER MIN_T_CEL)
  Q_PROPERTY(float MAX_T_CEL MEMBER MAX_T_CEL)
  Q_PROPERTY(float MIN_IOFF_U MEMBER MIN_IOFF_U)
  Q_PROPERTY(float MAX_IOFF_U MEMBER MAX_IOFF_U)
  Q_PROPERTY(float MIN_IOFF_V MEMBER MIN_IOFF_V)
  Q_PROPERTY(float MAX_IOFF_V MEMBER MAX_IOFF_V)
  Q_PROPERTY(float MIN_IOFF_W MEMBER MIN_IOFF_W)
  Q_PROPERTY(float MAX_IOFF_W MEMBER MAX_IOFF_W)
  Q_PROPERTY(float MIN_TOR MEMBER MIN_TOR)
  Q_PROPERTY(float MAX_TOR MEMBER MAX_TOR)
  Q_PROPERTY(float MIN_VEL MEMBER MIN_VEL)
  Q_PROPERTY(float MAX_VEL MEMBER MAX_VEL)
  Q_PROPERTY(float MIN_TEMP MEMBER MIN_TEMP)
  Q_PROPERTY(float MAX_TEMP MEMBER MAX_TEMP)
  Q_PROPERTY(float MIN_PTP_TOR MEMBER MIN_PTP_TOR)
  Q_PROPERTY(float MAX_PTP_TOR MEMBER MAX_PTP_TOR)
  Q_PROPERTY(float MIN_MEAN_TOR MEMBER MIN_MEAN_TOR)
  Q_PROPERTY(float MAX_MEAN_TOR MEMBER MAX_MEAN_TOR)
  Q_PROPERTY(float MIN_STD_TOR MEMBER MIN_STD_TOR)
  Q_PROPERTY(float MAX_STD_TOR MEMBER MAX_STD_TOR)
  Q_PROPERTY(quint32 ANGLE_CALI_TIMES MEMBER ANGLE_CALI_TIMES)
  Q_PROPERTY(bool ModulationFlag MEMBER ModulationFlag)
  Q_PROPERTY(bool CalibrationFlag MEMBER CalibrationFlag)
  Q_PROPERTY(bool ResetFlag MEMBER ResetFlag)
  Q_PROPERTY(bool ErrorQuitFlag MEMBER ErrorQuitFlag)
  Q_PROPERTY(quint32 DelayTimes MEMBER DelayTimes)
  Q_PROPERTY(quint32 UpgradeTimes MEMBER UpgradeTimes)
  Q_PROPERTY(quint32 UpgradeRestartTime MEMBER UpgradeRestartTime)
  Q_PROPERTY(quint32 AutoTurns MEMBER AutoTurns)
  Q_PROPERTY(quint32 AutoInterval MEMBER AutoInterval)

 public:
  quint32 Npp = 0;  // pole pairs; a float property because the rule file writes it as a number
  float Gr = 0;
  float DebugTor = 0;
  float DebugTime = 0;  // s
  float DebugVel = 0;
  quint32 MotorMode = 0;
  quint32 TrimmedPoints = 2500;  // samples dropped at each end before the torque statistics
  float MIN_V_BUS = 0, MAX_V_BUS = 0;
  float MIN_Ibase = 0, MAX_Ibase = 0;
  float MIN_T_MOS = 0, MAX_T_MOS = 0;
  float MIN_T_CEL = 0, MAX_T_CEL = 0;
  float MIN_IOFF_U = 0, MAX_IOFF_U = 0;
  float MIN_IOFF_V = 0, MAX_IOFF_V = 0;
  float MIN_IOFF_W = 0, MAX_IOFF_W = 0;
  float MIN_TOR = 0, MAX_TOR = 0;
  float MIN_VEL = 0, MAX_VEL = 0;
  float MIN_TEMP = 0, MAX_TEMP = 0;
  float MIN_PTP_TOR = 0, MAX_PTP_TOR = 0;
  float MIN_MEAN_TOR = 0, MAX_MEAN_TOR = 0;
  float MIN_STD_TOR = 0, MAX_STD_TOR = 0;
  quint32 ANGLE_CALI_TIMES = 10;
  bool ModulationFlag = false;
  bool CalibrationFlag = false;
  bool ResetFlag = false;
  bool ErrorQuitFlag = false;  // carried for the rule file; no step reads it
  quint32 DelayTimes = 30000;       // us between angle-task passes
  quint32 UpgradeTimes = 100;
  quint32 UpgradeRestartTime = 4000;  // ms
  quint32 AutoTurns = 100;
  quint32 AutoInterval = 10;  // ms

  float nppAsFloat() const { return static_cast<float>(Npp); }
  // Truncates toward zero. A negative, NaN or out-of-range number has no unsigned value: the write is
  // refused (the property write returns false) and Npp keeps its value.
  bool setNppFromFloat(float value);
};
Q_DECLARE_METATYPE(AutoRule)

// The seven values of the drive's self-test.
struct AutoParam {
  Q_GADGET
  Q_PROPERTY(float Ibase MEMBER Ibase)
  Q_PROPERTY(float V_BUS MEMBER V_BUS)
  Q_PROPERTY(float T_MOS MEMBER T_MOS)
  Q_PROPERTY(float T_CEL MEMBER T_CEL)
  Q_PROPERTY(float IOFF_U MEMBER IOFF_U)
  Q_PROPERTY(float IOFF_V MEMBER IOFF_V)
  Q_PROPERTY(float IOFF_W MEMBER IOFF_W)

 public:
  float Ibase = 0;   // A
  float V_BUS = 0;   // V
  float T_MOS = 0;   // °C
  float T_CEL = 0;   // °C
  float IOFF_U = 0;  // A
  float IOFF_V = 0;
  float IOFF_W = 0;
};
Q_DECLARE_METATYPE(AutoParam)

// One row of the debug-run check: a measured range against an expected one, or a single value
// against its limits.
struct MetricItem {
  QString name;
  float measuredMin = 0;
  float measuredMax = 0;
  float expectedMin = 0;
  float expectedMax = 0;
  bool isSingleValue = false;
  float value = 0;
  float valueMin = 0;
  float valueMax = 0;
};
Q_DECLARE_METATYPE(MetricItem)

// Writes one property of a gadget by its exact name; false for an unknown name or a refused value.
bool WriteRuleProperty(AutoRule& rule, const char* name, const QVariant& value);

// The self-test table: 7 rows, 4 columns, parentless (the caller owns it).
QTableWidget* ParamCaliResult(AutoRule rule, AutoParam param);
// The debug-run table: one row per item, 4 columns, parentless (the caller owns it).
QTableWidget* DebugResult(const QList<MetricItem>& items);
