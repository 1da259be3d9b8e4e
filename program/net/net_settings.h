// The network settings of the configuration: connect and receive limits of every exchange.
#pragma once

#include "net/inet.h"

class ProgramConfig;

// Root attributes "connecttimeout" and "receivetimeout", in seconds; a missing, malformed or
// out-of-range value (0 or above one hour) keeps the default.
INet::Timeouts NetworkTimeouts(const ProgramConfig& config);
// Makes them the limits of every later exchange.
void ApplyNetworkSettings(const ProgramConfig& config);
