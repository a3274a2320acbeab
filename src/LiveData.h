#pragma once
// The plain records that travel from the ECU to the screen. Always copied whole.

#include <cstdint>

// The decoded values of one ECU reply.
struct EngineSample {
  double rpm = 0;        // revolutions per minute
  double speedKmh = 0;   // km/h
  double injMs = 0;      // injector pulse width, ms
  int32_t coolantC = 0;  // whole degrees Celsius
  double batteryV = 0;   // volts
  double loadPct = 0;    // percent
  double fuelLevel = 0;  // fuel level sender, volts
};

struct TripCounter {
  double distanceKm = 0;
  double injectorMs = 0;  // pulse width summed once per engine revolution
  double hours = 0;
};

inline void AddCounter(TripCounter& to, const TripCounter& add) {
  to.distanceKm += add.distanceKm;
  to.injectorMs += add.injectorMs;
  to.hours += add.hours;
}

struct LiveData {
  EngineSample sample;
  TripCounter currentCounter;  // since start or the last wake-up; never stored
  TripCounter tripCounter;
  TripCounter totalCounter;
  TripCounter trafficCounter;  // only intervals that ended below 7 km/h
  TripCounter tankCounter;
};

// Status codes of one read cycle.
constexpr int32_t kStatusGood = -100;
constexpr int32_t kStatusNotSent = -96;
constexpr int32_t kStatusNoReply = -95;
