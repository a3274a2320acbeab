#pragma once
// A history of three refuels and two trip resets, as the trip computer writes it.

#include <string_view>

inline constexpr std::string_view kSampleHistory =
    "time,kind,distance_km,fuel_l,l_per_100km,cost,hours,avg_kmh,inj_vol,cyl,liter_cost\n"
    "2026-12-01T08:10:00+03:00,tank,412.5,33.125,8.03030303030303,728.75,7.25,56.8965517241379,"
    "160,4,22\n"
    "2026-12-05T18:02:13+03:00,trip,120.4,9.2,7.64119601328904,202.4,2.5,48.16,160,4,22\n"
    "2026-12-09T07:45:00+03:00,tank,530,47.7,9,1049.4,9.5,55.7894736842105,160,4,22\n"
    "2026-12-14T12:00:00+03:00,trip,88,6.6,7.5,145.2,1.75,50.2857142857143,160,4,22\n"
    "2026-12-21T07:25:41+03:00,tank,380,26.6,7,585.2,5.1,74.5098039215686,160,4,22\n";
