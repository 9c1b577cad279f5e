/*
 * Turns the text of a preset into a PresetFileData and back, touching no disk. ParsePresetFile
 * hands the bytes to a Reader, whose calls share one position and one line counter and so must run
 * in the file's own order: the two leading numbers, the name, the settings, then the cabinet's
 * line. The first call that fails writes the reason with its line number, and the parse stops
 * there. FormatPresetFile is the reverse and checks nothing.
 */
#include "presets/PresetFile.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Numbers are read as a stream, as the format's own reader reads them: any blanks and line ends
// between them. The name is the line after the one the second number ends.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Tab, CR and LF count as blanks here, not as controls. The cast keeps bytes from 0x80 up, as in
// UTF-8 text, out of the range below 0x20 where char is signed.
bool IsControl(char c) {
    return (static_cast<unsigned char>(c) < 0x20 && !IsSpace(c)) || c == 0x7F;
}

// Works on the caller's buffer without copying it, so the bytes must outlive the Reader. They need
// no closing zero: the scans stop at m_n.
class Reader {
public:
    Reader(const char* pData, size_t size, std::string* pReason) : m_p(pData), m_n(size), m_pReason(pReason) {
        if (size >= 3 && std::memcmp(pData, "\xEF\xBB\xBF", 3) == 0) m_at = 3;  // a UTF-8 byte-order mark
    }

    // False when the first line holds binary data.
    bool StartsWithText() const {
        for (size_t i = m_at; i < m_n && m_p[i] != '\n'; ++i)
            if (IsControl(m_p[i])) return false;
        return true;
    }

    // Both bounds are inclusive, and *pValue is written only on success.
    bool Int(const char* what, int lo, int hi, int* pValue) {
        std::string t;
        if (!Next(what, &t)) return false;
        char* end = nullptr;
        errno = 0;
        long v = std::strtol(t.c_str(), &end, 10);
        // Next gives at least one character, so *end is enough to refuse "5x" or "2.5". The INT
        // limits matter where long is wider than int: 3000000000 parses there without an error and
        // would change in the cast.
        if (*end || errno || v < INT_MIN || v > INT_MAX)
            return Fail(std::string(what) + " \"" + t + "\" is not a whole number");
        if (v < lo || v > hi)
            return Fail(std::string(what) + " " + std::to_string(v) + " is outside " + std::to_string(lo) +
                        " to " + std::to_string(hi));
        *pValue = static_cast<int>(v);
        return true;
    }

    bool Float(float* pValue) {
        std::string t;
        if (!Next("value", &t)) return false;
        char* end = nullptr;
        errno = 0;
        float v = std::strtof(t.c_str(), &end);
        // strtof accepts "nan" and "inf" without an error, hence the test for a finite value.
        if (*end || errno == ERANGE || !std::isfinite(v)) return Fail("value \"" + t + "\" is not a number");
        *pValue = v + 0.0f;  // -0 reads as 0
        return true;
    }

