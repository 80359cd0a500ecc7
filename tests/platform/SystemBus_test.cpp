// Reading what the services of the system bus and the kernel's route tables
// say: the lines a monitor prints, NetworkManager's answer, the routes.
#include "platform/SystemBus.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A line counts only if it comes from the UPower object itself, names its interface and carries
// OnBattery with a readable boolean. The device line fails although it holds 'OnBattery': <true>,
// because its path goes on after "UPower" and its interface is another one.
TEST(SystemBus, OnlyUPowersOwnOnBatteryChangeCounts) {
  const std::string Prefix = "/org/freedesktop/UPower: org.freedesktop.DBus.Properties.PropertiesChanged (";
  struct Case {
    std::string Line;
    bool Found;
    bool OnBattery;
  } Cases[] = {
      {Prefix + "'org.freedesktop.UPower', {'OnBattery': <true>}, @as [])", true, true},
      {Prefix + "'org.freedesktop.UPower', {'OnBattery': <false>}, @as [])", true, false},
      // Several properties in one change.
      {Prefix + "'org.freedesktop.UPower', {'LidIsClosed': <true>, 'OnBattery': <true>}, @as [])", true, true},
      {Prefix + "'org.freedesktop.UPower', {'LidIsClosed': <true>}, @as [])", false, false},
      // A battery's own properties are no switch of the computer's power.
      {"/org/freedesktop/UPower/devices/battery_BAT0: org.freedesktop.DBus.Properties.PropertiesChanged "
       "('org.freedesktop.UPower.Device', {'OnBattery': <true>}, @as [])",
       false, false},
      {"The name org.freedesktop.UPower does not have an owner", false, false},
      {Prefix + "'org.freedesktop.UPower', {'OnBattery': <maybe>}, @as [])", false, false},
  };
  for (const Case& C : Cases) {
    // Starting from the opposite of the expected value shows that the parser really wrote its
    // result: for <true> the variable begins as false, so a parser that returned true without
    // storing anything would fail.
    bool OnBattery = !C.OnBattery;
    EXPECT_EQ(ParseOnBatteryChange(C.Line, OnBattery), C.Found) << C.Line;
    // Without a match only the return value is checked; what the output variable then holds is
    // left open.
    if (C.Found) {
      EXPECT_EQ(OnBattery, C.OnBattery) << C.Line;
    }
  }
}

// Connected covers 2 to 4 and none is 1 alone. An empty reply or one of another type gives
// unknown, as 0 does, so a failed query is not taken for a missing network.
TEST(SystemBus, ConnectivityAnswers) {
  struct Case {
    const char* Reply;
    TNetworkAnswer Answer;
  } Cases[] = {
      {"(<uint32 4>,)\n", TNetworkAnswer::naConnected},  // full
      {"(<uint32 3>,)\n", TNetworkAnswer::naConnected},  // a network without internet is a connection
      {"(<uint32 2>,)\n", TNetworkAnswer::naConnected},  // captive portal
      {"(<uint32 1>,)\n", TNetworkAnswer::naNone},
      {"(<uint32 0>,)\n", TNetworkAnswer::naUnknown},
      {"", TNetworkAnswer::naUnknown},
      {"(<'full'>,)\n", TNetworkAnswer::naUnknown},
  };
  for (const Case& C : Cases) EXPECT_EQ(ConnectivityFromReply(C.Reply), C.Answer) << C.Reply;
}

// The strings follow the kernel's /proc/net/route and /proc/net/ipv6_route layouts. A route counts
// when its destination is all zero and it is up; one such route in either table is enough.
TEST(SystemBus, DefaultRoutesThatLeadSomewhere) {
  const std::string Head = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
  const std::string LanV4 = "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";
  // IPv4 addresses are hex in little-endian byte order: 0101A8C0 is 192.168.1.1. Flags 0003 are up
  // (1) plus gateway (2); the down route below has only the gateway bit.
  const std::string DefaultV4 = "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
  const std::string DownV4 = "eth0\t00000000\t0101A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n";
  // The IPv6 address "::" as 32 hex digits; followed by prefix length 00 it is the default
  // destination.
  const std::string Zero = std::string(32, '0');
  // Without a network the kernel keeps an unreachable default route on lo.
  const std::string UnreachableV6 = Zero + " 00 " + Zero + " 00 " + Zero + " ffffffff 00000001 00000000 00200200 lo\n";
  const std::string DefaultV6 =
      Zero + " 00 " + Zero + " 00 fe800000000000000000000000000001 00000400 00000001 00000000 00000003 wlan0\n";
  // This route is up, but its prefix length is hex 40, that is 64 bits, so it reaches only the
  // local link.
  const std::string LinkLocalV6 = "fe800000000000000000000000000000 40 " + Zero + " 00 " + Zero +
                                  " 00000100 00000001 00000000 00000001 wlan0\n";
  struct Case {
    const char* What;
    std::string V4, V6;
    bool Has;
  } Cases[] = {
      {"nothing", Head, "", false},
      {"local network only", Head + LanV4, LinkLocalV6 + UnreachableV6, false},
      {"IPv4 default", Head + LanV4 + DefaultV4, UnreachableV6, true},
      {"IPv4 default not up", Head + DownV4, "", false},
      {"IPv6 default", Head + LanV4, LinkLocalV6 + DefaultV6, true},
  };
  for (const Case& C : Cases) EXPECT_EQ(HasDefaultRoute(C.V4, C.V6), C.Has) << C.What;
}

}  // namespace
