// What a simulated drive says back about its motor: on CAN, the 8-byte feedback frame on its master id
// answering each control frame (or pushed at a set rate), with scripted motion, state code and
// temperatures; on the UART console, the quality-analysis block ('s' then "UT" answered with 'T', 1024
// little-endian floats and their CRC-32/MPEG-2), good or spoiled in the ways a line spoils it.
// Any thread may call the public operations.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/can_drive_simulator.h"
#include "tests/support/drive_simulator.h"

namespace jz::sim {

// One feedback sample in engineering units, and the drive's state around it.
struct MotorFeedback {
  float position = 0;  // rad
  float velocity = 0;  // rad/s
  float torque = 0;    // N-m
  uint8_t state = 1;   // 0..15
  int8_t driver_temp = 30;
  int8_t motor_temp = 25;
};

// The value ranges the codes map onto (the window's defaults).
struct FeedbackRanges {
  float pos_min = -12.5f, pos_max = 12.5f;
  float vel_min = -30.0f, vel_max = 30.0f;
  float tor_min = -10.0f, tor_max = 10.0f;
};

// The frame's data: state and CAN id nibble, position 16 bits, velocity and torque 12 bits (big-endian),
// driver and motor temperature.
Bytes FeedbackFrameData(uint32_t can_id, const MotorFeedback& feedback, const FeedbackRanges& ranges = {});
// The nearest code of `value` over [min, max] in `bits` bits, clamped.
uint32_t FeedbackCode(float value, float min, float max, int bits);

// Answers every control frame (the drive's CAN id plus 0x100 per control mode 0..6) with a feedback frame
// on the master id. Add it first (AddHandlerFirst) so the control handler still records the frames: it
// claims none of them.
class FeedbackHandler : public CanProtocolHandler {
 public:
  // The n-th feedback (from 0) of the drive; the default turns slowly with a steady state.
  using Script = std::function<MotorFeedback(uint64_t n)>;

  FeedbackHandler();
  bool Handle(const DriveIdentity& drive, const CanFrame& frame, std::vector<DriveReply>* replies) override;

  void SetScript(Script script);
  void SetRanges(const FeedbackRanges& ranges);
  void SetAnswering(bool answering);  // false: control frames are answered with nothing
  uint64_t answered() const { return answered_.load(); }
  // The frame of the next feedback (counts it); what the pusher sends.
  CanFrame Next(const DriveIdentity& drive);

 private:
  mutable std::mutex mutex_;
  Script script_;
  FeedbackRanges ranges_;
  bool answering_ = true;
  uint64_t next_ = 0;
  std::atomic<uint64_t> answered_{0};
};

// Pushes the handler's feedback frames onto the bus at a fixed rate from a thread of its own, as a drive
// streaming on its own would; frames are sent in bursts so that rates above 1000/s hold.
class FeedbackPusher {
 public:
  FeedbackPusher(SimulatedCanBus& bus, FeedbackHandler& handler, DriveIdentity drive);
  ~FeedbackPusher();
  void Start(int frames_per_second);
  void Stop();
  uint64_t pushed() const { return pushed_.load(); }

 private:
  SimulatedCanBus& bus_;
  FeedbackHandler& handler_;
  DriveIdentity drive_;
  std::atomic<bool> running_{false};
  std::atomic<uint64_t> pushed_{0};
  std::thread thread_;
};

// The console's quality-analysis answer, put on a DriveSimulator through its byte tap.
class QualityAnalysisResponder {
 public:
  enum class Mode {
    kGood,        // 'T', samples, CRC-32/MPEG-2
    kIsoHdlcCrc,  // the CRC as the reflected CRC-32 (ISO-HDLC) computes it
    kShort,       // 'T' and only 4000 more bytes
    kWrongStart,  // 'X' in place of 'T'
    kSilent,      // no answer
  };

  // Takes over the simulator's byte tap.
  explicit QualityAnalysisResponder(DriveSimulator& drive);
  ~QualityAnalysisResponder();

  void SetSamples(std::vector<float> samples);  // 1024 values
  void SetMode(Mode mode);
  void SetDelay(std::chrono::milliseconds delay);  // a late answer
  int requests() const { return requests_.load(); }

  // The reply as the drive sends it in the good case.
  static Bytes Block(const std::vector<float>& samples);
  // Samples of a torque with the given DC level and amplitudes at 24 Hz and 28 Hz, at 1000 Hz.
  static std::vector<float> Torque(float dc, float a24, float a28);

 private:
  void OnBytes(const Bytes& bytes);

  DriveSimulator& drive_;
  std::mutex mutex_;
  std::vector<float> samples_;
  Mode mode_ = Mode::kGood;
  std::chrono::milliseconds delay_{0};
  Bytes recent_;  // the last three bytes seen
  std::atomic<int> requests_{0};
};

}  // namespace jz::sim
