#pragma once
// Fonts found through fontconfig, where the desktop finds them, not at one distribution's path.

#include <string>

// The file of a font of `szFamily` in `szStyle` ("Liberation Sans", "Regular"); empty when fontconfig
// knows no font of that family (fontconfig's nearest other family does not count).
std::string FindFontFile(const char* szFamily, const char* szStyle);
