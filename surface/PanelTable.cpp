/*
 * Lists each panel index once for the loop in CXEffects::Init.
 */
#include "surface/PanelTable.h"

const int g_PanelSetupOrder[kNumPanels] = {0,  1,  4,  3,  6,  7,  20, 21, 14, 10, 11,
                                           12, 13, 19, 16, 17, 15, 5,  8,  9,  2,  18};
