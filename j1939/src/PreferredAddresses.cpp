// The functions of J1939's preferred addresses that hold for every industry
// group: 0-127 and 248-253 (128-247 belong to an industry group, and a source
// that never claimed does not say its group).
//
// Source: Wireshark's J1939 dissector (epan/dissectors/packet-j1939.c, its
// table of addresses, j1939_address_vals), which names 0-89 and 248-255.
// Addresses 90-127 are left empty there, and so here; 252 (experimental use),
// 253 (OEM), 254 (the null address) and 255 (global) name no function and are
// left out. Other public lists differ in some names (23 Instrument Cluster
// without #1, 40 Cab Display without #1, 54 Seat Controls, 67 Clutch/Converter
// Controller, 70 Electronic Engine Valve Controller); this table keeps
// Wireshark's. An address is no NAME function code: address 41 is Retarder,
// Exhaust, Engine #1 where function 41 is Lighting - Operator Controls, and
// addresses 61-63 are not functions 61-63 (FunctionNames.cpp).

#include <array>
#include <string_view>

#include "varnock/j1939/Name.h"

namespace varnock::j1939 {
namespace {

// clang-format off
constexpr std::array<std::string_view, 90> kLow = {
    "Engine #1",                                                  //  0
    "Engine #2",
    "Turbocharger",
    "Transmission #1",
    "Transmission #2",
    "Shift Console - Primary",                                    //  5
    "Shift Console - Secondary",
    "Power TakeOff - (Main or Rear)",
    "Axle - Steering",
    "Axle - Drive #1",
    "Axle - Drive #2",                                            // 10
    "Brakes - System Controller",
    "Brakes - Steer Axle",
    "Brakes - Drive axle #1",
    "Brakes - Drive Axle #2",
    "Retarder - Engine",                                          // 15
    "Retarder - Driveline",
    "Cruise Control",
    "Fuel System",
    "Steering Controller",
    "Suspension - Steer Axle",                                    // 20
    "Suspension - Drive Axle #1",
    "Suspension - Drive Axle #2",
    "Instrument Cluster #1",
    "Trip Recorder",
    "Passenger-Operator Climate Control #1",                      // 25
    "Alternator/Electrical Charging System",
    "Aerodynamic Control",
    "Vehicle Navigation",
    "Vehicle Security",
    "Electrical System",                                          // 30
    "Starter System",
    "Tractor-Trailer Bridge #1",
    "Body Controller",
    "Auxiliary Valve Control or Engine Air System Valve Control",
    "Hitch Control",                                              // 35
    "Power TakeOff (Front or Secondary)",
    "Off Vehicle Gateway",
    "Virtual Terminal (in cab)",
    "Management Computer #1",
    "Cab Display #1",                                             // 40
    "Retarder, Exhaust, Engine #1",
    "Headway Controller",
    "On-Board Diagnostic Unit",
    "Retarder, Exhaust, Engine #2",
    "Endurance Braking System",                                   // 45
    "Hydraulic Pump Controller",
    "Suspension - System Controller #1",
    "Pneumatic - System Controller",
    "Cab Controller - Primary",
    "Cab Controller - Secondary",                                 // 50
    "Tire Pressure Controller",
    "Ignition Control Module #1",
    "Ignition Control Module #2",
    "Seat Control #1",
    "Lighting - Operator Controls",                               // 55
    "Rear Axle Steering Controller #1",
    "Water Pump Controller",
    "Passenger-Operator Climate Control #2",
    "Transmission Display - Primary",
    "Transmission Display - Secondary",                           // 60
    "Exhaust Emission Controller",
    "Vehicle Dynamic Stability Controller",
    "Oil Sensor",
    "Suspension - System Controller #2",
    "Information System Controller #1",                           // 65
    "Ramp Control",
    "Clutch/Converter Unit",
    "Auxiliary Heater #1",
    "Auxiliary Heater #2",
    "Engine Valve Controller",                                    // 70
    "Chassis Controller #1",
    "Chassis Controller #2",
    "Propulsion Battery Charger",
    "Communications Unit, Cellular",
    "Communications Unit, Satellite",                             // 75
    "Communications Unit, Radio",
    "Steering Column Unit",
    "Fan Drive Controller",
    "Seat Control #2",
    "Parking brake controller",                                   // 80
    "Aftertreatment #1 system gas intake",
    "Aftertreatment #1 system gas outlet",
    "Safety Restraint System",
    "Cab Display #2",
    "Diesel Particulate Filter Controller",                       // 85
    "Aftertreatment #2 system gas intake",
    "Aftertreatment #2 system gas outlet",
    "Safety Restraint System #2",
    "Atmospheric Sensor",
};

constexpr std::uint8_t kHighFirst = 248;
constexpr std::array<std::string_view, 4> kHigh = {
    "File Server / Printer",                                      // 248
    "Off Board Diagnostic-Service Tool #1",
    "Off Board Diagnostic-Service Tool #2",
    "On-Board Data Logger",                                       // 251
};
// clang-format on

}  // namespace

std::string_view PreferredAddressFunction(std::uint8_t address) noexcept {
    if (address < kLow.size()) return kLow[address];
    const unsigned high = address - unsigned{kHighFirst};
    return high < kHigh.size() ? kHigh[high] : std::string_view{};
}

}  // namespace varnock::j1939
