/*
 * Builds a fontconfig pattern from the family and style, takes the nearest match, and returns its
 * file only if that match really bears the requested family.
 */
#include "platform/Fonts.h"

#include <fontconfig/fontconfig.h>
#include <strings.h>

namespace {

const FcChar8* Fc(const char* sz) {
    return reinterpret_cast<const FcChar8*>(sz);
}

// Walks the indexed family values, since one font may list several names; the comparison ignores
// ASCII case.
bool HasFamily(FcPattern* pFont, const char* szFamily) {
    FcChar8* family = nullptr;
    for (int i = 0; FcPatternGetString(pFont, FC_FAMILY, i, &family) == FcResultMatch; ++i)
        if (strcasecmp(reinterpret_cast<const char*>(family), szFamily) == 0) return true;
    return false;
}

}  // namespace

std::string FindFontFile(const char* szFamily, const char* szStyle) {
    // A configuration of its own, read now: FONTCONFIG_FILE and the font folders as they are at the call.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return {};
    FcPattern* want = FcPatternCreate();
    FcPatternAddString(want, FC_FAMILY, Fc(szFamily));
    FcPatternAddString(want, FC_STYLE, Fc(szStyle));
    // Substitution must precede FcFontMatch; it can add fallback families, so a match alone proves
    // nothing about szFamily.
    FcConfigSubstitute(config, want, FcMatchPattern);
    FcDefaultSubstitute(want);
    std::string path;
    FcResult result = FcResultNoMatch;
    if (FcPattern* font = FcFontMatch(config, want, &result)) {
        FcChar8* file = nullptr;
        // The file string belongs to the pattern, so path copies it before FcPatternDestroy.
        if (HasFamily(font, szFamily) && FcPatternGetString(font, FC_FILE, 0, &file) == FcResultMatch)
            path = reinterpret_cast<const char*>(file);
        FcPatternDestroy(font);
    }
    FcPatternDestroy(want);
    FcConfigDestroy(config);
    return path;
}