    // The line after the one the last number ended: nothing but blanks may follow that number.
    bool Name(char (&name)[20]) {
        while (m_at < m_n && m_p[m_at] != '\n' && IsSpace(m_p[m_at])) ++m_at;
        // With "3 4" on one line the second number is 3 and the 4 is met here, so it is not taken
        // for the name.
        if (m_at < m_n && m_p[m_at] != '\n') return Fail("the name goes on the line after the second number");
        if (m_at >= m_n) return FailAtEnd("the file ends before the name");
        ++m_at;
        ++m_iLine;
        if (m_at >= m_n) return FailAtEnd("the file ends before the name");
        const void* lf = std::memchr(m_p + m_at, '\n', m_n - m_at);
        const size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - m_p) : m_n;
        size_t len = end - m_at;
        if (len > 0 && m_p[m_at + len - 1] == '\r') --len;
        if (len > static_cast<size_t>(kPresetNameLineMax))
            return Fail("the name line is longer than " + std::to_string(kPresetNameLineMax) + " characters");
        for (size_t i = 0; i < len; ++i) {
            unsigned char c = static_cast<unsigned char>(m_p[m_at + i]);
            // Stricter than IsControl: a tab is refused in a name too. An empty name passes.
            if (c < 0x20 || c == 0x7F) return Fail("the name holds control characters");
        }
        size_t keep = len < sizeof name - 1 ? len : sizeof name - 1;
        std::memcpy(name, m_p + m_at, keep);
        name[keep] = 0;
        // Stays on the line feed, so that the next number's search counts it.
        m_at = end;
        return true;
    }

    // The lines after the one the last number ended; the first that starts with the word "cabinet"
    // is the cabinet's.
    bool Cabinet(PresetFileData* pOut) {
        while (m_at < m_n && m_p[m_at] != '\n') ++m_at;
        // At the top of a pass m_at is on a line feed, which the pass steps over. After a final
        // line feed the line is empty and the loop ends.
        while (m_at < m_n) {
            ++m_at;
            ++m_iLine;
            const void* lf = std::memchr(m_p + m_at, '\n', m_n - m_at);
            const size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - m_p) : m_n;
            std::string line(m_p + m_at, end - m_at);
            m_at = end;
            const size_t first = line.find_first_not_of(" \t");
            const size_t last = line.find_last_not_of(" \t\r");
            // A line of blanks closed by CR gets past this test with last at npos; substr then
            // yields "" or "\r", and neither matches the word.
            if (first == std::string::npos) continue;
            line = line.substr(first, last - first + 1);
            // "cabinets" is passed over as another word, while a bare "cabinet" goes on to
            // CabinetLine and is refused.
            if (line.compare(0, 7, "cabinet") != 0 || (line.size() > 7 && line[7] != ' ' && line[7] != '\t'))
                continue;
            return CabinetLine(line, pOut);
        }
        return true;
    }

private:
    bool CabinetLine(const std::string& line, PresetFileData* pOut) {
        const char* const kForm = "the cabinet line is not \"cabinet off\" or \"cabinet PATH LEVEL\"";
        const size_t from = line.find_first_not_of(" \t", 7);
        if (from == std::string::npos) return Fail(kForm);
        if (line.substr(from) == "off") {
            pOut->cabinet = kPresetCabinetOff;
            return true;
        }
        // The last blank splits path from level, so a path may hold blanks: "cabinet my amp.wav
        // -3.5" gives "my amp.wav" and -3.5. With one word after "cabinet" the last blank lies
        // before from, and the line is refused.
        const size_t blank = line.find_last_of(" \t");
        if (blank == std::string::npos || blank < from) return Fail(kForm);
        for (char c : line)
            if (IsControl(c)) return Fail("the cabinet line holds control characters");
        const std::string level = line.substr(blank + 1);
        char* end = nullptr;
        errno = 0;
        const float v = std::strtof(level.c_str(), &end);
        if (*end || errno == ERANGE || !std::isfinite(v))
            return Fail("the cabinet's level \"" + level + "\" is not a number");
        const size_t pathEnd = line.find_last_not_of(" \t", blank);
        pOut->cabinet = kPresetCabinetFile;
        pOut->cabinetPath = line.substr(from, pathEnd - from + 1);
        pOut->cabinetLevel = v + 0.0f;
        return true;
    }

    // The next number's text, past blanks and line ends.
    bool Next(const char* what, std::string* pText) {
        for (; m_at < m_n && IsSpace(m_p[m_at]); ++m_at)
            if (m_p[m_at] == '\n') ++m_iLine;
        if (m_at >= m_n) return FailAtEnd(std::string("the file ends before the ") + what);
        const size_t begin = m_at;
        // Stops on the blank after the number without taking it: Name and Cabinet need to know
        // which line the number ended.
        for (; m_at < m_n && !IsSpace(m_p[m_at]); ++m_at)
            if (IsControl(m_p[m_at])) return Fail("the line holds control characters");
        pText->assign(m_p + begin, m_at - begin);
        return true;
    }

    bool Fail(const std::string& why) {
        if (m_pReason) *m_pReason = "line " + std::to_string(m_iLine) + ": " + why;
        return false;
    }
    // The end of the file is on the line after its last one.
    bool FailAtEnd(const std::string& why) {
        if (m_n > 0 && m_p[m_n - 1] != '\n') ++m_iLine;
        return Fail(why);
    }

    const char* m_p;
    size_t m_n;
    size_t m_at = 0;
    int m_iLine = 1;
    std::string* m_pReason;
};

}  // namespace

