#pragma once

class SimulatedGateway;

// For a run without hardware: adds one air/fuel node and one atmosphere node
// (instance 0 each) behind the gateway, with identity and information blocks
// and readings of a dyno cell at about 14.5 psi, 22 degrees Celsius and 45 %
// humidity and an engine running close to stoichiometric. A second call for
// the same gateway adds nothing. The nodes are kept until
// RemoveSimulatedAirfuelAtmoNodes, which must come before the gateway is
// deleted, or else until the program ends. User-interface thread.
void AddSimulatedAirfuelAtmoNodes(SimulatedGateway &gateway);
void RemoveSimulatedAirfuelAtmoNodes(SimulatedGateway &gateway);
