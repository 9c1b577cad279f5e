// Built inside one layer by the Layers.ClimbingIncludesDoNotBuild test: includes the header it is
// given, which builds when the header is of this layer or one below and fails when it is above.
#include VX_PROBE_HEADER