// A null pData or pOut returns false without a reason; pReason itself may be null.
bool ParsePresetFile(const char* pData, size_t size, PresetFileData* pOut, std::string* pReason) {
    if (!pData || !pOut) return false;
    if (size > static_cast<size_t>(kPresetFileMaxBytes)) {
        if (pReason) *pReason = "the file is longer than " + std::to_string(kPresetFileMaxBytes) + " bytes";
        return false;
    }
    *pOut = PresetFileData();
    Reader r(pData, size, pReason);
    // A sound file or another binary one is named as such, not by the first of its numbers that fails.
    if (!r.StartsWithText()) {
        if (pReason) *pReason = "not a preset file (it holds binary data)";
        return false;
    }
    int ignored;
    // The order of these calls is the file's order, and || stops at the first failure. The two
    // ignored numbers must still be whole numbers that fit an int.
    if (!r.Int("first number", INT_MIN, INT_MAX, &ignored) ||
        !r.Int("second number", INT_MIN, INT_MAX, &ignored) || !r.Name(pOut->name) ||
        !r.Int("number of settings", 0, 22, &pOut->numSettings))
        return false;
    for (int s = 0; s < pOut->numSettings; ++s) {
        PresetFileSetting& e = pOut->setting[s];
        // The upper limits of 22 settings and 10 values are the sizes of the arrays in
        // PresetFileData, so they keep both loops inside them.
        if (!r.Int("panel index", 0, 21, &e.panel) || !r.Int("number of values", 0, 10, &e.numValues))
            return false;
        for (int v = 0; v < e.numValues; ++v)
            if (!r.Float(&e.value[v])) return false;
    }
    // What follows the last setting is not read, as the format's own reader leaves it, but for the
    // cabinet's line.
    return r.Cabinet(pOut);
}

// The counts are written as they stand while the loops stop at 22 and 10, so the caller must keep
// numSettings and numValues within those limits for the text to read back.
std::string FormatPresetFile(const PresetFileData& data) {
    std::string text = "1\r\n3\r\n";
    text += data.name;
    text += "\r\n" + std::to_string(data.numSettings) + "\r\n";
    char value[64];
    for (int s = 0; s < data.numSettings && s < 22; ++s) {
        const PresetFileSetting& e = data.setting[s];
        text += std::to_string(e.panel) + "\r\n" + std::to_string(e.numValues) + "\r\n";
        for (int v = 0; v < e.numValues && v < 10; ++v) {
            // The largest float takes 39 digits, a point and 6 decimals; with sign, CR LF and the
            // closing zero that is 50 of the 64 bytes.
            std::snprintf(value, sizeof value, "%f\r\n", static_cast<double>(e.value[v]));
            text += value;
        }
    }
    if (data.cabinet == kPresetCabinetOff) text += "cabinet off\r\n";
    if (data.cabinet == kPresetCabinetFile) {
        // The leading blank separates the level from the path. %g keeps six significant digits and
        // drops trailing zeros: -3.5 is written as "-3.5".
        std::snprintf(value, sizeof value, " %g\r\n", static_cast<double>(data.cabinetLevel));
        text += "cabinet " + data.cabinetPath + value;
    }
    return text;
}
