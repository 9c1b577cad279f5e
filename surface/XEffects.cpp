#include "surface/XEffects.h"

CXEffects g_XEffects;

void CXEffects::Init() {}
